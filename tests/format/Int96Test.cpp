// Int96 against the compiler's 128-bit integers, and its printed forms
// against a formatter written here from the 128-bit value.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/Int96.h"
#include "platform/ModuleState.h"

namespace {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

constexpr u128 kMask96 = (static_cast<u128>(1) << 96) - 1;

// The 96-bit value sign-extended to 128 bits.
i128 ToI128(const Int96& v) {
  // Word 0 is the least significant. The casts come before the shifts because shifting a 32-bit
  // word by 32 or 64 would be undefined.
  u128 u = static_cast<u128>(v.w[0]) | (static_cast<u128>(v.w[1]) << 32) |
           (static_cast<u128>(v.w[2]) << 64);
  // Bit 31 of the top word is bit 95, the sign. When set, it fills the upper 32 bits, so three
  // words of all ones read as -1.
  if (v.w[2] & 0x80000000u) u |= ~kMask96;
  return static_cast<i128>(u);
}

// The low 96 bits.
Int96 FromI128(i128 v) {
  const u128 u = static_cast<u128>(v);
  return Int96::FromWords(static_cast<u32>(u), static_cast<u32>(u >> 32), static_cast<u32>(u >> 64));
}

// v reduced to a signed 96-bit value (what arithmetic modulo 2^96 yields).
i128 Wrap(u128 v) {
  // Bits above 95 are dropped, then bit 95 is copied upward, so 2^95 comes out as -2^95.
  v &= kMask96;
  if (v >> 95) v |= ~kMask96;
  return static_cast<i128>(v);
}
i128 Wrap(i128 v) { return Wrap(static_cast<u128>(v)); }

const i128 kMin96 = -(static_cast<i128>(1) << 95);
const i128 kMax96 = (static_cast<i128>(1) << 95) - 1;

// Subtracts as unsigned, where wrapping is defined, so no negative value can overflow on the way.
u128 Magnitude(i128 v) { return v < 0 ? static_cast<u128>(0) - static_cast<u128>(v) : static_cast<u128>(v); }

std::string Digits(u128 m) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  return s;
}

std::string Text(i128 v) { return (v < 0 ? "-" : "") + Digits(Magnitude(v)); }

// Edge values and random values of every bit length and sign.
std::vector<i128> Samples() {
  std::vector<i128> out = {0, 1, -1, 2, -2, 7, -7, 9, 10, -10, 9999, 10000, -10000,
                           0x7FFFFFFF, -static_cast<i128>(0x80000000LL), 0xFFFFFFFFLL,
                           0x100000000LL, -static_cast<i128>(0x100000000LL),
                           static_cast<i128>(INT64_MAX), static_cast<i128>(INT64_MIN),
                           static_cast<i128>(UINT64_MAX), static_cast<i128>(UINT64_MAX) + 1,
                           kMax96, kMin96, kMin96 + 1, kMax96 - 1};
  // 10^28 is the largest power of ten below 2^95, which is about 3.96 x 10^28, so both signs fit.
  // One less than a power is a run of nines, where adding 1 changes the number of digits.
  i128 p10 = 1;
  for (int i = 0; i <= 28; ++i, p10 *= 10) {
    out.push_back(p10);
    out.push_back(-p10);
    out.push_back(p10 - 1);
  }
  // The edges of the one-word paths of multiplication and division.
  for (const i128 edge : {static_cast<i128>(INT64_MIN), static_cast<i128>(INT64_MAX), static_cast<i128>(INT64_MIN) - 1,
                          static_cast<i128>(INT64_MAX) + 1, static_cast<i128>(UINT64_MAX)}) {
    out.push_back(edge);
  }
  std::mt19937_64 rng(96);
  for (int i = 0; i < 600; ++i) {
    // The bit length is drawn first, from 0 to 96. Plain random values would nearly all have close
    // to 96 bits and leave the paths for short numbers unvisited. At 96 bits the top bit may be
    // set, and Wrap then makes the value negative.
    const int bits = static_cast<int>(rng() % 97);
    u128 u = (static_cast<u128>(rng()) << 64) | rng();
    u = bits == 0 ? 0 : (u & ((static_cast<u128>(1) << bits) - 1));
    out.push_back(Wrap(u));
    out.push_back(Wrap(static_cast<u128>(0) - u));
  }
  return out;
}

// Built on first use and then shared, 1,318 values in all. Tests on pairs step through them with
// two different strides, since all pairs would be about 1.7 million.
const std::vector<i128>& TheSamples() {
  static const std::vector<i128> samples = Samples();
  return samples;
}

// Compares decimal text, so that a failure prints readable numbers. The expected side converts to
// i128, so plain integer literals will do.
#define EXPECT_I96(actual, expected) EXPECT_EQ(Text(ToI128(actual)), Text(expected))

}  // namespace

// Fixes the layout in memory: two's complement, lowest byte first. 10000 is 0x2710 and is stored
// as 10 27 followed by ten zero bytes.
TEST(Int96Test, StoredBytes) {
  const Int96 minusOne(-1);
  const Int96 tenThousand(10000);
  u8 bytes[12];
  std::memcpy(bytes, &minusOne, 12);
  for (u8 b : bytes) EXPECT_EQ(b, 0xFF);
  std::memcpy(bytes, &tenThousand, 12);
  const u8 expected[12] = {0x10, 0x27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes, expected, 12), 0);
}

// A signed argument spreads its sign into the upper words and an unsigned one leaves them zero, so
// 0xFFFFFFFFu becomes 4,294,967,295 and not -1.
TEST(Int96Test, ConstructorsSignExtendOrZeroExtend) {
  EXPECT_I96(Int96(static_cast<i8>(-5)), -5);
  EXPECT_I96(Int96(static_cast<i16>(-30000)), -30000);
  EXPECT_I96(Int96(static_cast<u16>(65535)), 65535);
  EXPECT_I96(Int96(static_cast<u8>(200)), 200);
  EXPECT_I96(Int96(-2147483647 - 1), -static_cast<i128>(2147483648LL));
  EXPECT_I96(Int96(0xFFFFFFFFu), 0xFFFFFFFFLL);
  EXPECT_I96(Int96(static_cast<long>(-3)), -3);
  EXPECT_I96(Int96(UINT64_MAX), static_cast<i128>(UINT64_MAX));
  // Starts with all bits set, so an InitU16 or InitU32 that left the upper words alone would show.
  Int96 v(-1);
  EXPECT_I96(v.InitU16(65535), 65535);
  EXPECT_I96(v.InitU32(0x89ABCDEFu), 0x89ABCDEFLL);
  EXPECT_I96(v.InitLong(-42), -42);
  Int96 a(7);
  EXPECT_I96(a.Assign(Int96(-9)), -9);
  EXPECT_EQ(Int96(-12345).Low64(), -12345);
}

// The expected results are computed in unsigned 128-bit arithmetic, where overflow is defined, and
// then cut to 96 bits. This is exact because 2^96 divides 2^128: a product that overflows even 128
// bits still has the right low 96 bits.
TEST(Int96Test, AddSubtractMultiplyMatch128Bit) {
  const auto& s = TheSamples();
  for (std::size_t i = 0; i < s.size(); i += 3) {
    for (std::size_t j = 0; j < s.size(); j += 5) {
      const i128 a = s[i];
      const i128 b = s[j];
      const Int96 x = FromI128(a);
      const Int96 y = FromI128(b);
      const i128 sum = Wrap(static_cast<u128>(a) + static_cast<u128>(b));
      const i128 diff = Wrap(static_cast<u128>(a) - static_cast<u128>(b));
      const i128 prod = Wrap(static_cast<u128>(a) * static_cast<u128>(b));
      ASSERT_EQ(ToI128(x.Plus(y)), sum) << Text(a) << " + " << Text(b);
      ASSERT_EQ(ToI128(x + y), sum);
      // Add works in place, so it gets a copy; x is needed unchanged for the checks that follow.
      ASSERT_EQ(ToI128(Int96(x).Add(y)), sum);
      Int96 acc = x;
      acc += y;
      ASSERT_EQ(ToI128(acc), sum);
      ASSERT_EQ(ToI128(x.Minus(y)), diff) << Text(a) << " - " << Text(b);
      ASSERT_EQ(ToI128(x - y), diff);
      acc = x;
      acc -= y;
      ASSERT_EQ(ToI128(acc), diff);
      ASSERT_EQ(ToI128(Int96(x).Subtract(y)), diff);
      ASSERT_EQ(ToI128(x.Product(y)), prod) << Text(a) << " * " << Text(b);
      ASSERT_EQ(ToI128(Int96(x).Multiply(y)), prod);
      // The operands of the new-value forms are unchanged.
      ASSERT_EQ(ToI128(x), a);
      ASSERT_EQ(ToI128(y), b);
    }
  }
}

// SumOf gives what the additions one by one give, modulo 2^96, over runs of
// the samples (carries out of the low half, negative values, wrapping).
TEST(Int96Test, SumOfEqualsTheAdditionsOneByOne) {
  const auto& s = TheSamples();
  std::vector<Int96> values;
  for (const i128 v : s) values.push_back(FromI128(v));
  // Runs of up to 40 start 37 apart, so neighbours overlap by three, and the condition keeps the
  // longest run inside the vector.
  for (std::size_t start = 0; start + 40 <= values.size(); start += 37) {
    for (const std::size_t count : {0u, 1u, 2u, 22u, 40u}) {
      Int96 expected(0);
      for (std::size_t i = 0; i < count; ++i) expected += values[start + i];
      EXPECT_I96(SumOf(values.data() + start, count), ToI128(expected)) << start << " " << count;
    }
  }
  // 3 x (2^64 - 1) equals 2 x 2^64 + (2^64 - 3), so the low half overflows twice and the top word
  // has to end as 2.
  const Int96 carries[] = {Int96(UINT64_MAX), Int96(UINT64_MAX), Int96(UINT64_MAX)};
  EXPECT_I96(SumOf(carries, 3), static_cast<i128>(UINT64_MAX) * 3);
}

TEST(Int96Test, CarriesIntoUpperWords) {
  EXPECT_I96(Int96(0xFFFFFFFFu) + Int96(1), static_cast<i128>(1) << 32);
  EXPECT_I96(Int96(UINT64_MAX) + Int96(1), static_cast<i128>(1) << 64);
  EXPECT_I96(FromI128(kMax96) + Int96(1), kMin96);  // wraps modulo 2^96
}

// Quotients are cut toward zero, and the magnitude of the remainder is left in the static
// LastRemainder, so it is not negative for a negative dividend. A zero divisor is an ordinary
// input: it gives quotient 0 and leaves the whole magnitude of the dividend, which is what q and r
// start with.
TEST(Int96Test, DivideMatches128BitWithRemainder) {
  const auto& s = TheSamples();
  for (std::size_t i = 0; i < s.size(); i += 2) {
    for (std::size_t j = 0; j < s.size(); j += 7) {
      const i128 a = s[i];
      const i128 b = s[j];
      const Int96 x = FromI128(a);
      const Int96 y = FromI128(b);
      i128 q = 0;
      u128 r = Magnitude(a);
      if (b != 0) {
        q = Wrap(a / b);  // -2^95 / -1 wraps to -2^95
        r = Magnitude(a % b);
      }
      ASSERT_EQ(ToI128(x.Quotient(y)), q) << Text(a) << " / " << Text(b);
      // Read right after Quotient, because the next division overwrites it. It is put together
      // without sign extension: a magnitude can reach 2^95, where bit 95 is set and ToI128 would
      // read it as a sign.
      const u128 rem = static_cast<u128>(Int96::LastRemainder.w[0]) |
                       (static_cast<u128>(Int96::LastRemainder.w[1]) << 32) |
                       (static_cast<u128>(Int96::LastRemainder.w[2]) << 64);
      ASSERT_EQ(Digits(rem), Digits(r)) << Text(a) << " % " << Text(b);
      ASSERT_EQ(ToI128(Int96(x).Divide(y)), q);
    }
  }
}

TEST(Int96Test, DivideWorkedCases) {
  struct Case {
    int a, b, q, r;
  };
  const Case cases[] = {{7, 2, 3, 1}, {-7, 2, -3, 1}, {7, -2, -3, 1}, {-7, -2, 3, 1},
                        {123, 0, 0, 123}, {-123, 0, 0, 123}, {0, 5, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_I96(Int96(c.a).Quotient(Int96(c.b)), c.q) << c.a << " / " << c.b;
    EXPECT_I96(Int96::LastRemainder, c.r) << c.a << " % " << c.b;
  }
  // The most negative value as divisor and dividend terminates and is exact.
  EXPECT_I96(FromI128(kMin96).Quotient(FromI128(kMin96)), 1);
  EXPECT_I96(Int96::LastRemainder, 0);
  EXPECT_I96(FromI128(kMax96).Quotient(FromI128(kMin96)), 0);
  EXPECT_I96(Int96::LastRemainder, kMax96);
  EXPECT_I96(FromI128(kMin96).Quotient(Int96(3)), kMin96 / 3);
  // 2^95 leaves 2 when divided by 3, and the remainder is positive although the dividend is
  // negative.
  EXPECT_I96(Int96::LastRemainder, 2);
}

TEST(Int96Test, NegateShiftsAndBits) {
  const auto& s = TheSamples();
  std::mt19937 rng(11);
  for (const i128 a : s) {
    const Int96 x = FromI128(a);
    // -2^95 has no positive counterpart in 96 bits, so negating it gives the same value back, and
    // Wrap reproduces that.
    const i128 neg = Wrap(static_cast<u128>(0) - static_cast<u128>(a));
    ASSERT_EQ(ToI128(x.Negated()), neg);
    ASSERT_EQ(ToI128(-x), neg);
    Int96 out(0);
    ASSERT_EQ(x.Negate(&out), &out);
    ASSERT_EQ(ToI128(out), neg);
    ASSERT_EQ(ToI128(x), a);
    // Counts run from 0 to 99, so that some reach 96 or more, where both shifts must give 0.
    const u16 count = static_cast<u16>(rng() % 100);
    const u128 u = static_cast<u128>(a) & kMask96;
    ASSERT_EQ(ToI128(Int96(x).ShiftLeft(count)), count >= 96 ? 0 : Wrap(u << count)) << count;
    // The right shift fills with zeros for negative values too: u is the unsigned 96-bit pattern,
    // so -1 shifted by 4 becomes 2^92 - 1.
    ASSERT_EQ(ToI128(Int96(x).ShiftRight(count)), count >= 96 ? 0 : Wrap(u >> count)) << count;
    ASSERT_EQ(ToI128(~x), Wrap(~static_cast<u128>(a)));
    const i128 b = s[rng() % s.size()];
    ASSERT_EQ(ToI128(x | FromI128(b)), Wrap(static_cast<u128>(a) | static_cast<u128>(b)));
    ASSERT_EQ(ToI128(x & FromI128(b)), Wrap(static_cast<u128>(a) & static_cast<u128>(b)));
    Int96 inc = x;
    ASSERT_EQ(ToI128(++inc), Wrap(static_cast<u128>(a) + 1));
    ASSERT_EQ(ToI128(--inc), a);
    ASSERT_EQ(x.IsZero(), a == 0);
    ASSERT_EQ(x.IsNonZero(), a != 0);
  }
  Int96 bits(0);
  // These bits lie at the edges of the three words. Bit 95 is the sign, so the result is negative.
  for (u16 b : {0, 31, 32, 64, 95}) Int96::SetBit(bits, b);
  Int96::SetBit(bits, 96);  // out of range: ignored
  EXPECT_EQ(ToI128(bits), Wrap((static_cast<u128>(1) << 0) | (static_cast<u128>(1) << 31) |
                               (static_cast<u128>(1) << 32) | (static_cast<u128>(1) << 64) |
                               (static_cast<u128>(1) << 95)));
}

TEST(Int96Test, ComparisonsAreSigned) {
  const auto& s = TheSamples();
  for (std::size_t i = 0; i < s.size(); i += 3) {
    for (std::size_t j = 0; j < s.size(); j += 11) {
      const i128 a = s[i];
      const i128 b = s[j];
      const Int96 x = FromI128(a);
      const Int96 y = FromI128(b);
      ASSERT_EQ(x.IsLess(y), a < b);
      ASSERT_EQ(x < y, a < b);
      ASSERT_EQ(x.IsLessOrEqual(y), a <= b);
      ASSERT_EQ(x <= y, a <= b);
      ASSERT_EQ(x.IsGreater(y), a > b);
      ASSERT_EQ(x > y, a > b);
      ASSERT_EQ(x.IsGreaterOrEqual(y), a >= b);
      ASSERT_EQ(x >= y, a >= b);
      ASSERT_EQ(x.Equals(y), a == b);
      ASSERT_EQ(x == y, a == b);
      ASSERT_EQ(x.NotEquals(y), a != b);
      ASSERT_EQ(x != y, a != b);
    }
    ASSERT_EQ(FromI128(s[i]).IsNonNegative(), s[i] >= 0);
  }
}

TEST(Int96Test, DecimalArithmetic) {
  // A stored value is the amount times 10,000. MultiplyDecimal divides the raw product by
  // 1,000,000 and multiplies by 100, so only two decimals survive: 3333 x 3333 = 11,108,889 is cut
  // to 11 and gives 1100. DivideDecimal scales the dividend first: 25000 x 10000 / 30000 = 8333.
  struct Case {
    i64 a, b, product, quotient;  // four implied decimals
  };
  const Case cases[] = {
      {25000, 30000, 75000, 8333},        // 2.5 x 3 = 7.5; 2.5 / 3 = 0.8333
      {3333, 3333, 1100, 10000},          // 0.3333 x 0.3333 = 0.1100 (cut)
      {-10050, 10000, -10000, -10050},    // -1.0050 x 1 = -1.0000 (toward zero)
      {10000, 30000, 30000, 3333},        // 1 / 3 = 0.3333
      {100000, 1800, 18000, 555555},      // 10 x 0.18 = 1.80
      {500, 1800, 0, 2777},               // 0.05 x 0.18 = 0.0000
      {12345, 0, 0, 0},                   // zero divisor gives 0
  };
  for (const Case& c : cases) {
    EXPECT_I96(Int96(c.a).MultiplyDecimal(Int96(c.b)), c.product) << c.a << " x " << c.b;
    EXPECT_I96(Int96(c.a).DivideDecimal(Int96(c.b)), c.quotient) << c.a << " / " << c.b;
  }
  // Against 128-bit arithmetic on amounts of realistic size.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 2000; ++i) {
    // In real terms a lies within 100 billion and b within 1,000 on either side of zero. The raw
    // product stays within 10^22, far below 2^95, so the expected values need no Wrap.
    const i128 a = static_cast<i128>(static_cast<i64>(rng() % 2000000000000000ULL)) - 1000000000000000LL;
    const i128 b = static_cast<i128>(static_cast<i64>(rng() % 20000000ULL)) - 10000000;
    ASSERT_EQ(ToI128(FromI128(a).MultiplyDecimal(FromI128(b))), a * b / 1000000 * 100);
    ASSERT_EQ(ToI128(FromI128(a).DivideDecimal(FromI128(b))), b == 0 ? 0 : a * 10000 / b);
  }
}

// MultiplyDecimal is the product, the division by 1,000,000 and the product
// by 100 one after another, with the same remainder left behind, for every
// pair of samples (one-word products and the rest).
TEST(Int96Test, MultiplyDecimalIsItsThreeSteps) {
  const std::vector<i128>& samples = TheSamples();
  for (std::size_t i = 0; i < samples.size(); i += 3) {
    for (std::size_t j = 0; j < samples.size(); j += 5) {
      const Int96 a = FromI128(samples[i]);
      const Int96 b = FromI128(samples[j]);
      const Int96 steps = a.Product(b).Quotient(Int96(1000000)).Product(Int96(100));
      // Saved before the direct call, which leaves its own remainder in the same static.
      const i128 stepsRemainder = ToI128(Int96::LastRemainder);
      const Int96 direct = a.MultiplyDecimal(b);
      ASSERT_EQ(ToI128(direct), ToI128(steps)) << Text(samples[i]) << " x " << Text(samples[j]);
      ASSERT_EQ(ToI128(Int96::LastRemainder), stepsRemainder) << Text(samples[i]) << " x " << Text(samples[j]);
    }
  }
}

TEST(Int96Test, ParseAndToTextMatch128Bit) {
  for (const i128 a : TheSamples()) {
    const std::string text = Text(a);
    Int96 v(0);
    // v is reused without clearing, so each parser has to overwrite the value of the one before.
    ASSERT_EQ(ToI128(v.ParseText(text.c_str())), Wrap(a)) << text;
    ASSERT_EQ(ToI128(v.ParseDigits(text.c_str(), static_cast<u16>(text.size()))), Wrap(a));
    char out[Int96::kTextSize];
    ASSERT_EQ(std::string(FromI128(a).ToText(out)), text);
    // Multiplying by 100 can leave the 96-bit range, as it does for kMax96, and the result then
    // wraps like other arithmetic.
    ASSERT_EQ(ToI128(v.ParseDigitsTimes100(text.c_str(), static_cast<u16>(text.size()))),
              Wrap(a * 100));
  }
}

TEST(Int96Test, ParseFields) {
  struct Case {
    const char* text;
    u16 length;
    i64 value;
  };
  const Case cases[] = {
      {"-0012", 5, -12},
      {"00001234", 8, 1234},
      {"12345678", 4, 1234},     // only length characters count
      {"", 0, 0},
      {"-", 1, 0},
      {"12\0" "99", 5, 12},       // a zero byte ends the field
      {"1000", 4, 1000},
  };
  for (const Case& c : cases) {
    // Starts with a value other than 0, so an empty field or a lone "-" has to write the 0 itself.
    Int96 v(77);
    EXPECT_I96(v.ParseDigits(c.text, c.length), c.value) << c.text;
  }
  Int96 v(0);
  // The digits count hundredths and the result has four decimals: 1234 stands for 12.34 and is
  // stored as 123400.
  EXPECT_I96(v.ParseDigitsTimes100("00000000001234", 14), 123400);
  EXPECT_I96(v.ParseDigitsTimes100("-150", 4), -15000);
  EXPECT_I96(v.ParseText("987654321987654321"), 987654321987654321LL);
  char out[Int96::kTextSize];
  EXPECT_STREQ(Int96(0).ToText(out), "0");
  EXPECT_STREQ(FromI128(kMin96).ToText(out), "-39614081257132168796771975168");
}

namespace {

// The printed forms, written from the rules on a 128-bit value.
std::string Grouped(const std::string& digits) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes in wherever the digits still to come are a multiple of three, so 1234567 becomes
    // 1.234.567. The test for i > 0 keeps "123" from starting with a dot.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

// Fills on the left and never cuts: a text longer than the width comes back whole.
std::string Pad(std::string s, std::size_t width, char c) {
  while (s.size() < width) s.insert(s.begin(), c);
  return s;
}

// Works on the magnitude and puts the sign in front afterwards, so -5000 gives "-0,50" and even -1
// gives "-0,00" in the default style. Decimals are cut, not rounded.
std::string ReferenceFormat(i128 v, char style, int width) {
  const u128 m = Magnitude(v);
  const std::string sign = v < 0 ? "-" : "";
  // This style has the raw digits without decimal point or sign, and a negative width adds no
  // padding.
  if (style == '0') {
    return Pad(Digits(m), width > 0 ? static_cast<std::size_t>(width) : 0, '0');
  }
  const std::string integer = Digits(m / 10000);
  const std::string dec4 = Pad(Digits(m % 10000), 4, '0');
  std::string body;
  // Drops at most maxDrop trailing zeros, and the point too once no decimals are left. For 125000
  // a limit of 4 gives "12,5", 2 gives "12,50" and 1 gives "12,500"; for 120000 a limit of 4 gives
  // "12".
  auto trimmed = [&](std::size_t maxDrop, char point) {
    std::string d = dec4;
    for (std::size_t k = 0; k < maxDrop && !d.empty() && d.back() == '0'; ++k) d.pop_back();
    return d.empty() ? integer : integer + point + d;
  };
  switch (style) {
    case '%':
      // Dividing by 100 instead of 10,000 turns the fraction into a percentage: 1800 is 0.18 and
      // prints as "18,00%". Both parts have at least two digits, so 5 gives "00,05%".
      body = Pad(Digits(m / 100), 2, '0') + "," + Pad(Digits(m % 100), 2, '0') + "%";
      break;
    case ',': body = integer + "." + dec4.substr(0, 2); break;
    case '.': body = Grouped(integer) + "," + dec4.substr(0, 2); break;
    case 'F': body = trimmed(4, ','); break;
    case 'f': body = trimmed(2, ','); break;
    case 'g': body = trimmed(1, ','); break;
    case 'P': body = trimmed(4, '.'); break;
    // Styles not listed above, such as 'D', 'x' or a zero byte, print in this form.
    default: body = integer + "," + dec4.substr(0, 2); break;
  }
  std::string text = sign + body;
  const std::size_t absWidth = static_cast<std::size_t>(width < 0 ? -width : width);
  // The width counts the sign: -15000 at width 8 is three blanks and "-1,50", and at -8 the blanks
  // follow the text.
  if (width > 0) text = Pad(text, absWidth, ' ');
  while (width < 0 && text.size() < absWidth) text += ' ';
  return text;
}

}  // namespace

TEST(Int96Test, FormatMatchesReferenceForEveryStyleAndWidth) {
  const char styles[] = {'0', '%', ',', '.', 'F', 'f', 'g', 'P', 'x', ' ', '\0'};
  const int widths[] = {-45, -20, -8, -1, 0, 1, 6, 8, 20, 22, 45};
  for (const i128 a : TheSamples()) {
    const Int96 x = FromI128(a);
    for (char style : styles) {
      for (int width : widths) {
        // Exactly the documented buffer, with guard bytes after it so that a
        // write past the end shows (ASan reports it too).
        const std::size_t size = Int96::FormatBufferSize(static_cast<i16>(width));
        std::vector<char> buf(size + 8, '#');
        const char* result = x.Format(buf.data(), style, static_cast<i16>(width));
        const std::string expected = ReferenceFormat(a, style, width);
        ASSERT_EQ(std::string(result), expected)
            << Text(a) << " style '" << style << "' width " << width;
        // The digits come from divisions by ten: the last one leaves the
        // leading digit as its remainder.
        ASSERT_EQ(Text(ToI128(Int96::LastRemainder)), Digits(Magnitude(a)).substr(0, 1)) << Text(a);
        // The same text as a string.
        ASSERT_EQ(Formatted(x, style, static_cast<i16>(width)), expected);
        for (std::size_t k = size; k < buf.size(); ++k) ASSERT_EQ(buf[k], '#');
        if (style == '0') {
          // For style '0' a minus is written at the start of the buffer, but the returned pointer
          // is the first digit after it. A caller that uses only the result sees the magnitude.
          ASSERT_EQ(result, buf.data() + (a < 0 ? 1 : 0));
          if (a < 0) {
            ASSERT_EQ(buf[0], '-');
          }
        } else {
          ASSERT_EQ(result, buf.data());
        }
      }
    }
  }
}

// Widths beyond 64 columns are cut to 64.
TEST(Int96Test, FormattedCutsWidthsTo64) {
  const Int96 v(-15000);
  EXPECT_EQ(Formatted(v, 'D', 100), std::string(59, ' ') + "-1,50");
  EXPECT_EQ(Formatted(v, 'D', -100), "-1,50" + std::string(59, ' '));
  // Formatted takes its text from the returned pointer, so the minus of -15000 is missing in this
  // style.
  EXPECT_EQ(Formatted(v, '0', 8), "00015000");
}

TEST(Int96Test, FormatWorkedExamples) {
  struct Case {
    i64 value;
    char style;
    i16 width;
    const char* text;
  };
  const Case cases[] = {
      {123456, '%', 0, "1234,56%"}, {125000, '%', 0, "1250,00%"}, {120000, '%', 0, "1200,00%"},
      {0, '%', 0, "00,00%"},        {1800, '%', 0, "18,00%"},     {700, '%', 0, "07,00%"},
      {5, '%', 0, "00,05%"},        {12345, '%', 0, "123,45%"},   {1800, '%', 6, "18,00%"},
      {123456, ',', 0, "12.34"},    {125000, ',', 0, "12.50"},    {120000, ',', 0, "12.00"},
      {0, ',', 0, "0.00"},          {123456, '.', 0, "12,34"},    {125000, '.', 0, "12,50"},
      {0, '.', 0, "0,00"},          {12345678912LL, '.', 0, "1.234.567,89"},
      {10005000, '.', 0, "1.000,50"},
      {123456, 'F', 0, "12,3456"},  {125000, 'F', 0, "12,5"},     {120000, 'F', 0, "12"},
      {0, 'F', 0, "0"},             {123456, 'f', 0, "12,3456"},  {125000, 'f', 0, "12,50"},
      {120000, 'f', 0, "12,00"},    {0, 'f', 0, "0,00"},          {-15000, 'f', 0, "-1,50"},
      {123456, 'g', 0, "12,3456"},  {125000, 'g', 0, "12,500"},   {120000, 'g', 0, "12,000"},
      {0, 'g', 0, "0,000"},         {123456, 'P', 0, "12.3456"},  {125000, 'P', 0, "12.5"},
      {120000, 'P', 0, "12"},       {0, 'P', 0, "0"},             {123456, 'D', 0, "12,34"},
      {125000, 'D', 0, "12,50"},    {0, 'D', 0, "0,00"},          {-15000, 'D', 0, "-1,50"},
      {-15000, 'D', 8, "   -1,50"}, {-15000, 'D', -8, "-1,50   "}, {-5000, 'D', 0, "-0,50"},
      {-5000, '0', 6, "005000"},    {123, '0', 2, "123"},         {123, '0', 0, "123"},
  };
  for (const Case& c : cases) {
    char out[Int96::FormatBufferSize(8)];
    EXPECT_STREQ(Int96(c.value).Format(out, c.style, c.width), c.text)
        << c.value << " '" << c.style << "' " << c.width;
  }
  char out[64];
  const char* digits = Int96(-5000).Format(out, '0', 6);
  EXPECT_EQ(digits, out + 1);
  EXPECT_EQ(out[0], '-');
}

TEST(Int96Test, LastRemainderIsResetWithModuleState) {
  // 7 / 4 leaves 3 in the static, which would stay there for whatever runs next if the reset did
  // not clear it.
  Int96(7).Quotient(Int96(4));
  EXPECT_I96(Int96::LastRemainder, 3);
  platform::ResetModuleState();
  EXPECT_I96(Int96::LastRemainder, 0);
}
