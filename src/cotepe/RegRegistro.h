// CRegRegistro: one line of a register file (records E01 to E21), built
// field by field, and the fixed field tables of the 21 records.
//
// A record writer makes a fresh builder for every line, sets its fields by
// record index (0 = E01 .. 20 = E21) and field number (from 1), then hands it
// to CRegManager::WriteRecordLine, which writes the line and CR LF.
//
// Two layouts, chosen when the builder is made:
//   version 1  fixed columns: every field lands at its start column from the
//              table, whatever the order of the calls; the line always has
//              the record's full length (the table's last start + length).
//   version 2  appended: the fields follow each other in the order of the
//              calls. A field set with a width w (the counters: 9 digits in a
//              version-2 file) is the value read as a decimal integer and
//              written with w digits, zero-padded; any other field takes its
//              table length.
//
// Every field always takes its full width, so no line comes out short or
// misaligned:
//   - a numeric field (kind N) holds its value right-aligned with leading
//     zeros; an empty value gives all zeros;
//   - any other field holds its value left-aligned, followed by blanks; an
//     empty value gives all blanks;
//   - a field that the writer never sets is filled the same way: in its
//     columns (version 1), or after the fields that were set (version 2).
// A value wider than its field is an error: it is logged (record, field,
// value) and SetField answers false. The field keeps its width: a numeric
// field keeps the value's last digits, another field its first characters.
//
// Setting a field again replaces its value (in version 2 the field keeps the
// place of its first setting). A null value sets nothing.
//
// Worked example (E07, version 1): fields "E07", "AB123", "A", "MODEL", then
// field 5 "01.02.03" and field 6 "20240131" give a 62-character line:
//   "E07" + "AB123" and 15 blanks + "A" + "MODEL" and 15 blanks
//   + "01.02.03  " + "20240131".
// The same calls in version 2 give the same line; in version 2 a counter
// field set with width 9 to "123" becomes "000000123".
#pragma once

#include <string>
#include <vector>

#include "format/Types.h"

// The kind of a field in the register layout. It chooses only how a value
// shorter than its field is filled (see above); the writers format the
// values themselves.
enum CotepeFieldKind : u32 {
  kCotepeNumeric = 2,  // "N"
  kCotepeText = 3,     // "X"
  kCotepeDate = 4,     // "D", YYYYMMDD
  kCotepeTime = 5,     // "H", hhmmss
};

// One entry of a field table.
struct CotepeFieldSpec {
  u32 length;  // characters
  u32 start;   // 0-based column in a version-1 line
  u32 kind;    // CotepeFieldKind
  u32 flag;    // not read by any operation
};

inline constexpr u32 kCotepeRecordCount = 21;     // E01 .. E21
inline constexpr u32 kCotepeFieldsPerTable = 24;  // entries of one table
inline constexpr u32 kCotepeMaxLine = 1024;       // no record comes near this

// The field table of a record (index 0 = E01 .. 20 = E21): 24 entries, entry
// k for field k + 1, all zero after the record's last field. Null for an
// index above 20.
const CotepeFieldSpec* CotepeFieldTable(u32 recordIndex);
// The number of fields of a record (0 for an index above 20).
u32 CotepeFieldCount(u32 recordIndex);
// The length of a version-1 line of the record (0 for an index above 20).
u32 CotepeRecordLength(u32 recordIndex);

class CRegRegistro {
 public:
  // An empty line in the file-layout version (1 or 2; any other value is
  // taken as 1).
  explicit CRegRegistro(u32 layoutVersion);
  virtual ~CRegRegistro();
  CRegRegistro(const CRegRegistro&) = default;
  CRegRegistro& operator=(const CRegRegistro&) = default;

  // Sets field fieldNumber (from 1; 0 is taken as 1) of record recordIndex.
  // width: the number of digits of a counter field in version 2 (0: the
  // table length); not used in version 1. All fields of one builder belong
  // to one record: the first call fixes it. False when nothing was set (null
  // value, bad record or field number, another record than the first) or
  // when the value was wider than its field (set, and logged).
  bool SetField(u32 recordIndex, u32 fieldNumber, const char* value, u32 width);
  bool SetField(u32 recordIndex, u32 fieldNumber, const std::string& value, u32 width) {
    return SetField(recordIndex, fieldNumber, value.c_str(), width);
  }

  // The line with every field in place (see the file comment); not
  // terminated by CR LF.
  u32 GetLength() const;
  const char* GetLine() const;

  u32 LayoutVersion() const { return version_; }

 private:
  struct Field {
    std::string text;  // the value at its full width
    bool set = false;
  };

  // Composes line_ from the fields.
  void Compose() const;

  u32 version_;
  i32 record_ = -1;              // record of the first SetField, -1 before it
  std::vector<Field> fields_;    // one per field of the record
  std::vector<u32> order_;       // version 2: field indexes in the order of first setting
  mutable std::string line_;     // composed on demand
  mutable bool dirty_ = true;
};

// Text helpers shared by the record writers and the collectors.

// target receives the first sourceLength characters of source (fewer when
// source ends earlier), then the whole suffix (may be null), cut or padded
// with blanks to targetLength characters, and a zero at target[targetLength]
// (target holds targetLength + 1 bytes).
void FitFieldText(const char* source, u32 sourceLength, char* target, u32 targetLength,
                  const char* suffix);

// A zero-filled number text for a record field: a text shorter than
// width - 1 characters is right-aligned in width - 1 characters with leading
// zeros; a longer one, and the training-mode text "MODO TREINAMEN", are
// kept as they stand. (With width 14, an 11-digit text gains two leading
// zeros and becomes 13 characters; a 14-digit text stays.)
std::string RightAlignWithZeros(const char* text, u32 width);

// Converts a printed text in place for the register file: every byte above
// 0x5F goes through the code page 850 table of the report output
// (Cp850ToCp1252Map); bytes up to 0x5F are kept. Stops at a zero byte or
// after length bytes.
void TranslateCp850Text(char* text, std::size_t length);
