// The exports built on the day walk against the text report of the same
// dump, in one run: the register file (groups 1 and 2) and the complete SPED
// file of the month script's dumps of 10, 30 and 120 days; SPED of thirty
// years on the one-day dump beside SPED of its month; the register file of
// the month on the one-day dump with a damaged snapshot beside the same file
// of the undamaged dump.
//
// Counters:
//   commands/s  commands of the dump's detail tape per second (whole periods)
//   x_text      one file's CPU time over one text report of the same dump
//               (measured at set-up, the best of five)
//   x_month     (thirty years) CPU time over SPED of the month on that dump
//   x_undamaged (damaged dump) CPU time over the same file of the undamaged one
// On a shared machine run with --benchmark_repetitions=5 and read the _min
// rows for the ratios. Instructions per command: callgrind on the command
// line (README, Performance).
#include <benchmark/benchmark.h>

#include <time.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchDumps.h"
#include "fixtures/FiscalMemoryImageBuilder.h"
#include "fixtures/TempDir.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "mfd/MfdPageCursor.h"
#include "platform/ModuleState.h"
#include "reports/LoggerOpen.h"
#include "reports/WinLogger.h"
#include "tavidrel.h"

namespace {

using bench::BenchDump;
using bench::MonthScriptDump;
using Export = int (*)(const char* dump, const char* out);

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The best CPU time of five runs of an export; 0 when it fails.
double BestSeconds(const std::string& dump, Export run) {
  const std::string out = bench::OutputPath("walk-base.txt");
  double best = 0;
  for (int i = 0; i < 5; ++i) {
    const double start = CpuSeconds();
    if (run(dump.c_str(), out.c_str()) != 0) return 0;
    const double s = CpuSeconds() - start;
    if (best == 0 || s < best) best = s;
  }
  return best;
}

// Runs the export as the benchmark; x_name is its CPU time over base.
void Measure(benchmark::State& state, const std::string& dump, u64 commands, Export run, const char* ratio,
             double base) {
  if (base <= 0) {
    state.SkipWithError("the base of the ratio failed");
    return;
  }
  const std::string out = bench::OutputPath("walk.txt");
  double cpu = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    if (run(dump.c_str(), out.c_str()) != 0) {
      state.SkipWithError("the export failed");
      return;
    }
    cpu += CpuSeconds() - start;
  }
  const double runs = static_cast<double>(state.iterations());
  if (commands != 0) {
    state.counters["commands/s"] = benchmark::Counter(static_cast<double>(commands) * runs, benchmark::Counter::kIsRate);
  }
  state.counters[ratio] = cpu / runs / base;
}

int TextReport(const char* dump, const char* out) { return TaviGeraTxtTotal(dump, out); }

// The period of the month script's dumps: from 01/03/2024, days long.
std::string LastDay(u32 days) {
  static const u8 kMonthDays[] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31};  // March to December
  u32 day = days, month = 0;
  while (month < 10 && day > kMonthDays[month]) day -= kMonthDays[month++];
  char text[16];
  std::snprintf(text, sizeof text, "%02u%02u24", day, month + 3);
  return text;
}

template <u32 Days>
int RegisterFile(const char* dump, const char* out) {
  return TaviGeraRegistrosTipoE(dump, out, "010324", LastDay(Days).c_str(), "", "", "", "2", "", "", "", "", "", "",
                                "", "", "", "", "", "", "");
}

template <u32 Days>
int SpedFile(const char* dump, const char* out) {
  return TaviGeraSpedFiscalCompleto(dump, out, "010324", LastDay(Days).c_str(), 'T', "5102", "", "65", "300", "LOJA",
                                    "3550308");
}

template <Export Run>
void BM_DayWalkFileOfDays(benchmark::State& state) {
  const BenchDump& dump = MonthScriptDump(static_cast<u32>(state.range(0)));
  if (dump.path.empty()) {
    state.SkipWithError(dump.error.c_str());
    return;
  }
  static std::map<u32, double> text;
  double& base = text[static_cast<u32>(state.range(0))];
  if (base == 0) base = BestSeconds(dump.path, TextReport);
  Measure(state, dump.path, dump.commands, Run, "x_text", base);
}

void BM_RegisterFileOfDays(benchmark::State& state) {
  switch (state.range(0)) {
    case 10: return BM_DayWalkFileOfDays<RegisterFile<10>>(state);
    case 30: return BM_DayWalkFileOfDays<RegisterFile<30>>(state);
    default: return BM_DayWalkFileOfDays<RegisterFile<120>>(state);
  }
}
void BM_SpedFileOfDays(benchmark::State& state) {
  switch (state.range(0)) {
    case 10: return BM_DayWalkFileOfDays<SpedFile<10>>(state);
    case 30: return BM_DayWalkFileOfDays<SpedFile<30>>(state);
    default: return BM_DayWalkFileOfDays<SpedFile<120>>(state);
  }
}
// The dumps of 10, 30 and 120 days, with the least and the greatest run.
void DaysOfTheTape(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", bench::Least)
      ->ComputeStatistics("max", bench::Greatest)
      ->ArgName("days")
      ->Arg(10)
      ->Arg(30)
      ->Arg(120)
      ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_RegisterFileOfDays)->Apply(DaysOfTheTape);
BENCHMARK(BM_SpedFileOfDays)->Apply(DaysOfTheTape);

int SpedOfTheMonth(const char* dump, const char* out) {
  return TaviGeraSpedFiscalCompleto(dump, out, "01032024", "31032024", 'T', "5102", "", "65", "300", "LOJA", "3550308");
}
int SpedOfThirtyYears(const char* dump, const char* out) {
  return TaviGeraSpedFiscalCompleto(dump, out, "01032024", "28022054", 'T', "5102", "", "65", "300", "LOJA", "3550308");
}

// SPED of 01/03/2024 to 28/02/2054 on the one-day dump: every day after the
// tape's last one is walked.
void BM_SpedOfThirtyYearsOnOneDay(benchmark::State& state) {
  const BenchDump& dump = MonthScriptDump(1);
  if (dump.path.empty()) {
    state.SkipWithError(dump.error.c_str());
    return;
  }
  static const double month = BestSeconds(dump.path, SpedOfTheMonth);
  Measure(state, dump.path, 0, SpedOfThirtyYears, "x_month", month);
}
BENCHMARK(BM_SpedOfThirtyYearsOnOneDay)
    ->ComputeStatistics("min", bench::Least)
    ->ComputeStatistics("max", bench::Greatest)
    ->Unit(benchmark::kMillisecond);

// The one-day dump with the first page of its second section damaged (a
// byte of the section header and one of the snapshot's code changed, the
// page sealed again): the header reads with a wrong time and the snapshot
// does not decode, so every day after the tape's day finds that section and
// rebuilds its snapshot by replaying the day before it.
std::string DamagedOneDay(std::string* error) {
  const BenchDump& dump = MonthScriptDump(1);
  if (dump.path.empty()) {
    *error = dump.error;
    return "";
  }
  std::vector<u32> pages;
  {
    std::unique_ptr<CWinLogger> reader(new CWinLogger());
    g_DumpPath = dump.path;
    if (OpenLoggerMemory(*reader) != kLoggerOpened) {
      *error = "the one-day dump does not open";
      return "";
    }
    reader->mfdMemory.SeekSection(0, nullptr, nullptr);
    while (reader->mfdMemory.FindNextSection(nullptr, nullptr) == kMfdReadSectionStart) {
      pages.push_back(reader->mfdMemory.GetReaderPage());
    }
    reader->Close();
    ReleaseEmulationHead();
    platform::ResetModuleState();
  }
  if (pages.size() < 2) {
    *error = "the one-day dump has one section";
    return "";
  }
  std::string bytes = testsupport::ReadFileBytes(dump.path);
  u8* page = reinterpret_cast<u8*>(&bytes[static_cast<std::size_t>(kDefaultMfImageSize) + pages[1] * 256u]);
  for (const u32 at : {8u, 27u}) page[at] = static_cast<u8>(page[at] ^ 0x5A);
  const u16 crc = testsupport::TestCrc16Kermit(page, 254);
  page[254] = static_cast<u8>(crc);
  page[255] = static_cast<u8>(crc >> 8);
  const std::string path = bench::OutputPath("damaged-1.mfd");
  testsupport::WriteFileBytes(path, bytes);
  return path;
}

void BM_RegisterFileOfMarchOnDamagedOneDay(benchmark::State& state) {
  std::string error;
  static const std::string damaged = DamagedOneDay(&error);
  if (damaged.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  static const double undamaged = BestSeconds(MonthScriptDump(1).path, RegisterFile<31>);
  Measure(state, damaged, 0, RegisterFile<31>, "x_undamaged", undamaged);
}
BENCHMARK(BM_RegisterFileOfMarchOnDamagedOneDay)
    ->ComputeStatistics("min", bench::Least)
    ->ComputeStatistics("max", bench::Greatest)
    ->Unit(benchmark::kMillisecond);

}  // namespace
