// The bench of the download-export tests: a simulated printer with a sample
// dump, reached over a pseudo-terminal (serial) or through a fake USB
// device that carries the same printer's bytes, with fast time limits in a
// settings file of its own, a data directory of its own and a key pair to
// sign with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fixtures/FakeUsbPrinter.h"
#include "fixtures/SimulatedPrinter.h"
#include "fixtures/TempDir.h"
#include "format/Types.h"

namespace downloadtest {

enum class Link { kSerial, kUsb };
std::vector<Link> AllLinks();
std::string LinkName(Link link);

std::string Bytes(const std::vector<u8>& v);
// The printer's run-length coding of a transfer, as a raw download keeps it.
std::string Packed(const std::vector<u8>& data);

class DownloadBench {
 public:
  DownloadBench();
  ~DownloadBench();
  DownloadBench(const DownloadBench&) = delete;
  DownloadBench& operator=(const DownloadBench&) = delete;

  bool Start(Link link);
  const std::string& Error() const { return error_; }
  const char* Port() const { return port_.c_str(); }
  const testsupport::TempDir& Dir() const { return out_; }
  testsupport::SimulatedPrinter& Printer() { return *printer_; }
  // The fake device's state (USB benches).
  testsupport::FakeUsbState& Usb() { return usbState_; }
  const std::vector<u8>& Dump() const;
  const std::vector<u8>& SoftwareBasic() const { return softwareBasic_; }
  // Entries of Dir() when the bench started.
  std::size_t BaseFileCount() const { return baseFiles_; }
  void StopPrinter();

  // The printer's signature text of data (MD5 digest text signed with the
  // bench's private key), and its public key written to path (returned).
  std::string Sign(const std::string& data) const;
  std::string WritePublicKey(const std::string& path) const;
  // The public key file of the signing settings.
  std::string KeyFileSetting() const { return config_.File("configured.key"); }

 private:
  testsupport::TempDir config_;
  testsupport::TempDir out_;
  std::unique_ptr<testsupport::SimulatedPrinter> printer_;
  std::vector<u8> softwareBasic_;
  std::string port_;
  std::string error_;
  std::string previousConfig_, previousData_;
  bool hadConfig_ = false, hadData_ = false;
  bool usb_ = false;
  testsupport::FakeUsbState usbState_;
  std::size_t baseFiles_ = 0;
};

}  // namespace downloadtest
