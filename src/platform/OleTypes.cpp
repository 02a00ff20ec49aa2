// OLE date-time arithmetic over the proleptic Gregorian calendar.
#include "platform/OleTypes.h"

#include <cmath>

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// DATE values of 0100-01-01 00:00:00 and of 9999-12-31 23:59:59 (with half a
// second of slack, the rounding of the fields).
constexpr double kMinDate = -657434.0 - 0.5 / 86400.0;
constexpr double kMaxDate = 2958465.0 + 86399.5 / 86400.0;

// Days from 1970-01-01 of a Gregorian date (month 1..12).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // January and February count as months of the previous year, so years run from March and a leap
  // day falls at the very end of one.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years, which keeps yoe within
  // 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: April is
  // month 1, 155 / 5 = 31.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. 719468 is the distance from 0000-03-01 to 1970-01-01, so
  // 1970-01-01 comes out as 0.
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil, going from era to year, day of the March-based year, and month. Day 0
// gives era 4, year 369 of it, day 306, hence 1970-01-01.
void CivilFromDays(std::int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far, so that dividing by 365 cannot run over into the next
  // year on the last day of a leap year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (m <= 2));
  *month = m;
  *day = d;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12, since it indexes the table; SetDateTime tests the month before it calls this.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// 1899-12-30 counted from 1970-01-01.
const std::int64_t kOleEpochDays = DaysFromCivil(1899, 12, 30);

}  // namespace

// The number is kept even when it is out of range or not finite; only the status tells that it
// cannot be used.
COleDateTime::COleDateTime(DATE date) : m_dt(date) {
  m_status = (std::isfinite(date) && date >= kMinDate && date <= kMaxDate) ? valid : invalid;
}

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second) {
  SetDateTime(year, month, day, hour, minute, second);
}

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    m_dt = 0.0;
    m_status = invalid;
    return 1;
  }
  // Negative for dates before 1899-12-30.
  const std::int64_t days = DaysFromCivil(year, month, day) - kOleEpochDays;
  const double fraction = static_cast<double>(hour * 3600 + minute * 60 + second) /
                          static_cast<double>(kSecondsPerDay);
  // Before the epoch the time of day is subtracted, so that it takes the sign of the day:
  // 1899-12-29 06:00 is day -1 and fraction 0.25, stored as -1.25.
  m_dt = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  m_status = valid;
  return 0;
}

// The range is tested again here, because m_dt and m_status are public and can be set without the
// constructor's check.
bool COleDateTime::Split(Fields* out) const {
  if (m_status != valid || !std::isfinite(m_dt) || m_dt < kMinDate || m_dt > kMaxDate) return false;
  // Integer part counts days from the epoch; the fraction (taken positive)
  // is the time of day of that day, rounded to the nearest second.
  const double whole = std::trunc(m_dt);
  const double fraction = std::fabs(m_dt - whole);
  // Day and time are joined into one count of seconds before they are split again, so a fraction
  // that rounds up to 86400 carries into the next day instead of giving hour 24.
  const std::int64_t total = static_cast<std::int64_t>(whole) * kSecondsPerDay +
                             std::llround(fraction * static_cast<double>(kSecondsPerDay));
  std::int64_t days = total / kSecondsPerDay;
  std::int64_t secs = total % kSecondsPerDay;
  // Division truncates toward zero, so a negative total needs one day borrowed: -1.25 gives -86400
  // + 21600 = -64800, that is day 0 and -64800 seconds, corrected to day -1 and 21600 seconds
  // (06:00).
  if (secs < 0) {
    secs += kSecondsPerDay;
    --days;
  }
  const std::int64_t unixDays = days + kOleEpochDays;
  CivilFromDays(unixDays, &out->year, &out->month, &out->day);
  out->hour = static_cast<int>(secs / 3600);
  out->minute = static_cast<int>(secs / 60 % 60);
  out->second = static_cast<int>(secs % 60);
  // 1970-01-01 was a Thursday (day 5 when Sunday is 1).
  out->weekday = static_cast<int>(((unixDays % 7) + 7 + 4) % 7) + 1;
  out->dayOfYear = static_cast<int>(unixDays - DaysFromCivil(out->year, 1, 1)) + 1;
  return true;
}

// Splits once for all six fields, whereas each single getter below repeats the whole split.
bool COleDateTime::GetFields(int* year, int* month, int* day, int* hour, int* minute, int* second) const {
  Fields f;
  if (!Split(&f)) return false;
  *year = f.year;
  *month = f.month;
  *day = f.day;
  *hour = f.hour;
  *minute = f.minute;
  *second = f.second;
  return true;
}

int COleDateTime::GetYear() const {
  Fields f;
  return Split(&f) ? f.year : -1;
}
int COleDateTime::GetMonth() const {
  Fields f;
  return Split(&f) ? f.month : -1;
}
int COleDateTime::GetDay() const {
  Fields f;
  return Split(&f) ? f.day : -1;
}
int COleDateTime::GetHour() const {
  Fields f;
  return Split(&f) ? f.hour : -1;
}
int COleDateTime::GetMinute() const {
  Fields f;
  return Split(&f) ? f.minute : -1;
}
int COleDateTime::GetSecond() const {
  Fields f;
  return Split(&f) ? f.second : -1;
}
int COleDateTime::GetDayOfWeek() const {
  Fields f;
  return Split(&f) ? f.weekday : -1;
}
int COleDateTime::GetDayOfYear() const {
  Fields f;
  return Split(&f) ? f.dayOfYear : -1;
}
