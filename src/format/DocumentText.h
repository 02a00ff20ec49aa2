// A text of the document built piece by piece and printed in one call: the
// render handlers' direct writer, in place of a printf format for the texts
// they print most (item lines, document heads and feet, totals).
//
// Each piece gives the bytes the printf conversion named beside it gives, and
// Print interprets the whole text as one PrintToDocument call of that format
// would (the virtual printer ends a repeat text at the end of a call, so the
// call boundaries are part of the output). Like the print buffer, the text
// keeps at most 8,191 bytes; the rest of longer pieces is dropped.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "format/Int96.h"
#include "format/Types.h"
#include "format/VirtualPrinter.h"

class DocumentText {
 public:
  static constexpr std::size_t kCapacity = VirtualPrinter::kFormatBufferSize - 1;

  // User-provided, so that DocumentText() leaves the buffer unset instead of
  // zero-filling 8 KiB for every line.
  DocumentText() {}

  // A fixed text, or "%s" of a string. Inline, so that a fixed text is
  // copied with its length known.
  DocumentText& Put(std::string_view text) {
    const std::size_t room = kCapacity - length_;
    const std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(text_ + length_, text.data(), n);
    length_ += n;
    return *this;
  }
  // "%c": one byte, a zero byte too.
  DocumentText& PutChar(char c) {
    if (length_ < kCapacity) text_[length_++] = c;
    return *this;
  }
  // "%.Ns": the text up to most bytes or its first zero byte.
  DocumentText& PutBounded(const char* text, std::size_t most) { return Put({text, strnlen(text, most)}); }
  // "%d".
  DocumentText& PutNumber(long long value);
  // "%.Nd": '-' when negative, then at least digits digits.
  DocumentText& PutDigits(long long value, int digits);
  // "%0Nd", "%0Nlu": '-' when negative, then zeros up to width characters.
  DocumentText& PutZeroPadded(long long value, int width);
  // "%*s" of "": count blanks (none when count is 0 or below).
  DocumentText& PutBlanks(int count);
  // "%s" of Formatted(value, style, width).
  DocumentText& PutAmount(const Int96& value, char style, i16 width);

  std::string_view View() const { return {text_, length_}; }
  // Interprets the text as one PrintToDocument call; answers its length.
  int Print() const;

 private:
  char text_[kCapacity];  // the bytes so far; only the first length_ are set
  std::size_t length_ = 0;
};

// Interprets length bytes as one PrintToDocument call whose formatted text
// they are (cut at 8,191 bytes); answers how many were interpreted.
inline int PrintText(const char* text, std::size_t length) {
  const int n = static_cast<int>(length < DocumentText::kCapacity ? length : DocumentText::kCapacity);
  g_VirtualPrinter.Interpret(reinterpret_cast<const u8*>(text), n);
  return n;
}
inline int PrintText(std::string_view text) { return PrintText(text.data(), text.size()); }

inline int DocumentText::Print() const { return PrintText(text_, length_); }
