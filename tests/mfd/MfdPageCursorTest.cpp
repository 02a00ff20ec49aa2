#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format/Checksums.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "mfd/FlashFile.h"
#include "mfd/MfdPageCursor.h"
#include "platform/ModuleState.h"
#include "support/DumpFileBuilder.h"
#include "fixtures/TempDir.h"

using testsupport::DumpFileBuilder;
using testsupport::PackPosition;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

std::vector<u8> Pattern(std::size_t length, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> bytes(length);
  for (u8& b : bytes) b = static_cast<u8>(rng());
  return bytes;
}

class MfdPageCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetModuleState();
    SetMfImageSize(0);
  }
  void TearDown() override {
    flash_.reset();
    platform::ResetModuleState();
  }

  // Maps a dump for writing (when asked) and opens the flash view on it.
  void OpenDump(const DumpFileBuilder& dump, FlashAccess access = FlashAccess::ReadWrite) {
    flash_.reset();
    SetMfImageSize(dump.ImageSize());
    g_DumpPath = dump.Save(dir_.File("dump.mfd"));
    g_DumpOpenReadOnly = access == FlashAccess::ReadWrite ? 0 : 1;
    flash_ = std::make_unique<CFlashFile>(access);
    flash_->Open();
    ASSERT_EQ(flash_->GetStatus(), 3u);
  }

  // The detail-tape bytes of the open dump.
  std::string Mfd() const {
    return std::string(reinterpret_cast<const char*>(g_MfdData), flash_->GetUnitCount() * 8);
  }
  std::string Expected(const DumpFileBuilder& dump) const {
    return dump.Bytes().substr(dump.ImageSize());
  }

  TempDir dir_;
  std::unique_ptr<CFlashFile> flash_;
};

// Writes the records with the cursor from the start of a section at page 6.
void WriteWithCursor(CFlashFile& flash, const std::vector<std::vector<u8>>& records,
                     std::vector<u32>* endAddresses = nullptr) {
  MfdPageCursor writer;
  writer.Init(&flash, true);
  ASSERT_EQ(writer.GetPage(), 6u);
  ASSERT_EQ(writer.GetUnitsUsed(), 0u);
  ASSERT_TRUE(writer.StartSectionPage(0));
  for (const std::vector<u8>& r : records) {
    u16 written = 0;
    ASSERT_EQ(writer.WriteRecord(r.data(), static_cast<u16>(r.size()), &written), 0u);
    ASSERT_EQ(written, r.size());
    if (endAddresses != nullptr) endAddresses->push_back(writer.GetByteAddress());
  }
}

// The same records packed by the test-side packer; returns the position of
// each record and the one after the last.
std::vector<PackPosition> PackWithBuilder(DumpFileBuilder& dump,
                                          const std::vector<std::vector<u8>>& records) {
  std::vector<PackPosition> positions;
  PackPosition at{6, 0, 3};
  for (const std::vector<u8>& r : records) {
    positions.push_back(at);
    at = dump.PackRecord(at, r);
  }
  positions.push_back(at);
  return positions;
}

struct PackingCase {
  const char* name;
  std::vector<std::size_t> lengths;
};

std::vector<PackingCase> PackingCases() {
  std::vector<PackingCase> cases = {
      {"nine bytes at unit 0", {9}},
      {"seven bytes fill unit 0 and add a zero unit", {7, 3}},
      {"eight bytes from unit 2 take one bit of the next unit", {7, 8, 1}},
      {"63 bytes from unit 2 fill eight units exactly", {7, 63, 2}},
      {"a record from unit 31 goes on in a type-4 page", {}},
      {"61 bytes from unit 24 fill unit 31 exactly", {}},
      {"a record across three pages", {600, 5}},
      {"one byte per unit up to the page end", {}},
  };
  // 7 bytes (units 0 and 1) then one-byte records, one unit each.
  cases[4].lengths = {7};
  for (int i = 0; i < 29; ++i) cases[4].lengths.push_back(1);  // units 2..30
  cases[4].lengths.push_back(20);                              // from unit 31
  cases[4].lengths.push_back(4);
  cases[5].lengths = {7};
  for (int i = 0; i < 22; ++i) cases[5].lengths.push_back(1);  // units 2..23
  cases[5].lengths.push_back(61);                              // 7 x 63 + 47 bits
  cases[5].lengths.push_back(6);
  for (int i = 0; i < 40; ++i) cases[7].lengths.push_back(1);
  std::mt19937 rng(12345);
  for (int c = 0; c < 4; ++c) {
    PackingCase random{"random lengths", {}};
    for (int i = 0; i < 30; ++i) random.lengths.push_back(1 + rng() % (c == 0 ? 16 : 260));
    cases.push_back(random);
  }
  return cases;
}

}  // namespace

TEST_F(MfdPageCursorTest, WriteRecordLaysRecordsIntoTheSlotsOfTheUnits) {
  for (const PackingCase& c : PackingCases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<u8>> records;
    for (std::size_t i = 0; i < c.lengths.size(); ++i)
      records.push_back(Pattern(c.lengths[i], 7 * i + 1));
    DumpFileBuilder expected(64);
    PackWithBuilder(expected, records);
    OpenDump(DumpFileBuilder(64));
    WriteWithCursor(*flash_, records);
    ASSERT_EQ(Mfd(), Expected(expected));
  }
}

TEST_F(MfdPageCursorTest, WorkedExampleBytes) {
  OpenDump(DumpFileBuilder(8));
  WriteWithCursor(*flash_, {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}});
  const std::string page = Mfd().substr(6 * 256, 24);
  EXPECT_EQ(page, std::string("\x03\x11\x22\x33\x44\x55\x66\x77"
                              "\x44\x4C\x80\x00\x00\x00\x00\x00"
                              "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
                              24));
}

TEST_F(MfdPageCursorTest, ARecordFromUnit31SealsThePageAndGoesOnAtByte1) {
  std::vector<std::vector<u8>> records = {Pattern(7, 1)};
  for (int i = 0; i < 29; ++i) records.push_back({0x5A});
  records.push_back(std::vector<u8>(20, 0xFF));  // all ones: shows every slot
  OpenDump(DumpFileBuilder(16));
  WriteWithCursor(*flash_, records);
  const std::string mfd = Mfd();
  const u8* page6 = reinterpret_cast<const u8*>(mfd.data()) + 6 * 256;
  const u8* page7 = page6 + 256;
  // Unit 31: 7 bits in byte 0, bytes 1..5 full, then the seal.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page6 + 248), 6),
            std::string("\x7F\xFF\xFF\xFF\xFF\xFF", 6));
  const u16 crc = Crc16Kermit(page6, 254);
  EXPECT_EQ(page6[254], crc & 0xFF);
  EXPECT_EQ(page6[255], crc >> 8);
  // 160 - 47 = 113 bits left: 56 in unit 0 after the type byte 4, 57 in unit 1.
  EXPECT_EQ(page7[0], 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page7 + 1), 7), std::string(7, '\xFF'));
  EXPECT_EQ(page7[8], 0x7F);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page7 + 9), 7),
            std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xC0", 7));
}

TEST_F(MfdPageCursorTest, ReadRecordReadsBackWhatThePackerLaidOut) {
  for (const PackingCase& c : PackingCases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<u8>> records;
    for (std::size_t i = 0; i < c.lengths.size(); ++i)
      records.push_back(Pattern(c.lengths[i], 3 * i + 2));
    DumpFileBuilder dump(64);
    const std::vector<PackPosition> positions = PackWithBuilder(dump, records);
    OpenDump(dump, FlashAccess::ReadOnly);
    MfdPageCursor reader;
    reader.Init(flash_.get(), false);
    ASSERT_EQ(reader.SeekSection(6, nullptr, nullptr), kMfdReadSectionStart);
    for (std::size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(reader.GetPage(), positions[i].page);
      ASSERT_EQ(reader.GetUnitIndex(), positions[i].unit);
      std::vector<u8> got(records[i].size());
      u16 read = 0;
      ASSERT_EQ(reader.ReadRecord(got.data(), static_cast<u16>(got.size()), &read), kMfdReadOk);
      ASSERT_EQ(read, got.size());
      ASSERT_EQ(got, records[i]);
      const u32 advanced = reader.AdvanceUnit();
      const bool onErasedPage = positions[i + 1].unit == 0;
      ASSERT_EQ(advanced, onErasedPage && i + 1 == records.size() ? kMfdReadEnd : kMfdReadOk);
    }
    EXPECT_EQ(reader.GetPage(), positions.back().page);
    EXPECT_EQ(reader.GetUnitIndex(), positions.back().unit);
  }
}

TEST_F(MfdPageCursorTest, ASevenByteRecordIsFollowedByAZeroUnitThatTheReaderSkips) {
  DumpFileBuilder dump(8);
  const PackPosition after = dump.PackRecord({6, 0, 3}, {1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(after.unit, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dump.Unit(6 * 32 + 1)), 8),
            std::string(8, '\0'));
  OpenDump(dump, FlashAccess::ReadOnly);
  MfdPageCursor reader;
  reader.Init(flash_.get(), false);
  ASSERT_EQ(reader.SeekSection(6, nullptr, nullptr), kMfdReadSectionStart);
  u8 got[7];
  u16 read = 0;
  ASSERT_EQ(reader.ReadRecord(got, 7, &read), kMfdReadOk);
  EXPECT_EQ(reader.AdvanceUnit(), kMfdReadOk);
  EXPECT_EQ(reader.GetUnitIndex(), 2u);
  // Reading on lands on the erased unit 2: the end of the data.
  EXPECT_EQ(reader.ReadRecord(got, 1, &read), kMfdReadEnd);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(got[0], 0);  // zero-filled
}

TEST_F(MfdPageCursorTest, ReadsInChunksContinueAtTheNextBit) {
  const std::vector<u8> record = Pattern(300, 99);
  DumpFileBuilder dump(16);
  dump.PackRecord({6, 0, 3}, record);
  OpenDump(dump, FlashAccess::ReadOnly);
  MfdPageCursor reader;
  reader.Init(flash_.get(), false);
  ASSERT_EQ(reader.SeekSection(6, nullptr, nullptr), kMfdReadSectionStart);
  std::vector<u8> got;
  for (std::size_t chunk : {4u, 4u, 1u, 7u, 63u, 121u, 100u}) {
    std::vector<u8> part(chunk);
    u16 read = 0;
    ASSERT_EQ(reader.ReadRecord(part.data(), static_cast<u16>(chunk), &read), kMfdReadOk);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, record);
}

// A read past a record's end goes on through the zero slots of the units
// the record wrote and stops at the first unwritten unit: it gives every
// whole byte that lies in written units, a byte that would cross into the
// unwritten unit not at all, and zeros after the record.
TEST_F(MfdPageCursorTest, AReadPastTheDataGivesTheWholeBytesOfTheWrittenUnits) {
  for (std::size_t length = 1; length <= 140; ++length) {
    SCOPED_TRACE(length);
    const std::vector<u8> record = Pattern(length, static_cast<u32>(length));
    DumpFileBuilder dump(8);
    const PackPosition after = dump.PackRecord({6, 0, 3}, record);
    ASSERT_EQ(after.page, 6u);
    // Unit 0 holds 56 payload bits, units 1..30 hold 63.
    const u32 writtenBits = 56 + 63 * (after.unit - 1);
    OpenDump(dump, FlashAccess::ReadOnly);
    MfdPageCursor reader;
    reader.Init(flash_.get(), false);
    ASSERT_EQ(reader.SeekSection(6, nullptr, nullptr), kMfdReadSectionStart);
    std::vector<u8> got(length + 20, 0xEE);
    u16 read = 0;
    EXPECT_EQ(reader.ReadRecord(got.data(), static_cast<u16>(got.size()), &read), kMfdReadEnd);
    EXPECT_EQ(read, writtenBits / 8);
    std::vector<u8> expected(got.size(), 0);
    std::copy(record.begin(), record.end(), expected.begin());
    EXPECT_EQ(got, expected);
  }
}

TEST_F(MfdPageCursorTest, PageStatusFollowsTypeSealAndNextPage) {
  DumpFileBuilder dump(12);
  dump.WriteSectorPage(6, 3, {1, 2, 3});
  dump.WriteSectorPage(7, 0, {4});
  dump.WriteSectorPage(8, 127, {5});
  dump.WriteSectorPage(9, 4, {6});
  dump.Page(10)[0] = 4;  // written, never sealed, last page of the data
  OpenDump(dump, FlashAccess::ReadOnly);
  MfdPageCursor cursor;
  cursor.Init(flash_.get(), false);
  EXPECT_EQ(cursor.GetPageCount(), 15u);  // 12 pages + 3 always erased
  const u32 expected[] = {5, 5, 5, 5, 5, 5, 3, 0, 4, 4, 4, 5, 5, 5, 5};
  for (u32 p = 0; p < 15; ++p) EXPECT_EQ(cursor.PeekPageStatus(p), expected[p]) << p;
  EXPECT_EQ(cursor.PeekPageStatus(15), kMfdPageDamaged);  // no such page
  EXPECT_FALSE(cursor.SelectPage(15));
}

// A page damaged in any one bit reads as damaged exactly when the next page
// is written; otherwise it reads as its (possibly changed) type, or erased
// when the flip sets bit 7 of its first byte.
TEST_F(MfdPageCursorTest, ASingleFlippedBitMakesAPageDamagedOnlyWhenTheNextPageIsWritten) {
  DumpFileBuilder dump(10);
  dump.WriteSectorPage(6, 3, Pattern(100, 5));
  OpenDump(dump);  // writable mapping: the test flips bits in place
  u8* page = g_MfdData + 6 * 256;
  u8* next = g_MfdData + 7 * 256;
  MfdPageCursor cursor;
  cursor.Init(flash_.get(), false);
  ASSERT_TRUE(cursor.SelectPage(6));
  ASSERT_EQ(cursor.GetPageStatus(), 3u);
  for (int nextWritten = 0; nextWritten < 2; ++nextWritten) {
    next[0] = nextWritten ? 0x04 : 0xFF;
    for (u32 bit = 0; bit < 256 * 8; ++bit) {
      page[bit / 8] ^= static_cast<u8>(0x80 >> (bit % 8));
      ASSERT_TRUE(cursor.SelectPage(6));
      u32 want = 0;
      if (page[0] >= 0x80) {
        want = kMfdPageErased;
      } else if (nextWritten) {
        want = kMfdPageDamaged;
      } else {
        want = page[0] == 127 ? 4 : page[0];
      }
      const u32 status = cursor.GetPageStatus();
      page[bit / 8] ^= static_cast<u8>(0x80 >> (bit % 8));
      ASSERT_EQ(status, want) << "bit " << bit << " next written " << nextWritten;
    }
  }
}

// The seal of a page read again unchanged is not checksummed again; a page
// changed in any byte since is: the answer follows the bytes, whichever
// page and cursor asked before.
TEST_F(MfdPageCursorTest, ASealCheckedOnceIsCheckedAgainWhenThePageChanges) {
  DumpFileBuilder dump(12);
  dump.WriteSectorPage(6, 3, Pattern(100, 8));
  dump.WriteSectorPage(7, 4, Pattern(100, 9));
  dump.WriteSectorPage(8, 4, Pattern(100, 10));
  OpenDump(dump);  // writable mapping: the test changes bytes in place
  u8* page = g_MfdData + 6 * 256;
  MfdPageCursor cursor;
  cursor.Init(flash_.get(), false);
  MfdPageCursor other;
  other.Init(flash_.get(), false);
  for (u32 offset : {0u, 1u, 100u, 253u, 254u, 255u}) {
    SCOPED_TRACE(offset);
    ASSERT_TRUE(cursor.SelectPage(6));
    ASSERT_EQ(cursor.GetPageStatus(), 3u);
    ASSERT_EQ(cursor.GetPageStatus(), 3u);
    page[offset] ^= 0x01;
    ASSERT_TRUE(cursor.SelectPage(6));
    EXPECT_EQ(cursor.GetPageStatus(), kMfdPageDamaged);
    ASSERT_TRUE(other.SelectPage(6));
    EXPECT_EQ(other.GetPageStatus(), kMfdPageDamaged);
    ASSERT_TRUE(other.SelectPage(7));
    EXPECT_EQ(other.GetPageStatus(), 4u);
    page[offset] ^= 0x01;
    ASSERT_TRUE(other.SelectPage(6));
    EXPECT_EQ(other.GetPageStatus(), 3u);
  }
}

TEST_F(MfdPageCursorTest, ReadingIntoAnotherPageTakesItsStatus) {
  struct Case {
    const char* name;
    int nextPage;  // what follows page 6: 0 erased, 1 section start, 2 damaged
    u32 result;
  };
  const Case cases[] = {
      {"erased page", 0, kMfdReadEnd},
      {"section start", 1, kMfdReadSectionStart},
      {"damaged page", 2, kMfdReadDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DumpFileBuilder dump(12);
    // A record that ends exactly in unit 30 leaves nothing for page 7.
    // 249 bytes leave one zero slot in unit 31; the next byte needs page 7.
    PackPosition at = dump.PackRecord({6, 0, 3}, Pattern(249, 1));
    ASSERT_EQ(at.page, 7u);
    ASSERT_EQ(at.unit, 0u);
    if (c.nextPage == 1) dump.WriteSectorPage(7, 3, {9});
    if (c.nextPage == 2) {
      dump.WriteSectorPage(7, 4, {9});
      dump.Page(7)[20] ^= 1;
      dump.WriteSectorPage(8, 4, {9});
    }
    OpenDump(dump, FlashAccess::ReadOnly);
    MfdPageCursor reader;
    reader.Init(flash_.get(), false);
    ASSERT_EQ(reader.SeekSection(6, nullptr, nullptr), kMfdReadSectionStart);
    std::vector<u8> got(260);
    u16 read = 0;
    EXPECT_EQ(reader.ReadRecord(got.data(), 260, &read), c.result);
    EXPECT_EQ(read, 249u);  // 1,993 payload bits of page 6
  }
}

TEST_F(MfdPageCursorTest, AdvanceUnitReportsTheNextSection) {
  DumpFileBuilder dump(12);
  PackPosition at = dump.PackRecord({6, 0, 3}, {1, 2, 3});
  dump.SealPage(6);
  dump.PackRecord({7, 0, 3}, {4, 5});
  OpenDump(dump, FlashAccess::ReadOnly);
  MfdPageCursor reader;
  reader.Init(flash_.get(), false);
  ASSERT_EQ(reader.SeekSection(6, nullptr, nullptr), kMfdReadSectionStart);
  u8 got[3];
  u16 read = 0;
  ASSERT_EQ(reader.ReadRecord(got, 3, &read), kMfdReadOk);
  EXPECT_EQ(reader.AdvanceUnit(), kMfdReadOk);
  EXPECT_EQ(reader.GetUnitIndex(), at.unit);
  ASSERT_TRUE(reader.SkipUnits(31 - at.unit));
  EXPECT_EQ(reader.GetUnitIndex(), 31u);
  // The sealed page's zero units read as zero bytes; moving on after them
  // lands on unit 0 of the next section.
  ASSERT_EQ(reader.ReadRecord(got, 1, &read), kMfdReadOk);
  EXPECT_EQ(reader.AdvanceUnit(), kMfdReadSectionStart);
  EXPECT_EQ(reader.GetPage(), 7u);
}

TEST_F(MfdPageCursorTest, SkipUnitsMovesAcrossPagesOntoReadablePagesOnly) {
  DumpFileBuilder dump(16);
  for (u32 p = 6; p <= 10; ++p) dump.WriteSectorPage(p, p == 6 ? 3 : 4, {static_cast<u8>(p)});
  OpenDump(dump, FlashAccess::ReadOnly);
  MfdPageCursor reader;
  reader.Init(flash_.get(), false);
  ASSERT_TRUE(reader.GoToPage(10));
  ASSERT_TRUE(reader.SkipUnits(-1));
  EXPECT_EQ(reader.GetPage(), 9u);
  EXPECT_EQ(reader.GetUnitIndex(), 31u);
  ASSERT_TRUE(reader.SkipUnits(1));
  EXPECT_EQ(reader.GetPage(), 10u);
  EXPECT_EQ(reader.GetUnitIndex(), 0u);
  EXPECT_FALSE(reader.SkipUnits(32));              // page 11 is erased
  EXPECT_FALSE(reader.SkipUnits(-(10 * 32) - 1));  // before unit 0
  EXPECT_FALSE(reader.SkipUnits(0x7FFFFFFF));
  EXPECT_EQ(reader.GetPage(), 10u);  // a refused move changes nothing
  EXPECT_EQ(reader.GetUnitIndex(), 0u);
  ASSERT_TRUE(reader.SkipUnits(-(4 * 32)));
  EXPECT_EQ(reader.GetPage(), 6u);
  EXPECT_FALSE(reader.SkipUnits(-1));  // page 5 is erased
}

TEST_F(MfdPageCursorTest, FindEndFindsTheUnitAfterTheWrittenData) {
  {
    OpenDump(DumpFileBuilder(40));
    MfdPageCursor writer;
    writer.Init(flash_.get(), true);
    EXPECT_EQ(writer.GetPage(), 6u);  // an empty memory
    EXPECT_EQ(writer.GetUnitsUsed(), 0u);
    EXPECT_EQ(writer.GetByteAddress(), 6u * 256);
  }
  std::mt19937 rng(77);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::vector<u8>> records;
    const int count = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i) records.push_back(Pattern(1 + rng() % 200, rng()));
    OpenDump(DumpFileBuilder(80));
    std::vector<u32> ends;
    WriteWithCursor(*flash_, records, &ends);
    MfdPageCursor fresh;
    fresh.Init(flash_.get(), true);
    EXPECT_EQ(fresh.GetByteAddress(), ends.back());
  }
}

// A written unit followed by an erased one is the end only when the four
// pages after it are erased: a hole (units 15..31 of page 24 never written)
// followed by exactly three erased pages and more data is passed over, one
// followed by four is the end. In a memory of 40 pages (1,376 units with the
// slack) the search looks at unit 783, the hole's first, before any other.
TEST_F(MfdPageCursorTest, FindEndLooksFourPagesPastAHole) {
  struct Case {
    u32 erasedPages;  // after page 24
    u32 endUnit;
  };
  const Case cases[] = {{3, 36 * 32}, {4, 24 * 32 + 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.erasedPages);
    DumpFileBuilder dump(40);
    auto writePage = [&](u32 page, u32 units) {
      for (u32 u = 0; u < units; ++u) std::memset(dump.Unit(page * 32 + u), 0x11, 8);
    };
    for (u32 page = 6; page < 24; ++page) {
      writePage(page, 32);
      dump.SealPage(page);
    }
    writePage(24, 15);  // the hole: units 15..31 stay erased
    for (u32 page = 25 + c.erasedPages; page < 36; ++page) {
      writePage(page, 32);
      dump.SealPage(page);
    }
    OpenDump(dump);
    ASSERT_EQ(flash_->GetCapacity(), 40u * 32 + 96);
    MfdPageCursor writer;
    writer.Init(flash_.get(), true);
    EXPECT_EQ(writer.GetByteAddress(), c.endUnit * 8);
  }
}

TEST_F(MfdPageCursorTest, CheckEndKeepsAKnownEndAndNoticesNewData) {
  OpenDump(DumpFileBuilder(40));
  MfdPageCursor writer;
  writer.Init(flash_.get(), true);
  ASSERT_TRUE(writer.StartSectionPage(0));
  u16 written = 0;
  const std::vector<u8> record = Pattern(50, 1);
  ASSERT_EQ(writer.WriteRecord(record.data(), 50, &written), 0u);
  const u32 end = writer.GetByteAddress();
  EXPECT_TRUE(writer.CheckEnd());
  writer.Init(flash_.get(), true);
  EXPECT_EQ(writer.GetByteAddress(), end);

  // Another writer moves the end on: the first one's stored end is stale.
  MfdPageCursor other;
  other.Init(flash_.get(), true);
  ASSERT_EQ(other.WriteRecord(record.data(), 50, &written), 0u);
  EXPECT_FALSE(writer.CheckEnd());
  writer.Init(flash_.get(), true);
  EXPECT_EQ(writer.GetByteAddress(), other.GetByteAddress());

  MfdPageCursor unused;
  EXPECT_FALSE(unused.CheckEnd());  // no position yet
}

TEST_F(MfdPageCursorTest, StartSectionPageClosesThePreviousPageWhenAsked) {
  for (u8 closePrevious : {u8{0}, u8{1}}) {
    SCOPED_TRACE(static_cast<int>(closePrevious));
    OpenDump(DumpFileBuilder(20));
    MfdPageCursor writer;
    writer.Init(flash_.get(), true);
    ASSERT_TRUE(writer.StartSectionPage(0));
    u16 written = 0;
    const std::vector<u8> record = Pattern(30, 2);
    ASSERT_EQ(writer.WriteRecord(record.data(), 30, &written), 0u);
    ASSERT_TRUE(writer.StartSectionPage(closePrevious));
    EXPECT_EQ(writer.GetPage(), 7u);
    MfdPageCursor reader;
    reader.Init(flash_.get(), false);
    EXPECT_EQ(reader.PeekPageStatus(6), 3u);  // the next page is still erased
    ASSERT_EQ(writer.WriteRecord(record.data(), 30, &written), 0u);
    // Once page 7 is written, an unsealed page 6 counts as damaged.
    EXPECT_EQ(reader.PeekPageStatus(6), closePrevious ? 3u : kMfdPageDamaged);
    EXPECT_EQ(reader.PeekPageStatus(7), 3u);
    if (closePrevious) {
      const u8* page6 = g_MfdData + 6 * 256;
      for (u32 i = 4 * 8; i < 254; ++i)
        ASSERT_EQ(page6[i], 0) << i;  // zero from the first free unit
    }
  }
}

TEST_F(MfdPageCursorTest, StartSectionPageOnAnEmptyMemoryWritesNoOtherPage) {
  OpenDump(DumpFileBuilder(20));
  MfdPageCursor writer;
  writer.Init(flash_.get(), true);
  ASSERT_TRUE(writer.StartSectionPage(1));
  EXPECT_EQ(writer.GetPage(), 6u);
  u16 written = 0;
  const u8 record[3] = {1, 2, 3};
  ASSERT_EQ(writer.WriteRecord(record, 3, &written), 0u);
  const std::string mfd = Mfd();
  EXPECT_EQ(mfd.substr(0, 6 * 256), std::string(6 * 256, '\xFF'));  // pages 0..5 untouched
  EXPECT_EQ(static_cast<u8>(mfd[6 * 256]), 3);
}

TEST_F(MfdPageCursorTest, WritesToAReadOnlyViewFailWithoutTouchingTheFile) {
  DumpFileBuilder dump(20);
  OpenDump(dump, FlashAccess::ReadOnly);
  MfdPageCursor writer;
  writer.Init(flash_.get(), true);
  u16 written = 0;
  const u8 record[3] = {1, 2, 3};
  EXPECT_TRUE(writer.StartSectionPage(1));  // only the buffer changes
  EXPECT_EQ(writer.WriteRecord(record, 3, &written), 1u);
  EXPECT_EQ(writer.SealPage(), 1u);
  flash_->Close();
  EXPECT_EQ(ReadFileBytes(dir_.File("dump.mfd")), dump.Bytes());
}

namespace {

// Sections at pages 6 (3 pages), 9 (1), 10 (2) and 35 (1), after 20 erased
// pages; page 13 is a damaged continuation page.
DumpFileBuilder SectionedDump() {
  DumpFileBuilder dump(60);
  dump.WriteSectorPage(0, 0, {1});
  dump.WriteSectorPage(1, 0, {1});
  dump.WriteSectorPage(2, 0, {1});
  dump.WriteSectorPage(3, 1, {2});
  dump.WriteSectorPage(4, 1, {2});
  dump.WriteSectorPage(5, 1, {2});
  const u8 types[] = {3, 4, 4, 3, 3, 4, 3, 4};  // pages 6..13
  for (u32 i = 0; i < 8; ++i) dump.WriteSectorPage(6 + i, types[i], {static_cast<u8>(i)});
  dump.Page(13)[100] ^= 0x10;
  dump.WriteSectorPage(14, 4, {7});
  dump.WriteSectorPage(35, 3, {8});  // after pages 15..34 erased (20)
  return dump;
}

struct CancelAfter {
  static int calls;
  static void Callback(u8* flag) {
    if (++calls >= 3) *flag = 1;
  }
};
int CancelAfter::calls = 0;

}  // namespace

TEST_F(MfdPageCursorTest, ForwardScanVisitsEverySectionStart) {
  OpenDump(SectionedDump(), FlashAccess::ReadOnly);
  MfdPageCursor reader;
  reader.Init(flash_.get(), false);
  ASSERT_EQ(reader.SeekSection(0, nullptr, nullptr), kMfdReadEnd);  // page 0 is a sector
  std::vector<u32> found;
  std::vector<bool> damaged;
  u32 r = 0;
  while ((r = reader.FindNextSection(nullptr, nullptr)) == kMfdReadSectionStart) {
    found.push_back(reader.GetPage());
    damaged.push_back(reader.HasSeenDamage());
    EXPECT_EQ(reader.GetUnitIndex(), 0u);
  }
  EXPECT_EQ(r, kMfdReadEnd);
  EXPECT_EQ(found, (std::vector<u32>{6, 9, 10, 12, 35}));
  EXPECT_EQ(damaged, (std::vector<bool>{false, false, false, false, true}));
}

TEST_F(MfdPageCursorTest, ForwardScanGivesUpAfter21ErasedPages) {
  DumpFileBuilder dump(60);
  dump.WriteSectorPage(6, 3, {1});
  dump.WriteSectorPage(28, 3, {2});  // after 21 erased pages (7..27)
  OpenDump(dump, FlashAccess::ReadOnly);
  MfdPageCursor reader;
  reader.Init(flash_.get(), false);
  ASSERT_EQ(reader.SeekSection(6, nullptr, nullptr), kMfdReadSectionStart);
  EXPECT_EQ(reader.FindNextSection(nullptr, nullptr), kMfdReadEnd);
  ASSERT_TRUE(reader.GoToPage(7));
  EXPECT_EQ(reader.FindNextSection(nullptr, nullptr), kMfdReadSectionStart);  // 20 erased
  EXPECT_EQ(reader.GetPage(), 28u);
}

TEST_F(MfdPageCursorTest, BackwardScanStopsAtTheSectorsAndAfterSixErasedPages) {
  OpenDump(SectionedDump(), FlashAccess::ReadOnly);
  MfdPageCursor reader;
  reader.Init(flash_.get(), false);
  ASSERT_EQ(reader.SeekSection(11, nullptr, nullptr), kMfdReadSectionStart);
  EXPECT_EQ(reader.GetPage(), 10u);
  std::vector<u32> found;
  while (reader.FindPreviousSection(nullptr, nullptr) == kMfdReadSectionStart)
    found.push_back(reader.GetPage());
  EXPECT_EQ(found, (std::vector<u32>{9, 6}));
  EXPECT_EQ(reader.GetPage(), 5u);  // stopped on the equipment sector
  // From page 35, the 20 erased pages before it end the scan.
  ASSERT_TRUE(reader.GoToPage(35));
  EXPECT_EQ(reader.FindPreviousSection(nullptr, nullptr), kMfdReadEnd);
  EXPECT_EQ(reader.GetPage(), 29u);  // the sixth erased page, 34..29
  // SeekSection from the damaged page goes back over it.
  EXPECT_EQ(reader.SeekSection(14, nullptr, nullptr), kMfdReadSectionStart);
  EXPECT_EQ(reader.GetPage(), 12u);
  EXPECT_TRUE(reader.HasSeenDamage());
}

TEST_F(MfdPageCursorTest, ScansStopWhenTheCancelFlagIsSet) {
  OpenDump(SectionedDump(), FlashAccess::ReadOnly);
  MfdPageCursor reader;
  reader.Init(flash_.get(), false);
  u8 flag = 0;
  CancelAfter::calls = 0;
  EXPECT_EQ(reader.FindNextSection(&CancelAfter::Callback, &flag), kMfdScanCancelled);
  EXPECT_EQ(reader.GetPage(), 2u);  // two pages moved before the third call
  flag = 1;
  EXPECT_EQ(reader.SeekSection(9, nullptr, &flag), kMfdScanCancelled);
  EXPECT_EQ(reader.FindPreviousSection(nullptr, &flag), kMfdScanCancelled);
  EXPECT_EQ(g_MfdScanHook, &MfdScanIdle);
}

TEST_F(MfdPageCursorTest, ReaderInitStepsOverDamagedPages) {
  DumpFileBuilder dump(10);
  dump.WriteSectorPage(0, 0, {1});
  dump.Page(0)[10] ^= 1;
  dump.WriteSectorPage(1, 0, {1});
  dump.Page(1)[10] ^= 1;
  dump.WriteSectorPage(2, 0, {1});
  OpenDump(dump, FlashAccess::ReadOnly);
  MfdPageCursor reader;
  reader.Init(flash_.get(), false);
  EXPECT_EQ(reader.GetPage(), 2u);
  EXPECT_EQ(reader.GetUnitIndex(), 0u);
}

TEST_F(MfdPageCursorTest, ReadRawReadsByByteAddress) {
  DumpFileBuilder dump(8);
  for (u32 i = 0; i < 256; ++i) dump.Page(1)[i] = static_cast<u8>(i);
  dump.Page(7)[255] = 0x42;
  OpenDump(dump, FlashAccess::ReadOnly);
  MfdPageCursor cursor;
  cursor.Init(flash_.get(), false);
  u8 out[20];
  u16 read = 0;
  ASSERT_TRUE(cursor.ReadRaw(out, 256 + 5, 20, &read));
  EXPECT_EQ(read, 20);
  for (u32 i = 0; i < 20; ++i) EXPECT_EQ(out[i], 5 + i);
  ASSERT_TRUE(cursor.ReadRaw(out, 8 * 256 - 4, 8, &read));  // past the end: erased
  EXPECT_EQ(out[3], 0x42);
  EXPECT_EQ(out[4], 0xFF);
}

// Random damage and truncation of a dump written by the cursor itself: every
// read, scan and end search stays inside the memory and gives one of its
// documented results; the read-only view never changes the file.
TEST_F(MfdPageCursorTest, CorruptAndTruncatedDumpsNeverBreakAReader) {
  OpenDump(DumpFileBuilder(48));
  {
    MfdPageCursor writer;
    writer.Init(flash_.get(), true);
    std::mt19937 rng(4242);
    for (int section = 0; section < 6; ++section) {
      ASSERT_TRUE(writer.StartSectionPage(section % 2));
      for (int i = 0; i < 12; ++i) {
        const std::vector<u8> r = Pattern(1 + rng() % 120, rng());
        u16 written = 0;
        ASSERT_EQ(writer.WriteRecord(r.data(), static_cast<u16>(r.size()), &written), 0u);
      }
    }
  }
  const std::string clean = Mfd();
  flash_.reset();

  std::mt19937 rng(99);
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = clean;
    const int mode = round % 3;
    if (mode != 1) {
      const int flips = 1 + static_cast<int>(rng() % 40);
      for (int f = 0; f < flips; ++f)
        bytes[rng() % bytes.size()] ^= static_cast<char>(1u << (rng() % 8));
    }
    if (mode == 2) {
      for (int f = 0; f < 3; ++f) {
        const std::size_t at = (rng() % (bytes.size() / 256)) * 256;
        for (std::size_t i = 0; i < 256; ++i) bytes[at + i] = static_cast<char>(rng());
      }
    }
    if (mode != 0) bytes.resize(rng() % (bytes.size() + 1));
    const std::string path = dir_.File("fuzz.mfd");
    testsupport::WriteFileBytes(path, bytes);
    if (bytes.empty()) continue;  // an empty file does not map at all
    g_DumpPath = path;
    g_DumpOpenReadOnly = 1;
    CFlashFile flash;
    flash.Open();

    MfdPageCursor writer;
    writer.Init(&flash, true);
    (void)writer.CheckEnd();
    MfdPageCursor reader;
    reader.Init(&flash, false);
    for (u32 p = 0; p < reader.GetPageCount() + 1; ++p) {
      const u32 s = reader.PeekPageStatus(p);
      ASSERT_LE(s, 127u);
    }
    u8 buffer[600];
    int sections = 0;
    while (reader.FindNextSection(nullptr, nullptr) == kMfdReadSectionStart && ++sections < 100) {
      for (int i = 0; i < 200; ++i) {
        u16 read = 0;
        const u16 length = static_cast<u16>(rng() % sizeof buffer);
        const u32 r = reader.ReadRecord(buffer, length, &read);
        ASSERT_TRUE(r == 0 || r == 2 || r == 3 || r == 4) << r;
        ASSERT_LE(read, length);
        if (r != 0) break;
        const u32 a = reader.AdvanceUnit();
        ASSERT_TRUE(a == 0 || a == 2 || a == 3 || a == 4) << a;
        if (a != 0) break;
      }
      (void)reader.SkipUnits(static_cast<i32>(rng() % 200) - 100);
      ASSERT_LT(reader.GetUnitIndex(), 32u);
    }
    const u32 back = reader.FindPreviousSection(nullptr, nullptr);
    ASSERT_TRUE(back == 2 || back == 4);
    flash.Close();
    ASSERT_EQ(ReadFileBytes(path), bytes);
  }
}
