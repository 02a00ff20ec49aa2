// Receipts stored in the scratch item database of the Sintegra file, as the
// collectors store them: one row per item appended to the item table's
// file, the month's sums per product and code kept as the rows come, a
// day's totals by rate added row by row. A month of a busy shop is some
// 9,000 receipts; the time per receipt must not grow with the rows already
// stored. Argument 1 also adds to a day's total for each receipt (the
// collectors do it once per Z reduction and rate).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "format/OleConversions.h"
#include "sintegra/AuxDatabase.h"
#include "sintegra/SintegraManager.h"

namespace {

void BM_SintegraReceiptsStored(benchmark::State& state) {
  char dir[] = "/tmp/tavi_bench_XXXXXX";
  char previous[4096];
  if (mkdtemp(dir) == nullptr || getcwd(previous, sizeof previous) == nullptr || chdir(dir) != 0) {
    state.SkipWithError("no temporary directory");
    return;
  }
  if (!g_AuxFileManager.CreateDatabase()) {
    state.SkipWithError("item database not created");
    return;
  }
  SintegraItem items[3];
  for (int i = 0; i < 3; ++i) {
    items[i].time = COleDateTime(2024, 3, 5, 10, 0, 0);
    items[i].quantity = Int96(10000);
    items[i].unitPrice = Int96(23456);
    items[i].grossValue = items[i].icmsBase = Int96(23400);
    std::strcpy(items[i].productCode, "7891000123");
    std::strcpy(items[i].description, "PRODUTO DE TESTE");
    std::strcpy(items[i].unit, "UN    ");
    std::strcpy(items[i].rateText, "1800");
    items[i].rateKind = 'T';
    items[i].cancelMark = 'N';
  }
  const COleDateTime day(2024, 3, 5, 0, 0, 0);
  u32 coo = 0;
  for (auto _ : state) {
    for (SintegraItem& item : items) item.coo = ++coo;
    g_AuxFileManager.AddItems(items, 3, day);
    if (state.range(0) != 0) g_AuxFileManager.AddToTotal(day, MakeOleCurrency(std::int64_t{70200}), "1800");
  }
  state.SetItemsProcessed(state.iterations());
  g_AuxFileManager.CloseDatabase();
  g_AuxFileManager.DeleteDatabase();
  if (chdir(previous) != 0) state.SkipWithError("cannot go back");
  rmdir(dir);
}
BENCHMARK(BM_SintegraReceiptsStored)->Unit(benchmark::kMicrosecond)->Iterations(9000)->Arg(0)->Arg(1);

}  // namespace
