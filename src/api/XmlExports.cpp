// The XML exports of the detail tape: the receipts of a number range, of a
// date range and of the whole tape.
//
// Flow (api/ExportInput.h): a signed input is unpacked first (into dumpPath +
// "temp", removed when the call ends); the date texts are converted (3 when
// either does not); the dump is identified; the driver writes the file
// (taxfiles/XmlDriver.h gives its codes). A second export while one runs is
// refused with 1, and no exception leaves the library.
#include "api/ExportGuard.h"
#include "api/ExportInput.h"
#include "platform/OleTypes.h"
#include "reports/ExportContext.h"
#include "taxfiles/XmlDriver.h"
#include "tavidrel.h"

namespace {

struct XmlCall {
  const char* dumpPath;
  const char* outPath;
  int mode;
  u8 kind = 0;
  u32 first = 0;
  u32 last = 0;
  const char* startText = nullptr;
  const char* endText = nullptr;
};

int RunXml(const XmlCall& call) {
  ExportInput input;
  const int prepared = input.Prepare(call.dumpPath, false);
  if (prepared != kReportDone) return prepared;
  if (call.outPath != nullptr && !input.AllowsOutput(call.outPath)) return kReportNotOpened;
  COleDateTime start;
  COleDateTime end;
  if (call.mode == kReportByDate) {
    if (!ConvertDateText(call.startText, &start) || !ConvertDateText(call.endText, &end)) return kReportBadDate;
  }
  g_ExportContext.IdentifyDumpModel(input.Path());
  return GenerateXmlFile(input.Path(), call.outPath, call.mode, call.kind, call.first, call.last, start, end);
}

int Guarded(const XmlCall& call) {
  return GuardedExport(kReportNotOpened, [&] { return RunXml(call); });
}

}  // namespace

extern "C" {

TAVI_API int TAVI_STDCALL TaviGeraXmlPorCOO(const char* dumpPath, const char* outPath, uint8_t kind, uint32_t first,
                                            uint32_t last) {
  XmlCall call{dumpPath, outPath, kReportByRange};
  call.kind = kind;
  call.first = first;
  call.last = last;
  return Guarded(call);
}

TAVI_API int TAVI_STDCALL TaviGeraXmlPorData(const char* dumpPath, const char* outPath, const char* startDate,
                                             const char* endDate) {
  XmlCall call{dumpPath, outPath, kReportByDate};
  call.startText = startDate;
  call.endText = endDate;
  return Guarded(call);
}

TAVI_API int TAVI_STDCALL TaviGeraXmlTotal(const char* dumpPath, const char* outPath) {
  return Guarded(XmlCall{dumpPath, outPath, kReportWhole});
}

}  // extern "C"
