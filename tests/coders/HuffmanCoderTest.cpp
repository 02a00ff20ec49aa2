#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "coders/BitStream.h"
#include "coders/CoderTestData.h"
#include "coders/HuffmanCoder.h"
#include "format/Checksums.h"

namespace {

using Bytes = std::vector<u8>;
using codertest::DataKind;

Bytes Compress(HuffmanCoder& coder, const Bytes& data) {
  Bytes out(std::min<size_t>(5 * data.size() + 5, 0xFFFF));
  const u16 n = coder.Compress(data.data(), static_cast<u16>(data.size()), out.data(), static_cast<u16>(out.size()));
  EXPECT_NE(n, 0);
  out.resize(n);
  return out;
}

CoderStatus Decode(HuffmanCoder& coder, const Bytes& in, size_t capacity, Bytes* out) {
  return codertest::DecodeExact(coder, in, capacity, out);
}

// Builds a bit string field by field, least significant bit first.
class Bits {
 public:
  Bits& Code(std::initializer_list<int> bits) {
    for (int b : bits) bits_.push_back(b != 0);
    return *this;
  }
  Bits& Byte(u8 value) {
    for (int i = 0; i < 8; ++i) bits_.push_back((value >> i) & 1);
    return *this;
  }
  Bytes Get() const {
    Bytes out((bits_.size() + 7) / 8, 0);
    BitStream stream;
    stream.Init(static_cast<u16>(out.size()), out.data());
    for (bool b : bits_) stream.WriteBit(b ? 1 : 0);
    return out;
  }

 private:
  std::vector<bool> bits_;
};

TEST(HuffmanCoderTest, FreshCoderCodesOneByteInTenBits) {
  HuffmanCoder coder;
  const Bytes coded = Compress(coder, {0x41});
  EXPECT_EQ(coded, (Bytes{0x83, 0x02}));
  EXPECT_EQ(coder.BitCount(), 10u);
  HuffmanCoder reader;
  Bytes out(4);
  EXPECT_EQ(reader.Decompress(coded.data(), out.data(), 2, 4), 1);
  EXPECT_EQ(out[0], 0x41);
}

TEST(HuffmanCoderTest, EmptyInputWritesOnlyTheEndSymbol) {
  HuffmanCoder coder;
  const Bytes coded = Compress(coder, {});
  EXPECT_EQ(coded, (Bytes{0x00}));  // node 1 is odd: the bit 0
  EXPECT_EQ(coder.BitCount(), 1u);
  HuffmanCoder reader;
  Bytes out;
  EXPECT_EQ(Decode(reader, coded, 4, &out), CoderStatus::Ok);
  EXPECT_TRUE(out.empty());
}

// "AB" on a fresh model, worked through the tree by hand. After "A" the
// nodes are: 0 root, 1 internal (3, 4), 2 end, 3 escape, 4 'A'; after "B":
// 1 internal (3 escape, 4 end), 2 internal (5 'A', 6 'B').
TEST(HuffmanCoderTest, TwoNewBytesFollowTheTreeWorkedByHand) {
  const Bytes expected = Bits()
                             .Code({1})     // escape (node 2)
                             .Byte(0x41)    // 'A'
                             .Code({0, 0})  // escape (nodes 1, 3)
                             .Byte(0x42)    // 'B'
                             .Code({0, 1})  // end (nodes 1, 4)
                             .Get();
  HuffmanCoder coder;
  EXPECT_EQ(Compress(coder, {0x41, 0x42}), expected);
  EXPECT_EQ(coder.BitCount(), 21u);
  EXPECT_TRUE(coder.IsConsistent());
}

TEST(HuffmanCoderTest, EscapeForAByteAlreadySeenIsCorrupt) {
  const Bytes bad = Bits()
                        .Code({1})     // escape
                        .Byte(0x41)    // 'A'
                        .Code({0, 0})  // escape
                        .Byte(0x41)    // 'A' again: never written by the encoder
                        .Code({0, 1})
                        .Get();
  HuffmanCoder reader;
  Bytes out;
  EXPECT_EQ(Decode(reader, bad, 16, &out), CoderStatus::Corrupt);
  EXPECT_EQ(out, Bytes{0x41});
}

TEST(HuffmanCoderTest, ModelRunsOnFromTextToText) {
  const Bytes text = {'C', 'O', 'C', 'A', ' ', 'C', 'O', 'L', 'A', ' ', '2', 'L'};
  HuffmanCoder writer;
  const Bytes first = Compress(writer, text);
  const Bytes second = Compress(writer, text);
  EXPECT_LT(second.size(), first.size());

  HuffmanCoder reader;
  Bytes out;
  ASSERT_EQ(Decode(reader, first, 64, &out), CoderStatus::Ok);
  EXPECT_EQ(out, text);
  ASSERT_EQ(Decode(reader, second, 64, &out), CoderStatus::Ok);
  EXPECT_EQ(out, text);

  HuffmanCoder fresh;
  const CoderStatus status = Decode(fresh, second, 64, &out);
  EXPECT_TRUE(status != CoderStatus::Ok || out != text);
}

// Short texts of every length through one running model, as the item
// descriptions go: the reader takes its bits in windows, so codes and
// escapes fall across every window boundary. Each text decodes exactly
// from its own bytes, whatever follows them in memory, and the two models
// stay in step.
TEST(HuffmanCoderTest, RunningModelDecodesTextsOfEveryLengthFromTheirOwnBytes) {
  std::mt19937 rng(5);
  HuffmanCoder writer;
  HuffmanCoder reader;
  for (u32 round = 0; round < 400; ++round) {
    Bytes text(round % 61);
    for (u8& c : text) c = static_cast<u8>(round % 3 == 0 ? rng() : 'A' + rng() % 12);
    const Bytes coded = Compress(writer, text);
    Bytes padded = coded;
    for (int i = 0; i < 16; ++i) padded.push_back(static_cast<u8>(rng()));
    u8 out[64] = {};
    u16 produced = 0;
    ASSERT_EQ(reader.DecodeBlock(padded.data(), static_cast<u16>(coded.size()), out, sizeof out, &produced),
              CoderStatus::Ok)
        << round;
    ASSERT_EQ(Bytes(out, out + produced), text) << round;
    ASSERT_EQ(reader.RootWeight(), writer.RootWeight()) << round;
    ASSERT_EQ(reader.NextFreeNode(), writer.NextFreeNode()) << round;
  }
  EXPECT_TRUE(reader.IsConsistent());
}

TEST(HuffmanCoderTest, SpareByteAfterTheEndSymbolFails) {
  // A code that ends inside its last byte, and one that ends exactly on a
  // byte boundary (the first 28 bytes of the data below code to 184 bits):
  // one spare byte after either is trailing data.
  const Bytes data = codertest::MakeData(DataKind::Compressible, 28, 41);
  for (const Bytes& text : {Bytes{0x41, 0x42, 0x43}, data}) {
    SCOPED_TRACE(text.size());
    HuffmanCoder writer;
    Bytes coded = Compress(writer, text);
    EXPECT_EQ(writer.BitCount() % 8 == 0, text.size() == 28) << writer.BitCount();
    coded.push_back(0x00);
    HuffmanCoder reader;
    Bytes out(64);
    EXPECT_EQ(reader.Decompress(coded.data(), out.data(), static_cast<u16>(coded.size()), 64),
              HuffmanCoder::kFailed);
    HuffmanCoder again;
    EXPECT_EQ(Decode(again, coded, 64, &out), CoderStatus::TrailingData);
  }
}

// The root weighs 2 + the bytes coded; at 0x8000 the next update halves the
// tree. Codes on both sides of the rebuild stay decodable, and writer and
// reader come out of it with the same model.
// The coded bytes of 33,000 bytes, a message that crosses the rebuild at
// root weight 0x8000, pinned by their length and CRC-32: a rebuild one
// symbol early changes the first, one symbol late the second (halving
// rounds up, so a late rebuild can give the same tree on one input).
TEST(HuffmanCoderTest, CodedBytesAcrossTheRebuildArePinned) {
  struct Case {
    u32 seed;
    u16 codedLength;
    u32 crc;
  };
  const Case cases[] = {{41, 14069, 0xF874184Bu}, {43, 14314, 0xD31DBEA2u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    const Bytes data = codertest::MakeData(DataKind::Compressible, 33000, c.seed);
    HuffmanCoder writer;
    Bytes out(0xFFFF);
    const u16 n = writer.Compress(data.data(), static_cast<u16>(data.size()), out.data(), 0xFFFF);
    ASSERT_EQ(n, c.codedLength);
    EXPECT_EQ(Crc32Bytes(out.data(), n), c.crc);
    HuffmanCoder reader;
    Bytes decoded;
    ASSERT_EQ(Decode(reader, Bytes(out.begin(), out.begin() + n), data.size(), &decoded), CoderStatus::Ok);
    EXPECT_EQ(decoded, data);
  }
}

// The model after every byte decides every later code. Streams with every
// byte value (rare and common ones), long runs of one byte and skewed random
// bytes, coded in pieces of 0..300 bytes through one running model (the
// longer ones past the rebuild at root weight 0x8000): the coded bytes of all
// pieces are pinned by their total length and CRC-32, and each piece decodes
// through a second running model.
TEST(HuffmanCoderTest, CodedPiecesOfRunsAndEveryByteValueArePinned) {
  auto everyValue = [](std::mt19937& rng) {
    Bytes data;
    for (u32 v = 0; v < 256; ++v) data.insert(data.end(), v + 1, static_cast<u8>(v));  // value v, v + 1 times
    std::shuffle(data.begin(), data.end(), rng);
    return data;
  };
  auto runs = [](std::mt19937& rng) {
    Bytes data;
    while (data.size() < 40000) data.insert(data.end(), 1 + rng() % 2000, static_cast<u8>(rng()));
    return data;
  };
  auto skewed = [](std::mt19937& rng) {
    Bytes data(20000);
    for (u8& b : data) b = static_cast<u8>((rng() % 16) * (rng() % 17));
    return data;
  };
  struct Case {
    const char* name;
    Bytes (*make)(std::mt19937&);
    u32 codedLength;
    u32 crc;
  };
  const Case cases[] = {{"every value", +everyValue, 32670, 0x7A98AB09u},
                        {"runs", +runs, 25694, 0xCC1F652Cu},
                        {"skewed", +skewed, 15856, 0x57FF6A81u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(29);
    const Bytes data = c.make(rng);
    HuffmanCoder writer, reader;
    u32 codedLength = 0, crc = 0;
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t n = std::min<std::size_t>(rng() % 301, data.size() - at);
      const Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
      const Bytes coded = Compress(writer, piece);
      codedLength += static_cast<u32>(coded.size());
      crc = Crc32Update(coded.data(), crc, static_cast<u16>(coded.size()));
      Bytes decoded;
      ASSERT_EQ(Decode(reader, coded, piece.size(), &decoded), CoderStatus::Ok) << at;
      ASSERT_EQ(decoded, piece) << at;
      at += n;
    }
    EXPECT_TRUE(writer.IsConsistent());
    EXPECT_EQ(writer.RootWeight(), reader.RootWeight());
    EXPECT_EQ(codedLength, c.codedLength);
    EXPECT_EQ(crc, c.crc);
  }
}

TEST(HuffmanCoderTest, RebuildAtRootWeight0x8000KeepsBothSidesInStep) {
  const Bytes bulk = codertest::MakeData(DataKind::Compressible, 32766, 31);
  const Bytes more = codertest::MakeData(DataKind::Incompressible, 3000, 32);
  HuffmanCoder writer;
  Bytes out(0xFFFF);
  const u16 n1 = writer.Compress(bulk.data(), static_cast<u16>(bulk.size()), out.data(), 0xFFFF);
  ASSERT_NE(n1, 0);
  const Bytes first(out.begin(), out.begin() + n1);
  EXPECT_EQ(writer.RootWeight(), 0x8000);
  const Bytes second = Compress(writer, more);
  // Halving rounds up: the leaves then weigh 0x4000 plus at most half a unit
  // for each of the 258 symbols; each byte after it adds one.
  EXPECT_GE(writer.RootWeight(), 0x4000 + 3000);
  EXPECT_LE(writer.RootWeight(), 0x4000 + 129 + 3000);
  EXPECT_TRUE(writer.IsConsistent());

  HuffmanCoder reader;
  Bytes decoded;
  ASSERT_EQ(Decode(reader, first, bulk.size(), &decoded), CoderStatus::Ok);
  EXPECT_EQ(decoded, bulk);
  ASSERT_EQ(Decode(reader, second, more.size(), &decoded), CoderStatus::Ok);
  EXPECT_EQ(decoded, more);
  EXPECT_TRUE(reader.IsConsistent());
  const Bytes probe = {'X', 'Y', 0xFE, 0x00};
  EXPECT_EQ(Compress(writer, probe), Compress(reader, probe));
}

TEST(HuffmanCoderTest, RoundTripsRandomDataThroughOneRunningModel) {
  for (DataKind kind : {DataKind::Incompressible, DataKind::Compressible}) {
    for (u32 seed : {41u, 42u, 43u}) {
      HuffmanCoder writer;
      HuffmanCoder reader;
      for (size_t size : {0u, 1u, 2u, 100u, 1000u, 5000u, 12000u}) {
        const Bytes data = codertest::MakeData(kind, size, seed + static_cast<u32>(size));
        const Bytes coded = Compress(writer, data);
        Bytes out;
        ASSERT_EQ(Decode(reader, coded, size, &out), CoderStatus::Ok) << size;
        ASSERT_EQ(out, data) << size;
      }
      EXPECT_TRUE(writer.IsConsistent());
      EXPECT_TRUE(reader.IsConsistent());
    }
  }
}

TEST(HuffmanCoderTest, CompressIntoTooSmallABufferFailsAndKeepsTheModel) {
  const Bytes data = codertest::MakeData(DataKind::Incompressible, 200, 51);
  HuffmanCoder coder;
  Compress(coder, {'A', 'B'});
  Bytes small(20);  // exactly sized
  EXPECT_EQ(coder.Compress(data.data(), static_cast<u16>(data.size()), small.data(), 20), 0);
  HuffmanCoder same;
  Compress(same, {'A', 'B'});
  EXPECT_EQ(Compress(coder, data), Compress(same, data));
}

TEST(HuffmanCoderTest, OutputStopsAtTheCallersCapacity) {
  const Bytes data = codertest::MakeData(DataKind::Compressible, 500, 61);
  HuffmanCoder writer;
  const Bytes coded = Compress(writer, data);
  HuffmanCoder reader;
  Bytes out;
  EXPECT_EQ(Decode(reader, coded, 499, &out), CoderStatus::OutputFull);
  EXPECT_EQ(out, Bytes(data.begin(), data.begin() + 499));
  HuffmanCoder other;
  Bytes room(100);
  EXPECT_EQ(other.Decompress(coded.data(), room.data(), static_cast<u16>(coded.size()), 100), HuffmanCoder::kFailed);
}

TEST(HuffmanCoderTest, TruncationAtEveryPositionIsTruncated) {
  const Bytes data = codertest::MakeData(DataKind::Compressible, 300, 71);
  HuffmanCoder writer;
  const Bytes coded = Compress(writer, data);
  for (size_t cut = 0; cut < coded.size(); ++cut) {
    HuffmanCoder reader;
    Bytes out;
    const Bytes part(coded.begin(), coded.begin() + cut);
    EXPECT_EQ(Decode(reader, part, data.size(), &out), CoderStatus::Truncated) << cut;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << cut;
    EXPECT_TRUE(reader.IsConsistent());
  }
}

TEST(HuffmanCoderTest, CorruptInputGivesAnErrorOrBoundedOutput) {
  const Bytes data = codertest::MakeData(DataKind::Compressible, 1500, 81);
  HuffmanCoder writer;
  const Bytes coded = Compress(writer, data);
  int failures = 0;
  for (u32 seed = 0; seed < 500; ++seed) {
    const Bytes bad = codertest::Mutate(coded, seed, 1 + seed % 3);
    HuffmanCoder reader;
    Bytes out;
    const CoderStatus status = Decode(reader, bad, data.size(), &out);
    if (status != CoderStatus::Ok) ++failures;
    EXPECT_TRUE(reader.IsConsistent()) << seed;
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
