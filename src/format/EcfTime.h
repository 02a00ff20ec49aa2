// Times of the emulated printer and of the reports.
//
// EcfTime (4 bytes, stored in command records, section headers and the
// printer state):
//
//   OFFSET SIZE FIELD
//   0      4    value  seconds since 1970-01-01 00:00:00 in the printer's own
//                      local time (no time zone, no daylight-saving rule)
//
// Range 0 .. 4,102,444,799 (0xF48656FF) = 2099-12-31 23:59:59. Every sum is
// capped at that value and no difference goes below 0. The value 0 doubles as
// "unset": callers test a time against 0 to see whether it was ever set.
//
// PackedDateTime (8 bytes, the broken-down form for input, output and
// calendar arithmetic):
//
//   OFFSET SIZE FIELD
//   0      1    second   0-59
//   1      1    minute   0-59
//   2      1    hour     0-23
//   3      1    day      1-31
//   4      1    weekday  0 = Sunday .. 6 = Saturday
//   5      1    month    1-12
//   6      2    year     full year, 1970-2099
//
// Worked example: 1,245,076,205 is 15/06/2009 14:30:05, a Monday (weekday 1).
// A year divisible by 4 is a leap year, which is exact for 1970-2099.
#pragma once

#include <cstddef>
#include <type_traits>

#include "format/Types.h"

struct PackedDateTime;

inline constexpr u32 kSecondsPerMinute = 60;
inline constexpr u32 kSecondsPerHour = 3600;
inline constexpr u32 kSecondsPerDay = 86400;
// 2099-12-31 23:59:59, the last representable time; sums stop here.
inline constexpr u32 kEcfTimeMax = 4102444799u;

struct EcfTime {
  u32 value;  // seconds since 1970-01-01 00:00:00, local printer time

  EcfTime() = default;  // unset
  constexpr EcfTime(u32 seconds) : value(seconds) {}
  // The seconds count of a broken-down date and time. The weekday is not
  // used and no field is validated: a day beyond the month's end runs on into
  // the next month, and so does a month beyond 12 into the next year (month
  // 0 is December of the year before). Times before 1970 give 0, times after
  // 2099-12-31 23:59:59 give that last time.
  EcfTime(const PackedDateTime& packed);

  // Unsigned comparisons of the seconds counts (either side may be a u32).
  friend constexpr bool operator==(EcfTime a, EcfTime b) { return a.value == b.value; }
  friend constexpr bool operator!=(EcfTime a, EcfTime b) { return a.value != b.value; }
  friend constexpr bool operator<(EcfTime a, EcfTime b) { return a.value < b.value; }
  friend constexpr bool operator<=(EcfTime a, EcfTime b) { return a.value <= b.value; }
  friend constexpr bool operator>(EcfTime a, EcfTime b) { return a.value > b.value; }
  friend constexpr bool operator>=(EcfTime a, EcfTime b) { return a.value >= b.value; }

  // The sum without wrap-around, capped at kEcfTimeMax.
  constexpr EcfTime operator+(EcfTime other) const { return *this + other.value; }
  constexpr EcfTime operator+(u32 seconds) const {
    const u64 sum = static_cast<u64>(value) + seconds;
    return EcfTime(sum > kEcfTimeMax ? kEcfTimeMax : static_cast<u32>(sum));
  }
  // The difference when the subtrahend is smaller than this value, else 0.
  constexpr EcfTime operator-(EcfTime other) const { return *this - other.value; }
  constexpr EcfTime operator-(u32 seconds) const {
    return EcfTime(seconds < value ? value - seconds : 0u);
  }
  constexpr EcfTime& operator+=(EcfTime other) { return *this = *this + other; }
  constexpr EcfTime& operator-=(EcfTime other) { return *this = *this - other; }
};

static_assert(sizeof(EcfTime) == 4, "EcfTime is stored as 4 bytes");
static_assert(std::is_standard_layout_v<EcfTime>);
static_assert(std::is_trivially_copyable_v<EcfTime>);
static_assert(std::is_trivially_default_constructible_v<EcfTime>);
static_assert(offsetof(EcfTime, value) == 0);

// count x unitSeconds as a span to add or subtract (23 x hour + 59 x minute +
// 59 is the last second of a day); capped at kEcfTimeMax.
constexpr EcfTime MakeTimeSpan(u32 count, u32 unitSeconds) {
  const u64 span = static_cast<u64>(count) * unitSeconds;
  return EcfTime(span > kEcfTimeMax ? kEcfTimeMax : static_cast<u32>(span));
}
constexpr EcfTime MakeTimeSpan(u32 count, EcfTime unit) { return MakeTimeSpan(count, unit.value); }

// The module-wide constants: the zero time and the spans of one minute, one
// hour and one day.
inline constexpr EcfTime kZeroTime{0u};
inline constexpr EcfTime kMinuteSpan{kSecondsPerMinute};
inline constexpr EcfTime kHourSpan{kSecondsPerHour};
inline constexpr EcfTime kDaySpan{kSecondsPerDay};
inline constexpr EcfTime kLastEcfTime{kEcfTimeMax};

// The start (00:00:00) of the day of t.
constexpr EcfTime MidnightOf(EcfTime t) { return EcfTime(t.value - t.value % kSecondsPerDay); }

struct PackedDateTime {
  u8 second;   // 0-59
  u8 minute;   // 0-59
  u8 hour;     // 0-23
  u8 day;      // 1-31
  u8 weekday;  // 0 = Sunday .. 6 = Saturday
  u8 month;    // 1-12
  u16 year;    // full year, 1970-2099

  PackedDateTime() = default;  // unset
  // Breaks a seconds count into the fields, weekday included.
  PackedDateTime(EcfTime time);

  // Stores the seven fields in this order.
  void Set(u8 second, u8 minute, u8 hour, u8 day, u8 weekday, u8 month, u16 year);
  // The eight bytes from the two 32-bit words in which a PackedDateTime
  // travels by value (low: second, minute, hour, day from the lowest byte
  // up; high: weekday, month, then the year in the upper 16 bits).
  static PackedDateTime FromWords(u32 low, u32 high);

  // "dd/mm/yyyy hh:mm:ss": 19 characters and a terminating zero; returns out.
  static constexpr std::size_t kTextSize = 20;
  char* Format(char* out) const;

  // Day, month and year name a real date of 1970-2099 (the time of day and
  // the weekday are not judged).
  bool IsValid() const;

  // The machine's current local time (weekday 0 = Sunday, month 1-12).
  static PackedDateTime Now();
};

static_assert(sizeof(PackedDateTime) == 8, "PackedDateTime is 8 bytes");
static_assert(std::is_standard_layout_v<PackedDateTime>);
static_assert(std::is_trivially_copyable_v<PackedDateTime>);
static_assert(std::is_trivially_default_constructible_v<PackedDateTime>);
static_assert(offsetof(PackedDateTime, second) == 0);
static_assert(offsetof(PackedDateTime, minute) == 1);
static_assert(offsetof(PackedDateTime, hour) == 2);
static_assert(offsetof(PackedDateTime, day) == 3);
static_assert(offsetof(PackedDateTime, weekday) == 4);
static_assert(offsetof(PackedDateTime, month) == 5);
static_assert(offsetof(PackedDateTime, year) == 6);
