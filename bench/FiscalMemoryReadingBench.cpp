// The fiscal-memory reading of a memory whose first N record slots all hold
// user records (no restart, no reduction), for N up to the whole record
// area: the time grows linearly with N (the complexity line of the run), as
// each user's neighbours come from one pass over the area.
#include <benchmark/benchmark.h>

#include "fixtures/FiscalMemoryImageBuilder.h"
#include "fixtures/LiveEmulation.h"

namespace {

using testsupport::FiscalMemoryImageBuilder;
using testsupport::LiveCommand;
using testsupport::LiveEmulation;

constexpr u32 kT0 = 1704067200;  // 01/01/2024 00:00:00

void BM_ReadingOfAMemoryOfUserRecords(benchmark::State& state) {
  const u32 users = static_cast<u32>(state.range(0));
  testsupport::LivePrinterProfile profile;
  profile.fiscalMemory = testsupport::LiveFiscalMemory::kErased;
  profile.prepareFiscalMemory = [users](FiscalMemoryImageBuilder& b) {
    testsupport::MfIdentificationFields id;
    for (u32 copy = 0; copy < 3; ++copy) b.PutIdentification(copy, id);
    testsupport::MfUserFields user;
    user.userNumber = 0;
    for (u32 slot = 0; slot < users; ++slot) b.PutUser(slot, user, 0, kT0 + slot);
  };
  LiveEmulation printer(profile);
  const LiveCommand reading = LiveCommand::Code(0x08, "010124311224I");
  for (auto _ : state) {
    if (printer.Run(reading).reply != 0) {
      state.SkipWithError("the reading was refused");
      return;
    }
  }
  state.SetComplexityN(users);
}

BENCHMARK(BM_ReadingOfAMemoryOfUserRecords)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(2047)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
