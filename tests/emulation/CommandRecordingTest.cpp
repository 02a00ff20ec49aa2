// Recording of replayed commands into the emulated detail tape: the
// column-3 handlers, read back through the section reader; the row checks;
// the merging of text lines; the repair of the two section writers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulation/CommandTable.h"
#include "emulation/ModuleObjects.h"
#include "emulation/ParentLogger.h"
#include "fixtures/DumpWalk.h"
#include "fixtures/TempDir.h"
#include "format/CommandRecord.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "mfd/LinearMfdDecoder.h"
#include "mfd/LinearMfdEncoder.h"
#include "mfd/MfdMemory.h"
#include "mfd/MfdPageCursor.h"
#include "mfd/MfdSectionHeader.h"
#include "mfd/MfdSectionWriter.h"
#include "mfd/SectionBackup.h"
#include "platform/ModuleState.h"
#include "samples/DumpImageWriter.h"
#include "samples/SampleCommands.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"

namespace {

// The same size builds the erased image in Open and is handed to the walk in ReadBack, so the two
// must stay equal.
constexpr u32 kImageSize = 4096;
constexpr u32 kStart = 1710489600u;  // 2024-03-15 08:00:00

class RecordingLogger : public Logger {};

// Drives the logger's recording handlers against a real dump file in a temporary directory. Open
// prepares the dump and the state, a test records through logger_, and ReadBack closes the dump
// and decodes it again, so expectations are checked on stored data and not just on the writer's
// memory.
class CommandRecording : public ::testing::Test {
 protected:
  void SetUp() override { Open(64); }
  // Handlers and tests work on module-wide globals, so these are reset and the image size is put
  // back to its default; otherwise the next test would inherit them.
  void TearDown() override {
    logger_.mfdMemory.Close();
    platform::ResetModuleState();
    SetMfImageSize(kDefaultMfImageSize);
  }

  // An empty dump of `pages` pages, opened writable by the logger, with a
  // first section at the state's counter 10.
  void Open(u32 pages) {
    // Some tests call Open again after SetUp or in a loop, so an earlier dump is closed before the
    // globals are reset and a new one is made.
    logger_.mfdMemory.Close();
    platform::ResetModuleState();
    // The counter gives a new name on each call (r0.mfd, r1.mfd, ...), so a second Open in one
    // test never reuses the first file.
    path_ = dir_.File("r" + std::to_string(opened_++) + ".mfd");
    {
      // The inner block ends the image writer's lifetime before the logger opens the same file for
      // writing.
      DumpImageWriter maker;
      ASSERT_TRUE(maker.Create(path_, MakeErasedMfImage(kImageSize), pages, MakeSectorRecord("S"),
                               MakeSectorRecord("E"), nullptr));
      EcfState none;
      ASSERT_TRUE(maker.Finish(&none));
    }
    // These globals tell the logger which dump to open and how. They are set after
    // ResetModuleState so that the reset cannot undo them, and before OpenWritable, which needs
    // them.
    g_DumpPath = path_;
    g_DumpOpenReadOnly = 0;
    ASSERT_GE(logger_.mfdMemory.OpenWritable(2), kMfdStatusReady);
    state_.reset(new EcfState());
    // Initialize comes before the counter and clock are set, so it cannot overwrite them. Both
    // values show up later: sections read back with counter 10, and entries stored without a time
    // of their own read back with the clock, kStart.
    state_->Initialize();
    state_->coo = 10;
    state_->clock = EcfTime(kStart);
    // This command supplies the opening of the section and is not recorded as an entry: a test
    // that records three commands reads back exactly three.
    CommandRecord first = MakeSampleCommand(0x00, {}, EcfTime(kStart));
    ASSERT_EQ(logger_.mfdMemory.StartNewSection(state_.get(), &first, 1), kSectionOk);
  }

  // Closes the logger's memory and reads every command back.
  std::vector<CommandRecord> ReadBack(std::vector<testsupport::DumpWalkSection>* sections = nullptr) {
    // The flush must precede Close, while the writer can still put a package that is left open,
    // together with the held command, into the dump.
    logger_.mfdMemory.GetWorkingWriter().FlushPackage(&logger_.mfdMemory.GetCommand(), state_.get());
    logger_.mfdMemory.Close();
    std::vector<CommandRecord> out;
    // The walk replays into a state of its own, so the decoded values come from the dump and
    // cannot lean on what state_ happens to hold.
    std::unique_ptr<EcfState> replay(new EcfState());
    testsupport::DumpWalk walk;
    std::string error;
    const bool ok = walk.Run(
        path_, kImageSize, replay.get(),
        [&](const testsupport::DumpWalkSection& s) {
          if (sections != nullptr) sections->push_back(s);
        },
        [&](CommandRecord& r) { out.push_back(r); }, &error);
    // A failed walk is reported without stopping, and the commands decoded up to that point are
    // still returned to the caller.
    EXPECT_TRUE(ok) << error;
    return out;
  }

  // In the record built here the code sits in command[1] and the parameters start at command[2].
  // The length counts both leading bytes, so 100 parameter bytes give a length of 102.
  CommandRecord Command(u8 code, std::vector<u8> parameters, u32 time, u32 documentTime = 0) {
    return MakeSampleCommand(code, parameters, EcfTime(time), EcfTime(documentTime));
  }

  // Declared before logger_, so it is destroyed after it: the directory outlives the logger that
  // works on files inside it.
  testsupport::TempDir dir_;
  std::string path_;
  int opened_ = 0;
  RecordingLogger logger_;
  std::unique_ptr<EcfState> state_;
};

// The three handlers differ in which time they store. The first command carries kStart + 5 but
// reads back as kStart, the clock; the timed one keeps its own kStart + 7; the closing one keeps
// its document time, kStart + 11, and ends the package.
TEST_F(CommandRecording, PackagesGatherADocumentUntilItsClosingEntry) {
  CommandRecord a = Command(0x07, {'1', '8'}, kStart + 5);
  CommandRecord b = Command(0x25, {'X'}, kStart + 7);
  CommandRecord c = Command(0x15, {}, kStart + 9, kStart + 11);
  ASSERT_TRUE(logger_.RecordInPackage(&a, state_.get()));
  EXPECT_TRUE(logger_.mfdMemory.GetWorkingWriter().IsPackageOpen());
  ASSERT_TRUE(logger_.RecordInPackageTimed(&b, state_.get()));
  ASSERT_TRUE(logger_.RecordClosing(&c, state_.get()));
  EXPECT_FALSE(logger_.mfdMemory.GetWorkingWriter().IsPackageOpen());
  const std::vector<CommandRecord> got = ReadBack();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].command[1], 0x07);
  EXPECT_EQ(got[0].time.value, kStart);  // type 1: the clock
  EXPECT_EQ(got[1].command[1], 0x25);
  EXPECT_EQ(got[1].time.value, kStart + 7);
  EXPECT_EQ(got[2].command[1], 0x15);
  EXPECT_EQ(got[2].documentTime.value, kStart + 11);
}

// The same command is stored in two forms, chosen by fiscalReceiptOpen. With the flag at 1 it
// closes the open package and keeps just the document time; with 0 it stands on its own and keeps
// both times.
TEST_F(CommandRecording, ReceiptCancelEndsThePackageOnlyInsideAnOpenReceipt) {
  CommandRecord open = Command(0x00, {}, kStart + 1);
  CommandRecord cancel = Command(0x0E, {}, kStart + 2, kStart + 3);
  ASSERT_TRUE(logger_.RecordInPackageTimed(&open, state_.get()));
  // The test sets the flag by hand because it calls the handlers directly and needs a known value
  // at the moment of the cancel.
  state_->fiscalReceiptOpen = 1;
  ASSERT_TRUE(logger_.RecordReceiptCancel(&cancel, state_.get()));
  EXPECT_FALSE(logger_.mfdMemory.GetWorkingWriter().IsPackageOpen());
  state_->fiscalReceiptOpen = 0;
  CommandRecord again = Command(0x0E, {}, kStart + 20, kStart + 25);
  ASSERT_TRUE(logger_.RecordReceiptCancel(&again, state_.get()));
  const std::vector<CommandRecord> got = ReadBack();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].documentTime.value, kStart + 3);  // type 3: the document time only
  EXPECT_EQ(got[1].time.value, 0u);
  EXPECT_EQ(got[2].time.value, kStart + 20);        // type 4: both
  EXPECT_EQ(got[2].documentTime.value, kStart + 25);
}

TEST_F(CommandRecording, ReadingsReturnedToTheHostAndUnchangedClocksWriteNothing) {
  // Twelve digits and then the letter that decides whether the reading is recorded. The letter is
  // parameter 12, counted from zero, so it lands in command[14]; the assertion below pins that
  // offset before the test changes the byte.
  std::vector<u8> period = {'0', '1', '0', '3', '2', '4', '1', '5', '0', '3', '2', '4', 'R'};
  CommandRecord returned = Command(0x08, period, kStart + 1, kStart + 2);
  ASSERT_EQ(returned.command[14], 'R');
  const u32 before = logger_.mfdMemory.GetWriterAddress();
  ASSERT_TRUE(logger_.RecordFiscalMemoryReading(&returned, state_.get()));
  returned.command[14] = 'r';
  ASSERT_TRUE(logger_.RecordFiscalMemoryReading(&returned, state_.get()));
  // RecordDateTime consults this byte: with 1 the command leaves no trace, with 0 further down it
  // is recorded.
  g_ReceiptScratch[0] = 1;
  CommandRecord clock = Command(0x02, {'1', '2'}, kStart + 3);
  ASSERT_TRUE(logger_.RecordDateTime(&clock, state_.get()));
  EXPECT_FALSE(logger_.mfdMemory.GetWorkingWriter().IsPackageOpen());
  EXPECT_EQ(logger_.mfdMemory.GetWriterAddress(), before);

  CommandRecord printed = returned;
  printed.command[14] = 'I';
  ASSERT_TRUE(logger_.RecordFiscalMemoryReading(&printed, state_.get()));
  g_ReceiptScratch[0] = 0;  // the daylight saving changed
  ASSERT_TRUE(logger_.RecordDateTime(&clock, state_.get()));
  const std::vector<CommandRecord> got = ReadBack();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].command[1], 0x08);
  EXPECT_EQ(got[0].command[14], 'I');
  // The clock command went in as 0x02 with two parameter bytes but is stored as 0xBF with none,
  // hence the length of 2.
  EXPECT_EQ(got[1].command[1], 0xBF);
  EXPECT_EQ(got[1].length, 2);
}

TEST_F(CommandRecording, AReductionEndsTheSectionAndOpensTheNext) {
  CommandRecord item = MakeItemSaleCommand(SampleItem());
  ASSERT_TRUE(logger_.RecordItemSale(&item, state_.get()));
  // The counter must be raised before the reduction is recorded, because the section that the call
  // opens takes its counter from the state at that moment. The section already written keeps 10.
  state_->coo = 11;
  CommandRecord z = Command(0x05, {}, kStart + 100, kStart + 160);
  ASSERT_TRUE(logger_.RecordReducaoZ(&z, state_.get()));
  CommandRecord start = Command(0xB4, {}, kStart + 200);
  ASSERT_TRUE(logger_.RecordInPackageTimed(&start, state_.get()));
  std::vector<testsupport::DumpWalkSection> sections;
  const std::vector<CommandRecord> got = ReadBack(&sections);
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].coo, 10u);
  EXPECT_EQ(sections[1].coo, 11u);
  EXPECT_EQ(sections[1].time.value, kStart + 100);  // the section opens at the command's time
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].command[1], 0xB0);
  EXPECT_EQ(got[1].command[1], 0x05);
  EXPECT_EQ(got[1].documentTime.value, kStart + 160);
  EXPECT_EQ(got[2].command[1], 0xB4);
}

TEST_F(CommandRecording, TheHeaderTextFollowsItsEntryAndItsPositionIsKept) {
  HeaderTextBlock& header = GetHeaderTextBlock();
  header.Clear();
  const std::string text = "MERCADO EXEMPLO\nRUA UM, 1";
  header.length = static_cast<u16>(text.size());
  std::memcpy(header.text, text.data(), text.size());
  // Computed last, once the length and the text are in place.
  header.crc = header.ComputeCrc();
  CommandRecord c2 = Command(0xC2, std::vector<u8>(14, 0), kStart + 1);
  // Taken before recording, since the entry is written at the writer's current address and that is
  // the position the handler must keep, both in the state and in bytes 4 to 7 of the command.
  const u32 address = logger_.mfdMemory.GetWriterAddress();
  ASSERT_TRUE(logger_.RecordHeaderTextBlock(&c2, state_.get()));
  EXPECT_EQ(state_->headerTextPosition, address);
  u32 stored = 0;
  std::memcpy(&stored, c2.command + 4, 4);
  EXPECT_EQ(stored, address);
  // The entry (direct flag 1, type 7, length 16 in 6 bits, 16 bytes: 140
  // bits), then the text as a record of its own right behind it.
  u8 entry[18] = {};
  u16 read = 0;
  ASSERT_EQ(logger_.mfdMemory.ReadBack(entry, address, sizeof entry, &read), 0u);
  EXPECT_EQ(entry[0] & 0x0F, 0x0F);  // 1, then 7 least significant bit first
  EXPECT_EQ(entry[0] >> 4, 0x01 | (0 << 2) | 0);  // selector 1, then length bits 0..1 = 0
  // ReadBack left the reader on the entry; this step moves it to the record behind, so the order
  // of these calls matters.
  ASSERT_EQ(logger_.mfdMemory.AdvanceReader(), 0u);
  u8 back[64] = {};
  ASSERT_EQ(logger_.mfdMemory.ReadRecord(back, static_cast<u16>(text.size()), &read), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), read), text);
}

TEST_F(CommandRecording, ServiceRowsAndTheTimeRecordReset) {
  g_TimeRecord.times[1] = 77;
  CommandRecord e = Command('>', {'E'}, kStart);
  ASSERT_TRUE(logger_.RecordTimeRecordReset(&e, state_.get()));
  EXPECT_EQ(g_TimeRecord.times[1], 0u);
  EXPECT_EQ(g_TimeRecord.crc, 0u);
  EXPECT_EQ(g_MfdScanHook, &MfdScanIdle);
  // Sub-command rows: '@' is row 16 of the 'G' table, '/' lies below '0'.
  for (u8 sub : {u8('@'), u8('/'), u8(0)}) {
    CommandRecord g = Command('>', {'G', sub}, kStart);
    EXPECT_FALSE(logger_.RecordSubCommandG(&g, state_.get())) << int(sub);
  }
  CommandRecord g4 = Command('>', {'G', '4'}, kStart);
  EXPECT_TRUE(logger_.RecordSubCommandG(&g4, state_.get()));
  // 'p' gives 0x70 - 0x30 = 64, the first value past this table, while 'b' gives 50 and is
  // accepted.
  CommandRecord u = Command('>', {'_', 'p'}, kStart);
  EXPECT_FALSE(logger_.RecordSubCommandUnderscore(&u, state_.get()));
  CommandRecord ub = Command('>', {'_', 'b'}, kStart);
  EXPECT_TRUE(logger_.RecordSubCommandUnderscore(&ub, state_.get()));
}

TEST_F(CommandRecording, SixFailedSectionOpeningsGiveFalse) {
  // Replaces the 64-page dump from SetUp with a small one, so that running out of room takes few
  // sections.
  Open(16);  // ten data pages: a few sections fill them
  int sections = 0;
  // Each reduction opens another section until one can no longer be opened. The limit of 50 keeps
  // the loop finite, and the two checks after it show that at least one section succeeded and that
  // the loop ended by a refusal.
  for (; sections < 50; ++sections) {
    CommandRecord z = Command(0x05, {}, kStart + sections, kStart + sections);
    if (!logger_.RecordReducaoZ(&z, state_.get())) break;
  }
  EXPECT_GT(sections, 0);
  EXPECT_LT(sections, 50);
  CommandRecord z = Command(0x05, {}, kStart + 100, kStart + 100);
  EXPECT_FALSE(logger_.StartSection(&z, state_.get()));
}

TEST_F(CommandRecording, TextLinesAreHeldUntilTheyWouldReach1024Bytes) {
  CommandRecord& held = logger_.mfdMemory.GetCommand();
  for (int i = 0; i < 10; ++i) {
    CommandRecord line = Command(0x43, std::vector<u8>(100, static_cast<u8>('A' + i)), kStart);
    ASSERT_EQ(line.length, 102);
    ASSERT_TRUE(logger_.RecordCommand(&line, state_.get()));
  }
  // Merging drops the two leading bytes of each added line: ten lines give 2 + 1,000 = 1,002
  // bytes. An eleventh would make 1,102, so the held lines are written first and the new line
  // starts over at 102.
  EXPECT_EQ(held.length, 2 + 10 * 100);
  EXPECT_EQ(held.command[2], 'A');
  EXPECT_EQ(held.command[2 + 9 * 100], 'J');
  CommandRecord eleventh = Command(0x43, std::vector<u8>(100, 'K'), kStart);
  ASSERT_TRUE(logger_.RecordCommand(&eleventh, state_.get()));
  EXPECT_EQ(held.length, 102);
  EXPECT_EQ(held.command[2], 'K');
  // A new document drops the held lines.
  CommandRecord report = Command(0x53, {}, kStart);
  logger_.RecordCommand(&report, state_.get());
  EXPECT_EQ(held.length, 0);
}

// The bound itself: merged lines of exactly 1,024 command bytes are not
// held together; one byte fewer are.
TEST_F(CommandRecording, HeldLinesThatWouldMergeToExactly1024BytesAreWrittenFirst) {
  // The reference stays usable across the Open calls below because they reopen the logger's memory
  // and do not replace the logger.
  CommandRecord& held = logger_.mfdMemory.GetCommand();
  struct Case {
    std::size_t second;  // parameter bytes of the second line
    u16 heldAfter;       // held length after it
    std::size_t written; // 0x43 commands written when the document ends
  };
  const Case cases[] = {
      {121, 2 + 900 + 121, 1},  // 1,023 merged bytes: held together, one command
      {122, 2 + 122, 2},        // 1,024: the first line written, the second held
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    Open(64);
    CommandRecord first = Command(0x43, std::vector<u8>(900, 'A'), kStart + 1);
    ASSERT_TRUE(logger_.RecordCommand(&first, state_.get()));
    CommandRecord second = Command(0x43, std::vector<u8>(c.second, 'B'), kStart + 2);
    ASSERT_TRUE(logger_.RecordCommand(&second, state_.get()));
    EXPECT_EQ(held.length, c.heldAfter);
    // The first parameter byte tells the outcomes apart: 'A' when the second line was appended,
    // 'B' when it took the place of the first.
    EXPECT_EQ(held.command[2], c.heldAfter == 2 + 122 ? 'B' : 'A');
    // The closing command makes the logger write what is still held, so the count below covers
    // both lines in either case.
    CommandRecord close = Command(0x15, {}, kStart + 3, kStart + 4);
    ASSERT_TRUE(logger_.RecordCommand(&close, state_.get()));
    std::size_t lines = 0;
    for (const CommandRecord& r : ReadBack()) lines += r.command[1] == 0x43 ? 1 : 0;
    EXPECT_EQ(lines, c.written);
  }
}

// The commands that begin a new document drop the held lines unwritten.
TEST_F(CommandRecording, ANewDocumentDropsTheHeldLinesWithoutWritingThem) {
  for (const u8 code : {u8{0x14}, u8{0x53}, u8{0xB3}}) {
    SCOPED_TRACE(static_cast<int>(code));
    Open(64);
    CommandRecord line = Command(0x43, {'L', 'O', 'S', 'T', '\n'}, kStart + 1);
    ASSERT_TRUE(logger_.RecordCommand(&line, state_.get()));
    // Makes sure there is something to drop; without it the zero length below would prove nothing.
    ASSERT_NE(logger_.mfdMemory.GetCommand().length, 0);
    CommandRecord next = Command(code, {'0', '1'}, kStart + 2);
    logger_.RecordCommand(&next, state_.get());
    EXPECT_EQ(logger_.mfdMemory.GetCommand().length, 0);
    for (const CommandRecord& r : ReadBack()) EXPECT_NE(r.command[1], 0x43);
  }
}

// Through the recording column of the command tables.
TEST_F(CommandRecording, RowsThatRecordNothingLeaveTheBackupAlone) {
  MfdMemory& m = logger_.mfdMemory;
  const u32 address = m.GetWriterAddress();
  // The marker is cleared before each command under test, so finding it set afterwards shows that
  // this very command refreshed the backup. The writer address, checked further down, shows that
  // refreshing alone records nothing.
  g_SectionBackup.ClearMarker();
  CommandRecord query = Command(0x1A, {}, kStart + 1);  // a query: RecordNothing
  ASSERT_TRUE(logger_.RecordCommand(&query, state_.get()));
  EXPECT_FALSE(g_SectionBackup.IsMarked());
  CommandRecord accepted = Command(0x62, {}, kStart + 2);  // RecordNothingAndRefresh
  ASSERT_TRUE(logger_.RecordCommand(&accepted, state_.get()));
  EXPECT_TRUE(g_SectionBackup.IsMarked());
  CommandRecord ub = Command('>', {'_', 'b'}, kStart + 3);
  g_SectionBackup.ClearMarker();
  ASSERT_TRUE(logger_.RecordCommand(&ub, state_.get()));
  EXPECT_TRUE(g_SectionBackup.IsMarked());
  EXPECT_EQ(m.GetWriterAddress(), address);

  // A recorded command refreshes the backup to an exact copy.
  CommandRecord program = Command(0x07, {'1', '8', '0', '0', '0'}, kStart + 4);
  g_SectionBackup.ClearMarker();
  ASSERT_TRUE(logger_.RecordCommand(&program, state_.get()));
  EXPECT_TRUE(g_SectionBackup.IsMarked());
  EXPECT_TRUE(m.GetWorkingWriter().IsIntact());
  EXPECT_TRUE(m.GetBackupWriter().IsIntact());
  EXPECT_EQ(0, std::memcmp(&m.GetWorkingWriter().Coders(), &m.GetBackupWriter().Coders(),
                           sizeof(MfdSectionWriterCoders)));
  // A refused sub-command opens no section.
  const u32 sections = m.SectionsOpened();
  CommandRecord g = Command('>', {'G', '@'}, kStart + 5);
  EXPECT_FALSE(logger_.RecordCommand(&g, state_.get()));
  EXPECT_EQ(m.SectionsOpened(), sections);
}

TEST_F(CommandRecording, HeldTextLinesAreWrittenBeforeTheClosingCommand) {
  CommandRecord report = Command(0x53, {'0', '2'}, kStart + 1);
  CommandRecord a = Command(0x43, {'A', 'B', '\n'}, kStart + 2);
  CommandRecord b = Command(0x43, {'C', 'D', '\n'}, kStart + 3);
  CommandRecord close = Command(0x15, {}, kStart + 4, kStart + 5);
  // Comes after the closing command, so it is held with no document to close it, and the 0x53 that
  // follows discards it. Six commands go in and four come back: the two earlier lines merge into
  // one, and this one is gone.
  CommandRecord lost = Command(0x43, {'X'}, kStart + 6);
  CommandRecord next = Command(0x53, {'0', '1'}, kStart + 7);
  for (CommandRecord* r : {&report, &a, &b, &close, &lost, &next}) ASSERT_TRUE(logger_.RecordCommand(r, state_.get()));
  const std::vector<CommandRecord> got = ReadBack();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].command[1], 0x53);
  EXPECT_EQ(got[1].command[1], 0x43);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[1].command + 2), got[1].length - 2u), "AB\nCD\n");
  EXPECT_EQ(got[2].command[1], 0x15);
  EXPECT_EQ(got[3].command[1], 0x53);  // the line before it was dropped
}

TEST(LinearColumn, TheDispatcherWritesOnlyTheRowsOfTheForm) {
  platform::ResetModuleState();
  std::unique_ptr<EcfState> state(new EcfState());
  state->Initialize();
  std::unique_ptr<LinearMfdEncoder> encoder(new LinearMfdEncoder());
  encoder->Init(state.get());
  // Init may already have used part of the window, so the query is measured against this value and
  // not against zero.
  const u32 head = encoder->BytesUsed();
  CommandRecord query = MakeSampleCommand(0x1A, {}, EcfTime(kStart));
  ASSERT_TRUE(encoder->WriteCommand(&query, state.get()));
  EXPECT_EQ(encoder->BytesUsed(), head);
  // 0x90 has no row and is refused, whereas the query above has a row that writes nothing and
  // therefore succeeds.
  CommandRecord high = MakeSampleCommand(0x90, {}, EcfTime(kStart));
  EXPECT_FALSE(encoder->WriteCommand(&high, state.get()));
  CommandRecord subtotal = MakeSampleCommand(0x67, {}, EcfTime(kStart));
  CommandRecord open = MakeSampleCommand(0x00, {}, EcfTime(kStart + 10));
  ASSERT_TRUE(encoder->WriteCommand(&open, state.get()));
  ASSERT_TRUE(encoder->WriteCommand(&subtotal, state.get()));
  EXPECT_TRUE(encoder->IsWindowIntact());
  std::unique_ptr<LinearMfdDecoder> decoder(new LinearMfdDecoder());
  std::unique_ptr<EcfState> back(new EcfState());
  // The decoder gets the whole window and not the number of bytes used, so it has to find the end
  // of the commands itself; the last NextCommand returning false checks that.
  ASSERT_TRUE(decoder->Init(encoder->Window(), kLinearWindowSize, back.get()));
  CommandRecord r;
  ASSERT_TRUE(decoder->NextCommand(&r));
  EXPECT_EQ(r.command[1], 0x00);
  EXPECT_EQ(r.time.value, kStart + 10);
  ASSERT_TRUE(decoder->NextCommand(&r));
  EXPECT_EQ(r.command[1], 0x67);
  EXPECT_EQ(r.length, 2);
  EXPECT_FALSE(decoder->NextCommand(&r));
}

// Codes up to 0x7F are their own row. After '>' the row is 128 plus the next byte minus '0': 'G'
// gives 128 + 23 = 151 and '_' gives 128 + 47 = 175, whatever valid sub-command follows. 0xB0 to
// 0xCF take 176 to 207. '`' would give 176, the row of 0xB0, and is refused.
TEST(CommandTableRows, RowsOutsideTheTablesAreRefused) {
  struct Case {
    std::vector<u8> bytes;
    i16 row;
  } cases[] = {
      {{0x00}, 0},           {{0x7F}, 0x7F},        {{0x80}, -1},        {{0xAF}, -1},
      {{0xB0}, 176},         {{0xCF}, 207},         {{0xD0}, -1},        {{0xFF}, -1},
      {{'>', '0'}, 128},     {{'>', '_', '0'}, 175}, {{'>', '/'}, -1},   {{'>', '`'}, -1},
      {{'>', 'G', '?'}, 151}, {{'>', 'G', '@'}, -1}, {{'>', 'G', '/'}, -1}, {{'>', '_', 'o'}, 175},
      {{'>', '_', 'p'}, -1},
  };
  for (const Case& c : cases) {
    CommandRecord r = MakeSampleCommand(c.bytes[0], std::vector<u8>(c.bytes.begin() + 1, c.bytes.end()),
                                        EcfTime(0u));
    EXPECT_EQ(CommandTableRowOf(r), c.row) << int(c.bytes[0]) << " " << c.bytes.size();
  }
  Logger logger;
  EcfState state;
  CommandRecord high = MakeSampleCommand(0x90, {}, EcfTime(0u));
  EXPECT_FALSE(logger.RecordCommand(&high, &state));
  // -1 and 208 are the nearest values outside the rows 0 to 207.
  EXPECT_FALSE(logger.RecordCommandInMfd(-1, &high, &state));
  EXPECT_FALSE(logger.RecordCommandInMfd(208, &high, &state));
}

// The writers repair each other by their check words.
TEST_F(CommandRecording, RecoverWritersCopiesTheIntactWriter) {
  MfdMemory& m = logger_.mfdMemory;
  MfdSectionWriter& working = m.GetWorkingWriter();
  MfdSectionWriter& backup = m.GetBackupWriter();
  CommandRecord a = Command(0x07, {'1'}, kStart + 1);
  ASSERT_TRUE(logger_.RecordInPackage(&a, state_.get()));
  // Recording through the handler directly does not renew the check word, so the test does it here
  // and then copies the writer, destination first, to start from two intact and equal writers.
  working.StoreCheckWord();
  CopyMfdSectionWriter(&backup, &working);
  ASSERT_TRUE(m.RecoverWriters());  // both intact: nothing

  // The working writer moves on without renewing its check word.
  ASSERT_TRUE(logger_.RecordInPackage(&a, state_.get()));
  ASSERT_FALSE(working.IsIntact());
  g_SectionBackup.ClearMarker();
  EXPECT_TRUE(m.RecoverWriters());
  EXPECT_TRUE(g_SectionBackup.IsMarked());
  // Recovery took the backup's contents, so the working writer is back at its position before the
  // second entry, and that entry is gone from it.
  EXPECT_EQ(working.PackageBitPosition(), backup.PackageBitPosition());
  EXPECT_EQ(0, std::memcmp(&working.Coders(), &backup.Coders(), sizeof(MfdSectionWriterCoders)));

  // The backup damaged: the working writer is copied over it.
  ASSERT_TRUE(backup.EncodeDatedCommand(&a, state_.get()));
  ASSERT_FALSE(backup.IsIntact());
  ASSERT_TRUE(working.IsIntact());
  EXPECT_TRUE(m.RecoverWriters());
  EXPECT_TRUE(backup.IsIntact());
  EXPECT_EQ(0, std::memcmp(&working.Coders(), &backup.Coders(), sizeof(MfdSectionWriterCoders)));
}

}  // namespace
