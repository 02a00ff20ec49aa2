// Int96 arithmetic, decimal text and printed forms (layout in Int96.h).
//
// Everything works on the three 32-bit words with 64-bit intermediates.
// Division works on unsigned 96-bit magnitudes: the magnitude of the most
// negative value (2^95) is representable there, so no divisor can make the
// shift-and-subtract loop run away.
#include "format/Int96.h"

#include <cstdint>
#include <cstring>

#include "platform/ModuleState.h"

Int96 Int96::LastRemainder{};

namespace {

void ResetInt96() { Int96::LastRemainder = Int96(0); }
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetInt96);

// Unsigned magnitude helpers over three words, low first.
struct U96 {
  u32 w[3];
};

U96 Magnitude(const Int96& v, bool* negative) {
  *negative = !v.IsNonNegative();
  const Int96 m = *negative ? v.Negated() : v;
  return U96{{m.w[0], m.w[1], m.w[2]}};
}

bool IsZeroU(const U96& a) { return (a.w[0] | a.w[1] | a.w[2]) == 0; }

int CompareU(const U96& a, const U96& b) {
  for (int i = 2; i >= 0; --i) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  }
  return 0;
}

void SubtractU(U96& a, const U96& b) {
  u64 borrow = 0;
  for (int i = 0; i < 3; ++i) {
    const u64 d = static_cast<u64>(a.w[i]) - b.w[i] - borrow;
    a.w[i] = static_cast<u32>(d);
    borrow = (d >> 32) & 1u;
  }
}

// Number of significant bits (0 for zero).
int BitLength(const U96& a) {
  for (int i = 2; i >= 0; --i) {
    if (a.w[i] != 0) return 32 * i + 32 - __builtin_clz(a.w[i]);
  }
  return 0;
}

bool TestBit(const U96& a, int bit) { return (a.w[bit / 32] >> (bit % 32)) & 1u; }

// Divides a by a 32-bit divisor d (non-zero) in place; returns the remainder.
u32 DivideSmall(U96& a, u32 d) {
  u64 rem = 0;
  for (int i = 2; i >= 0; --i) {
    const u64 cur = (rem << 32) | a.w[i];
    a.w[i] = static_cast<u32>(cur / d);
    rem = cur % d;
  }
  return static_cast<u32>(rem);
}

// Unsigned long division: q = a / d, r = a % d; d must be non-zero. The
// remainder stays below d, and d is at most 2^95 for magnitudes of Int96,
// but the loop is exact for every 96-bit divisor: the doubled remainder is
// kept with its carry bit.
void DivideU(const U96& a, const U96& d, U96& q, U96& r) {
  q = U96{{0, 0, 0}};
  r = U96{{0, 0, 0}};
  if (d.w[1] == 0 && d.w[2] == 0) {
    q = a;
    r.w[0] = DivideSmall(q, d.w[0]);
    return;
  }
  for (int bit = BitLength(a) - 1; bit >= 0; --bit) {
    // r = 2r + bit, remembering the bit shifted out of the top.
    const u32 carry = r.w[2] >> 31;
    r.w[2] = (r.w[2] << 1) | (r.w[1] >> 31);
    r.w[1] = (r.w[1] << 1) | (r.w[0] >> 31);
    r.w[0] = (r.w[0] << 1) | (TestBit(a, bit) ? 1u : 0u);
    if (carry != 0 || CompareU(r, d) >= 0) {
      SubtractU(r, d);  // modulo 2^96 this is exact even with the carry set
      q.w[bit / 32] |= 1u << (bit % 32);
    }
  }
}

Int96 FromU(const U96& a) { return Int96::FromWords(a.w[0], a.w[1], a.w[2]); }

// The pairs "00" to "99", for two digits a step.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of a one-word value so that they end just
// before end; returns the first digit (at least one, at most 20).
char* WordDigitsBefore(u64 low, char* end) {
  char* p = end;
  while (low >= 100) {
    const u64 rest = low / 100;
    const std::size_t pair = static_cast<std::size_t>(low - rest * 100);
    p -= 2;
    p[0] = kDigitPairs[2 * pair];
    p[1] = kDigitPairs[2 * pair + 1];
    low = rest;
  }
  if (low >= 10) {
    p -= 2;
    p[0] = kDigitPairs[2 * low];
    p[1] = kDigitPairs[2 * low + 1];
  } else {
    *--p = static_cast<char>('0' + low);
  }
  return p;
}

// The same for a magnitude (no sign), at most 29 digits. Leaves the leading
// digit in LastRemainder: the remainder of the last division by ten of the
// digit-by-digit conversion.
char* DigitsBefore(U96 m, char* end) {
  char* p = end;
  // Down to 64 bits with the three-word division, then in one word (every
  // amount of a shop fits one).
  while (m.w[2] != 0) *--p = static_cast<char>('0' + DivideSmall(m, 10));
  p = WordDigitsBefore((static_cast<u64>(m.w[1]) << 32) | m.w[0], p);
  Int96::LastRemainder = Int96(static_cast<u32>(p[0] - '0'));
  return p;
}

// Writes the decimal digits of a magnitude into out (no sign), zero-ended;
// returns the number of digits. out needs 30 bytes.
std::size_t MagnitudeDigits(U96 m, char* out) {
  char digits[32];
  char* const end = digits + sizeof digits;
  const char* first = DigitsBefore(m, end);
  const std::size_t n = static_cast<std::size_t>(end - first);
  std::memcpy(out, first, n);
  out[n] = '\0';
  return n;
}

}  // namespace

Int96& Int96::InitU16(u16 v) { return *this = Int96(v); }
Int96& Int96::InitU32(u32 v) { return *this = Int96(v); }
Int96& Int96::InitLong(i64 v) { return *this = Int96(v); }
Int96& Int96::Assign(const Int96& other) { return *this = other; }

namespace {
__extension__ typedef __int128 Wide;
__extension__ typedef unsigned __int128 WideUnsigned;

// The value as a signed 64-bit integer when it is one (the high word is the
// sign extension of the middle word): every amount of a shop is.
bool FitsInt64(const Int96& v, i64* out) {
  const i64 low = v.Low64();
  if (v.w[2] != (low < 0 ? 0xFFFFFFFFu : 0u)) return false;
  *out = low;
  return true;
}
}  // namespace

Int96& Int96::Multiply(const Int96& factor) {
  i64 a = 0;
  i64 b = 0;
  if (FitsInt64(*this, &a) && FitsInt64(factor, &b)) {
    // The exact product of two 64-bit values, taken modulo 2^96.
    const WideUnsigned product = static_cast<WideUnsigned>(static_cast<Wide>(a) * b);
    w[0] = static_cast<u32>(product);
    w[1] = static_cast<u32>(product >> 32);
    w[2] = static_cast<u32>(product >> 64);
    return *this;
  }
  // Schoolbook product of the 32-bit limbs, positions 3 and above dropped:
  // the two's-complement product modulo 2^96 needs no sign handling.
  u32 r[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    u64 carry = 0;
    for (int j = 0; i + j < 3; ++j) {
      const u64 t = static_cast<u64>(w[i]) * factor.w[j] + r[i + j] + carry;
      r[i + j] = static_cast<u32>(t);
      carry = t >> 32;
    }
  }
  w[0] = r[0];
  w[1] = r[1];
  w[2] = r[2];
  return *this;
}

Int96& Int96::Divide(const Int96& divisor) {
  i64 dividend = 0;
  i64 by = 0;
  if (FitsInt64(*this, &dividend) && FitsInt64(divisor, &by) && by != 0 && dividend != INT64_MIN &&
      by != INT64_MIN) {
    // The same truncated quotient and remainder magnitude in one word.
    const i64 r = dividend % by;
    LastRemainder = Int96(r < 0 ? -r : r);
    return *this = Int96(dividend / by);
  }
  bool negA = false;
  bool negD = false;
  const U96 a = Magnitude(*this, &negA);
  const U96 d = Magnitude(divisor, &negD);
  if (IsZeroU(d)) {
    LastRemainder = FromU(a);
    return *this = Int96(0);
  }
  U96 q;
  U96 r;
  DivideU(a, d, q, r);
  LastRemainder = FromU(r);
  *this = FromU(q);
  if (negA != negD) *this = Negated();
  return *this;
}

Int96 Int96::Product(const Int96& factor) const { return Int96(*this).Multiply(factor); }
Int96 Int96::Quotient(const Int96& divisor) const { return Int96(*this).Divide(divisor); }

Int96* Int96::Negate(Int96* out) const {
  *out = Negated();
  return out;
}

Int96& Int96::ShiftLeft(u16 count) {
  if (count >= 96) return *this = Int96(0);
  const int words = count / 32;
  const int bits = count % 32;
  u32 r[3] = {0, 0, 0};
  for (int i = 2; i >= words; --i) {
    u32 v = w[i - words] << bits;
    if (bits != 0 && i - words - 1 >= 0) v |= w[i - words - 1] >> (32 - bits);
    r[i] = v;
  }
  w[0] = r[0];
  w[1] = r[1];
  w[2] = r[2];
  return *this;
}

Int96& Int96::ShiftRight(u16 count) {
  if (count >= 96) return *this = Int96(0);
  const int words = count / 32;
  const int bits = count % 32;
  u32 r[3] = {0, 0, 0};
  for (int i = 0; i + words < 3; ++i) {
    u32 v = w[i + words] >> bits;
    if (bits != 0 && i + words + 1 < 3) v |= w[i + words + 1] << (32 - bits);
    r[i] = v;
  }
  w[0] = r[0];
  w[1] = r[1];
  w[2] = r[2];
  return *this;
}

void Int96::SetBit(Int96& target, u16 bit) {
  if (bit >= 96) return;
  target.w[bit / 32] |= 1u << (bit % 32);
}

Int96 Int96::operator|(const Int96& o) const {
  return FromWords(w[0] | o.w[0], w[1] | o.w[1], w[2] | o.w[2]);
}
Int96 Int96::operator&(const Int96& o) const {
  return FromWords(w[0] & o.w[0], w[1] & o.w[1], w[2] & o.w[2]);
}

Int96 Int96::MultiplyDecimal(const Int96& factor) const {
  i64 a = 0;
  i64 b = 0;
  if (FitsInt64(*this, &a) && FitsInt64(factor, &b)) {
    // A product that fits one word (every item of a shop) takes the one-word
    // paths of the three steps below at once: the same quotient, remainder
    // and result.
    const Wide product = static_cast<Wide>(a) * b;
    if (product > INT64_MIN && product <= INT64_MAX) {
      const i64 p = static_cast<i64>(product);
      const i64 r = p % 1000000;
      LastRemainder = Int96(r < 0 ? -r : r);
      return Int96(p / 1000000 * 100);
    }
  }
  return Product(factor).Quotient(Int96(1000000)).Product(Int96(100));
}

Int96 Int96::DivideDecimal(const Int96& divisor) const {
  return Product(Int96(10000)).Quotient(divisor);
}

Int96& Int96::ParseDigits(const char* text, u16 length) {
  *this = Int96(0);
  if (text == nullptr) return *this;
  u16 i = 0;
  bool negative = false;
  if (length > 0 && text[0] == '-') {
    negative = true;
    i = 1;
  }
  const Int96 ten(10);
  for (; i < length && text[i] != '\0'; ++i) {
    Multiply(ten);
    Add(Int96(static_cast<int>(static_cast<unsigned char>(text[i])) - '0'));
  }
  if (negative) *this = Negated();
  return *this;
}

Int96& Int96::ParseText(const char* text) {
  if (text == nullptr) return *this = Int96(0);
  const std::size_t n = std::strlen(text);
  return ParseDigits(text, static_cast<u16>(n > 0xFFFF ? 0xFFFF : n));
}

Int96& Int96::ParseDigitsTimes100(const char* digits, u16 length) {
  ParseDigits(digits, length);
  return Multiply(Int96(100));
}

char* Int96::ToText(char* out) const {
  bool negative = false;
  const U96 m = Magnitude(*this, &negative);
  char* p = out;
  if (negative) *p++ = '-';
  MagnitudeDigits(m, p);
  return out;
}

namespace {

// A printed form: its first character and its terminating zero.
struct Printed {
  char* first;
  char* end;
};

// The decimals the 'F' family shows of the four in dec: trailing zeros
// dropped, all of them ('F', 'P'), at most two ('f') or one ('g').
std::size_t DecimalsKept(char style, const char* dec) {
  const std::size_t maxDrop = (style == 'f') ? 2 : (style == 'g') ? 1 : 4;
  std::size_t keep = 4;
  while (4 - keep < maxDrop && dec[keep - 1] == '0') --keep;
  return keep;
}

// Alignment: blanks before (width > 0) or after (width < 0); never cut.
std::size_t Blanks(i16 width, std::size_t length) {
  const std::size_t absWidth = static_cast<std::size_t>(width < 0 ? -static_cast<int>(width) : width);
  return absWidth > length ? absWidth - length : 0;
}

char* PutBlanks(char* p, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) *p++ = ' ';
  return p;
}

std::size_t DigitCount(u64 v) {
  std::size_t n = 1;
  for (u64 bound = 10; n < 20 && v >= bound; bound *= 10) ++n;
  return n;
}

u64 LowWord(const U96& a) { return (static_cast<u64>(a.w[1]) << 32) | a.w[0]; }

// Every style but '0' and '%'. The integer part and the four decimals are
// taken apart first (in one word for every amount of a shop), the text's
// length is known before it is written, and an integer part of one word is
// written straight into its place in out. The longest text is 37 characters
// (see FormatBufferSize).
Printed PrintAmount(U96 magnitude, bool negative, char* out, char style, i16 width) {
  U96 integer = magnitude;
  std::size_t fraction = 0;
  if (magnitude.w[2] == 0) {
    const u64 whole = LowWord(magnitude) / 10000;
    fraction = static_cast<std::size_t>(LowWord(magnitude) - whole * 10000);
    integer = U96{{static_cast<u32>(whole), static_cast<u32>(whole >> 32), 0}};
  } else {
    fraction = DivideSmall(integer, 10000);
  }
  const char dec[4] = {kDigitPairs[2 * (fraction / 100)], kDigitPairs[2 * (fraction / 100) + 1],
                       kDigitPairs[2 * (fraction % 100)], kDigitPairs[2 * (fraction % 100) + 1]};
  // The integer digits: counted when they can go straight to their place,
  // else written aside first.
  const bool inPlace = integer.w[2] == 0 && style != '.';
  char digits[32];
  char* const digitsEnd = digits + sizeof digits;
  const char* first = nullptr;
  std::size_t intLen = 0;
  if (inPlace) {
    intLen = DigitCount(LowWord(integer));
  } else {
    first = integer.w[2] == 0 ? WordDigitsBefore(LowWord(integer), digitsEnd) : DigitsBefore(integer, digitsEnd);
    intLen = static_cast<std::size_t>(digitsEnd - first);
  }

  std::size_t keep = 2;  // decimals shown
  char point = ',';
  switch (style) {
    case ',':
      point = '.';
      break;
    case 'F':
    case 'f':
    case 'g':
    case 'P':
      keep = DecimalsKept(style, dec);
      if (style == 'P') point = '.';
      break;
    default:  // '.' and every other style: two decimals after ','
      break;
  }
  const std::size_t integerText = style == '.' ? intLen + (intLen - 1) / 3 : intLen;
  const std::size_t len = (negative ? 1 : 0) + integerText + (keep == 0 ? 0 : keep + 1);
  const std::size_t blanks = Blanks(width, len);

  char* p = out;
  if (width > 0) p = PutBlanks(p, blanks);
  if (negative) *p++ = '-';
  if (inPlace) {
    first = WordDigitsBefore(LowWord(integer), p + intLen);
    p += intLen;
  } else {
    for (std::size_t i = 0; i < intLen; ++i) {
      if (style == '.' && i > 0 && (intLen - i) % 3 == 0) *p++ = '.';
      *p++ = first[i];
    }
  }
  // The leading digit of the whole magnitude, as the digit-by-digit
  // conversion leaves it in LastRemainder.
  const char leading = !IsZeroU(integer) ? first[0]
                       : fraction >= 1000 ? dec[0]
                       : fraction >= 100  ? dec[1]
                       : fraction >= 10   ? dec[2]
                                          : dec[3];
  Int96::LastRemainder = Int96(static_cast<u32>(leading - '0'));
  if (keep != 0) {  // no decimals: no decimal sign
    *p++ = point;
    for (std::size_t i = 0; i < keep; ++i) *p++ = dec[i];
  }
  if (width < 0) p = PutBlanks(p, blanks);
  *p = '\0';
  return Printed{out, p};
}

// Int96::Format, telling where the text ends.
Printed Print(const Int96& value, char* out, char style, i16 width) {
  bool negative = false;
  const U96 m = Magnitude(value, &negative);
  if (style != '0' && style != '%') return PrintAmount(m, negative, out, style, width);

  char buffer[32];
  char* const end = buffer + sizeof buffer;
  char* digits = DigitsBefore(m, end);
  std::size_t n = static_cast<std::size_t>(end - digits);
  if (style == '0') {
    // Raw digits zero-padded to width; the '-' stays before the result.
    char* p = out;
    if (negative) *p++ = '-';
    const std::size_t target = width > 0 ? static_cast<std::size_t>(width) : 0;
    std::size_t k = 0;
    for (; n + k < target; ++k) p[k] = '0';
    std::memcpy(p + k, digits, n);
    p[k + n] = '\0';
    return Printed{p, p + k + n};
  }

  // '%': two implied decimals, at least two digits before them: the digits
  // padded to five, one leading zero dropped.
  while (n < 5) {
    *--digits = '0';
    ++n;
  }
  if (digits[0] == '0') {
    ++digits;
    --n;
  }
  const std::size_t blanks = Blanks(width, (negative ? 1 : 0) + n + 2);
  char* p = out;
  if (width > 0) p = PutBlanks(p, blanks);
  if (negative) *p++ = '-';
  std::memcpy(p, digits, n - 2);
  p += n - 2;
  *p++ = ',';
  *p++ = end[-2];
  *p++ = end[-1];
  *p++ = '%';
  if (width < 0) p = PutBlanks(p, blanks);
  *p = '\0';
  return Printed{out, p};
}

}  // namespace

char* Int96::Format(char* out, char style, i16 width) const { return Print(*this, out, style, width).first; }

std::string Formatted(const Int96& value, char style, i16 width) {
  char buffer[Int96::FormatBufferSize(64)];
  const Printed text = Print(value, buffer, style, width > 64 ? 64 : width < -64 ? -64 : width);
  return std::string(text.first, text.end);
}

