// Dispatch through the command tables: the common precondition check as a
// table of cases (sparse starting state -> reply), the row selection with
// its refusals of codes and selectors outside the tables, the sub-tables and
// the replay of one command by the logger base.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "emulation/CommandTable.h"
#include "state/EcfState.h"
#include "emulation/ModuleObjects.h"
#include "emulation/ParentLogger.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "format/CommandRecord.h"
#include "fiscalmemory/EmulatedMf.h"
#include "platform/ModuleState.h"
#include "support/DumpFileBuilder.h"
#include "fixtures/TempDir.h"


namespace {

// A record of ESC followed by the given bytes (code, selector, ...).
std::unique_ptr<CommandRecord> Record(std::initializer_list<u8> bytes) {
  auto record = std::make_unique<CommandRecord>();
  record->command[0] = 0x1B;
  u16 n = 1;
  for (u8 b : bytes) record->command[n++] = b;
  record->length = n;
  return record;
}

std::string Image(const EcfState& state) {
  return std::string(reinterpret_cast<const char*>(&state), sizeof state);
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetModuleState(); }
  void TearDown() override { platform::ResetModuleState(); }
  std::unique_ptr<EcfState> state_ = std::make_unique<EcfState>();
};

using StateSetup = void (*)(EcfState&);

struct PreconditionCase {
  const char* what;
  std::initializer_list<u8> command;  // code and selectors
  StateSetup setup;                        // the sparse starting state
  u32 reply;
};

void Clean(EcfState&) {}

}  // namespace

TEST_F(DispatchTest, CommonCheckAnswersTheFirstFailingPrecondition) {
  const PreconditionCase cases[] = {
      // 0x02 (mask 0xabb39): needs intervention, or movement with 0x20000.
      {"0x02 outside intervention", {0x02}, Clean, 59},
      {"0x02 with movement", {0x02}, [](EcfState& s) { s.interventionWithMovement = 1; }, 0},
      {"0x02 in intervention", {0x02}, [](EcfState& s) { s.interventionMode = 1; }, 0},
      {"0x02 last Z unreadable", {0x02}, [](EcfState&) { g_LastMfStatus = 7; }, 0},
      {"0x02 other MF status", {0x02}, [](EcfState&) { g_LastMfStatus = 3; }, 59},
      {"0x02 movement, receipt open", {0x02},
       [](EcfState& s) { s.interventionWithMovement = 1; s.fiscalReceiptOpen = 1; }, 7},
      // 0x00 (mask 0x84e7a): 0x2 is tested before 0x8.
      {"0x00 intervention and receipt", {0x00},
       [](EcfState& s) { s.interventionMode = 1; s.fiscalReceiptOpen = 1; }, 60},
      {"0x00 awaiting start", {0x00}, [](EcfState& s) { s.awaitingOperationStart = 1; }, 63},
      {"0x00 awaiting start before blocked", {0x00},
       [](EcfState& s) { s.awaitingOperationStart = 1; s.blockedUntilZ = 1; }, 63},
      {"0x00 blocked until Z", {0x00}, [](EcfState& s) { s.blockedUntilZ = 1; }, 66},
      {"0x00 receipt open", {0x00}, [](EcfState& s) { s.fiscalReceiptOpen = 1; }, 7},
      {"0x00 no reading", {0x00}, [](EcfState& s) { s.interventionNoReading = 1; }, 61},
      {"0x00 non-fiscal open", {0x00}, [](EcfState& s) { s.nonFiscalReceiptOpen = 1; }, 33},
      {"0x00 clean", {0x00}, Clean, 0},
      // 0x05 (mask 0xb5e78) is allowed while blocked until Z.
      {"0x05 blocked until Z", {0x05}, [](EcfState& s) { s.blockedUntilZ = 1; }, 0},
      // 0x09 (mask 0x85676) needs an open receipt.
      {"0x09 no receipt", {0x09}, Clean, 8},
      {"0x09 receipt open", {0x09}, [](EcfState& s) { s.fiscalReceiptOpen = 1; }, 0},
      // 0x4E (mask 0x4567a) needs an open non-fiscal receipt.
      {"0x4E no non-fiscal", {0x4E}, Clean, 96},
      {"0x4E non-fiscal open", {0x4E}, [](EcfState& s) { s.nonFiscalReceiptOpen = 1; }, 0},
      // 0x01 (mask 0x1842b8) is refused once the taxpayer data were printed.
      {"0x01 taxpayer printed", {0x01}, [](EcfState& s) { s.taxpayerDataPrinted = 1; }, 188},
      // Mask 0 passes everything but the block until Z.
      {"0x13 every flag but blocked", {0x13},
       [](EcfState& s) {
         s.fiscalReceiptOpen = 1;
         s.nonFiscalReceiptOpen = 1;
         s.interventionNoReading = 1;
         s.awaitingOperationStart = 1;
         s.taxpayerDataPrinted = 1;
       },
       0},
      {"0x13 blocked", {0x13}, [](EcfState& s) { s.blockedUntilZ = 1; }, 66},
      // Replay passes at once.
      {"0x00 in replay", {0x00},
       [](EcfState& s) { s.replayMode = 1; s.blockedUntilZ = 1; s.fiscalReceiptOpen = 1; }, 0},
      {"0x02 in replay", {0x02}, [](EcfState& s) { s.replayMode = 2; }, 0},
      // Extended rows take the mask of row 80 + x.
      {"'>' '9' taxpayer printed", {'>', '9'}, [](EcfState& s) { s.taxpayerDataPrinted = 1; }, 188},
      // Sub-table rows take their own mask (0x8021 needs intervention).
      {"'>' 'G' '5'", {'>', 'G', '5'}, Clean, 59},
      {"'>' 'G' '6' blocked", {'>', 'G', '6'}, [](EcfState& s) { s.blockedUntilZ = 1; }, 66},
      // A selector outside a table has no mask.
      {"'>' 'G' 'F'", {'>', 'G', 'F'}, [](EcfState& s) { s.taxpayerDataPrinted = 1; }, 0},
      {"'>' '`'", {'>', '`'}, [](EcfState& s) { s.blockedUntilZ = 1; }, 66},
      {"0xD0", {0xD0}, [](EcfState& s) { s.blockedUntilZ = 1; }, 66},
  };
  for (const PreconditionCase& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ResetModuleState();
    auto state = std::make_unique<EcfState>();
    c.setup(*state);
    auto record = Record(c.command);
    EXPECT_EQ(state->ValidateCommandCommon(record.get()), c.reply);
  }
}

TEST_F(DispatchTest, PreconditionsComeFromTheSelectedRow) {
  EXPECT_EQ(state_->GetCommandPreconditions(Record({0x00}).get()), 0x84e7au);
  EXPECT_EQ(state_->GetCommandPreconditions(Record({'>', 'V'}).get()), 0x852b9u);
  EXPECT_EQ(state_->GetCommandPreconditions(Record({'>', 'G', '5'}).get()), 0x8021u);
  EXPECT_EQ(state_->GetCommandPreconditions(Record({'>', 'G', '6'}).get()), 0x20u);
  EXPECT_EQ(state_->GetCommandPreconditions(Record({0xC5}).get()), 0x8c2f9u);
  // Nothing is indexed for a code, selector or sub-selector outside the tables.
  for (auto bytes : {std::initializer_list<u8>{0xD0}, {0xFF}, {'>', '`'}, {'>', '/'},
                     {'>', 0xFF}, {'>', 'G', '/'}, {'>', 'G', '@'}, {'>', '_', 'p'},
                     {'>', '_', 0x00}}) {
    EXPECT_EQ(state_->GetCommandPreconditions(Record(bytes).get()), 0u);
  }
}

TEST_F(DispatchTest, ExtendedSelectorOutsideTheTableIsMalformed) {
  for (u8 x : {u8{'`'}, u8{'/'}, u8{0}, u8{0xFF}}) {
    SCOPED_TRACE(static_cast<int>(x));
    auto record = Record({'>', x});
    const std::string before = Image(*state_);
    EXPECT_EQ(state_->ValidateCommand(record.get()), 3u);
    EXPECT_FALSE(state_->ApplyCommand(record.get()));
    EXPECT_FALSE(state_->RenderCommand(record.get()));
    EXPECT_EQ(Image(*state_), before);
  }
  // The ends of the range are rows.
  EXPECT_EQ(state_->ValidateCommand(Record({'>', '0'}).get()), 0u);  // accepted
  EXPECT_EQ(state_->ValidateCommand(Record({'>', '_', '0'}).get()), 0u);
}

TEST_F(DispatchTest, CodesBeyondTheTableAreRefusedWithoutIndexing) {
  for (int code = 0xD0; code <= 0xFF; ++code) {
    SCOPED_TRACE(code);
    auto record = Record({static_cast<u8>(code)});
    EXPECT_EQ(state_->ValidateCommand(record.get()), 1u);
    EXPECT_FALSE(state_->ApplyCommand(record.get()));
    EXPECT_FALSE(state_->RenderCommand(record.get()));
  }
}

TEST_F(DispatchTest, RowsRunTheirOperations) {
  struct Case {
    std::initializer_list<u8> command;
    bool blocked;
    u32 reply;
    bool applied;
    bool rendered;
  };
  const Case cases[] = {
      {{0x0A}, false, 1, true, true},          // unused row
      {{0xCF}, false, 1, true, true},          // last row, unused
      {{0x10}, false, 1, true, true},          // refused row
      {{0x13}, false, 0, true, true},          // the common check alone
      {{0x13}, true, 66, true, true},
      {{0x62}, true, 0, true, true},           // accepted without any check
      {{'>', 'D'}, true, 0, true, true},
      {{'>', '1'}, false, 1, true, true},
      // Sub-tables.
      {{'>', 'G', '5'}, false, 1, true, true},  // refused despite its mask
      {{'>', 'G', '6'}, false, 0, true, true},
      {{'>', 'G', '6'}, true, 66, true, true},
      {{'>', 'G', '?'}, false, 1, true, true},  // row 15, unused
      {{'>', 'G', '@'}, false, 1, false, true}, // row 16: outside
      {{'>', 'G', 'F'}, false, 1, false, true},
      {{'>', 'G', '/'}, false, 1, false, true}, // below '0'
      {{'>', '_', 'a'}, true, 0, true, true},   // row 49
      {{'>', '_', 'f'}, false, 0, true, true},
      {{'>', '_', 'g'}, false, 1, true, true},
      {{'>', '_', 'o'}, false, 1, true, true},  // row 63, unused
      {{'>', '_', 'p'}, false, 1, false, true}, // row 64: outside
      {{'>', '_', 0x00}, false, 1, false, true},
  };
  for (const Case& c : cases) {
    auto record = Record(c.command);
    SCOPED_TRACE(::testing::Message() << "code " << int(record->command[1]) << " "
                                      << int(record->command[2]) << " " << int(record->command[3])
                                      << (c.blocked ? " blocked" : ""));
    auto state = std::make_unique<EcfState>();
    state->blockedUntilZ = c.blocked ? 1 : 0;
    const std::string before = Image(*state);
    EXPECT_EQ(state->ValidateCommand(record.get()), c.reply);
    EXPECT_EQ(state->ApplyCommand(record.get()), c.applied);
    EXPECT_EQ(state->RenderCommand(record.get()), c.rendered);
    EXPECT_EQ(Image(*state), before);  // the defaults change nothing
  }
}

// Replay of one command -------------------------------------------------------

TEST_F(DispatchTest, ReplayRefusesCodesBeyondTheTableBeforeValidating) {
  Logger logger;
  auto record = Record({0xD0});
  record->result = 777;
  const std::string before = Image(*state_);
  EXPECT_FALSE(logger.ExecuteCommand(record.get(), state_.get()));
  EXPECT_EQ(record->result, 777u);
  EXPECT_EQ(Image(*state_), before);
}

TEST_F(DispatchTest, ReplayKeepsTheReplyAndAppliesOnlyAcceptedCommands) {
  Logger logger;
  struct Case {
    std::initializer_list<u8> command;
    StateSetup setup;
    u32 reply;
    bool result;
  };
  const Case cases[] = {
      {{0x0A}, Clean, 1, false},            // refused row
      {{'>', '`'}, Clean, 3, false},        // selector outside the table
      {{0x13}, [](EcfState& s) { s.blockedUntilZ = 1; }, 66, false},
      {{0x62}, Clean, 0, true},
      // Accepted and applied, but the day's totals do not add up.
      {{0x62}, [](EcfState& s) { s.dayFiscalTotals.gross = Int96(10000); }, 0, false},
  };
  for (const Case& c : cases) {
    auto record = Record(c.command);
    SCOPED_TRACE(::testing::Message() << "code " << int(record->command[1]));
    auto state = std::make_unique<EcfState>();
    c.setup(*state);
    EXPECT_EQ(logger.ExecuteCommand(record.get(), state.get()), c.result);
    EXPECT_EQ(record->result, c.reply);
  }
}

TEST_F(DispatchTest, HeaderTextCommandGetsTheReaderPositionAndKeepsTheView) {
  testsupport::TempDir dir;
  testsupport::DumpFileBuilder dump(16, 0);
  SetMfImageSize(0);
  g_DumpPath = dump.Save(dir.File("dump.mfd"));
  g_DumpOpenReadOnly = 1;

  Logger logger;
  logger.OpenMfd();
  ASSERT_TRUE(logger.mfdMemory.IsOpen());
  ASSERT_TRUE(logger.mfdMemory.SelectReaderPage(7));
  // The drivers let the emulation context read through the logger's view;
  // here the context's reader stands two pages further on, as if the apply
  // handler had read the header text block there.
  MfdMemory& context = g_MfEmulationContext.logger.mfdMemory;
  context.CopyHeadFrom(logger.mfdMemory);
  ASSERT_TRUE(context.SelectReaderPage(9));
  ASSERT_EQ(logger.mfdMemory.GetReaderPage(), 7u);

  auto record = Record({0xC2});
  record->length = 40;
  EXPECT_TRUE(logger.ExecuteCommand(record.get(), state_.get()));
  u32 position = 0;
  std::memcpy(&position, &record->command[4], sizeof position);
  EXPECT_EQ(position, 7u * 256 - 24);
  // The logger reads on from the context's position, and taking the head
  // back does not close its own view, which the context only borrows.
  EXPECT_EQ(logger.mfdMemory.GetReaderPage(), 9u);
  EXPECT_TRUE(logger.mfdMemory.IsOpen());
  EXPECT_TRUE(logger.mfdMemory.OwnsDriver());

  context.Close();
  logger.mfdMemory.Close();
}

