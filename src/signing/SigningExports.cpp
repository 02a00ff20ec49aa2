// The signature exports: checking a signed file, checking the payload of a
// scanner-made image, and appending the EAD record.
//
// Work files lie beside the input: signedPath + "TEMP" (the data part) and
// signedPath + "TEMPRSA" (the signature text) for TaviValidate,
// scannedPath + "TEMP" (the payload) for TaviValidatePDF417. No exception
// leaves an export.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/PosixFile.h"
#include "signing/EadRecord.h"
#include "signing/SignatureCheck.h"
#include "signing/SignatureTrailer.h"
#include "tavidrel.h"

namespace {

constexpr int kValid = 0;
constexpr int kNoWorkFiles = 17;
constexpr int kBadKeyFile = 22;
constexpr int kMismatch = 255;

void RemoveWorkFile(const std::string& path) { std::remove(path.c_str()); }

// A work file that would name one of the caller's inputs: the call refuses
// rather than overwrite or delete that input.
bool NamesInput(const std::string& workFile, const char* input) {
  return input != nullptr && (workFile == input || platform::SameFile(workFile, input));
}

int Validate(const char* signedPath, const char* keyPath) {
  if (signedPath == nullptr) return kNoWorkFiles;
  const std::string dataPath = std::string(signedPath) + "TEMP";
  const std::string signaturePath = std::string(signedPath) + "TEMPRSA";
  if (NamesInput(dataPath, keyPath) || NamesInput(signaturePath, keyPath)) return kNoWorkFiles;
  const int split = SplitSignedFile(signedPath, dataPath.c_str(), signaturePath.c_str());
  if (split != 0) {
    RemoveWorkFile(dataPath);
    RemoveWorkFile(signaturePath);
    return split;
  }
  if (IsHexTextFile(keyPath) == 0) {
    RemoveWorkFile(dataPath);
    RemoveWorkFile(signaturePath);
    return kBadKeyFile;
  }
  bool valid = false;
  try {
    SignatureChecker checker;
    valid = checker.ValidateSignedFile(dataPath.c_str(), signaturePath.c_str(), keyPath);
  } catch (...) {
    valid = false;
  }
  RemoveWorkFile(dataPath);
  RemoveWorkFile(signaturePath);
  return valid ? kValid : kMismatch;
}

int ValidatePdf417(const char* scannedPath, const char* signaturePath, const char* keyPath) {
  if (scannedPath == nullptr) return kNoWorkFiles;
  const std::string payloadPath = std::string(scannedPath) + "TEMP";
  if (NamesInput(payloadPath, signaturePath) || NamesInput(payloadPath, keyPath)) {
    return kNoWorkFiles;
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
  RemoveWorkFile(payloadPath);
  return valid ? kValid : kMismatch;
}

}  // namespace

extern "C" TAVI_API int TAVI_STDCALL TaviValidate(const char* signedPath, const char* keyPath) {
  try {
    return Validate(signedPath, keyPath);
  } catch (...) {
    return kNoWorkFiles;
  }
}

extern "C" TAVI_API int TAVI_STDCALL TaviValidatePDF417(const char* scannedPath,
                                                      const char* signaturePath,
                                                      const char* keyPath) {
  try {
    return ValidatePdf417(scannedPath, signaturePath, keyPath);
  } catch (...) {
    return kNoWorkFiles;
  }
}

extern "C" TAVI_API int TAVI_STDCALL TaviDLLGeraRegistroEAD(const char* path) {
  try {
    return WriteEadRecord(path);
  } catch (...) {
    return 17;
  }
}
