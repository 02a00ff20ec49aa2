// The register-file line builder: field tables, both layouts, full-width
// fields, too-wide values, and the text helpers.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <set>
#include <string>

#include "cotepe/RegFileFields.h"
#include "cotepe/RegManager.h"
#include "cotepe/RegModelTable.h"
#include "cotepe/RegRegistro.h"
#include "support/ScopedCurrentDir.h"
#include "format/LibraryVersion.h"
#include "reports/LogFiles.h"

namespace {

// Takes the length from GetLength() instead of looking for a terminator, so the comparisons below
// also catch a wrong line length and any stray zero byte inside the line.
std::string Line(const CRegRegistro& r) { return std::string(r.GetLine(), r.GetLength()); }

// Resizing also cuts: a text longer than the width loses its end, so an expected value must fit
// its column. Pad("MODEL", 20) gives the five letters and fifteen blanks.
std::string Pad(const std::string& s, std::size_t width, char fill = ' ') {
  std::string out = s;
  out.resize(width, fill);
  return out;
}

// The log is written in the current directory: these run in a fresh one.
using CotepeLogTest = testsupport::InTempDirTest;

// Field tables ------------------------------------------------------------

TEST(CotepeFieldTableTest, RecordLengthsAndFieldCountsFollowTheLayout) {
  // Both arrays are indexed by the zero-based record number, so entry 0 is E01 and entry 20 is
  // E21. The loop runs to kCotepeRecordCount, so a new record needs an entry in both arrays, or
  // the loop reads past their end.
  const u32 lengths[] = {166, 272, 106, 112, 82, 76, 62, 78, 65, 84, 136,
                         101, 72, 191, 267, 90, 80, 80, 191, 142, 106};
  const u32 counts[] = {18, 13, 10, 11, 8, 8, 6, 6, 8, 9, 17, 13, 8, 19, 24, 13, 8, 8, 19, 15, 12};
  for (u32 r = 0; r < kCotepeRecordCount; ++r) {
    EXPECT_EQ(CotepeRecordLength(r), lengths[r]) << "E" << r + 1;
    EXPECT_EQ(CotepeFieldCount(r), counts[r]) << "E" << r + 1;
    // Entries after the last field are all zero.
    const CotepeFieldSpec* table = CotepeFieldTable(r);
    for (u32 k = counts[r]; k < kCotepeFieldsPerTable; ++k) EXPECT_EQ(table[k].length, 0u);
  }
  // Index 21 is the first one after E21. An index out of range gives a null table and a zero
  // length, so a caller has to check before it reads a field.
  EXPECT_EQ(CotepeFieldTable(21), nullptr);
  EXPECT_EQ(CotepeRecordLength(21), 0u);
}

TEST(CotepeFieldTableTest, SpotChecksOfColumnsAndKinds) {
  // The record is counted from zero but the field from one, as in SetField. The start is a
  // zero-based column: E02 field 13 starts at 270 with two digits and so ends exactly at the
  // record's length of 272.
  struct Case {
    u32 record, field, length, start, kind;
  } cases[] = {
      {0, 11, 14, 98, kCotepeNumeric},  {0, 17, 8, 143, kCotepeText},   {1, 8, 120, 112, kCotepeText},
      {1, 13, 2, 270, kCotepeNumeric},  {10, 14, 6, 98, kCotepeNumeric}, {14, 10, 100, 75, kCotepeText},
      {14, 24, 1, 266, kCotepeNumeric}, {19, 9, 15, 61, kCotepeText},    {20, 12, 13, 93, kCotepeNumeric},
      // Labels that follow what the fields hold: a serial number, the kinds
      // 'V'/'P', a date and a time, an amount, a name.
      {7, 6, 20, 58, kCotepeText},      {13, 11, 1, 93, kCotepeText},    {13, 13, 1, 107, kCotepeText},
      {15, 12, 8, 76, kCotepeDate},     {15, 13, 6, 84, kCotepeTime},    {16, 8, 13, 67, kCotepeNumeric},
      {17, 8, 13, 67, kCotepeNumeric},  {20, 9, 15, 64, kCotepeText},
  };
  for (const Case& c : cases) {
    const CotepeFieldSpec& f = CotepeFieldTable(c.record)[c.field - 1];
    EXPECT_EQ(f.length, c.length) << "E" << c.record + 1 << " field " << c.field;
    EXPECT_EQ(f.start, c.start) << "E" << c.record + 1 << " field " << c.field;
    EXPECT_EQ(f.kind, c.kind) << "E" << c.record + 1 << " field " << c.field;
  }
  // E19 is E14 with the same text fields; E18 is E17.
  EXPECT_EQ(0, std::memcmp(CotepeFieldTable(13), CotepeFieldTable(18), sizeof(CotepeFieldSpec) * 24));
  // Compares the raw bytes of 24 entries, the unused zero ones included, so a change to a column
  // or kind in one table of a pair has to be made in the other as well.
  EXPECT_EQ(0, std::memcmp(CotepeFieldTable(16), CotepeFieldTable(17), sizeof(CotepeFieldSpec) * 24));
}

// Version 1 -----------------------------------------------------------------

TEST(CRegRegistroTest, Version1PutsFieldsInTheirColumnsInAnyOrder) {
  // In version 1 the column comes from the field table and not from the order of the calls. The
  // same three fields set forwards and backwards must therefore give equal lines, with field 8 at
  // column 81 in both.
  CRegRegistro a(1), b(1);
  a.SetField(0, 1, "E01", 0);
  a.SetField(0, 2, "SERIAL01", 0);
  a.SetField(0, 8, "20240131", 0);
  b.SetField(0, 8, "20240131", 0);
  b.SetField(0, 2, "SERIAL01", 0);
  b.SetField(0, 1, "E01", 0);
  EXPECT_EQ(Line(a), Line(b));
  const std::string line = Line(a);
  ASSERT_EQ(line.size(), 166u);
  EXPECT_EQ(line.substr(0, 3), "E01");
  EXPECT_EQ(line.substr(3, 20), Pad("SERIAL01", 20));
  EXPECT_EQ(line.substr(81, 8), "20240131");
}

TEST(CRegRegistroTest, UnsetAndEmptyFieldsTakeTheirFullWidth) {
  // Only field 1 set: the line still has the record's length; numeric
  // fields are zeros, the others blanks.
  CRegRegistro only(1);
  // One field is enough to fix the record, and with it the full length of 166. The columns checked
  // below follow from the widths: fields 2 to 9 fill 3 to 94, the three digits of field 10 start
  // at 95 and the fourteen of field 11 at 98.
  only.SetField(0, 1, "E01", 0);
  const std::string line = Line(only);
  ASSERT_EQ(line.size(), 166u);
  EXPECT_EQ(line.substr(3, 92), std::string(92, ' '));   // fields 2 to 9
  EXPECT_EQ(line.substr(95, 17), std::string(17, '0'));  // fields 10 and 11
  EXPECT_EQ(line.substr(112, 3), "   ");                 // field 12
  EXPECT_EQ(line.substr(115, 12), std::string(12, '0')); // fields 13 and 14

  // An empty value is the same as an unset field, in both versions.
  for (u32 version : {1u, 2u}) {
    // Version 2 places fields in the order of the calls, so the empty ones are passed too, to hold
    // their place. The total is 3 + 20 + 1 + 20 + 18 = 62, where the last 18 blanks are field 5
    // (10) and the date in field 6 (8), which stays blank instead of becoming zeros.
    CRegRegistro r(version);
    r.SetField(6, 1, "E07", 0);
    r.SetField(6, 2, "", 0);
    r.SetField(6, 3, "A", 0);
    r.SetField(6, 4, "M", 0);
    r.SetField(6, 5, "", 0);
    r.SetField(6, 6, "", 0);
    EXPECT_EQ(Line(r), "E07" + std::string(20, ' ') + "A" + Pad("M", 20) + std::string(18, ' '))
        << "version " << version;
  }
}

TEST(CRegRegistroTest, NumericValuesAreRightAlignedWithZeros) {
  // The kind in the field table decides the alignment: numeric "7" in three digits becomes "007",
  // while the text "MF" in three columns keeps its blank on the right.
  CRegRegistro r(1);
  r.SetField(0, 10, "7", 0);      // ECF number, 3 digits
  r.SetField(0, 11, "1234", 0);   // CNPJ, 14 digits
  r.SetField(0, 12, "MF", 0);     // text: left-aligned
  const std::string line = Line(r);
  EXPECT_EQ(line.substr(95, 3), "007");
  EXPECT_EQ(line.substr(98, 14), "00000000001234");
  EXPECT_EQ(line.substr(112, 3), "MF ");
}

TEST(CRegRegistroTest, FieldNumberZeroAddressesFieldOneAndBadCallsSetNothing) {
  CRegRegistro r(1);
  // The first successful call also ties the line to its record, here index 6 for E07. That is why
  // the call for index 7 further down is refused although the index itself exists.
  EXPECT_TRUE(r.SetField(6, 0, "E07", 0));
  EXPECT_EQ(Line(r).substr(0, 3), "E07");
  EXPECT_FALSE(r.SetField(6, 2, nullptr, 0));
  EXPECT_FALSE(r.SetField(6, 7, "x", 0));     // E07 has six fields
  EXPECT_FALSE(r.SetField(7, 2, "x", 0));     // another record than the first
  EXPECT_FALSE(r.SetField(21, 1, "E22", 0));
  // The refused calls must leave no trace: the line is still the three characters of field 1 and
  // 59 blanks, 62 in all.
  EXPECT_EQ(Line(r), "E07" + std::string(59, ' '));

  CRegRegistro none(1);
  // Without any field set no record is chosen yet, so there is no length to fill and the line is
  // empty.
  EXPECT_EQ(none.GetLength(), 0u);
}

TEST(CRegRegistroTest, SettingAFieldAgainReplacesItWhole) {
  for (u32 version : {1u, 2u}) {
    CRegRegistro r(version);
    // Fields 1 to 4 go in first so that field 5 starts at the same column in both versions: 3 + 20
    // + 1 + 20 = 44.
    for (u32 field = 1; field <= 4; ++field) r.SetField(6, field, "", 0);
    // Fills all ten columns, so that any character the shorter second value failed to blank would
    // show. In version 2 the second call must also reuse the field's place; appending it again
    // would leave the old digits at column 44.
    r.SetField(6, 5, "0123456789", 0);
    r.SetField(6, 5, "AB", 0);  // no characters of the first value remain
    r.SetField(6, 6, "20240101", 0);
    EXPECT_EQ(Line(r).substr(3 + 41, 18), "AB        20240101") << "version " << version;
  }
}

// Version 2 -----------------------------------------------------------------

TEST(CRegRegistroTest, Version2AppendsInCallOrder) {
  CRegRegistro r(2);
  r.SetField(0, 1, "E01", 0);
  r.SetField(0, 2, "ABCDE", 0);
  EXPECT_EQ(Line(r).substr(0, 23), "E01ABCDE" + std::string(15, ' '));

  // Call order decides: field 3 after field 4.
  CRegRegistro order(2);
  order.SetField(6, 1, "E07", 0);
  order.SetField(6, 2, "S", 0);
  order.SetField(6, 4, "MODEL", 0);
  // Field 3 is set after field 4, so its single character lands at column 43, behind the twenty of
  // field 4, and not at column 23 where version 1 has it.
  order.SetField(6, 3, "A", 0);
  order.SetField(6, 5, "V", 0);
  order.SetField(6, 6, "20240101", 0);
  EXPECT_EQ(Line(order), "E07" + Pad("S", 20) + Pad("MODEL", 20) + "A" + Pad("V", 10) + "20240101");
}

TEST(CRegRegistroTest, Version2CountersTakeTheGivenWidth) {
  // The value is read as a number: leading blanks are skipped, reading stops at the first other
  // character, and no digits at all count as zero. None of these is an error; the result is false
  // just when the digits exceed the width.
  struct Case {
    const char* value;
    u32 width;
    const char* expected;
    bool fits;
  } cases[] = {
      {"123", 9, "000000123", true},
      {"000123", 9, "000000123", true},
      {"  42", 6, "000042", true},
      {"12ab", 6, "000012", true},
      {"", 9, "000000000", true},
      {"abc", 6, "000000", true},
      {"999999999", 9, "999999999", true},
      {"99999999999999", 9, "999999999", false},  // wider than 9: logged, low digits kept
      {"1234567", 6, "234567", false},
  };
  for (const Case& c : cases) {
    CRegRegistro r(2);
    r.SetField(10, 1, "E11", 0);
    // A false result still writes the field: "1234567" in six digits keeps "234567", so the
    // columns after it do not shift.
    EXPECT_EQ(r.SetField(10, 7, c.value, c.width), c.fits) << c.value;
    // Field 7 is the second one set, so in version 2 it begins at column 3, right behind "E11".
    EXPECT_EQ(Line(r).substr(3, std::strlen(c.expected)), c.expected) << c.value;
  }
  // Version 1 takes the table's width and ignores the given one.
  CRegRegistro v1(1);
  // Six digits at column 56 come from the table, so the 9 passed here has no effect.
  v1.SetField(10, 7, "123", 9);
  EXPECT_EQ(Line(v1).substr(56, 6), "000123");
}

TEST_F(CotepeLogTest, AValueWiderThanItsFieldIsLoggedAndKeepsTheWidth) {
  CRegRegistro r(1);
  r.SetField(6, 1, "E07", 0);
  // Too wide a text keeps its beginning and too wide a number its end, and both return false. The
  // cut protects the neighbour: field 5 covers columns 44 to 53 and the date starts at 54.
  EXPECT_FALSE(r.SetField(6, 5, "ABCDEFGHIJKL", 0));  // text: first ten characters
  EXPECT_FALSE(r.SetField(6, 2, std::string(25, 'S').c_str(), 0));
  const std::string line = Line(r);
  ASSERT_EQ(line.size(), 62u);
  EXPECT_EQ(line.substr(44, 10), "ABCDEFGHIJ");
  EXPECT_EQ(line.substr(54, 8), std::string(8, ' '));  // the next field untouched

  CRegRegistro n(1);
  EXPECT_FALSE(n.SetField(0, 10, "1234", 0));  // number: last three digits
  EXPECT_EQ(Line(n).substr(95, 3), "234");

  // The log has to name the record and field and carry the whole value, since the line itself
  // holds just the cut one.
  const std::string log = Log();
  EXPECT_NE(log.find("E07, campo 5"), std::string::npos) << log;
  EXPECT_NE(log.find("ABCDEFGHIJKL"), std::string::npos);
  EXPECT_NE(log.find("E01, campo 10"), std::string::npos);
}

// Text helpers ----------------------------------------------------------------

TEST(CotepeTextHelpersTest, FitFieldText) {
  // The buffer is filled with 'x' first, so the comparison over seven bytes proves that the blank
  // padding and the terminator were really written. A target therefore needs one byte more than
  // the width.
  char target[8];
  std::memset(target, 'x', sizeof target);
  FitFieldText("ABCDEF", 3, target, 6, "zz");
  EXPECT_EQ(std::string(target, 7), std::string("ABCzz \0", 7));

  // The count is an upper limit: the source ends after two characters, and the suffix gets the two
  // columns left of four. A null suffix, as in the next call, adds nothing.
  FitFieldText("AB", 5, target, 4, "123456");  // source ends early, suffix cut
  EXPECT_STREQ(target, "AB12");
  FitFieldText("ABCDEFG", 7, target, 3, nullptr);
  EXPECT_STREQ(target, "ABC");
}

TEST(CotepeTextHelpersTest, RightAlignWithZeros) {
  // Zeros fill up to one character less than the given width: eleven digits with 14 get two zeros
  // and make thirteen. Anything of thirteen or more characters comes back unchanged and is not
  // cut, and an empty text becomes thirteen zeros.
  EXPECT_EQ(RightAlignWithZeros("12345678901", 14), "0012345678901");
  EXPECT_EQ(RightAlignWithZeros("1234567890123", 14), "1234567890123");
  EXPECT_EQ(RightAlignWithZeros("12345678901234", 14), "12345678901234");
  EXPECT_EQ(RightAlignWithZeros("123456789012345", 14), "123456789012345");
  EXPECT_EQ(RightAlignWithZeros("MODO TREINAMEN", 14), "MODO TREINAMEN");
  EXPECT_EQ(RightAlignWithZeros("", 14), "0000000000000");
}

TEST(CotepeTextHelpersTest, Cp850TranslationFollowsTheCodePagesWithTheListedExceptions) {
  // The exceptions to the code page 850 -> 1252 mapping.
  std::set<int> blank = {0x60, 0x7F, 0x8F, 0x9F, 0xFF};
  std::set<int> underscore = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xF2, 0xFE};
  std::set<int> brokenBar = {0xB3, 0xB4, 0xB9, 0xBA, 0xCC};
  std::set<int> plus = {0xBB, 0xBC, 0xBF, 0xC0, 0xC3, 0xC5, 0xC8, 0xC9, 0xCE, 0xD9, 0xDA};
  std::set<int> minus = {0xC1, 0xC2, 0xC4, 0xCA, 0xCB, 0xCD};

  // iconv_open takes the target code page first and reports failure as -1 cast to iconv_t, not as
  // null.
  iconv_t cd = iconv_open("CP1252", "CP850");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // Starts at 1 because a zero byte ends the text.
  for (int b = 1; b <= 255; ++b) {
    char text[2] = {static_cast<char>(b), 0};
    TranslateCp850Text(text, 1);
    // Plain char may be signed; without the cast a byte from 0x80 up would compare as a negative
    // number.
    const int got = static_cast<u8>(text[0]);
    if (b <= 0x5F) {
      EXPECT_EQ(got, b) << "byte " << b;
    } else if (blank.count(b)) {
      EXPECT_EQ(got, ' ') << "byte " << b;
    } else if (underscore.count(b)) {
      EXPECT_EQ(got, '_') << "byte " << b;
    } else if (brokenBar.count(b)) {
      EXPECT_EQ(got, 0xA6) << "byte " << b;
    } else if (plus.count(b)) {
      EXPECT_EQ(got, '+') << "byte " << b;
    } else if (minus.count(b)) {
      EXPECT_EQ(got, '-') << "byte " << b;
    } else if (b == 0xD5) {
      EXPECT_EQ(got, 'i');
    } else {
      char in = static_cast<char>(b), out[4] = {};
      char* inp = &in;
      char* outp = out;
      std::size_t inLeft = 1, outLeft = sizeof out;
      // The call with null buffers puts the converter back in its initial state, so one byte's
      // result cannot depend on the byte before it.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // iconv moves the pointers and counts down the lengths, hence fresh ones for each byte. A
      // byte without a CP1252 counterpart would fail here, so it has to be handled in one of the
      // branches above.
      ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<std::size_t>(-1)) << b;
      EXPECT_EQ(got, static_cast<u8>(out[0])) << "byte " << b;
    }
  }
  iconv_close(cd);

  // A text is translated up to its end or the given length.
  char text[] = "a\x82" "b\x82";
  // Only the first three bytes are translated, so the second 0x82 stays as it is. The literals are
  // split because 'b' is a hex digit and would otherwise be read as part of the escape.
  TranslateCp850Text(text, 3);
  EXPECT_EQ(std::string(text), "a\xE9" "b\x82");
}

TEST(CotepeTextHelpersTest, DatesAndTimesOfTheRecords) {
  char date[9], time[7];
  // The times count seconds from the start of 1970: 0 is the first day, and 86399, one less than
  // 24 * 3600, is its last second.
  const EcfTime zero(0u), lastSecond(86399u);
  CRegManager::FormatDate(&zero, date);
  CRegManager::FormatTime(&lastSecond, time);
  EXPECT_STREQ(date, "19700101");
  EXPECT_STREQ(time, "235959");

  struct Case {
    const char* date;
    const char* time;
    bool valid;
  } cases[] = {
      {"20240229", "235959", true},
      {"20230229", "000000", false},  // not a leap year
      {"00000000", "000000", false},
      {"        ", "000000", false},
      {"2024030", "000000", false},   // ends early
      {"20240301", "2400", false},
      {nullptr, "000000", false},
  };
  for (const Case& c : cases) {
    COleDateTime value;
    // The outcome is in the status of the value. Impossible days, blanks, texts that end early and
    // a null date must all leave it other than valid.
    CRegManager::MakeDateTime(&value, c.date, c.time);
    EXPECT_EQ(value.GetStatus() == COleDateTime::valid, c.valid) << (c.date ? c.date : "null");
  }
  COleDateTime value;
  // Every part of the time has a different value, so swapped or shifted digits would show.
  CRegManager::MakeDateTime(&value, "20240301", "123456");
  EXPECT_EQ(value.GetYear(), 2024);
  EXPECT_EQ(value.GetMonth(), 3);
  EXPECT_EQ(value.GetDay(), 1);
  EXPECT_EQ(value.GetHour(), 12);
  EXPECT_EQ(value.GetMinute(), 34);
  EXPECT_EQ(value.GetSecond(), 56);
}

TEST(CotepeTextHelpersTest, NoLineIsWrittenWithoutAnOpenRegisterFile) {
  CRegManager manager;
  CRegRegistro line(1);
  line.SetField(6, 1, "E07", 0);
  // The line itself is complete; the write is refused because this manager has no register file
  // open.
  EXPECT_FALSE(manager.WriteRecordLine(line));
}

// Model table ---------------------------------------------------------------

TEST(CotepeModelTableTest, LooksModelsUpByTheRowNamePrefix) {
  struct Case {
    const char* model;
    i32 row;
  } cases[] = {
      {"RQ-7300 LN KZ", 11},
      {"RQ-7300 LN KZ       ", 11},
      {"RQ-7300 LN KZ II", 11},
      {"RQ-7300", -1},          // only the beginning of a row's name
      {"RQ-31 KZ W VV", 6},     // not row 0: "RQ-31 KZ VV" does not begin it
      {"7193-XP9", 17},
      {"RQ-9600 LN KZ", -1},    // the large models have no row
      {"RQ-8400 LN KZ", -1},
      {"", -1},
      {nullptr, -1},
  };
  // The row's name must be a prefix of the model, not the reverse. Trailing blanks or " II" after
  // the name still match, while the shorter "RQ-7300" finds no row.
  for (const Case& c : cases) EXPECT_EQ(FindCotepeModel(c.model), c.row) << (c.model ? c.model : "null");
  // The flag is tied to the row position: 0 for rows 0 to 9, 1 from row 10 on. Inserting a row
  // shifts this boundary and the row numbers expected above.
  for (u32 row = 0; row < kCotepeModelCount; ++row)
    EXPECT_EQ(kCotepeModelTable[row].mfdFlag, row >= 10 ? 1u : 0u) << row;
}

// Library version -------------------------------------------------------------

TEST(LibraryVersionTest, FourPartsOfTwoDigits) {
  // Each part takes two digits with a leading zero, so 2, 1, 2, 17 are joined as 02 01 02 17.
  EXPECT_EQ(FormatLibraryVersionText({2, 1, 2, 17}), "02010217");
  EXPECT_EQ(FormatLibraryVersionText({1, 0, 0, 0}), "01000000");
  const LibraryVersion v = GetLibraryVersion();
  EXPECT_EQ(LibraryVersionText(), FormatLibraryVersionText(v));
  // The major number and the revision must agree with the macros the test is built with, so
  // library and test have to be built with the same version settings.
  EXPECT_EQ(v.major, static_cast<u32>(TAVI_VERSION_MAJOR));
  EXPECT_EQ(v.revision, static_cast<u32>(TAVI_VERSION_TWEAK));
}

}  // namespace
