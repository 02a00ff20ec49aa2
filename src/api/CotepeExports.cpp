// The register-file exports (tipo E records) and the fiscal-situation
// recovery.
//
// Shared flow: the export start of api/ExportInput.h (a nested call
// refused, a signed input unpacked into dumpPath + "temp", the dump
// identified); the dates converted (3 when one does not, or when the last
// day comes before the first); the register group read (-1 for a text
// without a digit; 1 for group 4 on an input that is not an ".rfd" file);
// the output checked: a path that names the input, its working copy or
// one of the library's files, or the repaired copy that the check of a
// damaged dump writes beside it, fails with 1, and so does a register file
// that cannot be written; the manager's settings for the call (CAT52 flag, file-layout
// version, partial range) are back to their load values on every exit.
#include <cstdlib>
#include <string>

#include "api/ExportGuard.h"
#include "api/ExportInput.h"
#include "cotepe/RegGenerators.h"
#include "cotepe/RegManager.h"
#include "reports/ExportContext.h"
#include "reports/LogFiles.h"
#include "reports/ReportInput.h"
#include "tavidrel.h"

namespace {

const char* Text(const char* text) { return text != nullptr ? text : ""; }

// The manager's settings of one call, put back on every exit.
struct CallSettings {
  CallSettings(bool cat52, u32 version) {
    g_RegManager.SetCat52(cat52);
    g_RegManager.SetFileVersion(version);
  }
  ~CallSettings() {
    g_RegManager.SetCat52(false);
    g_RegManager.SetFileVersion(1);
    g_RegManager.SetPartialRange(false);
  }
  CallSettings(const CallSettings&) = delete;
  CallSettings& operator=(const CallSettings&) = delete;
};

bool OutputAllowed(const ExportInput& input, const char* outPath) {
  const std::string out = Text(outPath);
  return !out.empty() && !NamesLibraryFile(out) && input.AllowsOutput(out);
}

CotepeCallTexts CallTexts(const char* unused1, const char* unused2, const char* modelName, const char* const id[13]) {
  CotepeCallTexts texts;
  texts.unused1 = Text(unused1);
  texts.unused2 = Text(unused2);
  texts.modelName = Text(modelName);
  for (int i = 0; i < 13; ++i) texts.id[i] = Text(id[i]);
  return texts;
}

// The C library's reading of a decimal text (leading blanks and a sign
// accepted, stops at the first non-digit); false when it has no digit.
bool Decimal(const char* text, long* value) {
  char* end = nullptr;
  *value = std::strtol(Text(text), &end, 10);
  return end != Text(text);
}

// The register group of the text, or kNoGroupText when the text names no
// group of the list (no digit: "", "x"); a number outside 0 to 4 goes to
// the dispatcher, which refuses it in the same way.
constexpr u32 kNoGroupText = 0xFFFFFFFFu;
u32 GroupOf(const char* registerGroup) {
  long group = 0;
  if (!Decimal(registerGroup, &group) || group < 0 || group > 0xFFFFFFFFL) return kNoGroupText;
  return static_cast<u32>(group);
}

// Day ranges of the register file: the last day may not come before the
// first.
bool Reversed(const COleDateTime& start, const COleDateTime& end) { return end.m_dt < start.m_dt; }

// Group 4 reads an ".rfd" file and nothing else.
bool GroupFitsInput(u32 group, const ExportInput& input) {
  if (group != 4 || NamesRfdFile(input.Input())) return true;
  AppendLogMessage("O grupo de registros 4 l\xC3\xAA um arquivo .rfd: " + input.Input());
  return false;
}

int FullExport(bool cat52, u32 version, const char* dumpPath, const char* outPath, const char* startDate,
               const char* endDate, const char* unused1, const char* unused2, const char* modelName,
               const char* registerGroup, const char* const id[13]) {
  return GuardedExport(kReportNotOpened, [&] {
    CallSettings settings(cat52, version);
    ExportInput input;
    if (input.Prepare(dumpPath) != kReportDone) return kReportNotOpened;
    COleDateTime start;
    COleDateTime end;
    if (!ConvertDateText(startDate, &start) || !ConvertDateText(endDate, &end) || Reversed(start, end))
      return kReportBadDate;
    const u32 group = GroupOf(registerGroup);
    if (group == kNoGroupText) return kCotepeNoGroup;
    if (!GroupFitsInput(group, input) || !OutputAllowed(input, outPath)) return kReportNotOpened;
    g_RegManager.SetPartialRange(false);
    return GenerateCotepeRecords(&g_ExportContext, input.Path(), outPath, 0, 0, 0, start, end, group,
                                 CallTexts(unused1, unused2, modelName, id), {input.Input()});
  });
}

}  // namespace

extern "C" {

#define TAVI_TIPO_E_ARGS                                                                                     \
  const char *dumpPath, const char *outPath, const char *startDate, const char *endDate, const char *unused1, \
      const char *unused2, const char *modelName, const char *registerGroup, const char *crz, const char *cro, \
      const char *coo, const char *gnf, const char *ccf, const char *counter6, const char *text7,             \
      const char *grg, const char *counter9, const char *cfd, const char *grandTotal, const char *ecfNumber,  \
      const char *option
#define TAVI_TIPO_E_IDS {crz, cro, coo, gnf, ccf, counter6, text7, grg, counter9, cfd, grandTotal, ecfNumber, option}

TAVI_API int TAVI_STDCALL TaviGeraRegistrosTipoE(TAVI_TIPO_E_ARGS) {
  const char* const id[13] = TAVI_TIPO_E_IDS;
  return FullExport(false, 1, dumpPath, outPath, startDate, endDate, unused1, unused2, modelName, registerGroup, id);
}

TAVI_API int TAVI_STDCALL TaviGeraRegistrosTipoE_CAT52(TAVI_TIPO_E_ARGS) {
  const char* const id[13] = TAVI_TIPO_E_IDS;
  return FullExport(true, 1, dumpPath, outPath, startDate, endDate, unused1, unused2, modelName, registerGroup, id);
}

TAVI_API int TAVI_STDCALL TaviGeraRegistrosTipoE_V2(TAVI_TIPO_E_ARGS) {
  const char* const id[13] = TAVI_TIPO_E_IDS;
  return FullExport(false, 2, dumpPath, outPath, startDate, endDate, unused1, unused2, modelName, registerGroup, id);
}

TAVI_API int TAVI_STDCALL TaviGeraRegistrosTipoE_CAT52_V2(TAVI_TIPO_E_ARGS) {
  const char* const id[13] = TAVI_TIPO_E_IDS;
  return FullExport(true, 2, dumpPath, outPath, startDate, endDate, unused1, unused2, modelName, registerGroup, id);
}

#undef TAVI_TIPO_E_ARGS
#undef TAVI_TIPO_E_IDS

TAVI_API int TAVI_STDCALL TaviGeraRegistrosParciaisTipoE(
    const char* dumpPath, const char* outPath, const char* selector, const char* first, const char* last,
    const char* unused1, const char* unused2, const char* modelName, const char* registerGroup, const char* crz,
    const char* cro, const char* coo, const char* gnf, const char* ccf, const char* counter6, const char* text7,
    const char* grg, const char* counter9, const char* cfd, const char* grandTotal, const char* ecfNumber,
    const char* option) {
  return GuardedExport(kReportNotOpened, [&] {
    CallSettings settings(false, 1);
    ExportInput input;
    if (input.Prepare(dumpPath) != kReportDone) return kReportNotOpened;
    if (Text(registerGroup)[0] == '\0' || Text(selector)[0] == '\0') return kCotepeNoGroup;
    const u32 group = GroupOf(registerGroup);
    if (group == kNoGroupText) return kCotepeNoGroup;
    if (!GroupFitsInput(group, input) || !OutputAllowed(input, outPath)) return kReportNotOpened;
    const char* const id[13] = {crz, cro, coo, gnf, ccf, counter6, text7, grg, counter9, cfd, grandTotal, ecfNumber,
                                option};
    const CotepeCallTexts texts = CallTexts(unused1, unused2, modelName, id);
    COleDateTime start;
    COleDateTime end;
    u32 mode = 0;
    u32 from = 0;
    u32 to = 0;
    switch (selector[0]) {
      case '0':
        if (!ConvertDateText(first, &start) || !ConvertDateText(last, &end) || Reversed(start, end))
          return kReportBadDate;
        g_RegManager.SetPartialRange(Text(registerGroup)[0] == '0');
        break;
      case '1': {
        long a = 0;
        long b = 0;
        if (!Decimal(first, &a) || !Decimal(last, &b)) return kReportBadDate;
        if (a < 0 || b < 0 || a > b || b > 0xFFFFFFFFL) return kReportBadDate;
        g_RegManager.SetPartialRange(true);
        mode = 1;
        from = static_cast<u32>(a);
        to = static_cast<u32>(b);
        break;
      }
      case '4':
        if (!ConvertDateText(first, &start) || !ConvertDateText(last, &end) || Reversed(start, end))
          return kReportBadDate;
        g_RegManager.SetPartialRange(true);
        mode = 2;
        break;
      default:
        return kReportBadDate;
    }
    return GenerateCotepeRecords(&g_ExportContext, input.Path(), outPath, mode, from, to, start, end, group, texts,
                                 {input.Input()});
  });
}

TAVI_API int TAVI_STDCALL TaviRecuperaSituacaoFiscal(const char* dumpPath, const char* outPath,
                                                     const char* dateDdmmyy) {
  return GuardedExport(kReportNotOpened, [&] {
    ExportInput input;
    if (input.Prepare(dumpPath) != kReportDone) return kReportNotOpened;
    COleDateTime date;
    if (!ConvertDateText(dateDdmmyy, &date)) return kReportBadDate;
    if (!OutputAllowed(input, outPath)) return kReportNotOpened;
    return RecoverFiscalSituation(&g_ExportContext, input.Path(), outPath, date);
  });
}

}  // extern "C"
