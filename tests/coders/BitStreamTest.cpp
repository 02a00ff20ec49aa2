/*
 * Checks a bit stream laid over a byte buffer, in which reads and writes share one position and
 * the lowest bit of each byte comes first. A test binds a stream to memory with Init, moves it by
 * reading, writing, seeking or skipping, then compares values, position and neighbouring bytes
 * with known ones. Small cases use hand-worked numbers, while the larger ones rely on NaiveBit,
 * which indexes the buffer directly and so shares no code with the stream. Data written by one
 * stream is read back through a second one on the same buffer, since the writer's position already
 * stands past it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "coders/BitStream.h"

namespace {

// Bit i of a byte buffer as the stream order defines it: bit i % 8 of byte
// i / 8. The reference against which the stream is checked.
bool NaiveBit(const std::vector<u8>& bytes, u32 i) { return (bytes[i / 8] >> (i % 8)) & 1; }

TEST(BitStreamTest, WorkedValuesLeastSignificantBitFirst) {
  u8 buffer[4] = {0, 0, 0, 0};
  BitStream stream;
  ASSERT_TRUE(stream.Init(4, buffer));
  const u8 value[2] = {0xBC, 0x0A};  // 0x0ABC, low byte first
  // The last argument picks the direction: true copies from the array into the stream, false the
  // other way. One pointer serves both, hence the cast, and a write must leave this const array
  // alone.
  ASSERT_TRUE(stream.ReadWriteBits(const_cast<u8*>(value), 12, true));
  EXPECT_EQ(buffer[0], 0xBC);
  EXPECT_EQ(buffer[1] & 0x0F, 0x0A);
  EXPECT_EQ(stream.BitPosition(), 12u);
  EXPECT_EQ(stream.BytesUsed(), 2);

  // The 0xAA fill makes written zeros visible: 15 bits cover other[0] and the low seven bits of
  // other[1], so only the top bit of other[1] keeps its old 1.
  u8 other[3] = {0xAA, 0xAA, 0xAA};
  BitStream fifteen;
  ASSERT_TRUE(fifteen.Init(3, other));
  ASSERT_TRUE(fifteen.WriteValue(0x0005, 15));
  EXPECT_EQ(other[0], 0x05);
  EXPECT_EQ(other[1] & 0x7F, 0x00);
  EXPECT_EQ(other[1] & 0x80, 0x80);  // the sixteenth bit is not written
}

TEST(BitStreamTest, PartialReadFillsLowBitsAndClearsHighBits) {
  // 0xFD is 11111101 in binary, so its first three bits give 101, or 5. Starting data[0] at 0xFF
  // shows that the five bits above them are cleared.
  u8 buffer[1] = {0xFD};
  BitStream stream;
  ASSERT_TRUE(stream.Init(1, buffer));
  u8 data[2] = {0xFF, 0x77};
  ASSERT_TRUE(stream.ReadWriteBits(data, 3, false));
  EXPECT_EQ(data[0], 0x05);
  EXPECT_EQ(data[1], 0x77);  // beyond the filled byte: untouched
  EXPECT_EQ(stream.BitsLeft(), 5u);
}

TEST(BitStreamTest, RefusesReadsAndWritesPastTheEnd) {
  u8 buffer[2] = {0x12, 0x34};
  BitStream stream;
  ASSERT_TRUE(stream.Init(2, buffer));
  u32 value = 0;
  // Ten of the 16 bits are used up, leaving six, so seven is the smallest width that must be
  // refused.
  ASSERT_TRUE(stream.ReadValue(&value, 10));
  u8 data[2] = {0xEE, 0xEE};
  EXPECT_FALSE(stream.ReadWriteBits(data, 7, false));
  EXPECT_FALSE(stream.ReadWriteBits(data, 7, true));
  EXPECT_FALSE(stream.ReadValue(&value, 7));
  EXPECT_EQ(data[0], 0xEE);
  EXPECT_EQ(stream.BitPosition(), 10u);  // unchanged by the refusals
  EXPECT_EQ(buffer[0], 0x12);
  EXPECT_EQ(buffer[1], 0x34);
  EXPECT_FALSE(stream.Overrun());
  ASSERT_TRUE(stream.ReadValue(&value, 6));
  EXPECT_EQ(stream.BitsLeft(), 0u);
  // A 0 here looks just like a clear bit; only Overrun tells the two apart. The refused multi-bit
  // calls above did not set it.
  EXPECT_EQ(stream.ReadBit(), 0);
  EXPECT_TRUE(stream.Overrun());
  EXPECT_FALSE(stream.WriteBit(1));
  EXPECT_EQ(buffer[1], 0x34);
}

TEST(BitStreamTest, MixedWidthsMatchTheNaiveBitOrder) {
  for (u32 seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    std::vector<u8> buffer(257, 0);
    BitStream writer;
    ASSERT_TRUE(writer.Init(static_cast<u16>(buffer.size()), buffer.data()));
    std::vector<std::pair<u32, u8>> written;
    std::vector<bool> expectedBits;
    while (true) {
      const u8 width = static_cast<u8>(1 + rng() % 32);
      // Width 32 has its own mask because shifting a 32-bit 1 by 32 is undefined.
      const u32 value = static_cast<u32>(rng()) & (width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1));
      // The first width that does not fit ends the writing, so up to 31 bits at the tail stay
      // unused.
      if (width > writer.BitsLeft()) break;
      if (rng() % 4 == 0) {
        // Single bits and the byte form take part too.
        for (u8 b = 0; b < width; ++b) ASSERT_TRUE(writer.WriteBit(static_cast<u8>((value >> b) & 1)));
      } else {
        u8 bytes[4] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
                       static_cast<u8>(value >> 24)};
        ASSERT_TRUE(writer.ReadWriteBits(bytes, width, true));
      }
      written.emplace_back(value, width);
      for (u8 b = 0; b < width; ++b) expectedBits.push_back((value >> b) & 1);
    }
    // The buffer is checked before it is read back: a writer and a reader sharing the same wrong
    // order would still agree with each other.
    for (u32 i = 0; i < expectedBits.size(); ++i) ASSERT_EQ(NaiveBit(buffer, i), expectedBits[i]) << "bit " << i;

    BitStream reader;
    ASSERT_TRUE(reader.Init(static_cast<u16>(buffer.size()), buffer.data()));
    for (const auto& [value, width] : written) {
      u32 read = 0;
      ASSERT_TRUE(reader.ReadValue(&read, width));
      ASSERT_EQ(read, value);
    }
  }
}

// Every read form from every position of short buffers (the reads near the
// end take the bytes one by one, the others in one load): the bits are the
// naive ones, a read that does not fit is refused whole and moves nothing,
// and nothing past the filled bytes is written.
TEST(BitStreamTest, ReadsAtEveryPositionAndWidthMatchTheNaiveBits) {
  std::mt19937 rng(7);
  for (u16 size = 1; size <= 13; ++size) {
    std::vector<u8> buffer(size);
    for (u8& byte : buffer) byte = static_cast<u8>(rng());
    const u32 capacity = size * 8u;
    // The start runs up to the capacity itself, where only a read of width 0 fits.
    for (u32 start = 0; start <= capacity; ++start) {
      for (u32 width = 0; width <= 40; ++width) {
        const bool fits = start + width <= capacity;
        u64 expected = 0;
        // The test of fits also keeps NaiveBit from indexing past the vector.
        for (u32 b = 0; fits && b < width; ++b) expected |= static_cast<u64>(NaiveBit(buffer, start + b)) << b;

        BitStream bytes;
        ASSERT_TRUE(bytes.Init(size, buffer.data()));
        ASSERT_TRUE(bytes.SeekBit(start));
        // At most 40 bits, five bytes, are read, so at least one 0xEE byte remains to reveal a
        // write too far.
        u8 data[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        ASSERT_EQ(bytes.ReadWriteBits(data, static_cast<u16>(width), false), fits);
        // A partial byte counts as filled: width 9 gives (9 + 7) / 8 = 2, and the second byte must
        // hold one data bit under seven zeros.
        const u32 filled = fits ? (width + 7) / 8 : 0;
        for (u32 i = 0; i < filled; ++i) {
          ASSERT_EQ(data[i], static_cast<u8>(expected >> (8 * i))) << size << " " << start << " " << width;
        }
        for (u32 i = filled; i < sizeof data; ++i) ASSERT_EQ(data[i], 0xEE);
        EXPECT_EQ(bytes.BitPosition(), fits ? start + width : start);

        if (width <= 32) {
          BitStream value;
          ASSERT_TRUE(value.Init(size, buffer.data()));
          ASSERT_TRUE(value.SeekBit(start));
          // A refused read must leave this marker in place.
          u32 read = 0xDEADBEEF;
          ASSERT_EQ(value.ReadValue(&read, static_cast<u8>(width)), fits);
          EXPECT_EQ(read, fits ? static_cast<u32>(expected) : 0xDEADBEEF);
          EXPECT_EQ(value.BitPosition(), fits ? start + width : start);
        }
      }
      // The window: as many of the next bits as the stream holds, up to 57.
      BitStream peek;
      ASSERT_TRUE(peek.Init(size, buffer.data()));
      ASSERT_TRUE(peek.SeekBit(start));
      const u64 window = peek.PeekBits();
      // With 13 bytes and start 100, only min(57, 104 - 100) = 4 bits are compared; nothing is
      // asserted about the window's higher bits.
      const u32 valid = std::min(57u, capacity - start);
      for (u32 b = 0; b < valid; ++b) ASSERT_EQ((window >> b) & 1, NaiveBit(buffer, start + b) ? 1u : 0u);
      EXPECT_EQ(peek.BitPosition(), start);
      EXPECT_FALSE(peek.SkipBits(capacity - start + 1));
      EXPECT_EQ(peek.BitPosition(), start);
      EXPECT_TRUE(peek.SkipBits(capacity - start));
      EXPECT_EQ(peek.BitsLeft(), 0u);
    }
  }
}

TEST(BitStreamTest, SingleBitsReadAs0x80OrZero) {
  u8 buffer[1] = {0x05};
  BitStream stream;
  ASSERT_TRUE(stream.Init(1, buffer));
  // A set bit comes back as 0x80, so callers must test for nonzero, not for 1.
  EXPECT_EQ(stream.ReadBit(), 0x80);
  EXPECT_EQ(stream.ReadBit(), 0);
  EXPECT_EQ(stream.ReadBit(), 0x80);
  EXPECT_EQ(stream.ByteIndex(), 0);
  // Three bits are already read; five more reach position 8, the first bit of the next byte.
  for (int i = 0; i < 5; ++i) stream.ReadBit();
  EXPECT_EQ(stream.ByteIndex(), 1);
}

// The byte form moves more than 65,535 bits whole: the bit count is not cut
// to 16 bits.
TEST(BitStreamTest, ByteFormMovesLongBlocksWhole) {
  std::vector<u8> source(9000), target(9001, 0xCC);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<u8>(i * 7);
  std::vector<u8> buffer(9001, 0);
  BitStream writer;
  ASSERT_TRUE(writer.Init(static_cast<u16>(buffer.size()), buffer.data()));
  ASSERT_TRUE(writer.WriteBit(1));  // unaligned
  // 9000 bytes are 72,000 bits; cut to 16 bits, the count would be 6,464. With the leading bit the
  // position becomes 72,001.
  ASSERT_TRUE(writer.ReadWriteBytes(source.data(), 9000, true));
  EXPECT_EQ(writer.BitPosition(), 72001u);
  BitStream reader;
  ASSERT_TRUE(reader.Init(static_cast<u16>(buffer.size()), buffer.data()));
  EXPECT_EQ(reader.ReadBit(), 0x80);
  ASSERT_TRUE(reader.ReadWriteBytes(target.data(), 9000, false));
  EXPECT_TRUE(std::equal(source.begin(), source.end(), target.begin()));
  EXPECT_EQ(target[9000], 0xCC);
  // Of the buffer's 72,008 bits only seven remain, too few for two bytes.
  EXPECT_FALSE(reader.ReadWriteBytes(target.data(), 2, false));
}

TEST(BitStreamTest, OwnedAndBorrowedBuffers) {
  BitStream owned;
  // A null buffer makes the stream allocate its own, zeroed, and Release then gives it up once; a
  // second call has nothing to release and returns false.
  ASSERT_TRUE(owned.Init(16, nullptr));
  EXPECT_TRUE(owned.OwnsBuffer());
  EXPECT_EQ(owned.BitCapacity(), 128u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(owned.Buffer()[i], 0);
  EXPECT_TRUE(owned.Release());
  EXPECT_EQ(owned.Buffer(), nullptr);
  EXPECT_EQ(owned.BitCapacity(), 0u);
  EXPECT_FALSE(owned.Release());

  u8 buffer[2] = {1, 2};
  BitStream borrowed;
  ASSERT_TRUE(borrowed.Init(2, buffer));
  // False here means that the caller's memory was not freed, and the stream stays attached to it.
  EXPECT_FALSE(borrowed.Release());
  EXPECT_EQ(borrowed.Buffer(), buffer);
}

TEST(BitStreamTest, SeekByteStaysInsideTheBuffer) {
  u8 buffer[4] = {0x00, 0x00, 0x81, 0x00};
  BitStream stream;
  ASSERT_TRUE(stream.Init(4, buffer));
  ASSERT_TRUE(stream.SeekByte(2));
  EXPECT_EQ(stream.BitPosition(), 16u);
  EXPECT_EQ(stream.ReadBit(), 0x80);
  // Byte 4 is the end position, valid although nothing is left to read there; byte 5 is refused
  // and the position stays at 32.
  EXPECT_TRUE(stream.SeekByte(4));
  EXPECT_EQ(stream.BitsLeft(), 0u);
  EXPECT_FALSE(stream.SeekByte(5));
  EXPECT_EQ(stream.BitPosition(), 32u);
}

}  // namespace
