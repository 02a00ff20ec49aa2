// The export context, the module object, the date texts and the signed
// input preparation.
#include "reports/ExportContext.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ModuleState.h"
#include "platform/PosixFile.h"
#include "signing/SignatureTrailer.h"

// Built in this order at load (and destroyed in reverse at unload): the
// module object, then the context.
CTavidrelApp g_TavidrelApp;
ExportContext g_ExportContext;
char g_CurrentSerialNumber[21] = {};

namespace {

bool g_ExportRunning = false;

void ResetExportContext() {
  g_ExportContext.Reset();
  std::memset(g_CurrentSerialNumber, 0, sizeof g_CurrentSerialNumber);
  g_TavidrelApp.text.clear();
  g_ExportRunning = false;
}
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetExportContext);

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int TwoDigits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

}  // namespace

void ExportContext::Reset() {
  printFlash = 0;
  davListing = 0;
  findCooDates = 0;
  findCrzDates = 0;
  std::memset(firstDate, 0, sizeof firstDate);
  std::memset(lastDate, 0, sizeof lastDate);
  outputName.clear();
  reportRunning = 0;
  reportFinished = 0;
  rtf = 0;
  blockHeaderDump = 0;
  scannerImage = 0;
}

bool SetDateText(char* out, const char* text) {
  if (out == nullptr || text == nullptr) return false;
  // Only the first characters can matter: a text longer than any date form
  // is refused without being read to its end.
  std::string kept;
  for (std::size_t i = 0; text[i] != '\0'; ++i) {
    if (i > 64) return false;
    if (text[i] != '/' && text[i] != '-') kept.push_back(text[i]);
  }
  if (kept.size() == 6) {
    std::memcpy(out, kept.data(), 6);
  } else if (kept.size() == 8) {
    std::memcpy(out, kept.data(), 4);
    std::memcpy(out + 4, kept.data() + 6, 2);
  } else {
    return false;
  }
  out[6] = '\0';
  return true;
}

bool ParseDdmmyyDate(const char* ddmmyy, COleDateTime* out) {
  if (ddmmyy == nullptr || out == nullptr) return false;
  for (int i = 0; i < 6; ++i) {
    if (!IsDigit(ddmmyy[i])) return false;  // also stops at a terminating zero
  }
  const int day = TwoDigits(ddmmyy);
  const int month = TwoDigits(ddmmyy + 2);
  const int year = 2000 + TwoDigits(ddmmyy + 4);
  // A text that names no calendar day (31/04, month 13, 29/02 of a common
  // year) does not convert, rather than turning into an invalid date that
  // the walk would read as some other day.
  COleDateTime date;
  if (date.SetDate(year, month, day) != 0 || date.GetStatus() != COleDateTime::valid) return false;
  if (date.GetDay() != day || date.GetMonth() != month || date.GetYear() != year) return false;
  *out = date;
  return true;
}

bool ConvertDateText(const char* text, COleDateTime* out) {
  char six[7] = {};
  return SetDateText(six, text) && ParseDdmmyyDate(six, out);
}

std::string SignedDataName(const std::string& signedPath) {
  // The extension is that of the file name: a dot in a directory name, or a
  // name that starts with its only dot, is not one.
  const std::size_t slash = signedPath.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = signedPath.find_last_of('.');
  if (dot == std::string::npos || dot <= nameStart) return signedPath + "_temp";
  return signedPath.substr(0, dot) + "_temp" + signedPath.substr(dot);
}

int ExportContext::PrepareSignedInput(const char* signedPath, const char* outPath) {
  if (signedPath == nullptr || outPath == nullptr) return 1;
  const std::string dataName = SignedDataName(signedPath);
  const std::string signatureName = std::string(signedPath) + "TEMPRSA";
  ScopedFileRemoval data(dataName);
  SplitSignedFile(signedPath, dataName.c_str(), signatureName.c_str());
  return UnpackSignedData(dataName.c_str(), outPath) == 0 ? 0 : 1;
}

ExportCall::ExportCall() : nested_(g_ExportRunning) { g_ExportRunning = true; }

ExportCall::~ExportCall() {
  if (!nested_) g_ExportRunning = false;
}

ScopedFileRemoval::~ScopedFileRemoval() {
  // Only a file: a directory or a link that stands at the working name is
  // not the call's.
  if (!path_.empty() && platform::IsRegularFile(path_)) std::remove(path_.c_str());
}
