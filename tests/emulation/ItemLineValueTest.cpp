// The compact item line measures only the 'f' form of the gross value and
// pads it itself: that is exact when the 'V' form is never longer than the
// 'f' form and a width right-aligns the 'f' form with blanks, for every value
// (negative ones and those with three or four decimals included).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/Int96.h"

namespace {

TEST(ItemLineValue, TheFFormIsTheLongerAndPadsWithBlanks) {
  std::vector<long long> raws = {0, 1, 9, 10, 99, 100, 5000, 10000, 12345, 125000, 123456789, -1, -10000, -12345};
  std::mt19937_64 rng(56);
  for (int i = 0; i < 3000; ++i) raws.push_back(static_cast<long long>(rng() >> (rng() % 64)) * (i % 3 == 0 ? -1 : 1));
  for (const long long raw : raws) {
    SCOPED_TRACE(raw);
    const Int96 value(raw);
    char f[Int96::FormatBufferSize(0)];
    char v[Int96::FormatBufferSize(0)];
    const std::string shown = value.Format(f, 'f', 0);
    EXPECT_LE(std::strlen(value.Format(v, 'V', 0)), shown.size());
    for (const i16 width : {0, 1, 5, 20, 56}) {
      char padded[Int96::FormatBufferSize(56)];
      const std::size_t blanks = shown.size() < static_cast<std::size_t>(width) ? width - shown.size() : 0;
      EXPECT_EQ(value.Format(padded, 'f', width), std::string(blanks, ' ') + shown) << width;
    }
  }
}

}  // namespace
