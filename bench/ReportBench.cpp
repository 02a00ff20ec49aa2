// The whole text report of a month of shop days, in megabytes of dump per
// second, beside reading the same file once (what `cat` costs), in one run.
//
// The dump is made once in a temporary directory that is removed at exit:
// with GoogleTest at hand, a month's receipts (600) run live on the emulated
// printer and recorded (tests/reports/LiveDump.h), so that every command
// replays; without it, 30 sample days of the dump builder, whose commands are
// not all accepted by the emulated printer (the walk then retries them).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/DumpBuilder.h"
#include "fixtures/TempDir.h"
#include "format/DumpGeometry.h"
#include "format/ModuleGlobals.h"
#include "platform/ModuleState.h"
#include "tavidrel.h"
#ifdef TAVI_BENCH_LIVE_SAMPLE
#include "LiveDump.h"
#endif

namespace {

constexpr u32 kStart = 1704164645;  // 2024-01-02 03:04:05
constexpr u32 kDays = 30;
constexpr u32 kReceipts = 60;
constexpr u32 kLiveReceipts = 600;

struct MonthSample {
  testsupport::TempDir dir;
  std::string path;
  std::string out;
  std::size_t size = 0;
  bool ok = false;

  MonthSample() {
    path = dir.File("month.mfd");
    out = dir.File("month.txt");
#ifdef TAVI_BENCH_LIVE_SAMPLE
    const reporttest::LiveDump live = reporttest::MakeLiveDump(path, kLiveReceipts);
    ok = live.recorded > kLiveReceipts;
#else
    testsupport::DumpBuilder builder;
    builder.SetInitialState(testsupport::MakeBuilderState(EcfTime(kStart)));
    ok = builder.Build(path, testsupport::MakeSampleDays(EcfTime(kStart), kDays, kReceipts)) &&
         builder.Refused() == 0;
#endif
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      std::fseek(f, 0, SEEK_END);
      size = static_cast<std::size_t>(std::ftell(f));
      std::fclose(f);
    }
    // The walk's log and progress files go to the sample's directory.
    if (::chdir(dir.Path().c_str()) != 0) ok = false;
  }
};

MonthSample& Sample() {
  static MonthSample sample;
  return sample;
}

void BM_WholeTextReportOfTheMonth(benchmark::State& state) {
  MonthSample& s = Sample();
  if (!s.ok) {
    state.SkipWithError("the month sample could not be built");
    return;
  }
  for (auto _ : state) {
    const int code = TaviGeraTxtTotal(s.path.c_str(), s.out.c_str());
    if (code != 0) {
      state.SkipWithError("TaviGeraTxtTotal failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size));
  state.counters["dump_MB"] = static_cast<double>(s.size) / 1e6;
}

void BM_ReadTheSameFile(benchmark::State& state) {
  MonthSample& s = Sample();
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    FILE* f = std::fopen(s.path.c_str(), "rb");
    if (f == nullptr) {
      state.SkipWithError("the month sample cannot be read");
      return;
    }
    std::size_t total = 0;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;) total += n;
    std::fclose(f);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size));
}

BENCHMARK(BM_WholeTextReportOfTheMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTheSameFile)->Unit(benchmark::kMillisecond);

}  // namespace
