// The signature exports: checking a signed file, checking the payload of a
// scanner-made image, and appending the EAD record.
//
// Work files lie beside the input: signedPath + "TEMP" (the data part) and
// signedPath + "TEMPRSA" (the signature text) for TaviValidate,
// scannedPath + "TEMP" (the payload) for TaviValidatePDF417. No exception
// leaves an export.
#include <exception>
#include <string>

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

// A work file that would name one of the caller's inputs: the call refuses
// rather than overwrite or delete that input.
bool NamesInput(const std::string& workFile, const char* input) {
  return input != nullptr && (workFile == input || platform::SameFile(workFile, input));
}

int Validate(const char* signedPath, const char* keyPath) {
  if (signedPath == nullptr) return kSigningFailed;
  const std::string dataPath = std::string(signedPath) + "TEMP";
  const std::string signaturePath = std::string(signedPath) + "TEMPRSA";
  if (NamesInput(dataPath, keyPath) || NamesInput(signaturePath, keyPath)) return kSigningFailed;
  const int split = SplitSignedFile(signedPath, dataPath.c_str(), signaturePath.c_str());
  if (split != 0) {
    platform::RemoveQuietly(dataPath);
    platform::RemoveQuietly(signaturePath);
    return split;
  }
  if (IsHexTextFile(keyPath) == 0) {
    platform::RemoveQuietly(dataPath);
    platform::RemoveQuietly(signaturePath);
    return kBadKeyFile;
  }
  bool valid = false;
  try {
    SignatureChecker checker;
    valid = checker.ValidateSignedFile(dataPath.c_str(), signaturePath.c_str(), keyPath);
  } catch (...) {
    valid = false;
  }
  platform::RemoveQuietly(dataPath);
  platform::RemoveQuietly(signaturePath);
  return valid ? kValid : kMismatch;
}

int ValidatePdf417(const char* scannedPath, const char* signaturePath, const char* keyPath) {
  if (scannedPath == nullptr) return kSigningFailed;
  const std::string payloadPath = std::string(scannedPath) + "TEMP";
  if (NamesInput(payloadPath, signaturePath) || NamesInput(payloadPath, keyPath)) {
    return kSigningFailed;
  }
  const int extracted = ExtractScannedPayload(scannedPath, payloadPath.c_str());
  if (extracted != 0) return extracted;
  // The payload stays on disk here, as the callers know it.
  if (IsHexTextFile(keyPath) == 0) return kBadKeyFile;
  bool valid = false;
  try {
    SignatureChecker checker;
    valid = checker.ValidateSignedFile(payloadPath.c_str(), signaturePath, keyPath);
  } catch (...) {
    valid = false;
  }
  platform::RemoveQuietly(payloadPath);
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
