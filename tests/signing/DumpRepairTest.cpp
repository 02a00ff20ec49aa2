#include "signing/DumpRepair.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/FiscalMemoryImageBuilder.h"
#include "fixtures/TempDir.h"
#include "format/MapFile.h"
#include "format/TextFile.h"
#include "format/VirtualPrinter.h"
#include "platform/ModuleState.h"
#include "signing/SignatureTrailer.h"
#include "tavidrel.h"

using testsupport::FiscalMemoryImageBuilder;
using testsupport::ListDirectory;
using testsupport::ReadFileBytes;
using testsupport::TestCrc16Kermit;
using testsupport::WriteFileBytes;

namespace {

using Page = std::array<u8, 256>;

constexpr u32 kDefaultOffset = 0x80000;
constexpr u32 kLargeOffset = 0x100000;

// Seals a page with a CRC computed on the test side (bitwise, from the
// definition of CRC-16/KERMIT).
void Seal(Page& p) {
  const u16 crc = TestCrc16Kermit(p.data(), 254);
  p[254] = static_cast<u8>(crc & 0xFF);
  p[255] = static_cast<u8>(crc >> 8);
}

// A sealed page of a type with every unit written (bit 7 of each unit's
// first byte clear) and content that differs per seed.
Page DataPage(u8 type, u32 seed) {
  Page p{};
  p[0] = type;
  for (u32 i = 1; i < 254; ++i) p[i] = static_cast<u8>((i * 31 + seed * 17 + 5) & 0xFF);
  for (u32 unit = 1; unit < 32; ++unit) p[unit * 8] &= 0x7F;
  Seal(p);
  return p;
}

// A section start page, its header packed as the tape stores it.
Page SectionPage(u32 coo, u32 time, u8 kind, u32 seed) {
  Page p = DataPage(3, seed);
  for (int i = 0; i < 4; ++i) p[1 + i] = static_cast<u8>(coo >> (8 * i));
  p[5] = static_cast<u8>(time);
  p[6] = static_cast<u8>(time >> 8);
  p[7] = static_cast<u8>(time >> 16);
  const u8 b3 = static_cast<u8>(time >> 24);
  p[8] = static_cast<u8>(b3 >> 1);
  p[9] = static_cast<u8>((kind >> 1) | ((b3 & 1) << 7));
  p[10] = static_cast<u8>((p[10] & 0x7F) | ((kind & 1) << 7));
  Seal(p);
  return p;
}

Page Filled(u8 value) {
  Page p;
  p.fill(value);
  return p;
}

// The Z reductions of FiscalMemoryImageBuilder::PutTypicalMemory.
u32 ZCoo(u32 crz) { return 100 * crz + 7; }
u32 ZTime(u32 crz) { return FiscalMemoryImageBuilder::kTypicalTime + 86400 * crz; }
Page ZSection(u32 crz, u32 seed) { return SectionPage(ZCoo(crz), ZTime(crz), 1, seed); }

std::string Tape(const std::vector<Page>& pages) {
  std::string s;
  for (const Page& p : pages) s.append(reinterpret_cast<const char*>(p.data()), p.size());
  return s;
}

// Two sector pages, then a section of three continuation pages for each of
// the Z reductions listed, then an open (erased) page.
std::vector<Page> TapeOfSections(const std::vector<u32>& crzs) {
  std::vector<Page> pages = {DataPage(0, 1), DataPage(1, 2)};
  for (u32 crz : crzs) {
    pages.push_back(ZSection(crz, 10 * crz));
    for (u32 k = 1; k <= 3; ++k) pages.push_back(DataPage(4, 10 * crz + k));
  }
  pages.push_back(Filled(0xFF));
  return pages;
}

// Compares two files' bytes and reports the first difference (not the
// megabytes themselves).
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << i << " (0x" << std::hex << i
                                       << ")";
}

class DumpRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetModuleState();
    fm_.PutTypicalMemory(3);
  }
  void TearDown() override { platform::ResetModuleState(); }

  std::string Path() const { return dir_.File("x.mfd"); }
  std::string Image() const { return std::string(fm_.Stored().begin(), fm_.Stored().end()); }

  std::string WriteDump(const std::vector<Page>& pages, const std::string& extra = std::string()) {
    EXPECT_TRUE(fm_.WriteDump(Path(), Tape(pages) + extra));
    return Path();
  }

  // Runs the check and asserts that the dump itself is unchanged.
  DumpCheckResult Check(std::string* readPath = nullptr) {
    const std::string before = ReadFileBytes(Path());
    const DumpCheckResult result = CheckAndRepairDump(Path().c_str(), readPath);
    EXPECT_TRUE(SameBytes(ReadFileBytes(Path()), before)) << "the dump itself was changed";
    return result;
  }

  // Checks a dump that must be repaired and returns the repaired copy.
  std::string Repaired() {
    std::string readPath;
    EXPECT_EQ(Check(&readPath), DumpCheckResult::kRepaired);
    EXPECT_EQ(readPath, Path() + ".tvmrkfix");
    EXPECT_EQ(ListDirectory(dir_.Path()), (std::vector<std::string>{"x.mfd", "x.mfd.tvmrkfix"}));
    return ReadFileBytes(Path() + ".tvmrkfix");
  }

  void ExpectClean() {
    std::string readPath;
    EXPECT_EQ(Check(&readPath), DumpCheckResult::kClean);
    EXPECT_EQ(readPath, Path());
    EXPECT_EQ(ListDirectory(dir_.Path()), std::vector<std::string>{"x.mfd"});
    EXPECT_TRUE(RepairSectionList().empty());
    EXPECT_TRUE(RepairZList().empty());
  }

  testsupport::TempDir dir_;
  FiscalMemoryImageBuilder fm_;
};

// ---- Clean dumps ---------------------------------------------------------------

TEST_F(DumpRepairTest, CleanDumpIsReportedCleanAndNothingIsWritten) {
  WriteDump(TapeOfSections({1, 2, 3}));
  ExpectClean();
}

TEST_F(DumpRepairTest, OpenPagesWithABadCrcAreNotDamage) {
  std::vector<Page> pages = TapeOfSections({1, 2, 3});
  Page open = DataPage(4, 99);
  for (u32 i = 248; i < 256; ++i) open[i] = 0xFF;  // last unit never written
  open[100] ^= 0x10;
  pages.push_back(open);
  WriteDump(pages);
  ExpectClean();
}

TEST_F(DumpRepairTest, ScannerMadeImageIsNeverTouched) {
  // An erased fiscal memory, the sector pages with "PDF-417", then bytes that
  // are not pages at all and a long zero run.
  FiscalMemoryImageBuilder erased;
  fm_ = erased;
  Page serial{};
  std::memcpy(serial.data() + 1, "PDF-417", 7);
  Seal(serial);
  std::vector<Page> pages = {serial, serial, serial};
  for (u32 i = 0; i < 8; ++i) pages.push_back(DataPage(4, i));
  pages[5][77] ^= 0x01;                // one flipped bit
  pages[6][12] ^= 0x03;                // two flipped bits
  for (u32 i = 0; i < 600; ++i) pages.push_back(Filled(0x00));
  pages.push_back(Filled(0xFF));
  WriteDump(pages, "tail");
  ExpectClean();
}

// ---- Geometry ------------------------------------------------------------------

TEST(DumpRepairGeometry, ModelNameAndDataOffset) {
  struct Case {
    std::vector<std::string> copies;  // model of each identification copy; "" = erased copy
    std::string model;
    u32 offset;
  };
  const Case cases[] = {
      {{"RQ-9600 LN KZ", "", ""}, "RQ-9600 LN KZ", kLargeOffset},
      {{"RQ-9800 LN KZ 2", "", ""}, "RQ-9800 LN KZ 2", kLargeOffset},
      {{"7193-QJ2", "", ""}, "7193-QJ2", kLargeOffset},
      {{"7193-QJ3", "", ""}, "7193-QJ3", kDefaultOffset},
      {{"RQ-9600 LN K", "", ""}, "RQ-9600 LN K", kDefaultOffset},
      {{"TV-1000 FI", "RQ-9600 LN KZ", ""}, "TV-1000 FI", kDefaultOffset},
      {{"", "RQ-9600 LN KZ", "TV-1000 FI"}, "RQ-9600 LN KZ", kLargeOffset},
      {{"", "", "7193-QJ2"}, "7193-QJ2", kLargeOffset},
      {{"", "", ""}, "", kDefaultOffset},
  };
  for (const Case& c : cases) {
    FiscalMemoryImageBuilder fm;
    for (u32 copy = 0; copy < 3; ++copy) {
      if (c.copies[copy].empty()) continue;
      testsupport::MfIdentificationFields id;
      id.model = c.copies[copy];
      fm.PutIdentification(copy, id);
    }
    // The builder blank-pads the 20-character field.
    const std::string name = DumpModelName(fm.Stored().data(), fm.Stored().size());
    EXPECT_EQ(name.substr(0, c.model.size()), c.model) << c.copies[0];
    EXPECT_EQ(DumpDataOffset(name), c.offset) << c.model;
  }
  // A head cut short reads as erased.
  FiscalMemoryImageBuilder fm;
  testsupport::MfIdentificationFields id;
  id.model = "RQ-9600 LN KZ";
  fm.PutIdentification(0, id);
  EXPECT_EQ(DumpModelName(fm.Stored().data(), 50), "RQ-960");
  EXPECT_EQ(DumpModelName(fm.Stored().data(), 10), "");
}

TEST_F(DumpRepairTest, LargeModelIsCheckedFromOneMegabyte) {
  // The large memory has records (not pages) between 512 KB and 1 MB: a
  // check from 512 KB would see them as damaged pages.
  fm_ = FiscalMemoryImageBuilder(testsupport::MfGeometry::Large());
  fm_.PutTypicalMemory(3);
  testsupport::MfIdentificationFields id;
  id.model = "RQ-9600 LN KZ";
  for (u32 copy = 0; copy < 3; ++copy) fm_.PutIdentification(copy, id);
  ASSERT_EQ(fm_.Stored().size(), kLargeOffset);
  std::vector<Page> pages = TapeOfSections({1, 2, 3});
  WriteDump(pages);
  ExpectClean();

  // A flipped bit in the tape is found at the 1 MB offset and mended.
  const std::string original = Image() + Tape(pages);
  pages[4][9] ^= 0x20;
  WriteDump(pages);
  EXPECT_TRUE(SameBytes(Repaired(), original));
}

TEST_F(DumpRepairTest, SectionHeaderPacking) {
  // The worked example of the header description.
  Page p{};
  WriteSectionStartHeader(p.data(), 0x00012345, EcfTime(0x659B1E25), 1);
  const std::vector<u8> expected = {0x45, 0x23, 0x01, 0x00, 0x25, 0x1E, 0x9B, 0x32, 0x80};
  EXPECT_EQ(std::vector<u8>(p.begin() + 1, p.begin() + 10), expected);
  EXPECT_EQ(p[10] & 0x80, 0x80);
  // Reading inverts the test-side packing for every kind and both parities.
  for (u32 kind = 0; kind < 256; kind += 51) {
    for (u32 time : {0x659B1E25u, 0x649B1E25u, 0xF48656FFu, 0u}) {
      const Page s = SectionPage(0xA1B2C3D4, time, static_cast<u8>(kind), kind);
      const RepairRecord r = ReadSectionStartHeader(s.data());
      EXPECT_EQ(r.coo, 0xA1B2C3D4u);
      EXPECT_EQ(r.time.value, time);
      EXPECT_EQ(r.kind, kind);
    }
  }
}

// ---- Gap copy ------------------------------------------------------------------

TEST_F(DumpRepairTest, ZeroRunsOfAtLeast512PagesAreCutWithTheErasedPagesBefore) {
  struct Case {
    u32 zeroPages;
    bool cut;
    u32 zeroPagesLeft;  // of the run, after the cuts
  };
  const Case cases[] = {{511, false, 511}, {512, true, 0}, {513, true, 1}, {1023, true, 511}, {1024, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zeroPages);
    for (const std::string& name : ListDirectory(dir_.Path())) ::unlink(dir_.File(name).c_str());
    const std::vector<Page> head = {DataPage(0, 1), DataPage(1, 2), ZSection(1, 3), DataPage(4, 4)};
    const std::vector<Page> erased = {Filled(0xFF), Filled(0xFF), Filled(0xFF)};
    const std::vector<Page> after = {ZSection(2, 5), DataPage(4, 6), Filled(0xFF)};
    std::vector<Page> pages = head;
    pages.insert(pages.end(), erased.begin(), erased.end());
    for (u32 i = 0; i < c.zeroPages; ++i) pages.push_back(Filled(0x00));
    pages.insert(pages.end(), after.begin(), after.end());
    WriteDump(pages);
    if (!c.cut) {
      ExpectClean();
      continue;
    }
    std::vector<Page> expected = head;
    for (u32 i = 0; i < c.zeroPagesLeft; ++i) expected.push_back(Filled(0x00));
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_TRUE(SameBytes(Repaired(), Image() + Tape(expected)));
  }
}

TEST_F(DumpRepairTest, GapCutNeverReachesIntoTheFiscalMemory) {
  // The last 256 bytes of the image are erased (stored 0xFF), like a page.
  ASSERT_EQ(Image().substr(kDefaultOffset - 256), std::string(256, '\xFF'));
  std::vector<Page> pages = {Filled(0xFF)};
  for (u32 i = 0; i < 512; ++i) pages.push_back(Filled(0x00));
  const std::vector<Page> rest = {DataPage(0, 1), DataPage(1, 2), ZSection(1, 3)};
  pages.insert(pages.end(), rest.begin(), rest.end());
  WriteDump(pages, "xyz");
  EXPECT_TRUE(SameBytes(Repaired(), Image() + Tape(rest) + "xyz"));
}

TEST_F(DumpRepairTest, GapCopyAndBitRepairTogether) {
  std::vector<Page> pages = {DataPage(0, 1), DataPage(1, 2), ZSection(1, 3)};
  for (u32 i = 0; i < 512; ++i) pages.push_back(Filled(0x00));
  pages.push_back(DataPage(4, 4));
  pages.push_back(Filled(0xFF));
  const std::vector<Page> expected = {pages[0], pages[1], pages[2], pages[515], pages[516]};
  pages[515][200] ^= 0x40;
  WriteDump(pages);
  EXPECT_TRUE(SameBytes(Repaired(), Image() + Tape(expected)));
}

// ---- Single-bit correction ---------------------------------------------------

TEST(DumpRepairPages, EverySingleBitFlipOfAPageIsRestored) {
  const Page good = DataPage(4, 7);
  Page page = good;
  EXPECT_FALSE(FixSingleBitError(page.data())) << "a good page is not corrected";
  EXPECT_EQ(page, good);
  for (u32 bit = 0; bit < 256 * 8; ++bit) {  // 254 x 8 data bits, then the CRC bytes
    page = good;
    page[bit / 8] ^= static_cast<u8>(1u << (bit % 8));
    ASSERT_FALSE(IsPageCrcGood(page.data())) << bit;
    ASSERT_TRUE(FixSingleBitError(page.data())) << bit;
    ASSERT_EQ(page, good) << bit;
  }
}

TEST(DumpRepairPages, TwoFlippedBitsAreNotCorrected) {
  const Page good = DataPage(127, 3);
  for (u32 second : {1u, 9u, 100u, 253u, 254u * 8 + 3, 255u * 8 + 7}) {
    Page page = good;
    page[0] ^= 0x02;
    page[second / 8] ^= static_cast<u8>(1u << (second % 8));
    const Page damaged = page;
    EXPECT_FALSE(FixSingleBitError(page.data())) << second;
    EXPECT_EQ(page, damaged) << second;
  }
}

TEST(DumpRepairPages, AgreesWithTryingEveryFlippedCopy) {
  // The test side tries the 2,048 flipped copies one by one, each checked
  // with the bitwise CRC; the answer must be the library's for pages with
  // one, two and three flipped bits and for good pages.
  for (u32 seed = 0; seed < 24; ++seed) {
    Page page = DataPage(static_cast<u8>(seed % 2 == 0 ? 4 : 127), seed);
    const u32 flips = seed % 4;
    for (u32 f = 0; f < flips; ++f) {
      const u32 bit = (seed * 977 + f * 331 + 17) % 2048;
      page[bit / 8] ^= static_cast<u8>(1u << (bit % 8));
    }
    u32 good = 0;
    Page corrected = page;
    for (u32 bit = 0; bit < 2048; ++bit) {
      Page copy = page;
      copy[bit / 8] ^= static_cast<u8>(1u << (bit % 8));
      if (TestCrc16Kermit(copy.data(), 254) == (copy[254] | (copy[255] << 8))) {
        ++good;
        corrected = copy;
      }
    }
    Page fixed = page;
    EXPECT_EQ(FixSingleBitError(fixed.data()), good == 1) << seed;
    EXPECT_EQ(fixed, good == 1 ? corrected : page) << seed;
  }
}

TEST_F(DumpRepairTest, EveryBitOfAPageIsRestoredInTheRepairedCopy) {
  // Page k of the tape has bit k flipped (byte k / 8, mask 1 << k % 8): one
  // copy covers the 2,048 bits of a page, the stored CRC included.
  std::vector<Page> pages = {DataPage(0, 1), DataPage(1, 2), ZSection(1, 3)};
  const std::size_t first = pages.size();
  for (u32 k = 0; k < 2048; ++k) pages.push_back(DataPage(4, 100 + k));
  pages.push_back(Filled(0xFF));
  const std::string original = Image() + Tape(pages);
  for (u32 k = 0; k < 2048; ++k) pages[first + k][k / 8] ^= static_cast<u8>(1u << (k % 8));
  WriteDump(pages);
  EXPECT_TRUE(SameBytes(Repaired(), original));
}

// ---- Rebuilding by type --------------------------------------------------------

TEST_F(DumpRepairTest, TwoFlipsAreRebuiltByPageType) {
  struct Case {
    const char* what;
    std::size_t page;  // index in TapeOfSections({1, 2, 3}); kEveryPage: see below
    bool kept;         // kept with a fresh CRC, else left out
  };
  constexpr std::size_t kEveryPage = ~std::size_t{0};
  const Case cases[] = {
      {"continuation (4)", 3, true},
      {"serial sector (0)", 0, false},
      {"equipment sector (1)", 1, false},
      {"section start (3)", 6, false},
      // A tape of sectors and section starts only, every page damaged: all
      // of it would be left out, and a copy without a tape cannot be read,
      // so the check fails rather than answer with such a copy.
      {"every page, all of types left out", kEveryPage, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink((Path() + ".tvmrkfix").c_str());
    if (c.page == kEveryPage) {
      std::vector<Page> pages = {DataPage(0, 1), DataPage(1, 2), ZSection(1, 3), ZSection(2, 4)};
      for (Page& p : pages) {
        p[40] ^= 0x01;
        p[41] ^= 0x20;
      }
      WriteDump(pages);
      std::string readPath = "unchanged";
      EXPECT_EQ(Check(&readPath), DumpCheckResult::kFailed);
      EXPECT_EQ(readPath, "");
      EXPECT_EQ(ListDirectory(dir_.Path()), std::vector<std::string>{"x.mfd"});
      EXPECT_TRUE(RepairZList().empty());
      continue;
    }
    std::vector<Page> pages = TapeOfSections({1, 2, 3});
    pages[c.page][40] ^= 0x01;
    pages[c.page][41] ^= 0x20;
    WriteDump(pages);
    std::vector<Page> expected = pages;
    if (c.kept) {
      Seal(expected[c.page]);
    } else {
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(c.page));
    }
    EXPECT_TRUE(SameBytes(Repaired(), Image() + Tape(expected)));
    FreeRepairRecords();
  }
}

TEST_F(DumpRepairTest, Type127OfAPairedReductionIsCutAfterItsLastUnit) {
  std::vector<Page> pages = TapeOfSections({1, 2, 3});
  Page damaged = DataPage(127, 55);
  damaged[80] |= 0x80;   // unit 10 reads as never written
  damaged[200] ^= 0x04;  // and a second flip
  pages.insert(pages.begin() + 4, damaged);
  WriteDump(pages);

  std::vector<Page> expected = pages;
  Page& cut = expected[4];
  for (u32 i = 80; i < 256; ++i) cut[i] = 0;
  Seal(cut);
  EXPECT_TRUE(SameBytes(Repaired(), Image() + Tape(expected)));
  ASSERT_EQ(RepairZList().size(), 3u);
  for (const RepairRecord& z : RepairZList()) EXPECT_EQ(z.paired, 1u);
}

TEST_F(DumpRepairTest, Type127OfAnUnpairedReductionIsSplitIntoANewSection) {
  // The tape lacks the section of Z reduction 2; the damaged page after the
  // first section is where it began.
  std::vector<Page> pages = TapeOfSections({1, 3});
  Page damaged = DataPage(127, 66);
  damaged[6] = 0;      // units 1 and 2 follow two zero bytes, but the
  damaged[7] = 0;      // search starts at unit 3
  damaged[14] = 0;
  damaged[15] = 0;
  damaged[22] = 0x11;  // units 3 and 4 do not follow two zero bytes
  damaged[30] = 0x22;
  damaged[38] = 0;     // unit 5 does
  damaged[39] = 0;
  Seal(damaged);
  const Page sealed = damaged;
  damaged[100] ^= 0x01;
  damaged[150] ^= 0x02;
  pages.insert(pages.begin() + 4, damaged);
  WriteDump(pages);

  Page firstPart{};
  std::copy(sealed.begin(), sealed.begin() + 40, firstPart.begin());
  Seal(firstPart);
  Page newSection{};
  newSection[0] = 3;
  for (int i = 0; i < 4; ++i) newSection[1 + i] = static_cast<u8>(ZCoo(2) >> (8 * i));
  const u32 t = ZTime(2);
  newSection[5] = static_cast<u8>(t);
  newSection[6] = static_cast<u8>(t >> 8);
  newSection[7] = static_cast<u8>(t >> 16);
  newSection[8] = static_cast<u8>((t >> 24) >> 1);
  newSection[9] = static_cast<u8>(((t >> 24) & 1) << 7);  // kind 1: 1 >> 1 = 0
  newSection[10] = 0x80;                                   // kind & 1
  std::copy(damaged.begin() + 40, damaged.begin() + 254, newSection.begin() + 40);
  Seal(newSection);

  std::vector<Page> expected = pages;
  expected[4] = firstPart;
  expected.insert(expected.begin() + 5, newSection);
  EXPECT_TRUE(SameBytes(Repaired(), Image() + Tape(expected)));

  const RepairRecord r = ReadSectionStartHeader(newSection.data());
  EXPECT_EQ(r.coo, ZCoo(2));
  EXPECT_EQ(r.time.value, ZTime(2));
  EXPECT_EQ(r.kind, 1);
  ASSERT_EQ(RepairZList().size(), 3u);
  EXPECT_EQ(RepairZList()[1].paired, 0u);
  // The new section used Z reduction 2, and section 3 then matched the third.
  EXPECT_EQ(RepairCurrentZIndex(), 3u);
}

TEST_F(DumpRepairTest, Type127WithoutAnyPairingGetsAFreshCrc) {
  fm_ = FiscalMemoryImageBuilder();
  fm_.PutTypicalMemory(0);  // no Z reduction at all
  std::vector<Page> pages = TapeOfSections({1, 2});
  Page damaged = DataPage(127, 77);
  damaged[80] |= 0x80;
  damaged[3] ^= 0x01;
  pages.insert(pages.begin() + 4, damaged);
  WriteDump(pages);
  std::vector<Page> expected = pages;
  Seal(expected[4]);
  EXPECT_TRUE(SameBytes(Repaired(), Image() + Tape(expected)));
}

TEST_F(DumpRepairTest, SplitWithoutTwoZeroBytesKeepsTheWholePage) {
  // No unit from 3 on follows two zero bytes: the first part is the whole
  // page (with a fresh CRC) and the new section page carries only its header.
  Page damaged = DataPage(127, 5);
  for (u32 unit = 3; unit < 32; ++unit) damaged[unit * 8 - 1] = 0x01;
  damaged[7] ^= 0x03;
  ASSERT_FALSE(IsPageCrcGood(damaged.data()));

  WriteDump(TapeOfSections({1, 3}));
  ASSERT_TRUE(BuildRepairRecordLists(Path().c_str()));
  ASSERT_EQ(RepairZList().size(), 3u);
  ASSERT_EQ(RepairZList()[1].paired, 0u);
  SetRepairCurrentZIndex(1);
  u8 out[2][256];
  ASSERT_EQ(RebuildDamagedPage(damaged.data(), out), 2u);
  Page first = damaged;
  Seal(first);
  EXPECT_EQ(std::vector<u8>(out[0], out[0] + 256), std::vector<u8>(first.begin(), first.end()));
  const Page header = [] {
    Page h{};
    h[0] = 3;
    WriteSectionStartHeader(h.data(), ZCoo(2), EcfTime(ZTime(2)), 1);
    Seal(h);
    return h;
  }();
  EXPECT_EQ(std::vector<u8>(out[1], out[1] + 256), std::vector<u8>(header.begin(), header.end()));
  EXPECT_EQ(RepairCurrentZIndex(), 2u);

  // A paired current record cuts instead, and the index stays.
  SetRepairCurrentZIndex(0);
  ASSERT_EQ(RebuildDamagedPage(damaged.data(), out), 1u);
  EXPECT_EQ(RepairCurrentZIndex(), 0u);
  // Past the end of the Z list: a fresh CRC.
  SetRepairCurrentZIndex(3);
  ASSERT_EQ(RebuildDamagedPage(damaged.data(), out), 1u);
  EXPECT_EQ(std::vector<u8>(out[0], out[0] + 256), std::vector<u8>(first.begin(), first.end()));
}

// ---- The repair lists ----------------------------------------------------------

TEST_F(DumpRepairTest, PairingFlagsMarkReductionsWithoutASection) {
  struct Case {
    std::vector<u32> sections;  // Z reductions whose section is on the tape
    std::size_t startZ;
    std::vector<u32> flags;
  };
  const Case cases[] = {
      {{1, 2, 3}, 0, {1, 1, 1}},
      {{1, 3}, 0, {1, 0, 1}},
      {{3}, 2, {1, 1, 1}},      // before the pairing start: flag 1
      {{2}, 1, {1, 1, 1}},      // after the walk (no section left): flag 1
      {{1, 9, 3}, 0, {1, 0, 0}},  // a section of no reduction stops the pairing
      {{}, kNoRepairIndex, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sections));
    FreeRepairRecords();
    WriteDump(TapeOfSections(c.sections));
    ASSERT_TRUE(BuildRepairRecordLists(Path().c_str()));
    ASSERT_EQ(RepairSectionList().size(), c.sections.size());
    for (std::size_t i = 0; i < c.sections.size(); ++i) {
      EXPECT_EQ(RepairSectionList()[i].coo, ZCoo(c.sections[i]));
      EXPECT_EQ(RepairSectionList()[i].time.value, ZTime(c.sections[i]));
      EXPECT_EQ(RepairSectionList()[i].kind, 1);
    }
    ASSERT_EQ(RepairZList().size(), 3u);
    std::vector<u32> flags;
    for (const RepairRecord& z : RepairZList()) flags.push_back(z.paired);
    EXPECT_EQ(flags, c.flags);
    std::size_t z = 0, s = 0;
    EXPECT_EQ(RepairPairingStart(&z, &s), c.startZ != kNoRepairIndex);
    EXPECT_EQ(z, c.startZ);
    if (c.startZ != kNoRepairIndex) {
      EXPECT_EQ(s, 0u);
    }
  }
}

TEST_F(DumpRepairTest, ReductionsWithTheSameCooInARowKeepOnlyTheLater) {
  testsupport::MfZFields z = FiscalMemoryImageBuilder::TypicalReducaoZ(2);
  z.coo = ZCoo(1);
  fm_.PutReducaoZ(3, z, 2, ZTime(2));  // slot 3 repeats the COO of slot 2
  WriteDump(TapeOfSections({1}));
  ASSERT_TRUE(BuildRepairRecordLists(Path().c_str()));
  ASSERT_EQ(RepairZList().size(), 2u);
  EXPECT_EQ(RepairZList()[0].coo, ZCoo(1));
  EXPECT_EQ(RepairZList()[0].time.value, ZTime(2));
  EXPECT_EQ(RepairZList()[1].coo, ZCoo(3));
  // The section of the first reduction no longer matches (another time).
  EXPECT_FALSE(RepairPairingStart(nullptr, nullptr));
}

TEST_F(DumpRepairTest, ListsLiveUntilFreedAndEveryCheckStartsAfresh) {
  std::vector<Page> pages = TapeOfSections({1, 2, 3});
  pages[3][17] ^= 0x08;
  WriteDump(pages);
  EXPECT_EQ(Check(), DumpCheckResult::kRepaired);
  EXPECT_EQ(RepairSectionList().size(), 3u);
  EXPECT_EQ(RepairZList().size(), 3u);
  // A second check without FreeRepairRecords does not add to the lists.
  EXPECT_EQ(Check(), DumpCheckResult::kRepaired);
  EXPECT_EQ(RepairSectionList().size(), 3u);
  EXPECT_EQ(RepairZList().size(), 3u);
  FreeRepairRecords();
  EXPECT_TRUE(RepairSectionList().empty());
  EXPECT_TRUE(RepairZList().empty());
  EXPECT_FALSE(RepairPairingStart(nullptr, nullptr));
}

// ---- Files and failures --------------------------------------------------------

TEST_F(DumpRepairTest, TrailingPieceIsCopiedUnchanged) {
  std::vector<Page> pages = TapeOfSections({1, 2, 3});
  const std::string original = Image() + Tape(pages) + "partial page";
  pages[9][0] ^= 0x80;
  WriteDump(pages, "partial page");
  EXPECT_TRUE(SameBytes(Repaired(), original));
}

// The pages are read ahead in pieces of 256: one flipped bit on either side
// of a piece's edge, or far into the tape, is found and repaired, and the
// tail after the last whole page still follows.
TEST_F(DumpRepairTest, DamageAtEveryReadAheadEdgeIsFound) {
  std::vector<Page> tape = {DataPage(0, 1), DataPage(1, 2), ZSection(1, 3)};
  for (u32 k = 0; k < 700; ++k) tape.push_back(DataPage(4, 100 + k));
  tape.push_back(Filled(0xFF));
  const std::string original = Image() + Tape(tape) + "tail";
  for (const std::size_t at : {255u, 256u, 257u, 511u, 512u, 700u}) {
    SCOPED_TRACE(at);
    for (const std::string& name : ListDirectory(dir_.Path())) ::unlink(dir_.File(name).c_str());
    std::vector<Page> pages = tape;
    pages[at][17] ^= 0x04;
    WriteDump(pages, "tail");
    EXPECT_TRUE(SameBytes(Repaired(), original));
  }
}

TEST_F(DumpRepairTest, AnOlderRepairedCopyIsReplaced) {
  std::vector<Page> pages = TapeOfSections({1, 2, 3});
  const std::string original = Image() + Tape(pages);
  pages[5][250] ^= 0x01;
  WriteDump(pages);
  WriteFileBytes(Path() + ".tvmrkfix", "stale copy of an earlier run");
  EXPECT_TRUE(SameBytes(Repaired(), original));

  // Also when the repaired copy is the gap copy renamed.
  pages = TapeOfSections({1});
  std::vector<Page> withGap = pages;
  for (u32 i = 0; i < 512; ++i) withGap.insert(withGap.begin() + 2, Filled(0x00));
  WriteDump(withGap);
  WriteFileBytes(Path() + ".tvmrkfix", "stale copy of an earlier run");
  EXPECT_TRUE(SameBytes(Repaired(), Image() + Tape(pages)));
}

TEST_F(DumpRepairTest, UnreadableOrTruncatedDumpsFailWithNoOutput) {
  std::string readPath = "unchanged";
  EXPECT_EQ(CheckAndRepairDump(dir_.File("missing.mfd").c_str(), &readPath), DumpCheckResult::kFailed);
  EXPECT_EQ(readPath, "");
  EXPECT_EQ(CheckAndRepairDump(dir_.Path().c_str(), &readPath), DumpCheckResult::kFailed);
  EXPECT_EQ(CheckAndRepairDump("", &readPath), DumpCheckResult::kFailed);
  EXPECT_EQ(CheckAndRepairDump(nullptr, &readPath), DumpCheckResult::kFailed);
  EXPECT_TRUE(ListDirectory(dir_.Path()).empty());

  std::vector<Page> pages = TapeOfSections({1, 2, 3});
  pages[4][4] ^= 0x11;
  const std::string tape = Tape(pages);
  // Cut inside the fiscal memory, right at its end, and inside the tag bytes.
  for (u32 cut : {300000u, kDefaultOffset, kDefaultOffset + 7}) {
    SCOPED_TRACE(cut);
    const std::string whole = Image() + tape;
    WriteFileBytes(Path(), whole.substr(0, cut));
    EXPECT_EQ(Check(&readPath), DumpCheckResult::kFailed);
    EXPECT_EQ(readPath, "");
    EXPECT_EQ(ListDirectory(dir_.Path()), std::vector<std::string>{"x.mfd"});
    EXPECT_TRUE(RepairZList().empty());
  }
  // The fiscal memory and the 8 tag bytes, nothing more: a dump with no
  // page, clean.
  WriteFileBytes(Path(), (Image() + tape).substr(0, kDefaultOffset + 8));
  ExpectClean();
}

TEST_F(DumpRepairTest, ACopyThatCannotBeWrittenFailsAndLeavesNothing) {
  std::vector<Page> pages = TapeOfSections({1, 2, 3});
  pages[4][4] ^= 0x11;
  for (u32 i = 0; i < 512; ++i) pages.insert(pages.begin() + 2, Filled(0x00));
  WriteDump(pages);
  WriteFileBytes(dir_.File("other"), "someone else's file");
  for (const char* suffix : {".tvmrkfix", ".tvmrkfixb"}) {
    SCOPED_TRACE(suffix);
    const std::string link = Path() + suffix;
    ASSERT_EQ(::symlink(dir_.File("other").c_str(), link.c_str()), 0);
    std::string readPath;
    EXPECT_EQ(Check(&readPath), DumpCheckResult::kFailed);
    EXPECT_EQ(readPath, "");
    EXPECT_EQ(ReadFileBytes(dir_.File("other")), "someone else's file");
    std::vector<std::string> names = {"other", "x.mfd", std::string("x.mfd") + suffix};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListDirectory(dir_.Path()), names);
    EXPECT_TRUE(RepairZList().empty());
    ::unlink(link.c_str());
  }
}

TEST_F(DumpRepairTest, RepairedCopyOfADumpWithoutGapsBlockedByALink) {
  std::vector<Page> pages = TapeOfSections({1, 2});
  pages[4][4] ^= 0x11;
  WriteDump(pages);
  WriteFileBytes(dir_.File("other"), "kept");
  ASSERT_EQ(::symlink(dir_.File("other").c_str(), (Path() + ".tvmrkfix").c_str()), 0);
  EXPECT_EQ(Check(), DumpCheckResult::kFailed);
  EXPECT_EQ(ReadFileBytes(dir_.File("other")), "kept");
  EXPECT_EQ(ListDirectory(dir_.Path()), (std::vector<std::string>{"other", "x.mfd", "x.mfd.tvmrkfix"}));
}

// The check opens the dump once and reads it in passes: a dump changed in
// place between two passes fails the check and leaves nothing; one replaced
// under its name is checked as it was when the check began.
TEST_F(DumpRepairTest, ADumpThatChangesBetweenPassesIsNotMixed) {
  struct Case {
    const char* what;
    int pass;
    bool inPlace;  // rewritten in place (else replaced by a rename)
    std::size_t keep;  // bytes of the dump kept by the change
    DumpCheckResult result;
  };
  std::vector<Page> pages = TapeOfSections({1, 2, 3});
  const std::string original = Image() + Tape(pages);
  pages[5][250] ^= 0x01;
  const std::string damaged = Image() + Tape(pages);
  const Case cases[] = {
      {"cut before the lists", 2, true, damaged.size() - 256, DumpCheckResult::kFailed},
      {"cut before the search", 3, true, damaged.size() - 512, DumpCheckResult::kFailed},
      {"cut before the copy", 4, true, damaged.size() - 256, DumpCheckResult::kFailed},
      {"grown before the copy", 4, true, damaged.size() + 256, DumpCheckResult::kFailed},
      {"replaced before the copy", 4, false, damaged.size() - 256, DumpCheckResult::kRepaired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : ListDirectory(dir_.Path())) ::unlink(dir_.File(name).c_str());
    WriteFileBytes(Path(), damaged);
    std::string changed = damaged;
    changed.resize(c.keep, '\0');
    SetDumpCheckPassHook([&](int pass) {
      if (pass != c.pass) return;
      if (c.inPlace) {
        ASSERT_EQ(::truncate(Path().c_str(), static_cast<off_t>(c.keep)), 0);
      } else {
        WriteFileBytes(Path() + ".new", changed);
        ASSERT_EQ(std::rename((Path() + ".new").c_str(), Path().c_str()), 0);
      }
    });
    std::string readPath;
    EXPECT_EQ(CheckAndRepairDump(Path().c_str(), &readPath), c.result);
    SetDumpCheckPassHook(nullptr);
    if (c.result == DumpCheckResult::kFailed) {
      EXPECT_EQ(readPath, "");
      EXPECT_EQ(ListDirectory(dir_.Path()), std::vector<std::string>{"x.mfd"});
    } else {
      // The copy is the repair of the dump as the check found it.
      EXPECT_TRUE(SameBytes(ReadFileBytes(readPath), original));
    }
  }
}

// ---- Choices of the landed code --------------------------------------------------

std::string ResultName(DumpCheckResult r) {
  switch (r) {
    case DumpCheckResult::kClean: return "clean";
    case DumpCheckResult::kRepaired: return "repaired";
    case DumpCheckResult::kFailed: return "failed";
  }
  return "?";
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// Choices that the landed code makes where its rules leave room, one row
// each: what the row sets up and what it must observe.
TEST_F(DumpRepairTest, DeclaredChoices) {
  struct Row {
    const char* choice;
    std::function<std::string()> observe;
    std::string expected;
  };
  const auto checkAndList = [this] {
    const DumpCheckResult r = Check();
    return ResultName(r) + ": " + Joined(ListDirectory(dir_.Path()));
  };
  // Text printed by the given calls of the virtual printer, as the report
  // text file holds it.
  const auto printed = [this](const std::vector<std::string>& calls) {
    const std::string out = dir_.File("print.txt");
    EXPECT_TRUE(g_TextFile.Open(out.c_str(), FALSE));
    for (const std::string& call : calls) PrintToDocument("%s", call.c_str());
    EXPECT_TRUE(g_TextFile.Close());
    const std::string text = ReadFileBytes(out);
    ::unlink(out.c_str());
    return text;
  };
  const Row rows[] = {
      {"a GS sequence still waiting for its interval ends with its call",
       [&] { return printed({"\x1D" "ab1", "XY\n"}); }, "XY\r\n"},
      {"a GS sequence still waiting for its repeat text ends with its call",
       [&] { return printed({"\x1D" "ab1\x02", "XY\n"}); }, "XY\r\n"},
      {"a dump shorter than the data offset fails",
       [&] {
         WriteFileBytes(Path(), Image().substr(0, kDefaultOffset - 1));
         return checkAndList();
       },
       "failed: x.mfd"},
      {"a gap copy that cannot be written fails",
       [&] {
         std::vector<Page> pages = TapeOfSections({1});
         for (u32 i = 0; i < 512; ++i) pages.insert(pages.begin() + 2, Filled(0x00));
         WriteDump(pages);
         EXPECT_EQ(::symlink("nowhere", (Path() + ".tvmrkfixb").c_str()), 0);
         const std::string seen = checkAndList();
         ::unlink((Path() + ".tvmrkfixb").c_str());
         return seen;
       },
       "failed: x.mfd x.mfd.tvmrkfixb"},
      {"the zero run's start never moves back past the data offset",
       [&] {
         // The image ends in erased bytes, as an all-0xFF page would look;
         // the erased page before the run is cut with it, the image is not.
         std::vector<Page> pages = {Filled(0xFF)};
         for (u32 i = 0; i < 512; ++i) pages.push_back(Filled(0x00));
         const std::vector<Page> rest = TapeOfSections({1});
         pages.insert(pages.end(), rest.begin(), rest.end());
         WriteDump(pages);
         const bool kept = Repaired() == Image() + Tape(rest);
         return std::string(kept ? "image kept whole, run cut" : "cut reached the image");
       },
       "image kept whole, run cut"},
      {"bytes after the last whole page are copied into the repaired copy",
       [&] {
         std::vector<Page> pages = TapeOfSections({1, 2});
         pages[3][9] ^= 0x21;  // two bits: rebuilt by type 4, not corrected
         WriteDump(pages, "tail bytes");
         const std::string copy = Repaired();
         return copy.substr(copy.size() - 10);
       },
       "tail bytes"},
      {"the repair reads the fiscal memory from the file itself",
       [&] {
         // The module-wide dump holds one reduction; the checked file three.
         FiscalMemoryImageBuilder other;
         other.PutTypicalMemory(1);
         const std::string otherPath = dir_.File("other.mfd");
         EXPECT_TRUE(other.WriteDump(otherPath, Tape(TapeOfSections({1}))));
         EXPECT_TRUE(g_DumpFile.Open(otherPath.c_str(), TRUE));
         WriteDump(TapeOfSections({1, 2, 3}));
         const bool built = BuildRepairRecordLists(Path().c_str());
         const std::size_t zs = RepairZList().size();
         g_DumpFile.Close();
         FreeRepairRecords();
         ::unlink(otherPath.c_str());
         return std::string(built ? "" : "unreadable, ") + std::to_string(zs) + " reductions";
       },
       "3 reductions"},
      {"a missing scanned source gives 17 and makes nothing",
       [&] {
         const std::string absent = dir_.File("absent.scan");
         const int extracted = ExtractScannedPayload(absent.c_str(), dir_.File("payload").c_str());
         const int validated = TaviValidatePDF417(absent.c_str(), dir_.File("sig").c_str(),
                                                  dir_.File("key").c_str());
         return std::to_string(extracted) + " " + std::to_string(validated) + ": " +
                Joined(ListDirectory(dir_.Path()));
       },
       "17 17: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.choice);
    for (const std::string& name : ListDirectory(dir_.Path())) ::unlink(dir_.File(name).c_str());
    platform::ResetModuleState();
    EXPECT_EQ(row.observe(), row.expected);
  }
}

}  // namespace
