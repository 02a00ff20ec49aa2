// The memory commands: the detail-tape print and its fiscal-memory record,
// the range checks of the download and reading commands, the software-basic
// version, technical intervention and the initialisation of the detail
// tape: replies, the state they leave and what they print.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emulation/ModuleObjects.h"
#include "emulation/SetupCommon.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "fiscalmemory/EmulatedMf.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "fixtures/LiveEmulation.h"
#include "fixtures/TempDir.h"
#include "platform/Clock.h"
#include "support/Calendar.h"
#include "support/DumpFileBuilder.h"
#include "support/RecordingMessageSink.h"
#include "SetupTestSupport.h"

namespace {

using namespace setuptest;
using testsupport::LiveCommand;
using testsupport::LiveEmulation;
using testsupport::LiveFiscalMemory;
using testsupport::LivePrinterProfile;
using testsupport::LiveStep;
using testsupport::MakeRecord;
using testsupport::RecordingMessageSink;

// Sets the flag directly instead of running 0xBC, so the tests get intervention mode without the
// printed notice and the counters that command resets.
void EnterIntervention(LiveEmulation& printer) {
  printer.Edit([](EcfState& s) { s.interventionMode = 1; });
}

// The typical memory holds two software-basic records; the last one becomes
// version sbMajor.01.01.
LivePrinterProfile WithLastSoftwareBasic(u8 sbMajor) {
  // Slot 1 is the second of the two records, counting from 0, so this call replaces the last
  // version and leaves the first as it was.
  return WithTypicalFiscalMemory([sbMajor](testsupport::FiscalMemoryImageBuilder& b) {
    b.PutSbVersion(1, sbMajor, 1, 1, 0, testsupport::CalendarSeconds(2024, 1, 2));
  });
}

// 63 -------------------------------------------------------------------------

TEST(SetupMemoryEventsTest, DetailTapePrintReplies) {
  // A COO range is the letter C, two six-digit numbers and three more digits, 16 characters; a
  // date range is D and two DDMMYY dates, 13 characters. A range of one kind in the length of the
  // other gives 3. An impossible first date gives 52 and an impossible last date 53, while a
  // reversed range gives 214 for both kinds. Equal ends are accepted.
  struct Case {
    const char* what;
    std::string parameters;
    u32 reply;
  };
  const std::vector<Case> cases = {
      {"COOs", "C000010000020123", 0},
      {"COOs in the date length", "C000010000020", 3},
      {"dates in the COO length", "D010324150324123", 3},
      {"first COO above the last", "C000021000020123", 214},
      {"not digits", "C00001000002a123", 98},
      {"dates", "D010324150324", 0},
      {"one day", "D150324150324", 0},
      {"30 February first", "D300224150324", 52},
      {"month 13 last", "D010324151324", 53},
      {"start after end", "D160324150324", 214},
  };
  for (const Case& c : cases) {
    LiveEmulation printer;
    EnterIntervention(printer);
    EXPECT_EQ(printer.Run(LiveCommand::Code(0x63, c.parameters)).reply, c.reply) << c.what;
  }

  LiveEmulation printer;
  EnterIntervention(printer);
  // The limit lies between 999 and 1,000 used print slots: 1,000 gives 76, while 999 gets past
  // this check and meets the next one, the running download.
  printer.Edit([](EcfState& s) { s.identification.mfCounterHead[kMfPrintSlotsUsed] = 1000; });
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x63, "C000010000020123")).reply, 76u);
  printer.Edit([](EcfState& s) { s.identification.mfCounterHead[kMfPrintSlotsUsed] = 999; });
  g_TimeRecord.SetSecond(5);  // a valid time record: a download is under way
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x63, "C000010000020123")).reply, 124u);
  // The time record is still valid, so the reply 0 shows that replay does not apply the download
  // check that gave 124 live.
  printer.SetReplayMode(1);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x63, "C000010000020123")).reply, 0u);
}

TEST(SetupMemoryEventsTest, DetailTapePrintLines) {
  LiveEmulation printer;
  EnterIntervention(printer);
  LiveStep step = printer.Run(LiveCommand::Code(0x63, "C000010000020123"));
  ASSERT_EQ(step.reply, 0u);
  // The last three digits of the COO form, 123, do not appear in the printed range. In the date
  // form below, the two-digit year 24 is printed as 2024.
  EXPECT_EQ(Lf(step), "Impress\xE3o da Fita Detalhe\nComandada do COO 000010 at\xE9 COO 000020\n");
  step = printer.Run(LiveCommand::Code(0x63, "D010324150324"));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(Lf(step), "Impress\xE3o da Fita Detalhe\nComandada de 01/03/2024 at\xE9 15/03/2024\n");
}

// Follows the counter head in both directions. Live, the command appends the head to the record;
// in replay it reads the head back from there into the state. The third part lets the
// fiscal-memory write fail and checks that the print is then not counted.
TEST(SetupMemoryEventsTest, DetailTapePrintRecordedCountsThePrint) {
  // The range starts with a zero byte in place of the C or D of command 63, followed by two
  // six-digit numbers.
  const std::string range = std::string(1, '\0') + "000010000020";
  {
    LiveEmulation printer;  // live: the counter head goes onto the record
    auto record = MakeRecord(LiveCommand::Code(0xBB, range).bytes, printer.Now());
    // Kept before the run, because the command lengthens the record by 22 bytes: 11 counters of
    // two bytes.
    const u16 length = record->length;
    ASSERT_EQ(printer.Run(*record).reply, 0u);
    EXPECT_EQ(record->length, length + 22);
    EXPECT_EQ(printer.State().cfd, 1u);
    EXPECT_EQ(printer.State().detailTapePrintsSinceIntervention, 1);
  }
  {
    LiveEmulation printer;  // replay: the counter head comes back from the record
    printer.SetReplayMode(1);
    // The highest six-digit value, so that counting one more print has to give 0 and not
    // 1,000,000.
    printer.Edit([](EcfState& s) { s.cfd = 999999; });
    std::string head(22, '\0');
    // Counters are stored low byte first, two bytes each, so byte 16 is the low byte of counter 8.
    head[8 * 2] = 7;  // print slots used
    const LiveStep step = printer.Run(LiveCommand::Code(0xBE, range + head));
    ASSERT_EQ(step.reply, 0u);
    EXPECT_EQ(printer.State().cfd, 0u);  // wraps
    EXPECT_EQ(printer.State().identification.mfCounterHead[kMfPrintSlotsUsed], 7);
    // 0xBE in replay leaves this count at 0, while 0xBB live raised it to 1 above.
    EXPECT_EQ(printer.State().detailTapePrintsSinceIntervention, 0);
  }
  // Collects the message shown when the write fails, so the test can count it.
  RecordingMessageSink sink;
  LiveEmulation printer(WithTypicalFiscalMemory());
  printer.SetReplayMode(3);  // writes the fiscal memory, which refuses
  // The test reads applyResult, so it runs the command by the dispatch route. The reply alone
  // would not show the failure: validation answers 0 and the write fails afterwards, in the apply.
  printer.SetRoute(LiveEmulation::Route::kDispatch);
  const LiveStep step = printer.Run(LiveCommand::Code(0xBB, range));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_FALSE(*step.applyResult);
  EXPECT_EQ(sink.Shown().size(), 1u);
  EXPECT_EQ(printer.State().mfWriteFailed, 1);
  EXPECT_EQ(printer.State().cfd, 0u);
}

// 61, '>' 'C', '>' '[', '>' 'E' --------------------------------------------------

TEST(SetupMemoryEventsTest, DownloadAndReadingRanges) {
  // The commands share the range forms of 63: D with 12 digits, C with 15. The length in the row
  // names counts the two bytes ahead of the parameters, so C with 12 digits is length 15 and gives
  // 3. F for the whole memory takes no range, and its length is not checked.
  struct Case {
    const char* what;
    LiveCommand command;
    u32 reply;
  };
  const std::vector<Case> cases = {
      {"61 whole memory", LiveCommand::Code(0x61, "F"), 0},
      {"61 whole memory, any length", LiveCommand::Code(0x61, "Fxyz"), 0},
      {"61 dates", LiveCommand::Code(0x61, "D010324150324"), 0},
      {"61 dates, short", LiveCommand::Code(0x61, "D01032415032"), 3},
      {"61 dates, 31 April", LiveCommand::Code(0x61, "D310424150524"), 52},
      {"61 COOs", LiveCommand::Code(0x61, "C000001000009000"), 0},
      {"61 COOs, length 15", LiveCommand::Code(0x61, "C000001000009"), 3},
      {"61 COOs reversed", LiveCommand::Code(0x61, "C000009000001000"), 214},
      {"61 COOs, not digits", LiveCommand::Code(0x61, "C00000100000900x"), 98},
      {"> C dates", LiveCommand::Extended('C', "D010324150324"), 0},
      {"> [ COOs", LiveCommand::Extended('[', "C000001000009000"), 0},
      {"> [ COOs reversed", LiveCommand::Extended('[', "C000009000001000"), 214},
      {"> E dates", LiveCommand::Extended('E', "D010324150324"), 0},
      {"> E dates, end first", LiveCommand::Extended('E', "D150324010324"), 214},
      {"> E COOs", LiveCommand::Extended('E', "C000001000009000"), 0},
      {"> E COOs, short", LiveCommand::Extended('E', "C000001000009"), 3},
      {"> E not digits", LiveCommand::Extended('E', "D0103241503x4"), 98},
  };
  for (const Case& c : cases) {
    LiveEmulation printer;
    printer.Edit([](EcfState& s) { s.blockedUntilZ = 1; });  // the range checks skip the common check
    const bool readRange = c.command.bytes[1] == '>' && c.command.bytes[2] == 'E';
    // '>' 'E' does go through the common check, so the block is lifted for its rows; otherwise
    // they would get the reply for a blocked printer instead of their own.
    if (readRange) printer.Edit([](EcfState& s) { s.blockedUntilZ = 0; });
    auto record = MakeRecord(c.command.bytes, printer.Now());
    // A value other than 0, so that the 0 expected below must have been written by the command.
    // The refused '>' 'E' rows expect it too, so the field is cleared whatever the reply.
    record->extra1 = 9;
    EXPECT_EQ(printer.Run(*record).reply, c.reply) << c.what;
    if (readRange) {
      EXPECT_EQ(record->extra1, 0) << c.what;
    }
  }
}

// B7 -------------------------------------------------------------------------

TEST(SetupMemoryEventsTest, SoftwareBasicVersion) {
  {
    LiveEmulation printer;  // replay: only the line feeds
    printer.SetReplayMode(1);
    std::string head(22, '\0');
    // Byte 10 is the low byte of counter 5, the one checked below as the last version record.
    head[5 * 2] = 3;
    auto record = MakeRecord(LiveCommand::Code(0xB7, head).bytes, printer.Now());
    const LiveStep step = printer.Run(*record);
    ASSERT_EQ(step.reply, 0u);
    EXPECT_EQ(Lf(step), std::string(8, '\n'));
    EXPECT_EQ(printer.State().identification.mfCounterHead[kMfLastSbVersionRecord], 3);
    EXPECT_EQ(record->documentTime, record->time);
    printer.Edit([](EcfState& s) { s.fiscalReceiptOpen = 1; });
    EXPECT_EQ(printer.Run(LiveCommand::Code(0xB7, head)).printed, "");  // a document is open
  }
  {
    LiveEmulation printer(WithLastSoftwareBasic(1));  // version 01 01 01 recorded
    EXPECT_EQ(printer.Run(LiveCommand::Code(0xB7)).reply, 126u);  // firmware "010101"
  }
  RecordingMessageSink sink;
  // Version 02.01.01 differs from the firmware's 01.01.01, so the command passes validation and
  // reaches the write. After the refused write no version line may be printed.
  LiveEmulation printer(WithLastSoftwareBasic(2));  // another version recorded
  printer.SetRoute(LiveEmulation::Route::kDispatch);
  const LiveStep step = printer.Run(LiveCommand::Code(0xB7));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_FALSE(*step.applyResult);  // the emulated memory refuses the record
  EXPECT_EQ(printer.State().mfWriteFailed, 1);
  EXPECT_EQ(sink.Shown().size(), 1u);
  EXPECT_EQ(Lf(step).find("VER:"), std::string::npos);
}

// BC, BD ---------------------------------------------------------------------

TEST(SetupMemoryEventsTest, InterventionEntryNeedsFreeZSlots) {
  struct Case {
    u16 crz;
    u16 firstFreeRecord;  // of 2,047
    u32 reply;
  };
  for (const Case& c : {Case{1824, 2045, 0}, Case{1824, 2046, 157}, Case{1825, 2047, 0}, Case{100, 300, 0},
                        Case{100, 400, 157}}) {
    LiveEmulation printer;
    printer.Edit([&](EcfState& s) {
      s.crz = c.crz;
      s.identification.mfCounterHead[kMfRecordSlotsUsed] = c.firstFreeRecord;
    });
    EXPECT_EQ(printer.Run(LiveCommand::Code(0xBC)).reply, c.reply) << c.crz << " " << c.firstFreeRecord;
  }
}

TEST(SetupMemoryEventsTest, InterventionEntryAndExit) {
  // The computer's time, 09:01:02, differs from the printer's 08:00:00, so the entry notice shows
  // that it prints the computer's. The hook is put back at the end of the test because it is
  // shared by the whole process.
  const platform::NowHook previous =
      platform::SetNowHook([] { return std::int64_t{testsupport::CalendarSeconds(2024, 3, 15, 9, 1, 2)}; });
  LiveEmulation printer;
  printer.Edit([](EcfState& s) {
    s.cro = 9998;
    s.detailTapePrintsSinceIntervention = 4;
    s.awaitingOperationStart = 1;
  });
  // A non-zero CRC stands for user data still pending; entering intervention has to drop it.
  g_PendingUserData.crc = 5;
  LiveStep step = printer.Run(LiveCommand::Code(0xBC));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(printer.State().interventionMode, 1);
  EXPECT_EQ(printer.State().detailTapePrintsSinceIntervention, 0);
  EXPECT_EQ(g_PendingUserData.crc, 0u);
  EXPECT_EQ(Lf(step), Expanded("ENTRADA EM INTERVEN\xC7\xC3O", '*') + "15/03/2024 09:01:02 \n\n\n");

  std::string head(22, '\0');
  head[0] = 2;
  // Moves the printer on to 10:00, so that the operation start checked after the exit differs from
  // the profile's clock.
  printer.SetClock(EcfTime(testsupport::CalendarSeconds(2024, 3, 15, 10, 0, 0)));
  step = printer.Run(LiveCommand::Code(0xBD, head));
  ASSERT_EQ(step.reply, 0u);
  const EcfState& s = printer.State();
  EXPECT_EQ(s.interventionMode, 0);
  EXPECT_EQ(s.cro, 0);  // 9,998 is the last restart count
  EXPECT_EQ(s.identification.mfCounterHead[0], 2);
  EXPECT_EQ(s.awaitingOperationStart, 0);
  EXPECT_EQ(s.operationStart, printer.Now());
  // Leaving intervention has to leave these words at their guard value, so the loop checks them
  // one by one.
  for (u32 word : g_CommandTableGuardWords) EXPECT_EQ(word, kGuardWordValue);
  EXPECT_EQ(Lf(step), Expanded("SA\xCD" "DA DE INTERVEN\xC7\xC3O", '*') + "\n\n\n");

  // The ordinary step, 41 to 42, beside the wrap from 9,998 to 0. Intervention was already left
  // above, and 0xBD is accepted again.
  printer.Edit([](EcfState& st) { st.cro = 41; });
  ASSERT_EQ(printer.Run(LiveCommand::Code(0xBD, head)).reply, 0u);
  EXPECT_EQ(printer.State().cro, 42);
  platform::SetNowHook(previous);
}

// 56 -------------------------------------------------------------------------

TEST(SetupMemoryEventsTest, InitializeMfdReportsTheStateOfTheMemories) {
  {
    LiveEmulation printer;  // the emulation's detail tape is not open
    EXPECT_EQ(printer.Run(LiveCommand::Code(0x56)).reply, 44u);
    EXPECT_EQ(g_MfdStatus, 0u);
  }
  // Declared first and so destroyed last, after the printer and the builder that work with the
  // tape file in it.
  testsupport::TempDir dir;
  LiveEmulation printer;
  // A fresh tape: no serial-number sector.
  testsupport::DumpFileBuilder dump(1024);  // room enough for status 3
  SetMfImageSize(0);
  // CreateImage is given no path, so the path and the writable mode have to be in these globals
  // before it is called.
  g_DumpPath = dump.Save(dir.File("tape.mfd"));
  g_DumpOpenReadOnly = 0;
  g_MfEmulationContext.logger.mfdMemory.CreateImage(2);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x56)).reply, 45u);
  EXPECT_EQ(g_MfdStatus, 1u);
  // Both sectors written: a memory in use.
  const std::vector<u8> sector(20, 'S');
  g_MfEmulationContext.logger.mfdMemory.WriteSerialSector(sector.data(), 20);
  g_MfEmulationContext.logger.mfdMemory.WriteEquipmentSector(sector.data(), 20);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x56)).reply, 46u);
  // A lower bound, since the exact status of a memory in use is not the point here. The run after
  // it checks that the refused command prints nothing.
  EXPECT_GE(g_MfdStatus, 3u);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x56)).printed, "");
}

}  // namespace
