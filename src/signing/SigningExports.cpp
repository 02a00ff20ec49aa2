// The signature exports: checking a signed file, checking the payload of a
// scanner-made image, and appending the EAD record.
//
// Work files lie beside the input: signedPath + "TEMP" (the data part) and
// signedPath + "TEMPRSA" (the signature text) for TaviValidate,
// scannedPath + "TEMP" (the payload) for TaviValidatePDF417. A work file's
// name that is already taken makes the call fail with 17 and is left alone;
// the work files are removed on every exit. No exception leaves an export.
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/InputFile.h"
#include "platform/PosixFile.h"
#include "signing/EadRecord.h"
#include "signing/SignatureCheck.h"
#include "signing/SignatureTrailer.h"
#include "signing/SigningResult.h"
#include "tavidrel.h"

namespace {

constexpr int kValid = kSigningOk;
constexpr int kBadKeyFile = 22;
constexpr int kMismatch = 255;

// The work files of one call. They must be new: a name that already names
// something (a file, a directory, a link: a caller's input, another call's
// work file, one left by an earlier run) makes the call fail, and that file
// is left as it is. Once claimed, they are removed on every way out of the
// call, so nothing of this call blocks the next one.
class WorkFiles {
 public:
  explicit WorkFiles(std::vector<std::string> names) : names_(std::move(names)) {}
  ~WorkFiles() {
    if (claimed_) {
      for (const std::string& name : names_) platform::RemoveQuietly(name);
    }
  }
  WorkFiles(const WorkFiles&) = delete;
  WorkFiles& operator=(const WorkFiles&) = delete;

  bool Claim() {
    for (const std::string& name : names_) {
      if (platform::FileExists(name) || platform::IsSymbolicLink(name)) return false;
    }
    claimed_ = true;
    return true;
  }

 private:
  std::vector<std::string> names_;
  bool claimed_ = false;
};

// A work file that would name one of the caller's inputs, even one that does
// not exist yet: the call refuses rather than read its own work file as that
// input.
bool NamesInput(const std::string& workFile, const char* input) {
  return input != nullptr && platform::SamePath(workFile, input);
}

int Validate(const char* signedPath, const char* keyPath) {
  if (signedPath == nullptr) return kSigningFailed;
  const std::string dataPath = std::string(signedPath) + "TEMP";
  const std::string signaturePath = std::string(signedPath) + "TEMPRSA";
  if (NamesInput(dataPath, keyPath) || NamesInput(signaturePath, keyPath)) return kSigningFailed;
  WorkFiles work({dataPath, signaturePath});
  if (!work.Claim()) return kSigningFailed;
  const int split = SplitSignedFile(signedPath, dataPath.c_str(), signaturePath.c_str());
  if (split != 0) return split;
  if (IsHexTextFile(keyPath) == 0) return kBadKeyFile;
  bool valid = false;
  try {
    SignatureChecker checker;
    valid = checker.ValidateSignedFile(dataPath.c_str(), signaturePath.c_str(), keyPath);
  } catch (...) {
    valid = false;
  }
  return valid ? kValid : kMismatch;
}

int ValidatePdf417(const char* scannedPath, const char* signaturePath, const char* keyPath) {
  if (scannedPath == nullptr) return kSigningFailed;
  const std::string payloadPath = std::string(scannedPath) + "TEMP";
  if (NamesInput(payloadPath, signaturePath) || NamesInput(payloadPath, keyPath)) return kSigningFailed;
  WorkFiles work({payloadPath});
  if (!work.Claim()) return kSigningFailed;
  const int extracted = ExtractScannedPayload(scannedPath, payloadPath.c_str());
  if (extracted != 0) return extracted;
  if (IsHexTextFile(keyPath) == 0) return kBadKeyFile;
  bool valid = false;
  try {
    SignatureChecker checker;
    valid = checker.ValidateSignedFile(payloadPath.c_str(), signaturePath, keyPath);
  } catch (...) {
    valid = false;
  }
  return valid ? kValid : kMismatch;
}

}  // namespace

extern "C" TAVI_API int TAVI_STDCALL TaviValidate(const char* signedPath, const char* keyPath) {
  try {
    return Validate(signedPath, keyPath);
  } catch (...) {
    return kSigningFailed;
  }
}

extern "C" TAVI_API int TAVI_STDCALL TaviValidatePDF417(const char* scannedPath,
                                                      const char* signaturePath,
                                                      const char* keyPath) {
  try {
    return ValidatePdf417(scannedPath, signaturePath, keyPath);
  } catch (...) {
    return kSigningFailed;
  }
}

extern "C" TAVI_API int TAVI_STDCALL TaviDLLGeraRegistroEAD(const char* path) {
  try {
    return WriteEadRecord(path);
  } catch (...) {
    return kSigningFailed;
  }
}
