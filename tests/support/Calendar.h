// Seconds since 1970-01-01 00:00:00 of a calendar date and time, from the C
// library's calendar (timegm): the independent reference that tests compare
// the printer's times with (the printer's clock has no time zone).
#pragma once

#include "format/Types.h"

namespace testsupport {

u32 CalendarSeconds(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace testsupport
