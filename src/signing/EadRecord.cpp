#include "signing/EadRecord.h"

#include <cstring>

#include "platform/InputFile.h"
#include "platform/ModuleState.h"
#include "signing/Md5Checksum.h"
#include "signing/RsaRqDll.h"
#include "signing/SigningResult.h"

namespace {

constexpr const char kLineEnd[] = "\r\n";

std::function<void(const char*)> g_EadDigestedHook;  // tests only
void ResetEadDigestedHook() { g_EadDigestedHook = nullptr; }
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetEadDigestedHook);

}  // namespace

void SetEadDigestedHook(std::function<void(const char* path)> hook) {
  g_EadDigestedHook = std::move(hook);
}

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
  if (path == nullptr) return kSigningFailed;
  // Only a regular file takes a record (a device or a pipe has no end to
  // digest).
  platform::AppendFile file;
  if (!file.Open(path, /*create=*/false)) return kSigningFailed;
  const std::int64_t size = file.Size();
  if (size < 0) return kSigningFailed;
  const bool lineEndDue = size % 64 == 55;

  // The digest of the file as it will stand before its record: with the
  // line end when one is due, added here in memory so that the file is
  // only touched once the signature exists.
  CMD5Checksum md5;
  u64 digested = 0;
  if (!md5.UpdateFromFile(file, static_cast<u64>(size), &digested) ||
      digested != static_cast<u64>(size)) {
    return kSigningFailed;
  }
  if (lineEndDue) md5.Update(kLineEnd, 2);
  const std::string digest = md5.Final();

  CRSARQDLL rsa;
  if (rsa.Sign(digest.c_str(), static_cast<u32>(digest.size())) != 0) return kSigningFailed;
  const std::string signature = rsa.GetSignature();
  if (signature.empty()) return kSigningFailed;

  std::string tail = lineEndDue ? kLineEnd : "";
  tail += ComposeEadRecord(signature);
  if (g_EadDigestedHook) g_EadDigestedHook(path);
  // The record goes right after the bytes it signs: a file that grew or
  // shrank while it was digested gets no record. A failed write is cut back,
  // so that no partial record is left behind.
  std::string error;
  return file.AppendAndClose(static_cast<u64>(size), tail.data(), tail.size(), &error)
             ? kSigningOk
             : kSigningFailed;
}
