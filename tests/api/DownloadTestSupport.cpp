// The bench of the download-export tests (DownloadTestSupport.h).
#include "DownloadTestSupport.h"

#include <cstdlib>
#include <fstream>

#include "fixtures/DumpBuilder.h"
#include "link/UsbPrinterPort.h"
#include "platform/ModuleState.h"
#include "platform/Settings.h"
#include "signing/Md5Checksum.h"
#include "signing/Rsa.h"

namespace downloadtest {
namespace {

struct KeyPair {
  char publicText[kRsaKeyTextSize] = {};
  char privateText[kRsaKeyTextSize] = {};
  // Stays false unless GenerateRsaKeyPair succeeds; Start() checks it, because both texts are
  // zero-filled from the start and an empty text alone would not tell why.
  bool made = false;
};

// The pair is made on the first call and kept for the whole process, so Sign() and
// WritePublicKey() use matching halves in every bench. The generator starts from a fixed state and
// the second callback is constant, so neither brings chance into the key.
const KeyPair& Keys() {
  static KeyPair keys = [] {
    KeyPair k;
    u32 state = 12345;
    const RsaRandomSource lcg = [&state] {
      state = state * 1664525u + 1013904223u;
      return state;
    };
    k.made = GenerateRsaKeyPair(lcg, [] { return 0u; }, k.publicText, k.privateText);
    return k;
  }();
  return keys;
}

// Built once and then served from memory: the bytes are read before the temporary directory goes
// out of scope. A failed build is kept as an empty vector, which Start() reports as "no sample
// dump".
const std::vector<u8>& SampleDump() {
  static const std::vector<u8> dump = [] {
    testsupport::TempDir dir;
    const std::string path = dir.File("sample.mfd");
    constexpr u32 kStart = 1704164645;  // 2024-01-02 03:04:05
    testsupport::DumpBuilder builder;
    builder.SetPages(600);
    builder.SetInitialState(testsupport::MakeBuilderState(EcfTime(kStart)));
    const bool ok = builder.Build(path, testsupport::MakeSampleDays(EcfTime(kStart), 2, 6));
    platform::ResetModuleState();
    if (!ok) return std::vector<u8>();
    const std::string bytes = testsupport::ReadFileBytes(path);
    return std::vector<u8>(bytes.begin(), bytes.end());
  }();
  return dump;
}

// Writes *previous and *had only when the variable existed, so both must come in at their
// defaults. The old value is copied before setenv, which may invalidate the pointer from getenv.
void SetEnv(const char* name, const std::string& value, std::string* previous, bool* had) {
  if (const char* old = std::getenv(name)) {
    *previous = old;
    *had = true;
  }
  ::setenv(name, value.c_str(), 1);
}

// A variable that did not exist is removed, not set to an empty text, since getenv tells the two
// apart.
void RestoreEnv(const char* name, const std::string& previous, bool had) {
  if (had) {
    ::setenv(name, previous.c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

std::vector<Link> AllLinks() { return {Link::kSerial, Link::kUsb}; }

std::string LinkName(Link link) { return link == Link::kSerial ? "Serial" : "Usb"; }

std::string Bytes(const std::vector<u8>& v) { return std::string(v.begin(), v.end()); }

std::string Packed(const std::vector<u8>& data) { return Bytes(testsupport::RleEncodeForPrinter(data)); }

DownloadBench::DownloadBench() = default;

// The USB device and the factory go first: the factory holds this bench and its devices hold a
// pointer to usbState_. The environment is restored before the module state is reset, and the
// temporary directories go last, as members.
DownloadBench::~DownloadBench() {
  if (usb_) {
    UsbPrinterPort().ReplaceDevice(nullptr);
    platform::SetUsbDeviceFactory({});
  }
  StopPrinter();
  RestoreEnv("TAVIDREL_CONFIG_DIR", previousConfig_, hadConfig_);
  RestoreEnv("TAVIDREL_DATA_DIR", previousData_, hadData_);
  platform::ResetModuleState();
}

const std::vector<u8>& DownloadBench::Dump() const { return SampleDump(); }

// Steps depend on each other: the environment is set before the settings path is asked for, and
// the printer runs before its port name is read. On false, error_ says why, and the destructor
// still undoes what was done.
bool DownloadBench::Start(Link link) {
  SetEnv("TAVIDREL_CONFIG_DIR", config_.Path(), &previousConfig_, &hadConfig_);
  SetEnv("TAVIDREL_DATA_DIR", config_.File("data"), &previousData_, &hadData_);
  std::ofstream ini(platform::SettingsFilePath(), std::ios::binary);
  ini << "[Link]\nReadIntervalMs=20\nPacketByteMs=200\nCloseDrainMs=200\nReplyByteMs=400\n"
         "TextChunkMs=200\nStatusByteMs=200\nShortBlockEndMs=150\nSilenceLimitMs=1500\n"
         "SignedStartMs=1000\nSignatureMs=1000\nPublicKeyMs=1000\nPrintTapeMs=1000\n"
         "[USB]\nPurgeReadMs=10\nDirectPollPauseMs=2\nReaderPollPauseMs=1\nBusyWaitMs=300\n"
         "RecoveryPauseMs=5\n"
         "[Signing]\nPublicKeyFile="
      << KeyFileSetting() << "\n";
  ini.close();
  if (SampleDump().empty()) {
    error_ = "no sample dump";
    return false;
  }
  softwareBasic_.resize(9000);
  // The low byte of i * 7 repeats every 256 bytes; the shifted term changes every 32, so
  // neighbouring 256-byte blocks differ and a lost or doubled block shows. For i = 100: 700 ^ 3 =
  // 703, stored as 191.
  for (std::size_t i = 0; i < softwareBasic_.size(); ++i) softwareBasic_[i] = static_cast<u8>((i * 7) ^ (i >> 5));
  printer_ = std::make_unique<testsupport::SimulatedPrinter>();
  printer_->SetDump(SampleDump(), 524288);
  printer_->SetSoftwareBasic(softwareBasic_);
  printer_->SetAckTimeoutMs(250);
  usb_ = link == Link::kUsb;
  if (usb_) printer_->SetLineSpeedChecked(false);
  if (!printer_->Start(&error_)) return false;
  port_ = printer_->PortName();
  if (usb_) {
    // Over USB the pseudo-terminal's name goes to the fake device, and callers get "USB" as the
    // port. The factory is installed before the port's device is cleared, so a device made from
    // then on belongs to this bench.
    usbState_.line = printer_->PortName();
    platform::SetUsbDeviceFactory([this] { return std::make_unique<testsupport::FakeUsbPrinter>(&usbState_); });
    UsbPrinterPort().ReplaceDevice(nullptr);
    port_ = "USB";
  }
  // Counted before any download, so a test can tell a leftover partial file from what was there
  // already.
  baseFiles_ = testsupport::ListDirectory(out_.Path()).size();
  if (!Keys().made) {
    error_ = "no key pair";
    return false;
  }
  return true;
}

void DownloadBench::StopPrinter() {
  // The printer is null when Start() gave up before making it; the destructor comes here in that
  // case too.
  if (printer_) printer_->Stop();
}

// Signs the digest's text, not the data themselves. An empty return means the transform failed;
// the result is read up to its first zero byte, which the zero-filled buffer provides.
std::string DownloadBench::Sign(const std::string& data) const {
  const std::string digest = CMD5Checksum::DigestBuffer(data.data(), data.size());
  char out[300] = {};
  if (!RsaPrivateTransform(digest.c_str(), static_cast<u32>(digest.size()), out, sizeof out, Keys().privateText,
                           Keys().publicText)) {
    return "";
  }
  return out;
}

std::string DownloadBench::WritePublicKey(const std::string& path) const {
  std::ofstream key(path, std::ios::binary);
  key << Keys().publicText;
  return key.good() ? path : std::string();
}

}  // namespace downloadtest
