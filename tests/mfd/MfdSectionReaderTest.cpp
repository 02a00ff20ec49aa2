// The section reader over streams assembled field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <random>

#include "mfd/SectionReaderFixture.h"
#include "support/Calendar.h"

using namespace readertest;

namespace {

using testsupport::CalendarSeconds;

// A plain command entry: type, length and length - 1 bytes from the code.
void PlainEntry(CommandStreamAssembler& s, u8 type, const std::vector<u8>& fromCode) {
  // The length counts the ESC byte that the reader itself puts in front, while the stream holds
  // only what follows it. {'B'} is therefore written with length 2 and a single byte.
  s.Type(type).Length(static_cast<u16>(fromCode.size() + 1)).Bytes(fromCode);
}

}  // namespace

// ---------------------------------------------------------------- direct entries

TEST_F(SectionReaderTest, DatedCommandCarriesItsBytesAndTheClock) {
  CommandStreamAssembler s;
  PlainEntry(s, 1, {'A', 0x01, 0x02, 0x03});  // ESC 'A' 01 02 03: length 5
  s.DirectRecord();
  Load(s);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.length, 5);
  // The leading 0x1B is not in the stream; the reader supplies it. The final 0 lies one past the
  // length of 5 and checks that nothing was written behind the command.
  const u8 expected[] = {0x1B, 'A', 0x01, 0x02, 0x03, 0x00};
  EXPECT_EQ(std::memcmp(record_.command, expected, sizeof expected), 0);
  EXPECT_EQ(record_.time.value, 1000000000u);
  EXPECT_EQ(record_.documentTime.value, 0u);
  EXPECT_EQ(state_->clock.value, 1000000000u);
  EXPECT_FALSE(reader_->IsStreamOpen());
}

// The three entries form a chain: each delta counts from where the entry before left the clock, so
// their order is part of the expected values. An entry writes its time into one or both record
// fields according to its type, and the field it does not use reads 0.
TEST_F(SectionReaderTest, TimedEntriesMoveTheClock) {
  CommandStreamAssembler s;
  PlainEntry(s, 2, {'B'});
  s.Delta(100);
  s.DirectRecord();
  PlainEntry(s, 3, {'C', '1'});
  s.Delta(2000);
  s.DirectRecord();
  PlainEntry(s, 4, {'D'});
  // Type 4 carries two deltas. The first counts from the clock, 1000002100 + 5 = 1000002105, and
  // the second from that result, + 70000 = 1000072105. The clock ends at the second.
  s.Delta(5).Delta(70000);
  s.DirectRecord();
  Load(s);

  ASSERT_EQ(Next(), kStreamCommand);  // type 2: time = clock + delta
  EXPECT_EQ(record_.command[1], 'B');
  EXPECT_EQ(record_.length, 2);
  EXPECT_EQ(record_.time.value, 1000000100u);
  EXPECT_EQ(record_.documentTime.value, 0u);
  EXPECT_EQ(state_->clock.value, 1000000100u);

  ASSERT_EQ(Next(), kStreamCommand);  // type 3: document time only
  EXPECT_EQ(record_.time.value, 0u);
  EXPECT_EQ(record_.documentTime.value, 1000002100u);
  EXPECT_EQ(state_->clock.value, 1000002100u);

  ASSERT_EQ(Next(), kStreamCommand);  // type 4: both, the second from the first
  EXPECT_EQ(record_.time.value, 1000002105u);
  EXPECT_EQ(record_.documentTime.value, 1000072105u);
  EXPECT_EQ(state_->clock.value, 1000072105u);
}

// The first three deltas are the largest values of 6, 11 and 16 bits. The last two go past the
// upper limit of the time: 1000 + 0xFFFFFFFF would wrap to 999 in 32 bits, so the sum must be
// limited rather than merely compared afterwards.
TEST_F(SectionReaderTest, DeltaSelectorsAndSaturation) {
  struct Case {
    u8 selector;
    u32 delta;
    u32 clock;
    u32 expected;
  };
  const Case cases[] = {
      {0, 63, 1000, 1063},
      {1, 2047, 1000, 3047},
      {2, 65535, 1000, 66535},
      {3, 0xFFFFFFFFu, 1000, kEcfTimeMax},  // saturates at 2099-12-31 23:59:59
      {3, 100, kEcfTimeMax - 10, kEcfTimeMax},
  };
  CommandStreamAssembler s;
  for (const Case& c : cases) {
    PlainEntry(s, 2, {'X'});
    s.DeltaSel(c.selector, c.delta);
    s.DirectRecord();
  }
  Load(s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    // Reading an entry moves the clock, so every case sets its own start value just before its
    // entry is read.
    state_->clock = EcfTime(c.clock);
    ASSERT_EQ(Next(), kStreamCommand);
    EXPECT_EQ(record_.time.value, c.expected);
    EXPECT_EQ(state_->clock.value, c.expected);
  }
  // Ties the constant to the calendar, so the saturation cases above cannot pass with a limit that
  // is some other moment.
  EXPECT_EQ(kEcfTimeMax, CalendarSeconds(2099, 12, 31, 23, 59, 59));
}

// For code 0xB4 the reader has two candidates, clock + delta and last Z + delta, and takes the
// second only if it is strictly later than the clock itself. With clock 5,000 and delta 100, a
// last Z of 4,901 gives 5,001 and is used; 4,900 gives exactly 5,000, so the time becomes 5,000 +
// 100 = 5,100.
TEST_F(SectionReaderTest, AfterZCommandCountsFromTheLastZWhenThatIsLater) {
  struct Case {
    const char* what;
    u32 lastZ;
    u32 expected;  // clock 5,000, delta 100
  };
  const Case cases[] = {
      {"last Z + delta one second after the clock: from the last Z", 4901, 5001},
      {"last Z + delta equal to the clock: from the clock", 4900, 5100},
      {"last Z + delta before the clock: from the clock", 1000, 5100},
  };
  CommandStreamAssembler s;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    PlainEntry(s, 2, {0xB4});
    s.Delta(100);
    s.DirectRecord();
  }
  Load(s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state_->clock = EcfTime(5000u);
    state_->lastZTime = EcfTime(c.lastZ);
    ASSERT_EQ(Next(), kStreamCommand);
    EXPECT_EQ(record_.time.value, c.expected);
    EXPECT_EQ(state_->clock.value, c.expected);
  }
}

// A type 1 entry with code 0xC0 carries a date as text. Whether that date replaces the clock
// depends on three things outside the stream: the model, the firmware release and whether the last
// Z stands at the clock. The table varies them one by one around the same entry.
TEST_F(SectionReaderTest, PowerRestoredDateRule) {
  const std::string date = "15/3/2010 14:05:00";
  const u32 moment = CalendarSeconds(2010, 3, 15, 14, 5, 0);
  struct Case {
    const char* model;
    const char* firmware;
    u32 lastZ;           // 0: the clock's own value
    bool dateTaken;
  };
  const Case cases[] = {
      {"RQ-31 KZ", "010002", 7, true},          // no such behaviour: the date counts
      {"RQ-9600 LN KZ", "010002", 7, false},    // behaviour, last Z elsewhere: clock stays
      {"RQ-9600 LN KZ", "010002", 0, true},     // behaviour, last Z at the clock: date counts
      {"RQ-8400 LN KZ", "010000", 7, true},     // behaviour only from release 010101
      {"RQ-8400 LN KZ", "010101", 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.firmware);
    CommandStreamAssembler s;
    // The fill value matters for the first byte only, which is the command code. The copy below
    // overwrites the rest with the date text.
    std::vector<u8> bytes(date.size() + 1, 0xC0);
    std::copy(date.begin(), date.end(), bytes.begin() + 1);
    PlainEntry(s, 1, bytes);
    s.DirectRecord();
    // The loop loads a new stream for each case, so the memory of the round before is closed
    // first.
    memory_.Close();
    Load(s);
    // Model, firmware, clock and last Z are read while the entry is interpreted, so they only have
    // to be in place before Next.
    SetModelField(state_->identification.model, c.model);
    // The release is six characters copied without a terminating 0.
    std::memcpy(state_->firmwareVersion, c.firmware, 6);
    state_->clock = EcfTime(1000000000u);
    state_->lastZTime = EcfTime(c.lastZ == 0 ? 1000000000u : c.lastZ);
    ASSERT_EQ(Next(), kStreamCommand);
    const u32 expected = c.dateTaken ? moment : 1000000000u;
    EXPECT_EQ(record_.time.value, expected);
    EXPECT_EQ(state_->clock.value, expected);
    // The text stays in the command whether or not its date was used for the clock.
    EXPECT_EQ(TextAt(record_, 2), date);
  }
}

TEST_F(SectionReaderTest, PowerRestoredTextThatIsNoDateKeepsTheClock) {
  // In order: no time part, day 32, month 13, 29 February in a year that is no leap year, hour 24,
  // no date at all, a day that does not fit in 32 bits, and no text. A refused date is not an
  // error: the entry is still a command and takes the clock as its time.
  const char* texts[] = {"15/3/2010", "32/1/2010 10:00:00", "1/13/2010 10:00:00", "29/2/2011 10:00:00",
                         "1/1/2010 24:00:00", "x", "99999999999/1/2010 1:1:1", ""};
  CommandStreamAssembler s;
  for (const char* t : texts) {
    std::vector<u8> bytes(std::strlen(t) + 1, 0xC0);
    std::copy(t, t + std::strlen(t), bytes.begin() + 1);
    PlainEntry(s, 1, bytes);
    s.DirectRecord();
  }
  Load(s);
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    ASSERT_EQ(Next(), kStreamCommand);
    EXPECT_EQ(record_.time.value, 1000000000u);
  }
}

TEST_F(SectionReaderTest, TrailingBlockCommandReadsLengthPlusOneBytes) {
  CommandStreamAssembler s;
  s.Type(7).LengthSel(0, 0).Bytes({0xC2, 0x11, 0x22, 0x33});  // selector 0: length 2, three bytes
  s.DirectRecord();
  // With length 1022 the 1,023 stream bytes follow the ESC byte and end at index 1023, so the
  // command takes 1,024 bytes in all. The next entry, one longer, would need index 1024 and is
  // refused.
  s.Type(7).LengthSel(3, 1022);
  for (int i = 0; i < 1023; ++i) s.Byte(static_cast<u8>(i * 7 + 1));
  s.DirectRecord();
  s.Type(7).LengthSel(3, 1023);  // length + 1 bytes would pass the command bytes
  for (int i = 0; i < 1024; ++i) s.Byte(1);
  s.DirectRecord();
  Load(s, 40);
  // An odd clock value shows that type 7 takes the clock as it stands and has no delta of its own.
  state_->clock = EcfTime(77u);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.length, 2);
  const u8 expected[] = {0x1B, 0xC2, 0x11, 0x22, 0x00};
  EXPECT_EQ(std::memcmp(record_.command, expected, sizeof expected), 0);  // 0x33 is not read
  EXPECT_EQ(record_.time.value, 77u);
  EXPECT_EQ(state_->clock.value, 77u);

  ASSERT_EQ(Next(), kStreamCommand);
  // The reported length stays the announced one, although one more byte than the usual length - 1
  // was read.
  EXPECT_EQ(record_.length, 1022);
  for (int i = 0; i < 1023; ++i) ASSERT_EQ(record_.command[1 + i], static_cast<u8>(i * 7 + 1)) << i;

  EXPECT_EQ(Next(), kStreamBadEntry);
}

TEST_F(SectionReaderTest, BadLengthsAndTypes) {
  CommandStreamAssembler s;
  // A length has to cover at least the ESC byte. With 0 the count of following bytes, length - 1,
  // would fall below zero, so the entry is refused.
  s.Type(1).LengthSel(1, 0);  // length 0
  s.DirectRecord();
  Load(s);
  EXPECT_EQ(Next(), kStreamBadEntry);
}

// Each amount is led by a presence bit, and a 0 bit stands for amount 0. Packed values are
// unpacked as v / 10 x 100 in integer arithmetic, so the last digit is lost. The third and fourth
// are then divided by 10,000 if they are above 10,000; exactly 10,000 stays, and the first two are
// left alone whatever their size.
TEST_F(SectionReaderTest, AmountsEntryAndTheThirdAmountRule) {
  CommandStreamAssembler s;
  s.Type(6);
  s.Bit(true).PackedAmount(12500);   // 125,000 (12.50): the first stays
  s.Bit(false);                      // 0
  s.Bit(true).PackedAmount(12500);   // third 125,000 -> 12
  s.Bit(true).PackedAmount(1000);    // fourth 10,000 stays
  s.DirectRecord();
  s.Type(6);
  s.Bit(true).PackedAmountN(0, 4095);  // 40,900: v / 10 x 100
  s.Bit(true).PackedAmountN(1, 4096);  // 40,900
  s.Bit(true).PackedAmount(1001);      // third 10,000 (1,001 / 10 x 100): stays
  s.Bit(true).PackedAmount(123456789); // fourth 1,234,567,800 -> 123,456
  s.DirectRecord();
  Load(s);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.command[1], 0xB1);
  // Four amounts of 12 bytes start at offset 4, at 4, 16, 28 and 40, and 40 + 12 = 52.
  EXPECT_EQ(record_.length, 52);
  EXPECT_EQ(record_.command[2], 0);
  EXPECT_EQ(record_.command[3], 0);
  EXPECT_EQ(AmountAt(record_, 4), 125000u);
  EXPECT_EQ(AmountAt(record_, 16), 0u);
  EXPECT_EQ(AmountAt(record_, 28), 12u);
  EXPECT_EQ(AmountAt(record_, 40), 10000u);
  // Amount entries carry no time, so both the clock and the deltas of other entries stay out of
  // the record.
  EXPECT_EQ(record_.time.value, 0u);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(AmountAt(record_, 4), 4095u / 10 * 100);
  EXPECT_EQ(AmountAt(record_, 16), 4096u / 10 * 100);
  EXPECT_EQ(AmountAt(record_, 28), 10000u);
  // Written as the same chain of divisions the reader makes, so the truncation falls in the same
  // places: 12,345,678, then 1,234,567,800, then 123,456.
  EXPECT_EQ(AmountAt(record_, 40), 123456789u / 10 * 100 / 10000);
}

TEST_F(SectionReaderTest, WidePackedAmountUsesAll96Bits) {
  CommandStreamAssembler s;
  // The value is chosen so that the unpacked amount does not fit in one word: 4,886,718,345 / 10 x
  // 100 = 48,867,183,400, which is 11 x 2^32 + 1,622,543,144. The middle word must therefore be
  // 11; arithmetic cut to 32 bits would leave it 0.
  s.Type(6).Bit(true).PackedAmountN(7, 0x0123456789ull);
  s.Bit(false).Bit(false).Bit(false);
  s.DirectRecord();
  Load(s);
  ASSERT_EQ(Next(), kStreamCommand);
  Int96 v;
  std::memcpy(&v, record_.command + 4, sizeof v);
  const unsigned long long expected = 0x0123456789ull / 10 * 100;
  EXPECT_EQ(v.w[0], static_cast<u32>(expected));
  EXPECT_EQ(v.w[1], static_cast<u32>(expected >> 32));
  EXPECT_EQ(v.w[2], 0u);
}

TEST_F(SectionReaderTest, DictionarySubKindsThatAreNoCommand) {
  CommandStreamAssembler s;
  s.Type(5).Bits(3, 4);  // nothing
  s.DirectRecord();
  for (u8 kind : {1, 7, 8, 15}) {
    s.Type(5).Bits(kind, 4);
    s.DirectRecord();
  }
  Load(s);
  // Sub-kind 3 is accepted but yields an empty command: only the ESC byte is set, and code and
  // length are 0.
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.command[0], 0x1B);
  EXPECT_EQ(record_.command[1], 0);
  EXPECT_EQ(record_.length, 0);
  // After a failure NextAfterFailure is needed to get to the following record. The first round has
  // no failure before it, so it uses Next.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(i == 0 ? Next() : NextAfterFailure(), kStreamBadEntry) << i;
}

// ---------------------------------------------------------------- item text block

class ItemTextBlockTest : public SectionReaderTest {
 protected:
  // Code "7891234567895" (selector 0), description, tax 3 and price 12.50.
  static void ArrozText(CommandStreamAssembler& s, const std::string& description = "ARROZ") {
    // Selector 0 is the 13-digit form: four groups of three digits in 10 bits each and one last
    // digit in 4 bits. It needs no digit count.
    s.Bits(0, 2).Bits(789, 10).Bits(123, 10).Bits(456, 10).Bits(789, 10).Bits(5, 4);
    s.Description(description);
    // The low five bits of the first byte are the tax, 3, and the upper three the number of price
    // bytes, 2. The price follows with its low byte first and is multiplied by 10: 12,500 becomes
    // the 125,000 that ExpectArroz looks for.
    s.Byte(3 | 2 << 5).Bytes({0xD4, 0x30});  // 12,500 = 0x30D4
  }
  void ExpectArroz(const std::string& description = "ARROZ") {
    // The fields lie at fixed offsets: the code at 2 to 50, the description at 51 to 251, the tax
    // at 252 and the price at 256. Text fields include room for their closing 0.
    EXPECT_EQ(record_.length, 324);
    EXPECT_EQ(record_.command[0], 0);
    EXPECT_EQ(record_.command[1], 0xB0);
    EXPECT_EQ(TextAt(record_, 2), "7891234567895");
    EXPECT_EQ(TextAt(record_, 51), description);
    EXPECT_EQ(record_.command[252], 3);
    EXPECT_EQ(AmountAt(record_, 256), 125000u);
    EXPECT_EQ(record_.time.value, 0u);
  }
};

TEST_F(ItemTextBlockTest, PlainTextThenDictionaryIndex) {
  CommandStreamAssembler s;
  // The bit after the type chooses the form: 0 for a text written out in full, which also enters
  // the dictionary, and 1 for a 14-bit index of an earlier text.
  s.Type(0).Bit(false);
  ArrozText(s);
  s.Bit(false);  // no tail
  s.DirectRecord();
  s.Type(0).Bit(true).Bits(0, 14).Bit(false);  // the same text by index: 18 bits and the tail
  s.DirectRecord();
  // Only full texts are added to the dictionary. The entry read by index added nothing, so index 0
  // is still the only one.
  s.Type(0).Bit(true).Bits(1, 14);  // no entry 1
  s.DirectRecord();
  s.Type(0).Bit(true).Bits(600, 14);
  s.DirectRecord();
  Load(s);
  ASSERT_EQ(Next(), kStreamCommand);
  ExpectArroz();
  // Without a tail the quantity is 10,000, which stands for 1.0.
  EXPECT_EQ(AmountAt(record_, 268), 10000u);
  ASSERT_EQ(Next(), kStreamCommand);
  ExpectArroz();
  EXPECT_EQ(Next(), kStreamBadEntry);
  EXPECT_EQ(NextAfterFailure(), kStreamBadEntry);
}

TEST_F(ItemTextBlockTest, DescriptionsShareOneModelThroughTheSection) {
  CommandStreamAssembler s;
  // One assembler codes the three descriptions and one reader decodes them in the same order, so
  // the state that coding one leaves behind must match when the next is decoded. The third repeats
  // the first at its start.
  for (const char* d : {"ARROZ", "FEIJAO", "ARROZ INTEGRAL"}) {
    s.Type(0).Bit(false);
    ArrozText(s, d);
    s.Bit(false);
    s.DirectRecord();
  }
  Load(s);
  for (const char* d : {"ARROZ", "FEIJAO", "ARROZ INTEGRAL"}) {
    ASSERT_EQ(Next(), kStreamCommand);
    ExpectArroz(d);
  }
}

// The count byte gives the digits as b / 10 x 3 + b % 10 / 4 in integer arithmetic, the first part
// being full groups of three. So 160 gives 16 x 3 = 48, and 4 gives 0 + 1 = 1.
TEST_F(ItemTextBlockTest, CodeSelectorTwoDigitCounts) {
  struct Case {
    u8 b;
    std::string digits;  // empty: a bad entry
  };
  const Case cases[] = {
      {27, "1234567"},       // 2 x 3 + 7 / 4 = 7: two groups and a single digit
      {40, "123456789012"},  // 12 digits: four groups
      {8, "12"},             // 0 x 3 + 8 / 4 = 2: one pair
      {0, ""},
      {160, std::string(48, '1')},  // 48 digits: the longest code
  };
  CommandStreamAssembler s;
  for (const Case& c : cases) {
    s.Type(0).Bit(false).Bits(2, 2).Byte(c.b);
    const std::string& d = c.digits;
    // Cuts the digits as the reader expects them: threes in 10 bits, then a remaining pair in 8
    // bits or a single digit in 4. "1234567" becomes 123, 456 and 7.
    std::size_t i = 0;
    for (; i + 3 <= d.size(); i += 3) s.Bits(std::stoul(d.substr(i, 3)), 10);
    if (d.size() - i == 2) s.Bits(std::stoul(d.substr(i, 2)), 8);
    if (d.size() - i == 1) s.Bits(std::stoul(d.substr(i, 1)), 4);
    // 0x21 means tax 1 and one price byte. That byte is 1, so the price is 1 x 10 = 10.
    s.Description("X").Byte(0x21).Byte(1).Bit(false);
    s.DirectRecord();
  }
  s.Type(0).Bit(false).Bits(2, 2).Byte(170);  // 51 digits: more than the field holds, refused at once
  s.DirectRecord();
  // Ten bits can hold up to 1,023 and four bits up to 15, so a group or digit can have a value
  // that is no decimal one. The reader must refuse it instead of printing too many characters into
  // the code field.
  s.Type(0).Bit(false).Bits(1, 2).Bits(1000, 10);  // a group above 999
  s.DirectRecord();
  s.Type(0).Bit(false).Bits(2, 2).Byte(4).Bits(10, 4);  // a single digit above 9
  s.DirectRecord();
  Load(s);
  // All five table entries come back as commands; the one with count 0 has an empty code.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    ASSERT_EQ(Next(), kStreamCommand);
    EXPECT_EQ(TextAt(record_, 2), c.digits);
    EXPECT_EQ(TextAt(record_, 51), "X");
    EXPECT_EQ(record_.command[252], 1);
    EXPECT_EQ(AmountAt(record_, 256), 10u);
  }
  EXPECT_EQ(Next(), kStreamBadEntry);
  EXPECT_EQ(NextAfterFailure(), kStreamBadEntry);
  EXPECT_EQ(NextAfterFailure(), kStreamBadEntry);
}

// Selector 3 is the form with free text: bytes up to a 0 byte. The code field has 49 bytes, so 48
// characters and the closing 0 just fit, and the search for the 0 has to stop at the field's end.
TEST_F(ItemTextBlockTest, ByteCodesUpToTheFieldAndNoFurther) {
  CommandStreamAssembler s;
  const std::string longest(48, 'C');
  for (const std::string& code : {std::string("ABC-1"), longest}) {
    s.Type(0).Bit(false).Bits(3, 2).Text(code).Byte(0);
    s.Description("D").Byte(0).Bit(false);
    s.DirectRecord();
  }
  s.Type(0).Bit(false).Bits(3, 2).Text(std::string(49, 'C')).Byte(0);  // 49 bytes: no room for the 0
  s.DirectRecord();
  s.Type(0).Bit(false).Bits(3, 2).Text(std::string(51, 'C'));  // 51 bytes without a 0 byte
  s.DirectRecord();
  Load(s);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(TextAt(record_, 2), "ABC-1");
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(TextAt(record_, 2), longest);
  // The closing 0 takes the last byte of the code field; the description starts right behind it at
  // 51.
  EXPECT_EQ(record_.command[50], 0);
  EXPECT_EQ(TextAt(record_, 51), "D");
  EXPECT_EQ(AmountAt(record_, 256), 0u);
  EXPECT_EQ(Next(), kStreamBadEntry);
  EXPECT_EQ(NextAfterFailure(), kStreamBadEntry);
}

TEST_F(ItemTextBlockTest, DescriptionLimits) {
  CommandStreamAssembler s;
  const std::string longest(200, 'Q');
  // Selector 1 is the 8-digit form: two groups of three and a pair, here 123, 456 and 78.
  s.Type(0).Bit(false).Bits(1, 2).Bits(123, 10).Bits(456, 10).Bits(78, 8);
  // 200 characters and the closing 0 fill offsets 51 to 251 exactly. One more would reach the tax
  // at 252.
  s.Description(longest).Byte(0).Bit(false);
  s.DirectRecord();
  s.Type(0).Bit(false).Bits(1, 2).Bits(123, 10).Bits(456, 10).Bits(78, 8);
  s.Description(longest + "Q");  // 201 bytes: the field has no room for its 0
  s.DirectRecord();
  Load(s);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(TextAt(record_, 2), "12345678");
  EXPECT_EQ(TextAt(record_, 51), longest);
  EXPECT_EQ(Next(), kStreamBadDescription);
}

TEST_F(ItemTextBlockTest, CodedDescriptionsThatCannotBeRead) {
  CommandStreamAssembler s;
  // This entry announces 649 coded bytes and holds none. The next one holds all three bytes it
  // announces, so there only their content can make the description unreadable.
  s.Type(0).Bit(false).Bits(1, 2).Bits(0, 10).Bits(0, 10).Bits(0, 8).Length16Sel(3, 649);
  s.DirectRecord();
  s.Type(0).Bit(false).Bits(1, 2).Bits(0, 10).Bits(0, 10).Bits(0, 8).Length16(3).Bytes({0xFF, 0xFF, 0xFF});
  s.DirectRecord();
  Load(s);
  EXPECT_EQ(Next(), kStreamBadDescription);
  EXPECT_EQ(NextAfterFailure(), kStreamBadDescription);
}

// A tail is a row of optional fields, each led by a presence bit. Its layout depends on the model
// and on g_ItemThirdAmount, neither of which is recorded in the entry, so the writer here and the
// settings given to the reader must agree or every later bit is misread.
TEST_F(ItemTextBlockTest, ItemTailWithAndWithoutConv) {
  struct Case {
    const char* dumpModel;
    bool conv;
    u8 thirdAmount;
  };
  const Case cases[] = {
      {"RQ-31 KZ", false, 0},
      {"RQ-9600 LN KZ", true, 0},
      {"RQ-9600 LN KZ", true, 1},
      {"RQ-31 KZ", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dumpModel) + (c.thirdAmount ? " third" : ""));
    CommandStreamAssembler s;
    s.Type(0).Bit(false);
    ArrozText(s);
    s.Bit(false);  // no tail
    s.DirectRecord();
    s.Type(0).Bit(true).Bits(0, 14);
    s.Bit(true);                                // a tail
    // Quantities are multiplied by 10, 2,500 giving 25,000, while the packed amounts use v / 10 x
    // 100, so that 50 gives 500.
    s.Bit(true).Quantity(2500);                 // 25,000 (2.5)
    s.Bit(true).Text("KG");                     // unit
    s.Bit(true).PackedAmount(50);               // surcharge 500
    s.Bit(true).PackedAmount(30);               // discount 300
    // The third amount has no presence bit of its own. It follows the discount, and the tail of
    // defaults below, which has no discount, leaves it out as well.
    if (c.thirdAmount) s.PackedAmount(120);     // third amount 1,200
    if (c.conv) s.Bit(true).Byte('A');          // rounding flag
    s.DirectRecord();
    s.Type(0).Bit(true).Bits(0, 14);
    s.Bit(true).Bit(false).Bit(false).Bit(false).Bit(false);  // tail of defaults
    if (c.conv) s.Bit(false);
    s.DirectRecord();
    memory_.Close();
    // The model decides whether the rounding flag is part of the tail, so it is set before the
    // stream is loaded and read.
    SetDumpModel(c.dumpModel);
    g_ItemThirdAmount = c.thirdAmount;
    Load(s);

    ASSERT_EQ(Next(), kStreamCommand);
    ExpectArroz();
    EXPECT_EQ(AmountAt(record_, 268), 10000u);
    // With no tail at all, conv models fill in the unit "UN" and the rounding letter 'T'; the
    // other models leave both at 0.
    EXPECT_EQ(record_.command[280], c.conv ? 'U' : 0);
    EXPECT_EQ(record_.command[281], c.conv ? 'N' : 0);
    EXPECT_EQ(record_.command[320], c.conv ? 'T' : 0);
    EXPECT_EQ(AmountAt(record_, 284), 0u);
    EXPECT_EQ(AmountAt(record_, 296), 0u);

    ASSERT_EQ(Next(), kStreamCommand);
    ExpectArroz();
    EXPECT_EQ(AmountAt(record_, 268), 25000u);
    EXPECT_EQ(TextAt(record_, 280).substr(0, 2), "KG");
    EXPECT_EQ(AmountAt(record_, 284), 500u);
    EXPECT_EQ(AmountAt(record_, 296), 300u);
    EXPECT_EQ(AmountAt(record_, 308), c.thirdAmount ? 1200u : 0u);
    // Once there is a tail, the rounding letter is set on every model. Only conv models can take
    // another letter from the stream.
    EXPECT_EQ(record_.command[320], c.conv ? 'A' : 'T');

    ASSERT_EQ(Next(), kStreamCommand);
    EXPECT_EQ(AmountAt(record_, 268), 10000u);
    // An absent unit inside a tail stays empty even on conv models. The "UN" default belongs to
    // entries without a tail.
    EXPECT_EQ(record_.command[280], 0);
    EXPECT_EQ(record_.command[320], 'T');
  }
}

// ---------------------------------------------------------------- packages and markers

TEST_F(SectionReaderTest, PackageEndingAtItsLastBitReturnsToDirectReading) {
  // Entries collected before Package go into one record and share the clock just as direct ones
  // do: + 1, then + 2 gives 1000000003.
  CommandStreamAssembler s;
  PlainEntry(s, 2, {'P'});
  s.Delta(1);
  PlainEntry(s, 2, {'Q', 'Q', 'Q', 'Q', 'Q', 'Q'});  // a run for the coder
  s.Delta(2);
  s.Type(6).Bit(false).Bit(false).Bit(false).Bit(false);
  s.Package();
  PlainEntry(s, 1, {'R'});
  s.DirectRecord();
  Load(s);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_TRUE(reader_->IsPackageMode());
  EXPECT_EQ(record_.command[1], 'P');
  EXPECT_EQ(record_.time.value, 1000000001u);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(TextAt(record_, 1), "QQQQQQ");
  EXPECT_EQ(record_.time.value, 1000000003u);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.command[1], 0xB1);
  // The package is left together with its last entry, not on the following call. Otherwise the
  // next Next would look for an entry behind the package's end.
  EXPECT_FALSE(reader_->IsPackageMode());
  EXPECT_FALSE(reader_->IsStreamOpen());
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.command[1], 'R');
}

TEST_F(SectionReaderTest, PackageWithAPartialLastByte) {
  CommandStreamAssembler s;
  // 5 x 13 + 5 x 7 = 100 bits: 12 whole content bytes and 4 bits.
  for (u8 i = 0; i < 5; ++i) {
    // Inside a package an entry has no flag bit in front: 3 bits of type, 2 of selector and 8 of
    // data make 13, and the amounts entry takes 3 + 4 = 7.
    s.Type(1).LengthSel(0, 0).Byte(static_cast<u8>('a' + i));
    s.Type(6).Bits(0, 4);
  }
  ASSERT_EQ(s.PendingBits(), 100u);
  s.Package();
  const std::vector<u8>& record = s.Records().back();
  ASSERT_EQ(record.size(), 2u + 12u + 1u) << "the 12 content bytes have no runs";
  // The first two bytes hold the bit count shifted left by one, low byte first. The free lowest
  // bit is 0 for a package and 1 for a direct record.
  EXPECT_EQ(record[0] | record[1] << 8, 0x00C8);  // 100 x 2
  Load(s);
  for (u8 i = 0; i < 5; ++i) {
    ASSERT_EQ(Next(), kStreamCommand);
    // PackageBits gives the length of the whole package, not what is left of it.
    EXPECT_EQ(reader_->PackageBits(), 100);
    EXPECT_EQ(record_.length, 2);
    EXPECT_EQ(record_.command[1], 'a' + i);
    ASSERT_EQ(Next(), kStreamCommand);
    EXPECT_EQ(record_.command[1], 0xB1);
  }
  EXPECT_FALSE(reader_->IsPackageMode());
}

TEST_F(SectionReaderTest, EntryReadingPastItsPackage) {
  CommandStreamAssembler s;
  s.Type(6).Bit(false).Bit(false).Bit(false).Bit(false);
  s.Type(1).LengthSel(1, 10).Bytes({1, 2});  // announces 9 bytes, holds 2
  s.Package();
  PlainEntry(s, 1, {'N'});
  s.DirectRecord();
  Load(s);
  ASSERT_EQ(Next(), kStreamCommand);
  // The failure drops the whole package and moves on by itself, so a plain Next is enough
  // afterwards.
  EXPECT_EQ(Next(), kStreamPastPackage);
  EXPECT_FALSE(reader_->IsPackageMode());
  // The reader stands at the next record.
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.command[1], 'N');
}

TEST_F(SectionReaderTest, EndMarkerKeepsTheRecordOpen) {
  CommandStreamAssembler s;
  s.EndMarker();
  PlainEntry(s, 1, {'Z'});
  s.DirectRecord();
  Load(s);
  EXPECT_EQ(Next(), kStreamEndMarker);
  EXPECT_TRUE(reader_->IsStreamOpen());
  EXPECT_FALSE(reader_->IsPackageMode());
  EXPECT_EQ(record_.length, 0);
  EXPECT_EQ(record_.command[0], 0x1B);
  // The first record was 2 bytes: the reader reads on inside it and meets
  // the end of its unit's data (zero slots), not the next record.
  EXPECT_EQ(Next(), kStreamEndMarker);
  // The end marker leaves the stream open, so it takes an explicit EndRead to close it.
  reader_->EndRead();
  EXPECT_FALSE(reader_->IsStreamOpen());
}

TEST_F(SectionReaderTest, EndMarkerThenEntryInTheSameRecord) {
  CommandStreamAssembler s;
  // Sixteen 0 bits are the end marker, a package header with a count of 0. The 1 bit is the flag
  // of a direct record, written by hand because BitRecord is used here in place of DirectRecord.
  // The total is 24 bits, three full bytes.
  s.Bits(0, 16).Bit(true).Type(6).Bits(0, 4);
  s.BitRecord();
  PlainEntry(s, 1, {'Z'});
  s.DirectRecord();
  Load(s);
  EXPECT_EQ(Next(), kStreamEndMarker);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.command[1], 0xB1);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.command[1], 'Z');
}

TEST_F(SectionReaderTest, PackagesThatCannotBeDecoded) {
  CommandStreamAssembler s;
  // The headers read as half their value: 0x0010 is 8 bits, 0x0050 is 40 and 0xFFFE is 32,767. The
  // second record is short but expands to 2,048 bytes, one more than the package in
  // LargestPackageContentDecodes, so the limit must hold for the decoded size too.
  s.RawRecord({0x10, 0x00, 0xFE});                    // 8 bits: an escape without its sequence
  s.RawRecord({0x50, 0x00, 0xFE, 0x00, 0xFF, 0x07, 0x00});  // 40 bits: 2,048 content bytes
  s.RawRecord({0xFE, 0xFF});                          // 32,767 bits: 4,095 coded bytes
  Load(s);
  EXPECT_EQ(Next(), kStreamBadPackage);
  EXPECT_FALSE(reader_->IsPackageMode());
  // A package that cannot be decoded leaves the memory at its record. Without this step the same
  // record would be read again.
  memory_.AdvanceReader();
  EXPECT_EQ(Next(), kStreamBadPackage);
  memory_.AdvanceReader();
  EXPECT_EQ(Next(), kStreamBadPackage);
}

TEST_F(SectionReaderTest, LargestPackageContentDecodes) {
  CommandStreamAssembler s;
  // Each entry takes 7 bits, 2,339 x 7 = 16,373, which needs 2,047 bytes. One more entry would
  // make 16,380 bits and need 2,048.
  for (int i = 0; i < 2339; ++i) s.Type(6).Bits(0, 4);  // 16,373 bits = 2,046 bytes + 5 bits
  s.Package();
  Load(s, 40);
  int commands = 0;
  u32 result = kStreamCommand;
  do {
    result = Next();
    if (result == kStreamCommand) ++commands;
  } while (result == kStreamCommand && reader_->IsPackageMode() && commands < 3000);
  // The loop ends when the last command switches package mode off. That command is already
  // counted, and the bound of 3,000 stops a reader that never leaves the package.
  EXPECT_EQ(result, kStreamCommand);
  EXPECT_EQ(commands, 2339);
  EXPECT_EQ(reader_->PackageBits(), 16373);
}

TEST_F(SectionReaderTest, LastCommandInTheLastUnitOfTheMemory) {
  // Page 23 is the last page: a filler record fills units 0..30 and the
  // entry's record lies in unit 31.
  const u32 pages = 24;
  for (bool package : {true, false}) {
    SCOPED_TRACE(package ? "package" : "direct");
    CommandStreamAssembler s;
    s.RawRecord(std::vector<u8>(243, 0x55));
    s.Type(6).Bits(0, 4);
    if (package) {
      s.Package();
    } else {
      s.DirectRecord();
    }
    memory_.Close();
    dump_ = std::make_unique<DumpFileBuilder>(pages, 0);
    const PackPosition end = s.LayOut(*dump_, PackPosition{pages - 1, 0, 3});
    EXPECT_EQ(end.page, pages);  // the record ended in unit 31
    OpenAt(pages - 1, 31);
    // Both forms deliver their command, as the next check shows, but the package result already
    // reports that no data follows.
    EXPECT_EQ(Next(), package ? kStreamEndOfData : kStreamCommand);
    EXPECT_EQ(record_.command[1], 0xB1);
  }
}

TEST_F(SectionReaderTest, CommandBeforeANewSection) {
  // A filler record takes units 0..30 of the section page, the entry lies in
  // unit 31, and the next page opens a section.
  CommandStreamAssembler s;
  s.RawRecord(std::vector<u8>(243, 0x33));
  s.Type(1).Length(2).Byte('E');
  s.DirectRecord();
  Build(s);
  CommandStreamAssembler next;
  next.RawRecord({1, 2, 3, 4, 5, 6, 7, 8, 9});
  next.LayOut(*dump_, PackPosition{kSectionPage + 1, 0, 3});
  OpenAt(kSectionPage, 31);
  // The result carries two facts at once: a command was read, and the page after it opens a new
  // section.
  EXPECT_EQ(Next(), kStreamCommandNewSection);
  EXPECT_EQ(record_.command[1], 'E');
}

TEST_F(SectionReaderTest, PackageCutByANewSection) {
  // A filler takes units 0..29 of the section page; the package starts in
  // unit 30 and runs on into page 7, which then opens a new section.
  CommandStreamAssembler s;
  s.RawRecord(std::vector<u8>(235, 0x33));
  // The 40 code bytes alone need more than the 16 bytes of units 30 and 31, so the package has to
  // continue on the next page.
  for (int i = 0; i < 40; ++i) PlainEntry(s, 1, {static_cast<u8>('a' + i % 26)});
  s.Package();
  Build(s);
  dump_->Page(kSectionPage + 1)[0] = 3;
  OpenAt(kSectionPage, 30);
  EXPECT_EQ(Next(), kStreamBadPackage);
  EXPECT_FALSE(reader_->IsPackageMode());
  // The reader must not slip into the new section while it fails. It stays on the old page, so
  // that FindNextSection still finds the section on the following one.
  EXPECT_EQ(memory_.GetReaderPage(), kSectionPage);
  EXPECT_EQ(memory_.FindNextSection(nullptr, nullptr), kMfdReadSectionStart);
  EXPECT_EQ(memory_.GetReaderPage(), kSectionPage + 1);
}

TEST_F(SectionReaderTest, DirectRecordThatFillsItsUnitExactly) {
  // 1 + 3 + 2 + 8 + 8 + 34 = 56 bits: all the slots of unit 0, so the page
  // layer puts an all-zero unit after the record.
  CommandStreamAssembler s;
  s.Type(4).LengthSel(0, 0).Byte('F').DeltaSel(0, 1).DeltaSel(3, 2);
  s.DirectRecord();
  ASSERT_EQ(s.Records().back().size(), 7u);
  PlainEntry(s, 1, {'G'});
  s.DirectRecord();
  Load(s);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.command[1], 'F');
  EXPECT_EQ(record_.documentTime.value, 1000000003u);
  // Seven bytes were loaded, the record and nothing of the zero unit behind it. The next read then
  // has to step over that unit to reach 'G'.
  EXPECT_EQ(reader_->BytesLoaded(), 7);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.command[1], 'G');
}

TEST_F(SectionReaderTest, StopBitReadWithoutStreamOnlyPrints) {
  reader_->StopBitRead();
  EXPECT_FALSE(reader_->IsStreamOpen());
  EXPECT_TRUE(reader_->StartBitRead(0));
  // A second start is refused while a stream is open.
  EXPECT_FALSE(reader_->StartBitRead(0));
  reader_->StopBitRead();
  EXPECT_FALSE(reader_->IsStreamOpen());
}

TEST_F(SectionReaderTest, WithoutSectionReaderTheMemoryReportsEndOfData) {
  CommandStreamAssembler s;
  PlainEntry(s, 1, {'E'});
  s.DirectRecord();
  Load(s);
  // Next goes through the memory, which hands the work to the section reader set here.
  memory_.SetSectionReader(nullptr);
  EXPECT_EQ(Next(), kStreamEndOfData);
}

// ---------------------------------------------------------------- damaged streams

namespace {

// A stream with every entry type, direct and in packages.
CommandStreamAssembler MixedStream() {
  CommandStreamAssembler s;
  // Every round gives 11 commands: one direct, seven from the package, then the item, the type 5
  // entry and the type 7 entry, one each.
  for (int round = 0; round < 3; ++round) {
    PlainEntry(s, 1, {'A', 'B', 'C'});
    s.DirectRecord();
    PlainEntry(s, 2, {0xB4, 1});
    s.Delta(300);
    PlainEntry(s, 3, {'D'});
    s.Delta(4000);
    PlainEntry(s, 4, {'E', 'E', 'E', 'E'});
    s.Delta(1).Delta(70000);
    s.Type(6).Bit(true).PackedAmount(12345).Bit(false).Bit(true).PackedAmount(99999).Bit(false);
    s.Type(5).Bits(0, 4).Delta(5).Bit(false).LzwText({'L', 'I', 'N', 'H', 'A', ' ', '1'});
    s.Type(5).Bits(0, 4).Delta(5).Bit(true).Bit(true).Length16(0);
    s.Type(5).Bits(5, 4).Delta(9).Bit(false).LzwText({'O', 'B', 'R', 'I', 'G', 'A', 'D', 'O'});
    s.Package();
    s.Type(0).Bit(false).Bits(0, 2);
    for (int g = 0; g < 4; ++g) s.Bits(123 + g, 10);
    s.Bits(4, 4).Description(round == 0 ? "CAFE" : "ACUCAR").Byte(0x41).Bytes({0x10, 0x27});
    s.Bit(true).Bit(true).Quantity(300).Bit(false).Bit(false).Bit(true).PackedAmount(10);
    s.DirectRecord();
    s.Type(5).Bits(4, 4).Bits(3, 5).PackedAmount(5000).Bits(2, 5).Bit(true).LzwText({'P', 'A', 'R', 'C'});
    s.DirectRecord();
    s.Type(7).Length(6).Bytes({0xC2, 1, 2, 3, 4, 5, 6});
    s.DirectRecord();
    // This record is raw data, not an entry. Its first byte has the lowest bit set and would pass
    // for a direct record, so whoever reads the stream must skip it after 0xC2.
    s.RawRecord({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});  // the trailing block
  }
  s.EndMarker();
  return s;
}

// Code 5 is deliberately outside the accepted set, as is anything above 12.
bool IsResultCode(u32 r) { return r <= 4 || (r >= 6 && r <= 12); }

// The replay of 0xC2 reads its trailing block and moves past it.
void SkipTrailingBlock(MfdMemory& memory, const CommandRecord& record) {
  if (record.command[1] != 0xC2) return;
  u8 block[12];
  u16 read = 0;
  memory.ReadRecord(block, sizeof block, &read);
  memory.AdvanceReader();
}

}  // namespace

TEST_F(SectionReaderTest, MixedStreamReadsWhole) {
  CommandStreamAssembler s = MixedStream();
  Load(s);
  int commands = 0;
  for (int i = 0; i < 200; ++i) {
    const u32 r = Next();
    if (r == kStreamEndMarker) break;
    ASSERT_EQ(r, kStreamCommand) << "command " << commands;
    ++commands;
    SkipTrailingBlock(memory_, record_);
  }
  EXPECT_EQ(commands, 3 * 11);
}

TEST_F(SectionReaderTest, DamagedStreamsGiveResultCodes) {
  CommandStreamAssembler s = MixedStream();
  Build(s);
  // Each trial starts from this copy, so damage does not add up from one trial to the next.
  const std::string pristine = dump_->Bytes();
  // A fixed seed makes every run damage the same bits, so a failing trial number can be repeated.
  std::mt19937 random(20260101);
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    memory_.Close();
    dump_->Bytes() = pristine;
    const u32 flips = 1 + random() % 6;
    for (u32 f = 0; f < flips; ++f) {
      const u32 page = kSectionPage + random() % 3;
      // Gives offsets 1 to 253. Byte 0, whose change can turn a page into the start of a section,
      // and the last two bytes of the page stay as they are.
      const u32 at = 1 + random() % 253;
      dump_->Page(page)[at] ^= static_cast<u8>(1u << (random() % 8));
    }
    if (random() % 2) {
      for (u32 p = kSectionPage; p < kSectionPage + 3; ++p) {
        // A page is sealed again only if the page after it begins below 0x80. An erased page
        // begins with 0xFF, so the last written page is left as it is.
        if (dump_->Page(p + 1)[0] < 0x80) dump_->SealPage(p);
      }
    }
    OpenAt(kSectionPage, 0, false);
    for (int i = 0; i < 300; ++i) {
      const u32 r = Next();
      ASSERT_TRUE(IsResultCode(r)) << r;
      // Damage may still leave valid entries, so no particular result is expected. Reading goes on
      // after an end marker as well, and since that can repeat without end, the loop is bounded.
      if (r != kStreamCommand && r != kStreamCommandNewSection && r != kStreamEndMarker) break;
      SkipTrailingBlock(memory_, record_);
    }
  }
}

TEST_F(SectionReaderTest, TruncatedStreamsEndWithAnError) {
  CommandStreamAssembler s = MixedStream();
  Build(s);
  const std::string pristine = dump_->Bytes();
  // Erase everything from a unit on, for every unit of the stream.
  for (u32 unit = kSectionPage * 32 + 1; unit < (kSectionPage + 3) * 32; unit += 3) {
    SCOPED_TRACE(unit);
    memory_.Close();
    dump_->Bytes() = pristine;
    for (u32 u = unit; u < 24 * 32; ++u) std::memset(dump_->Unit(u), 0xFF, 8);
    OpenAt();
    u32 r = kStreamCommand;
    for (int i = 0; i < 300; ++i) {
      r = Next();
      ASSERT_TRUE(IsResultCode(r)) << r;
      if (r != kStreamCommand && r != kStreamCommandNewSection && r != kStreamEndMarker) break;
      SkipTrailingBlock(memory_, record_);
    }
    // The last result must be something other than a plain command: a cut stream may not go on
    // yielding commands until the loop runs out.
    EXPECT_NE(r, kStreamCommand);
  }
}

TEST_F(SectionReaderTest, RandomRecordsGiveResultCodes) {
  std::mt19937 random(4242);
  SetDumpModel("RQ-9600 LN KZ");  // conv: the longest item tail
  g_ItemThirdAmount = 1;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    CommandStreamAssembler s;
    const u32 records = 1 + random() % 8;
    for (u32 r = 0; r < records; ++r) {
      std::vector<u8> bytes(1 + random() % 300);
      for (u8& b : bytes) b = static_cast<u8>(random());
      // Mostly plausible heads: a direct record of some type, or a package
      // of a length that the bytes can hold.
      if (random() % 2) {
        // The lowest bit marks a direct record; the type and all that follows stay random.
        bytes[0] = static_cast<u8>(bytes[0] | 1);
      } else if (bytes.size() > 2) {
        // The count is at most the bits behind the two header bytes: a record of 12 bytes gives 1
        // to 80. A count of 300 becomes 600, stored as 0x58 and 0x02.
        const u32 bits = 1 + random() % (8 * (bytes.size() - 2));
        bytes[0] = static_cast<u8>(bits << 1);
        bytes[1] = static_cast<u8>(bits >> 7);
      }
      s.RawRecord(bytes);
    }
    memory_.Close();
    Load(s, 40);
    for (int i = 0; i < 200; ++i) {
      const u32 r = Next();
      ASSERT_TRUE(IsResultCode(r)) << r;
      if (r == kStreamEndOfData) break;
      // After a failure the memory is moved on by hand, so that the remaining random records get
      // their turn too.
      if (r != kStreamCommand && r != kStreamCommandNewSection && r != kStreamEndMarker) memory_.AdvanceReader();
    }
  }
}
