// The whole text report, the XML file and the Sintegra file of the month sample (samples/month.tvs: thirty days
// of a busy shop, run live and recorded by the build), in megabytes of dump
// per second, beside reading the same file once (what `cat` costs), in one
// run. The report and the walk's log go to a temporary directory.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/TempDir.h"
#include "tavidrel.h"

namespace {

#ifndef TAVI_MONTH_SAMPLE
#define TAVI_MONTH_SAMPLE ""
#endif

struct MonthSample {
  testsupport::TempDir dir;
  std::string path = TAVI_MONTH_SAMPLE;
  std::string out;
  std::size_t size = 0;
  bool ok = false;

  MonthSample() {
    out = dir.File("month.txt");
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      std::fseek(f, 0, SEEK_END);
      size = static_cast<std::size_t>(std::ftell(f));
      std::fclose(f);
    }
    // The walk's log and progress files go to the temporary directory.
    ok = size > 0 && ::chdir(dir.Path().c_str()) == 0;
  }
};

MonthSample& Sample() {
  static MonthSample sample;
  return sample;
}

void BM_WholeTextReportOfTheMonth(benchmark::State& state) {
  MonthSample& s = Sample();
  if (!s.ok) {
    state.SkipWithError("the month sample is missing (build the sample_dumps target)");
    return;
  }
  for (auto _ : state) {
    if (TaviGeraTxtTotal(s.path.c_str(), s.out.c_str()) != 0) {
      state.SkipWithError("TaviGeraTxtTotal failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size));
  state.counters["dump_MB"] = static_cast<double>(s.size) / 1e6;
}

// One export over the month sample per iteration; call writes out and
// answers the export's code.
template <typename Call>
void RunOverTheMonth(benchmark::State& state, const char* name, const char* outName, Call call) {
  MonthSample& s = Sample();
  if (!s.ok) {
    state.SkipWithError("the month sample is missing (build the sample_dumps target)");
    return;
  }
  const std::string out = s.dir.File(outName);
  for (auto _ : state) {
    if (call(s.path.c_str(), out.c_str()) != 0) {
      state.SkipWithError(name);
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size));
}

// The Sintegra file of the month (30 movement days, 36,000 items through the
// scratch item database; about 46,500 records). The scratch files lie in the
// current directory while it runs.
void BM_SintegraFileOfTheMonth(benchmark::State& state) {
  RunOverTheMonth(state, "TaviGeraSintegra failed", "month-sintegra.txt", [](const char* in, const char* out) {
    return TaviGeraSintegra(in, out, 2024, 3, "LOJA", "RUA", 1, "", "", "", "", "", "", "", 63);
  });
}

// The XML file of the month's receipts (9,000 receipts, about 11 MB).
void BM_WholeXmlFileOfTheMonth(benchmark::State& state) {
  RunOverTheMonth(state, "TaviGeraXmlTotal failed", "month.xml",
                  [](const char* in, const char* out) { return TaviGeraXmlTotal(in, out); });
}

// The complete SPED file of the month (30 days walked one by one, 9,000
// receipts, profile T: every document register).
void BM_CompleteSpedFileOfTheMonth(benchmark::State& state) {
  RunOverTheMonth(state, "TaviGeraSpedFiscalCompleto failed", "month-sped.txt", [](const char* in, const char* out) {
    return TaviGeraSpedFiscalCompleto(in, out, "010324", "310324", 'T', "5102", "", "65", "300", "LOJA", "3550308");
  });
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
BENCHMARK(BM_WholeXmlFileOfTheMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SintegraFileOfTheMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompleteSpedFileOfTheMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTheSameFile)->Unit(benchmark::kMillisecond);

}  // namespace
