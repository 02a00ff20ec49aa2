/*
 * Converts and cleans fixed-width ASCII fields and lays out centred document lines. The field
 * functions work directly on the caller's bytes, keep no state and rely on the caller for the
 * buffer size. Printing is layered: PrintNoticeBox builds its box from PrintCenteredExpanded,
 * which switches to double width and leaves the padding to PrintCentered. Finished lines go out
 * through PrintText, runs of blanks through g_VirtualPrinter.
 */
#include "format/FieldHelpers.h"

#include <cstring>

#include "format/DocumentText.h"
#include "format/VirtualPrinter.h"

namespace {
// Document lines are at most 48 columns; a centred line is built only for
// widths below 49, so this holds the line and its terminating zero.
constexpr u16 kMaxCenteredWidth = 48;
}  // namespace

void FormatTwoDigits(u8* out, u8 value) {
  out[0] = static_cast<u8>('0' + value / 10);
  out[1] = static_cast<u8>('0' + value % 10);
}

u8 ParseTwoDigits(const char* text) {
  // Unsigned arithmetic wraps modulo 256 whatever the signedness of char.
  const u32 tens = static_cast<u8>(text[0]) - static_cast<u32>('0');
  const u32 ones = static_cast<u8>(text[1]) - static_cast<u32>('0');
  return static_cast<u8>(tens * 10u + ones);
}

u16 ParseDecimalDigits(const u8* text, i8 count) {
  const int n = count < 5 ? count : 5;
  u32 value = 0;
  // Masking at each step gives the same result as one final modulo. A blank counts as -16, so " 5"
  // yields 65,381, not 5.
  for (int i = 0; i < n; ++i) value = (value * 10u + text[i] - static_cast<u32>('0')) & 0xFFFFu;
  return static_cast<u16>(value);
}

u32 ParseDecimalDigitsU32(const u8* text, i8 count) {
  const int n = count < 6 ? count : 6;
  u32 value = 0;
  for (int i = 0; i < n; ++i) value = value * 10u + text[i] - static_cast<u32>('0');
  return value;
}

bool IsPrintableText(const u8* text, u16 length) {
  for (u16 i = 0; i < length; ++i)
    if (text[i] < 32) return false;
  return true;
}

bool IsDecimalText(const char* text, u16 length) {
  for (u16 i = 0; i < length; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::size_t BoundedLength(const char* text, std::size_t limit) {
  const void* zero = std::memchr(text, '\0', limit);
  return zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : limit;
}

void BlankControlChars(u8* text, u16 length) {
  for (u16 i = 0; i < length; ++i)
    if (text[i] < 32) text[i] = ' ';
}

void TrimTrailingBlanks(u8* text, u16 length) {
  // With length 0 the text must be zero-terminated. With an explicit length, a zero in the last
  // byte stops the trimming at once, even if blanks precede it.
  std::size_t n = length != 0 ? length : std::strlen(reinterpret_cast<const char*>(text));
  while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

void KeepDigitsOnly(u8* text, u16 length) {
  // out never overtakes i, so only bytes already read are overwritten: "1a2b" becomes "12" and two
  // blanks.
  u16 out = 0;
  for (u16 i = 0; i < length; ++i)
    if (text[i] >= '0' && text[i] <= '9') text[out++] = text[i];
  while (out < length) text[out++] = ' ';
}

void ClearText20(u8* field) { std::memset(field, 0, 20); }

void PrintCentered(const char* text, char fill, u16 width) {
  const std::size_t length = std::strlen(text);
  // Both tests must precede the buffer work: they keep the fill inside line and stop width -
  // length from wrapping below zero.
  if (width > kMaxCenteredWidth || length > width) {
    PrintText(text, length);
    return;
  }
  // The line and its line feed, as "%s\n" of the line prints them (a zero
  // fill byte ends the line's text there).
  char line[kMaxCenteredWidth + 1];
  // Five characters in 24 columns get 19 / 2 = 9 fill characters on the left and 10 on the right.
  const std::size_t left = (width - length) / 2;
  std::memset(line, fill, width);
  std::memcpy(line + left, text, length);
  // With a zero fill and any left padding, shown is 0 and only the line feed is printed.
  const std::size_t shown = fill != '\0' ? width : BoundedLength(line, width);
  line[shown] = '\n';
  PrintText(line, shown + 1);
}

void PrintCenteredExpanded(const char* text, char fill, u16 width) {
  if (width > kMaxCenteredWidth) {
    PrintText(text, std::strlen(text));
    return;
  }
  // Each double-width character takes two columns, so 48 columns hold 24; a text of 25 falls back
  // to normal width.
  const u16 half = static_cast<u16>(width / 2);
  if (std::strlen(text) > half) {
    PrintCentered(text, fill, width);
    return;
  }
  PrintText("\x0E");
  PrintCentered(text, fill, half);
}

void PrintNoticeBox(const char* line1, const char* line2) {
  PrintCenteredExpanded("", '*', 48);
  PrintCenteredExpanded("Aviso", ' ', 48);
  PrintCenteredExpanded(line1, ' ', 48);
  // line2 is read here unconditionally, so pass an empty string rather than null to omit it.
  if (line2[0] != '\0') PrintCenteredExpanded(line2, ' ', 48);
  PrintCenteredExpanded("", '*', 48);
}

void PrintBlanks(u16 count) { g_VirtualPrinter.PrintBlanks(count); }
