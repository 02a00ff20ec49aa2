// The SPED Fiscal exports: the ECF registers of a period (C400 to C495) and
// the complete file (blocks 0, C, D, E, G, H, 1 and 9).
//
// Flow: the two dates are converted first (3 when either does not, before
// the dump is looked at), then the profile and the rates are checked (-1
// for a profile other than A, B, C and T or a rate that is not one); a
// signed input is unpacked (api/ExportInput.h), an output that names one
// of the call's files or is not a regular file is refused with 1, and the
// dump identified; the driver writes the file (sped/SpedDriver.h gives its
// codes). A second export while one runs is refused with 1, and
// no exception leaves the library.
#include "api/ExportGuard.h"
#include "api/ExportInput.h"
#include "platform/OleTypes.h"
#include "reports/ExportContext.h"
#include "sped/SpedDriver.h"
#include "tavidrel.h"

namespace {

// A profile or a rate that the file cannot take.
constexpr int kSpedBadArgument = -1;

// The profile letters of the file.
bool KnownProfile(char profile) { return profile == 'A' || profile == 'B' || profile == 'C' || profile == 'T'; }

// A PIS or COFINS rate in ten-thousandths: empty (none), or digits with
// an optional fraction after a point, leading blanks allowed, from 0 to
// 10,000 (100 %).
bool ValidRate(const char* text) {
  if (text == nullptr) return true;
  while (*text == ' ') ++text;
  if (*text == '\0') return true;
  long long whole = 0;
  bool digits = false;
  for (; *text >= '0' && *text <= '9'; ++text) {
    digits = true;
    if (whole <= 10000) whole = whole * 10 + (*text - '0');
  }
  bool fraction = false;
  if (*text == '.') {
    for (++text; *text >= '0' && *text <= '9'; ++text) {
      digits = true;
      fraction = fraction || *text != '0';
    }
  }
  return digits && *text == '\0' && (whole < 10000 || (whole == 10000 && !fraction));
}

int RunSped(const char* dumpPath, const char* outPath, const char* startDate, const char* endDate,
            const SpedFileSettings& settings) {
  COleDateTime start;
  COleDateTime end;
  if (!ConvertDateText(startDate, &start) || !ConvertDateText(endDate, &end)) return kReportBadDate;
  if (!KnownProfile(settings.profile) || !ValidRate(settings.pisRate) || !ValidRate(settings.cofinsRate))
    return kSpedBadArgument;
  ExportInput input;
  const int prepared = input.Prepare(dumpPath);
  if (prepared != kReportDone) return prepared;
  if (outPath != nullptr && !input.AllowsOutput(outPath)) return kReportNotOpened;
  return GenerateSpedFile(input.Path(), outPath, start, end, settings);
}

int Guarded(const char* dumpPath, const char* outPath, const char* startDate, const char* endDate,
            const SpedFileSettings& settings) {
  return GuardedExport(kReportNotOpened, [&] { return RunSped(dumpPath, outPath, startDate, endDate, settings); });
}

SpedFileSettings Settings(uint8_t profile, const char* cfop, const char* observationCode, const char* pisRate,
                          const char* cofinsRate) {
  SpedFileSettings s;
  s.profile = static_cast<char>(profile);
  s.cfop = cfop;
  s.observationCode = observationCode;
  s.pisRate = pisRate;
  s.cofinsRate = cofinsRate;
  return s;
}

}  // namespace

extern "C" {

TAVI_API int TAVI_STDCALL TaviGeraSpedFiscalECF(const char* dumpPath, const char* outPath, const char* startDate,
                                                const char* endDate, uint8_t profile, const char* cfop,
                                                const char* observationCode, const char* pisRate,
                                                const char* cofinsRate) {
  return Guarded(dumpPath, outPath, startDate, endDate, Settings(profile, cfop, observationCode, pisRate, cofinsRate));
}

TAVI_API int TAVI_STDCALL TaviGeraSpedFiscalCompleto(const char* dumpPath, const char* outPath, const char* startDate,
                                                     const char* endDate, uint8_t profile, const char* cfop,
                                                     const char* observationCode, const char* pisRate,
                                                     const char* cofinsRate, const char* name,
                                                     const char* municipalityCode) {
  SpedFileSettings s = Settings(profile, cfop, observationCode, pisRate, cofinsRate);
  s.name = name;
  s.municipalityCode = municipalityCode;
  s.complete = true;
  return Guarded(dumpPath, outPath, startDate, endDate, s);
}

}  // extern "C"
