// The emulated printer run live through the test harness: the printer it
// makes, the records it builds, and what the rows built so far do when a
// host sends them: refused rows, rows accepted without effect, the common
// precondition check live and in replay, the document head and foot, the
// checksum across commands and state snapshots.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "emulation/CommandTable.h"
#include "state/EcfState.h"
#include "emulation/ModuleObjects.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "format/TextFile.h"
#include "format/VirtualPrinter.h"
#include "format/CommandRecord.h"
#include "fiscalmemory/EmulatedMf.h"
#include "fixtures/LiveEmulation.h"
#include "support/Calendar.h"

namespace {

using testsupport::LiveCommand;
using testsupport::LiveEmulation;
using testsupport::LiveFiscalMemory;
using testsupport::LivePrinterProfile;
using testsupport::LiveStep;
using testsupport::MakeRecord;

const std::string kEnd = "\r\n";
const std::string kRule(48, '-');

// Seconds of a UTC calendar time, from the C library.
u32 At(int day, int month, int year, int hour, int minute, int second) {
  return testsupport::CalendarSeconds(year, month, day, hour, minute, second);
}

std::string FieldText(const char* field, std::size_t size) { return std::string(field, size); }

// The command that selects a row of one of the three tables.
LiveCommand MainRowCommand(std::size_t row) {
  if (row >= kExtendedRowBase + kExtendedFirst && row <= kExtendedRowBase + kExtendedLast) {
    return LiveCommand::Extended(static_cast<u8>(row - kExtendedRowBase));
  }
  return LiveCommand::Code(static_cast<u8>(row));  // 0x00..0x7F and the internal codes
}

LiveCommand SubRowCommand(u8 table, std::size_t row) {
  return LiveCommand::Extended(table, std::string(1, static_cast<char>('0' + row)));
}

std::string Describe(const LiveCommand& command) {
  std::string out;
  for (std::size_t i = 1; i < command.bytes.size(); ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%s%02X", i > 1 ? " " : "", command.bytes[i]);
    out += hex;
  }
  return out;
}

// Every row of the three tables whose Validate is the refusal, as commands.
std::vector<LiveCommand> RefusedRows() {
  std::vector<LiveCommand> commands;
  for (std::size_t i = 0; i < kCommandTableRows; ++i) {
    // Row 0x3E is never selected: code '>' always takes an extended row.
    if (i == kExtendedCommandCode) continue;
    if (g_CommandTable[i].validate == &EcfState::RefuseCommand) commands.push_back(MainRowCommand(i));
  }
  for (std::size_t i = 0; i < kSubCommandTableGRows; ++i) {
    if (g_SubCommandTableG[i].validate == &EcfState::RefuseCommand) {
      commands.push_back(SubRowCommand(kServiceCommandG, i));
    }
  }
  for (std::size_t i = 0; i < kSubCommandTableUnderscoreRows; ++i) {
    if (g_SubCommandTableUnderscore[i].validate == &EcfState::RefuseCommand) {
      commands.push_back(SubRowCommand(kServiceCommandUnderscore, i));
    }
  }
  return commands;
}

bool Contains(const std::vector<LiveCommand>& commands, const std::vector<u8>& bytes) {
  for (const LiveCommand& c : commands) {
    if (c.bytes == bytes) return true;
  }
  return false;
}

// Rows whose three operations are all built: accepted (without a check, or
// by the common check alone with a mask that a clean printer meets), nothing
// applied, nothing printed.
std::vector<LiveCommand> AcceptedRowsWithoutEffect() {
  std::vector<LiveCommand> commands;
  for (u8 code : {0x13, 0x16, 0x17, 0x58, 0x62, 0x64, 0x73}) commands.push_back(LiveCommand::Code(code));
  for (u8 x : {'0', '6', '7', '8', 'D', 'X', 'Y', 'Z', '\\', ']'}) {
    commands.push_back(LiveCommand::Extended(x));
  }
  commands.push_back(LiveCommand::Extended('G', "6"));
  for (char x : {'0', 'a', 'b', 'c', 'd', 'e', 'f'}) {
    commands.push_back(LiveCommand::Extended('_', std::string(1, x)));
  }
  return commands;
}

// States in which the rows are sent: a clean printer and one in the middle
// of everything (documents open, intervention, the taxpayer data printed).
void Clean(EcfState&) {}
void Busy(EcfState& s) {
  s.fiscalReceiptOpen = 1;
  s.nonFiscalReceiptOpen = 1;
  s.managementReportOpen = 1;
  s.interventionMode = 1;
  s.interventionNoReading = 1;
  s.awaitingOperationStart = 1;
  s.taxpayerDataPrinted = 1;
  s.coo = 41;
  s.grandTotal = Int96(123456789);
}

}  // namespace

// The printer ---------------------------------------------------------------------

TEST(LiveEmulationTest, InitialisedPrinterHoldsTheProfileInLiveMode) {
  LiveEmulation printer;
  const EcfState& s = printer.State();
  const LivePrinterProfile& p = printer.Profile();

  EXPECT_EQ(s.replayMode, 0);
  EXPECT_TRUE(s.IsChecksumValid());
  EXPECT_TRUE(s.VerifyTotals(0));

  EXPECT_EQ(FieldText(s.identification.serialNumber, 20), "TV000000000000000001");
  EXPECT_EQ(FieldText(s.identification.brand, 15), "TAVIDREL       ");
  EXPECT_EQ(FieldText(s.identification.model, 20), "TV-1000 FI          ");
  EXPECT_EQ(std::string(g_CurrentDumpModel), "TV-1000 FI          ");
  EXPECT_EQ(FieldText(s.firmwareVersion, 6), "010101");
  EXPECT_EQ(FieldText(s.identification.cnpj, 20), "12.345.678/0001-95  ");
  EXPECT_EQ(FieldText(s.identification.ie, 20), "111.222.333.444     ");
  EXPECT_EQ(FieldText(s.identification.im, 20), "98.765-4            ");
  EXPECT_EQ(FieldText(s.identification.taxpayerUf, 2), "SP");
  EXPECT_EQ(FieldText(s.identification.currencySymbol, 2), " R");
  EXPECT_EQ(s.unitDecimals, 2);
  EXPECT_STREQ(s.clicheText,
               "SUPERMERCADO EXEMPLO LTDA\nRUA DAS FLORES, 100 - CENTRO\nSAO PAULO - SP\n");

  // Tax rates: four programmed, the sixteenth entry keeps the ISSQN flag of
  // a fresh printer.
  ASSERT_EQ(s.taxRateCount, p.taxRates.size());
  EXPECT_EQ(s.taxRates[0].rate, 1800);
  EXPECT_EQ(s.taxRates[0].issqn, 0);
  EXPECT_EQ(s.taxRates[3].rate, 500);
  EXPECT_EQ(s.taxRates[3].issqn, 1);
  EXPECT_EQ(s.taxRates[15].issqn, 1);
  // Payment methods after "Dinheiro", found by name.
  EXPECT_EQ(FieldText(s.paymentMethods[0].name, 16), "Dinheiro        ");
  EXPECT_EQ(s.FindPaymentMethod("Cartao Credito  "), 1);
  EXPECT_EQ(s.paymentMethods[1].linked, 1);
  EXPECT_EQ(s.FindPaymentMethod("Cheque          "), 2);
  EXPECT_EQ(s.paymentMethods[2].linked, 0);
  EXPECT_EQ(s.paymentMethods[3].name[0], 0);
  EXPECT_EQ(FieldText(s.nonFiscalTotalizerNames[1], 19), "Troca              ");
  EXPECT_EQ(FieldText(s.managementReportNames[0], 17), "Relat\xA2rio Geral  ");
  EXPECT_EQ(FieldText(s.managementReportNames[1], 17), "Fechamento Caixa ");

  // The defaults of a fresh printer, and a day started at the clock.
  EXPECT_EQ(s.lineSpacing, 10);
  EXPECT_EQ(s.cutFeedLines, 4);
  EXPECT_EQ(s.compactItemLines, 1);
  EXPECT_EQ(s.clock.value, At(15, 3, 2024, 8, 0, 0));
  EXPECT_EQ(s.operationStart.value, At(15, 3, 2024, 8, 0, 0));
  EXPECT_EQ(s.dayStart.value, 0u);
  EXPECT_FALSE(s.IsDocumentOpen());
  EXPECT_EQ(printer.FiscalMemoryStatus(), std::nullopt);
}

TEST(LiveEmulationTest, ProfileThatDoesNotFitIsRefused) {
  LivePrinterProfile longSerial;
  longSerial.serialNumber = std::string(21, '1');
  EXPECT_THROW(LiveEmulation{longSerial}, std::invalid_argument);
  LivePrinterProfile repeated;
  repeated.paymentMethods = {{"Cheque", false}, {"Cheque", true}};
  EXPECT_THROW(LiveEmulation{repeated}, std::invalid_argument);
  LivePrinterProfile tooManyRates;
  tooManyRates.taxRates.assign(17, {100, false});
  EXPECT_THROW(LiveEmulation{tooManyRates}, std::invalid_argument);
  LivePrinterProfile firmware;
  firmware.firmwareVersion = "01001";
  EXPECT_THROW(LiveEmulation{firmware}, std::invalid_argument);
}

TEST(LiveEmulationTest, ErasedFiscalMemoryIsMappedAndItsCounterHeadCopied) {
  LivePrinterProfile profile;
  profile.fiscalMemory = LiveFiscalMemory::kErased;
  {
    LiveEmulation printer(profile);
    // An erased memory has no identification record.
    EXPECT_EQ(printer.FiscalMemoryStatus(), kMfStatusNoIdentification);
    EXPECT_EQ(g_MfAttached, 1u);
    EXPECT_TRUE(g_DumpFile.IsOpen());
    EXPECT_EQ(g_DumpPath, printer.Directory().File("printer.mfd"));
    EXPECT_EQ(0, std::memcmp(printer.State().identification.mfCounterHead,
                             g_MfEmulationContext.mf.counters, 22));
    EXPECT_EQ(printer.State().GetUserNumber(), 0);
    EXPECT_TRUE(printer.State().IsChecksumValid());
  }
  // The harness leaves no mapping behind.
  EXPECT_FALSE(g_DumpFile.IsOpen());
  EXPECT_TRUE(g_DumpPath.empty());

  // The image can be filled before it is written: with a taxpayer record the
  // memory is ready and the counter head carries the user number.
  profile.prepareFiscalMemory = [](testsupport::FiscalMemoryImageBuilder& b) { b.PutTypicalMemory(1); };
  LiveEmulation printer(profile);
  EXPECT_EQ(printer.FiscalMemoryStatus(), kMfStatusReady);
  EXPECT_EQ(printer.State().GetUserNumber(), 1);
  EXPECT_TRUE(printer.State().IsChecksumValid());
}

// Records ---------------------------------------------------------------------------

TEST(LiveEmulationTest, RecordsCarryTheCommandBytesFromTheEsc) {
  // The worked example of the record layout: the X reading (ESC 6) at
  // 15/06/2009 14:30:05.
  auto x = MakeRecord(LiveCommand::Code(0x06).bytes, EcfTime(At(15, 6, 2009, 14, 30, 5)));
  const u8 expected[14] = {0x02, 0x00, 0x00, 0x00, 0xED, 0x5A, 0x36, 0x4A,
                           0x00, 0x00, 0x00, 0x00, 0x1B, 0x06};
  EXPECT_EQ(0, std::memcmp(x.get(), expected, sizeof expected));
  EXPECT_EQ(x->result, 0u);

  struct Case {
    LiveCommand command;
    std::vector<u8> bytes;
  };
  const Case cases[] = {
      {LiveCommand::Code(0x07, "18001"), {0x1B, 0x07, '1', '8', '0', '0', '1'}},
      {LiveCommand::Extended(':'), {0x1B, '>', ':'}},
      {LiveCommand::Extended('G', "6"), {0x1B, '>', 'G', '6'}},
      {LiveCommand::Extended('_', "a"), {0x1B, '>', '_', 'a'}},
      {LiveCommand::Code(0x03, std::string("A\0B", 3)), {0x1B, 0x03, 'A', 0x00, 'B'}},
      {LiveCommand::Raw({0x1B, 0xC2, 1, 2}), {0x1B, 0xC2, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.command));
    EXPECT_EQ(c.command.bytes, c.bytes);
    auto record = MakeRecord(c.command.bytes, EcfTime(7u));
    EXPECT_EQ(record->length, c.bytes.size());
    EXPECT_EQ(0, std::memcmp(record->command, c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(record->command[c.bytes.size()], 0);
    EXPECT_EQ(record->time.value, 7u);
    EXPECT_EQ(record->documentTime.value, 0u);
  }

  // The whole command area is usable; one byte more, or a bare ESC, is not.
  std::vector<u8> full(CommandRecord::kCommandCapacity, 'x');
  full[0] = 0x1B;
  EXPECT_EQ(MakeRecord(full, EcfTime(0u))->length, CommandRecord::kCommandCapacity);
  full.push_back('x');
  EXPECT_THROW(MakeRecord(full, EcfTime(0u)), std::length_error);
  EXPECT_THROW(MakeRecord({0x1B}, EcfTime(0u)), std::length_error);
}

// Refused and accepted rows ------------------------------------------------------

TEST(LiveEmulationTest, RefusedRowsReplyOneAndChangeNothing) {
  const std::vector<LiveCommand> refused = RefusedRows();
  // The set is read from the tables; these are some of the rows it must hold.
  ASSERT_TRUE(Contains(refused, {0x1B, 0x0A}));              // no command
  ASSERT_TRUE(Contains(refused, {0x1B, 0x10}));              // unsupported
  ASSERT_TRUE(Contains(refused, {0x1B, '>', '1'}));
  ASSERT_TRUE(Contains(refused, {0x1B, 0xCF}));              // last internal code
  ASSERT_TRUE(Contains(refused, {0x1B, '>', 'G', '5'}));     // refused despite its mask
  ASSERT_TRUE(Contains(refused, {0x1B, '>', '_', 'g'}));
  ASSERT_FALSE(Contains(refused, {0x1B, 0x13}));

  for (LiveEmulation::Route route : {LiveEmulation::Route::kLogger, LiveEmulation::Route::kDispatch}) {
    for (auto setup : {Clean, Busy}) {
      LiveEmulation printer;
      printer.SetRoute(route);
      printer.Edit(setup);
      for (const LiveCommand& command : refused) {
        SCOPED_TRACE(Describe(command) + (route == LiveEmulation::Route::kLogger ? " logger" : " dispatch") +
                     (setup == Busy ? " busy" : " clean"));
        const LiveEmulation::StateImage before = printer.Bytes();
        auto record = MakeRecord(command.bytes, printer.Now());
        const LiveStep step = printer.Run(*record);
        EXPECT_EQ(step.reply, 1u);
        EXPECT_EQ(record->result, 1u);
        EXPECT_FALSE(step.accepted);
        EXPECT_FALSE(step.applyResult.has_value());
        EXPECT_FALSE(step.renderResult.has_value());
        EXPECT_EQ(step.printed, "");
        EXPECT_TRUE(printer.Bytes() == before);
        EXPECT_TRUE(printer.State().IsChecksumValid());
      }
      EXPECT_EQ(printer.Document(), "");
    }
  }
}

TEST(LiveEmulationTest, CommandsOutsideTheTablesAreRefusedWithoutEffect) {
  struct Case {
    LiveCommand command;
    u32 loggerReply;    // the logger refuses codes of 208 and up before validation
    u32 dispatchReply;
  };
  const Case cases[] = {
      {LiveCommand::Extended('`'), 3, 3},              // selector beyond '_'
      {LiveCommand::Extended('/'), 3, 3},              // selector below '0'
      {LiveCommand::Extended('G', "F"), 1, 1},         // beyond the 16 rows of 'G'
      {LiveCommand::Extended('G', "/"), 1, 1},
      {LiveCommand::Extended('_', "p"), 1, 1},         // beyond the 64 rows of '_'
      {LiveCommand::Code(0xD0), LiveStep::kNotValidated, 1},
      {LiveCommand::Code(0xFF), LiveStep::kNotValidated, 1},
  };
  for (const Case& c : cases) {
    for (LiveEmulation::Route route : {LiveEmulation::Route::kLogger, LiveEmulation::Route::kDispatch}) {
      SCOPED_TRACE(Describe(c.command) + (route == LiveEmulation::Route::kLogger ? " logger" : " dispatch"));
      LiveEmulation printer;
      printer.SetRoute(route);
      const LiveEmulation::StateImage before = printer.Bytes();
      const LiveStep step = printer.Run(c.command);
      EXPECT_EQ(step.reply, route == LiveEmulation::Route::kLogger ? c.loggerReply : c.dispatchReply);
      EXPECT_FALSE(step.accepted);
      EXPECT_EQ(step.printed, "");
      EXPECT_TRUE(printer.Bytes() == before);
    }
  }
}

TEST(LiveEmulationTest, AcceptedRowsChangeNoStateAndPrintNothing) {
  for (LiveEmulation::Route route : {LiveEmulation::Route::kLogger, LiveEmulation::Route::kDispatch}) {
    for (auto setup : {Clean, Busy}) {
      LiveEmulation printer;
      printer.SetRoute(route);
      printer.Edit(setup);
      for (const LiveCommand& command : AcceptedRowsWithoutEffect()) {
        SCOPED_TRACE(Describe(command) + (route == LiveEmulation::Route::kLogger ? " logger" : " dispatch") +
                     (setup == Busy ? " busy" : " clean"));
        const LiveEmulation::StateImage before = printer.Bytes();
        const LiveStep step = printer.Run(command);
        EXPECT_EQ(step.reply, 0u);
        EXPECT_TRUE(step.accepted);
        EXPECT_TRUE(step.totalsOk);
        if (route == LiveEmulation::Route::kDispatch) {
          EXPECT_EQ(step.applyResult, true);
        }
        EXPECT_EQ(step.renderResult, true);
        EXPECT_EQ(step.printed, "");
        EXPECT_TRUE(printer.Bytes() == before);
        EXPECT_TRUE(printer.State().IsChecksumValid());
      }
    }
  }
}

TEST(LiveEmulationTest, QueryRowsAreAcceptedInAnyState) {
  // The queries answer the host whatever the printer is doing; even the block
  // until the Z reduction does not stop them.
  for (auto setup : {Clean, Busy, +[](EcfState& s) { s.blockedUntilZ = 1; }}) {
    LiveEmulation printer;
    printer.Edit(setup);
    for (u8 code : {0x1A, 0x1B, 0x1D, 0x1E, 0x57, 0x5F, 0x7E}) {
      SCOPED_TRACE(static_cast<int>(code));
      auto record = MakeRecord(LiveCommand::Code(code).bytes, printer.Now());
      EXPECT_EQ(printer.State().ValidateCommand(record.get()), 0u);
    }
  }
}

TEST(LiveEmulationTest, RenderingCanBeLeftOut) {
  LiveEmulation printer;
  printer.SetRendering(false);
  const LiveStep step = printer.Run(LiveCommand::Code(0x13));
  EXPECT_TRUE(step.accepted);
  EXPECT_FALSE(step.renderResult.has_value());
}

// The common precondition check ---------------------------------------------------

TEST(LiveEmulationTest, CommonCheckAnswersLiveAndPassesInReplay) {
  // The rows whose Validate is the common check alone, through the whole
  // step: live, the block until the Z reduction refuses them (66) and
  // nothing is applied; in every replay mode they pass at once.
  for (const LiveCommand& command : {LiveCommand::Code(0x13), LiveCommand::Extended('G', "6")}) {
    SCOPED_TRACE(Describe(command));
    LiveEmulation printer;
    printer.Edit([](EcfState& s) { s.blockedUntilZ = 1; });
    const LiveEmulation::StateImage before = printer.Bytes();
    const LiveStep live = printer.Run(command);
    EXPECT_EQ(live.reply, 66u);
    EXPECT_FALSE(live.accepted);
    EXPECT_TRUE(printer.Bytes() == before);
    for (u16 mode : {1, 2, 3}) {
      printer.SetReplayMode(mode);
      const LiveStep replay = printer.Run(command);
      EXPECT_EQ(replay.reply, 0u) << mode;
      EXPECT_TRUE(replay.accepted) << mode;
      EXPECT_EQ(replay.printed, "") << mode;
    }
  }
}

TEST(LiveEmulationTest, CommonCheckAnswersTheReplyOfEachConditionOfTheMask) {
  // One condition at a time, on rows that a clean printer lets through (no
  // need of intervention, of an open fiscal or of an open non-fiscal
  // receipt): the reply is the condition's when the row's mask asks for it,
  // else 0. Every row of the three tables is tried.
  struct Condition {
    const char* what;
    void (*set)(EcfState&);
    u32 bit;        // mask bit that makes the condition count
    bool whenSet;   // the condition counts when the bit is set (false: when it is clear)
    u32 reply;
  };
  const Condition conditions[] = {
      {"intervention", [](EcfState& s) { s.interventionMode = 1; }, kRefusedInIntervention, true, 60},
      {"awaiting start", [](EcfState& s) { s.awaitingOperationStart = 1; }, kRefusedAwaitingStart, true, 63},
      {"blocked until Z", [](EcfState& s) { s.blockedUntilZ = 1; }, kAllowedWhenBlocked, false, 66},
      {"fiscal receipt", [](EcfState& s) { s.fiscalReceiptOpen = 1; }, kRefusedInFiscalReceipt, true, 7},
      {"no reading", [](EcfState& s) { s.interventionNoReading = 1; }, kRefusedWithoutReading, true, 61},
      {"non-fiscal receipt", [](EcfState& s) { s.nonFiscalReceiptOpen = 1; }, kRefusedInNonFiscalReceipt, true, 33},
      {"taxpayer printed", [](EcfState& s) { s.taxpayerDataPrinted = 1; }, kRefusedAfterTaxpayerData, true, 188},
  };
  std::vector<std::pair<LiveCommand, u32>> rows;  // command, mask
  for (std::size_t i = 0; i < kCommandTableRows; ++i) {
    if (i == kExtendedCommandCode) continue;  // never selected
    rows.emplace_back(MainRowCommand(i), g_CommandTable[i].preconditions);
  }
  for (std::size_t i = 0; i < kSubCommandTableGRows; ++i) {
    rows.emplace_back(SubRowCommand(kServiceCommandG, i), g_SubCommandTableG[i].preconditions);
  }
  for (std::size_t i = 0; i < kSubCommandTableUnderscoreRows; ++i) {
    rows.emplace_back(SubRowCommand(kServiceCommandUnderscore, i), g_SubCommandTableUnderscore[i].preconditions);
  }

  LiveEmulation printer;
  const LiveEmulation::StateImage clean = printer.Snapshot();
  std::size_t tried = 0;
  for (const auto& [command, mask] : rows) {
    if (mask & (kNeedsIntervention | kNeedsFiscalReceipt | kNeedsNonFiscalReceipt)) continue;
    auto record = MakeRecord(command.bytes, printer.Now());
    ASSERT_TRUE(printer.Restore(clean));
    EXPECT_EQ(printer.State().ValidateCommandCommon(record.get()), 0u) << Describe(command);
    for (const Condition& c : conditions) {
      SCOPED_TRACE(Describe(command) + " " + c.what);
      ASSERT_TRUE(printer.Restore(clean));
      printer.Edit(c.set);
      const bool counts = ((mask & c.bit) != 0) == c.whenSet;
      EXPECT_EQ(printer.State().ValidateCommandCommon(record.get()), counts ? c.reply : 0u);
      // Replay passes at once.
      printer.Edit([](EcfState& s) { s.replayMode = 2; });
      EXPECT_EQ(printer.State().ValidateCommandCommon(record.get()), 0u);
    }
    ++tried;
  }
  EXPECT_GT(tried, 100u);
}

TEST(LiveEmulationTest, CommonCheckOfTheNeedingRowsLiveAndInReplay) {
  struct Case {
    LiveCommand command;
    void (*set)(EcfState&);
    u32 live;
  };
  const Case cases[] = {
      // 0x02 (mask 0xabb39): needs intervention, or movement with bit 0x20000.
      {LiveCommand::Code(0x02), Clean, 59},
      {LiveCommand::Code(0x02), [](EcfState& s) { s.interventionMode = 1; }, 0},
      {LiveCommand::Code(0x02), [](EcfState& s) { s.interventionWithMovement = 1; }, 0},
      // 0x03 (mask 0x852b9) needs intervention and has no movement bit.
      {LiveCommand::Code(0x03), [](EcfState& s) { s.interventionWithMovement = 1; }, 59},
      {LiveCommand::Code(0x03), [](EcfState& s) { s.interventionMode = 1; }, 0},
      // 0x09 (mask 0x85676) needs an open fiscal receipt.
      {LiveCommand::Code(0x09), Clean, 8},
      {LiveCommand::Code(0x09), [](EcfState& s) { s.fiscalReceiptOpen = 1; }, 0},
      // 0x4E (mask 0x4567a) needs an open non-fiscal receipt.
      {LiveCommand::Code(0x4E), Clean, 96},
      {LiveCommand::Code(0x4E), [](EcfState& s) { s.nonFiscalReceiptOpen = 1; }, 0},
      // '>' 'G' '5' (mask 0x8021) needs intervention.
      {LiveCommand::Extended('G', "5"), Clean, 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.command));
    LiveEmulation printer;
    printer.Edit(c.set);
    auto record = MakeRecord(c.command.bytes, printer.Now());
    EXPECT_EQ(printer.State().ValidateCommandCommon(record.get()), c.live);
    for (u16 mode : {1, 2, 3}) {
      printer.SetReplayMode(mode);
      EXPECT_EQ(printer.State().ValidateCommandCommon(record.get()), 0u) << mode;
    }
  }
}

// Printed documents -----------------------------------------------------------------

TEST(LiveEmulationTest, DocumentHeadAndFootPrintThroughTheCapture) {
  LiveEmulation printer;
  printer.Edit([](EcfState& s) {
    s.coo = 2;
    s.grandTotal = Int96(12345600);  // 1,234.56
  });
  auto record = MakeRecord(LiveCommand::Code(0x00).bytes, printer.Now());
  record->documentTime = EcfTime(At(15, 3, 2024, 8, 5, 0));

  const std::string head = printer.Capture([&] {
    printer.State().PrintHeaderCcf(record.get(), "CUPOM FISCAL", 2, 1, nullptr, nullptr, nullptr);
  });
  EXPECT_EQ(head, "SUPERMERCADO EXEMPLO LTDA" + kEnd +
                      "RUA DAS FLORES, 100 - CENTRO" + kEnd +
                      "SAO PAULO - SP" + kEnd +
                      "CNPJ:12.345.678/0001-95  " + kEnd +
                      "IE:111.222.333.444     " + kEnd +
                      "IM:98.765-4            " + kEnd +
                      kRule + kEnd +
                      "15/03/2024 08:00:00   CCF:000001      COO:000002" + kEnd +
                      "      CUPOM FISCAL      " + kEnd);

  const std::string foot = printer.Capture([&] { printer.State().PrintFooter(record.get(), true); });
  EXPECT_EQ(foot, kRule + kEnd +
                      "TAVIDREL TV-1000 FI    ECF-IF" + kEnd +
                      "VERS\xC3O:01.01.01 ECF:001 LJ:0001" + kEnd +
                      // 1,234.56 is 00000000000012345600; its first 18 digits
                      // in the code word QWERTYUIOP (0 = Q, 1 = W, ...).
                      "QQQQQQQQQQQQWERTYU 15/03/2024 08:05:00 " + kEnd +
                      "FAB:TV000000000000000001 " + std::string(20, ' ') + "BR" + kEnd +
                      kEnd + kEnd + kEnd + kEnd);  // four feed lines

  EXPECT_EQ(printer.Document(), head + foot);
  printer.ClearDocument();
  EXPECT_EQ(printer.Document(), "");
  EXPECT_EQ(LiveEmulation::ToLf("A\r\nB\rC\r\n"), "A\nB\rC\n");
}

TEST(LiveEmulationTest, TextSplitOverTwoCapturesReadsWholeInTheDocument) {
  LiveEmulation printer;
  // A double-width line begun in one capture and ended in the next.
  const std::string first = printer.Capture([] { PrintToDocument("\x0E" "AB"); });
  const std::string second = printer.Capture([] { PrintToDocument("C\n"); });
  EXPECT_EQ(first, "AB");
  EXPECT_EQ(second, "C" + kEnd);
  EXPECT_EQ(printer.Document(), "ABC" + kEnd);
  EXPECT_FALSE(g_TextFile.IsOpen());
}

// Checksum and snapshots ------------------------------------------------------------

TEST(LiveEmulationTest, ChecksumStaysValidAfterEachCommandOfASequence) {
  LiveEmulation printer;
  const std::vector<LiveCommand> commands = {
      LiveCommand::Code(0x13),           LiveCommand::Code(0x0A),
      LiveCommand::Extended('`'),        LiveCommand::Code(0x62),
      LiveCommand::Extended('G', "6"),   LiveCommand::Extended('G', "F"),
      LiveCommand::Code(0xD0),           LiveCommand::Extended('_', "c"),
      LiveCommand::Code(0x10),           LiveCommand::Extended('D'),
  };
  const std::vector<u32> replies = {0, 1, 3, 0, 0, 1, LiveStep::kNotValidated, 0, 1, 0};
  const LiveEmulation::StateImage start = printer.Bytes();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(Describe(commands[i]));
    const LiveStep step = printer.Run(commands[i]);
    EXPECT_EQ(step.reply, replies[i]);
    EXPECT_TRUE(printer.State().IsChecksumValid());
    EXPECT_TRUE(printer.State().VerifyTotals(0));
    // The harness's own change of the clock renews the checksum too.
    printer.SetClock(EcfTime(printer.Now().value + 60));
    EXPECT_TRUE(printer.State().IsChecksumValid());
  }
  EXPECT_EQ(printer.State().clock.value, At(15, 3, 2024, 8, 10, 0));
  // Only the clock moved.
  LiveEmulation::StateImage now = printer.Bytes();
  std::memcpy(&now[offsetof(EcfState, clock)], &start[offsetof(EcfState, clock)], 4);
  std::memcpy(&now[offsetof(EcfState, checksum)], &start[offsetof(EcfState, checksum)], 4);
  EXPECT_TRUE(now == start);

  // The check is not vacuous: a change that bypasses the harness shows.
  printer.State().coo += 1;
  EXPECT_FALSE(printer.State().IsChecksumValid());
}

TEST(LiveEmulationTest, TotalsThatDoNotAddUpAreReportedAfterAnAcceptedCommand) {
  for (LiveEmulation::Route route : {LiveEmulation::Route::kLogger, LiveEmulation::Route::kDispatch}) {
    LiveEmulation printer;
    printer.SetRoute(route);
    // A day's gross with no partial totalizer behind it.
    printer.Edit([](EcfState& s) { s.dayFiscalTotals.gross = Int96(10000); });
    const LiveStep step = printer.Run(LiveCommand::Code(0x62));
    EXPECT_TRUE(step.accepted);
    EXPECT_FALSE(step.totalsOk);
  }
}

TEST(LiveEmulationTest, SnapshotRestoresTheStateByteForByte) {
  LiveEmulation printer;
  printer.Edit(Busy);
  printer.Run(LiveCommand::Code(0x13));
  const LiveEmulation::StateImage snapshot = printer.Snapshot();
  ASSERT_EQ(snapshot.size(), sizeof(EcfState));
  EXPECT_TRUE(printer.State().IsChecksumValid());

  printer.Edit([](EcfState& s) {
    s.fiscalReceiptOpen = 0;
    s.coo = 999;
    s.dayFiscalTotals.partial[0] = Int96(50000);
    s.dayFiscalTotals.gross = Int96(50000);
  });
  ASSERT_FALSE(printer.Bytes() == snapshot);
  ASSERT_TRUE(printer.Restore(snapshot));
  EXPECT_TRUE(printer.Bytes() == snapshot);
  EXPECT_TRUE(printer.State().IsChecksumValid());

  // The restored printer is in intervention again: 0x00 (mask 0x84e7a) is
  // refused there.
  auto open = MakeRecord(LiveCommand::Code(0x00).bytes, printer.Now());
  EXPECT_EQ(printer.State().ValidateCommandCommon(open.get()), 60u);
}

TEST(LiveEmulationTest, RestoreRefusesADamagedImageAndKeepsTheState) {
  LiveEmulation printer;
  const LiveEmulation::StateImage snapshot = printer.Snapshot();
  printer.Edit([](EcfState& s) { s.coo = 7; });
  const LiveEmulation::StateImage current = printer.Bytes();

  LiveEmulation::StateImage damaged = snapshot;
  damaged[offsetof(EcfState, grandTotal)] ^= 0x01;  // inside the checksum span
  EXPECT_FALSE(printer.Restore(damaged));
  LiveEmulation::StateImage badChecksum = snapshot;
  badChecksum[0] ^= 0x80;
  EXPECT_FALSE(printer.Restore(badChecksum));
  LiveEmulation::StateImage cut(snapshot.begin(), snapshot.end() - 1);
  EXPECT_FALSE(printer.Restore(cut));
  EXPECT_TRUE(printer.Bytes() == current);
}

TEST(LiveEmulationTest, RestoreInReplaySetsTheModeAndABlankDaylightSaving) {
  LivePrinterProfile profile;
  profile.daylightSaving = 0;
  LiveEmulation printer(profile);
  const LiveEmulation::StateImage snapshot = printer.Snapshot();
  printer.SetReplayMode(1);
  ASSERT_TRUE(printer.Restore(snapshot));
  EXPECT_EQ(printer.State().replayMode, 1);
  EXPECT_EQ(printer.State().daylightSaving, ' ');
  EXPECT_TRUE(printer.State().IsChecksumValid());
  // Nothing else differs from the image.
  LiveEmulation::StateImage restored = printer.Bytes();
  for (std::size_t i = 0; i < restored.size(); ++i) {
    if (i < 4 || i == offsetof(EcfState, replayMode) || i == offsetof(EcfState, daylightSaving)) continue;
    ASSERT_EQ(restored[i], snapshot[i]) << i;
  }
}
