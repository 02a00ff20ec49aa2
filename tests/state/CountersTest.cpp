/*
 * Steps both counters from chosen starting values and checks that the returned value and the
 * stored one agree.
 */
#include <gtest/gtest.h>

#include "state/Counters.h"

namespace {

// A step whose result is the top value gives 0: the counters never show
// 999999 or 9999.
TEST(Counters, SixAndFourDigitCountersWrapAtTheirTop) {
  struct Case { u32 value; u32 next; };
  // 999998 + 1 would be 999999, so it gives 0. Starting values already at or past the top, which
  // counting cannot reach, also give 0.
  for (const Case& c : {Case{0, 1}, Case{41, 42}, Case{999997, 999998}, Case{999998, 0}, Case{999999, 0},
                        Case{1000000, 0}, Case{0xFFFFFFFFu, 0}}) {
    u32 counter = c.value;
    EXPECT_EQ(IncrementSixDigitCounter(counter), c.next) << c.value;
    EXPECT_EQ(counter, c.next);
  }
  struct Case16 { u16 value; u16 next; };
  for (const Case16& c : {Case16{0, 1}, Case16{9997, 9998}, Case16{9998, 0}, Case16{9999, 0}, Case16{10000, 0},
                          Case16{0xFFFF, 0}}) {
    u16 counter = c.value;
    EXPECT_EQ(IncrementFourDigitCounter(counter), c.next) << c.value;
    EXPECT_EQ(counter, c.next);
  }
}

}  // namespace
