#include "api/ExportInput.h"

#include "signing/SignatureTrailer.h"

int ExportInput::Prepare(const char* dumpPath, bool identify) {
  if (running_.Busy()) return kReportNotOpened;
  if (dumpPath == nullptr || *dumpPath == '\0') return kReportNotOpened;
  input_ = dumpPath;
  working_ = input_;
  if (IsSignedFile(dumpPath)) {
    working_ = input_ + "temp";
    unpacked_.Set(working_);
    signatureText_.Set(input_ + "TEMPRSA");
    if (g_ExportContext.PrepareSignedInput(dumpPath, working_.c_str()) != 0) return kReportNotOpened;
  }
  if (identify) g_ExportContext.IdentifyDumpModel(working_.c_str());
  return kReportDone;
}
