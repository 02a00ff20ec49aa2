/*
 * Checks the CRC and byte-sum functions against known check values, against a slow bitwise
 * reference and by properties such as chaining and the detection of a changed bit. BitwiseCrc
 * supplies the expected values where lengths, start offsets and starting registers vary. Random
 * input comes from generators with fixed seeds, so a failure repeats on the next run. The tests
 * share only constant data and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "format/Checksums.h"

namespace {
// The array also holds a terminating zero, so the calls pass 9 to leave it out.
const char kCheck[] = "123456789";
}

TEST(ChecksumsTest, CatalogueCheckValues) {
  EXPECT_EQ(Crc16Kermit(kCheck, 9), 0x2189);
  EXPECT_EQ(Crc32(kCheck, 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Bytes(reinterpret_cast<const u8*>(kCheck), 9), 0xCBF43926u);
  // Continuing from 0 is the plain CRC-32.
  EXPECT_EQ(Crc32Update(reinterpret_cast<const u8*>(kCheck), 0, 9), 0xCBF43926u);
}

// With no input the CRC-32 start value and the final inversion cancel out, which gives 0, and an
// update returns the CRC it was given.
TEST(ChecksumsTest, ZeroLength) {
  EXPECT_EQ(Crc16Kermit(kCheck, 0), 0);
  EXPECT_EQ(Crc32(kCheck, 0), 0u);
  EXPECT_EQ(Crc32Update(reinterpret_cast<const u8*>(kCheck), 0x12345678u, 0), 0x12345678u);
}

TEST(ChecksumsTest, Crc32UpdateSplitAnywhereEqualsWhole) {
  std::mt19937 rng(7);
  std::vector<u8> data(1500);
  for (u8& b : data) b = static_cast<u8>(rng());
  const u32 whole = Crc32(data.data(), static_cast<u16>(data.size()));
  // The split runs 0, 37, 74 and so on up to 1480. At 0 the first part is empty and its CRC of 0
  // is the correct value to continue from.
  for (std::size_t split = 0; split <= data.size(); split += 37) {
    u32 first = Crc32(data.data(), static_cast<u16>(split));
    u32 both = Crc32Update(data.data() + split, first, static_cast<u16>(data.size() - split));
    EXPECT_EQ(both, whole) << "split at " << split;
  }
}

// The CRCs work on eight bytes at a time, and inputs of 32 bytes and more by
// folding 16-byte pieces where the processor can: every length and start
// offset (whole pieces, tails, misaligned starts), continued from registers
// of every kind, against a bitwise reference.
namespace {
// Takes one bit at a time, lowest first. The term 0 - (crc & 1) is all ones when the bit shifted
// out is 1 and zero otherwise, so the polynomial is applied only in the first case: a register of
// 1 becomes the polynomial itself.
u32 BitwiseCrc(const u8* p, std::size_t n, u32 polynomial, u32 init, u32 xorOut) {
  u32 crc = init;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (polynomial & (0u - (crc & 1u)));
  }
  return crc ^ xorOut;
}
}  // namespace

TEST(ChecksumsTest, CrcsEqualABitwiseReferenceAtEveryLengthAndOffset) {
  std::mt19937 rng(11);
  std::vector<u8> data(560);
  for (u8& b : data) b = static_cast<u8>(rng());
  for (std::size_t offset = 0; offset < 16; ++offset) {
    // The range includes the longest length that still fits behind the offset, so nothing past the
    // vector is read.
    for (std::size_t n = 0; n + offset <= data.size(); ++n) {
      const u8* p = data.data() + offset;
      ASSERT_EQ(Crc16Kermit(p, static_cast<u32>(n)), BitwiseCrc(p, n, 0x8408, 0, 0)) << offset << " " << n;
      ASSERT_EQ(Crc32Bytes(p, static_cast<u16>(n)), BitwiseCrc(p, n, 0xEDB88320u, 0xFFFFFFFFu, 0xFFFFFFFFu))
          << offset << " " << n;
      const u32 previous = static_cast<u32>(rng());
      // A finished CRC-32 is the inverted register, so the reference inverts the previous value
      // again to get the register it must start from.
      ASSERT_EQ(Crc32Update(p, previous, static_cast<u16>(n)),
                BitwiseCrc(p, n, 0xEDB88320u, previous ^ 0xFFFFFFFFu, 0xFFFFFFFFu))
          << offset << " " << n;
    }
  }
}

// Inputs that are all zeros or all ones keep the folded value at its
// extremes; the longest lengths each call takes.
TEST(ChecksumsTest, CrcsOfUniformAndLongestInputsEqualTheReference) {
  for (const u8 fill : {u8{0x00}, u8{0xFF}, u8{0x80}, u8{0x01}}) {
    std::vector<u8> data(1000, fill);
    // The lengths sit on both sides of the points where the method changes: 31 to 33 around the
    // first folded input, 47 and 48 around one more 16-byte piece.
    for (const std::size_t n : {31u, 32u, 33u, 47u, 48u, 256u, 999u}) {
      EXPECT_EQ(Crc16Kermit(data.data(), static_cast<u32>(n)), BitwiseCrc(data.data(), n, 0x8408, 0, 0)) << n;
      EXPECT_EQ(Crc32(data.data(), static_cast<u16>(n)),
                BitwiseCrc(data.data(), n, 0xEDB88320u, 0xFFFFFFFFu, 0xFFFFFFFFu))
          << n;
    }
  }
  std::mt19937 rng(3);
  std::vector<u8> big(100000);
  for (u8& b : big) b = static_cast<u8>(rng());
  EXPECT_EQ(Crc16Kermit(big.data(), static_cast<u32>(big.size())), BitwiseCrc(big.data(), big.size(), 0x8408, 0, 0));
  // 65,535 is the longest length a 16-bit count can give; the CRC-16 above takes the whole 100,000
  // bytes.
  EXPECT_EQ(Crc32(big.data(), 65535), BitwiseCrc(big.data(), 65535, 0xEDB88320u, 0xFFFFFFFFu, 0xFFFFFFFFu));
}

TEST(ChecksumsTest, Crc16DetectsEverySingleBitFlipOfAPage) {
  std::vector<u8> page(254);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<u8>(i * 31 + 7);
  const u16 good = Crc16Kermit(page.data(), 254);
  for (std::size_t bit = 0; bit < page.size() * 8; ++bit) {
    page[bit / 8] ^= static_cast<u8>(1u << (bit % 8));
    EXPECT_NE(Crc16Kermit(page.data(), 254), good) << bit;
    // Flips the same bit back, so each of the 2,032 trials differs from the good page in one bit
    // only.
    page[bit / 8] ^= static_cast<u8>(1u << (bit % 8));
  }
}

// Half the length, rounded down, is summed: 4 bytes give 1 + 2 = 3, 3 bytes give the first alone,
// and 1 byte gives 0.
TEST(ChecksumsTest, ByteSum16CoversTheFirstHalfOnly) {
  const u8 four[] = {1, 2, 3, 4};
  const u8 three[] = {0x10, 0x20, 0x30};
  const u8 one[] = {0xFF};
  EXPECT_EQ(ByteSum16(four, 4), 3);
  EXPECT_EQ(ByteSum16(three, 3), 0x10);
  EXPECT_EQ(ByteSum16(one, 1), 0);
  EXPECT_EQ(ByteSum16(one, 0), 0);
  std::vector<u8> big(2 * 70000, 0xFF);  // 70,000 bytes summed: wraps modulo 65,536
  // 70,000 * 255 is 17,850,000, which leaves 24,208 modulo 65,536.
  EXPECT_EQ(ByteSum16(big.data(), static_cast<u32>(big.size())),
            static_cast<u16>((70000u * 0xFFu) & 0xFFFFu));
}
