// The item sale's questions about printed forms, answered from the value,
// against the printed forms themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "EmulationTestSupport.h"
#include "state/AmountHelpers.h"

namespace {

bool CommaInFifthColumnOfPrintedForm(const Int96& v) {
  char text[Int96::FormatBufferSize(8)];
  v.Format(text, 'F', 8);
  return std::strlen(text) > 4 && text[4] == ',';
}

bool ThreeDecimalsInPrintedForm(const Int96& v) {
  char text[Int96::FormatBufferSize(-11)];
  v.Format(text, 'f', -11);
  const char* comma = std::strchr(text, ',');
  int decimals = 0;
  if (comma != nullptr) {
    for (const char* p = comma + 1; *p >= '0' && *p <= '9'; ++p) ++decimals;
  }
  return decimals >= 3;
}

std::vector<emutest::i128> Values() {
  using emutest::i128;
  std::vector<i128> out;
  // Every fraction with few integer digits, both signs: the columns move
  // with the integer part's length and the decimals shown.
  for (i128 whole : {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 123456}) {
    for (i128 fraction = 0; fraction < 10000; fraction += 7) {
      out.push_back(whole * 10000 + fraction);
      out.push_back(-(whole * 10000 + fraction));
    }
    for (i128 fraction : {0, 1, 10, 100, 1000, 1200, 1230, 1234, 5, 50, 500, 9990}) {
      out.push_back(whole * 10000 + fraction);
      out.push_back(-(whole * 10000 + fraction));
    }
  }
  // The edges of one signed word, and values beyond it.
  const i128 wordMax = static_cast<i128>(INT64_MAX);
  for (i128 v : {wordMax, wordMax - 1, -wordMax, -wordMax - 1, wordMax + 1, -wordMax - 2,
                 wordMax * 10000 + 1230, -(wordMax * 1000) - 5}) {
    out.push_back(v);
  }
  std::mt19937_64 rng(203);
  for (int i = 0; i < 20000; ++i) {
    const int bits = static_cast<int>(rng() % 63) + 1;
    i128 v = static_cast<i128>(rng() >> (64 - bits));
    if (rng() % 8 == 0) v *= 100000000;  // beyond one word now and then
    out.push_back(rng() % 2 ? v : -v);
  }
  return out;
}

}  // namespace

TEST(AmountHelpersTest, QuestionsAboutPrintedFormsAnswerAsTheForms) {
  for (const emutest::i128 value : Values()) {
    const Int96 v = emutest::FromWide(value);
    ASSERT_EQ(FCommaInFifthColumn(v), CommaInFifthColumnOfPrintedForm(v)) << static_cast<long double>(value);
    ASSERT_EQ(FShowsThreeDecimals(v), ThreeDecimalsInPrintedForm(v)) << static_cast<long double>(value);
  }
  // Worked cases: "1,234" has its comma in column 4 after three blanks;
  // "12,3" has one decimal; "1234,567" fills the eight columns.
  EXPECT_TRUE(FCommaInFifthColumn(Int96(12340)));
  EXPECT_FALSE(FCommaInFifthColumn(Int96(123000)));
  EXPECT_TRUE(FCommaInFifthColumn(Int96(12345670)));
  EXPECT_FALSE(FShowsThreeDecimals(Int96(12300)));
  EXPECT_TRUE(FShowsThreeDecimals(Int96(12310)));
}
