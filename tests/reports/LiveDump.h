// A dump of a shop day run live: receipts run on the emulated printer (every
// command accepted), then the accepted commands written into a dump by the
// dump builder, whose first snapshot is the printer's state before the day.
// What the live printer printed is kept per receipt, for the reports to be
// compared with.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulation/ReceiptTestKit.h"
#include "fixtures/DumpBuilder.h"
#include "platform/ModuleState.h"
#include "state/EcfState.h"

namespace reporttest {

using namespace receipttest;

struct LiveDump {
  std::string path;
  std::vector<std::string> documents;  // what each receipt printed live
  std::string whole;                   // everything printed live, the reduction included
  std::vector<u32> coos;               // the COO of each receipt
  std::vector<u32> times;              // the time each receipt was opened
  std::size_t recorded = 0;            // commands accepted and recorded
  u8 user = 0;                         // the printer's user number
  std::vector<testsupport::BuiltSection> sections;
};

// receipts receipts a minute apart from the harness's clock (three kinds in
// turn), then the Z reduction an hour later, which opens a new section.
// more: further documents after the receipts; reduction: false leaves the
// day open (the tape then ends with those documents).
inline LiveDump MakeLiveDump(const std::string& path, u32 receipts,
                             const std::function<void(RecordingRun&)>& more = {}, bool reduction = true) {
  LiveDump day;
  RecordingRun run;
  const u32 t0 = run.Printer().Now().value;
  const std::vector<std::vector<LiveCommand>> kinds = {
      {Open(), Sell("7891234567890", "ARROZ TIPO 1", "01", 2, 1250), StartClosing('a', 100), Pay(1, 3000)},
      {Open(), Sell("7890000000026", "FEIJAO CARIOCA", "02", 1, 800), Sell("SRV01", "CORTE", "04", 1, 300),
       StartClosing('d', 50), Pay(1, 1050)},
      {Open(), Sell("7890000000033", "OLEO DE SOJA", "01", 3, 650), StartClosing('a', 100), Pay(2, 2100)},
  };
  for (u32 i = 0; i < receipts; ++i) {
    const u32 at = t0 + i * 60;
    run.Printer().SetClock(EcfTime(at));
    const std::size_t before = run.Document().size();
    run.RunAccepted(kinds[i % kinds.size()]);
    const LiveStep close = run.Run(LiveCommand::Code(0x22, "OBRIGADO"), at + 30);
    EXPECT_EQ(close.reply, 0u);
    day.documents.push_back(run.Document().substr(before));
    day.coos.push_back(run.Printer().State().coo);
    day.times.push_back(at);
  }
  if (more) more(run);
  if (reduction) {
    run.Printer().SetClock(EcfTime(t0 + 3600));
    EXPECT_EQ(run.Run(LiveCommand::Code(0x05)).reply, 0u);
  }
  day.whole = run.Document();
  day.recorded = run.Recorded().size();
  day.user = static_cast<u8>(run.Printer().State().GetUserNumber());
  const LiveEmulation::StateImage initial = run.Initial();
  const std::vector<SampleCommand> recorded = run.Recorded();
  run.End();

  day.path = path;
  testsupport::DumpBuilder builder;
  std::unique_ptr<EcfState> start(new EcfState());
  std::memcpy(static_cast<void*>(start.get()), initial.data(), sizeof(EcfState));
  builder.SetInitialState(*start);
  EXPECT_TRUE(builder.Build(path, recorded)) << builder.Error();
  EXPECT_EQ(builder.Refused(), 0u);
  day.sections = builder.Sections();
  platform::ResetModuleState();
  return day;
}

}  // namespace reporttest
