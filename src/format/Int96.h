// Int96: the one numeric type of every amount, quantity, price, rate,
// totalizer and grand total.
//
// Layout (12 bytes, stored inside the printer state, detail-tape records and
// report records, so it is part of those formats):
//
//   OFFSET SIZE FIELD
//   0      4    w[0]  bits 0..31   (little-endian)
//   4      4    w[1]  bits 32..63
//   8      4    w[2]  bits 64..95; bit 31 of this word is the sign
//
// The whole is a little-endian 96-bit two's-complement integer. Amounts,
// prices and quantities carry four implied decimals (12.3456 is 123,456);
// rates printed with the '%' style carry two (18.00 % is 1,800); counters
// carry none. Worked bytes: -1 is twelve 0xFF bytes; 10,000 is 10 27 00 ..
// 00. The low eight bytes of an amount are, unchanged, a signed 64-bit count
// of ten-thousandths (an OLE currency value).
//
// The default constructor leaves the value unset (so the type stays trivial
// inside stored structs); every user assigns before reading.
//
// Arithmetic is modulo 2^96. Division truncates toward zero and leaves the
// magnitude of the remainder in the one module-wide Int96::LastRemainder,
// which every later division overwrites (ToText and Format divide too).
// Divisions work on unsigned magnitudes, so every divisor, the most negative
// value included, gives an exact quotient; a zero divisor gives 0.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

#include "format/Types.h"

struct Int96 {
  u32 w[3];  // the 96-bit two's-complement value, low word first

  // --- construction -------------------------------------------------------
  Int96() = default;  // unset
  constexpr Int96(signed char v) : w{} { SetSigned(v); }
  constexpr Int96(short v) : w{} { SetSigned(v); }
  constexpr Int96(int v) : w{} { SetSigned(v); }
  constexpr Int96(long v) : w{} { SetSigned(v); }  // long is 64 bits here
  constexpr Int96(long long v) : w{} { SetSigned(v); }
  constexpr Int96(unsigned char v) : w{} { SetUnsigned(v); }
  constexpr Int96(unsigned short v) : w{} { SetUnsigned(v); }
  constexpr Int96(unsigned int v) : w{} { SetUnsigned(v); }
  constexpr Int96(unsigned long v) : w{} { SetUnsigned(v); }
  constexpr Int96(unsigned long long v) : w{} { SetUnsigned(v); }
  // The three words, low first.
  static constexpr Int96 FromWords(u32 low, u32 mid, u32 high) {
    Int96 r{};
    r.w[0] = low;
    r.w[1] = mid;
    r.w[2] = high;
    return r;
  }

  // Upper words zero, low word the value; return this object.
  Int96& InitU16(u16 v);
  Int96& InitU32(u32 v);
  // The signed value sign-extended over the 96 bits.
  Int96& InitLong(i64 v);
  // Copies the 12 bytes (the same as operator=).
  Int96& Assign(const Int96& other);

  // The low 64 bits as a signed count (the OLE currency view of an amount).
  constexpr i64 Low64() const {
    return static_cast<i64>((static_cast<u64>(w[1]) << 32) | w[0]);
  }

  // --- arithmetic modulo 2^96 ---------------------------------------------
  // In place: change this object and return it.
  Int96& Add(const Int96& other);
  Int96& Subtract(const Int96& other);
  Int96& Multiply(const Int96& factor);
  Int96& Divide(const Int96& divisor);  // toward zero; see LastRemainder
  // New values: both operands stay unchanged.
  Int96 Plus(const Int96& other) const;
  Int96 Minus(const Int96& other) const;
  Int96 Product(const Int96& factor) const;
  Int96 Quotient(const Int96& divisor) const;

  Int96& operator+=(const Int96& other) { return Add(other); }
  Int96& operator-=(const Int96& other) { return Subtract(other); }
  Int96 operator+(const Int96& other) const { return Plus(other); }
  Int96 operator-(const Int96& other) const { return Minus(other); }
  Int96 operator-() const { return Negated(); }

  // Two's complement (complement plus one). Negate writes it to out and
  // returns out; this object is unchanged.
  Int96 Negated() const;
  Int96* Negate(Int96* out) const;

  // ShiftLeft doubles the value count times; ShiftRight is a logical shift
  // (zeros enter at the top). Counts of 96 and more give 0.
  Int96& ShiftLeft(u16 count);
  Int96& ShiftRight(u16 count);
  // Sets bit number bit (0 = lowest) of target; bits above 95 are ignored.
  static void SetBit(Int96& target, u16 bit);

  Int96& Increment();
  Int96& Decrement();
  Int96& operator++() { return Increment(); }
  Int96& operator--() { return Decrement(); }
  Int96 operator~() const;
  Int96 operator|(const Int96& other) const;
  Int96 operator&(const Int96& other) const;
  bool IsZero() const { return (w[0] | w[1] | w[2]) == 0; }
  bool IsNonZero() const { return !IsZero(); }

  // --- comparisons ----------------------------------------------------------
  // Signed order. The operators are friends so that either side may be a
  // plain integer.
  bool IsLess(const Int96& other) const;
  bool IsLessOrEqual(const Int96& other) const;
  bool IsGreater(const Int96& other) const { return other.IsLess(*this); }
  bool IsGreaterOrEqual(const Int96& other) const { return other.IsLessOrEqual(*this); }
  friend bool operator<(const Int96& a, const Int96& b) { return a.IsLess(b); }
  friend bool operator>(const Int96& a, const Int96& b) { return a.IsGreater(b); }
  friend bool operator<=(const Int96& a, const Int96& b) { return a.IsLessOrEqual(b); }
  friend bool operator>=(const Int96& a, const Int96& b) { return a.IsGreaterOrEqual(b); }
  // Byte equality of the 12 bytes.
  bool Equals(const Int96& other) const {
    return w[0] == other.w[0] && w[1] == other.w[1] && w[2] == other.w[2];
  }
  bool NotEquals(const Int96& other) const { return !Equals(other); }
  friend bool operator==(const Int96& a, const Int96& b) { return a.Equals(b); }
  friend bool operator!=(const Int96& a, const Int96& b) { return a.NotEquals(b); }
  // The sign bit is clear.
  bool IsNonNegative() const { return (w[2] & 0x80000000u) == 0; }

  // --- decimal arithmetic (four implied decimals) -----------------------------
  // (this x factor) / 1,000,000 x 100: the product cut toward zero to two
  // decimals and returned with four (tax amounts, item totals).
  Int96 MultiplyDecimal(const Int96& factor) const;
  // this x 10,000 / divisor, truncated toward zero; 0 for a zero divisor.
  Int96 DivideDecimal(const Int96& divisor) const;

  // --- text -------------------------------------------------------------------
  // Set this object to the value of length characters of text: an optional
  // leading '-' (counted in length), then value x 10 + (c - '0') for each
  // character, negated at the end after a '-'. Reading stops early at a zero
  // byte, so a field shorter than its width that ends with NUL reads as its
  // digits. Other characters are not rejected. Return this object.
  Int96& ParseDigits(const char* text, u16 length);
  // ParseDigits over the whole zero-terminated text.
  Int96& ParseText(const char* text);
  // ParseDigits, then x 100: a field with two decimals into the four-decimal
  // scale.
  Int96& ParseDigitsTimes100(const char* digits, u16 length);

  // The plain decimal integer, '-' in front when negative, "0" for zero.
  static constexpr std::size_t kTextSize = 31;  // '-', 29 digits, NUL
  char* ToText(char* out) const;

  // The printed form of the value (four implied decimals):
  //   '0'  the raw digits, zero-padded on the left to width; no sign, no
  //        blanks. The returned pointer is the first digit: for a negative
  //        value out[0] holds '-' and the result starts at out + 1.
  //   '%'  two implied decimals: 1,800 -> "18,00%", 5 -> "00,05%"
  //   ','  "12.34"     '.'  "1.234.567,89" (thousands grouped)
  //   'F'  "12,3456", trailing zeros and then a trailing ',' dropped ("12")
  //   'f'  as 'F' with at most two trailing zeros dropped ("12,50")
  //   'g'  as 'F' with one trailing zero dropped ("12,500")
  //   'P'  as 'F' with '.' for ','
  //   any other style: "12,34"
  // Decimals are cut, never rounded. A negative value gets '-' in front.
  // width > 0 right-aligns with leading blanks, width < 0 left-aligns with
  // trailing blanks, 0 adds nothing; a longer text is never cut. Every style
  // but '0' returns out.
  // out must hold FormatBufferSize(width) bytes: the longest text of any
  // value is 37 characters ('.' style of a 29-digit negative value), or
  // |width| when that is longer, plus the terminating zero.
  static constexpr std::size_t FormatBufferSize(i16 width) {
    return 41u + static_cast<std::size_t>(width < 0 ? -static_cast<int>(width) : width);
  }
  char* Format(char* out, char style, i16 width) const;

  // The remainder magnitude of the last division (module-wide, shared).
  static Int96 LastRemainder;

 private:
  constexpr void SetSigned(i64 v) {
    const u64 u = static_cast<u64>(v);
    w[0] = static_cast<u32>(u);
    w[1] = static_cast<u32>(u >> 32);
    w[2] = v < 0 ? 0xFFFFFFFFu : 0u;
  }
  constexpr void SetUnsigned(u64 v) {
    w[0] = static_cast<u32>(v);
    w[1] = static_cast<u32>(v >> 32);
    w[2] = 0;
  }
};

static_assert(sizeof(Int96) == 12, "Int96 is stored as 12 bytes");
static_assert(alignof(Int96) == 4, "Int96 is word-aligned inside stored structs");
static_assert(std::is_standard_layout_v<Int96>);
static_assert(std::is_trivially_copyable_v<Int96>);
static_assert(std::is_trivially_default_constructible_v<Int96>);
static_assert(offsetof(Int96, w) == 0);

// The operations of every replayed command (sums of totalizers, limit and
// equality checks) are inline: the low two words as one 64-bit value, the
// carry or the order decided there, the high word beside it.
// The low half is read and written as one word (the host is little-endian,
// format/Types.h), so that the value's two halves cost two moves.
namespace int96_detail {
inline u64 Low(const Int96& v) {
  u64 low = 0;
  std::memcpy(&low, v.w, sizeof low);
  return low;
}
inline void SetLow(Int96& v, u64 low) { std::memcpy(v.w, &low, sizeof low); }
}  // namespace int96_detail

inline Int96& Int96::Add(const Int96& other) {
  const u64 a = int96_detail::Low(*this);
  const u64 sum = a + int96_detail::Low(other);
  const u32 high = w[2] + other.w[2] + (sum < a ? 1u : 0u);
  int96_detail::SetLow(*this, sum);
  w[2] = high;
  return *this;
}
inline Int96 Int96::operator~() const { return FromWords(~w[0], ~w[1], ~w[2]); }
inline Int96& Int96::Increment() { return Add(Int96(1)); }
inline Int96& Int96::Decrement() { return Add(Int96(-1)); }
inline Int96 Int96::Negated() const {
  Int96 r = ~*this;
  return r.Increment();
}
inline Int96& Int96::Subtract(const Int96& other) {
  // The same as adding the two's complement: a borrow out of the low half
  // comes off the high word.
  const u64 a = int96_detail::Low(*this);
  const u64 b = int96_detail::Low(other);
  const u32 high = w[2] - other.w[2] - (a < b ? 1u : 0u);
  int96_detail::SetLow(*this, a - b);
  w[2] = high;
  return *this;
}
inline Int96 Int96::Plus(const Int96& other) const { return Int96(*this).Add(other); }
inline Int96 Int96::Minus(const Int96& other) const { return Int96(*this).Subtract(other); }
inline bool Int96::IsLess(const Int96& other) const {
  const i32 high = static_cast<i32>(w[2]);
  const i32 otherHigh = static_cast<i32>(other.w[2]);
  if (high != otherHigh) return high < otherHigh;
  return int96_detail::Low(*this) < int96_detail::Low(other);
}
inline bool Int96::IsLessOrEqual(const Int96& other) const { return !other.IsLess(*this); }

// The sum of count values modulo 2^96, as count additions give it: the low
// halves summed in one word with their carries counted into the high word.
inline Int96 SumOf(const Int96* values, std::size_t count) {
  u64 low = 0;
  u32 high = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const u64 v = int96_detail::Low(values[i]);
    low += v;
    high += values[i].w[2] + (low < v ? 1u : 0u);
  }
  return Int96::FromWords(static_cast<u32>(low), static_cast<u32>(low >> 32), high);
}

// The printed form of value (Int96::Format) as a string; widths beyond 64
// columns either way are cut to 64.
std::string Formatted(const Int96& value, char style, i16 width);

