// The replay of a dump: section reader plus emulated printer (every command
// validated, applied and rendered, as a report walk that prints the
// documents does), over dumps of scripted shop days of 300 receipts each.
// Reported: commands and dump bytes per second, over 1, 10 and 30 days (the
// time must grow linearly with the days).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchDumps.h"
#include "fixtures/DumpWalk.h"
#include "fixtures/LiveEmulation.h"
#include "fixtures/ShopScript.h"
#include "fixtures/TempDir.h"
#include "format/DumpGeometry.h"
#include "format/ModuleGlobals.h"
#include "state/EcfState.h"

namespace {

// A busy shop's days, as the month sample has them.
std::string Days(u32 days) {
  return "day 01/03/2024\n"
         "days " + std::to_string(days) + "\n"
         "  07:00:00 x\n"
         "  repeat 300 every 00:02:20 from 07:10:00\n"
         "    +00:00 open\n"
         "    +00:05 sell 78910001{i%50}03 \"PRODUTO {i%50}\" 0{i%3+1} 1 {i%40}.90\n"
         "    +00:10 sell 7894900011517 \"REFRIGERANTE COLA 2L\" 01 {i%4+1} 8.49\n"
         "    +00:15 sell 2000000000029 \"PAO FRANCES KG\" 04 0.{i%9}50 12.90\n"
         "    +00:25 subtotal\n"
         "    +00:28 total\n"
         "    +00:30 pay 01 200.00\n"
         "    +00:35 close\n"
         "  end\n"
         "  22:00:00 z\n"
         "end\n";
}

struct Dump {
  std::string path;
  u64 bytes = 0;
};

testsupport::TempDir& Directory() {
  static testsupport::TempDir dir;
  return dir;
}

const Dump& DumpOf(u32 days) {
  static std::map<u32, Dump> dumps;
  auto found = dumps.find(days);
  if (found != dumps.end()) return found->second;
  Dump d;
  d.path = Directory().File("days-" + std::to_string(days) + ".mfd");
  std::vector<testsupport::ScriptCommand> commands;
  testsupport::ScriptError bad;
  std::string error;
  if (testsupport::ParseShopScript(Days(days), &commands, &bad) &&
      testsupport::RunShopScript(commands, d.path, testsupport::ShopRunOptions(), nullptr, &error)) {
    d.bytes = testsupport::ReadFileBytes(d.path).size();
  }
  return dumps.emplace(days, d).first->second;
}

// Walks the dump at path and replays every command on an emulated printer
// (replay mode 2), rendering or not; adds the commands to *commands.
bool ReplayDump(const std::string& path, bool rendering, u64* commands, std::string* error) {
  testsupport::LiveEmulation replay;
  replay.SetCapturing(false);
  replay.SetRendering(rendering);
  replay.SetReplayMode(2);
  std::unique_ptr<EcfState> restored(new EcfState());
  testsupport::DumpWalk walk;
  g_ItemThirdAmount = 1;
  const bool ok = walk.Run(
      path, kDefaultMfImageSize, restored.get(),
      [&](const testsupport::DumpWalkSection&) {
        const u8* b = reinterpret_cast<const u8*>(restored.get());
        replay.Restore(testsupport::LiveEmulation::StateImage(b, b + sizeof(EcfState)));
      },
      [&](CommandRecord& r) { replay.Run(r); }, error);
  *commands += walk.Commands();
  return ok;
}

void BM_Replay(benchmark::State& run) {
  const u32 days = static_cast<u32>(run.range(0));
  const Dump& dump = DumpOf(days);
  if (dump.bytes == 0) {
    run.SkipWithError("the dump could not be made");
    return;
  }
  u64 commands = 0;
  for (auto _ : run) {
    std::string error;
    if (!ReplayDump(dump.path, true, &commands, &error)) {
      run.SkipWithError(error.c_str());
      return;
    }
  }
  run.counters["commands/s"] = benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
  run.SetBytesProcessed(static_cast<int64_t>(dump.bytes) * static_cast<int64_t>(run.iterations()));
  run.counters["days"] = days;
}
BENCHMARK(BM_Replay)->Arg(1)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The stages of a walk alone, over the month script's dumps (BenchDumps.h):
// the decode (section headers, snapshots and command streams read back, no
// command run), and the replay without rendering (every command validated
// and applied, totals checked, nothing printed).
void BM_DecodeAlone(benchmark::State& run) {
  const bench::BenchDump& dump = bench::MonthScriptDump(static_cast<u32>(run.range(0)));
  if (dump.path.empty()) {
    run.SkipWithError(dump.error.c_str());
    return;
  }
  for (auto _ : run) {
    std::unique_ptr<EcfState> state(new EcfState());
    testsupport::DumpWalk walk;
    std::string error;
    g_ItemThirdAmount = 1;
    if (!walk.Run(dump.path, kDefaultMfImageSize, state.get(), nullptr, [](CommandRecord&) {}, &error)) {
      run.SkipWithError(error.c_str());
      return;
    }
  }
  run.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(dump.commands * run.iterations()), benchmark::Counter::kIsRate);
  run.SetBytesProcessed(static_cast<int64_t>(dump.bytes) * static_cast<int64_t>(run.iterations()));
}
BENCHMARK(BM_DecodeAlone)
    ->ComputeStatistics("max", bench::Greatest)
    ->ArgName("days")
    ->Arg(1)
    ->Arg(10)
    ->Arg(30)
    ->Unit(benchmark::kMillisecond);

void BM_ReplayWithoutRendering(benchmark::State& run) {
  const bench::BenchDump& dump = bench::MonthScriptDump(static_cast<u32>(run.range(0)));
  if (dump.path.empty()) {
    run.SkipWithError(dump.error.c_str());
    return;
  }
  u64 commands = 0;
  for (auto _ : run) {
    std::string error;
    if (!ReplayDump(dump.path, false, &commands, &error)) {
      run.SkipWithError(error.c_str());
      return;
    }
  }
  run.counters["commands/s"] = benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
  run.SetBytesProcessed(static_cast<int64_t>(dump.bytes) * static_cast<int64_t>(run.iterations()));
}
BENCHMARK(BM_ReplayWithoutRendering)
    ->ComputeStatistics("max", bench::Greatest)
    ->ArgName("days")
    ->Arg(1)
    ->Arg(10)
    ->Arg(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace
