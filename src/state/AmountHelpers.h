// Small tests and cuts on amounts shared by the state's operations.
#pragma once

#include <cstdint>
#include <cstring>

#include "format/Int96.h"

inline bool AmountIsZero(const Int96& v) { return v.IsZero(); }
inline bool AmountIsNegative(const Int96& v) { return !v.IsNonNegative(); }
inline bool AmountIsPositive(const Int96& v) { return v.IsNonNegative() && !v.IsZero(); }
// The value cut toward zero to whole cents (four implied decimals).
inline Int96 AmountCutToCents(const Int96& v) { return v.Quotient(Int96(100)).Product(Int96(100)); }

// Two questions the item sale asks of printed forms (Int96::Format), answered
// from the value when it fits one signed word, and from the printed form
// itself otherwise.
namespace amount_detail {
// The value as a signed word other than the most negative one, whose
// magnitude a word holds: 0 in *out and false when it is not one.
inline bool SmallWord(const Int96& v, i64* out) {
  const i64 low = v.Low64();
  *out = 0;
  if (v.w[2] != (low < 0 ? 0xFFFFFFFFu : 0u) || low == INT64_MIN) return false;
  *out = low;
  return true;
}
}  // namespace amount_detail

// Whether the 'F' form of v in eight columns has its decimal comma in the
// fifth column (index 4): decimals shown after trailing zeros are dropped,
// blanks before a text shorter than eight.
inline bool FCommaInFifthColumn(const Int96& v) {
  i64 word = 0;
  if (!amount_detail::SmallWord(v, &word)) {
    char text[Int96::FormatBufferSize(8)];
    v.Format(text, 'F', 8);
    return std::strlen(text) > 4 && text[4] == ',';
  }
  const u64 magnitude = word < 0 ? 0 - static_cast<u64>(word) : static_cast<u64>(word);
  u64 fraction = magnitude % 10000;
  if (fraction == 0) return false;  // no decimals: no comma
  std::size_t decimals = 4;
  for (; fraction % 10 == 0; fraction /= 10) --decimals;
  std::size_t integerChars = word < 0 ? 2 : 1;  // the sign, and the first digit
  for (u64 rest = magnitude / 10000; rest >= 10; rest /= 10) ++integerChars;
  const std::size_t length = integerChars + 1 + decimals;
  const std::size_t blanks = length < 8 ? 8 - length : 0;
  return blanks + integerChars == 4;
}

// Whether the 'f' form of v (at most two trailing zeros dropped) shows three
// or more decimals: the last two of the four decimals are not both zero.
inline bool FShowsThreeDecimals(const Int96& v) {
  i64 word = 0;
  if (!amount_detail::SmallWord(v, &word)) {
    char text[Int96::FormatBufferSize(0)];
    v.Format(text, 'f', 0);
    const char* comma = std::strchr(text, ',');
    return comma != nullptr && std::strlen(comma + 1) >= 3;
  }
  return word % 100 != 0;
}
