// The step from one day of a day walk to the next: the walk resumes one
// second after the last replayed command, or goes to the next midnight, and
// never stands still or goes back.
#include <gtest/gtest.h>

#include "format/EcfTime.h"
#include "reports/DayWalk.h"

namespace {

// Runs a table of walk positions through CDayWalk::NextStart and checks both results: the returned
// start and the cursor, which the call updates through a pointer. The rows pair a present start
// and cursor with a resume flag and the last replayed time. At builds the calendar times, all in
// one month, so these differ only in day and clock time.
EcfTime At(u8 day, u8 hour, u8 minute, u8 second) {
  PackedDateTime p{};
  p.Set(second, minute, hour, day, 0, 3, 2024);
  return EcfTime(p);
}

TEST(DayWalkStep, TheNextDayResumesOrStartsAtMidnightAndAlwaysMovesOn) {
  struct Case {
    const char* what;
    EcfTime first, cursor;
    bool resume;
    EcfTime lastReplayed;
    EcfTime next, cursorAfter;
  } cases[] = {
      {"no resume: the next midnight", At(15, 0, 0, 0), At(15, 0, 0, 0), false, At(15, 20, 0, 0), At(16, 0, 0, 0),
       At(16, 0, 0, 0)},
      {"resume: one second after the last command", At(15, 0, 0, 0), At(15, 0, 0, 0), true, At(15, 20, 0, 0),
       At(15, 20, 0, 1), At(15, 0, 0, 0)},
      {"after a resume the midnight counts from the calendar day", At(15, 20, 0, 1), At(15, 0, 0, 0), false,
       At(15, 21, 0, 0), At(16, 0, 0, 0), At(16, 0, 0, 0)},
      {"a resume time behind the day (clock set back): the next midnight", At(15, 10, 0, 0), At(15, 0, 0, 0), true,
       At(15, 9, 0, 0), At(16, 0, 0, 0), At(16, 0, 0, 0)},
      {"a resume time equal to the day cannot hold the walk", At(15, 10, 0, 0), At(15, 0, 0, 0), true,
       At(15, 9, 59, 59), At(16, 0, 0, 0), At(16, 0, 0, 0)},
      {"a cursor far behind the day: past the day's own midnight", At(20, 8, 0, 0), At(10, 0, 0, 0), false,
       EcfTime(0u), At(21, 0, 0, 0), At(21, 0, 0, 0)},
      {"at the end of the range of times: the last time", EcfTime(kEcfTimeMax - 10), EcfTime(kEcfTimeMax - 10), true,
       EcfTime(kEcfTimeMax), EcfTime(kEcfTimeMax), EcfTime(kEcfTimeMax - 10)},
  };
  for (const Case& c : cases) {
    // The row is const, so NextStart gets a copy to write to. A resume after 20:00:00 returns
    // 20:00:01 and leaves the cursor at midnight of day 15.
    EcfTime cursor = c.cursor;
    const EcfTime next = CDayWalk::NextStart(c.first, &cursor, c.resume, c.lastReplayed);
    EXPECT_EQ(next.value, c.next.value) << c.what;
    EXPECT_EQ(cursor.value, c.cursorAfter.value) << c.what;
    // Equality fails too: 9:59:59 plus one second only equals a 10:00:00 start, so that row
    // expects the next midnight.
    EXPECT_TRUE(next > c.first) << c.what;
  }
}

}  // namespace
