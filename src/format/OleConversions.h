// Conversions between the library's time and amount types and the OLE
// date-time and currency values that the database writers hand on.
//
// EcfTimeToOleDateTime and OleDateTimeToEcfTime go through the fields year,
// month, day, hour, minute and second, so whole seconds round-trip exactly;
// the weekday plays no part. A span (a few hours) becomes a date-time in the
// first days of 1970.
#pragma once

#include "format/EcfTime.h"
#include "format/Int96.h"
#include "platform/OleTypes.h"

// The same fields as an OLE date-time (always valid for a time of 1970-2106).
COleDateTime EcfTimeToOleDateTime(EcfTime time);

// The fields of an OLE date-time as an EcfTime. An invalid value, a null
// pointer or a date before 1970 gives 0 (unset); a date after 2099-12-31
// 23:59:59 gives that last time.
EcfTime OleDateTimeToEcfTime(const COleDateTime& date);
EcfTime OleDateTimeToEcfTime(const COleDateTime* date);

// The day of an OLE date-time at the given time of day, as an EcfTime
// (the weekday counted from 0 = Sunday): the bounds of a walk by dates.
EcfTime OleDayAt(const COleDateTime& date, u8 hour, u8 minute, u8 second);

// Wraps a signed count of ten-thousandths in a valid currency value.
COleCurrency MakeOleCurrency(std::int64_t tenThousandths);
COleCurrency MakeOleCurrency(const CURRENCY& value);
// A null pointer gives a currency of 0 with status invalid.
COleCurrency MakeOleCurrency(const CURRENCY* value);
// The low eight bytes of an amount (same scale).
COleCurrency MakeOleCurrency(const Int96& amount);
