/*
 * Builds dump files page by page, runs the memory object over them and checks the statuses,
 * positions and bytes that come back. The dump path, image size, read-only flag and status step
 * are module globals, so the fixture resets them around each test, and Save has to run before an
 * open. The sums in the tests rest on one layout: a page is 256 bytes or 32 units of 8 bytes,
 * pages 0 to 2 hold copies of the serial sector, pages 3 to 5 those of the equipment sector, and
 * data starts at page 6. Several tests compare the closed file byte for byte with the expected
 * image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "mfd/MfdMemory.h"
#include "platform/ModuleState.h"
#include "support/DumpFileBuilder.h"
#include "fixtures/TempDir.h"

using testsupport::DumpFileBuilder;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

// Both records are 20 bytes, the length the getters fill. Copy overwrites the last byte, so
// nothing else may depend on it.
const std::vector<u8> kSerial = {'S', 'E', 'R', 'I', 'A', 'L', '0', '0', '0', '0',
                                 '0', '0', '0', '0', '0', '0', '0', '0', '4', '2'};
const std::vector<u8> kEquipment = {'E', 'Q', 'U', 'I', 'P', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '7'};

// Sector copies with a distinct last byte each, so a test sees which copy
// was read.
std::vector<u8> Copy(const std::vector<u8>& record, u32 copy) {
  std::vector<u8> r = record;
  r.back() = static_cast<u8>('0' + copy);
  return r;
}

// Serial copies have sector type 0 and go to pages 0 to 2; equipment copies have type 1 and go to
// pages 3 to 5.
void WriteSectors(DumpFileBuilder& dump) {
  for (u32 i = 0; i < 3; ++i) {
    dump.WriteSectorPage(i, 0, Copy(kSerial, i));
    dump.WriteSectorPage(3 + i, 1, Copy(kEquipment, i));
  }
}

class MfdMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetModuleState();
    SetMfImageSize(0);
  }
  void TearDown() override {
    // The memory is closed while the dump globals it works on are still set; resetting them also
    // closes the dump file.
    memory_.Close();
    platform::ResetModuleState();
  }

  // Writes the file and sets the globals that the next open reads. Changes made to the builder
  // afterwards don't reach the file until it is saved again.
  std::string Save(const DumpFileBuilder& dump, u32 readOnlyFlag = 1) {
    SetMfImageSize(dump.ImageSize());
    const std::string path = dump.Save(dir_.File("dump.mfd"));
    g_DumpPath = path;
    g_DumpOpenReadOnly = readOnlyFlag;
    return path;
  }

  // Declared before memory_, so it is destroyed after it.
  TempDir dir_;
  MfdMemory memory_;
};

}  // namespace

TEST_F(MfdMemoryTest, AFreshImageHasNoSerialSectorUntilBothSectorsAreWritten) {
  DumpFileBuilder dump(300, 512);
  for (u32 p = 0; p < 300; ++p) std::memset(dump.Page(p), 0x00, 256);  // old contents
  const std::string path = Save(dump, 0);
  // Creating the image discards the old contents, sector pages included, so the serial sector is
  // the first thing missing.
  EXPECT_EQ(memory_.CreateImage(2), kMfdStatusNoSerialSector);
  EXPECT_EQ(memory_.GetHead().mode, 2u);
  EXPECT_EQ(memory_.WriteSerialSector(kSerial.data(), 20), 0);
  // The serial sector is checked before the equipment sector, so this status also tells that the
  // serial copies are readable now.
  EXPECT_EQ(memory_.GetStatus(false), kMfdStatusNoEquipmentSector);
  EXPECT_EQ(memory_.WriteEquipmentSector(kEquipment.data(), 20), 0);
  // 300 pages + 3: 9,696 units, 9,504 free after the sectors.
  EXPECT_EQ(memory_.GetCapacity(), 9696u);
  // The six sector pages take 6 * 32 = 192 units: 9,696 - 192 = 9,504.
  EXPECT_EQ(memory_.GetFreeUnits(), 9504u);
  EXPECT_EQ(memory_.GetStatus(false), kMfdStatusReady);
  u8 buffer[20] = {};
  ASSERT_TRUE(memory_.GetSerialNumber(buffer));
  EXPECT_EQ(std::vector<u8>(buffer, buffer + 20), kSerial);
  ASSERT_TRUE(memory_.GetEquipmentInfo(buffer));
  EXPECT_EQ(std::vector<u8>(buffer, buffer + 20), kEquipment);
  memory_.Close();
  EXPECT_FALSE(memory_.IsOpen());

  // The sector pages hold exactly what the test-side packer makes of them,
  // and the fiscal-memory image in front is untouched.
  DumpFileBuilder expected(300, 512);
  for (u32 i = 0; i < 3; ++i) {
    expected.WriteSectorPage(i, 0, kSerial);
    expected.WriteSectorPage(3 + i, 1, kEquipment);
  }
  // The comparison also covers the pages that were filled with zeros above: they must now look
  // like those of a fresh builder.
  EXPECT_EQ(ReadFileBytes(path), expected.Bytes());
}

TEST_F(MfdMemoryTest, OpeningReadOnlyNeverChangesTheFile) {
  DumpFileBuilder dump(40, 256);
  WriteSectors(dump);
  dump.WriteSectorPage(6, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // Open has to stay read-only even when the global flag would allow writing; only the flag
  // differs between the two rounds.
  for (u32 readOnlyFlag : {0u, 1u}) {
    SCOPED_TRACE(readOnlyFlag);
    const std::string path = Save(dump, readOnlyFlag);
    // A dump of 40 pages has just (40 + 3) * 32 = 1,376 units, below the 4,096 limit, so small
    // dumps report this status even when nearly empty.
    EXPECT_EQ(memory_.Open(2), kMfdStatusNearlyFull);  // usable, little space
    EXPECT_FALSE(g_DumpFile.IsWritable());
    // Every write path is refused.
    u16 written = 0;
    const u8 record[4] = {1, 2, 3, 4};
    // 7 is 0b111, one bit for each of the three copies that could not be written.
    EXPECT_EQ(memory_.WriteSerialSector(record, 4), 7);
    EXPECT_EQ(memory_.WriteEquipmentSector(record, 4), 7);
    EXPECT_FALSE(memory_.WriteSectionStart(record, 4, &written, 1, 0));
    // WriteRecord reports failure as 1 and success as 0, the opposite sense of the bool from
    // WriteSectionStart.
    EXPECT_EQ(memory_.WriteRecord(record, 4, &written), 1u);
    // Reading goes on as usual.
    EXPECT_EQ(memory_.SeekSection(0, nullptr, nullptr), kMfdReadEnd);
    EXPECT_EQ(memory_.FindNextSection(nullptr, nullptr), kMfdReadSectionStart);
    u8 got[9];
    u16 read = 0;
    EXPECT_EQ(memory_.ReadRecord(got, 9, &read), kMfdReadOk);
    EXPECT_EQ(got[8], 9);
    u32 statistics[kStatCount];
    memory_.CollectPageStatistics(statistics);
    memory_.Close();
    EXPECT_EQ(ReadFileBytes(path), dump.Bytes());
    EXPECT_FALSE(g_DumpFile.IsOpen());
  }
}

TEST_F(MfdMemoryTest, OpenWritableKeepsTheDataAndAppendsAtTheEnd) {
  DumpFileBuilder dump(40);
  WriteSectors(dump);
  testsupport::PackPosition at = dump.PackRecord({6, 0, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  Save(dump, 0);
  EXPECT_EQ(memory_.OpenWritable(2), kMfdStatusNearlyFull);
  EXPECT_EQ(memory_.GetWriterPage(), 6u);
  // A byte address is (page * 32 + unit) * 8. The nine-byte record takes two units, so the writer
  // continues at (192 + 2) * 8 = 1,552.
  EXPECT_EQ(memory_.GetWriterAddress(), (6u * 32 + at.unit) * 8);
  const u32 before = memory_.GetWriterAddress();
  u16 written = 0;
  const std::vector<u8> record = {0xAA, 0xBB, 0xCC};
  ASSERT_EQ(memory_.WriteRecord(record.data(), 3, &written), 0u);
  EXPECT_EQ(written, 3);
  u8 got[3];
  u16 read = 0;
  ASSERT_EQ(memory_.ReadBack(got, before, 3, &read), kMfdReadOk);
  EXPECT_EQ(std::vector<u8>(got, got + 3), record);
  EXPECT_EQ(memory_.GetReaderByteAddress(), before);  // still inside that unit
  // The three bytes don't finish their unit, so that unit still counts as left: 1,376 - 194 =
  // 1,182.
  EXPECT_EQ(memory_.GetReaderUnitsLeft(), 43u * 32 - (6 * 32 + 2));
}

TEST_F(MfdMemoryTest, CreateImageNeedsAWritableDump) {
  DumpFileBuilder dump(20);
  WriteSectors(dump);
  const std::string path = Save(dump, 1);  // the drivers' read-only setting
  // The read-only flag makes creation fail as a whole: no driver and no open file remain, and the
  // old image isn't erased.
  EXPECT_EQ(memory_.CreateImage(2), kMfdStatusClosed);
  EXPECT_FALSE(memory_.IsOpen());
  EXPECT_FALSE(g_DumpFile.IsOpen());
  EXPECT_EQ(ReadFileBytes(path), dump.Bytes());
}

TEST_F(MfdMemoryTest, SectorsReadFromTheFirstGoodCopy) {
  struct Case {
    const char* name;
    int damage[3];   // per copy: 0 good, 1 wrong seal, 2 erased, 3 wrong type
    int expectCopy;  // -1: unreadable
  };
  const Case cases[] = {
      {"all good", {0, 0, 0}, 0},
      {"bad seal in page 0 while page 1 is written", {1, 0, 0}, 1},
      {"page 0 erased", {2, 0, 0}, 1},
      {"wrong type in page 0", {3, 0, 0}, 1},
      {"only the last copy", {1, 1, 0}, 2},
      {"none", {1, 3, 2}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DumpFileBuilder dump(40);
    WriteSectors(dump);
    for (u32 i = 0; i < 3; ++i) {
      // Both sectors get the same damage, copy by copy, so one expected copy number serves for
      // both.
      for (u32 base : {0u, 3u}) {
        u8* page = dump.Page(base + i);
        // One flipped bit is enough to make the seal disagree with the page.
        if (c.damage[i] == 1) page[3] ^= 0x01;
        if (c.damage[i] == 2) std::memset(page, 0xFF, 256);
        // The page is properly sealed and holds the right record, but carries the type of the
        // other sector. A good seal alone must not be accepted.
        if (c.damage[i] == 3)
          dump.WriteSectorPage(base + i, base == 0 ? 1 : 0,
                               Copy(base == 0 ? kSerial : kEquipment, i));
      }
    }
    Save(dump);
    // The result is not checked here because it depends on the case; the reads below decide.
    memory_.Open(2);
    u8 serial[20] = {};
    u8 equipment[20] = {};
    const bool serialRead = memory_.ReadSerialSector(serial, 20);
    const bool equipmentRead = memory_.ReadEquipmentSector(equipment, 20);
    if (c.expectCopy < 0) {
      EXPECT_FALSE(serialRead);
      EXPECT_FALSE(equipmentRead);
      // With both sectors unreadable the serial sector is reported, as it is checked first.
      EXPECT_EQ(memory_.GetStatus(false), kMfdStatusNoSerialSector);
      EXPECT_EQ(serial[0], 0);  // the buffer is left alone
    } else {
      ASSERT_TRUE(serialRead);
      ASSERT_TRUE(equipmentRead);
      EXPECT_EQ(std::vector<u8>(serial, serial + 20), Copy(kSerial, c.expectCopy));
      EXPECT_EQ(std::vector<u8>(equipment, equipment + 20), Copy(kEquipment, c.expectCopy));
    }
    memory_.Close();
  }
}

TEST_F(MfdMemoryTest, SectorWritesReportEachFailedCopy) {
  DumpFileBuilder dump(40);
  Save(dump, 0);
  memory_.CreateImage(2);
  // Obstacles written through the view: copy 1 of the serial sector is not
  // erased, and unit 1 of copy 2 of the equipment sector is taken.
  g_MfdData[1 * 256] = 0x00;
  g_MfdData[5 * 256 + 8] = 0x00;
  // Bit i stands for copy i, so a blocked copy 1 gives 0b010. The other two copies are still
  // written; one failure doesn't stop the loop.
  EXPECT_EQ(memory_.WriteSerialSector(kSerial.data(), 20), 0b010);
  // Page 5 is copy 2 of the equipment sector and byte 8 begins its unit 1. The page's first unit
  // is still erased, so looking at that unit alone would miss the obstacle.
  EXPECT_EQ(memory_.WriteEquipmentSector(kEquipment.data(), 20), 0b100);
  EXPECT_EQ(memory_.GetStatus(false), kMfdStatusNearlyFull);  // good copies remain
  // A record that would not fit in its page is refused for every copy.
  std::vector<u8> tooLong(kMfdMaxSectorRecord + 1, 0x11);
  // The length is passed as a u8, so the limit plus one must stay within 255, or the cast would
  // wrap to a short, acceptable length.
  EXPECT_EQ(memory_.WriteSerialSector(tooLong.data(), static_cast<u8>(tooLong.size())), 0b111);
}

TEST_F(MfdMemoryTest, TheLongestSectorRecordStaysInItsPage) {
  DumpFileBuilder dump(20);
  Save(dump, 0);
  memory_.CreateImage(2);
  std::vector<u8> record(kMfdMaxSectorRecord);
  // Consecutive values differ from one another, so a shifted or repeated unit would show in the
  // comparison.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<u8>(i + 1);
  EXPECT_EQ(memory_.WriteSerialSector(record.data(), kMfdMaxSectorRecord), 0);
  std::vector<u8> got(record.size());
  ASSERT_TRUE(memory_.ReadSerialSector(got.data(), kMfdMaxSectorRecord));
  EXPECT_EQ(got, record);
  // Page 3 follows the three serial copies, so an overrun of the last copy would land there.
  EXPECT_EQ(memory_.PeekReaderPageStatus(3), kMfdPageErased);  // nothing ran over
}

TEST_F(MfdMemoryTest, FreeSpaceThresholds) {
  // 329,920 whole units: a capacity of 330,016 units, capacity / 33 = 10,000.
  constexpr u32 kUnits = 329920;
  struct Case {
    u32 free;
    u32 status;
  };
  // The pairs sit on both sides of each limit: capacity / 33 = 10,000, then 8,192 and 4,096. A
  // value equal to a limit still gets the better status.
  const Case cases[] = {{10000, 3}, {9999, 4}, {8192, 4}, {8191, 5},
                        {8000, 5},  {4096, 5}, {4095, 6}, {4000, 6}};
  DumpFileBuilder dump(kUnits / 32);
  WriteSectors(dump);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    // For 10,000 free units this is unit 320,016. Free space is counted from the end of the
    // written data to the capacity.
    const u32 end = 330016 - c.free;  // first free unit
    std::string& bytes = dump.Bytes();
    // Unit 192 is the first behind the six sector pages. The builder is reused, so each case
    // refills both the written part and the erased tail.
    std::memset(&bytes[6 * 256], 0x00, (end - 192) * 8);  // written units
    std::memset(&bytes[end * 8], 0xFF, bytes.size() - end * 8);
    Save(dump);
    EXPECT_EQ(memory_.Open(2), c.status);
    EXPECT_EQ(memory_.GetCapacity(), 330016u);
    EXPECT_EQ(memory_.GetFreeUnits(), c.free);
    memory_.Close();
  }
}

TEST_F(MfdMemoryTest, StepwiseStatusRunsOneCheckPerCall) {
  DumpFileBuilder dump(20);
  for (u32 i = 0; i < 3; ++i) dump.WriteSectorPage(i, 0, kSerial);  // no equipment sector
  Save(dump);
  memory_.Open(2);
  g_MfdStatusStep = 0;
  // One check per call, in turn: the serial sector is good (3), the equipment sector is missing
  // (2), space is short (6), and then the cycle starts over. A single call thus doesn't give the
  // whole picture.
  const u32 expected[] = {3, 2, 6, 3, 2, 6};
  for (u32 want : expected) EXPECT_EQ(memory_.GetStatus(true), want);
  g_MfdStatusStep = 9;  // an unknown step only starts again
  EXPECT_EQ(memory_.GetStatus(true), 3u);
  // The unknown step went back to 0 without advancing, so the next call begins with the first
  // check.
  EXPECT_EQ(g_MfdStatusStep, 0u);
  memory_.Close();
  // A closed memory answers the same whatever the step is.
  EXPECT_EQ(memory_.GetStatus(true), kMfdStatusClosed);
}

TEST_F(MfdMemoryTest, SectionsWrittenThroughTheMemoryAreFoundAgain) {
  DumpFileBuilder dump(60);
  WriteSectors(dump);
  Save(dump, 0);
  ASSERT_EQ(memory_.OpenWritable(2), kMfdStatusNearlyFull);
  std::mt19937 rng(5);
  std::vector<u32> starts;
  std::vector<std::vector<u8>> firsts;
  for (int section = 0; section < 5; ++section) {
    std::vector<u8> header(9);
    for (u8& b : header) b = static_cast<u8>(rng());
    u16 written = 0;
    ASSERT_TRUE(memory_.WriteSectionStart(header.data(), 9, &written, 1, 0));
    EXPECT_EQ(written, 9);
    // Taken right after the section start, while the writer is still in that page; the records
    // that follow move it on.
    starts.push_back(memory_.GetWriterPage());
    firsts.push_back(header);
    // The sections get 1, 5, 9, 13 and 17 records of 1 to 200 bytes, so later ones spread over
    // several pages and the searches must skip pages without a section start.
    for (int i = 0; i < 1 + section * 4; ++i) {
      std::vector<u8> r(1 + rng() % 200, static_cast<u8>(section));
      ASSERT_EQ(memory_.WriteRecord(r.data(), static_cast<u16>(r.size()), &written), 0u);
    }
  }
  // Section extents: the last section reaches to the writer's page.
  u32 size = 0;
  u32 start = 0;
  memory_.GetSectionExtent(true, &size, &start);
  // A section begins on a page boundary, so its address is the page number times 256.
  EXPECT_EQ(start, starts.back() * 256);
  // The writer's page counts once a unit of it is written.
  const bool writerPageUsed = memory_.GetWriterCursor().GetUnitsUsed() > 0;
  // If the last record ended exactly with its page, the writer already stands on an empty page,
  // which doesn't belong to the section yet.
  const u32 lastPage = memory_.GetWriterPage() - (writerPageUsed ? 0 : 1);
  EXPECT_EQ(size, (lastPage - starts.back() + 1) * 256);

  // Reopen keeps the path and finds the same end.
  const u32 end = memory_.GetWriterAddress();
  ASSERT_EQ(memory_.Reopen(), kMfdStatusNearlyFull);
  EXPECT_EQ(memory_.GetWriterAddress(), end);

  // Nothing lies at or before page 0, so this only puts the reader in front of the first section.
  ASSERT_EQ(memory_.SeekSection(0, nullptr, nullptr), kMfdReadEnd);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    ASSERT_EQ(memory_.FindNextSection(nullptr, nullptr), kMfdReadSectionStart);
    EXPECT_EQ(memory_.GetReaderPage(), starts[i]);
    u8 header[9];
    u16 read = 0;
    ASSERT_EQ(memory_.ReadRecord(header, 9, &read), kMfdReadOk);
    EXPECT_EQ(std::vector<u8>(header, header + 9), firsts[i]);
  }
  EXPECT_EQ(memory_.FindNextSection(nullptr, nullptr), kMfdReadEnd);
  // Searching from the writer's page goes backwards and stops at the newest section start.
  EXPECT_EQ(memory_.SeekSection(memory_.GetWriterPage(), nullptr, nullptr), kMfdReadSectionStart);
  EXPECT_EQ(memory_.GetReaderPage(), starts.back());
  EXPECT_EQ(memory_.FindPreviousSection(nullptr, nullptr), kMfdReadSectionStart);
  EXPECT_EQ(memory_.GetReaderPage(), starts[starts.size() - 2]);
  // Every sealed page of the data counts as sealed; the last page is open.
  u32 statistics[kStatCount];
  memory_.CollectPageStatistics(statistics);
  EXPECT_EQ(statistics[kStatSerialGood], 3u);
  EXPECT_EQ(statistics[kStatEquipmentGood], 3u);
  EXPECT_EQ(statistics[kStatSerialWritten], 3u);
  // Data pages run from 6 up to the page before the writer's, and each of them was sealed when the
  // writer left it.
  EXPECT_EQ(statistics[kStatDataSealed], memory_.GetWriterPage() - 6);
  EXPECT_EQ(statistics[kStatDataBadSeal], 0u);
  // The file has 60 + 3 = 63 pages. Without the six sector pages and the sealed data pages, the
  // rest is tail, the writer's own page included.
  EXPECT_EQ(statistics[kStatTailPages], 63u - (memory_.GetWriterPage() - 6) - 6);
  EXPECT_EQ(statistics[kStatTailNotErased], writerPageUsed ? 1u : 0u);  // the open last page
  EXPECT_EQ(statistics[kStatCapacity], 63u * 32);
  EXPECT_TRUE(memory_.IsOpen());  // the statistics leave the view open
  EXPECT_EQ(memory_.GetStatus(false), kMfdStatusNearlyFull);
}

TEST_F(MfdMemoryTest, ACopiedHeadReadsTheSameDumpAndLeavesItToItsOwner) {
  DumpFileBuilder dump(20);
  WriteSectors(dump);
  Save(dump);
  memory_.Open(2);
  {
    MfdMemory copy;
    // The copy shares the driver pointer and takes over both positions, but not the ownership, so
    // closing or destroying it must leave the dump open.
    copy.CopyHeadFrom(memory_);
    EXPECT_FALSE(copy.OwnsDriver());
    EXPECT_EQ(copy.GetHead().mode, 2u);
    EXPECT_EQ(copy.GetHead().driver, memory_.GetHead().driver);
    EXPECT_EQ(copy.GetWriterAddress(), memory_.GetWriterAddress());
    EXPECT_EQ(copy.GetReaderPage(), memory_.GetReaderPage());
    u8 serial[20];
    ASSERT_TRUE(copy.GetSerialNumber(serial));
    EXPECT_EQ(serial[19], '0');
    // The owner takes back the head with the copy's reader position.
    ASSERT_EQ(copy.SeekSection(4, nullptr, nullptr), kMfdReadEnd);
    // Copying back takes only the head. The owner must still know that it owns the driver, or
    // nobody would close the dump.
    memory_.CopyHeadFrom(copy);
    EXPECT_TRUE(memory_.OwnsDriver());
    EXPECT_EQ(memory_.GetReaderPage(), copy.GetReaderPage());
    copy.Close();
  }
  // Checked after the scope so that the copy's destructor has run as well.
  EXPECT_TRUE(memory_.IsOpen());
  EXPECT_TRUE(g_DumpFile.IsOpen());
  u8 equipment[20];
  EXPECT_TRUE(memory_.GetEquipmentInfo(equipment));
}

TEST_F(MfdMemoryTest, AClosedMemoryAnswersWithoutADriver) {
  EXPECT_FALSE(memory_.IsOpen());
  EXPECT_EQ(memory_.GetStatus(false), kMfdStatusClosed);
  EXPECT_EQ(memory_.GetCapacity(), 0u);
  EXPECT_EQ(memory_.GetFreeUnits(), 0u);
  EXPECT_EQ(memory_.Reopen(), kMfdStatusClosed);
  u8 buffer[20];
  u16 read = 0;
  EXPECT_FALSE(memory_.ReadSerialSector(buffer, 20));
  EXPECT_EQ(memory_.ReadRecord(buffer, 20, &read), kMfdReadEnd);
  EXPECT_EQ(memory_.FindNextSection(nullptr, nullptr), kMfdReadEnd);
  // A closed memory still returns a command that can be read, with length 0, whereas the section
  // reader is a null pointer that callers have to test.
  EXPECT_EQ(memory_.GetCommand().length, 0);
  EXPECT_EQ(memory_.GetSectionReader(), nullptr);
  // No path set: the file dialog is cancelled and the memory stays unusable.
  EXPECT_EQ(memory_.Open(2), kMfdStatusClosed);
}

TEST_F(MfdMemoryTest, TheHeadComesFirstAndTheReaderCanBeAttachedElsewhere) {
  // The drivers copy the head from the start of the object.
  EXPECT_EQ(static_cast<const void*>(&memory_.GetHead()), static_cast<const void*>(&memory_));
  DumpFileBuilder dump(20);
  WriteSectors(dump);
  Save(dump);
  ASSERT_EQ(memory_.Open(2), kMfdStatusNearlyFull);
  // A reader on no driver reads nothing; the status still comes from the
  // memory's own driver, but the sectors are read through the reader.
  EXPECT_EQ(memory_.AttachReader(nullptr), kMfdStatusNoSerialSector);
  u8 buffer[4];
  u16 read = 0;
  EXPECT_EQ(memory_.ReadRecord(buffer, 4, &read), kMfdReadEnd);
  // Attaching the memory's own driver again restores the full status without reopening.
  EXPECT_EQ(memory_.AttachReader(memory_.GetHead().driver), kMfdStatusNearlyFull);
  // Any value but 0 would do; it makes the reset of the step visible.
  g_MfdStatusStep = 2;
  platform::ResetModuleState();  // closes the dump and resets the step
  EXPECT_EQ(g_MfdStatusStep, 0u);
  EXPECT_FALSE(g_DumpFile.IsOpen());
}
