#include "signing/RsaRqDll.h"

#include <chrono>
#include <cstring>
#include <random>

#include "platform/InputFile.h"
#include "platform/PosixFile.h"
#include "platform/SafeFile.h"
#include "platform/Settings.h"

namespace signing_settings {

// The key files default to the configuration directory, beside the
// settings file.
std::string PublicKeyFile() {
  return platform::GetSetting(kSection, "PublicKeyFile", platform::ConfigDir() + "/publickey");
}
std::string PrivateKeyFile() {
  return platform::GetSetting(kSection, "PrivateKeyFile", platform::ConfigDir() + "/privatkey");
}
std::string DefaultPublicKey() { return platform::GetSetting(kSection, "DefaultPublicKey", ""); }
std::string DefaultPrivateKey() { return platform::GetSetting(kSection, "DefaultPrivateKey", ""); }

}  // namespace signing_settings

namespace {

// Reads a key file into text (kRsaKeyTextSize bytes). False when the file
// cannot be opened; a file longer than the text can hold leaves it empty.
bool ReadKeyFile(const std::string& path, char* text) {
  platform::InputFile file(path);
  if (!file) return false;
  std::memset(text, 0, kRsaKeyTextSize);
  // One byte more than the text holds tells a file that is too long.
  char buffer[kRsaKeyTextSize];
  std::size_t total = 0;
  const bool readFailed = !file.ReadUpTo(buffer, sizeof buffer, &total);
  if (!readFailed && total < kRsaKeyTextSize && std::memchr(buffer, '\0', total) == nullptr) {
    std::memcpy(text, buffer, total);
  }
  SecureZero(buffer, sizeof buffer);
  return true;
}

void CopyDefault(const std::string& value, char* text) {
  std::memset(text, 0, kRsaKeyTextSize);
  if (value.size() < kRsaKeyTextSize) std::memcpy(text, value.data(), value.size());
}

// Starts a key file's temporary and writes the whole text to it, flushed
// and closed (SafeFileWriter::Complete); the rename is left to the caller.
bool PrepareKeyFile(platform::SafeFileWriter& writer, const std::string& path, const char* text,
                    unsigned mode) {
  std::string error;
  return writer.Begin(path, {}, &error, mode) && writer.Write(text, std::strlen(text)) &&
         writer.Complete(&error);
}

// The longest key file that SaveKeys keeps aside to put back.
constexpr std::size_t kKeptKeyFileLimit = 1 << 20;

}  // namespace

CRSARQDLL::CRSARQDLL() : CRSARQDLL(nullptr, nullptr) {}

CRSARQDLL::CRSARQDLL(const char* publicKeyPath, const char* privateKeyPath)
    : privateKeyPath_(privateKeyPath != nullptr ? std::string(privateKeyPath)
                                                : signing_settings::PrivateKeyFile()),
      publicKeyPath_(publicKeyPath != nullptr ? std::string(publicKeyPath)
                                              : signing_settings::PublicKeyFile()) {}

CRSARQDLL::~CRSARQDLL() { SecureZero(randomState_, sizeof randomState_); }

int CRSARQDLL::LoadKeys() {
  if (!ReadKeyFile(publicKeyPath_, publicKeyText_)) {
    CopyDefault(signing_settings::DefaultPublicKey(), publicKeyText_);
  }
  if (!ReadKeyFile(privateKeyPath_, privateKeyText_)) {
    std::string value = signing_settings::DefaultPrivateKey();
    CopyDefault(value, privateKeyText_);
    SecureZero(value.data(), value.size());
  }
  if (privateKeyText_[0] == '\0') std::memcpy(privateKeyText_, "0\r\n0", 5);
  return 0;
}

int CRSARQDLL::SaveKeys() {
  if (privateKeyPath_.empty() || publicKeyPath_.empty()) return 3;
  // One file cannot hold both keys: the second would replace the first.
  if (platform::SamePath(privateKeyPath_, publicKeyPath_)) return 3;
  // The pair appears together or not at all: both temporaries are written
  // and flushed first, then renamed, the private key first. The old private
  // key is kept in memory to be put back when the public key cannot take
  // its place. An old private key that cannot be read is not replaced.
  std::string oldPrivate;
  const bool hadPrivate = platform::FileExists(privateKeyPath_);
  if (hadPrivate && !platform::ReadWholeFile(privateKeyPath_, oldPrivate, kKeptKeyFileLimit, nullptr)) {
    return 3;
  }
  struct Wipe {
    std::string& text;
    ~Wipe() { SecureZero(text.data(), text.size()); }
  } wipe{oldPrivate};

  // The private key is readable by its owner only, from the moment its
  // temporary file exists.
  platform::SafeFileWriter privateFile;
  platform::SafeFileWriter publicFile;
  if (!PrepareKeyFile(privateFile, privateKeyPath_, privateKeyText_, 0600)) return 3;
  if (!PrepareKeyFile(publicFile, publicKeyPath_, publicKeyText_, 0666)) return 3;
  std::string error;
  if (!privateFile.Commit(&error)) return 3;
  if (publicFile.Commit(&error)) return 0;
  // The new private key stands beside the old public key: undo it.
  if (hadPrivate) {
    platform::WriteFileSafely(privateKeyPath_, oldPrivate.data(), oldPrivate.size(), {}, &error, 0600);
  } else {
    platform::RemoveQuietly(privateKeyPath_);
  }
  return 3;
}

u32 CRSARQDLL::NextRandom() {
  // A WELL512-style generator; every output is further mixed with a word of
  // the system's entropy source, so the key material never rests on the
  // generator alone.
  auto step = [this]() -> u32 {
    const u64 ticks = static_cast<u64>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    u32 a = randomState_[randomIndex_];
    u32 c = randomState_[(randomIndex_ + 13) & 15];
    u32 b = a ^ c ^ (a << 16) ^ (c << 15);
    c = randomState_[(randomIndex_ + 9) & 15];
    c ^= (c >> 11);
    a = randomState_[randomIndex_] = b ^ c;
    u32 d = a ^ ((a << 5) & 0xDA442D24u);
    randomIndex_ = (randomIndex_ + 15) & 15;
    a = randomState_[randomIndex_];
    randomState_[randomIndex_] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28) ^
                                 static_cast<u32>(ticks) ^ static_cast<u32>(ticks >> 32);
    return randomState_[randomIndex_];
  };
  std::random_device entropy;
  if (!randomStarted_) {
    for (u32& word : randomState_) word = entropy();
    randomStarted_ = true;
    const u32 discard = 16 + (entropy() & 15);
    for (u32 i = 0; i < discard; ++i) step();
  }
  return step() ^ entropy();
}
