// The report database of the month script's dumps of 10, 30 and 120 days
// (bench/BenchDumps.h), each paired in the same run with the text report of
// the same dump: CPU time per command, the ratio to the text report
// (x_text). Its memory is measured outside, on the command line, where
// nothing else has used the heap before (heaptrack; see the README).
//
// Commands written into a report database, one transaction each, as the
// report writes them: an append-only record set on the hidden command table,
// one row, commit. Shows what the savepoints inside one outer transaction
// cost per command.
//
// Then the report database of the month sample (samples/month.tvs, made by
// the build) in replayed commands per second, beside the text report of the
// same dump counted in the same commands: what the rows cost over the replay
// and the rendering.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <time.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "BenchDumps.h"

#include "fixtures/TempDir.h"
#include "mdb/DBLoggerDoc.h"
#include "dao/DaoRecordset.h"
#include "tavidrel.h"

#ifndef TAVI_MONTH_SAMPLE
#define TAVI_MONTH_SAMPLE ""
#endif

namespace {

// The month sample, its database and text report in a temporary directory
// (the walk's log goes there too), and the commands its database holds.
struct MonthDatabase {
  testsupport::TempDir dir;
  std::string dump = TAVI_MONTH_SAMPLE;
  std::string db = dir.File("month.mdb");
  std::string text = dir.File("month.txt");
  long commands = 0;
  bool ok = false;

  MonthDatabase() {
    if (::chdir(dir.Path().c_str()) != 0 || TaviGeraMdbTotal(dump.c_str(), db.data()) != 0) return;
    sqlite3* handle = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(handle, "SELECT count(*) FROM AppTableA", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      commands = static_cast<long>(sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close(handle);
    ok = commands > 0;
  }
};

MonthDatabase& Month() {
  static MonthDatabase month;
  return month;
}

// Runs one export of the month per iteration, counted in the commands of
// its database.
template <class Export>
void RunMonth(benchmark::State& state, const char* name, Export run) {
  MonthDatabase& m = Month();
  if (!m.ok) {
    state.SkipWithError("the month sample's database was not made (build the sample_dumps target)");
    return;
  }
  for (auto _ : state) {
    if (run(m) != 0) {
      state.SkipWithError(name);
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * m.commands);
  state.counters["commands"] = static_cast<double>(m.commands);
}

void BM_MonthReportDatabase(benchmark::State& state) {
  RunMonth(state, "TaviGeraMdbTotal failed",
           [](MonthDatabase& m) { return TaviGeraMdbTotal(m.dump.c_str(), m.db.data()); });
}
BENCHMARK(BM_MonthReportDatabase)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MonthTextReportInTheSameCommands(benchmark::State& state) {
  RunMonth(state, "TaviGeraTxtTotal failed",
           [](MonthDatabase& m) { return TaviGeraTxtTotal(m.dump.c_str(), m.text.c_str()); });
}
BENCHMARK(BM_MonthTextReportInTheSameCommands)->Unit(benchmark::kMillisecond)->Iterations(2);

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The least CPU time of two runs of a report.
template <class Report>
double BestCpuSeconds(Report report) {
  double best = 0;
  for (int i = 0; i < 2; ++i) {
    const double start = CpuSeconds();
    if (report() != 0) return -1;
    const double used = CpuSeconds() - start;
    if (i == 0 || used < best) best = used;
  }
  return best;
}

void BM_ReportDatabaseBesideTheTextReport(benchmark::State& state) {
  const bench::BenchDump& dump = bench::MonthScriptDump(static_cast<u32>(state.range(0)));
  if (dump.path.empty()) {
    state.SkipWithError(dump.error.c_str());
    return;
  }
  std::string db = bench::OutputPath("days.mdb");
  const std::string text = bench::OutputPath("days.txt");
  const double textSeconds = BestCpuSeconds([&] { return TaviGeraTxtTotal(dump.path.c_str(), text.c_str()); });
  // Each iteration takes the better of two databases, as the text report's
  // time is the better of two: like is compared with like.
  double cpu = 0;
  for (auto _ : state) {
    const double used = BestCpuSeconds([&] { return TaviGeraMdbTotal(dump.path.c_str(), db.data()); });
    if (used < 0 || textSeconds < 0) {
      state.SkipWithError("an export failed");
      return;
    }
    cpu += used;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["commands"] = static_cast<double>(dump.commands);
  state.counters["us_per_command"] = cpu / runs / static_cast<double>(dump.commands) * 1e6;
  state.counters["x_text"] = cpu / runs / textSeconds;
  state.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(dump.commands) * runs, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReportDatabaseBesideTheTextReport)
    ->ArgName("days")
    ->Arg(10)
    ->Arg(30)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_CommandTransactions(benchmark::State& state) {
  char dir[] = "/tmp/tavi_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string path = std::string(dir) + "/bench.mdb";
  {
    CDBLoggerDoc doc;
    if (!doc.CreateNewDatabase(path)) {
      state.SkipWithError("database not created");
      return;
    }
    CDaoDatabase& db = *doc.m_pDatabase;
    const COleDateTime when(2010, 9, 15, 8, 30, 0);
    const std::vector<std::uint8_t> bytes(40, 0x41);
    std::uint8_t code = 0;
    for (auto _ : state) {
      db.m_pWorkspace->BeginTrans();
      CDaoRecordset rs(&db);
      rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM AppTableA", dbAppendOnly);
      rs.AddNew();
      rs.SetFieldValue("id", COleVariant(code++));
      rs.SetFieldValue("start", COleVariant(when));
      rs.SetFieldValue("end", COleVariant(when));
      rs.SetFieldValue("data", COleVariant(bytes));
      rs.Update();
      rs.Close();
      db.m_pWorkspace->CommitTrans();
    }
    doc.OnCloseDocument();
  }
  state.SetItemsProcessed(state.iterations());
  std::remove(path.c_str());
  rmdir(dir);
}
BENCHMARK(BM_CommandTransactions)->Unit(benchmark::kMicrosecond);

}  // namespace
