/*
 * Supplies the signing tests with RSA keys, conversions between number texts and bytes, and
 * isolated settings. Both keys are built on first use and kept in function statics: one by running
 * openssl through the shell and parsing its text dump, the other by the project's own generator.
 * The settings directory travels in one environment variable, state shared by the whole process,
 * which is set at start-up and swapped by ScopedSettings.
 */
#include "SigningTestUtil.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "signing/Rsa.h"

namespace signingtest {
namespace {

// The hexadecimal number after label in `openssl pkey -text` output:
//   prime1:
//       00:e3:1f:...
std::string TextField(const std::string& text, const std::string& label) {
  std::istringstream in(text);
  std::string line, hex;
  bool inside = false;
  while (std::getline(in, line)) {
    // Digit rows are indented, so a line starting in the first column is a heading: it either
    // opens the wanted block or ends it.
    if (!line.empty() && line[0] != ' ') {
      if (inside) break;
      inside = line == label + ":";
      continue;
    }
    if (!inside) continue;
    for (char c : line) {
      if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::toupper(c));
    }
  }
  // The dump's leading zeros go: 00:e3:1f becomes 00E31F, then E31F. A missing label yields "0".
  std::size_t first = hex.find_first_not_of('0');
  return first == std::string::npos ? "0" : hex.substr(first);
}

// No test reads the settings of the user who runs it: until a test installs
// its own, the settings directory is an empty one.
struct IsolatedSettings {
  testsupport::TempDir dir;
  IsolatedSettings() { ::setenv("TAVIDREL_CONFIG_DIR", dir.Path().c_str(), 1); }
};
const IsolatedSettings g_isolatedSettings;

}  // namespace

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool OpenSslAvailable() {
  static const bool available = Run("openssl version >/dev/null 2>&1");
  return available;
}

const TestKey* OpenSslKey() {
  static std::unique_ptr<testsupport::TempDir> dir;
  static std::unique_ptr<TestKey> key;
  static bool tried = false;
  if (tried) return key.get();
  // Set before the work, so openssl is tried only once; after a failure, later calls return null.
  tried = true;
  if (!OpenSslAvailable()) return nullptr;
  // The directory is static because pemPath must stay valid after this call.
  dir = std::make_unique<testsupport::TempDir>();
  const std::string pem = dir->File("key.pem");
  const std::string text = dir->File("key.txt");
  if (!Run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 "
           "-pkeyopt rsa_keygen_pubexp:3 -out '" + pem + "' 2>/dev/null") ||
      !Run("openssl pkey -in '" + pem + "' -text -noout > '" + text + "'")) {
    throw std::runtime_error("openssl could not make a key");
  }
  const std::string dump = testsupport::ReadFileBytes(text);
  key = std::make_unique<TestKey>();
  key->p = TextField(dump, "prime1");
  key->q = TextField(dump, "prime2");
  key->n = TextField(dump, "modulus");
  key->pemPath = pem;
  return key.get();
}

const TestKey& OwnKey() {
  static const TestKey key = [] {
    // The fixed seed makes the generator deliver the same sequence in every run.
    std::mt19937 generator(20261226);
    char publicText[kRsaKeyTextSize], privateText[kRsaKeyTextSize];
    if (!GenerateRsaKeyPair([&] { return static_cast<u32>(generator()); }, [] { return 0u; },
                            publicText, privateText)) {
      throw std::runtime_error("key generation failed");
    }
    TestKey k;
    std::string priv = privateText;
    const std::size_t sep = priv.find("\r\n");
    k.p = priv.substr(0, sep);
    // Skips the two characters of the separator that PrivateText puts back.
    k.q = priv.substr(sep + 2);
    k.n = publicText;
    return k;
  }();
  return key;
}

std::string HexToBytes(const std::string& hex, std::size_t width) {
  std::string padded = hex.size() % 2 ? "0" + hex : hex;
  std::string bytes;
  for (std::size_t i = 0; i < padded.size(); i += 2)
    bytes += static_cast<char>(std::stoi(padded.substr(i, 2), nullptr, 16));
  // Only pads: a number longer than width keeps all its bytes.
  if (bytes.size() < width) bytes.insert(0, width - bytes.size(), '\0');
  return bytes;
}

std::string BytesToHex(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  std::size_t first = hex.find_first_not_of('0');
  return first == std::string::npos ? "0" : hex.substr(first);
}

// Multiplies the accumulator by 128 and adds each character, carrying from the last byte to the
// first. "AB" with width 2 gives 65 * 128 + 66 = 8386, bytes 20 C2. Carry beyond width is dropped.
std::string Base128ToBytes(const std::string& text, std::size_t width) {
  std::vector<unsigned> acc(width, 0);  // big-endian bytes
  for (unsigned char c : text) {
    unsigned carry = c;
    for (std::size_t i = width; i-- > 0;) {
      const unsigned v = acc[i] * 128 + carry;
      acc[i] = v & 0xFF;
      carry = v >> 8;
    }
  }
  std::string bytes;
  for (unsigned v : acc) bytes += static_cast<char>(v);
  return bytes;
}

ScopedSettings::ScopedSettings(const std::string& iniText) {
  if (const char* old = std::getenv("TAVIDREL_CONFIG_DIR")) {
    // Copied before setenv, which may invalidate the pointer from getenv.
    previous_ = old;
    hadPrevious_ = true;
  }
  ::setenv("TAVIDREL_CONFIG_DIR", dir_.Path().c_str(), 1);
  testsupport::WriteFileBytes(dir_.File("tavidrel.ini"), iniText);
}

// The variable is restored before the member dir_ is destroyed. Nested objects must end in reverse
// order.
ScopedSettings::~ScopedSettings() {
  if (hadPrevious_) {
    ::setenv("TAVIDREL_CONFIG_DIR", previous_.c_str(), 1);
  } else {
    ::unsetenv("TAVIDREL_CONFIG_DIR");
  }
}

}  // namespace signingtest
