// OLE date-time and currency conversions (see OleConversions.h).
#include "format/OleConversions.h"

COleDateTime EcfTimeToOleDateTime(EcfTime time) {
  const PackedDateTime p(time);
  return COleDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second);
}

EcfTime OleDayAt(const COleDateTime& date, u8 hour, u8 minute, u8 second) {
  PackedDateTime p{};
  // GetDayOfWeek counts from 1 = Sunday while the packed weekday counts from 0, hence the minus 1.
  p.Set(second, minute, hour, static_cast<u8>(date.GetDay()), static_cast<u8>(date.GetDayOfWeek() - 1),
        static_cast<u8>(date.GetMonth()), static_cast<u16>(date.GetYear()));
  return EcfTime(p);
}

EcfTime OleDateTimeToEcfTime(const COleDateTime& date) {
  // The status is tested before any field is read, because an invalid date has no usable year.
  if (date.GetStatus() != COleDateTime::valid) return kZeroTime;
  const int year = date.GetYear();
  if (year < 1970) return kZeroTime;
  // Years are clamped before packing: 1969 has already given kZeroTime, and 2100 gives
  // kLastEcfTime here.
  if (year > 2099) return kLastEcfTime;
  PackedDateTime p;
  p.Set(static_cast<u8>(date.GetSecond()), static_cast<u8>(date.GetMinute()),
        static_cast<u8>(date.GetHour()), static_cast<u8>(date.GetDay()), 0,
        static_cast<u8>(date.GetMonth()), static_cast<u16>(year));
  return EcfTime(p);
}

EcfTime OleDateTimeToEcfTime(const COleDateTime* date) {
  return date == nullptr ? kZeroTime : OleDateTimeToEcfTime(*date);
}

COleCurrency MakeOleCurrency(std::int64_t tenThousandths) {
  // The count is stored unscaled: 12345 stands for 1.2345.
  return COleCurrency(CURRENCY{tenThousandths});
}

COleCurrency MakeOleCurrency(const CURRENCY& value) { return COleCurrency(value); }

COleCurrency MakeOleCurrency(const CURRENCY* value) {
  if (value == nullptr) {
    COleCurrency c;
    // The status is what tells a null pointer from a genuine amount of 0.
    c.SetStatus(COleCurrency::invalid);
    return c;
  }
  return COleCurrency(*value);
}

// Only the low 64 bits are taken, so an amount outside the signed 64-bit range does not keep its
// value.
COleCurrency MakeOleCurrency(const Int96& amount) { return MakeOleCurrency(amount.Low64()); }
