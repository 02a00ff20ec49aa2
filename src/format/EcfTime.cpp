// EcfTime <-> PackedDateTime conversions, the printed form and "now"
// (layouts in EcfTime.h).
//
// The calendar is the one of 1970-2099: a year divisible by 4 is a leap year.
// Days are counted in blocks: 1970 and 1971 (730 days), then cycles of four
// years (1,461 days) that each begin with a leap year.
#include "format/EcfTime.h"

#include <cstdio>
#include <ctime>

#include "platform/Clock.h"

namespace {

// Days before the first of month m (index m = 1..12); index 13 is the length
// of the year. Index 0 is unused.
constexpr u16 kDaysBeforeCommon[14] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr u16 kDaysBeforeLeap[14] = {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

constexpr u32 kDaysIn1970And1971 = 730;
constexpr u32 kDaysPerCycle = 1461;  // a leap year and three common years

// Days from 1970-01-01 to the first of January of year (negative before).
i64 DaysBeforeYear(i64 year) {
  if (year < 1972) return (year - 1970) * 365;
  const i64 c = year - 1972;
  i64 days = kDaysIn1970And1971 + kDaysPerCycle * (c / 4);
  const i64 r = c % 4;
  if (r > 0) days += 366 + (r - 1) * 365;
  return days;
}

// Sets month and day from a day of year (0-based) using the table of the year;
// returns false when the day lies beyond the year (the caller moves on to the
// first of January of the next year).
bool SetMonthAndDay(PackedDateTime& p, u32 dayOfYear, const u16* table) {
  for (u8 m = 1; m <= 12; ++m) {
    if (table[m + 1] > dayOfYear) {
      p.month = m;
      p.day = static_cast<u8>(dayOfYear - table[m] + 1);
      return true;
    }
  }
  return false;
}

}  // namespace

EcfTime::EcfTime(const PackedDateTime& p) {
  // A month outside 1..12 runs on into the neighbouring years instead of
  // indexing past the month tables.
  i64 year = p.year;
  i64 month0 = static_cast<i64>(p.month) - 1;
  year += month0 >= 0 ? month0 / 12 : -((11 - month0) / 12);
  month0 -= 12 * (month0 >= 0 ? month0 / 12 : -((11 - month0) / 12));
  const u16* table = (year % 4 == 0) ? kDaysBeforeLeap : kDaysBeforeCommon;
  const i64 days = DaysBeforeYear(year) + table[month0 + 1] + static_cast<i64>(p.day) - 1;
  const i64 seconds = ((days * 24 + p.hour) * 60 + p.minute) * 60 + p.second;
  if (seconds < 0) {
    value = 0;
  } else if (seconds > static_cast<i64>(kEcfTimeMax)) {
    value = kEcfTimeMax;
  } else {
    value = static_cast<u32>(seconds);
  }
}

PackedDateTime::PackedDateTime(EcfTime time) {
  u32 t = time.value;
  second = static_cast<u8>(t % 60);
  t /= 60;
  minute = static_cast<u8>(t % 60);
  t /= 60;
  hour = static_cast<u8>(t % 24);
  const u32 days = t / 24;
  weekday = static_cast<u8>((days + 4) % 7);  // 1970-01-01 was a Thursday

  u32 y = 0;
  u32 dayOfYear = 0;
  const u16* table = kDaysBeforeCommon;
  if (days < kDaysIn1970And1971) {
    y = 1970 + days / 365;
    dayOfYear = days % 365;
  } else {
    const u32 c = days - kDaysIn1970And1971;
    y = 1972 + 4 * (c / kDaysPerCycle);
    const u32 r = c % kDaysPerCycle;
    if (r < 367) {
      dayOfYear = r;
      table = kDaysBeforeLeap;
    } else {
      const u32 r2 = r - 366;
      y += 1 + r2 / 365;
      dayOfYear = r2 % 365;
    }
  }
  year = static_cast<u16>(y);
  if (!SetMonthAndDay(*this, dayOfYear, table)) {
    // Day 366 of a leap-table year: the first of January of the next year.
    month = 1;
    day = 1;
    year = static_cast<u16>(y + 1);
  }
}

void PackedDateTime::Set(u8 sec, u8 min, u8 hr, u8 dy, u8 wday, u8 mon, u16 yr) {
  second = sec;
  minute = min;
  hour = hr;
  day = dy;
  weekday = wday;
  month = mon;
  year = yr;
}

PackedDateTime PackedDateTime::FromWords(u32 low, u32 high) {
  PackedDateTime p;
  p.Set(static_cast<u8>(low), static_cast<u8>(low >> 8), static_cast<u8>(low >> 16),
        static_cast<u8>(low >> 24), static_cast<u8>(high), static_cast<u8>(high >> 8),
        static_cast<u16>(high >> 16));
  return p;
}

char* PackedDateTime::Format(char* out) const {
  // Each field is printed modulo its width so that the text is always 19
  // characters, whatever the bytes hold.
  // "DD/MM/YYYY hh:mm:ss", written digit by digit (every document head and
  // foot prints one).
  auto two = [](char* at, unsigned v) {
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
  };
  const unsigned y = year % 10000u;
  two(out, day % 100u);
  out[2] = '/';
  two(out + 3, month % 100u);
  out[5] = '/';
  two(out + 6, y / 100);
  two(out + 8, y % 100);
  out[10] = ' ';
  two(out + 11, hour % 100u);
  out[13] = ':';
  two(out + 14, minute % 100u);
  out[16] = ':';
  two(out + 17, second % 100u);
  out[19] = '\0';
  static_assert(kTextSize == 20);
  return out;
}

bool PackedDateTime::IsValid() const {
  if (month < 1 || month > 12 || day < 1 || year < 1970 || year > 2099) return false;
  PackedDateTime dateOnly = *this;
  dateOnly.second = 0;
  dateOnly.minute = 0;
  dateOnly.hour = 0;
  const PackedDateTime back{EcfTime(dateOnly)};
  return back.day == day && back.month == month && back.year == year;
}

PackedDateTime PackedDateTime::Now() {
  const std::tm now = platform::LocalNow();
  PackedDateTime p;
  p.Set(static_cast<u8>(now.tm_sec > 59 ? 59 : now.tm_sec), static_cast<u8>(now.tm_min),
        static_cast<u8>(now.tm_hour), static_cast<u8>(now.tm_mday), static_cast<u8>(now.tm_wday),
        static_cast<u8>(now.tm_mon + 1), static_cast<u16>(now.tm_year + 1900));
  return p;
}
