#include "signing/SignatureTrailer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "coders/RleCoder.h"
#include "platform/SafeFile.h"
#include "platform/Settings.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 17;
constexpr std::size_t kPiece = 1024;
constexpr u16 kUnpackOutput = 512;
constexpr long long kDefaultUnpackLimit = 256ll << 20;

// Length of a text within at most limit bytes (up to its first zero byte).
std::size_t BoundedLength(const char* text, std::size_t limit) {
  const void* zero = std::memchr(text, '\0', limit);
  return zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : limit;
}

// A FILE closed when it goes out of scope.
class InputFile {
 public:
  explicit InputFile(const char* path) : file_(path != nullptr ? std::fopen(path, "rb") : nullptr) {}
  ~InputFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }
  // Size in bytes, or -1; leaves the position at the start.
  long long Size() const {
    if (std::fseek(file_, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(file_);
    if (std::fseek(file_, 0, SEEK_SET) != 0) return -1;
    return size;
  }

 private:
  std::FILE* file_;
};

// Reads up to length bytes from the current position; false on a read error.
bool ReadUpTo(std::FILE* file, char* out, std::size_t length, std::size_t* got) {
  *got = 0;
  while (*got < length) {
    const std::size_t n = std::fread(out + *got, 1, length - *got, file);
    if (n == 0) break;
    *got += n;
  }
  return std::ferror(file) == 0;
}

// Copies count bytes from the current position of in to out.
bool CopyBytes(std::FILE* in, platform::SafeFileWriter& out, u64 count) {
  char piece[kPiece];
  while (count > 0) {
    const std::size_t want = count < kPiece ? static_cast<std::size_t>(count) : kPiece;
    std::size_t got = 0;
    if (!ReadUpTo(in, piece, want, &got) || got != want) return false;
    if (!out.Write(piece, got)) return false;
    count -= got;
  }
  return true;
}

// The last 1,024 bytes of the file (all of it when shorter), from a file
// whose size is known.
bool ReadTail(std::FILE* file, long long size, std::string* tail) {
  const long long start = size >= static_cast<long long>(kSignatureTrailerSize)
                              ? size - static_cast<long long>(kSignatureTrailerSize)
                              : 0;
  if (std::fseek(file, static_cast<long>(start), SEEK_SET) != 0) return false;
  char buffer[kSignatureTrailerSize];
  std::size_t got = 0;
  if (!ReadUpTo(file, buffer, sizeof buffer, &got)) return false;
  tail->assign(buffer, got);
  return true;
}

}  // namespace

bool ComposeSignatureTrailer(const std::string& signatureText, const std::string& extraText,
                             std::string* trailer) {
  if (signatureText.size() > kMaxSignatureText ||
      signatureText.size() + extraText.size() > kTrailerMaxVariable) {
    return false;
  }
  std::string text = kTrailerHead;
  text += signatureText;
  text += kTrailerMiddle;
  text += extraText;
  text.resize(kSignatureTrailerSize, ' ');
  *trailer = std::move(text);
  return true;
}

bool FindTrailerSignature(const char* tail, std::size_t length, std::string* signatureText) {
  // The tail counts as a text up to its first zero byte.
  const std::string text(tail, BoundedLength(tail, length));
  const std::size_t mark = text.find(kSignatureMarker);
  if (mark == std::string::npos) return false;
  const std::size_t begin = mark + std::strlen(kSignatureMarker);
  const std::size_t end = text.find(kKeyMarker, begin);
  if (end == std::string::npos) return false;
  signatureText->assign(text, begin, end - begin);
  return true;
}

int AppendSignatureTrailer(const char* path, const char* signatureText, const char* extraText) {
  if (path == nullptr) return kFailed;
  std::string trailer;
  if (!ComposeSignatureTrailer(signatureText != nullptr ? signatureText : "(null)",
                               extraText != nullptr ? extraText : "", &trailer)) {
    return kFailed;
  }
  std::error_code ec;
  std::uintmax_t before = std::filesystem::file_size(path, ec);
  if (ec) before = 0;  // a new file
  ec.clear();
  std::FILE* file = std::fopen(path, "ab");
  if (file == nullptr) return kFailed;
  const bool written = std::fwrite(trailer.data(), 1, trailer.size(), file) == trailer.size();
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return kOk;
  // Take a partial trailer off again so that the file is never half signed.
  std::filesystem::resize_file(path, before, ec);
  return kFailed;
}

bool IsSignedFile(const char* path) {
  InputFile file(path);
  if (!file) return false;
  const long long size = file.Size();
  std::string tail;
  if (size < 0 || !ReadTail(file.get(), size, &tail)) return false;
  std::string signature;
  return FindTrailerSignature(tail.data(), tail.size(), &signature);
}

int SplitSignedFile(const char* signedPath, const char* dataPath, const char* signaturePath) {
  if (signedPath == nullptr || dataPath == nullptr) return kFailed;
  InputFile in(signedPath);
  if (!in) return kFailed;
  const long long size = in.Size();
  if (size < 0) return kFailed;
  const u64 dataSize = size >= static_cast<long long>(kSignatureTrailerSize)
                           ? static_cast<u64>(size) - kSignatureTrailerSize
                           : static_cast<u64>(size);
  // The data part first: from here on dataPath holds it whatever follows.
  platform::SafeFileWriter data;
  std::string error;
  if (!data.Begin(dataPath, {signedPath}, &error)) return kFailed;
  if (!CopyBytes(in.get(), data, dataSize)) return kFailed;
  std::string tail;
  if (!ReadTail(in.get(), size, &tail)) return kFailed;
  if (!data.Commit(&error)) return kFailed;

  std::string signature;
  if (!FindTrailerSignature(tail.data(), tail.size(), &signature)) return kFailed;
  if (signature == "(null)" || signature.size() > kMaxSignatureText) return kFailed;
  if (signaturePath == nullptr) return kFailed;
  platform::SafeFileWriter out;
  if (!out.Begin(signaturePath, {signedPath, dataPath}, &error)) return kFailed;
  if (!out.Write(signature)) return kFailed;
  return out.Commit(&error) ? kOk : kFailed;
}

u64 UnpackLimit() {
  const long long limit = platform::GetSettingInt("Signing", "MaxUnpackedBytes", kDefaultUnpackLimit);
  return limit > 0 ? static_cast<u64>(limit) : static_cast<u64>(kDefaultUnpackLimit);
}

int UnpackSignedData(const char* packedPath, const char* outPath) {
  if (outPath == nullptr) return kFailed;
  InputFile in(packedPath);
  if (!in) return kFailed;
  platform::SafeFileWriter out;
  std::string error;
  if (!out.Begin(outPath, {packedPath}, &error)) return kFailed;

  const u64 limit = UnpackLimit();
  u64 produced = 0;
  u8 output[kUnpackOutput];
  u8 piece[kPiece];
  RleCoder coder;
  coder.SetOutput(output, kUnpackOutput);
  for (;;) {
    std::size_t n = 0;
    if (!ReadUpTo(in.get(), reinterpret_cast<char*>(piece), kPiece, &n)) return kFailed;
    if (n > 0) {
      // The coder keeps its state across pieces: a run or an escape may
      // span two of them.
      coder.SetInput(piece, static_cast<u16>(n));
      while (coder.Decode(true)) {
        produced += coder.OutputPosition();
        // Outside input: a few bytes of long runs can expand without bound.
        if (produced > limit) return kFailed;
        if (!out.Write(output, coder.OutputPosition())) return kFailed;
      }
    }
    if (n < kPiece) break;
  }
  const std::vector<u8> erased(kErasedTailSize, 0xFF);
  if (!out.Write(erased.data(), erased.size())) return kFailed;
  return out.Commit(&error) ? kOk : kFailed;
}

int ExtractScannedPayload(const char* srcPath, const char* dstPath) {
  if (srcPath == nullptr || dstPath == nullptr) return kFailed;
  InputFile in(srcPath);
  if (!in) return kFailed;
  const long long size = in.Size();
  if (size < 0) return kFailed;
  const long long begin = kScannedPayloadOffset;
  const u64 payload = size > begin + kScannedPayloadTail
                          ? static_cast<u64>(size - begin - kScannedPayloadTail)
                          : 0;
  // A new file: nothing of an earlier dstPath survives behind the payload.
  platform::SafeFileWriter out;
  std::string error;
  if (!out.Begin(dstPath, {srcPath}, &error)) return kFailed;
  if (payload > 0) {
    if (std::fseek(in.get(), static_cast<long>(begin), SEEK_SET) != 0) return kFailed;
    if (!CopyBytes(in.get(), out, payload)) return kFailed;
  }
  return out.Commit(&error) ? kOk : kFailed;
}

int IsHexTextFile(const char* path) {
  if (path == nullptr) return 0;
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return 0;
  char buffer[256];
  std::size_t got = 0;
  const bool ok = ReadUpTo(file, buffer, sizeof buffer, &got);
  std::fclose(file);
  if (!ok || got == 0) return 0;
  for (std::size_t i = 0; i < got; ++i) {
    const char c = buffer[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex) return 0;
  }
  return 1;
}

void CopyPaddedField(const char* src, u32 srcLength, char* dst, u32 dstLength,
                     const char* removeChars) {
  std::string text;
  if (src != nullptr) text.assign(src, BoundedLength(src, srcLength));
  if (removeChars != nullptr && *removeChars != '\0') {
    std::string cleaned;
    for (char c : text) {
      if (std::strchr(removeChars, c) == nullptr) cleaned += c;
    }
    text = std::move(cleaned);
  }
  std::memset(dst, ' ', dstLength);
  std::memcpy(dst, text.data(), text.size() < dstLength ? text.size() : dstLength);
  dst[dstLength] = '\0';
}
