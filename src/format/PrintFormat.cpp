// printf-style formatting of the print stream (see PrintFormat.h).
#include "format/PrintFormat.h"

#include <charconv>
#include <cstring>

#include "format/Types.h"

namespace {

// The result as it is built: bytes past the capacity are counted, not kept.
struct Output {
  // Until the room runs out, length + room stays capacity - 1, so out + length is the next free
  // byte. Afterwards room is 0 and only length grows.
  char* out;
  std::size_t room;  // bytes that may still be stored (the zero excluded)
  std::size_t length = 0;

  // Most pieces are a few bytes: those are copied here rather than through
  // a library call.
  void Put(const char* text, std::size_t n) {
    // With 3 bytes of room and n = 5, three bytes are stored, room becomes 0 and length still
    // rises by 5.
    const std::size_t kept = n < room ? n : room;
    if (kept <= 16) {
      for (std::size_t i = 0; i < kept; ++i) out[length + i] = text[i];
    } else {
      std::memcpy(out + length, text, kept);
    }
    room -= kept;
    length += n;
  }
  void Fill(char c, std::size_t n) {
    if (n == 0) return;
    const std::size_t kept = n < room ? n : room;
    std::memset(out + length, c, kept);
    room -= kept;
    length += n;
  }
};

// One parsed conversion; a fresh one is made for each percent sign, so no flag carries over to the
// next.
struct Spec {
  bool left = false;      // flag '-'
  bool zero = false;      // flag '0'
  int width = 0;
  int precision = -1;     // -1: none
  int longs = 0;          // 'l' count
};

// A field of text padded to the width.
void PutField(Output& o, const Spec& spec, const char* text, std::size_t n) {
  // The text length comes from the caller, not from a terminator, which lets %c pad and store a
  // zero byte.
  const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  const std::size_t pad = width > n ? width - n : 0;
  if (!spec.left) o.Fill(' ', pad);
  o.Put(text, n);
  if (spec.left) o.Fill(' ', pad);
}

// Writes blanks, sign, width zeros, precision zeros and digits in that order. For "%6.3d" with -5:
// one digit, two zeros and the sign make a body of 4, so two blanks precede "-005".
void PutInteger(Output& o, const Spec& spec, bool negative, u64 magnitude, int base, bool upper) {
  // Callers use base 10 or 16 only; the largest 64-bit value needs 20 decimal digits, so 24 bytes
  // suffice.
  char digits[24];
  std::size_t n = 0;
  // As in C, the value 0 with precision 0 yields no digits at all, only the padding.
  if (!(spec.precision == 0 && magnitude == 0)) {
    const auto result = std::to_chars(digits, digits + sizeof digits, magnitude, base);
    n = static_cast<std::size_t>(result.ptr - digits);
    if (upper) {
      for (std::size_t i = 0; i < n; ++i) {
        if (digits[i] >= 'a') digits[i] = static_cast<char>(digits[i] - 'a' + 'A');
      }
    }
  }
  const std::size_t precision = spec.precision > 0 ? static_cast<std::size_t>(spec.precision) : 0;
  const std::size_t zeros = precision > n ? precision - n : 0;
  const std::size_t body = (negative ? 1 : 0) + zeros + n;
  const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  const std::size_t pad = width > body ? width - body : 0;
  // Zero padding goes after the sign: "%05d" with -42 has a body of 3 and gives "-0042". A left
  // flag or a given precision turns it off.
  const bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
  if (!spec.left && !zeroPad) o.Fill(' ', pad);
  if (negative) o.Put("-", 1);
  if (zeroPad) o.Fill('0', pad);
  o.Fill('0', zeros);
  o.Put(digits, n);
  if (spec.left) o.Fill(' ', pad);
}

// Reads a run of decimal digits; false when it would overflow an int.
bool ReadNumber(const char*& p, int* value) {
  // With no digit present the result is 0 and p stays put, so "%.d" means precision 0 and a
  // missing width means 0.
  long long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    // Checking after each digit also keeps v far below the long long limit, however long the run
    // is.
    if (v > 0x7FFFFFFF) return false;
  }
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

int FormatPrintText(char* out, std::size_t capacity, const char* format, va_list args) {
  if (capacity == 0 || capacity > 0x7FFFFFFF) return -1;
  Output o{out, capacity - 1};
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      const char* run = p;
      // strchrnul answers the terminator when no percent sign is left, so the last run of text
      // ends the loop.
      p = strchrnul(p, '%');
      o.Put(run, static_cast<std::size_t>(p - run));
      continue;
    }
    ++p;
    if (*p == '%') {
      o.Put("%", 1);
      ++p;
      continue;
    }
    Spec spec;
    // Flags may repeat and come in any order. Only zeros before the width are flags: in "%010d"
    // the first is a flag and the width is 10.
    for (;; ++p) {
      if (*p == '-') {
        spec.left = true;
      } else if (*p == '0') {
        spec.zero = true;
      } else if (*p == ' ' || *p == '+' || *p == '#' || *p == '\'' || *p == 'I') {
        return -1;
      } else {
        break;
      }
    }
    if (*p == '*') {
      ++p;
      const int w = va_arg(args, int);
      if (w < 0) {
        spec.left = true;
        // A negative '*' width means left-aligned with its absolute value; the smallest int has no
        // positive counterpart and must be refused before the negation.
        if (w == -0x7FFFFFFF - 1) return -1;
        spec.width = -w;
      } else {
        spec.width = w;
      }
    } else if (!ReadNumber(p, &spec.width)) {
      return -1;
    }
    // In "%1$d" the 1 has just been read as a width; only the '$' shows that it was an argument
    // position.
    if (*p == '$') return -1;  // positional arguments
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        const int precision = va_arg(args, int);
        // A negative '*' precision counts as none, which also leaves the zero flag in force.
        spec.precision = precision < 0 ? -1 : precision;
      } else if (!ReadNumber(p, &spec.precision)) {
        return -1;
      }
    }
    // A third 'l' is left in place and then refused as an unknown conversion.
    while (*p == 'l' && spec.longs < 2) {
      ++spec.longs;
      ++p;
    }
    // A format that ends inside a conversion delivers the terminator here; the default case
    // returns before p, now past the end, is read again.
    const char conversion = *p++;
    switch (conversion) {
      case 'c': {
        if (spec.zero || spec.longs != 0) return -1;
        const char c = static_cast<char>(static_cast<unsigned char>(va_arg(args, int)));
        PutField(o, spec, &c, 1);
        break;
      }
      case 's': {
        if (spec.zero || spec.longs != 0) return -1;
        const char* text = va_arg(args, const char*);
        if (text == nullptr) return -1;
        // With a precision, strnlen stops at that many bytes, so the text needs no terminator
        // within them.
        const std::size_t n =
            spec.precision < 0 ? std::strlen(text) : strnlen(text, static_cast<std::size_t>(spec.precision));
        PutField(o, spec, text, n);
        break;
      }
      case 'd':
      case 'i': {
        // Each va_arg must name the type the caller passed, or the later arguments would be
        // misread; the result is then widened to long long.
        long long v = spec.longs == 2 ? va_arg(args, long long) : spec.longs == 1 ? va_arg(args, long) : va_arg(args, int);
        const bool negative = v < 0;
        // Negating in unsigned arithmetic also handles the smallest long long, whose magnitude of
        // 2^63 does not fit the signed type.
        const u64 magnitude = negative ? 0 - static_cast<u64>(v) : static_cast<u64>(v);
        PutInteger(o, spec, negative, magnitude, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        const u64 v = spec.longs == 2   ? va_arg(args, unsigned long long)
                      : spec.longs == 1 ? va_arg(args, unsigned long)
                                        : va_arg(args, unsigned int);
        PutInteger(o, spec, false, v, conversion == 'u' ? 10 : 16, conversion == 'X');
        break;
      }
      default:
        return -1;
    }
  }
  // With capacity 8 and a result of 10 characters, seven are kept, the zero goes to out[7] and the
  // answer is 10.
  out[o.length < capacity - 1 ? o.length : capacity - 1] = '\0';
  if (o.length > 0x7FFFFFFF) return -1;
  return static_cast<int>(o.length);
}

