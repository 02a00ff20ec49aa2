// Helpers of the signing tests: RSA keys made by OpenSSL or by our own
// generator, the openssl command line, and a settings file per test.
#pragma once

#include <string>

#include "fixtures/TempDir.h"

namespace signingtest {

struct TestKey {
  std::string p, q, n;  // upper-case hexadecimal, no leading zeros
  std::string pemPath;  // the OpenSSL key file, empty for our own keys
  std::string PrivateText() const { return p + "\r\n" + q; }
};

bool OpenSslAvailable();
// Runs a shell command; true when it exits with 0.
bool Run(const std::string& command);

// A 1,024-bit key with exponent 3 made by openssl once per test binary, or
// null when openssl is absent.
const TestKey* OpenSslKey();
// A key made once by GenerateRsaKeyPair from a fixed-seed generator.
const TestKey& OwnKey();

// Big-endian bytes of a hexadecimal number, left-padded to width.
std::string HexToBytes(const std::string& hex, std::size_t width);
std::string BytesToHex(const std::string& bytes);  // upper case, leading zeros dropped
// Base-128 value of a text as big-endian bytes of the given width.
std::string Base128ToBytes(const std::string& text, std::size_t width);

// Points TAVIDREL_CONFIG_DIR at a fresh directory for the lifetime of the
// object and writes its settings file.
class ScopedSettings {
 public:
  explicit ScopedSettings(const std::string& iniText);
  ~ScopedSettings();
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

 private:
  testsupport::TempDir dir_;
  std::string previous_;
  bool hadPrevious_ = false;
};

}  // namespace signingtest
