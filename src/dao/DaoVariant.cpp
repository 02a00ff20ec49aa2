/*
 * Carries currency and date values in and out of the variant and compares variants. The type tag
 * vt decides which member holds the value, so each method tests it before reading. Nothing is
 * converted between types, apart from GetInteger widening the integer types.
 */
#include "dao/DaoVariant.h"

COleVariant::COleVariant(const COleCurrency& value) {
  if (value.GetStatus() == COleCurrency::null) {
    vt = VT_NULL;
    return;
  }
  vt = VT_CY;
  cyVal = value.m_cur;
}

COleVariant::COleVariant(const COleDateTime& value) {
  if (value.GetStatus() == COleDateTime::null) {
    vt = VT_NULL;
    return;
  }
  vt = VT_DATE;
  date = value.m_dt;
  // Keeps an invalid date apart from a Null one: it stays VT_DATE with the flag off, and
  // GetDateTime gives it back as invalid.
  dateValid = value.GetStatus() == COleDateTime::valid;
}

// For any other type, Null included, returns false and leaves *out untouched. True gives 1, not
// the -1 of an OLE VARIANT_TRUE.
bool COleVariant::GetInteger(std::int64_t* out) const {
  switch (vt) {
    case VT_BOOL: *out = boolVal ? 1 : 0; return true;
    case VT_UI1: *out = bVal; return true;
    case VT_I2: *out = iVal; return true;
    case VT_I4: *out = lVal; return true;
    case VT_I8: *out = llVal; return true;
    default: return false;
  }
}

COleDateTime COleVariant::GetDateTime() const {
  COleDateTime result;
  if (vt == VT_DATE && dateValid) return COleDateTime(date);
  result.SetStatus(vt == VT_NULL ? COleDateTime::null : COleDateTime::invalid);
  return result;
}

COleCurrency COleVariant::GetCurrency() const {
  if (vt == VT_CY) return COleCurrency(cyVal);
  COleCurrency result;
  result.SetStatus(vt == VT_NULL ? COleCurrency::null : COleCurrency::invalid);
  return result;
}

// Types must match first: a VT_I2 of 5 differs from a VT_I4 of 5, and empty differs from Null. Two
// Nulls are equal here, unlike in SQL.
bool COleVariant::operator==(const COleVariant& other) const {
  if (vt != other.vt) return false;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL: return true;
    case VT_BOOL: return boolVal == other.boolVal;
    case VT_UI1: return bVal == other.bVal;
    case VT_I2: return iVal == other.iVal;
    case VT_I4: return lVal == other.lVal;
    case VT_I8: return llVal == other.llVal;
    case VT_R4: return fltVal == other.fltVal;
    case VT_R8: return dblVal == other.dblVal;
    case VT_CY: return cyVal.int64 == other.cyVal.int64;
    case VT_DATE: return date == other.date && dateValid == other.dateValid;
    case VT_BSTR: return strVal == other.strVal;
    default: return bytes == other.bytes;
  }
}
