// Scripted shop days: the script parser (commands built field by field, bad
// lines with their numbers), and for every sample script the strongest test
// of the emulation: the documents printed live equal the documents printed
// by the replay of the dump that recorded them; the linear sample's window
// reads back the commands written into it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulation/CommandTable.h"
#include "fixtures/DumpWalk.h"
#include "fixtures/LiveEmulation.h"
#include "fixtures/ShopScript.h"
#include "fixtures/TempDir.h"
#include "format/CommandRecord.h"
#include "emulation/ModuleObjects.h"
#include "fiscalmemory/EmulatedMf.h"
#include "fiscalmemory/MfRecords.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "mfd/LinearMfdDecoder.h"
#include "mfd/LinearMfdEncoder.h"
#include "mfd/MfdPageCursor.h"
#include "platform/ModuleState.h"
#include "state/EcfState.h"

namespace {

using testsupport::ScriptCommand;
using testsupport::ScriptError;

std::string Bytes(const ScriptCommand& c) { return std::string(c.bytes.begin(), c.bytes.end()); }

// The scripts, and the dumps the build made from them.
std::string SamplesDir() { return TAVI_SAMPLES_SOURCE; }
std::string BuiltSamplesDir() { return TAVI_SAMPLES_BUILT; }

TEST(ShopScriptParser, VerbsBecomeTheHostCommandsFieldByField) {
  const std::string script =
      "# a receipt\n"
      "day 15/03/2024\n"
      "08:00:00 open\n"
      "08:00:05 sell 789 \"ARROZ\" 01 2 12.50\n"
      "08:00:06 sell 789 \"ARROZ\" 01 0.250 12.50 1.05\n"
      "08:00:07 discount 5%   # a comment\n"
      "08:00:08 surcharge 1.5\n"
      "08:00:09 pay 2 30.00\n"
      "08:00:10 close \"OBRIGADO\\x21\"\n"
      "08:00:11 clock 15/03/2024 08:30:00 summer\n"
      "08:00:12 raw >G \"6\"\n"
      "08:00:13 taxrate 1800 ICMS\n"
      "08:00:14 cancel-item 12\n"
      "08:00:15 cancel-item\n"
      "08:00:16 item-discount 3 2.5%\n"
      "08:00:17 item-surcharge 104 0.50\n";
  std::vector<ScriptCommand> c;
  ScriptError error;
  ASSERT_TRUE(testsupport::ParseShopScript(script, &c, &error)) << error.Text();
  ASSERT_EQ(c.size(), 14u);
  EXPECT_EQ(c[0].line, 3u);
  EXPECT_EQ(c[0].time.value, 1710489600u);
  EXPECT_EQ(Bytes(c[0]), std::string("\x1B\x00", 2));
  // code (13), description (29), totalizer (2), quantity (4), price (8),
  // discount percentage (4): length 62
  EXPECT_EQ(Bytes(c[1]), "\x1B\x09" "789          " "ARROZ                        " "01" "0002" "00001250" "0000");
  EXPECT_EQ(c[1].bytes.size(), 62u);
  // three-decimal quantity (7) and a discount amount (8): length 69
  EXPECT_EQ(Bytes(c[2]), "\x1B\x09" "789          " "ARROZ                        " "01" "0000250" "00001250" "00000105");
  EXPECT_EQ(c[2].bytes.size(), 69u);
  EXPECT_EQ(Bytes(c[3]), "\x1B\x20" "D0500");
  EXPECT_EQ(Bytes(c[4]), "\x1B\x20" "a00000000000150");
  EXPECT_EQ(Bytes(c[5]), "\x1BH" "02" "00000000003000");
  EXPECT_EQ(Bytes(c[6]), "\x1B\x22" "OBRIGADO!");
  EXPECT_EQ(Bytes(c[7]), "\x1B\x02" "150324083000" "1");
  EXPECT_EQ(Bytes(c[8]), "\x1B>G6");
  EXPECT_EQ(Bytes(c[9]), "\x1B\x07" "1800" "0");
  EXPECT_EQ(c[9].time.value, 1710489613u);
  // Item cancellation by number (4 digits) or of the last item; item
  // adjustments: letter, item number (3), percentage (4) or amount (8).
  EXPECT_EQ(Bytes(c[10]), "\x1B\x1F" "0012");
  EXPECT_EQ(Bytes(c[11]), "\x1B\x0D");
  EXPECT_EQ(Bytes(c[12]), "\x1B]" "D003" "0250");
  EXPECT_EQ(c[12].bytes.size(), 10u);
  EXPECT_EQ(Bytes(c[13]), "\x1B]" "A104" "00000050");
  EXPECT_EQ(c[13].bytes.size(), 14u);
}

TEST(ShopScriptParser, BlocksRepeatWithTheirIterationNumbers) {
  const std::string script =
      "day 31/12/2023\n"
      "days 2\n"
      "  repeat 3 every 00:10:00 from 09:00:00\n"
      "    +00:30 text \"R{i} D{d} M{i%2} P{i%2+1}\"\n"
      "  end\n"
      "  20:00:00 z\n"
      "end\n";
  std::vector<ScriptCommand> c;
  ScriptError error;
  ASSERT_TRUE(testsupport::ParseShopScript(script, &c, &error)) << error.Text();
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(Bytes(c[0]), "\x1B\x43" "R1 D1 M1 P2");
  EXPECT_EQ(Bytes(c[2]), "\x1B\x43" "R3 D1 M1 P2");
  EXPECT_EQ(Bytes(c[4]), "\x1B\x43" "R1 D2 M1 P2");
  // 2023-12-31 09:00:30, then ten minutes on; the second day is 2024-01-01.
  EXPECT_EQ(c[0].time.value, 1704013230u);
  EXPECT_EQ(c[1].time.value, 1704013830u);
  EXPECT_EQ(c[4].time.value, 1704013230u + 86400u);
  EXPECT_EQ(c[7].line, 6u);
}

TEST(ShopScriptParser, ABadLineIsReportedWithItsNumber) {
  struct Case {
    const char* script;
    u32 line;
  } cases[] = {
      {"day 15/03/2024\n08:00:00 open\n08:00:01 dance\n", 3},
      {"08:00:00 open\n", 1},                                         // no day yet
      {"day 31/02/2024\n", 1},                                        // no such date
      {"day 15/03/2024\n\n08:00:00 sell 1 \"A\" 01 0 1.00\n", 3},     // quantity 0
      {"day 15/03/2024\n08:00:00 sell 1 \"A\" 01 1 1.005\n", 2},      // three decimals in a price
      {"day 15/03/2024\n08:00:00 sell 12345678901234 \"A\" 01 1 1\n", 2},  // code too long
      {"day 15/03/2024\n09:00:00 x\n08:59:59 x\n", 3},                // time goes back
      {"day 15/03/2024\n08:00:00 close \"open quote\n", 2},
      {"day 15/03/2024\nrepeat 2 every 00:01:00 from 08:00:00\n+00:00 x\n", 2},  // no end
      {"day 15/03/2024\nend\n", 2},
      {"day 15/03/2024\n08:00:00 text \"{i}\"\n", 2},                 // {i} outside a repeat
      {"day 15/03/2024\n+00:10 x\n", 2},                              // offset outside a repeat
      {"day 15/03/2024\n08:00:00 pay 21 1.00\n", 2},                  // method 21
      {"day 15/03/2024\n08:00:00 raw 0xZZ\n", 2},
      {"day 15/03/2024\n08:00:00 x extra\n", 2},
      {"day 15/03/2024\n24:00:00 x\n", 2},
      {"day 15/03/2024\n08:00:00 cancel-item 0\n", 2},
      {"day 15/03/2024\n08:00:00 cancel-item 1 2\n", 2},
      {"day 15/03/2024\n08:00:00 item-discount 1\n", 2},
      {"day 15/03/2024\n08:00:00 item-surcharge 1000 1.00\n", 2},
      {"day 15/03/2024\n08:00:00 item-discount 1 1.005\n", 2},
  };
  for (const Case& k : cases) {
    std::vector<ScriptCommand> c = {ScriptCommand{99, EcfTime(0u), {1}}};
    ScriptError error;
    EXPECT_FALSE(testsupport::ParseShopScript(k.script, &c, &error)) << k.script;
    EXPECT_EQ(error.line, k.line) << k.script << " -> " << error.Text();
    EXPECT_FALSE(error.message.empty());
    EXPECT_EQ(c.size(), 1u) << "the output is left alone";
  }
}

// ---------------------------------------------------------------------------
// Live equals replay.

// Replays the dump at path on a fresh printer as a report walk does (each
// section's snapshot restored in replay mode, each command validated,
// applied and rendered) and answers everything it printed.
std::string ReplayDump(const std::string& path, u32* commands) {
  testsupport::LiveEmulation replay;
  replay.SetCapturing(false);
  replay.SetReplayMode(2);  // the mode of the walks that print the documents
  std::unique_ptr<EcfState> restored(new EcfState());
  testsupport::DumpWalk walk;
  std::string error;
  bool ok = false;
  g_ItemThirdAmount = 1;
  const std::string text = replay.Capture([&] {
    ok = walk.Run(
        path, kDefaultMfImageSize, restored.get(),
        [&](const testsupport::DumpWalkSection&) {
          const u8* b = reinterpret_cast<const u8*>(restored.get());
          EXPECT_TRUE(replay.Restore(testsupport::LiveEmulation::StateImage(b, b + sizeof(EcfState))));
        },
        [&](CommandRecord& r) {
          g_ItemThirdAmount = 1;
          replay.Run(r);
        },
        &error);
  });
  EXPECT_TRUE(ok) << error;
  *commands = static_cast<u32>(walk.Commands());
  return text;
}

class SampleScripts : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override { platform::ResetModuleState(); }
};

TEST_P(SampleScripts, LiveEqualsReplay) {
  const std::string script = SamplesDir() + "/" + GetParam();
  std::vector<ScriptCommand> commands;
  ScriptError bad;
  ASSERT_TRUE(testsupport::ReadShopScript(script, &commands, &bad)) << bad.Text();
  testsupport::TempDir dir;
  const std::string dump = dir.File("sample.mfd");
  testsupport::ShopRunOptions options;
  options.keepDocuments = true;
  testsupport::ShopRunResult result;
  std::string error;
  ASSERT_TRUE(testsupport::RunShopScript(commands, dump, options, &result, &error)) << error;
  EXPECT_GE(result.reductions, 1u);
  EXPECT_EQ(result.sections, result.reductions + 1);  // the first section and one per Z
  const std::string live = result.document;

  // The dump the build made from the same script is the same file.
  {
    std::string name = GetParam();
    name = name.substr(0, name.rfind('.')) + ".mfd";
    EXPECT_TRUE(testsupport::ReadFileBytes(BuiltSamplesDir() + "/" + name) == testsupport::ReadFileBytes(dump))
        << "the build's " << name << " differs from a fresh run of its script";
  }

  u32 replayed = 0;
  const std::string back = ReplayDump(dump, &replayed);
  EXPECT_GT(replayed, 0u);
  const std::string want = testsupport::NormalizeReplayedText(live);
  const std::string got = testsupport::NormalizeReplayedText(back);
  EXPECT_FALSE(want.empty());
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  // The first difference with some context, not the whole month.
  EXPECT_TRUE(want == got) << "live " << want.size() << " bytes, replay " << got.size() << " bytes; first difference at "
                           << at << ":\nlive:   " << want.substr(at > 200 ? at - 200 : 0, 400)
                           << "\nreplay: " << got.substr(at > 200 ? at - 200 : 0, 400);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleScripts, ::testing::Values("one-day.tvs", "month.tvs", "varied-days.tvs"));

// The fiscal memory of a sample dump reads with the library's readers: the
// identification, the user record in slot 0, the restart that ended the
// registration and one Z record per day.
TEST(SampleFiscalMemory, HoldsTheUserAndTheReductionsOfTheDays) {
  testsupport::LiveEmulation cleanStart;  // resets the module state now and at the end
  const std::string dump = BuiltSamplesDir() + "/one-day.mfd";
  SetMfImageSize(kDefaultMfImageSize);
  g_DumpPath = dump;
  g_DumpOpenReadOnly = 1;
  ASSERT_EQ(g_DumpFile.Open(dump.c_str(), TRUE), TRUE);
  EmulatedMf& mf = g_MfEmulationContext.mf;
  EXPECT_EQ(mf.Open(), kMfStatusReady);
  std::unique_ptr<MfRecord> record(new MfRecord());
  std::unique_ptr<EcfIdentification> id(new EcfIdentification());
  EXPECT_EQ(mf.FillIdentification(id.get()), kMfStatusReady);
  EXPECT_EQ(std::string(id->model, 10), "TV-1000 FI");
  const u8 kinds[] = {kMfKindUser, kMfKindRestart, kMfKindReducaoZ};
  for (u16 slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(mf.ReadReducaoZ(record.get(), slot), kMfRead) << slot;
    EXPECT_EQ(record->GetKind(), kinds[slot]) << slot;
  }
  EXPECT_EQ(mf.ReadReducaoZ(record.get(), 3), kMfEmpty);
  g_MfEmulationContext.mf.image.Detach();
  g_DumpFile.Close();
}

// The linear sample: the window behind the sector pages reads back, command
// by command, what the linear column wrote for the commands the printer
// accepted.
TEST(LinearSample, TheWindowReadsBackTheAcceptedCommands) {
  std::vector<ScriptCommand> commands;
  ScriptError bad;
  ASSERT_TRUE(testsupport::ReadShopScript(SamplesDir() + "/linear-day.tvs", &commands, &bad)) << bad.Text();
  testsupport::TempDir dir;
  const std::string dump = dir.File("linear.mfd");
  testsupport::ShopRunOptions options;
  options.form = testsupport::ShopDumpForm::kLinear;
  testsupport::ShopRunResult result;
  std::string error;
  ASSERT_TRUE(testsupport::RunShopScript(commands, dump, options, &result, &error)) << error;
  EXPECT_EQ(result.sections, 0u);
  const std::string bytes = testsupport::ReadFileBytes(dump);
  const std::size_t at = kDefaultMfImageSize + 6 * kMfdPageBytes;
  ASSERT_GE(bytes.size(), at + kLinearWindowSize);
  // No valid header blocks: the window's first bytes are no sealed section page.
  const u8* window = reinterpret_cast<const u8*>(bytes.data()) + at;

  std::unique_ptr<EcfState> state(new EcfState());
  std::unique_ptr<LinearMfdDecoder> decoder(new LinearMfdDecoder());
  ASSERT_TRUE(decoder->Init(window, kLinearWindowSize, state.get()));
  EXPECT_EQ(std::string(state->identification.model, 10), "TV-1000 FI");
  std::vector<u8> codes;
  CommandRecord r;
  while (decoder->NextCommand(&r)) codes.push_back(r.command[1]);
  EXPECT_EQ((decoder->BitPosition() + 7) / 8, result.linearBytes);
  ASSERT_FALSE(codes.empty());
  // The X reading of the morning comes first (raw, with its time), the Z
  // reduction last.
  EXPECT_EQ(codes.front(), 0x06);
  EXPECT_EQ(codes.back(), 0x05);
}

}  // namespace
