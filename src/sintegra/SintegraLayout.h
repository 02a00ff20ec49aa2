// The records of the Sintegra file: the record buffer, the layout tables of
// the nine record types and the rules by which values become field texts.
//
// A Sintegra file is a text of fixed-width records, each 126 characters
// followed by CR LF (128 bytes written per record). A record is built in a
// SintegraRecordBuffer: cleared to blanks, then each field set through the
// layout table of its type, which gives the field's offset, width and kind
// (N numeric, X alphanumeric). The tables follow the published layouts of
// the records; positions that no field covers stay blank:
//
//   INDEX  RECORD  FIELDS  COVERED     BLANK
//   0      60M     12      0..88       89..125
//   1      60A     6       0..46       47..125
//   2      60D     10      0..106      107..125
//   3      60I     13      0..109      110..125
//   4      60R     8       0..71       72..125
//   5      75      11      0..125      -
//   6      90      6       0..39, 125  40..124
//   7      10      12      0..125      -
//   8      11      8       0..125      -
//
// How a value fills its field (SetSintegraRecordField):
//   X  the text from the left, blanks after it.
//   N  the digits right-aligned, zeros in front ("42" in a field of 5 is
//      "00042"); blanks around the value are dropped first. This holds for
//      every numeric field, the CNPJ of record 10 and the CEP of record 11
//      included, as the tax validators read them.
// A value longer than its field is cut to the field's width from the left,
// and the cut is logged. Every character of the field is written, so a
// buffer reused for the next record keeps nothing of the field's old text.
//
// Value rules (each gives exactly the field's width):
//   amount, w digits    the four-decimal Int96 in hundredths, cut (never
//                       rounded): 1234.5678 in 16 digits is
//                       0000000000123456; 0.0099 is all zeros
//   quantity, w digits  the same in thousandths: 2.5 in 13 digits is
//                       0000000002500
//   count, w digits     the decimal number, zeros in front: 42 in 5 is
//                       00042; a longer number keeps its first w digits
//   number text, w      the caller's telephone, fax or CEP: the separators
//                       ".-,/ ()" removed and as many zeros put in front,
//                       then zeros in front up to w, and the last w
//                       characters: "(11) 5555-1234" in 10 is 1155551234
//   date                "%Y%m%d" (or another format of %Y, %m and %d)
// A value that does not fit (more digits than the field, a negative amount,
// a digit lost from a number text) is logged and written as the rule cuts
// it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "format/EcfTime.h"
#include "format/Int96.h"
#include "format/Types.h"
#include "platform/OleTypes.h"

inline constexpr std::size_t kSintegraRecordLength = 126;  // characters of a record

struct SintegraRecordBuffer {
  char text[kSintegraRecordLength];  // the record's characters
  char lineEnd[2];                   // CR LF
};
static_assert(sizeof(SintegraRecordBuffer) == 128);
static_assert(std::is_standard_layout_v<SintegraRecordBuffer>);
static_assert(std::is_trivially_copyable_v<SintegraRecordBuffer>);

enum : u32 {
  kSintegraNumeric = 0,  // N
  kSintegraText = 1,     // X
};

struct SintegraLayoutField {
  u32 field;   // number of the field, from 0 (equals its index in the table)
  u32 width;   // characters
  u32 offset;  // first character, from 0
  u32 kind;    // kSintegraNumeric or kSintegraText
};

// Layout indexes of the record types.
enum : u32 {
  kLayout60M = 0,
  kLayout60A = 1,
  kLayout60D = 2,
  kLayout60I = 3,
  kLayout60R = 4,
  kLayout75 = 5,
  kLayout90 = 6,
  kLayout10 = 7,
  kLayout11 = 8,
  kSintegraLayoutCount = 9,
};

struct SintegraLayout {
  const char* record;                 // "60M", "10", ...
  const SintegraLayoutField* fields;  // entry n describes field n
  u32 count;
};

// The nine layout tables, by layout index.
extern const SintegraLayout SintegraLayoutTable[kSintegraLayoutCount];

// Fills the 126 characters with blanks and puts CR LF after them.
void NewSintegraRecord(SintegraRecordBuffer* record);

// Sets field `field` of a record of layout layoutIndex from value, as the
// header tells. A layout index above 8 does nothing; a field number outside
// the layout does nothing and is logged.
void SetSintegraRecordField(SintegraRecordBuffer* record, u32 layoutIndex, u16 field,
                            std::string_view value);

// The value rules. Each text has exactly width characters.
std::string SintegraAmountText(const Int96& amount, u32 width);
std::string SintegraQuantityText(const Int96& quantity, u32 width);
std::string SintegraCountText(u32 value, u32 width);
std::string SintegraNumberText(const std::string& text, u32 width);

// The same texts as SintegraAmountText, SintegraQuantityText and
// SintegraCountText, made in a caller's buffer of kSintegraDigitsBuffer
// characters (for the writers that format a record per item) and valid
// while it is.
inline constexpr std::size_t kSintegraDigitsBuffer = 48;
std::string_view SintegraAmountDigits(const Int96& amount, u32 width, char* buffer);
std::string_view SintegraQuantityDigits(const Int96& quantity, u32 width, char* buffer);
std::string_view SintegraCountDigits(u32 value, u32 width, char* buffer);

// The date of an OLE date-time in a format of %Y, %m and %d ("%Y%m%d",
// "%m%Y"); "" for an invalid date.
std::string SintegraDateText(const COleDateTime& date, const char* format = "%Y%m%d");

// The date of a printer time as YYYYMMDD and a terminating zero.
void EcfTimeToDateText(const EcfTime* time, char out[9]);

// An OLE currency (a signed count of ten-thousandths) as an amount of the
// same scale; a negative count stays negative.
Int96 OleCurrencyToInt96(const COleCurrency* value);

// The rate text of a programmed ICMS rate in hundredths of a percent: four
// digits, "1800" for 18.00 % and "0700" for 7.00 %, and a terminating zero.
// A rate above 99.99 % does not fit: logged, and its first four digits kept.
void SintegraRateText(u16 rate, char out[5]);

// The log line of a value that does not fit its field.
// (where: the field or the kind of value, for the reader of the log).
void LogSintegraFieldMisfit(const std::string& value, u32 width, const std::string& where);
