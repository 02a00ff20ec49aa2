/*
 * Runs Utf8ToCp1252 over a table of inputs and compares the whole output, covering characters that
 * convert, well-formed ones the code page lacks, and bytes that are not UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "format/CodePage1252.h"

namespace {

TEST(CodePage1252, Utf8BecomesCodePage1252AndOtherBytesPassAsTheyStand) {
  struct Case { std::string in, out; };
  // C3 A7 carries the code point E7, which is also its code page byte. A well-formed character
  // without a place gives one question mark, however many bytes it took. The last case needs
  // explicit lengths, or the strings would end at the zero.
  const Case cases[] = {
      {"plain ASCII\r\n", "plain ASCII\r\n"},
      {"Recupera\xC3\xA7\xC3\xA3o", "Recupera\xE7\xE3o"},            // ç ã
      {"\xE2\x82\xAC 10", "\x80 10"},                                  // €
      {"\xE2\x80\x9C" "x" "\xE2\x80\x9D", "\x93x\x94"},                // “x”
      {"\xC5\xB8", "\x9F"},                                            // Ÿ
      {"\xE4\xB8\xAD", "?"},                                           // a CJK character
      {"\xF0\x9F\x98\x80", "?"},                                       // outside the BMP
      {"\xE7\xE3o", "\xE7\xE3o"},                                      // not UTF-8: kept
      {"\xC3", "\xC3"},                                                // cut sequence: kept
      {"\xC0\xAF", "\xC0\xAF"},                                        // overlong: kept
      {"\xED\xA0\x80", "\xED\xA0\x80"},                                // surrogate: kept
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp1252(c.in), c.out) << c.in;
}

}  // namespace
