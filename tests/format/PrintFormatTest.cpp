// The print stream's own formatting against the C library's: every handled
// conversion, flag, width and precision, and the values at their edges,
// give vsnprintf's bytes and length; a cut result is cut where vsnprintf
// cuts it; anything not handled is refused so that vsnprintf formats it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "format/PrintFormat.h"

namespace {

// The length is what the formatter returned, which for a cut text is the full length and not the
// number of characters kept. A refusal is -1 with an empty text.
struct Result {
  int length;
  std::string text;
};

Result Ours(std::size_t capacity, const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  const int n = FormatPrintText(buffer, capacity, format, args);
  va_end(args);
  // After a refusal the buffer is not read, as it may hold no terminated text.
  return {n, n < 0 ? std::string() : std::string(buffer)};
}

Result Library(std::size_t capacity, const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, capacity, format, args);
  va_end(args);
  return {n, std::string(buffer)};
}

// The arguments are expanded twice, once for each formatter, so they must have no side effects. A
// capacity must lie between 1 and the 256 bytes of the buffers.
#define EXPECT_SAME(capacity, ...)                                             \
  do {                                                                         \
    const Result ours = Ours(capacity, __VA_ARGS__);                           \
    const Result library = Library(capacity, __VA_ARGS__);                     \
    EXPECT_EQ(ours.length, library.length) << #__VA_ARGS__;                    \
    EXPECT_EQ(ours.text, library.text) << #__VA_ARGS__;                        \
  } while (0)

TEST(PrintFormatTest, IntegersMatchTheCLibrary) {
  // The list includes flags that cancel each other: a precision switches off zero padding, so
  // "%08.3d" turns 42 into five blanks and "042", and '-' overrides '0' in "%-06d|". With
  // precision 0 the value 0 prints no digits.
  const char* formats[] = {"%d", "%5d", "%-5d|", "%05d", "%.3d", "%8.3d", "%-8.3d|", "%08.3d", "%.0d",
                           "%5.0d", "%i", "%u", "%06u", "%.2u", "%x", "%X", "%04X", "%.0u", "%-06d|"};
  // INT_MIN has no positive counterpart in an int, so its digits cannot be had by plain negation.
  const int values[] = {0, 1, -1, 7, 42, -42, 999, 1000, 123456, -123456, INT_MAX, INT_MIN};
  for (const char* f : formats) {
    for (const int v : values) {
      SCOPED_TRACE(testing::Message() << f << " " << v);
      EXPECT_SAME(256, f, v);
    }
  }
  // 4000000000 does not fit a 32-bit int, so reading a long argument as an int would show here.
  const long longs[] = {0, -1, 4000000000L, -4000000000L, LONG_MAX, LONG_MIN};
  for (const long v : longs) {
    EXPECT_SAME(256, "%ld|%lu|%06ld|%.12ld|%lX", v, static_cast<unsigned long>(v), v, v, static_cast<unsigned long>(v));
    EXPECT_SAME(256, "%lld|%llu|%-20lld|", static_cast<long long>(v), static_cast<unsigned long long>(v),
                static_cast<long long>(v));
  }
}

TEST(PrintFormatTest, TextsAndStarsMatchTheCLibrary) {
  EXPECT_SAME(256, "%s", "");
  EXPECT_SAME(256, "[%s]", "abc");
  EXPECT_SAME(256, "[%6s][%-6s][%2s]", "abc", "abc", "abcdef");
  EXPECT_SAME(256, "[%.2s][%.0s][%.9s][%4.2s][%-4.2s]", "abcdef", "abc", "ab", "abc", "abc");
  // A negative star width means left alignment: -5 with "ab" gives "ab" and three blanks. A
  // negative star precision, in the next line, counts as none given, so the whole text is printed.
  EXPECT_SAME(256, "[%*s][%-*s][%*s]", 5, "ab", 5, "ab", -5, "ab");
  EXPECT_SAME(256, "[%.*s][%.*s][%*.*s]", 3, "abcdef", -1, "abcdef", 6, 2, "abcdef");
  EXPECT_SAME(256, "[%c][%3c][%-3c]", 'x', 'y', 'z');
  EXPECT_SAME(256, "a%cb", 0);  // the zero byte counts; the text stops there
  EXPECT_SAME(256, "%c%c", 0x1B, 0xE9);
  EXPECT_SAME(256, "100%% %d%%", 5);
  EXPECT_SAME(256, "%*d|%-*d|%*d", 6, 42, 6, 42, -6, 42);
  EXPECT_SAME(256, "%.*d|%.*d", 4, 7, -3, 7);
  EXPECT_SAME(256, "\x1b\x0f\x1b \x01%s\x1bH\x1b %c", "ITEM", 10);
  // The literal is split after \x1b because the E and F that follow are hexadecimal digits and
  // would otherwise join the escape.
  EXPECT_SAME(256, "%s%c  CCF:%06lu      \x1b" "ECOO:%06lu\x1b" "F\n", "15/03/2024 10:00:00", ' ', 45ul, 123ul);
}

TEST(PrintFormatTest, ACutResultIsCutWhereTheCLibraryCutsIt) {
  for (std::size_t capacity = 1; capacity <= 12; ++capacity) {
    SCOPED_TRACE(capacity);
    // The full text is "abxyzd  -12", 11 characters, so it first fits at capacity 12. At capacity
    // 8 the cut falls inside the number's padding and leaves "abxyzd " with length 11.
    EXPECT_SAME(capacity, "ab%sd%5d", "xyz", -12);
    EXPECT_SAME(capacity, "%-8s|", "abc");
  }
}

TEST(PrintFormatTest, WhatIsNotHandledIsRefused) {
  const char* none = nullptr;
  // One unsupported part is enough to refuse the whole format, be it the conversion, a flag or a
  // size prefix.
  EXPECT_EQ(Ours(256, "%f", 1.5).length, -1);
  EXPECT_EQ(Ours(256, "%+d", 5).length, -1);
  EXPECT_EQ(Ours(256, "% d", 5).length, -1);
  EXPECT_EQ(Ours(256, "%#x", 5).length, -1);
  EXPECT_EQ(Ours(256, "%hd", 5).length, -1);
  EXPECT_EQ(Ours(256, "%zu", static_cast<std::size_t>(5)).length, -1);
  EXPECT_EQ(Ours(256, "%ls", L"x").length, -1);
  // C leaves a zero flag on %s and a null text undefined, so there is no library result to match.
  EXPECT_EQ(Ours(256, "%05s", "x").length, -1);
  EXPECT_EQ(Ours(256, "%s", none).length, -1);
  EXPECT_EQ(Ours(256, "%1$d", 5).length, -1);
  EXPECT_EQ(Ours(256, "%p", static_cast<void*>(nullptr)).length, -1);
  EXPECT_EQ(Ours(256, "abc%").length, -1);
}

}  // namespace
