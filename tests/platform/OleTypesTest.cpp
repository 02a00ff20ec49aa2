// The OLE date-time stand-in: field ranges, the DATE encoding before 1899-12-30
// and its accepted range.
#include <gtest/gtest.h>

#include "platform/OleTypes.h"

// SetDateTime returns 0 exactly when the fields form a real date and time, and GetStatus must
// agree with it. Leap years follow the Gregorian rule: 2000 divides by 400 and has a February 29,
// while 1900 divides by 100 only and has none.
TEST(OleTypesTest, SetDateTimeRefusesFieldsOutOfRange) {
  struct Case {
    int year, month, day, hour, minute, second;
    bool valid;
  };
  const Case cases[] = {
      {2000, 2, 29, 0, 0, 0, true},    {2001, 2, 29, 0, 0, 0, false},
      {1900, 2, 29, 0, 0, 0, false},   {2009, 4, 31, 0, 0, 0, false},
      {2009, 13, 1, 0, 0, 0, false},   {2009, 0, 1, 0, 0, 0, false},
      {2009, 1, 0, 0, 0, 0, false},    {2009, 1, 1, 24, 0, 0, false},
      {2009, 1, 1, 0, 60, 0, false},   {2009, 1, 1, 0, 0, 60, false},
      {99, 12, 31, 0, 0, 0, false},    {100, 1, 1, 0, 0, 0, true},
      {9999, 12, 31, 23, 59, 59, true}, {10000, 1, 1, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    COleDateTime d;
    const int status = d.SetDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(status == 0, c.valid) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(d.GetStatus() == COleDateTime::valid, c.valid);
    // A refused date answers -1 from its getters, so a caller that skips the status check doesn't
    // read fields that look plausible.
    if (!c.valid) {
      EXPECT_EQ(d.GetYear(), -1);
      EXPECT_EQ(d.GetSecond(), -1);
    } else {
      EXPECT_EQ(d.GetYear(), c.year);
      EXPECT_EQ(d.GetMonth(), c.month);
      EXPECT_EQ(d.GetDay(), c.day);
      EXPECT_EQ(d.GetHour(), c.hour);
      EXPECT_EQ(d.GetMinute(), c.minute);
      EXPECT_EQ(d.GetSecond(), c.second);
    }
  }
}

TEST(OleTypesTest, DateNumbers) {
  EXPECT_EQ(COleDateTime(1899, 12, 30, 0, 0, 0).m_dt, 0.0);
  // Day 0 is 1899-12-30, so January 1 is day 2 and noon adds half a day.
  EXPECT_EQ(COleDateTime(1900, 1, 1, 12, 0, 0).m_dt, 2.5);
  EXPECT_EQ(COleDateTime(1970, 1, 1, 0, 0, 0).m_dt, 25569.0);
  // Before the epoch the fraction still counts forward from midnight.
  EXPECT_EQ(COleDateTime(1899, 12, 29, 6, 0, 0).m_dt, -1.25);
  // The sign belongs to the whole days only: -1 is December 29 and .25 is 06:00 on it. Read as a
  // plain number, -1.25 would be 18:00 on December 28.
  const COleDateTime back(-1.25);
  EXPECT_EQ(back.GetYear(), 1899);
  EXPECT_EQ(back.GetDay(), 29);
  EXPECT_EQ(back.GetHour(), 6);
  // Rounding to the nearest second carries into the next day.
  const COleDateTime almost(1.0 - 0.1 / 86400.0);
  // A tenth of a second before midnight rounds up to December 31 00:00:00; cutting the fraction
  // off would give December 30 23:59:59.
  EXPECT_EQ(almost.GetDay(), 31);
  EXPECT_EQ(almost.GetHour(), 0);
  EXPECT_EQ(COleDateTime(1e9).GetStatus(), COleDateTime::invalid);
  EXPECT_EQ(COleDateTime(-1e9).GetYear(), -1);
  EXPECT_EQ(COleDateTime().GetDayOfWeek(), 7);  // 1899-12-30 was a Saturday
  COleDateTime d(2009, 6, 15, 14, 30, 5);
  COleDateTime e;
  e.SetDateTime(2009, 6, 15, 14, 30, 5);
  EXPECT_TRUE(d == e);
  // Both dates were equal until here, so the status alone makes them differ.
  e.SetStatus(COleDateTime::null);
  EXPECT_TRUE(d != e);
}

TEST(OleTypesTest, Currency) {
  const COleCurrency zero;
  EXPECT_EQ(zero.m_cur.int64, 0);
  EXPECT_EQ(zero.GetStatus(), COleCurrency::valid);
  // The number is the raw 64-bit count, which OLE holds in ten-thousandths: 42 is 0.0042, not 42
  // units.
  COleCurrency c(CURRENCY{42});
  EXPECT_EQ(c.m_cur.int64, 42);
  EXPECT_TRUE(c != zero);
  c.SetStatus(COleCurrency::invalid);
  EXPECT_EQ(c.GetStatus(), COleCurrency::invalid);
}
