// The text report walk against reading the file: the whole text report of
// the month script's dumps (1, 10 and 30 days; 30 days is the month sample),
// the XML, Sintegra and complete SPED files of the month and the one-day
// report by date of a 120-day dump, each beside a digest of the same file
// (MD5 over the mapping), in one run.
//
// Counters of the report benchmarks:
//   commands/s    commands of the dump's detail tape per second of report
//                 (whole reports)
//   text_bytes/s  bytes of report text written per second
//   x_digest      one report's CPU time over one digest of the same file
//                 (the digest is BM_DigestOfTheMapping, measured at set-up as
//                 the best of nine runs)
//   x_digest_wall the same with the report's wall time, which also holds the
//                 wait for the disk (the report is synced to it before it is
//                 put in place)
// The digest benchmark itself gives the digest's own speed for the record.
// On a shared machine run with --benchmark_repetitions=5 and read the _min
// rows for the times and ratios, the _max rows for the rates: contention only
// ever adds time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <string>

#include "BenchDumps.h"
#include "fixtures/TempDir.h"
#include "tavidrel.h"

namespace {

using bench::BenchDump;
using bench::MonthScriptDump;

double ProcessCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

template <typename Report>
void RunReport(benchmark::State& state, const BenchDump& dump, const std::string& out, bool whole, Report report) {
  if (dump.path.empty()) {
    state.SkipWithError(dump.error.c_str());
    return;
  }
  double seconds = 0;
  double cpuSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    if (report(dump.path.c_str(), out.c_str()) != 0) {
      state.SkipWithError("the report failed");
      return;
    }
    cpuSeconds += ProcessCpuSeconds() - cpuStart;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double runs = static_cast<double>(state.iterations());
  const double textBytes = static_cast<double>(testsupport::ReadFileBytes(out).size());
  if (whole) {
    state.counters["commands/s"] =
        benchmark::Counter(static_cast<double>(dump.commands) * runs, benchmark::Counter::kIsRate);
  }
  state.counters["text_bytes/s"] = benchmark::Counter(textBytes * runs, benchmark::Counter::kIsRate);
  state.counters["x_digest"] = cpuSeconds / runs / dump.digestSeconds;
  state.counters["x_digest_wall"] = seconds / runs / dump.digestSeconds;
  state.SetBytesProcessed(static_cast<int64_t>(dump.bytes) * state.iterations());
}

void BM_DigestOfTheMapping(benchmark::State& state) {
  const BenchDump& dump = MonthScriptDump(static_cast<u32>(state.range(0)));
  if (dump.path.empty()) {
    state.SkipWithError(dump.error.c_str());
    return;
  }
  for (auto _ : state) {
    if (!bench::DigestMapping(dump.path)) {
      state.SkipWithError("the dump cannot be mapped");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(dump.bytes) * state.iterations());
}
BENCHMARK(BM_DigestOfTheMapping)
    ->ComputeStatistics("min", bench::Least)
    ->ComputeStatistics("max", bench::Greatest)
    ->ArgName("days")
    ->Arg(1)
    ->Arg(10)
    ->Arg(30)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond);

void BM_WholeTextReport(benchmark::State& state) {
  const u32 days = static_cast<u32>(state.range(0));
  RunReport(state, MonthScriptDump(days), bench::OutputPath("whole.txt"), true,
            [](const char* dump, const char* out) { return TaviGeraTxtTotal(dump, out); });
}
BENCHMARK(BM_WholeTextReport)
    ->ComputeStatistics("min", bench::Least)
    ->ComputeStatistics("max", bench::Greatest)
    ->ArgName("days")
    ->Arg(1)
    ->Arg(10)
    ->Arg(30)
    ->Unit(benchmark::kMillisecond);

// The XML file of the month's receipts (9,000 receipts, about 11 MB).
void BM_WholeXmlFileOfTheMonth(benchmark::State& state) {
  RunReport(state, MonthScriptDump(30), bench::OutputPath("whole.xml"), true,
            [](const char* dump, const char* out) { return TaviGeraXmlTotal(dump, out); });
}
BENCHMARK(BM_WholeXmlFileOfTheMonth)
    ->ComputeStatistics("min", bench::Least)
    ->ComputeStatistics("max", bench::Greatest)
    ->Unit(benchmark::kMillisecond);

// The Sintegra file of the month (30 movement days, 36,000 items through the
// scratch item database; about 46,500 records). The scratch files lie in a
// private directory under the temporary directory while it runs.
void BM_SintegraFileOfTheMonth(benchmark::State& state) {
  RunReport(state, MonthScriptDump(30), bench::OutputPath("month-sintegra.txt"), true,
            [](const char* in, const char* out) {
              return TaviGeraSintegra(in, out, 2024, 3, "LOJA", "RUA", 1, "", "", "", "", "", "", "", 63);
            });
}
BENCHMARK(BM_SintegraFileOfTheMonth)
    ->ComputeStatistics("min", bench::Least)
    ->ComputeStatistics("max", bench::Greatest)
    ->Unit(benchmark::kMillisecond);

// The complete SPED file of the month (30 days walked one by one, 9,000
// receipts, profile T: every document register).
void BM_CompleteSpedFileOfTheMonth(benchmark::State& state) {
  RunReport(state, MonthScriptDump(30), bench::OutputPath("month-sped.txt"), true,
            [](const char* in, const char* out) {
              return TaviGeraSpedFiscalCompleto(in, out, "010324", "310324", 'T', "5102", "", "65", "300", "LOJA",
                                                "3550308");
            });
}
BENCHMARK(BM_CompleteSpedFileOfTheMonth)
    ->ComputeStatistics("min", bench::Least)
    ->ComputeStatistics("max", bench::Greatest)
    ->Unit(benchmark::kMillisecond);

// One day (the 45th, 14/04/2024) of a 120-day dump: the floor of every
// ranged report is what the walk reads before and around that day.
void BM_OneDayTextReportOf120Days(benchmark::State& state) {
  RunReport(state, MonthScriptDump(120), bench::OutputPath("day.txt"), false,
            [](const char* dump, const char* out) { return TaviGeraTxtPorData(dump, out, "14/04/24", "14/04/24"); });
}
BENCHMARK(BM_OneDayTextReportOf120Days)
    ->ComputeStatistics("min", bench::Least)
    ->ComputeStatistics("max", bench::Greatest)
    ->Unit(benchmark::kMillisecond);

}  // namespace
