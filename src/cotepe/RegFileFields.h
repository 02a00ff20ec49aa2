// Small helpers of the register-file writers: the texts of record fields,
// read within their own widths, and the printer-model lookup.
//
// The records keep their texts in fixed fields, most ending with a zero
// byte, some filled to the last byte (a counter field that was never set
// holds "0000000", the gross sale of a Z reduction 14 digits and a '0').
// A writer takes each text over the characters that the record formats
// there (6 for a counter, 2 for a user number, 8 for a date ...), up to a
// zero byte, never past its field.
#pragma once

#include <cstddef>
#include <string>

#include "format/FieldHelpers.h"
#include "format/Types.h"

// The text of a field: at most count characters, up to the first zero byte.
inline std::string FieldText(const char* field, std::size_t count) {
  return std::string(field, BoundedLength(field, count));
}
template <std::size_t N>
inline std::string FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}

// A one-character field; empty for a zero byte.
inline std::string CharText(char c) { return c == '\0' ? std::string() : std::string(1, c); }

// The text, or the fallback when it is empty.
inline std::string OrDefault(const std::string& text, const char* fallback) {
  return text.empty() ? std::string(fallback) : text;
}

// The decimal value of a text as the C library reads it (leading blanks and
// a sign, digits up to the first other character, 0 without digits),
// saturated to the i64 range.
i64 DecimalValue(const std::string& text);

// "%06d" of a number.
std::string SixDigits(i64 value);

// The text translated for the register file (TranslateCp850Text).
std::string TranslatedText(std::string text);

// The row of the printer-model table whose whole name begins modelName, or
// -1 (also for a null or empty modelName). "RQ-7300 LN KZ" followed by
// blanks or more characters is row 11; "RQ-7300" alone is no row.
i32 FindCotepeModel(const char* modelName);
