// Stand-ins for the framework's OLE date-time and currency values, as the
// database writers use them.
//
// COleDateTime holds a DATE number: days since 1899-12-30 00:00:00 as a
// double, the fraction being the time of day. Before 1899-12-30 the integer
// part counts back and the fraction still counts forward from that day's
// midnight, stored with the sign of the whole (-1.25 is 1899-12-29 06:00).
// Dates of the years 100 to 9999 are accepted; anything else, or a field
// outside its range (month 13, 31 April, hour 24), leaves the value invalid.
// Whole seconds survive every conversion exactly: reading the fields rounds
// to the nearest second.
//
// CURRENCY is a signed 64-bit count of ten-thousandths; COleCurrency adds a
// status. The low eight bytes of an Int96 amount are such a count.
#pragma once

#include <cstdint>
#include <type_traits>

using DATE = double;

struct CURRENCY {
  std::int64_t int64;  // ten-thousandths
};
static_assert(sizeof(CURRENCY) == 8);
static_assert(std::is_trivially_copyable_v<CURRENCY>);

class COleDateTime {
 public:
  enum DateTimeStatus { error = -1, valid = 0, invalid = 1, null = 2 };

  // 1899-12-30 00:00:00, valid.
  COleDateTime() = default;
  // From a DATE number; invalid outside the years 100 to 9999.
  explicit COleDateTime(DATE date);
  COleDateTime(int year, int month, int day, int hour, int minute, int second);

  // Sets the date and time; returns 0 on success and 1 when the fields do
  // not name a date and time of the years 100 to 9999 (the value is then
  // invalid).
  int SetDateTime(int year, int month, int day, int hour, int minute, int second);
  int SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }

  DateTimeStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeStatus status) { m_status = status; }

  // The fields, or -1 when the value is not valid.
  int GetYear() const;
  int GetMonth() const;      // 1-12
  int GetDay() const;        // 1-31
  int GetHour() const;       // 0-23
  int GetMinute() const;     // 0-59
  int GetSecond() const;     // 0-59
  int GetDayOfWeek() const;  // 1 = Sunday .. 7 = Saturday
  int GetDayOfYear() const;  // 1-366
  // The six fields at once; false (nothing written) when the value is not
  // valid.
  bool GetFields(int* year, int* month, int* day, int* hour, int* minute, int* second) const;

  bool operator==(const COleDateTime& other) const {
    return m_status == other.m_status && m_dt == other.m_dt;
  }
  bool operator!=(const COleDateTime& other) const { return !(*this == other); }

  DATE m_dt = 0.0;
  DateTimeStatus m_status = valid;

 private:
  struct Fields {
    int year, month, day, hour, minute, second, weekday, dayOfYear;
  };
  // Breaks m_dt into its fields; false when the value is not valid.
  bool Split(Fields* out) const;
};

class COleCurrency {
 public:
  enum CurrencyStatus { valid = 0, invalid = 1, null = 2 };

  COleCurrency() : m_cur{0}, m_status(valid) {}
  explicit COleCurrency(CURRENCY cur) : m_cur(cur), m_status(valid) {}

  CurrencyStatus GetStatus() const { return m_status; }
  void SetStatus(CurrencyStatus status) { m_status = status; }

  bool operator==(const COleCurrency& other) const {
    return m_status == other.m_status && m_cur.int64 == other.m_cur.int64;
  }
  bool operator!=(const COleCurrency& other) const { return !(*this == other); }

  CURRENCY m_cur;
  CurrencyStatus m_status;
};
