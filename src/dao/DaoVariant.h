// The value that DAO fields take and give: a small stand-in for the
// framework's variant.
//
// A variant holds nothing (empty), Null, or one value of a type code: a
// boolean, an unsigned byte, a 16- or 32-bit integer, a 64-bit integer (only
// read back from columns that are no DAO field), a single or double float, a
// currency (ten-thousandths), a date (an OLE DATE number), a text (code page
// 1252, as Jet keeps texts) or an array of bytes (VT_ARRAY | VT_UI1, the value
// of a Long Binary field).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/OleTypes.h"

enum VarType : std::uint16_t {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_UI1 = 17,
  VT_I8 = 20,
  VT_ARRAY = 0x2000,
};

class COleVariant {
 public:
  COleVariant() = default;  // empty
  explicit COleVariant(std::uint8_t value) : vt(VT_UI1), bVal(value) {}
  explicit COleVariant(std::int16_t value) : vt(VT_I2), iVal(value) {}
  explicit COleVariant(std::int32_t value) : vt(VT_I4), lVal(value) {}
  explicit COleVariant(float value) : vt(VT_R4), fltVal(value) {}
  explicit COleVariant(double value) : vt(VT_R8), dblVal(value) {}
  explicit COleVariant(const COleCurrency& value);
  // A date-time of status null gives Null; any other status keeps the status
  // so that a field refuses an invalid date.
  explicit COleVariant(const COleDateTime& value);
  explicit COleVariant(const char* text) : vt(VT_BSTR), strVal(text != nullptr ? text : "") {}
  explicit COleVariant(const std::string& text) : vt(VT_BSTR), strVal(text) {}
  explicit COleVariant(const std::vector<std::uint8_t>& data)
      : vt(VT_ARRAY | VT_UI1), bytes(data) {}
  explicit COleVariant(std::vector<std::uint8_t>&& data) : vt(VT_ARRAY | VT_UI1), bytes(std::move(data)) {}

  static COleVariant Null() {
    COleVariant v;
    v.vt = VT_NULL;
    return v;
  }
  static COleVariant Boolean(bool value) {
    COleVariant v;
    v.vt = VT_BOOL;
    v.boolVal = value;
    return v;
  }
  static COleVariant Int64(std::int64_t value) {
    COleVariant v;
    v.vt = VT_I8;
    v.llVal = value;
    return v;
  }

  bool IsNull() const { return vt == VT_NULL; }
  bool IsEmpty() const { return vt == VT_EMPTY; }
  bool IsBytes() const { return vt == (VT_ARRAY | VT_UI1); }

  // The value as an integer when it is one of the integer or boolean types
  // (a boolean gives 1 or 0); false otherwise.
  bool GetInteger(std::int64_t* out) const;
  // The date-time of a VT_DATE value (null status for Null, invalid for any
  // other type).
  COleDateTime GetDateTime() const;
  // The currency of a VT_CY value (status null for Null, invalid otherwise).
  COleCurrency GetCurrency() const;

  bool operator==(const COleVariant& other) const;
  bool operator!=(const COleVariant& other) const { return !(*this == other); }

  std::uint16_t vt = VT_EMPTY;
  bool boolVal = false;
  std::uint8_t bVal = 0;
  std::int16_t iVal = 0;
  std::int32_t lVal = 0;
  std::int64_t llVal = 0;
  float fltVal = 0.0f;
  double dblVal = 0.0;
  CURRENCY cyVal{0};
  DATE date = 0.0;
  bool dateValid = true;  // a VT_DATE made from an invalid COleDateTime
  std::string strVal;     // VT_BSTR, code page 1252
  std::vector<std::uint8_t> bytes;  // VT_ARRAY | VT_UI1
};
