#include "signing/EadRecord.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "signing/Md5Checksum.h"
#include "signing/RsaRqDll.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 17;
constexpr const char kLineEnd[] = "\r\n";

}  // namespace

std::string ComposeEadRecord(const std::string& signatureText) {
  std::string record = "EAD";
  if (signatureText.size() < kEadSignatureWidth) {
    record.append(kEadSignatureWidth - signatureText.size(), '0');
    record += signatureText;
  } else {
    record.append(signatureText, 0, kEadSignatureWidth);
  }
  return record;
}

int WriteEadRecord(const char* path) {
  if (path == nullptr) return kFailed;
  // Only a regular file takes a record (a device or a pipe has no end to
  // digest).
  std::error_code regular;
  if (!std::filesystem::is_regular_file(path, regular)) return kFailed;
  std::FILE* file = std::fopen(path, "r+b");
  if (file == nullptr) return kFailed;
  struct Closer {
    std::FILE*& f;
    ~Closer() {
      if (f != nullptr) std::fclose(f);
    }
  } closer{file};

  if (std::fseek(file, 0, SEEK_END) != 0) return kFailed;
  const long size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return kFailed;
  const bool lineEndDue = size % 64 == 55;

  // The digest of the file as it will stand before its record: with the
  // line end when one is due, added here in memory so that the file is
  // only touched once the signature exists.
  CMD5Checksum md5;
  char piece[1024];
  long total = 0;
  while (total < size) {
    const long want = size - total < 1024 ? size - total : 1024;
    const std::size_t n = std::fread(piece, 1, static_cast<std::size_t>(want), file);
    if (n == 0) break;
    md5.Update(piece, n);
    total += static_cast<long>(n);
  }
  if (std::ferror(file) || total != size) return kFailed;
  if (lineEndDue) md5.Update(kLineEnd, 2);
  const std::string digest = md5.Final();

  CRSARQDLL rsa;
  if (rsa.Sign(digest.c_str(), static_cast<u32>(digest.size())) != 0) return kFailed;
  const std::string signature = rsa.GetSignature();
  if (signature.empty()) return kFailed;

  std::string tail = lineEndDue ? kLineEnd : "";
  tail += ComposeEadRecord(signature);
  if (std::fseek(file, 0, SEEK_END) != 0) return kFailed;
  const bool written = std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
  const bool flushed = std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  file = nullptr;
  if (written && flushed && closed) return kOk;
  // Never leave a partial record behind.
  std::error_code ec;
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size), ec);
  return kFailed;
}
