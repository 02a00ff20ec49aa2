// EcfTime and PackedDateTime against the C library's calendar (timegm and
// gmtime_r treat the seconds count as UTC, which is what a clock without a
// time zone is).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "format/EcfTime.h"
#include "platform/Clock.h"

namespace {

// Widens before the call, because counts past January 2038 do not fit a signed 32-bit integer.
std::tm Gm(u32 t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return tm;
}

// Checks one count in both directions: its fields against the C library, then the count rebuilt
// from the C library's fields. A failed ASSERT returns from this helper only, so the calling loop
// carries on with its next value.
void ExpectMatchesGmtime(u32 t) {
  const std::tm tm = Gm(t);
  const PackedDateTime p{EcfTime(t)};
  ASSERT_EQ(p.second, tm.tm_sec) << t;
  ASSERT_EQ(p.minute, tm.tm_min) << t;
  ASSERT_EQ(p.hour, tm.tm_hour) << t;
  ASSERT_EQ(p.day, tm.tm_mday) << t;
  ASSERT_EQ(p.weekday, tm.tm_wday) << t;
  // tm counts months from 0 and years from 1900, so June 2009 is tm_mon 5 and tm_year 109 and must
  // compare as 6 and 2009.
  ASSERT_EQ(p.month, tm.tm_mon + 1) << t;
  ASSERT_EQ(p.year, tm.tm_year + 1900) << t;
  // And back, from the C library's fields (weekday deliberately wrong: it
  // plays no part).
  PackedDateTime q;
  q.Set(static_cast<u8>(tm.tm_sec), static_cast<u8>(tm.tm_min), static_cast<u8>(tm.tm_hour),
        static_cast<u8>(tm.tm_mday), 9, static_cast<u8>(tm.tm_mon + 1),
        static_cast<u16>(tm.tm_year + 1900));
  ASSERT_EQ(EcfTime(q).value, t);
  ASSERT_TRUE(q.IsValid()) << t;
}

// Takes the date first and hands the fields to Set in its own order, seconds first. The weekday is
// set to 0, so a test that uses this must not compare it.
PackedDateTime Date(u8 day, u8 month, u16 year, u8 hour = 0, u8 minute = 0, u8 second = 0) {
  PackedDateTime p;
  p.Set(second, minute, hour, day, 0, month, year);
  return p;
}

}  // namespace

TEST(EcfTimeTest, EveryDayOf1970To2099MatchesTheCLibrary) {
  std::tm first{};
  first.tm_year = 70;
  first.tm_mday = 1;
  ASSERT_EQ(timegm(&first), 0);
  for (u32 day = 0;; ++day) {
    const u32 midnight = day * kSecondsPerDay;
    // The first two seconds of the day, 12:34:56 (45296) and the last second, so that both edges
    // of each day are covered.
    for (u32 offset : {0u, 1u, 45296u, 86399u}) ExpectMatchesGmtime(midnight + offset);
    // Day 47,481 ends on the last second of 31 December 2099. The assertion below stops the test
    // if the steps ever miss that second, since the loop has no other end.
    if (midnight + 86399u == kEcfTimeMax) break;
    ASSERT_LT(midnight, kEcfTimeMax);
  }
}

// Reaches times of day that the walk over the days skips. The fixed seed lets a failing run be
// repeated.
TEST(EcfTimeTest, RandomSecondsMatchTheCLibrary) {
  std::mt19937 rng(1104);
  std::uniform_int_distribution<u32> dist(0, kEcfTimeMax);
  for (int i = 0; i < 200000; ++i) ExpectMatchesGmtime(dist(rng));
}

TEST(EcfTimeTest, WorkedValues) {
  const PackedDateTime zero{EcfTime(0u)};
  EXPECT_EQ(zero.day, 1);
  EXPECT_EQ(zero.month, 1);
  EXPECT_EQ(zero.year, 1970);
  EXPECT_EQ(zero.weekday, 4);
  const PackedDateTime last{EcfTime(4102444799u)};
  char text[PackedDateTime::kTextSize];
  EXPECT_STREQ(last.Format(text), "31/12/2099 23:59:59");
  const PackedDateTime june{EcfTime(1245076205u)};
  EXPECT_STREQ(june.Format(text), "15/06/2009 14:30:05");
  EXPECT_EQ(june.weekday, 1);
  EXPECT_EQ(EcfTime(Date(15, 6, 2009, 14, 30, 5)).value, 1245076205u);
  EXPECT_STREQ(Date(5, 3, 2010, 7, 8, 9).Format(text), "05/03/2010 07:08:09");
  EXPECT_EQ(kEcfTimeMax, 0xF48656FFu);
}

TEST(EcfTimeTest, SumsSaturateAndDifferencesStopAtZero) {
  const EcfTime last(kEcfTimeMax);
  EXPECT_EQ((last + 1u).value, kEcfTimeMax);
  EXPECT_EQ((last + kDaySpan).value, kEcfTimeMax);
  // The true sum, 8,204,889,598, would wrap in 32 bits to 3,909,922,302. That is below the cap and
  // would pass for a valid time, so a comparison with the cap after a 32-bit addition is not
  // enough.
  EXPECT_EQ((last + last).value, kEcfTimeMax);
  EXPECT_EQ((EcfTime(0xFFFFFFFFu) + 0u).value, kEcfTimeMax);
  EXPECT_EQ((EcfTime(kEcfTimeMax - 10) + 5u).value, kEcfTimeMax - 5);
  EXPECT_EQ((EcfTime(kEcfTimeMax - 10) + EcfTime(20u)).value, kEcfTimeMax);
  // One day and one second before the cap: the first step lands on the cap minus 1, and the second
  // would pass it.
  EcfTime walk(kEcfTimeMax - kSecondsPerDay - 1);
  walk += kDaySpan;
  walk += kDaySpan;
  EXPECT_EQ(walk.value, kEcfTimeMax);  // a day walk stops here
  EXPECT_EQ((EcfTime(10u) - EcfTime(10u)).value, 0u);
  EXPECT_EQ((EcfTime(5u) - EcfTime(10u)).value, 0u);
  EXPECT_EQ((EcfTime(5u) - 10u).value, 0u);
  EXPECT_EQ((EcfTime(100u) - 1u).value, 99u);
  EcfTime t(3u);
  t -= EcfTime(7u);
  EXPECT_EQ(t.value, 0u);
  // The operand is unchanged by the new-value forms.
  const EcfTime a(1000u);
  EXPECT_EQ((a + 5u).value, 1005u);
  EXPECT_EQ(a.value, 1000u);

  EXPECT_EQ(MakeTimeSpan(23, kSecondsPerHour).value + MakeTimeSpan(59, kMinuteSpan).value + 59,
            kSecondsPerDay - 1);
  EXPECT_EQ(MakeTimeSpan(7, kDaySpan).value, 7 * 86400u);
  EXPECT_EQ(MakeTimeSpan(0xFFFFFFFFu, kDaySpan).value, kEcfTimeMax);
  EXPECT_EQ(kZeroTime.value, 0u);
  EXPECT_EQ(kMinuteSpan.value, 60u);
  EXPECT_EQ(kHourSpan.value, 3600u);
}

// 0xF0000000 has its top bit set, so as a signed number it would be negative and sort before 1.
TEST(EcfTimeTest, ComparisonsAreUnsigned) {
  const EcfTime small(1u);
  const EcfTime big(0xF0000000u);
  EXPECT_TRUE(small < big);
  EXPECT_TRUE(small <= big);
  EXPECT_TRUE(big > small);
  EXPECT_TRUE(big >= small);
  EXPECT_TRUE(small != big);
  EXPECT_FALSE(small == big);
  EXPECT_TRUE(big >= big);
  EXPECT_TRUE(big <= big);
  EXPECT_TRUE(EcfTime(0u) == kZeroTime);
}

// Covers day 366 of leap years, the day after it and 29 February, including 2000, which is a leap
// year because it divides by 400.
TEST(EcfTimeTest, LeapBoundariesRoundTrip) {
  const PackedDateTime cases[] = {Date(31, 12, 1972), Date(1, 1, 1973), Date(29, 2, 2000),
                                  Date(1, 3, 2000), Date(31, 12, 1971), Date(1, 1, 1972),
                                  Date(31, 12, 2096, 23, 59, 59), Date(29, 2, 2096)};
  for (const PackedDateTime& p : cases) {
    const PackedDateTime back{EcfTime(p)};
    EXPECT_EQ(back.day, p.day);
    EXPECT_EQ(back.month, p.month);
    EXPECT_EQ(back.year, p.year);
    EXPECT_EQ(back.hour, p.hour);
  }
}

TEST(EcfTimeTest, IsValid) {
  struct Case {
    PackedDateTime date;
    bool valid;
  };
  const Case cases[] = {
      {Date(29, 2, 2000), true},        {Date(29, 2, 2001), false},
      {Date(28, 2, 2001), true},        {Date(31, 4, 2009), false},
      {Date(30, 4, 2009), true},        {Date(0, 1, 2009), false},
      {Date(32, 1, 2009), false},       {Date(1, 0, 2009), false},
      {Date(1, 13, 2009), false},       {Date(1, 255, 2009), false},
      {Date(1, 1, 1969), false},        {Date(1, 1, 2100), false},
      {Date(1, 1, 1970), true},         {Date(31, 12, 2099, 23, 59, 59), true},
      {Date(15, 6, 2009, 24, 0, 0), true},  // the time of day is not judged
      {Date(15, 6, 2009, 99, 99, 99), true},
  };
  for (const Case& c : cases) {
    char text[PackedDateTime::kTextSize];
    EXPECT_EQ(c.date.IsValid(), c.valid) << c.date.Format(text);
  }
}

TEST(EcfTimeTest, OutOfRangeFieldsRunOnWithoutOverrun) {
  // Days and months beyond their ranges run on; nothing indexes past a table.
  EXPECT_EQ(EcfTime(Date(32, 1, 2009)).value, EcfTime(Date(1, 2, 2009)).value);
  EXPECT_EQ(EcfTime(Date(1, 13, 2009)).value, EcfTime(Date(1, 1, 2010)).value);
  EXPECT_EQ(EcfTime(Date(1, 0, 2009)).value, EcfTime(Date(1, 12, 2008)).value);
  // Month 255 is 254 months after January 2009, which is 21 years and 2 months, so March 2030.
  EXPECT_EQ(EcfTime(Date(1, 255, 2009)).value, EcfTime(Date(1, 3, 2030)).value);
  EXPECT_EQ(EcfTime(Date(0, 1, 2009)).value, EcfTime(Date(31, 12, 2008)).value);
  // Outside 1970-2099 the result is clamped to the range of the type.
  EXPECT_EQ(EcfTime(Date(31, 12, 1969, 23, 59, 59)).value, 0u);
  EXPECT_EQ(EcfTime(Date(1, 0, 1970)).value, 0u);
  EXPECT_EQ(EcfTime(Date(1, 1, 2100)).value, kEcfTimeMax);
  EXPECT_EQ(EcfTime(Date(255, 255, 65535, 255, 255, 255)).value, kEcfTimeMax);
  EXPECT_EQ(EcfTime(Date(1, 1, 0)).value, 0u);
  // Counts beyond 2099 still break down into fields within range.
  for (u32 t : {kEcfTimeMax + 1u, 0xFFFFFFFFu}) {
    // The fields are in range but the year lies past 2099, so the way back clamps: 0xFFFFFFFF
    // falls in February 2106 and returns as kEcfTimeMax.
    const PackedDateTime p{EcfTime(t)};
    EXPECT_GE(p.month, 1);
    EXPECT_LE(p.month, 12);
    EXPECT_GE(p.day, 1);
    EXPECT_LE(p.day, 31);
    EXPECT_EQ(EcfTime(p).value, kEcfTimeMax);
  }
}

TEST(EcfTimeTest, FromWordsAndFormat) {
  // From the low byte up, the first word holds second 5, minute 30, hour 14 and day 15. The second
  // holds weekday 1, month 6 and, in its upper half, the year 0x07D9 = 2009.
  const PackedDateTime p = PackedDateTime::FromWords(0x0F0E1E05u, 0x07D90601u);
  EXPECT_EQ(p.second, 5);
  EXPECT_EQ(p.minute, 30);
  EXPECT_EQ(p.hour, 14);
  EXPECT_EQ(p.day, 15);
  EXPECT_EQ(p.weekday, 1);
  EXPECT_EQ(p.month, 6);
  EXPECT_EQ(p.year, 2009);
  // The words are the in-memory bytes of the struct.
  u32 words[2];
  std::memcpy(words, &p, 8);
  EXPECT_EQ(words[0], 0x0F0E1E05u);
  EXPECT_EQ(words[1], 0x07D90601u);
  // Whatever the bytes hold, the text keeps its 19 characters.
  char text[PackedDateTime::kTextSize + 4];
  std::memset(text, '#', sizeof text);
  // The byte fields are 255 and the year is 65535, which need more digits than the text has
  // columns. The guard bytes past kTextSize show a write beyond the end.
  const PackedDateTime junk = PackedDateTime::FromWords(0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(std::strlen(junk.Format(text)), 19u);
  EXPECT_EQ(text[PackedDateTime::kTextSize], '#');
}

TEST(EcfTimeTest, NowIsTheLocalTimeOfTheClock) {
  // Now gives local time, so the zone is fixed to UTC to make the fields predictable. tzset makes
  // the C library read TZ again.
  setenv("TZ", "UTC", 1);
  tzset();
  const platform::NowHook previous = platform::SetNowHook([] { return std::int64_t{1245076205}; });
  const PackedDateTime now = PackedDateTime::Now();
  // Put back before the checks, so that later tests get the previous clock whatever the outcome
  // here.
  platform::SetNowHook(previous);
  char text[PackedDateTime::kTextSize];
  EXPECT_STREQ(now.Format(text), "15/06/2009 14:30:05");
  EXPECT_EQ(now.weekday, 1);
}
