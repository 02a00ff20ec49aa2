// The fiscal-memory report exports: the reading document as text or RTF, and
// the integrity report of the image's record cells.
#include <string>

#include "api/ExportGuard.h"
#include "api/ExportInput.h"
#include "reports/ExportContext.h"
#include "reports/MfReports.h"
#include "tavidrel.h"

namespace {

// Carries both report exports, which differ only in rtf: 0 for text, 1 for RTF. Prepare runs with
// its default identify, so the dump is identified before GenerateMfReport uses the context.
int RunMfReport(const char* dumpPath, const char* outPath, int rtf, const char* type, const char* from,
                const char* to) {
  ExportInput input;
  if (input.Prepare(dumpPath) != kReportDone) return kReportNotOpened;
  // The null test must come first, since AllowsOutput takes a std::string, which cannot be built
  // from a null pointer.
  if (outPath == nullptr || !input.AllowsOutput(outPath)) return kReportNotOpened;
  const int result = g_ExportContext.GenerateMfReport(input.Path(), outPath, rtf, type, from, to);
  g_ExportContext.Reset();
  return result;
}

}  // namespace

extern "C" {

TAVI_API int TAVI_STDCALL TaviRelatorioMFTxt(const char* dumpPath, const char* outPath, const char* type,
                                             const char* from, const char* to) {
  return GuardedExport(kReportNoResult, [&] { return RunMfReport(dumpPath, outPath, 0, type, from, to); });
}

TAVI_API int TAVI_STDCALL TaviRelatorioMFRtf(const char* dumpPath, const char* outPath, const char* type,
                                             const char* from, const char* to) {
  return GuardedExport(kReportNoResult, [&] { return RunMfReport(dumpPath, outPath, 1, type, from, to); });
}

// Hands dumpPath on without ExportInput, and so takes the nested-call guard itself. running lives
// until the lambda returns, which keeps the guard held for the whole of VerifyMfIntegrity.
TAVI_API int TAVI_STDCALL TaviDLLVerifyMFFileIntegrity(const char* dumpPath, const char* outPath, int mode) {
  return GuardedExport(kMfIntegrityFailed, [&] {
    ExportCall running;
    if (running.Busy()) return kMfIntegrityFailed;
    return VerifyMfIntegrity(dumpPath, outPath, mode);
  });
}

}  // extern "C"
