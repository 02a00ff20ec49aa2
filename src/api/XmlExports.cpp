// The XML exports of the detail tape: the receipts of a number range, of a
// date range and of the whole tape.
//
// Flow (api/ExportInput.h): a signed input is unpacked first (into dumpPath +
// "temp", removed when the call ends); the date texts are converted (3 when
// either does not); the dump is identified; the driver writes the file
// (xml/XmlDriver.h gives its codes). A second export while one runs is
// refused with 1, and no exception leaves the library.
#include "api/ExportGuard.h"
#include "api/ExportInput.h"
#include "api/ExportRange.h"
#include "platform/OleTypes.h"
#include "platform/PosixFile.h"
#include "reports/ExportContext.h"
#include "xml/XmlDriver.h"
#include "tavidrel.h"

namespace {

struct XmlCall {
  const char* dumpPath;
  const char* outPath;
  ExportRange range;
};

int RunXml(const XmlCall& call) {
  ExportInput input;
  const int prepared = input.Prepare(call.dumpPath, false);
  if (prepared != kReportDone) return prepared;
  if (call.outPath != nullptr && !input.AllowsOutput(call.outPath)) return kReportNotOpened;
  COleDateTime start;
  COleDateTime end;
  if (!call.range.ConvertDates(&start, &end)) return kReportBadDate;
  // A dump that exists but cannot be read for its identification is refused
  // as unreadable (its layout is not known).
  if (!g_ExportContext.IdentifyDumpModel(input.Path()) && platform::NameTaken(input.Path())) return kReportNotOpened;
  const ExportRange& r = call.range;
  return GenerateXmlFile(input.Path(), call.outPath, r.mode, r.kind, r.first, r.last, start, end);
}

int Guarded(const XmlCall& call) {
  return GuardedExport(kReportNotOpened, [&] { return RunXml(call); });
}

}  // namespace

extern "C" {

TAVI_API int TAVI_STDCALL TaviGeraXmlPorCOO(const char* dumpPath, const char* outPath, uint8_t kind, uint32_t first,
                                            uint32_t last) {
  return Guarded(XmlCall{dumpPath, outPath, ExportRange::ByCoo(kind, first, last)});
}

TAVI_API int TAVI_STDCALL TaviGeraXmlPorData(const char* dumpPath, const char* outPath, const char* startDate,
                                             const char* endDate) {
  return Guarded(XmlCall{dumpPath, outPath, ExportRange::ByDate(startDate, endDate)});
}

TAVI_API int TAVI_STDCALL TaviGeraXmlTotal(const char* dumpPath, const char* outPath) {
  return Guarded(XmlCall{dumpPath, outPath, ExportRange::Whole()});
}

}  // extern "C"
