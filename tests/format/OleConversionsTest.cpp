// EcfTime and amounts through the OLE date-time and currency values.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <random>

#include "format/OleConversions.h"

namespace {

// 1899-12-30 to 1970-01-01.
constexpr double kUnixEpochAsDate = 25569.0;

// Takes one second count to an OLE date and back, with gmtime_r as the independent calendar. It
// returns void because the ASSERT macros leave the function by a plain return; a failure ends this
// call but not the caller's loop.
void ExpectRoundTrip(u32 t) {
  const COleDateTime ole = EcfTimeToOleDateTime(EcfTime(t));
  ASSERT_EQ(ole.GetStatus(), COleDateTime::valid) << t;
  // The DATE number is the day count plus the fraction of the day.
  ASSERT_EQ(ole.m_dt, kUnixEpochAsDate + t / 86400 + (t % 86400) / 86400.0) << t;
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  // tm counts years from 1900 and months, weekdays and days of the year from 0, while the OLE
  // fields start at 1, with Sunday as weekday 1.
  ASSERT_EQ(ole.GetYear(), tm.tm_year + 1900);
  ASSERT_EQ(ole.GetMonth(), tm.tm_mon + 1);
  ASSERT_EQ(ole.GetDay(), tm.tm_mday);
  ASSERT_EQ(ole.GetHour(), tm.tm_hour);
  ASSERT_EQ(ole.GetMinute(), tm.tm_min);
  ASSERT_EQ(ole.GetSecond(), tm.tm_sec);
  ASSERT_EQ(ole.GetDayOfWeek(), tm.tm_wday + 1);
  ASSERT_EQ(ole.GetDayOfYear(), tm.tm_yday + 1);
  // A fraction such as 1 / 86400 has no exact double, so merely cutting off the fraction on the
  // way back could lose a second.
  ASSERT_EQ(OleDateTimeToEcfTime(ole).value, t);
  ASSERT_EQ(OleDateTimeToEcfTime(&ole).value, t);
}

}  // namespace

TEST(OleConversionsTest, WholeSecondsRoundTripExactly) {
  for (u32 day = 0; day * 86400u < kEcfTimeMax; day += 3) {
    // The offsets sit at the edges of a day: midnight and the second after it, the last second
    // before noon, noon, and the day's last second.
    for (u32 offset : {0u, 1u, 43199u, 43200u, 86399u}) ExpectRoundTrip(day * 86400u + offset);
  }
  // The fixed seed makes a failing value come up again on the next run.
  std::mt19937 rng(1104);
  std::uniform_int_distribution<u32> dist(0, kEcfTimeMax);
  for (int i = 0; i < 100000; ++i) ExpectRoundTrip(dist(rng));
  ExpectRoundTrip(kEcfTimeMax);
}

TEST(OleConversionsTest, SpansBecomeTheFirstDaysOf1970) {
  const COleDateTime span = EcfTimeToOleDateTime(MakeTimeSpan(5, kHourSpan) + 30u);
  EXPECT_EQ(span.GetYear(), 1970);
  EXPECT_EQ(span.GetDay(), 1);
  EXPECT_EQ(span.GetHour(), 5);
  EXPECT_EQ(span.GetSecond(), 30);
}

TEST(OleConversionsTest, DatesOutsideTheTypeAndInvalidValues) {
  // One second before 1970 is a valid OLE date but lies below the range of EcfTime, so it becomes
  // 0; 2100 gives the upper limit.
  const COleDateTime before(1969, 12, 31, 23, 59, 59);
  ASSERT_EQ(before.GetStatus(), COleDateTime::valid);
  EXPECT_EQ(OleDateTimeToEcfTime(before).value, 0u);
  const COleDateTime after(2100, 1, 1, 0, 0, 0);
  EXPECT_EQ(OleDateTimeToEcfTime(after).value, kEcfTimeMax);
  const COleDateTime bad(2001, 2, 29, 0, 0, 0);
  ASSERT_EQ(bad.GetStatus(), COleDateTime::invalid);
  EXPECT_EQ(OleDateTimeToEcfTime(bad).value, 0u);
  EXPECT_EQ(OleDateTimeToEcfTime(static_cast<const COleDateTime*>(nullptr)).value, 0u);
  // The day walks find 00:00:00 and 23:59:59 of a day through the fields.
  const COleDateTime noon = EcfTimeToOleDateTime(EcfTime(1245076205u));
  // 1245076205 is 14:30:05 on its day. Taking off 52205 seconds gives 1245024000 for midnight, and
  // adding 86399 to that gives the day's last second.
  const COleDateTime start(noon.GetYear(), noon.GetMonth(), noon.GetDay(), 0, 0, 0);
  const COleDateTime end(noon.GetYear(), noon.GetMonth(), noon.GetDay(), 23, 59, 59);
  EXPECT_EQ(OleDateTimeToEcfTime(&start).value, 1245024000u);
  EXPECT_EQ(OleDateTimeToEcfTime(&end).value, 1245110399u);
}

TEST(OleConversionsTest, CurrencyWrapsTheLow64BitsOfAnAmount) {
  const CURRENCY cur{-123456789012345LL};
  EXPECT_EQ(MakeOleCurrency(&cur).m_cur.int64, cur.int64);
  EXPECT_EQ(MakeOleCurrency(&cur).GetStatus(), COleCurrency::valid);
  EXPECT_EQ(MakeOleCurrency(cur).m_cur.int64, cur.int64);
  EXPECT_EQ(MakeOleCurrency(std::int64_t{15000}).m_cur.int64, 15000);
  EXPECT_EQ(MakeOleCurrency(Int96(-15000)).m_cur.int64, -15000);
  EXPECT_EQ(MakeOleCurrency(Int96(-15000)).GetStatus(), COleCurrency::valid);
  // An amount's first eight bytes passed as a CURRENCY, as the writers do.
  const Int96 amount(987654321098LL);
  // The first eight bytes are the low half of the 96-bit amount, so the value survives only when
  // it fits in 64 signed bits.
  CURRENCY fromBytes;
  std::memcpy(&fromBytes, &amount, sizeof fromBytes);
  EXPECT_EQ(MakeOleCurrency(&fromBytes).m_cur.int64, 987654321098LL);
  // The cast picks the pointer overload. A null pointer gives an invalid currency, not a zero
  // amount.
  EXPECT_EQ(MakeOleCurrency(static_cast<const CURRENCY*>(nullptr)).GetStatus(),
            COleCurrency::invalid);
}
