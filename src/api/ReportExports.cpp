// The report exports of the detail tape: text and RTF by number range, by
// date range and whole, the DAV listing and the two date searches.
//
// Shared flow (api/ExportInput.h): a signed input is unpacked first (into
// dumpPath + "temp", removed with the signature text when the call ends);
// an output that names one of the call's files, or something other than a
// regular file, is refused with 1; date texts are
// converted (3 when either does not); the export's own setting is set for
// the call; the dump is identified; the driver runs. A second export while
// one runs is refused with 1, and no exception leaves the library.
#include <cstring>
#include <string>

#include "api/ExportGuard.h"
#include "api/ExportInput.h"
#include "platform/OleTypes.h"
#include "reports/ExportContext.h"
#include "tavidrel.h"

namespace {

enum class Setting { kNone, kPrintFlash, kDavListing, kFindCoo, kFindCrz };

struct ReportCall {
  const char* dumpPath;
  const char* outPath;  // null: the export's own name (DAV) or none (searches)
  int mode;
  u8 kind = 0;
  u32 first = 0;
  u32 last = 0;
  const char* startText = nullptr;
  const char* endText = nullptr;
  int rtf = 0;
  Setting setting = Setting::kNone;
  char* firstOut = nullptr;
  char* lastOut = nullptr;
};

u8* SettingField(Setting setting) {
  switch (setting) {
    case Setting::kPrintFlash: return &g_ExportContext.printFlash;
    case Setting::kDavListing: return &g_ExportContext.davListing;
    case Setting::kFindCoo: return &g_ExportContext.findCooDates;
    case Setting::kFindCrz: return &g_ExportContext.findCrzDates;
    case Setting::kNone: break;
  }
  return nullptr;
}

// The setting is clear again on every exit (the print-flash setting is
// cleared by the driver, and here once more for the early exits).
struct SettingGuard {
  u8* field;
  ~SettingGuard() {
    if (field != nullptr) *field = 0;
  }
};

int RunReport(const ReportCall& call) {
  // 1. A signed input is read through its unpacked data.
  ExportInput input;
  const int prepared = input.Prepare(call.dumpPath, false);
  if (prepared != kReportDone) return prepared;
  const std::string& dumpPath = input.Input();

  // 2. The dates.
  COleDateTime start;
  COleDateTime end;
  if (call.mode == kReportByDate) {
    if (!ConvertDateText(call.startText, &start) || !ConvertDateText(call.endText, &end)) return kReportBadDate;
  }

  // 3. The export's setting.
  SettingGuard guard{SettingField(call.setting)};
  if (guard.field != nullptr) *guard.field = 1;

  // 4, 5.
  g_ExportContext.IdentifyDumpModel(input.Path());
  const std::string outPath = call.setting == Setting::kDavListing ? dumpPath + ".paf"
                              : call.outPath != nullptr           ? std::string(call.outPath)
                                                                  : std::string();
  if (!input.AllowsOutput(outPath)) return kReportNotOpened;
  const int result = g_ExportContext.GenerateTextReport(input.Path(), outPath.c_str(), call.mode, call.kind,
                                                        call.first, call.last, start, end, call.rtf);

  // 7. A date search answers its dates, or 7 when the walk found none.
  if (call.setting == Setting::kFindCoo || call.setting == Setting::kFindCrz) {
    if (result != kReportDone) return result;
    if (g_ExportContext.firstDate[0] == '\0' || g_ExportContext.lastDate[0] == '\0') return kReportNoResult;
    if (call.firstOut != nullptr) std::memcpy(call.firstOut, g_ExportContext.firstDate, kDateResultSize);
    if (call.lastOut != nullptr) std::memcpy(call.lastOut, g_ExportContext.lastDate, kDateResultSize);
  }
  return result;
}

int Guarded(const ReportCall& call) {
  return GuardedExport(kReportNotOpened, [&] { return RunReport(call); });
}

}  // namespace

extern "C" {

TAVI_API int TAVI_STDCALL TaviGeraTxtPorCOO(const char* dumpPath, const char* outPath, uint8_t kind,
                                            uint32_t first, uint32_t last) {
  ReportCall call{dumpPath, outPath, kReportByRange};
  call.kind = kind;
  call.first = first;
  call.last = last;
  return Guarded(call);
}

TAVI_API int TAVI_STDCALL TaviGeraRtfPorCOO(const char* dumpPath, const char* outPath, uint8_t kind,
                                            uint32_t first, uint32_t last) {
  ReportCall call{dumpPath, outPath, kReportByRange};
  call.kind = kind;
  call.first = first;
  call.last = last;
  call.rtf = 1;
  return Guarded(call);
}

TAVI_API int TAVI_STDCALL TaviGeraTxtPorData(const char* dumpPath, const char* outPath, const char* startDate,
                                             const char* endDate) {
  ReportCall call{dumpPath, outPath, kReportByDate};
  call.startText = startDate;
  call.endText = endDate;
  return Guarded(call);
}

TAVI_API int TAVI_STDCALL TaviGeraRtfPorData(const char* dumpPath, const char* outPath, const char* startDate,
                                             const char* endDate) {
  ReportCall call{dumpPath, outPath, kReportByDate};
  call.startText = startDate;
  call.endText = endDate;
  call.rtf = 1;
  return Guarded(call);
}

TAVI_API int TAVI_STDCALL TaviGeraTxtTotal(const char* dumpPath, const char* outPath) {
  return Guarded(ReportCall{dumpPath, outPath, kReportWhole});
}

TAVI_API int TAVI_STDCALL TaviGeraRtfTotal(const char* dumpPath, const char* outPath) {
  ReportCall call{dumpPath, outPath, kReportWhole};
  call.rtf = 1;
  return Guarded(call);
}

TAVI_API int TAVI_STDCALL TaviGeraTxtTotalPrintFlash(const char* dumpPath, const char* outPath) {
  ReportCall call{dumpPath, outPath, kReportWhole};
  call.setting = Setting::kPrintFlash;
  return Guarded(call);
}

TAVI_API int TAVI_STDCALL TaviGeraDAVsEmitidos(const char* dumpPath, const char* startDate, const char* endDate) {
  ReportCall call{dumpPath, nullptr, kReportByDate};
  call.startText = startDate;
  call.endText = endDate;
  call.setting = Setting::kDavListing;
  return Guarded(call);
}

TAVI_API int TAVI_STDCALL TaviFindDateDownloadCOO(const char* dumpPath, uint8_t kind, uint32_t first,
                                                  uint32_t last, char* firstOut, char* lastOut) {
  ReportCall call{dumpPath, nullptr, kReportByRange};
  call.kind = kind;
  call.first = first;
  call.last = last;
  call.setting = Setting::kFindCoo;
  call.firstOut = firstOut;
  call.lastOut = lastOut;
  return Guarded(call);
}

TAVI_API int TAVI_STDCALL TaviFindDateDownloadCRZ(const char* dumpPath, uint8_t kind, uint32_t first,
                                                  uint32_t last, char* firstOut, char* lastOut) {
  ReportCall call{dumpPath, nullptr, kReportByRange};
  call.kind = kind;
  call.first = first;
  call.last = last;
  call.setting = Setting::kFindCrz;
  call.firstOut = firstOut;
  call.lastOut = lastOut;
  return Guarded(call);
}

}  // extern "C"
