// The report database exports: the whole dump, a number range or a date
// range replayed into a new report database (mdb/MdbReport.h).
//
// Shared flow: a nested call is refused and a signed input is unpacked into
// dumpPath + "temp" (1 when it cannot be; api/ExportInput.h); the date range
// converts (3 when a date does not); the database path must not name the
// dump or a working copy of it (5); the dump is identified;
// the driver runs. No exception leaves the library.
//
// TaviGeraMdbPorData alone renames: when mdbPath equals dumpPath byte for
// byte, its last four characters become ".mdb" in the caller's buffer (the
// length does not change, nothing is written past the text). A path of
// fewer than four characters cannot be renamed and, naming the dump, is
// refused.
#include <cstring>
#include <string>

#include "api/ExportGuard.h"
#include "api/ExportInput.h"
#include "mdb/MdbReport.h"
#include "platform/PosixFile.h"
#include "reports/ExportContext.h"
#include "tavidrel.h"

namespace {

constexpr char kMdbSuffix[] = ".mdb";
constexpr std::size_t kMdbSuffixLength = sizeof kMdbSuffix - 1;

struct MdbCall {
  const char* dumpPath;
  char* mdbPath;
  int mode;
  u8 kind = 0;
  u32 first = 0;
  u32 last = 0;
  const char* startText = nullptr;
  const char* endText = nullptr;
};

// The renaming rule of the date export, inside the caller's text.
void RenameWhenItNamesTheDump(const char* dumpPath, char* mdbPath) {
  if (std::strcmp(dumpPath, mdbPath) != 0) return;
  const std::size_t length = std::strlen(mdbPath);
  if (length < kMdbSuffixLength) return;
  std::memcpy(mdbPath + length - kMdbSuffixLength, kMdbSuffix, kMdbSuffixLength);
}

int RunMdb(const MdbCall& call) {
  if (call.mdbPath == nullptr) return kReportDatabaseNotCreated;
  ExportInput input;
  const int prepared = input.Prepare(call.dumpPath, false);
  if (prepared != kReportDone) return prepared;

  COleDateTime start;
  COleDateTime end;
  if (call.mode == kReportByDate) {
    RenameWhenItNamesTheDump(call.dumpPath, call.mdbPath);
    if (!ConvertDateText(call.startText, &start) || !ConvertDateText(call.endText, &end)) return kReportBadDate;
  }
  // The database never takes the name of the input or of a working copy of
  // it (the unpacked data and the signature text of a signed input, the
  // repaired copies), nor that of anything but a regular file.
  const std::string mdbPath = call.mdbPath;
  if (!input.AllowsOutput(mdbPath)) return kReportDatabaseNotCreated;
  g_ExportContext.IdentifyDumpModel(input.Path());
  return GenerateMdbReport(g_ExportContext, g_TavidrelApp, input.Path(), mdbPath.c_str(), call.mode, call.kind,
                           call.first, call.last, start, end);
}

int Guarded(const MdbCall& call) {
  return GuardedExport(kReportNotOpened, [&] { return RunMdb(call); });
}

}  // namespace

extern "C" {

TAVI_API int TAVI_STDCALL TaviGeraMdbTotal(const char* dumpPath, char* mdbPath) {
  return Guarded(MdbCall{dumpPath, mdbPath, kReportWhole});
}

TAVI_API int TAVI_STDCALL TaviGeraMdbPorCOO(const char* dumpPath, char* mdbPath, uint8_t kind, uint32_t first,
                                            uint32_t last) {
  MdbCall call{dumpPath, mdbPath, kReportByRange};
  call.kind = kind;
  call.first = first;
  call.last = last;
  return Guarded(call);
}

TAVI_API int TAVI_STDCALL TaviGeraMdbPorData(const char* dumpPath, char* mdbPath, const char* startDate,
                                             const char* endDate) {
  MdbCall call{dumpPath, mdbPath, kReportByDate};
  call.startText = startDate;
  call.endText = endDate;
  return Guarded(call);
}

}  // extern "C"
