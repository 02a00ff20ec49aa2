/*
 * Checks that LzwCoder turns bytes into a stream of 9- to 12-bit codes and back, and that it
 * refuses damaged streams. Texts go through Compress, which trims the result to whole bytes, and
 * then through Expand, which gives the decoder buffers of exact size. ParseCodes and NaiveExpand
 * decode the same format by independent, simpler means, so an error shared by both directions of
 * the coder still shows. The string table lives in the coder and carries over between calls, so a
 * reader must expand texts in the order the writer coded them, starting from the same table.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "coders/CoderTestData.h"
#include "coders/LzwCoder.h"

namespace {

using Bytes = std::vector<u8>;
using codertest::DataKind;

struct Coded {
  Bytes bytes;
  // Length of the stream in bits. The byte count rounds it up: 18 bits take 3 bytes, and the last
  // 6 bits are padding.
  u16 bits = 0;
};

// Offers 2 * size + 2 bytes of output, the bound the coder asks for, then cuts the buffer to the
// bytes in use. An empty input or one of 4,095 bytes gets 0 bits and fails the check here.
Coded Compress(LzwCoder& coder, const Bytes& data) {
  Coded coded;
  coded.bytes.assign(2 * data.size() + 2, 0);
  coded.bits = coder.Compress(data.data(), static_cast<u16>(data.size()), coded.bytes.data(),
                              static_cast<u16>(coded.bytes.size()));
  EXPECT_NE(coded.bits, 0);
  coded.bytes.resize((coded.bits + 7) / 8);
  return coded;
}

CoderStatus Expand(LzwCoder& coder, const Bytes& in, size_t capacity, Bytes* out) {
  return codertest::DecodeExact(coder, in, capacity, out);
}

// The code stream read with plain bit arithmetic: 9-bit codes at the start,
// one bit wider after each 257, back to 9 bits after 258, up to 256.
std::vector<u16> ParseCodes(const Bytes& bytes) {
  std::vector<u16> codes;
  size_t bit = 0;
  unsigned width = 9;
  // A remainder shorter than one code is padding or a cut stream and is left unread.
  while (bit + width <= bytes.size() * 8) {
    u16 code = 0;
    for (unsigned i = 0; i < width; ++i, ++bit) code = static_cast<u16>(code | (((bytes[bit / 8] >> (bit % 8)) & 1) << i));
    codes.push_back(code);
    if (code == 256) break;
    if (code == 257) ++width;
    if (code == 258) width = 9;
  }
  return codes;
}

// Writes codes with explicit widths: the builder of damaged streams.
class Codes {
 public:
  // The caller states each width, since nothing here reacts to 257 or 258. That is what allows a
  // stream to widen too early or to use a 13-bit code.
  Codes& Add(u16 code, unsigned width, size_t times = 1) {
    for (size_t t = 0; t < times; ++t)
      for (unsigned i = 0; i < width; ++i) bits_.push_back((code >> i) & 1);
    return *this;
  }
  Bytes Get() const {
    Bytes out((bits_.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits_.size(); ++i)
      if (bits_[i]) out[i / 8] = static_cast<u8>(out[i / 8] | (1u << (i % 8)));
    return out;
  }

 private:
  std::vector<bool> bits_;
};

// A plain LZW expander over a map of strings, for one call on a fresh table.
std::optional<Bytes> NaiveExpand(const std::vector<u16>& codes) {
  std::map<u16, Bytes> table;
  // 256 to 258 are control codes, so the first string gets 259.
  u16 next = 259;
  Bytes previous;
  Bytes out;
  bool first = true;
  for (u16 code : codes) {
    // Control codes count only after a data code. As the first code of a table they fall through
    // to the lookup, are not found and end in nullopt.
    if (!first && code == 256) return out;
    if (!first && code == 257) continue;
    if (!first && code == 258) {
      table.clear();
      next = 259;
      first = true;
      continue;
    }
    Bytes string;
    if (code < 256) {
      string = {static_cast<u8>(code)};
    } else if (table.count(code)) {
      string = table[code];
    } else if (!first && code == next) {
      // The code being defined by this very step: its string must be the previous one plus that
      // string's own first byte. After "A", code 259 means "AA".
      string = previous;
      string.push_back(previous[0]);
    } else {
      return std::nullopt;
    }
    out.insert(out.end(), string.begin(), string.end());
    // The first code after a start or a flush has no predecessor and defines nothing, so n data
    // codes define n - 1 strings.
    if (!first) {
      Bytes entry = previous;
      entry.push_back(string[0]);
      table[next++] = entry;
    }
    previous = string;
    first = false;
  }
  // The codes ran out before an end code.
  return std::nullopt;
}

TEST(LzwCoderTest, FreshCoderCodesOneByteAsTwoNineBitCodes) {
  LzwCoder coder;
  const Coded coded = Compress(coder, {0x41});
  EXPECT_EQ(coded.bits, 18);
  // Bits go least significant first: 0x41 fills bits 0 to 8, and the only set bit of 256 lands on
  // bit 17, which is bit 1 of the third byte.
  EXPECT_EQ(coded.bytes, (Bytes{0x41, 0x00, 0x02}));
  LzwCoder reader;
  Bytes out(1);
  EXPECT_EQ(reader.Expand(coded.bytes.data(), static_cast<u16>(coded.bytes.size()), out.data(), 1), 1);
  EXPECT_EQ(out[0], 0x41);
}

TEST(LzwCoderTest, ExpanderBuildsTheCodeItMeetsBeforeDefiningIt) {
  LzwCoder coder;
  const Coded coded = Compress(coder, {0x41, 0x41, 0x41});
  EXPECT_EQ(coded.bits, 27);
  // The writer defines 259 as "AA" while sending the first 0x41 and uses it at once, when the
  // reader has seen only one code and has no entry for it yet.
  EXPECT_EQ(ParseCodes(coded.bytes), (std::vector<u16>{0x041, 259, 256}));
  LzwCoder reader;
  Bytes out;
  ASSERT_EQ(Expand(reader, coded.bytes, 3, &out), CoderStatus::Ok);
  EXPECT_EQ(out, (Bytes{0x41, 0x41, 0x41}));
}

// 253 strings bring the next code to 512: 257 follows the 253rd code and the
// codes after it are 10 bits wide. 3,837 strings bring it to 4,096: 258
// follows (after the three widenings) and the table starts again.
TEST(LzwCoderTest, WidensAt512AndFlushesAt4096) {
  const Bytes data = codertest::MakeData(DataKind::Incompressible, 4094, 91);
  LzwCoder coder;
  const Coded coded = Compress(coder, data);
  const std::vector<u16> codes = ParseCodes(coded.bytes);
  // Guards the highest index read below, 3837 + 4 = 3841.
  ASSERT_GT(codes.size(), 3841u);
  EXPECT_EQ(codes[253], 257);
  EXPECT_EQ(codes[253 + 1 + 512], 257);
  EXPECT_EQ(codes[253 + 1 + 512 + 1 + 1024], 257);
  EXPECT_EQ(codes[3837 + 3], 258);
  EXPECT_LT(codes[3837 + 4], 256);  // a fresh table starts with a byte
  EXPECT_EQ(codes.back(), 256);
  EXPECT_EQ(coder.CodeWidth(), 9);

  const auto naive = NaiveExpand(codes);
  ASSERT_TRUE(naive.has_value());
  EXPECT_EQ(*naive, data);
  LzwCoder reader;
  Bytes out;
  ASSERT_EQ(Expand(reader, coded.bytes, data.size(), &out), CoderStatus::Ok);
  EXPECT_EQ(out, data);
  EXPECT_EQ(reader.NextCode(), coder.NextCode());
}

TEST(LzwCoderTest, OutputOneByteShortFails) {
  const Bytes data = codertest::MakeData(DataKind::Compressible, 700, 92);
  LzwCoder coder;
  const Coded coded = Compress(coder, data);
  LzwCoder reader;
  Bytes out(699);
  EXPECT_EQ(reader.Expand(coded.bytes.data(), static_cast<u16>(coded.bytes.size()), out.data(), 699), 0);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));  // the first maxOut bytes
}

TEST(LzwCoderTest, TableCarriesOverFromCallToCall) {
  const Bytes text = {'P', 'A', 'G', 'A', 'M', 'E', 'N', 'T', 'O', ' ', 'E', 'M', ' ', 'D', 'I', 'N', 'H', 'E',
                      'I', 'R', 'O', ' ', 'P', 'A', 'G', 'A', 'M', 'E', 'N', 'T', 'O'};
  LzwCoder writer;
  const Coded first = Compress(writer, text);
  const Coded second = Compress(writer, text);
  EXPECT_LT(second.bits, first.bits);
  // A leading string code shows that the old table is in use. ParseCodes may start at 9 bits here
  // because coding 31 bytes cannot define the 253 strings that cause a widening.
  EXPECT_GE(ParseCodes(second.bytes).front(), 259);

  LzwCoder reader;
  Bytes out;
  ASSERT_EQ(Expand(reader, first.bytes, text.size(), &out), CoderStatus::Ok);
  ASSERT_EQ(Expand(reader, second.bytes, text.size(), &out), CoderStatus::Ok);
  EXPECT_EQ(out, text);

  LzwCoder fresh;
  EXPECT_NE(Expand(fresh, second.bytes, text.size(), &out), CoderStatus::Ok);
}

// A writer that takes over a reader's table codes the next text exactly as
// the writer that coded everything before.
TEST(LzwCoderTest, CopyFromContinuesTheExpandersTable) {
  const Bytes t1 = codertest::MakeData(DataKind::Compressible, 3000, 93);
  const Bytes t2 = codertest::MakeData(DataKind::Incompressible, 1500, 94);
  const Bytes t3 = codertest::MakeData(DataKind::Compressible, 2000, 95);
  LzwCoder writer;
  LzwCoder reader;
  Bytes out;
  for (const Bytes* t : {&t1, &t2}) {
    const Coded coded = Compress(writer, *t);
    ASSERT_EQ(Expand(reader, coded.bytes, t->size(), &out), CoderStatus::Ok);
  }
  LzwCoder continued;
  continued.CopyFrom(reader);
  EXPECT_EQ(continued.NextCode(), writer.NextCode());
  EXPECT_EQ(continued.CodeWidth(), writer.CodeWidth());
  EXPECT_EQ(continued.WidthLimit(), writer.WidthLimit());
  const Coded expected = Compress(writer, t3);
  const Coded got = Compress(continued, t3);
  EXPECT_EQ(got.bits, expected.bits);
  EXPECT_EQ(got.bytes, expected.bytes);
  // The reader still follows after its table was copied, so the continued writer has not disturbed
  // it.
  ASSERT_EQ(Expand(reader, got.bytes, t3.size(), &out), CoderStatus::Ok);
  EXPECT_EQ(out, t3);
}

TEST(LzwCoderTest, RoundTripsRandomDataThroughRunningTables) {
  for (DataKind kind : {DataKind::Incompressible, DataKind::Compressible}) {
    for (u32 seed : {101u, 102u, 103u}) {
      LzwCoder writer;
      LzwCoder reader;
      for (size_t size : {1u, 2u, 3u, 100u, 1000u, 4094u, 4094u, 17u}) {
        // Both 4,094-byte rounds get the same seed and so the same bytes; the second is coded with
        // the table the first one left.
        const Bytes data = codertest::MakeData(kind, size, seed * 7 + static_cast<u32>(size));
        const Coded coded = Compress(writer, data);
        Bytes out;
        ASSERT_EQ(Expand(reader, coded.bytes, size, &out), CoderStatus::Ok) << size;
        ASSERT_EQ(out, data) << size;
        ASSERT_EQ(reader.NextCode(), writer.NextCode());
      }
      // A single call on a fresh table against the plain expander.
      LzwCoder fresh;
      // The table must be fresh, because ParseCodes starts at 9 bits and NaiveExpand starts with
      // no strings.
      const Bytes data = codertest::MakeData(kind, 4000, seed);
      const auto naive = NaiveExpand(ParseCodes(Compress(fresh, data).bytes));
      ASSERT_TRUE(naive.has_value());
      EXPECT_EQ(*naive, data);
    }
  }
}

struct DamagedCase {
  const char* name;
  Bytes stream;
  CoderStatus status;
  size_t produced;
};

TEST(LzwCoderTest, DamagedCodeStreamsAreRefused) {
  // In the full-table case the 0x41 defines nothing and the next 3,837 codes define 259 to 4095;
  // the 3,838th 0x42 has no free code left and is refused, leaving 1 + 3837 bytes. In the case
  // without an end code, 18 bits fill 3 bytes and the 6 padding bits are too few for another code.
  const DamagedCase cases[] = {
      {"widen as the first code", Codes().Add(257, 9).Add(256, 9).Get(), CoderStatus::Corrupt, 0},
      {"end as the first code", Codes().Add(256, 9).Get(), CoderStatus::Corrupt, 0},
      {"undefined first code", Codes().Add(300, 9).Add(256, 9).Get(), CoderStatus::Corrupt, 0},
      {"code above the next free", Codes().Add(0x41, 9).Add(260, 9).Add(256, 9).Get(), CoderStatus::Corrupt, 1},
      {"code equal to the next free", Codes().Add(0x41, 9).Add(259, 9).Add(256, 9).Get(), CoderStatus::Ok, 3},
      {"widen past 12 bits",
       Codes().Add(0x41, 9).Add(257, 9).Add(257, 10).Add(257, 11).Add(257, 12).Add(256, 13).Get(),
       CoderStatus::Corrupt, 1},
      {"full table without a flush",
       Codes().Add(0x41, 9).Add(257, 9).Add(257, 10).Add(257, 11).Add(0x42, 12, 3838).Add(256, 12).Get(),
       CoderStatus::Corrupt, 1 + 3837},
      {"no end code", Codes().Add(0x41, 9).Add(0x42, 9).Get(), CoderStatus::Truncated, 2},
      {"empty input", {}, CoderStatus::Truncated, 0},
  };
  for (const DamagedCase& c : cases) {
    LzwCoder reader;
    Bytes out;
    // A capacity of 4000 is above the largest expected output, 3,838 bytes, so no case stops for
    // lack of room.
    EXPECT_EQ(Expand(reader, c.stream, 4000, &out), c.status) << c.name;
    EXPECT_EQ(out.size(), c.produced) << c.name;
  }
}

TEST(LzwCoderTest, TruncationAtEveryPositionIsTruncated) {
  const Bytes data = codertest::MakeData(DataKind::Compressible, 400, 111);
  LzwCoder writer;
  const Coded coded = Compress(writer, data);
  // The end code's only set bit is the last bit written, so it sits in the last byte and even the
  // shortest cut removes it.
  for (size_t cut = 0; cut < coded.bytes.size(); ++cut) {
    LzwCoder reader;
    Bytes out;
    const Bytes part(coded.bytes.begin(), coded.bytes.begin() + cut);
    EXPECT_EQ(Expand(reader, part, data.size(), &out), CoderStatus::Truncated) << cut;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << cut;
  }
}

TEST(LzwCoderTest, CorruptInputGivesAnErrorOrBoundedOutput) {
  const Bytes data = codertest::MakeData(DataKind::Compressible, 3000, 121);
  LzwCoder writer;
  const Coded coded = Compress(writer, data);
  int failures = 0;
  for (u32 seed = 0; seed < 500; ++seed) {
    const Bytes bad = codertest::Mutate(coded.bytes, seed, 1 + seed % 3);
    LzwCoder reader;
    Bytes out;
    // Ok is allowed, since a mutation may leave a byte unchanged or yield another valid stream;
    // DecodeExact still checks that the output stays within its capacity.
    if (Expand(reader, bad, data.size(), &out) != CoderStatus::Ok) ++failures;
  }
  EXPECT_GT(failures, 0);
}

TEST(LzwCoderTest, CompressRefusesWhatItCannotBound) {
  const Bytes data = codertest::MakeData(DataKind::Incompressible, 4095, 131);
  Bytes out(2 * 4095 + 2);
  LzwCoder coder;
  EXPECT_EQ(coder.Compress(data.data(), 0, out.data(), static_cast<u16>(out.size())), 0);
  // The bound for 4,095 bytes is 8,192 bytes or 65,536 bits, one more than the u16 bit count can
  // hold; 4,094 bytes need at most 65,520.
  EXPECT_EQ(coder.Compress(data.data(), 4095, out.data(), static_cast<u16>(out.size())), 0);
  // 100 bytes need 2 * 100 + 2 = 202, so 201 is refused before any coding, and the same call with
  // 202 succeeds below.
  EXPECT_EQ(coder.Compress(data.data(), 100, out.data(), 201), 0);
  EXPECT_EQ(coder.NextCode(), LzwCoder::kFirstStringCode);  // the table is untouched
  EXPECT_NE(coder.Compress(data.data(), 100, out.data(), 202), 0);
}

}  // namespace
