// A text of the document built piece by piece (see DocumentText.h).
#include "format/DocumentText.h"

#include <charconv>
#include <cstring>

DocumentText& DocumentText::PutNumber(long long value) { return PutDigits(value, 1); }

DocumentText& DocumentText::PutDigits(long long value, int digits) {
  char magnitude[24];
  // Negating as unsigned keeps the lowest long long defined: its magnitude, 2^63, does not fit the
  // signed type.
  const unsigned long long m = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                         : static_cast<unsigned long long>(value);
  const int n = static_cast<int>(std::to_chars(magnitude, magnitude + sizeof magnitude, m).ptr - magnitude);
  // The sign does not count as a digit: -5 with digits 3 gives "-005".
  if (value < 0) PutChar('-');
  for (int i = n; i < digits; ++i) PutChar('0');
  return Put(std::string_view(magnitude, static_cast<std::size_t>(n)));
}

DocumentText& DocumentText::PutZeroPadded(long long value, int width) {
  // Here the sign takes up one column of the width: -5 at width 3 asks for 2 digits and gives
  // "-05".
  return PutDigits(value, value < 0 ? width - 1 : width);
}

DocumentText& DocumentText::PutBlanks(int count) {
  if (count <= 0) return *this;
  // Cannot wrap, since no Put method lets length_ pass kCapacity.
  const std::size_t room = kCapacity - length_;
  const std::size_t n = static_cast<std::size_t>(count) < room ? static_cast<std::size_t>(count) : room;
  std::memset(text_ + length_, ' ', n);
  length_ += n;
  return *this;
}

DocumentText& DocumentText::PutAmount(const Int96& value, char style, i16 width) {
  // Formatted cuts the width to 64 columns either way.
  if (width > 64) width = 64;
  // Both limits match the 64 columns for which the buffer below is sized.
  if (width < -64) width = -64;
  char text[Int96::FormatBufferSize(64)];
  return Put(value.Format(text, style, width));
}
