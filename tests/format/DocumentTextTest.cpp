// The document text's pieces against the printf conversions they stand for:
// every piece gives the C library's bytes for edge values and random ones,
// and a long text is cut where the print buffer cuts a formatted one (Print
// against PrintToDocument: VirtualPrinterTest.cpp).
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <random>
#include <vector>
#include <string>

#include "format/DocumentText.h"
#include "format/VirtualPrinter.h"

namespace {

// The size is passed before the value, so each format needs a star that takes it as width or
// precision. The longest number has 20 characters and fits the buffer easily.
std::string Library(const char* format, long long value, int size) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, size, value);
  return buffer;
}

std::string Piece(const DocumentText& text) { return std::string(text.View()); }

TEST(DocumentTextTest, NumbersMatchTheCLibrary) {
  std::vector<long long> values = {0, 1, -1, 9, 10, -10, 99, 100, 999, 1000, 999999, 1000000, INT_MAX, INT_MIN,
                                   LLONG_MAX, LLONG_MIN, LLONG_MIN + 1};
  std::mt19937_64 rng(33);
  for (int i = 0; i < 2000; ++i) {
    // The shift by 0 to 62 bits spreads the values over all magnitudes; without it nearly all
    // would have 18 or 19 digits.
    const long long v = static_cast<long long>(rng()) >> (rng() % 63);
    values.push_back(v);
  }
  for (const long long v : values) {
    SCOPED_TRACE(v);
    EXPECT_EQ(Piece(DocumentText().PutNumber(v)), Library("%*lld", v, 0));
    for (int size = 1; size <= 8; ++size) {
      // Digits and zero padding differ for negative values, because only the padded width counts
      // the sign: -10 with size 4 gives -0010 here and -010 below.
      EXPECT_EQ(Piece(DocumentText().PutDigits(v, size)), Library("%.*lld", v, size)) << size;
      EXPECT_EQ(Piece(DocumentText().PutZeroPadded(v, size)), Library("%0*lld", v, size)) << size;
    }
  }
}

TEST(DocumentTextTest, TextsMatchTheCLibrary) {
  struct Case {
    const char* text;
    std::size_t most;
  };
  // The last text has a zero inside its limit of 4, so only its first letter comes out, as with
  // the C library.
  const Case cases[] = {{"", 0}, {"", 5}, {"abc", 0}, {"abc", 2}, {"abc", 3}, {"abc", 20}, {"a\0bc", 4}};
  for (const Case& c : cases) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.*s", static_cast<int>(c.most), c.text);
    EXPECT_EQ(Piece(DocumentText().PutBounded(c.text, c.most)), expected) << c.text << " " << c.most;
  }
  for (const int count : {-3, 0, 1, 20, 47}) {
    char expected[64];
    // A negative width would make printf pad to the left-aligned width, so -3 would give three
    // blanks; the piece must give none.
    std::snprintf(expected, sizeof expected, "%*s", count > 0 ? count : 0, "");
    EXPECT_EQ(Piece(DocumentText().PutBlanks(count)), expected) << count;
  }
  // "%c" keeps a zero byte; pieces follow one another.
  EXPECT_EQ(Piece(DocumentText().Put("ab").PutChar('\0').PutChar('\xC7').Put("cd")), std::string("ab\0\xC7" "cd", 6));
}

TEST(DocumentTextTest, AmountsAreTheFormattedText) {
  const Int96 values[] = {Int96(0), Int96(1), Int96(-1), Int96(123456789), Int96(-5000), Int96(10000)};
  const char styles[] = {'V', 'F', 'f', '.', '%', ','};
  for (const Int96& v : values) {
    for (const char style : styles) {
      // Negative, zero and large widths are included, and Formatted gives the expected text for
      // each.
      for (const i16 width : {0, 6, 13, -11, 43, 64, 70, -70}) {
        EXPECT_EQ(Piece(DocumentText().PutAmount(v, style, width)), Formatted(v, style, width))
            << style << " " << width;
      }
    }
  }
}

TEST(DocumentTextTest, ALongTextIsCutWhereThePrintBufferCutsIt) {
  const std::string longText(9000, 'y');
  DocumentText text;
  // The first piece alone overfills the text, so the pieces after it must add nothing and must not
  // disturb what is there.
  text.Put(longText).PutChar('z').PutBlanks(5).PutNumber(12);
  EXPECT_EQ(text.View().size(), DocumentText::kCapacity);
  EXPECT_EQ(text.View(), longText.substr(0, DocumentText::kCapacity));
  // One less than the print buffer's size, which leaves the place a formatted text needs for its
  // terminating zero.
  EXPECT_EQ(DocumentText::kCapacity, static_cast<std::size_t>(VirtualPrinter::kFormatBufferSize - 1));
}

}  // namespace
