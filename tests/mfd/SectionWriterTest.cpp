// The section writer: field selectors, packages, the entry encoders, the
// dictionary-command payloads and the safety rules of the writer.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "state/EcfState.h"
#include "emulation/ModuleObjects.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "coders/BitStream.h"
#include "samples/DumpImageWriter.h"
#include "mfd/MfdMemory.h"
#include "mfd/MfdSectionHeader.h"
#include "mfd/MfdSectionWriter.h"
#include "coders/RleCoder.h"
#include "samples/SampleCommands.h"
#include "fixtures/TempDir.h"

namespace {

using W = MfdSectionWriter;

// Reads the fields back with a plain bit cursor over the written bytes.
struct BitReader {
  const u8* data;
  u32 position = 0;
  // Takes the lowest bit of each byte first, so byte 0x1D gives 5 for Take(3) and then 3 for
  // Take(4). Nothing checks the end of data, and bits must stay at or below 32 because the result
  // is built by shifting a 32-bit one.
  u32 Take(u32 bits) {
    u32 v = 0;
    for (u32 i = 0; i < bits; ++i, ++position) {
      if (data[position / 8] & (1u << (position % 8))) v |= 1u << i;
    }
    return v;
  }
};

// One row of the field table. The selector is read first, from the two lowest bits. For "length" 3
// it is 1, and the total of 8 is those 2 bits plus 6 value bits.
struct FieldCase {
  const char* field;
  u32 value;
  u32 selector;
  u32 bits;  // total, selector included
};

// Rows come mostly in pairs around a width limit: 63 is the last length in 6 bits, 64 the first
// that needs 8. A command length of 0 or 2 costs just the selector. The "delta32" row shows that
// this variant takes the 32-bit form even for a value of 5.
TEST(SectionWriterFields, SelectorsAreTheSmallestThatFit) {
  const FieldCase cases[] = {
      {"length", 0, 0, 2},        {"length", 2, 0, 2},        {"length", 3, 1, 8},
      {"length", 63, 1, 8},       {"length", 64, 2, 10},      {"length", 255, 2, 10},
      {"length", 256, 3, 12},     {"length", 1023, 3, 12},    {"delta", 0, 0, 8},
      {"delta", 63, 0, 8},        {"delta", 64, 1, 13},       {"delta", 2047, 1, 13},
      {"delta", 2048, 2, 18},     {"delta", 65535, 2, 18},    {"delta", 65536, 3, 34},
      {"delta32", 5, 3, 34},      {"length16", 3, 0, 4},      {"length16", 4, 1, 8},
      {"length16", 63, 1, 8},     {"length16", 64, 2, 10},    {"length16", 255, 2, 10},
      {"length16", 256, 3, 18},   {"quantity", 10230, 0, 12}, {"quantity", 10240, 1, 16},
      {"quantity", 163830, 1, 16}, {"quantity", 163840, 2, 19}, {"quantity", 1310710, 2, 19},
      {"quantity", 1310720, 3, 26},
  };
  for (const FieldCase& c : cases) {
    u8 buffer[16] = {};
    BitStream s;
    ASSERT_TRUE(s.Init(sizeof buffer, buffer));
    const std::string f = c.field;
    // Starts false so that a row whose field name matches none of the calls below stops at the
    // assertion instead of passing unnoticed.
    bool ok = false;
    if (f == "length") ok = W::WriteCommandLength(s, static_cast<u16>(c.value));
    if (f == "delta") ok = W::WriteTimeDelta(s, c.value);
    if (f == "delta32") ok = W::WriteTimeDelta32(s, c.value);
    if (f == "length16") ok = W::WriteLength16(s, static_cast<u16>(c.value));
    if (f == "quantity") ok = W::WriteQuantity(s, Int96(c.value));
    ASSERT_TRUE(ok) << f << " " << c.value;
    EXPECT_EQ(s.BitPosition(), c.bits) << f << " " << c.value;
    BitReader r{buffer};
    EXPECT_EQ(r.Take(2), c.selector) << f << " " << c.value;
    // Selector 0 of a command length has no value bits, so there is nothing more to compare for
    // those rows.
    if (c.bits > 2) {
      const u32 v = r.Take(c.bits - 2);
      // Quantities are stored without their last decimal digit: 10230 is written as 1023, which
      // still fits 10 bits, while 10240 becomes 1024 and moves to the 14-bit form.
      EXPECT_EQ(v, f == "quantity" ? c.value / 10 : c.value) << f << " " << c.value;
    }
  }
}

// The layout is a 3-bit n followed by n + 1 groups of twelve bits. 40959 drops to 4095 and fits
// one group; 40960 becomes 4096 and needs two; 167772160 becomes 2^24 and needs three.
TEST(SectionWriterFields, PackedAmountsKeepTenthsInTwelveBitGroups) {
  struct Case {
    long long amount;
    u32 n;
  } cases[] = {{0, 0}, {40950, 0}, {40959, 0}, {40960, 1}, {167772150, 1}, {167772160, 2}, {-10, 0}};
  for (const Case& c : cases) {
    u8 buffer[16] = {};
    BitStream s;
    ASSERT_TRUE(s.Init(sizeof buffer, buffer));
    ASSERT_TRUE(W::WritePackedAmount(s, Int96(c.amount)));
    EXPECT_EQ(s.BitPosition(), 3 + 12 * (c.n + 1)) << c.amount;
    BitReader r{buffer};
    EXPECT_EQ(r.Take(3), c.n) << c.amount;
    // The reader returns at most 32 bits, while three groups hold 36. The low 32 are enough here,
    // since the largest amount in the table is 16777216 in tenths.
    const u32 v = r.Take(12 * (c.n + 1) > 32 ? 32 : 12 * (c.n + 1));
    // Tenths, truncated toward zero (a negative amount keeps only its low
    // twelve bits: the stream has no sign).
    if (c.amount >= 0) {
      EXPECT_EQ(v, static_cast<u32>(c.amount / 10)) << c.amount;
    }
  }
}

// Digits are packed in threes, 10 bits a group. Thirteen digits leave one over for 4 bits and
// eight leave two over for 8 bits. A length that divides by three, zero included, takes selector
// 2, and a code with a letter falls back to whole bytes.
TEST(SectionWriterFields, ProductCodesTakeTheirSelector) {
  struct Case {
    const char* code;
    u32 selector;
    u32 bits;
  } cases[] = {
      {"7891234567890", 0, 2 + 4 * 10 + 4},     // 13 digits
      {"78912345", 1, 2 + 2 * 10 + 8},          // 8 digits
      {"789123456789", 2, 2 + 8 + 4 * 10},      // 12 digits: byte 40
      {"", 2, 2 + 8},                           // empty: byte 0
      {"A1", 3, 2 + 3 * 8},                     // bytes and the 0 byte
  };
  for (const Case& c : cases) {
    u8 buffer[32] = {};
    BitStream s;
    ASSERT_TRUE(s.Init(sizeof buffer, buffer));
    const u16 n = static_cast<u16>(std::strlen(c.code));
    ASSERT_TRUE(W::WriteCodePart(s, reinterpret_cast<const u8*>(c.code), n));
    EXPECT_EQ(s.BitPosition(), c.bits) << c.code;
    BitReader r{buffer};
    EXPECT_EQ(r.Take(2), c.selector) << c.code;
    if (std::string(c.code) == "789123456789") {
      // The byte counts the bits of the groups that follow, 4 * 10, and not the twelve digits.
      EXPECT_EQ(r.Take(8), 40u);
      EXPECT_EQ(r.Take(10), 789u);
      EXPECT_EQ(r.Take(10), 123u);
    }
  }
}

// A writer with an open dump behind it.
class SectionWriterTest : public ::testing::Test {
 protected:
  // Gives each test an open section and a state whose clock is 1000000, the base from which the
  // time deltas in the tests below are counted. A failed assertion here keeps the test body from
  // running.
  void SetUp() override {
    std::memset(g_CurrentDumpModel, ' ', 20);
    g_CurrentDumpModel[20] = 0;
    std::string error;
    ASSERT_TRUE(dump_.Create(dir_.File("w.mfd"), MakeErasedMfImage(4096), 64, MakeSectorRecord("S"),
                             MakeSectorRecord("E"), &error))
        << error;
    state_.reset(new EcfState());
    state_->Initialize();
    state_->clock = EcfTime(1000000u);
    CommandRecord first = MakeSampleCommand(0x00, {}, EcfTime(1000000u));
    ASSERT_EQ(dump_.StartSection(state_.get(), &first), 0u);
  }
  // The dump is finished while state_ still exists, because the call uses it. The path and the
  // image size are process-wide, so they are put back for the tests that run next.
  void TearDown() override {
    dump_.Finish(state_.get());
    g_DumpPath.clear();
    SetMfImageSize(524288);
  }
  W& Writer() { return dump_.Writer(); }
  MfdMemory& Memory() { return dump_.Memory(); }

  // Declared before dump_ on purpose of order: members are destroyed in reverse, so the writer is
  // gone before the directory that holds its file.
  testsupport::TempDir dir_;
  DumpImageWriter dump_;
  std::unique_ptr<EcfState> state_;
};

// With no package open the entry goes straight to the dump, which makes it possible to read it
// back from the address noted beforehand.
TEST_F(SectionWriterTest, ADirectEntryOfFourteenBitsIsARecordOfTwoBytes) {
  const u32 address = Memory().GetWriterAddress();
  CommandRecord r = MakeSampleCommand(0x07, {}, EcfTime(1000010u));
  ASSERT_TRUE(Writer().EncodeDatedCommand(&r, state_.get()));
  EXPECT_EQ(state_->GetClock(), EcfTime(1000000u));  // type 1 leaves the clock
  // flag 1, type 1, length selector 0 and the code byte: 14 bits.
  u8 back[3] = {};
  u16 read = 0;
  ASSERT_EQ(Memory().ReadBack(back, address, 2, &read), 0u);
  EXPECT_EQ(read, 2);
  BitReader b{back};
  EXPECT_EQ(b.Take(1), 1u);
  EXPECT_EQ(b.Take(3), 1u);
  EXPECT_EQ(b.Take(2), 0u);
  EXPECT_EQ(b.Take(8), 0x07u);
  // Padding: 14 bits are rounded up to 16, and the two spare bits are zero.
  EXPECT_EQ(b.Take(2), 0u);
  // The record took one unit: the next one starts right after it.
  EXPECT_EQ(Memory().GetWriterAddress(), address + 8);
}

TEST_F(SectionWriterTest, APackageOfHundredBitsHasTheHeaderWord200AndThirteenBytes) {
  ASSERT_TRUE(Writer().StartPackage());
  // A second start is refused while a package is open, and the open one stays usable for the
  // append below.
  EXPECT_FALSE(Writer().StartPackage());
  u8 bits[13];
  for (int i = 0; i < 13; ++i) bits[i] = static_cast<u8>(0x11 * (i + 1) + i);  // no runs, no 0xFE
  bits[12] = 0x0A;  // the last 4 bits
  // The length is in bits: twelve whole bytes and the low 4 bits of the last. The high half of
  // that byte is zero, so the comparison of 13 full bytes below holds.
  ASSERT_TRUE(Writer().AppendToPackage(bits, 100));
  ASSERT_TRUE(Writer().FinishPackage());
  // The header word carries the bit length shifted left by one, 100 << 1 = 200, with the lowest
  // bit 0 for this content that is kept as it is.
  EXPECT_EQ(Writer().PackageHeaderWord(), 0x00C8);
  // The count includes the 16 bits of the header word in front of the 100 content bits, which is
  // also why the content starts at byte 2.
  EXPECT_EQ(Writer().PackageBits(), 116);
  EXPECT_EQ(std::memcmp(Writer().PackageBytes() + 2, bits, 13), 0);
}

TEST_F(SectionWriterTest, AFullPackageThatCodesLongerThanItsContentStaysInItsArea) {
  // 2,047 bytes of isolated 0xFE code to more than 3,000 bytes.
  std::vector<u8> content(2047);
  // Odd positions hold the low byte of an odd number, which can't be 0xFE, so each 0xFE stands
  // alone and no two neighbours are equal.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = (i % 2 == 0) ? 0xFE : static_cast<u8>(i);
  ASSERT_TRUE(Writer().StartPackage());
  ASSERT_TRUE(Writer().AppendToPackage(content.data(), static_cast<u16>(8 * content.size())));
  ASSERT_TRUE(Writer().FinishPackage());
  // Dropping the lowest bit leaves the length in bits. Coded content is made of whole bytes, so
  // the length must divide by 8 before it can serve as a byte count for the decoder.
  const u16 bitLength = static_cast<u16>(Writer().PackageHeaderWord() >> 1);
  ASSERT_EQ(bitLength % 8, 0);
  const u16 coded = bitLength / 8;
  EXPECT_GT(coded, 2047);
  std::vector<u8> back(2047);
  u16 produced = 0;
  RleCoder rle;
  EXPECT_EQ(rle.DecodeBlock(Writer().PackageBytes() + 2, coded, back.data(), 2047, &produced), CoderStatus::Ok);
  EXPECT_EQ(produced, 2047);
  EXPECT_EQ(back, content);
  Writer().ClearPackage();
}

// Flushing an open package without content succeeds and closes it, but the write address must not
// move.
TEST_F(SectionWriterTest, AnEmptyPackageIsNeverWritten) {
  const u32 address = Memory().GetWriterAddress();
  ASSERT_TRUE(Writer().StartPackage());
  CommandRecord none;
  ASSERT_TRUE(Writer().FlushPackage(&none, state_.get()));
  EXPECT_FALSE(Writer().IsPackageOpen());
  EXPECT_EQ(Memory().GetWriterAddress(), address);
}

TEST_F(SectionWriterTest, ARepeatedItemCostsEighteenBitsAndItsTail) {
  ASSERT_TRUE(Writer().StartPackage());
  SampleItem item;
  CommandRecord r = MakeItemSaleCommand(item);
  ASSERT_TRUE(Writer().EncodeTextBlock(&r, state_.get()));
  // The first item has no earlier one to refer to and is coded in full, so only the growth after
  // this position is the price of the repeat.
  const u32 first = Writer().PackageBitPosition();
  ASSERT_TRUE(Writer().EncodeTextBlock(&r, state_.get()));
  const u32 second = Writer().PackageBitPosition() - first;
  // Type 3 + flag 1 + index 14, then a tail: quantity 1, unit "UN": bit 1,
  // quantity 0, unit 1 + 16, surcharge 0, discount 0, and with the rounding
  // flag 1 + 8 when the model has the convention.
  const bool conv = second > 18 + 1 + 1 + 17 + 1 + 1;
  // Just two totals pass: 18 + 21 = 39 bits without the rounding part, or 48 with it.
  EXPECT_EQ(second, 18u + 1 + 1 + 17 + 1 + 1 + (conv ? 9 : 0));
}

// The walks code a day-start snapshot only to learn its length: the bytes
// must be those of a fresh writer even when the writer's description model
// has run on through item texts.
TEST_F(SectionWriterTest, ASnapshotIsCodedWithAFreshModelWhateverTheWriterCodedBefore) {
  // This writer is not attached to any memory. Coding a snapshot needs only the state and an
  // output buffer of kSnapshotWorkSize bytes.
  W fresh;
  std::vector<u8> expected(kSnapshotWorkSize);
  u16 expectedLength = 0;
  ASSERT_TRUE(fresh.EncodeSnapshot(state_.get(), expected.data(), &expectedLength));

  ASSERT_TRUE(Writer().StartPackage());
  SampleItem item;
  CommandRecord r = MakeItemSaleCommand(item);
  ASSERT_TRUE(Writer().EncodeTextBlock(&r, state_.get()));
  std::vector<u8> work(kSnapshotWorkSize);
  u16 length = 0;
  ASSERT_TRUE(Writer().EncodeSnapshot(state_.get(), work.data(), &length));
  ASSERT_EQ(length, expectedLength);
  EXPECT_TRUE(std::equal(work.begin(), work.begin() + length, expected.begin()));
}

// The encoders take the record through a non-const pointer, so each record is compared with a copy
// made before the call.
TEST_F(SectionWriterTest, EncodersNeverChangeTheCallersRecord) {
  std::vector<CommandRecord> records = {
      MakeAmountsCommand(Int96(12345), Int96(0), Int96(12), Int96(7)),
      MakeTextCommand(0x22, "Dinheiro", EcfTime(1000050u)),
      MakeTextCommand(0x14, "LINHA", EcfTime(1000060u)),
      MakeInstallmentCommand(1, Int96(500000), 3, "PARCELA", EcfTime(1000070u)),
      MakeSampleCommand(0xC2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, EcfTime(1000080u)),
  };
  for (CommandRecord& r : records) {
    const CommandRecord before = r;
    bool ok = false;
    // The second command byte is the code that decides which encoder applies; the text and
    // installment records all go through the dictionary encoder.
    switch (r.command[1]) {
      case 0xB1: ok = Writer().EncodeNumericCommand(&r, state_.get()); break;
      case 0xC2: ok = Writer().EncodePlainCommand(&r, state_.get(), 0, nullptr); break;
      default: ok = Writer().EncodeDictionaryCommand(&r, state_.get()); break;
    }
    EXPECT_TRUE(ok) << int(r.command[1]);
    EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0) << int(r.command[1]);
  }
  // The plain command still tells the state where it was written.
  EXPECT_NE(state_->headerTextPosition, 0u);
}

TEST_F(SectionWriterTest, TheSameTextLineTwiceIsAnExactRepeat) {
  ASSERT_TRUE(Writer().StartPackage());
  CommandRecord line = MakeTextCommand(0x43, "TOTAL DO DIA", EcfTime(0u));
  ASSERT_TRUE(Writer().EncodeDictionaryCommand(&line, state_.get()));
  const u32 first = Writer().PackageBitPosition();
  ASSERT_TRUE(Writer().EncodeDictionaryCommand(&line, state_.get()));
  // type 3, sub-kind 4, bits 1 1, index 0 as length16 (2 + 2).
  EXPECT_EQ(Writer().PackageBitPosition() - first, 3u + 4 + 2 + 4);
  // An exact repeat refers to the line already in the history and adds no second entry.
  EXPECT_EQ(Writer().GetHistory(kHistoryText).EntryCount(), 1);
  // Starts where the second entry begins; the 2 bytes skipped are the header word of the package,
  // which PackageBitPosition does not count.
  BitReader b{Writer().PackageBytes() + 2, first};
  EXPECT_EQ(b.Take(3), 5u);
  EXPECT_EQ(b.Take(4), kSubKindText);
  EXPECT_EQ(b.Take(1), 1u);
  EXPECT_EQ(b.Take(1), 1u);
  EXPECT_EQ(b.Take(2), 0u);
  EXPECT_EQ(b.Take(2), 0u);
  Writer().ClearPackage();
}

TEST_F(SectionWriterTest, ALineThatDiffersInOneCharacterIsADifference) {
  ASSERT_TRUE(Writer().StartPackage());
  CommandRecord a = MakeTextCommand(0x14, "ABCDEFGHIJKLMNOPQRST", EcfTime(1000001u));
  // One second after the first line. Coding that line moved the clock to 1000001, so the delta
  // below is 1 and not 2.
  CommandRecord b = MakeTextCommand(0x14, "ABCDEFGHIJKLMNOPQRSX", EcfTime(1000002u));
  ASSERT_TRUE(Writer().EncodeDictionaryCommand(&a, state_.get()));
  const u32 at = Writer().PackageBitPosition();
  ASSERT_TRUE(Writer().EncodeDictionaryCommand(&b, state_.get()));
  BitReader r{Writer().PackageBytes() + 2, at};
  EXPECT_EQ(r.Take(3), 5u);
  EXPECT_EQ(r.Take(4), kSubKindTextLines);
  EXPECT_EQ(r.Take(2), 0u);  // delta of 1 second
  EXPECT_EQ(r.Take(6), 1u);
  EXPECT_EQ(r.Take(1), 1u);  // difference: 1, 0
  EXPECT_EQ(r.Take(1), 0u);
  EXPECT_EQ(r.Take(2), 0u);  // reference index 0
  EXPECT_EQ(r.Take(2), 0u);
  // 19 zero bytes and 'X' - 'T' = 4, run-length coded: FE 12 00 04.
  EXPECT_EQ(r.Take(2), 1u);
  EXPECT_EQ(r.Take(6), 4u);
  EXPECT_EQ(r.Take(8), 0xFEu);
  // 0x12 is 18, one less than the 19 zero bytes the run stands for. 0xFE before it marks the run
  // and 0x00 after it is the repeated byte.
  EXPECT_EQ(r.Take(8), 0x12u);
  EXPECT_EQ(r.Take(8), 0x00u);
  EXPECT_EQ(r.Take(8), 0x04u);
  EXPECT_EQ(Writer().PackageBitPosition(), r.position);
  // Unlike an exact repeat, a line coded as a difference enters the history itself.
  EXPECT_EQ(Writer().GetHistory(kHistoryTextLines).EntryCount(), 2);
  Writer().ClearPackage();
}

TEST_F(SectionWriterTest, DictionaryCommandFramesAndSubKinds) {
  ASSERT_TRUE(Writer().StartPackage());
  struct Case {
    CommandRecord record;
    u8 subKind;
  } cases[] = {
      {MakeTextCommand(0x14, "ABC", EcfTime(1000100u)), kSubKindTextLines},
      {MakeTextCommand(0x43, "DEF", EcfTime(0u)), kSubKindText},
      {MakeInstallmentCommand(2, Int96(10000), 4, "", EcfTime(0u)), kSubKindInstallment},
  };
  for (Case& c : cases) {
    const u32 at = Writer().PackageBitPosition();
    ASSERT_TRUE(Writer().EncodeDictionaryCommand(&c.record, state_.get()));
    BitReader b{Writer().PackageBytes() + 2, at};
    EXPECT_EQ(b.Take(3), 5u);
    EXPECT_EQ(b.Take(4), c.subKind);
    if (c.subKind == kSubKindInstallment) {
      // The installment number takes 5 bits, then comes a packed amount: 10000 is 1000 in tenths,
      // which fits one group of twelve bits, so n is 0. The count of 4 and the text flag close the
      // entry.
      EXPECT_EQ(b.Take(5), 2u);
      EXPECT_EQ(b.Take(3), 0u);          // n = 0
      EXPECT_EQ(b.Take(12), 1000u);      // 1.0000 in tenths
      EXPECT_EQ(b.Take(5), 4u);
      EXPECT_EQ(b.Take(1), 0u);          // no text
      EXPECT_EQ(Writer().PackageBitPosition(), b.position);
    }
  }
  // A payment of length 2 takes sub-kind 6 and ends the package.
  CommandRecord pay = MakeSampleCommand(0x22, {}, EcfTime(0u), EcfTime(1000200u));
  const u32 before = Memory().GetWriterAddress();
  // The payment closes the package and writes it out, so the write address grows. The clock takes
  // the second time given to the record, 1000200.
  ASSERT_TRUE(Writer().EncodeDictionaryCommand(&pay, state_.get()));
  EXPECT_FALSE(Writer().IsPackageOpen());
  EXPECT_GT(Memory().GetWriterAddress(), before);
  EXPECT_EQ(state_->GetClock(), EcfTime(1000200u));
  // Any other code is refused and writes nothing.
  CommandRecord bad = MakeSampleCommand(0x44, {}, EcfTime(0u));
  const u32 after = Memory().GetWriterAddress();
  EXPECT_FALSE(Writer().EncodeDictionaryCommand(&bad, state_.get()));
  EXPECT_EQ(Memory().GetWriterAddress(), after);
}

// The record is 1000 seconds older than the clock. A delta has no sign, so 0 is written, while the
// clock still moves back to 999000 and becomes the base for the next delta.
TEST_F(SectionWriterTest, TimesNeverGoBackAgainstTheClock) {
  ASSERT_TRUE(Writer().StartPackage());
  CommandRecord early = MakeSampleCommand(0x12, {}, EcfTime(999000u));
  const u32 at = Writer().PackageBitPosition();
  ASSERT_TRUE(Writer().EncodeDeltaCommand(&early, state_.get()));
  BitReader b{Writer().PackageBytes() + 2, at};
  // Skips the 3-bit type and the length selector, which is 0 for a two-byte command and has no
  // value bits after it.
  b.Take(3 + 2);
  EXPECT_EQ(b.Take(8), 0x12u);
  EXPECT_EQ(b.Take(2), 0u);
  EXPECT_EQ(b.Take(6), 0u);
  // The clock takes the record's time as it is.
  EXPECT_EQ(state_->GetClock(), EcfTime(999000u));
  Writer().ClearPackage();
}

TEST_F(SectionWriterTest, ACopyGoesOnFromTheSamePlaceInItsOwnPackage) {
  ASSERT_TRUE(Writer().StartPackage());
  CommandRecord r = MakeSampleCommand(0x01, {'X'}, EcfTime(0u));
  ASSERT_TRUE(Writer().EncodeDatedCommand(&r, state_.get()));
  // The check word must be stored after the last change and before the copy, or the copy would not
  // count as intact.
  Writer().StoreCheckWord();
  std::unique_ptr<MfdSectionWriter> copy(new MfdSectionWriter());
  CopyMfdSectionWriter(copy.get(), &Writer());
  EXPECT_TRUE(copy->IsIntact());
  EXPECT_EQ(copy->GetCheckWord(), Writer().GetCheckWord());
  EXPECT_EQ(copy->PackageBitPosition(), Writer().PackageBitPosition());
  // The bytes are saved so that coding into the copy can be shown to leave the original's package
  // buffer untouched.
  const std::vector<u8> original(Writer().PackageBytes(), Writer().PackageBytes() + 64);
  ASSERT_TRUE(copy->EncodeDatedCommand(&r, state_.get()));
  EXPECT_EQ(std::vector<u8>(Writer().PackageBytes(), Writer().PackageBytes() + 64), original);
  EXPECT_GT(copy->PackageBitPosition(), Writer().PackageBitPosition());
  EXPECT_FALSE(copy->IsIntact());  // changed since its check word
  Writer().ClearPackage();
}

// The header is 9 bytes with no padding, each number with its lowest byte first: 1234 is 0x04D2
// and becomes D2 04 00 00, 1245076205 is 0x4A365AED and becomes ED 5A 36 4A. The user takes the
// last byte.
TEST(SectionHeader, LaysOutCounterTimeAndUser) {
  const MfdSectionHeader h = MfdSectionHeader::Make(1234, EcfTime(1245076205u), 1);
  const u8 want[9] = {0xD2, 0x04, 0x00, 0x00, 0xED, 0x5A, 0x36, 0x4A, 0x01};
  EXPECT_EQ(std::memcmp(&h, want, 9), 0);
  EXPECT_EQ(h.GetCoo(), 1234u);
  EXPECT_EQ(h.GetTime().value, 1245076205u);
}

}  // namespace

namespace {

// The memory's own writers: a new section through MfdMemory::StartNewSection
// leaves the backup an exact copy of the reset working writer.
TEST(MfdMemorySections, StartNewSectionRefreshesTheBackupWriter) {
  testsupport::TempDir dir;
  {
    // Lives in an inner scope so that the file is finished and the writer destroyed before the
    // memory opens the same dump.
    DumpImageWriter maker;
    std::string error;
    ASSERT_TRUE(maker.Create(dir.File("m.mfd"), MakeErasedMfImage(4096), 32, MakeSectorRecord("S"),
                             MakeSectorRecord("E"), &error));
    EcfState none;
    ASSERT_TRUE(maker.Finish(&none));
  }
  // OpenWritable gets no path of its own, so the path and the read-only switch must be set before
  // the call.
  g_DumpPath = dir.File("m.mfd");
  g_DumpOpenReadOnly = 0;
  std::unique_ptr<MfdMemory> memory(new MfdMemory());
  ASSERT_GE(memory->OpenWritable(2), kMfdStatusReady);
  std::unique_ptr<EcfState> state(new EcfState());
  state->Initialize();
  state->coo = 77;
  CommandRecord z = MakeSampleCommand(0x05, {}, EcfTime(1704164645u), EcfTime(1704164700u));
  // Cleared first so that the mark found afterwards can only come from StartNewSection.
  g_SectionBackup.ClearMarker();
  ASSERT_EQ(memory->StartNewSection(state.get(), &z, 1), 0u);
  EXPECT_TRUE(g_SectionBackup.IsMarked());
  EXPECT_EQ(memory->GetWorkingWriter().GetMemory(), memory.get());
  EXPECT_TRUE(memory->GetWorkingWriter().IsIntact());
  EXPECT_TRUE(memory->GetBackupWriter().IsIntact());
  // Compares the whole coder state byte by byte, so a backup that differs in a single model or
  // history byte fails.
  EXPECT_EQ(std::memcmp(&memory->GetWorkingWriter().Coders(), &memory->GetBackupWriter().Coders(),
                        sizeof(MfdSectionWriterCoders)),
            0);
  // The section is there and names the state's counter and the time.
  u32 coo = 0;
  EcfTime t{0u};
  u8 user = 0;
  ASSERT_TRUE(memory->FindSectionByNumber(0, 0));
  // The section takes the first of the record's two times, 1704164645, and not 1704164700.
  EXPECT_EQ(memory->GetSectionTime().value, 1704164645u);
  // The seek must report a section start before the header is read, since the header is taken from
  // the position it leaves.
  ASSERT_EQ(memory->SeekSection(kMfdFirstDataPage, nullptr, nullptr), kMfdReadSectionStart);
  ASSERT_EQ(memory->ReadSectionHeader(&coo, &t, &user), 0u);
  EXPECT_EQ(coo, 77u);
  EXPECT_EQ(t.value, 1704164645u);
  // A date 100 seconds after the start still finds the section, so the search does not need an
  // exact match.
  EXPECT_TRUE(memory->FindSectionByDate(EcfTime(1704164645u + 100)));
  memory->Close();
  g_DumpPath.clear();
  SetMfImageSize(524288);
}

}  // namespace
