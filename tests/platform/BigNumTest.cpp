/*
 * Checks BigNum against hand-worked values and against the compiler's 128-bit integers. In the
 * random comparisons, values enter BigNum through From128 and results are mostly compared as
 * upper-case hex text from Hex128, so SetHex and ToHex are exercised along with the arithmetic.
 * PowMod128 is the independent reference for modular powers.
 */
#include "platform/BigNum.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using platform::BigNum;

namespace {

__extension__ typedef unsigned __int128 u128;

// Takes the lowest hex digit each round and puts it in front, so 0x1F grows from "F" to "1F". Zero
// needs its own case, since the loop would return empty text.
std::string Hex128(u128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v != 0) {
    s.insert(s.begin(), "0123456789ABCDEF"[static_cast<unsigned>(v & 15)]);
    v >>= 4;
  }
  return s;
}

BigNum From128(u128 v) {
  BigNum b;
  // EXPECT rather than ASSERT, because ASSERT macros only compile in functions returning void.
  EXPECT_TRUE(b.SetHex(Hex128(v)));
  return b;
}

// Square and multiply: for 3^5 mod 7 the result goes 1, 3, 5 while the base goes 3, 2, 4. mod must
// be nonzero and at most 2^64, or the products overflow 128 bits.
u128 PowMod128(u128 base, u128 exp, u128 mod) {
  u128 result = 1 % mod;
  base %= mod;
  while (exp != 0) {
    if (exp & 1) result = result * base % mod;
    base = base * base % mod;
    exp >>= 1;
  }
  return result;
}

TEST(BigNum, TextForms) {
  BigNum x;
  ASSERT_TRUE(x.SetHex("00ff10"));
  EXPECT_EQ(x.ToHex(true), "FF10");
  EXPECT_EQ(x.ToHex(false), "ff10");
  EXPECT_FALSE(x.SetHex(""));
  EXPECT_FALSE(x.SetHex("12 3"));
  EXPECT_FALSE(x.SetHex("-1"));
  EXPECT_EQ(x.ToHex(true), "FF10");  // unchanged by the refusals
  EXPECT_EQ(BigNum().ToHex(true), "0");

  // "ab" = 97 x 128 + 98.
  ASSERT_TRUE(x.SetBase128("ab"));
  EXPECT_EQ(x, BigNum(97 * 128 + 98));
  EXPECT_EQ(x.ToBase128(), "ab");
  EXPECT_EQ(x.Base128Digits(), 2u);
  // 0x80 is 128, one past the largest base-128 digit.
  EXPECT_FALSE(x.SetBase128("\x80"));
  EXPECT_EQ(BigNum().ToBase128(), "");
  // A zero digit in the middle survives the round trip.
  ASSERT_TRUE(x.SetBase128(std::string("a\0b", 3)));
  // The explicit length matters: a plain literal would end at the zero byte.
  EXPECT_EQ(x.ToBase128(), std::string("a\0b", 3));

  unsigned char bytes[4];
  // Big-endian, padded with leading zeros to the full length: 00 00 01 02.
  ASSERT_TRUE(BigNum(0x0102).ToBytes(bytes, 4));
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[2], 1);
  EXPECT_EQ(bytes[3], 2);
  // 2^24 needs four bytes, so three are refused.
  EXPECT_FALSE(BigNum(0x1000000).ToBytes(bytes, 3));
}

// Arithmetic against unsigned __int128 on random values.
TEST(BigNum, ArithmeticAgreesWithInt128) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 200; ++i) {
    // a stays below 2^120, so neither a + b nor the cube of root + 1 further down can wrap.
    const u128 a = (static_cast<u128>(random() >> 4) << 60) | random();
    // At most 61 bits, so b * b fits; odd, so never a zero divisor.
    const u128 b = (random() >> 3) | 1;
    const u128 m = (static_cast<u128>(random() >> 40) << 40) | random() | 1;
    SCOPED_TRACE(Hex128(a));
    EXPECT_EQ(BigNum::Multiply(From128(b), From128(b)).ToHex(true), Hex128(b * b));
    EXPECT_EQ(BigNum::Add(From128(a), From128(b)).ToHex(true), Hex128(a + b));
    BigNum q, r, d;
    ASSERT_TRUE(BigNum::Divide(From128(a), From128(b), &q, &r));
    EXPECT_EQ(q.ToHex(true), Hex128(a / b));
    EXPECT_EQ(r.ToHex(true), Hex128(a % b));
    ASSERT_TRUE(BigNum::Subtract(From128(a), From128(a % b), &d));
    EXPECT_EQ(d.ToHex(true), Hex128(a - a % b));
    // One more than the minuend: a negative difference must be refused.
    EXPECT_FALSE(BigNum::Subtract(From128(a % b), From128(a % b + 1), &d));
    BigNum p;
    const u128 m64 = m & 0xFFFFFFFFFFFFFFFFull;  // products stay within 128 bits
    ASSERT_TRUE(BigNum::PowerMod(From128(a), From128(b), From128(m64), &p));
    EXPECT_EQ(p.ToHex(true), Hex128(PowMod128(a, b, m64)));
    EXPECT_EQ(From128(a).ModSmall(12), static_cast<unsigned>(a % 12));
    BigNum root;
    // The root is rounded down, so its cube may not exceed a while the next cube must.
    ASSERT_TRUE(BigNum::Root(From128(a), 3, &root));
    const u128 c = static_cast<u128>(std::stoull(root.ToHex(true), nullptr, 16));
    EXPECT_LE(c * c * c, a);
    EXPECT_GT((c + 1) * (c + 1) * (c + 1), a);
  }
  BigNum none;
  EXPECT_FALSE(BigNum::Divide(BigNum(5), BigNum(), &none, nullptr));
  EXPECT_FALSE(BigNum::PowerMod(BigNum(5), BigNum(2), BigNum(), &none));
  // 100 bits are 25 hex digits of zero after the leading 1.
  EXPECT_EQ(BigNum::Power(BigNum(2), 100).ToHex(true), "1" + std::string(25, '0'));
}

TEST(BigNum, ChineseRemainderAndPrimes) {
  BigNum x;
  // x = 2 (mod 3), x = 3 (mod 5), x = 2 (mod 7) -> 23 (Sunzi).
  ASSERT_TRUE(BigNum::ChineseRemainder(BigNum(2), BigNum(3), BigNum(3), BigNum(5), &x));
  // 8 leaves 2 modulo 3 and 3 modulo 5. It then stands for both conditions as one remainder modulo
  // 15.
  EXPECT_EQ(x, BigNum(8));
  ASSERT_TRUE(BigNum::ChineseRemainder(x, BigNum(15), BigNum(2), BigNum(7), &x));
  EXPECT_EQ(x, BigNum(23));
  // 6 and 4 share the factor 2, so they are refused even though x = 1 would satisfy both.
  EXPECT_FALSE(BigNum::ChineseRemainder(BigNum(1), BigNum(6), BigNum(1), BigNum(4), &x));
  EXPECT_FALSE(BigNum::ChineseRemainder(BigNum(0), BigNum(1), BigNum(1), BigNum(4), &x));

  EXPECT_TRUE(BigNum(65537).IsProbablePrime());
  // Both factors are primes above 65536, so trial division by small numbers would not expose this
  // composite.
  EXPECT_FALSE(BigNum(65537ull * 65539ull).IsProbablePrime());
  BigNum mersenne;  // 2^127 - 1
  ASSERT_TRUE(mersenne.SetHex("7" + std::string(31, 'F')));
  EXPECT_TRUE(mersenne.IsProbablePrime());
  EXPECT_EQ(mersenne.BitLength(), 127u);
}

}  // namespace
