// The printer's options and guarded commands sent to a live printer (and in
// replay where the checks differ): replies, the options they leave and the
// lines they print (code page 1252 as the report holds them).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "fixtures/LiveEmulation.h"
#include "SetupTestSupport.h"

namespace {

using namespace setuptest;
using testsupport::LiveCommand;
using testsupport::LiveEmulation;
using testsupport::LiveStep;

// Writes the flag straight into the state instead of sending a command, so that a test can reach
// the checks that lie behind technical intervention.
void EnterIntervention(LiveEmulation& printer) {
  printer.Edit([](EcfState& s) { s.interventionMode = 1; });
}

TEST(SetupOptionsTest, SwitchesSetTheirOptionAndPrintTheirLine) {
  struct Case {
    const char* what;
    LiveCommand command;
    bool intervention;  // the row's mask needs it
    std::function<u32(const EcfState&)> option;
    u32 value;
    std::string printed;
  };
  const auto partial = [](const EcfState& s) -> u32 { return s.partialCutEnabled; };
  const auto iss = [](const EcfState& s) -> u32 { return s.issDiscountBlocked; };
  // This option lives in a module variable and not in EcfState, so the accessor ignores its
  // argument and the setup below has to write the variable separately.
  const auto offline = [](const EcfState&) -> u32 { return g_OfflineTreatment; };
  const auto left = [](const EcfState& s) -> u32 { return s.leftAlignmentEnabled; };
  const auto paper = [](const EcfState& s) -> u32 { return s.lowPaperSensorEnabled; };
  const auto total = [](const EcfState& s) -> u32 { return s.totalCutEnabled; };
  const auto service = [](const EcfState& s) -> u32 { return s.serviceFlagF; };
  // The parameter digits share no common on/off meaning. For 0x79 "0" enables and "1" disables;
  // for 0x7B the flag is a block, so "0" leaves 1 and "1" leaves 0; the low paper sensor goes on
  // with "4" and off with "1". A new row needs the digits of its own command, not those of a
  // neighbour.
  const std::vector<Case> cases = {
      {"partial cut on", LiveCommand::Code(0x79, "0"), false, partial, 1, "Corte Parcial Habilitado\n"},
      {"partial cut off", LiveCommand::Code(0x79, "1"), false, partial, 0, "Corte Parcial Desabilitado\n"},
      {"ISS discount allowed", LiveCommand::Code(0x7B, "1"), true, iss, 0, "DESCONTO EM ISS PERMITIDO\n\n"},
      {"ISS discount refused", LiveCommand::Code(0x7B, "0"), true, iss, 1,
       "DESCONTO EM ISS N\xC3O PERMITIDO\n\n"},
      {"OFFLINE on", LiveCommand::Extended('9', "0"), false, offline, 1, "Tratamento de OFFLINE ativado\n"},
      {"OFFLINE off", LiveCommand::Extended('9', "1"), false, offline, 0,
       "Tratamento de OFFLINE desativado\n"},
      {"left alignment on", LiveCommand::Extended(';', "2"), false, left, 1,
       "Alinhamento \xE0 Esquerda ativado\n"},
      {"left alignment off", LiveCommand::Extended(';', "7"), false, left, 0,
       "Alinhamento \xE0 Esquerda desativado\n"},
      {"low paper on", LiveCommand::Extended('=', "4"), false, paper, 1,
       "Sensor de Pouco Papel Habilitado\n"},
      {"low paper off, no length check", LiveCommand::Extended('=', "1xyz"), false, paper, 0,
       "Sensor de Pouco Papel Desabilitado\n"},
      {"total cut on", LiveCommand::Extended('?', "0"), false, total, 1, "Corte Total Habilitado\n"},
      {"total cut off", LiveCommand::Extended('?', "9"), false, total, 0, "Corte Total Desabilitado\n"},
      {"service flag on", LiveCommand::Extended('F', "1"), false, service, 1, ""},
      {"service flag off", LiveCommand::Extended('F', "0"), false, service, 0, ""},
  };
  for (const Case& c : cases) {
    LiveEmulation printer;
    if (c.intervention) EnterIntervention(printer);
    // Start from the other value, so that the command visibly sets its own.
    printer.Edit([&](EcfState& s) {
      s.partialCutEnabled = s.issDiscountBlocked = s.leftAlignmentEnabled = s.lowPaperSensorEnabled =
          s.totalCutEnabled = s.serviceFlagF = static_cast<u8>(1 - c.value);
      g_OfflineTreatment = static_cast<u8>(1 - c.value);
    });
    const LiveStep step = printer.Run(c.command);
    ASSERT_EQ(step.reply, 0u) << c.what;
    EXPECT_EQ(c.option(printer.State()), c.value) << c.what;
    EXPECT_EQ(Lf(step), c.printed) << c.what;

    // One byte more than the command's length is refused with 3.
    LiveCommand longer = c.command;
    longer.bytes.push_back('0');
    // The low paper command takes extra bytes, as its "1xyz" row shows, so it is recognised by its
    // second and third bytes, '>' and '=', and left out.
    if (c.command.bytes[1] != '>' || c.command.bytes[2] != '=') {
      EXPECT_EQ(printer.Run(longer).reply, 3u) << c.what;
    }
  }
}

// Both commands answer 18 when the value sent is already in force. 0x3C takes the extra spacing
// over 10, so a byte of 0 means the present 10 and a byte of 6 gives 16; 0x3D takes the number of
// feed lines as it is, so 4 equals the present feed and 7 is stored as 7.
TEST(SetupOptionsTest, LineSpacingAndCutFeedLines) {
  LiveEmulation printer;  // spacing 10 (+0), feed 4
  // The zero byte needs the count constructor: a literal "\0" would turn into an empty string and
  // the command would go out without its parameter.
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x3C, std::string(1, '\0'))).reply, 18u);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x3D, "\x04")).reply, 18u);
  LiveStep step = printer.Run(LiveCommand::Code(0x3C, "\x06"));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(printer.State().lineSpacing, 16);
  EXPECT_EQ(step.printed, "");
  ASSERT_EQ(printer.Run(LiveCommand::Code(0x3D, "\x07")).reply, 0u);
  EXPECT_EQ(printer.State().cutFeedLines, 7);

  printer.SetReplayMode(1);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x3C, "\x06")).reply, 0u);  // live-only check
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x3D, "\x07")).reply, 18u);  // in replay too
}

// Live, the command is refused with 1 even in intervention; in a replay the length check answers
// 3. The digit ends up as the disabled flag: "0" leaves 0 and prints the enabled line, "1" leaves
// 1.
TEST(SetupOptionsTest, AutomaticZReductionOnlyInReplay) {
  LiveEmulation printer;
  EnterIntervention(printer);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x54, "0")).reply, 1u);
  printer.SetReplayMode(2);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x54, "00")).reply, 3u);
  LiveStep step = printer.Run(LiveCommand::Code(0x54, "0"));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(printer.State().autoZReductionDisabled, 0);
  EXPECT_EQ(Lf(step), "Redu\xE7\xE3o Z Autom\xE1tica Habilitada\n");
  step = printer.Run(LiveCommand::Code(0x54, "1"));
  EXPECT_EQ(printer.State().autoZReductionDisabled, 1);
  EXPECT_EQ(Lf(step), "Redu\xE7\xE3o Z Autom\xE1tica Desabilitada\n");
}

TEST(SetupOptionsTest, ResetSettingsLeavesTheDefaults) {
  LiveEmulation printer;
  EnterIntervention(printer);
  // These values differ from the defaults checked below (15 against 10, 9 against 4, 12 against
  // 1), so the reset has something visible to undo.
  printer.Edit([](EcfState& s) {
    s.lineSpacing = 15;
    s.cutFeedLines = 9;
    s.ecfNumber = 12;
    s.issDiscountBlocked = 1;
    s.totalCutEnabled = 1;
  });
  const LiveStep step = printer.Run(LiveCommand::Code(0x65));
  ASSERT_EQ(step.reply, 0u);
  const EcfState& s = printer.State();
  EXPECT_EQ(std::string(s.clicheText),
            "CLICH\xD2 linha 1\nCLICH\xD2 linha 2\nCLICH\xD2 linha 3\n");
  EXPECT_EQ(s.lineSpacing, 10);
  EXPECT_EQ(s.cutFeedLines, 4);
  EXPECT_EQ(s.taxRateCount, 0);
  EXPECT_EQ(s.taxRates[0].rate, 0);
  EXPECT_EQ(s.taxRates[15].issqn, 1);  // the model has no CONV_29_07 rule
  EXPECT_EQ(s.nonFiscalTotalizerNames[0][0], 0);
  // Names are fixed-width fields, so 17 bytes are compared with their padding instead of looking
  // for a terminator. The stored byte 0xA2 is ó in code page 850, unlike the printed lines, where
  // code page 1252 has 0xF3.
  EXPECT_EQ(std::string(s.managementReportNames[0], 17), "Relat\xA2rio Geral  ");
  EXPECT_EQ(s.managementReportNames[1][0], 0);
  EXPECT_EQ(std::string(s.paymentMethods[0].name, 16), "Dinheiro        ");
  EXPECT_EQ(s.paymentMethods[1].name[0], 0);
  EXPECT_EQ(s.ecfNumber, 1);
  EXPECT_EQ(s.storeNumber, 1);
  EXPECT_EQ(s.issDiscountBlocked, 0);
  EXPECT_EQ(s.totalCutEnabled, 0);          // the session's options
  EXPECT_EQ(s.partialCutEnabled, 1);
  EXPECT_EQ(s.autoZReductionDisabled, 1);
  EXPECT_EQ(std::string(s.identification.cnpj, 6), "12.345");  // identification kept
  // GS 0xF9 '#' of the session reset prints nothing; then the banner.
  EXPECT_EQ(Lf(step), Expanded("Configura\xE7\xF5" "es Zeradas", '*') + "\n\n\n");

  // In a replay the reset keeps the replay's mode (and the firmware).
  printer.SetReplayMode(2);
  printer.Edit([](EcfState& st) { std::memcpy(st.firmwareVersion, "010101", 6); });
  ASSERT_EQ(printer.Run(LiveCommand::Code(0x65)).reply, 0u);
  EXPECT_EQ(printer.State().replayMode, 2);
  EXPECT_EQ(std::string(printer.State().firmwareVersion, 6), "010101");
}

// The parameters are an eight-byte code and one option byte. A wrong code and a missing option
// byte both give 3, and a replay does not relax the code. The option works in reverse: '1' leaves
// compactItemLines at 0 and '0' sets it to 1.
TEST(SetupOptionsTest, CompactItemLinesNeedsItsCodeEvenInReplay) {
  LiveEmulation printer;
  EXPECT_EQ(printer.Run(LiveCommand::Extended('<', "wq4jx9hx1")).reply, 3u);
  EXPECT_EQ(printer.Run(LiveCommand::Extended('<', "wq4jx9hv")).reply, 3u);  // no option byte
  ASSERT_EQ(printer.Run(LiveCommand::Extended('<', "wq4jx9hv1")).reply, 0u);
  EXPECT_EQ(printer.State().compactItemLines, 0);
  printer.SetReplayMode(1);
  EXPECT_EQ(printer.Run(LiveCommand::Extended('<', "xxxxxxxx0")).reply, 3u);
  ASSERT_EQ(printer.Run(LiveCommand::Extended('<', "wq4jx9hv0")).reply, 0u);
  EXPECT_EQ(printer.State().compactItemLines, 1);
}

// The value is kept in four bytes that confirm one another: the second is the complement of the
// first, and the last two combine to it. For 0xA5 they are 0x5A, 0x05 and 0xA0; in the replay case
// 0x30 goes with 0xCF, 0x10 and 0x20, since 0x10 | 0x20 is 0x30.
TEST(SetupOptionsTest, GuardedModeStoresTheValueOrTheFormOfZero) {
  LiveEmulation printer;
  EnterIntervention(printer);
  EXPECT_EQ(printer.Run(LiveCommand::Extended('>', "abcdV")).reply, 1u);
  EXPECT_EQ(printer.Run(LiveCommand::Extended('>', "pzkdVV")).reply, 3u);
  ASSERT_EQ(printer.Run(LiveCommand::Extended('>', "pzkd\xA5")).reply, 0u);
  const u8* g = printer.State().guardedModeBytes;
  EXPECT_EQ(g[0], 0xA5);
  EXPECT_EQ(g[1], 0x5A);
  EXPECT_EQ(g[2], 0x05);
  EXPECT_EQ(g[3], 0xA0);

  printer.SetReplayMode(1);
  // The byte sent is '1' (0x31), yet the first byte stored is 0x30. The pointer g refers to the
  // printer's own state, so it shows the new bytes.
  ASSERT_EQ(printer.Run(LiveCommand::Extended('>', "abcd1")).reply, 0u);  // accepted in replay
  EXPECT_EQ(g[0], 0x30);
  EXPECT_EQ(g[1], 0xCF);
  EXPECT_EQ(g[2], 0x10);
  EXPECT_EQ(g[3], 0x20);
}

// The first byte selects the action. Here 5 is refused with 4 and 30 is stored as the time, with
// its CRC; 0 with '1' and 255 with '0' run a cut test instead of programming a time, and 255 with
// '7' is accepted without printing.
TEST(SetupOptionsTest, GuillotineTimeAndCutTests) {
  LiveEmulation printer;  // feed 4
  // The literals are split after the escape, because "\x050" would be read as a single hexadecimal
  // escape.
  EXPECT_EQ(printer.Run(LiveCommand::Extended('H', "\x05" "0")).reply, 4u);
  EXPECT_EQ(printer.Run(LiveCommand::Extended('H', "\x05")).reply, 3u);

  LiveStep step = printer.Run(LiveCommand::Extended('H', "\x1e" "1"));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(g_GuillotineTime, 30u);
  EXPECT_EQ(g_GuillotineTimeCrc, ComputeGuillotineTimeCrc());
  EXPECT_EQ(Lf(step), "Tempo da Guilhotina programado:30\n\n\n");

  // The parameters start with a zero byte, so their length is given explicitly. The time
  // programmed before must survive this command.
  step = printer.Run(LiveCommand::Extended('H', std::string("\0" "1", 2)));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(g_GuillotineTime, 30u);
  EXPECT_EQ(Lf(step), Centered48("TESTE DO CORTE PARCIAL", ' ') + "\n\n\n\n" + "\n\n\n\n");
  step = printer.Run(LiveCommand::Extended('H', "\xff" "0"));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(Lf(step), Centered48("TESTE DO CORTE TOTAL", ' ') + std::string(8, '\n'));
  step = printer.Run(LiveCommand::Extended('H', "\xff" "7"));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(step.printed, "");
}

// The line count alone gives 3, as the command needs two bytes. A first byte of 3 feeds three
// lines, while the second adds nothing to the printed text.
TEST(SetupOptionsTest, FeedAndCut) {
  LiveEmulation printer;
  EXPECT_EQ(printer.Run(LiveCommand::Extended('K', "\x03")).reply, 3u);
  const LiveStep step = printer.Run(LiveCommand::Extended('K', std::string("\x03\x01", 2)));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(Lf(step), "\n\n\n");
}

}  // namespace
