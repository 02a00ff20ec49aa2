/*
 * Shifts year and month to the bases std::tm uses, then has timegm read the fields as UTC.
 */
#include "support/Calendar.h"

#include <ctime>

namespace testsupport {

u32 CalendarSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<u32>(timegm(&tm));
}

}  // namespace testsupport
