// Commands written into a report database, one transaction each, as the
// report writes them: an append-only record set on the hidden command table,
// one row, commit. Shows what the savepoints inside one outer transaction
// cost per command.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "mdb/DBLoggerDoc.h"
#include "platform/DaoRecordset.h"

namespace {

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
