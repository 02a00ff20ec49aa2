/*
 * Runs a query or opens a table in SQLite, holds the whole result in memory as typed variants and
 * writes changed rows back one at a time. Open turns the source into query text, or takes it from
 * a plan the database keeps, and Load prepares, binds and steps it into rows that the Move methods
 * and GetFieldValue then work on. A write starts with AddNew or Edit, gathers converted values
 * through SetFieldValue and ends in Update, which binds them to an INSERT or to an UPDATE by
 * rowid. Moving, CancelUpdate and a successful Requery drop the gathered values. The free
 * functions carry what this rests on: Jet's TOP turned into LIMIT, and variants turned into stored
 * values and back.
 */
#include "dao/DaoRecordset.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "dao/SqliteApi.h"

namespace platform::dao {
namespace {

constexpr const char* kSource = "DAO.Recordset";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Case-insensitive keyword at position i, followed by a blank, '(' or the end.
bool KeywordAt(const std::string& s, std::size_t i, const char* word) {
  // Only the text is raised to upper case, so word must be given in capitals. The character after
  // the word decides too: "select(" matches SELECT, "SELECTED" does not.
  std::size_t k = 0;
  for (; word[k] != 0; ++k) {
    if (i + k >= s.size() ||
        std::toupper(static_cast<unsigned char>(s[i + k])) != static_cast<unsigned char>(word[k])) {
      return false;
    }
  }
  return i + k == s.size() || IsBlank(s[i + k]) || s[i + k] == '(';
}

std::size_t SkipBlanks(const std::string& s, std::size_t i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
  return i;
}

bool IsNameChar(char c) {
  // Bytes from 0x80 up count as letters, so an unquoted name with accented code page 1252
  // characters is read whole.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// A plain name, or one in double quotes; *end is set after it.
bool ReadName(const std::string& s, std::size_t i, std::string* name, std::size_t* end) {
  // *name is overwritten even when the result is false; *end is set only on success.
  name->clear();
  if (i < s.size() && s[i] == '"') {
    for (std::size_t k = i + 1; k < s.size(); ++k) {
      if (s[k] == '"') {
        // A doubled quote inside the name stands for one quote: "a""b" reads as a"b. A single one
        // ends the name.
        if (k + 1 < s.size() && s[k + 1] == '"') {
          *name += '"';
          ++k;
          continue;
        }
        *end = k + 1;
        return !name->empty();
      }
      *name += s[k];
    }
    // The closing quote never came.
    return false;
  }
  std::size_t k = i;
  while (k < s.size() && IsNameChar(s[k])) *name += s[k++];
  // A leading digit means a number, not a name, so a select list such as "1, 2" is not taken for
  // columns.
  if (name->empty() || std::isdigit(static_cast<unsigned char>((*name)[0])) != 0) return false;
  *end = k;
  return true;
}

// Position of a keyword outside quotes and parentheses, or npos.
std::size_t FindTopLevelKeyword(const std::string& s, std::size_t from, const char* word) {
  int depth = 0;
  char quote = 0;
  for (std::size_t i = from; i < s.size(); ++i) {
    const char c = s[i];
    if (quote != 0) {
      // A doubled quote inside a literal closes it here and opens it again at the next character,
      // so 'it''s' is skipped correctly without a special case.
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && (i == 0 || IsBlank(s[i - 1])) && KeywordAt(s, i, word)) {
      return i;
    }
  }
  return std::string::npos;
}

[[noreturn]] void ThrowConversion(const std::string& field) {
  Throw(3421, kSource, "Data type conversion error. (" + field + ")");
}

[[noreturn]] void ThrowOverflow(const std::string& field) {
  Throw(3349, kSource, "Numeric field overflow. (" + field + ")");
}

// A number of any numeric variant as a double (false for the others).
bool AsDouble(const COleVariant& v, double* out) {
  // Texts are not parsed here: a VT_BSTR gives false, and callers turn that into a conversion
  // error.
  std::int64_t i = 0;
  if (v.vt == VT_BOOL) {
    *out = v.boolVal ? -1.0 : 0.0;  // DAO's True is -1
    return true;
  }
  if (v.GetInteger(&i)) {
    *out = static_cast<double>(i);
    return true;
  }
  if (v.vt == VT_R4) *out = v.fltVal;
  else if (v.vt == VT_R8) *out = v.dblVal;
  else if (v.vt == VT_CY) *out = static_cast<double>(v.cyVal.int64) / 10000.0;
  else return false;
  // An infinity or NaN gives false although *out has been set, so *out counts only when the result
  // is true.
  return std::isfinite(*out);
}

// A whole number for an integer field: integers as they are (True is -1),
// floats and currency rounded half to even, decimal texts parsed.
std::int64_t AsWhole(const COleVariant& v, const std::string& field) {
  std::int64_t i = 0;
  if (v.vt == VT_BOOL) return v.boolVal ? -1 : 0;
  if (v.GetInteger(&i)) return i;
  if (v.vt == VT_CY) {
    // Currency is an integer count of ten-thousandths. Division truncates toward zero and r takes
    // the sign of the value: 2.5 is 25000, q = 2 and r = 5000, and as q is even the result is 2;
    // 3.5 gives q = 3, which is odd, so 4; -3.5 gives q = -3, r = -5000 and so -4.
    const std::int64_t q = v.cyVal.int64 / 10000, r = v.cyVal.int64 % 10000;
    if (r > 5000 || (r == 5000 && (q & 1) != 0)) return q + 1;
    if (r < -5000 || (r == -5000 && (q & 1) != 0)) return q - 1;
    return q;
  }
  if (v.vt == VT_BSTR) {
    const std::string& t = v.strVal;
    std::size_t k = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    // An empty text or a lone sign has no digits to read. The sign counts toward the 19
    // characters.
    if (k == t.size() || t.size() > 19) ThrowConversion(field);
    // Only digits may follow the sign: "12.0", "1e3" and " 5" are conversion errors, not rounded
    // or trimmed.
    for (std::size_t j = k; j < t.size(); ++j) {
      if (std::isdigit(static_cast<unsigned char>(t[j])) == 0) ThrowConversion(field);
    }
    return std::stoll(t);
  }
  double d = 0.0;
  if (!AsDouble(v, &d)) ThrowConversion(field);
  // Under the default rounding mode nearbyint takes halves to the even neighbour, as the currency
  // branch above does: 2.5 gives 2 and 3.5 gives 4.
  d = std::nearbyint(d);
  // The bound lies a little below 2^63 (about 9.223e18), since casting a double outside the range
  // of int64 is undefined.
  if (d < -9.2e18 || d > 9.2e18) ThrowOverflow(field);
  return static_cast<std::int64_t>(d);
}

// A single-precision value as the double of its shortest decimal form
// (0.15f is stored as 0.15, not as 0.150000005960464), so that a reader
// of the column gets the decimal value the single stands for.
double ShortestDouble(float value) {
  // A whole number below 2^24 is its own shortest form (most quantities).
  if (std::fabs(value) < 16777216.0f && value == std::trunc(value)) return value;
  char text[32];
  // The float overload writes the fewest digits that still identify the float, and from_chars
  // reads them back as a double. No terminating NUL is written, so written.ptr marks the end of
  // the digits.
  const auto written = std::to_chars(text, text + sizeof text, value);
  double shortest = value;
  if (written.ec != std::errc() || std::from_chars(text, written.ptr, shortest).ec != std::errc()) return value;
  return shortest;
}

// Binds a value as the field holds it (after ConvertForField).
int BindStored(SqlStatement& st, int index, const COleVariant& v) {
  std::int64_t i = 0;
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: return st.BindNull(index);
    // True is stored as 1, although it counts as -1 when it is converted to a number.
    case VT_BOOL: return st.BindInt64(index, v.boolVal ? 1 : 0);
    case VT_R4: return st.BindDouble(index, ShortestDouble(v.fltVal));
    case VT_R8: return st.BindDouble(index, v.dblVal);
    // Stored as the integer count of ten-thousandths, so 12.5 goes in as 125000; ReadCell relies
    // on the same scale.
    case VT_CY: return st.BindInt64(index, v.cyVal.int64);
    case VT_DATE: return st.BindText(index, FormatStoredDate(COleDateTime(v.date)));
    case VT_BSTR: return st.BindText(index, Cp1252ToUtf8(v.strVal));
    default:
      // What is left is either another integer variant or bytes.
      if (v.GetInteger(&i)) return st.BindInt64(index, i);
      return st.BindBlob(index, v.bytes);
  }
}

// The stored text of a date-time, kept in the scratch of the parameter it
// is bound to for the last date bound there; a date another parameter
// took last is copied, not formatted again.
const std::string& StoredDateOf(double date, CDaoDatabase::StoredDate& kept, CDaoDatabase::StoredDate& last) {
  // kept belongs to one parameter and last to the whole scratch. Two date fields set to the same
  // moment cost one formatting, and a parameter that gets the same date in the next write costs
  // none.
  if (!kept.held || kept.date != date) {
    if (!last.held || last.date != date) {
      last.text = FormatStoredDate(COleDateTime(date));
      last.date = date;
      last.held = true;
    }
    // kept takes a copy because the text is bound in place: last.text is overwritten by the next
    // different date, while the bound text has to stay until the statement has run.
    kept = last;
  }
  return kept.text;
}

bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Binds a value of a write as BindStored does and tells whether it surely
// meets the CHECK constraints that CDaoTableDef gives a field of its type:
// NULL, or the stored class and range of the type; a date of 19
// characters; a text of 1 to size characters, as the library measures it
// (up to its first NUL, one character for each code page 1252 byte). False
// gives no verdict: the library's own checks then decide.
int BindForWrite(SqlStatement& st, int index, const COleVariant& v, const ColumnType& type, bool* sure,
                 CDaoDatabase::RecordsetScratch& scratch) {
  std::int64_t i = 0;
  *sure = false;
  if (v.vt == VT_EMPTY || v.vt == VT_NULL) {
    *sure = true;
  } else if (v.vt == VT_DATE) {
    // Update gave every parameter of the write its place for a date before
    // the first was bound: one bound in place is not moved by the next.
    const auto at = static_cast<std::size_t>(index);
    // Without a place in the scratch the text is a local that ends with this block, so it goes
    // through BindText and not BindTextInPlace.
    if (at >= scratch.dates.size()) {
      const std::string text = FormatStoredDate(COleDateTime(v.date));
      *sure = type.type == dbDate && text.size() == 19;
      return st.BindText(index, text);
    }
    const std::string& text = StoredDateOf(v.date, scratch.dates[at], scratch.lastDate);
    *sure = type.type == dbDate && text.size() == 19;
    return st.BindTextInPlace(index, text.data(), text.size());
  } else {
    switch (type.type) {
      case dbBoolean: *sure = v.vt == VT_BOOL; break;
      case dbByte:
      case dbInteger:
      case dbLong: {
        // The ranges are those of ConvertForField: 0 to 255, 16 bits signed, and 32 bits signed
        // for dbLong.
        const std::int64_t low = type.type == dbByte ? 0 : type.type == dbInteger ? -32768 : std::numeric_limits<std::int32_t>::min();
        const std::int64_t high = type.type == dbByte ? 255 : type.type == dbInteger ? 32767 : std::numeric_limits<std::int32_t>::max();
        *sure = v.vt != VT_BOOL && v.GetInteger(&i) && i >= low && i <= high;
        break;
      }
      case dbCurrency: *sure = v.vt == VT_CY; break;
      case dbSingle: *sure = v.vt == VT_R4 && std::isfinite(v.fltVal); break;
      case dbText:
      case dbMemo:
        if (v.vt == VT_BSTR) {
          // find gives npos when there is no NUL, and min then gives the full size; "ab\0cd"
          // measures 2. An empty text has length 0 and so gets no verdict, which leaves
          // zero-length rules to the library.
          const std::size_t length = std::min(v.strVal.find('\0'), v.strVal.size());
          *sure = length > 0 && (type.type == dbMemo || length <= static_cast<std::size_t>(type.size));
        }
        break;
      case dbLongBinary: *sure = v.IsBytes(); break;
      // Field types not listed here, and values whose variant does not fit the field, stay without
      // a verdict. That costs a slower write but does not refuse the value.
      default: break;
    }
  }
  // The value lives in the record set until the statement has run: a text
  // that is the same in UTF-8 (no byte above 127) and a blob are bound
  // where they are, without a copy.
  if (v.vt == VT_BSTR && IsAscii(v.strVal)) return st.BindTextInPlace(index, v.strVal.data(), v.strVal.size());
  // An empty blob goes through BindStored instead, as an empty vector may have no data pointer to
  // bind.
  if (v.IsBytes() && !v.bytes.empty()) return st.BindBlobInPlace(index, v.bytes.data(), v.bytes.size());
  return BindStored(st, index, v);
}

// A parameter of a query, bound as the stored values it is compared with.
int BindParameter(SqlStatement& st, int index, const COleVariant& v) {
  if (v.vt == VT_DATE) {
    const COleDateTime d(v.date);
    // A date that is not valid has no stored text to compare with. It is bound as NULL, which an
    // ordinary SQL comparison does not match.
    if (!v.dateValid || d.GetStatus() != COleDateTime::valid) return st.BindNull(index);
    return st.BindText(index, FormatStoredDate(d));
  }
  // The stored forms are needed for a match: a Currency parameter of 12.5 must arrive as 125000
  // and True as 1, as the columns hold them.
  return BindStored(st, index, v);
}

// A cell read back as the variant of its field's type.
COleVariant ReadCell(const SqlStatement& st, int column, const ColumnType& type) {
  // The storage class is taken before any value is read, because SQLite leaves it undefined once a
  // read has converted the cell. It is looked at first and the declared type second, since a
  // SQLite column may hold a class other than the declared one.
  const int kind = st.ColumnType(column);
  if (kind == kSqlNull) return COleVariant::Null();
  const std::int64_t i = st.ColumnInt64(column);
  if (kind == kSqlInteger) {
    switch (type.type) {
      case dbBoolean: return COleVariant::Boolean(i != 0);
      case dbByte:
        // A value outside the field's range is not cut: 300 in a dbByte column leaves the switch
        // and comes back as a 32-bit integer.
        if (i >= 0 && i <= 255) return COleVariant(static_cast<std::uint8_t>(i));
        break;
      case dbInteger:
        if (i >= -32768 && i <= 32767) return COleVariant(static_cast<std::int16_t>(i));
        break;
      case dbCurrency: {
        COleVariant v;
        v.vt = VT_CY;
        v.cyVal.int64 = i;
        return v;
      }
      default: break;
    }
    // Also the way for query expressions, which have type 0: a count comes back as a 32-bit
    // integer if it fits and as a 64-bit one otherwise.
    if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max()) {
      return COleVariant(static_cast<std::int32_t>(i));
    }
    return COleVariant::Int64(i);
  }
  if (kind == kSqlFloat) {
    if (type.type == dbSingle) return COleVariant(static_cast<float>(st.ColumnDouble(column)));
    return COleVariant(st.ColumnDouble(column));
  }
  if (kind == kSqlBlob) return COleVariant(st.ColumnBlob(column));
  const std::string text = st.ColumnText(column);
  if (type.type == dbDate) {
    COleDateTime d;
    // A text that is not in the stored form is not lost: it falls through and is returned as a
    // text.
    if (ParseStoredDate(text, &d)) return COleVariant(d);
  }
  if (type.type == dbLongBinary) {
    return COleVariant(std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  return COleVariant(Utf8ToCp1252(text));
}

}  // namespace

// Trims the query, drops one closing semicolon and moves Jet's TOP n to the end as LIMIT n:
// "SELECT TOP 5 * FROM T;" becomes "SELECT * FROM T LIMIT 5". Other text passes through unchanged.
std::string TranslateJetSql(const std::string& sql) {
  std::size_t begin = SkipBlanks(sql, 0);
  std::size_t end = sql.size();
  while (end > begin && IsBlank(sql[end - 1])) --end;
  // The semicolon has to go before LIMIT is appended, or LIMIT would stand after the end of the
  // statement. Blanks are trimmed once more for "... ;" with a space before it.
  if (end > begin && sql[end - 1] == ';') --end;
  while (end > begin && IsBlank(sql[end - 1])) --end;
  std::string s = sql.substr(begin, end - begin);
  if (!KeywordAt(s, 0, "SELECT")) return s;
  const std::size_t top = SkipBlanks(s, 6);
  if (!KeywordAt(s, top, "TOP")) return s;
  std::size_t digits = SkipBlanks(s, top + 3);
  std::size_t k = digits;
  while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])) != 0) ++k;
  // No number, more than nine digits, or no blank after the number: the text is handed on as it
  // is, and SQLite judges it.
  if (k == digits || k - digits > 9 || k == s.size() || !IsBlank(s[k])) return s;
  const std::string count = s.substr(digits, k - digits);
  return "SELECT " + s.substr(SkipBlanks(s, k)) + " LIMIT " + count;
}

// Accepts only a query whose result rows each stand for one row of one table, because Open adds
// that table's rowid to it and lets Update write through the rowid. *out is set only when the
// result is true; a refusal means the query can still be read but not updated.
bool ParseSimpleSelect(const std::string& s, SimpleSelect* out) {
  if (!KeywordAt(s, 0, "SELECT")) return false;
  const std::size_t listStart = SkipBlanks(s, 6);
  // DISTINCT merges rows, so a result row would no longer belong to one rowid. ALL is simply not
  // supported here.
  if (KeywordAt(s, listStart, "DISTINCT") || KeywordAt(s, listStart, "ALL")) return false;
  const std::size_t from = FindTopLevelKeyword(s, listStart, "FROM");
  if (from == std::string::npos) return false;
  std::string list = s.substr(listStart, from - listStart);
  while (!list.empty() && IsBlank(list.back())) list.pop_back();
  if (list != "*") {
    // Plain column names only: no expression, alias or qualified name.
    std::size_t i = 0;
    while (true) {
      i = SkipBlanks(list, i);
      std::string name;
      std::size_t after = 0;
      if (!ReadName(list, i, &name, &after)) return false;
      i = SkipBlanks(list, after);
      if (i == list.size()) break;
      // After a name only a comma may follow. This is where "a AS b" stops at the A, "T.a" at the
      // point and "COUNT(*)" at the parenthesis.
      if (list[i] != ',') return false;
      ++i;
    }
  }
  std::string table;
  std::size_t after = 0;
  const std::size_t tableStart = SkipBlanks(s, from + 4);
  if (!ReadName(s, tableStart, &table, &after)) return false;
  const std::string rest = s.substr(after);
  const std::size_t restStart = SkipBlanks(rest, 0);
  if (restStart != rest.size() && !KeywordAt(rest, restStart, "WHERE") &&
      !KeywordAt(rest, restStart, "ORDER") && !KeywordAt(rest, restStart, "LIMIT")) {
    return false;  // a join, a second table, an alias, GROUP BY ...
  }
  // These may also stand after a WHERE or ORDER clause that passed the test above. Only the top
  // level is searched, so a subquery such as "WHERE a IN (SELECT b FROM c GROUP BY b)" does not
  // rule the query out.
  for (const char* word : {"GROUP", "HAVING", "UNION", "JOIN", "EXCEPT", "INTERSECT"}) {
    if (FindTopLevelKeyword(rest, 0, word) != std::string::npos) return false;
  }
  // The column list is kept as written, quotes included, while the table name is without its
  // quotes and must be quoted again.
  out->columns = list;
  out->table = table;
  out->rest = rest;
  return true;
}

// Writes year first and each part zero-padded, so that for years 0 to 9999 comparing the texts in
// SQL also compares the dates. ParseStoredDate is the way back.
std::string FormatStoredDate(const COleDateTime& d) {
  int f[6];
  if (d.GetFields(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) && f[0] >= 0 && f[0] <= 9999) {
    // Every row has dates: the fields are written digit by digit.
    std::string text = "0000-00-00 00:00:00";
    // Fills a part from its last digit to its first: for 2024 at 0 it writes 4, 2, 0 and 2 into
    // places 3 down to 0. The separators of the template stay untouched.
    auto put = [&](std::size_t at, int value, int digits) {
      for (int k = digits - 1; k >= 0; --k, value /= 10) text[at + static_cast<std::size_t>(k)] = static_cast<char>('0' + value % 10);
    };
    put(0, f[0], 4);
    put(5, f[1], 2);
    put(8, f[2], 2);
    put(11, f[3], 2);
    put(14, f[4], 2);
    put(17, f[5], 2);
    return text;
  }
  // Reached when the fields cannot be read or the year does not fit four digits. The result may
  // then be longer or shorter than 19 characters, which BindForWrite tests before it vouches for a
  // date.
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.GetYear(), d.GetMonth(),
                d.GetDay(), d.GetHour(), d.GetMinute(), d.GetSecond());
  return text;
}

bool ParseStoredDate(const std::string& text, COleDateTime* out) {
  static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd";
  // sizeof counts the closing NUL, so the text must have exactly 19 characters.
  if (text.size() != sizeof kShape - 1) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    // A 'd' in the shape asks for a digit and any other character for itself, so
    // "2024-01-05T10:00:00" fails at the T.
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  auto num = [&text](std::size_t at, std::size_t n) {
    int value = 0;
    for (std::size_t k = at; k < at + n; ++k) value = value * 10 + (text[k] - '0');
    return value;
  };
  COleDateTime d;
  // The shape alone lets 2023-02-30 through; SetDateTime refuses it with a status other than 0.
  // *out is left as it was on failure.
  if (d.SetDateTime(num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2)) != 0) {
    return false;
  }
  *out = d;
  return true;
}

// The short way past ConvertForField, and it has to agree with it: true is allowed only where the
// conversion would give back an equal value. A false costs time, not correctness. VT_EMPTY, for
// one, must give false, since the conversion turns it into Null.
bool FieldTakesAsItIs(const ColumnType& type, const COleVariant& v) {
  switch (v.vt) {
    case VT_NULL: return true;
    case VT_BOOL: return type.type == dbBoolean;
    case VT_UI1: return type.type == dbByte;
    case VT_I2: return type.type == dbInteger;
    case VT_I4: return type.type == dbLong;
    case VT_CY: return type.type == dbCurrency;
    case VT_R4: return type.type == dbSingle && std::isfinite(v.fltVal);
    case VT_DATE:
      return type.type == dbDate && v.dateValid && COleDateTime(v.date).GetStatus() == COleDateTime::valid;
    case VT_BSTR: return type.type == dbText || type.type == dbMemo;
    default: return v.IsBytes() && type.type == dbLongBinary;
  }
}

// Gives the variant that the field holds, or throws 3421 when the kind of value does not suit the
// field and 3349 when a number is out of range. Nothing is pending yet at that point, so a refused
// value leaves an earlier one for the same field in place. Text lengths are not tested here.
COleVariant ConvertForField(const ColumnType& type, const COleVariant& v, const std::string& field) {
  if (v.vt == VT_NULL || v.vt == VT_EMPTY) return COleVariant::Null();
  switch (type.type) {
    case dbBoolean: {
      double d = 0.0;
      if (!AsDouble(v, &d)) ThrowConversion(field);
      // Any number other than 0 is True. Texts, "True" included, are conversion errors because
      // AsDouble does not read them.
      return COleVariant::Boolean(d != 0.0);
    }
    case dbByte:
    case dbInteger:
    case dbLong: {
      const std::int64_t i = AsWhole(v, field);
      if (type.type == dbByte) {
        if (i < 0 || i > 255) ThrowOverflow(field);
        return COleVariant(static_cast<std::uint8_t>(i));
      }
      // True arrives from AsWhole as -1, so an Integer or Long field holds -1 for it.
      if (type.type == dbInteger) {
        if (i < -32768 || i > 32767) ThrowOverflow(field);
        return COleVariant(static_cast<std::int16_t>(i));
      }
      if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) {
        ThrowOverflow(field);
      }
      return COleVariant(static_cast<std::int32_t>(i));
    }
    case dbCurrency: {
      COleVariant out;
      out.vt = VT_CY;
      std::int64_t i = 0;
      if (v.vt == VT_CY) {
        out.cyVal = v.cyVal;
      } else if (v.vt != VT_BOOL && v.GetInteger(&i)) {
        // Tested before the multiplication, which would otherwise overflow: the largest whole
        // amount is 922337203685477.
        if (i > std::numeric_limits<std::int64_t>::max() / 10000 ||
            i < std::numeric_limits<std::int64_t>::min() / 10000) {
          ThrowOverflow(field);
        }
        out.cyVal.int64 = i * 10000;
      } else {
        double d = 0.0;
        if (v.vt == VT_BSTR || !AsDouble(v, &d)) ThrowConversion(field);
        // Scaled first and rounded after, so four decimals are kept: 1.25 becomes 12500.
        d = std::nearbyint(d * 10000.0);
        if (d < -9.2e18 || d > 9.2e18) ThrowOverflow(field);
        out.cyVal.int64 = static_cast<std::int64_t>(d);
      }
      return out;
    }
    case dbSingle: {
      double d = 0.0;
      if (v.vt == VT_BSTR || !AsDouble(v, &d)) ThrowConversion(field);
      // Casting a double beyond the range of float is undefined, so it is refused first. Lost
      // precision is not an error.
      if (std::fabs(d) > std::numeric_limits<float>::max()) ThrowOverflow(field);
      return COleVariant(static_cast<float>(d));
    }
    case dbDate: {
      COleDateTime d;
      // A VT_DATE marked invalid matches neither this case nor the next and ends as a conversion
      // error. A double is taken as the date's day number.
      if (v.vt == VT_DATE && v.dateValid) d = COleDateTime(v.date);
      else if (v.vt == VT_R8) d = COleDateTime(v.dblVal);
      else ThrowConversion(field);
      if (d.GetStatus() != COleDateTime::valid) ThrowConversion(field);
      return COleVariant(d);
    }
    case dbText:
    case dbMemo: {
      std::int64_t i = 0;
      if (v.vt == VT_BSTR) return v;
      // Whole numbers become decimal text; booleans, floats, currency and dates are refused.
      if (v.vt != VT_BOOL && v.GetInteger(&i)) return COleVariant(std::to_string(i));
      ThrowConversion(field);
    }
    case dbLongBinary:
      if (v.IsBytes()) return v;
      // The bytes of the text are taken as they are, without conversion to UTF-8.
      if (v.vt == VT_BSTR) return COleVariant(std::vector<std::uint8_t>(v.strVal.begin(), v.strVal.end()));
      ThrowConversion(field);
    default:
      return v;
  }
}

}  // namespace platform::dao

using platform::dao::Throw;
using platform::dao::ThrowSql;
namespace dao = platform::dao;

namespace {
constexpr const char* kSource = "DAO.Recordset";
}

void CDaoRecordset::Open(int openType, const std::string& source, int options) {
  Open(openType, source, options, {});
}

// The state of an earlier use is reset before the source is looked at, and open_ is set only after
// Load has succeeded. A failed Open therefore leaves the record set closed, and Open can be called
// again.
void CDaoRecordset::Open(int openType, const std::string& source, int options,
                         const std::vector<COleVariant>& parameters) {
  if (open_) Throw(3001, kSource, "Invalid argument: the record set is already open.");
  db_->Handle();
  // Only these two options are known, and they exclude each other: one forbids writing, the other
  // is for adding rows.
  if ((options & ~(dbReadOnly | dbAppendOnly)) != 0 ||
      ((options & dbReadOnly) != 0 && (options & dbAppendOnly) != 0)) {
    Throw(3001, kSource, "Invalid argument: record set options.");
  }
  const bool readOnly = (options & dbReadOnly) != 0 || db_->IsReadOnly();
  text_.reset();
  hasPlan_ = false;
  planPtr_ = nullptr;
  tableHint_ = {};
  updatable_ = false;
  appendOnly_ = false;
  if (openType == dbOpenTable) {
    if ((options & dbAppendOnly) != 0) Throw(3001, kSource, "Invalid argument: record set options.");
    if (!dao::IsValidName(source)) Throw(3125, kSource, "'" + source + "' is not a valid name.");
    db_->GetTableAttributes(source);  // 3078 when there is no such table
    auto text = std::make_shared<DaoQueryText>();
    text->table = source;
    text->upperTable = dao::UpperName(source);
    // The rowid comes first under a name of its own. Load takes it from column 0 and leaves it out
    // of the fields; Update finds the row by it. No plan is kept for a table, so hasPlan_ stays
    // false.
    text->queryUtf8 = dao::Cp1252ToUtf8(std::string("SELECT rowid AS ") + "__dao_rowid" + ", * FROM " + dao::QuoteName(source));
    text->hasRowId = true;
    text->updatable = true;
    text_ = std::move(text);
    updatable_ = !readOnly;
  } else if (openType == dbOpenDynaset || openType == dbOpenSnapshot) {
    // The plan of a source is made once per database: translated, parsed
    // and converted to UTF-8 the first time, then kept.
    // The key is made in scratch kept between calls.
    std::string& key = db_->Scratch().key;
    // The key joins the source, a NUL, the type and the two flags. They belong in it because the
    // same source gives different query text: a writable dynaset may get the rowid column, a
    // snapshot or read-only one does not.
    key.assign(source);
    key += '\0';
    key += static_cast<char>('0' + openType);
    key += readOnly ? 'r' : 'w';
    key += (options & dbAppendOnly) != 0 ? 'a' : '-';
    DaoQueryPlan* plan = db_->Plan(key);
    if (plan == nullptr) {
      auto text = std::make_shared<DaoQueryText>();
      const std::string sql = dao::TranslateJetSql(source);
      dao::SimpleSelect simple;
      // Other queries, such as joins or DISTINCT, run as translated and cannot be updated, since
      // no rowid says which row to write.
      if (openType == dbOpenDynaset && !readOnly && dao::ParseSimpleSelect(sql, &simple)) {
        text->table = simple.table;
        text->upperTable = dao::UpperName(simple.table);
        text->queryUtf8 = dao::Cp1252ToUtf8("SELECT rowid AS __dao_rowid, " + simple.columns + " FROM " +
                                            dao::QuoteName(simple.table) + simple.rest);
        text->hasRowId = true;
        text->updatable = true;
      } else {
        text->queryUtf8 = dao::Cp1252ToUtf8(sql);
      }
      text->planKey = key;
      DaoQueryPlan made;
      made.text = text;
      plan = db_->KeepPlan(key, std::move(made));
      // The database did not keep the plan. The record set then holds the text itself and works
      // without a kept statement.
      if (plan == nullptr) text_ = std::move(text);
    }
    if (plan != nullptr) {
      // text_ is a shared pointer, so the text outlives the plan; planPtr_ is a bare pointer and
      // holds only for the generation noted with it.
      text_ = plan->text;
      hasPlan_ = true;
      planPtr_ = plan;
      planGeneration_ = db_->PlanGeneration();
    }
    updatable_ = text_->updatable;
    appendOnly_ = updatable_ && (options & dbAppendOnly) != 0;
  } else {
    Throw(3001, kSource, "Invalid argument: record set type " + std::to_string(openType) + ".");
  }
  // Kept for Requery(), which runs the query again with the same values.
  parameters_ = parameters;
  Load();
  open_ = true;
}

// Gives the plan or nullptr. A changed generation means that planPtr_ may no longer point to a
// plan, so it is looked up again by its key. Callers ask here each time instead of using planPtr_,
// and must cope with nullptr even when hasPlan_ is set.
DaoQueryPlan* CDaoRecordset::CurrentPlan() {
  if (!hasPlan_) return nullptr;
  if (planPtr_ == nullptr || planGeneration_ != db_->PlanGeneration()) {
    planPtr_ = db_->Plan(text_->planKey);
    planGeneration_ = db_->PlanGeneration();
  }
  return planPtr_;
}

// Runs the query and replaces the rows. Columns, rows and position are exchanged only after the
// last step has succeeded, so a Requery that fails leaves the former result readable.
void CDaoRecordset::Load() {
  sqlite3* db = db_->Handle();
  DaoQueryPlan* plan = CurrentPlan();
  // The parameter count is part of the test so that a wrong number still goes the long way and
  // meets the errors 3061 or 3001 there.
  if (appendOnly_ && plan != nullptr && plan->columnsKnown &&
      static_cast<int>(parameters_.size()) == plan->parameterCount) {
    // A record set that only adds rows reads none: the columns of its
    // source, checked when it was first run, are all it needs.
    columnList_ = plan->columns;
    rows_.clear();
    mode_ = Mode::None;
    pos_ = -1;
    bof_ = eof_ = true;
    return;
  }
  platform::SqlStatement st;
  std::string tail;
  const std::string& text = text_->queryUtf8;
  platform::SqlStatement* slot = plan != nullptr ? &plan->statement : nullptr;
  // tail receives what stands behind the first statement; it is checked below, since SQLite
  // prepares one statement and leaves the rest.
  int rc = db_->TakeStatement(slot, text, &st, &tail);
  if (rc != platform::kSqlOk) {
    db_->AfterFailure();
    ThrowSql(db, rc, kSource);
  }
  if (!st.IsPrepared()) Throw(3075, kSource, "Syntax error: the query is empty.");
  for (char c : tail) {
    if (!(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';')) {
      Throw(3142, kSource, "Characters found after end of SQL statement.");
    }
  }
  // Tested before the first step, so a DELETE given as a source is refused without having run.
  if (!st.IsReadOnly()) Throw(3219, kSource, "Invalid operation: a record set opens only a query.");
  const int wanted = st.ParameterCount();
  if (static_cast<int>(parameters_.size()) < wanted) {
    Throw(3061, kSource, "Too few parameters. Expected " + std::to_string(wanted) + ".");
  }
  if (static_cast<int>(parameters_.size()) > wanted) {
    Throw(3001, kSource, "Invalid argument: more parameters than the query has.");
  }
  for (int i = 0; i < wanted; ++i) {
    // SQLite numbers parameters from 1, the vector from 0.
    rc = dao::BindParameter(st, i + 1, parameters_[static_cast<std::size_t>(i)]);
    if (rc != platform::kSqlOk) ThrowSql(db, rc, kSource);
  }
  const bool hasRowId = text_->hasRowId;
  const int first = hasRowId ? 1 : 0;
  std::shared_ptr<const std::vector<Column>> list;
  // The columns of a kept plan are read from the statement once.
  if (plan != nullptr && plan->columnsKnown &&
      static_cast<int>(plan->columns->size()) == st.ColumnCount() - first) {
    // The count is compared because the columns behind a "*" may have changed since the list was
    // made; if it differs, the list is read anew.
    list = plan->columns;
  } else {
    // A new list is made instead of changing the old one, which other record sets of the same plan
    // may still share.
    auto made = std::make_shared<std::vector<Column>>();
    for (int c = first; c < st.ColumnCount(); ++c) {
      made->push_back(Column{dao::Utf8ToCp1252(st.ColumnName(c)),
                             dao::ColumnTypeFromDecl(st.ColumnDeclType(c))});
    }
    list = std::move(made);
    if (plan != nullptr) {
      plan->columns = list;
      plan->parameterCount = wanted;
      plan->columnsKnown = true;
    }
  }
  const std::vector<Column>& columns = *list;
  // The rows are read into the rows of the load before the last one, whose
  // vectors are filled again: the current rows stay as they are until the
  // query has run to its end.
  std::vector<Row>& rows = spare_;
  std::size_t count = 0;
  // Rows that may be changed inside a transaction that notes its rows keep
  // their cells as stored, for the rollback of their UPDATEs.
  const std::uint64_t transaction = hasRowId && updatable_ ? db_->NotingTransaction() : 0;
  // An append-only record set that comes this far has its query prepared and its parameters bound,
  // which checks them and yields the columns, but it steps through no rows.
  if (!appendOnly_) {
    while ((rc = st.Step()) == platform::kSqlRow) {
      // Rows left from an earlier load are filled again and new ones are added only when those run
      // out; the resize below drops any surplus.
      if (count == rows.size()) rows.emplace_back();
      Row& row = rows[count++];
      row.rowid = hasRowId ? st.ColumnInt64(0) : 0;
      row.values.resize(columns.size());
      for (std::size_t c = 0; c < columns.size(); ++c) {
        row.values[c] = dao::ReadCell(st, static_cast<int>(c) + first, columns[c].type);
      }
      // The row object may come from an earlier load, so its old stored cells must go even when
      // none are noted this time.
      row.stored.clear();
      if (transaction != 0) {
        row.stored.reserve(columns.size());
        for (std::size_t c = 0; c < columns.size(); ++c) row.stored.push_back(st.ColumnValue(static_cast<int>(c) + first));
      }
    }
    if (rc != platform::kSqlDone) {
      db_->AfterFailure();
      ThrowSql(db, rc, kSource);
    }
  }
  rows.resize(count);
  db_->GiveStatement(slot, text, std::move(st));
  columnList_ = std::move(list);
  rows_.swap(rows);
  // The rows of a long result are not kept twice.
  if (spare_.size() > kSpareRows) {
    spare_.clear();
    spare_.shrink_to_fit();
  }
  // Update compares this with the running transaction to tell whether the stored cells are still
  // good for a rollback; 0 means none were noted.
  loadedIn_ = transaction;
  mode_ = Mode::None;
  pos_ = rows_.empty() ? -1 : 0;
  // An empty result is at both ends at once, with no current record.
  bof_ = eof_ = rows_.empty();
}

// May be called on a closed record set too. nextField_ and lastWrite_ are left alone: they are
// hints, tested before each use.
void CDaoRecordset::Close() {
  open_ = false;
  text_.reset();
  hasPlan_ = false;
  planPtr_ = nullptr;
  columnList_.reset();
  rows_.clear();
  parameters_.clear();
  pending_.clear();
  pendingAt_.clear();
  mode_ = Mode::None;
  pos_ = -1;
  bof_ = eof_ = true;
}

void CDaoRecordset::RequireOpen() const {
  // A framework error carries no engine information, so its ErrorCode() is 0 and m_nAfxDaoError
  // tells the reason.
  if (!open_) throw CDaoException::Framework(AFX_DAO_ERROR_OBJECT_NOT_OPEN);
  db_->Handle();
}

bool CDaoRecordset::CanUpdate() const {
  RequireOpen();
  return updatable_ && !db_->IsReadOnly();
}

bool CDaoRecordset::IsEOF() const {
  RequireOpen();
  return eof_;
}

bool CDaoRecordset::IsBOF() const {
  RequireOpen();
  return bof_;
}

long CDaoRecordset::GetRecordCount() const {
  RequireOpen();
  // The rows are loaded in full, so the count is final without a MoveLast. Rows added since the
  // last load are not in it.
  return static_cast<long>(rows_.size());
}

bool CDaoRecordset::HasCurrent() const {
  return !eof_ && !bof_ && pos_ >= 0 && pos_ < static_cast<long>(rows_.size());
}

// Called by each move before it tests anything: values set but not yet written by Update are lost
// even when the move itself then throws.
void CDaoRecordset::DropEdit() {
  mode_ = Mode::None;
  pending_.clear();
  pendingAt_.clear();
}

void CDaoRecordset::MoveFirst() {
  RequireOpen();
  DropEdit();
  if (rows_.empty()) Throw(3021, kSource, "No current record.");
  pos_ = 0;
  bof_ = eof_ = false;
}

void CDaoRecordset::MoveLast() {
  RequireOpen();
  DropEdit();
  if (rows_.empty()) Throw(3021, kSource, "No current record.");
  pos_ = static_cast<long>(rows_.size()) - 1;
  bof_ = eof_ = false;
}

void CDaoRecordset::MoveNext() {
  RequireOpen();
  DropEdit();
  if (eof_) Throw(3021, kSource, "No current record.");
  bof_ = false;
  // With three rows, a move from row 2 sets pos_ to 3 and eof_, one place past the end, and
  // MovePrev gets back to row 2 from there. One more MoveNext throws 3021.
  if (++pos_ >= static_cast<long>(rows_.size())) {
    pos_ = static_cast<long>(rows_.size());
    eof_ = true;
  }
}

void CDaoRecordset::MovePrev() {
  RequireOpen();
  DropEdit();
  // The mirror of MoveNext: pos_ -1 is the place before the first row, and a MoveNext from there
  // reaches row 0.
  if (bof_) Throw(3021, kSource, "No current record.");
  eof_ = false;
  if (--pos_ < 0) {
    pos_ = -1;
    bof_ = true;
  }
}

void CDaoRecordset::Requery() {
  RequireOpen();
  Load();
}

void CDaoRecordset::Requery(const std::vector<COleVariant>& parameters) {
  RequireOpen();
  // Dropped before the query runs, unlike in Requery(), where a failing query leaves a pending
  // edit alone.
  DropEdit();
  parameters_ = parameters;
  Load();
}

// Gives the index of a field or throws 3265. nextField_ is a guess that is confirmed by name, so a
// stale one costs one comparison: with fields A, B and C set in that order, each is found at the
// first try.
int CDaoRecordset::FindField(std::string_view name) const {
  const std::vector<Column>& columns = Columns();
  auto same = [&name](const std::string& column) { return dao::SameName(column, name); };
  // Fields are mostly set in the order of their columns: the one after the
  // last found is tried first.
  if (nextField_ < columns.size() && same(columns[nextField_].name)) return static_cast<int>(nextField_++);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (same(columns[i].name)) {
      nextField_ = i + 1;
      return static_cast<int>(i);
    }
  }
  Throw(3265, kSource, "Item '" + std::string(name) + "' not found in this collection.");
}

int CDaoRecordset::GetFieldCount() const {
  RequireOpen();
  return static_cast<int>(Columns().size());
}

std::string CDaoRecordset::GetFieldName(int index) const {
  RequireOpen();
  if (index < 0 || index >= static_cast<int>(Columns().size())) {
    Throw(3265, kSource, "Item not found in this collection.");
  }
  return Columns()[static_cast<std::size_t>(index)].name;
}

short CDaoRecordset::GetFieldType(int index) const {
  RequireOpen();
  if (index < 0 || index >= static_cast<int>(Columns().size())) {
    Throw(3265, kSource, "Item not found in this collection.");
  }
  return Columns()[static_cast<std::size_t>(index)].type.type;
}

COleVariant CDaoRecordset::GetFieldValue(const std::string& name) const {
  RequireOpen();
  return GetFieldValue(FindField(name));
}

COleVariant CDaoRecordset::GetFieldValue(int index) const {
  RequireOpen();
  if (index < 0 || index >= static_cast<int>(Columns().size())) {
    Throw(3265, kSource, "Item not found in this collection.");
  }
  const auto i = static_cast<std::size_t>(index);
  // A value set since AddNew or Edit hides the one in the row. pendingAt_ is sized by those two
  // methods, so it may be indexed only while a mode is set.
  if (mode_ != Mode::None && pendingAt_[i] >= 0) return pending_[static_cast<std::size_t>(pendingAt_[i])];
  // A field of a new record that has not been set reads as Null; a default of the table is not
  // shown before the row is loaded again.
  if (mode_ == Mode::Add) return COleVariant::Null();
  if (!HasCurrent()) Throw(3021, kSource, "No current record.");
  return rows_[static_cast<std::size_t>(pos_)].values[i];
}

// Starts a new record; values pending from an earlier AddNew or Edit are dropped. The position
// does not change. pendingAt_ gives for each column its place in pending_, or -1 while it is not
// set.
void CDaoRecordset::AddNew() {
  RequireOpen();
  if (!CanUpdate()) Throw(3027, kSource, "Cannot update. Database or object is read-only.");
  mode_ = Mode::Add;
  pending_.clear();
  pending_.reserve(Columns().size());
  pendingAt_.assign(Columns().size(), -1);
}

void CDaoRecordset::Edit() {
  RequireOpen();
  if (!CanUpdate()) Throw(3027, kSource, "Cannot update. Database or object is read-only.");
  // Unlike AddNew, Edit needs a row, whose rowid Update will use.
  if (!HasCurrent()) Throw(3021, kSource, "No current record.");
  mode_ = Mode::Edit;
  pending_.clear();
  pending_.reserve(Columns().size());
  pendingAt_.assign(Columns().size(), -1);
}

void CDaoRecordset::CancelUpdate() {
  RequireOpen();
  DropEdit();
}

void CDaoRecordset::SetFieldValue(int index, const COleVariant& value) {
  RequireOpen();
  if (mode_ == Mode::None) Throw(3020, kSource, "Update or CancelUpdate without AddNew or Edit.");
  if (index < 0 || index >= static_cast<int>(Columns().size())) {
    Throw(3265, kSource, "Item not found in this collection.");
  }
  const auto i = static_cast<std::size_t>(index);
  // The conversion runs before SetPending is entered, so a value that throws changes nothing.
  SetPending(i, dao::ConvertForField(Columns()[i].type, value, Columns()[i].name));
}

void CDaoRecordset::SetFieldValue(int index, COleVariant&& value) {
  RequireOpen();
  if (mode_ == Mode::None) Throw(3020, kSource, "Update or CancelUpdate without AddNew or Edit.");
  if (index < 0 || index >= static_cast<int>(Columns().size())) {
    Throw(3265, kSource, "Item not found in this collection.");
  }
  SetConverted(static_cast<std::size_t>(index), std::move(value));
}

void CDaoRecordset::SetConverted(std::size_t i, COleVariant&& value) {
  // A value already of the field's own type, in its range, is what
  // ConvertForField would give back: it is kept as it is.
  if (dao::FieldTakesAsItIs(Columns()[i].type, value)) {
    SetPending(i, std::move(value));
  } else {
    SetPending(i, dao::ConvertForField(Columns()[i].type, value, Columns()[i].name));
  }
}

void CDaoRecordset::SetPending(std::size_t column, COleVariant&& value) {
  // A field set twice keeps its place and its last value. Places follow the order of the first
  // setting: column 3 and then column 0 give pendingAt_[3] = 0 and pendingAt_[0] = 1.
  if (pendingAt_[column] >= 0) {
    pending_[static_cast<std::size_t>(pendingAt_[column])] = std::move(value);
  } else {
    pendingAt_[column] = static_cast<int>(pending_.size());
    pending_.push_back(std::move(value));
  }
}

void CDaoRecordset::SetFieldValue(std::string_view name, const COleVariant& value) {
  RequireOpen();
  // Tested before the name is looked up, so that without AddNew or Edit the error is 3020 even for
  // an unknown name.
  if (mode_ == Mode::None) Throw(3020, kSource, "Update or CancelUpdate without AddNew or Edit.");
  SetFieldValue(FindField(name), value);
}

void CDaoRecordset::SetFieldValue(std::string_view name, COleVariant&& value) {
  RequireOpen();
  if (mode_ == Mode::None) Throw(3020, kSource, "Update or CancelUpdate without AddNew or Edit.");
  SetConverted(static_cast<std::size_t>(FindField(name)), std::move(value));
}

void CDaoRecordset::SetFieldValue(std::string_view name, const char* text) {
  SetFieldValue(name, COleVariant(text));
}

void CDaoRecordset::SetFieldValueNull(std::string_view name) {
  SetFieldValue(name, COleVariant::Null());
}

// Writes the pending fields by INSERT or UPDATE. The statement depends only on which columns are
// set, so it is found by that pattern and used again. The pending values are dropped after the
// write, so a new AddNew or Edit is needed before the next one.
void CDaoRecordset::Update() {
  RequireOpen();
  if (mode_ == Mode::None) Throw(3020, kSource, "Update or CancelUpdate without AddNew or Edit.");
  // Scratch kept between calls: an update allocates nothing for them.
  CDaoDatabase::RecordsetScratch& scratch = db_->Scratch();
  std::vector<std::size_t>& set = scratch.set;
  std::string& shape = scratch.shape;
  set.clear();
  const std::vector<Column>& columns = Columns();
  // One character for each column and one for the kind of write: with three columns of which the
  // first and third are set, an insert has the shape "101i" and an edit "101u".
  shape.assign(columns.size() + 1, '0');
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (pendingAt_[i] >= 0) {
      set.push_back(i);
      shape[i] = '1';
    }
  }
  // An edit that set nothing has nothing to write. A new record without values goes on, since it
  // still adds a row of defaults.
  if (mode_ == Mode::Edit && set.empty()) {
    DropEdit();
    return;
  }
  shape.back() = mode_ == Mode::Add ? 'i' : 'u';
  // The statement text of this set of columns, made once per plan; a
  // record set mostly writes the same columns as last time.
  DaoQueryPlan* plan = CurrentPlan();
  DaoQueryPlan::Write* kept = nullptr;
  if (plan != nullptr) {
    // lastWrite_ may come from another plan, so both its range and the shape are tested before it
    // is used.
    if (lastWrite_ < plan->writes.size() && plan->writes[lastWrite_].shape == shape) {
      kept = &plan->writes[lastWrite_];
    } else {
      for (std::size_t w = 0; w < plan->writes.size(); ++w) {
        if (plan->writes[w].shape == shape) {
          kept = &plan->writes[w];
          lastWrite_ = w;
          break;
        }
      }
    }
  }
  DaoQueryPlan::Write made;
  if (kept == nullptr) {
    std::string sql, before;
    const std::string table = dao::QuoteName(text_->table);
    if (mode_ == Mode::Add) {
      if (set.empty()) {
        sql = "INSERT INTO " + table + " DEFAULT VALUES";
      } else {
        std::string names, marks;
        for (std::size_t k = 0; k < set.size(); ++k) {
          names += (k > 0 ? ", " : "") + dao::QuoteName(Columns()[set[k]].name);
          marks += k > 0 ? ", ?" : "?";
        }
        sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
      }
    } else {
      std::string assignments, names;
      for (std::size_t k = 0; k < set.size(); ++k) {
        assignments += (k > 0 ? ", " : "") + dao::QuoteName(Columns()[set[k]].name) + " = ?";
        names += (k > 0 ? ", " : "") + dao::QuoteName(Columns()[set[k]].name);
      }
      sql = "UPDATE " + table + " SET " + assignments + " WHERE rowid = ?";
      // Reads the columns in the same order as the UPDATE sets them, so the old cells line up with
      // its parameters.
      before = "SELECT " + names + " FROM " + table + " WHERE rowid = ?";
    }
    made.shape = shape;
    made.sql = dao::Cp1252ToUtf8(sql);
    made.before = dao::Cp1252ToUtf8(before);
    // A plan keeps at most 16 shapes; further ones are built for each call.
    if (plan != nullptr && plan->writes.size() < 16) {
      plan->writes.push_back(std::move(made));
      // Taken after push_back, which may move the elements of the vector.
      kept = &plan->writes.back();
      lastWrite_ = plan->writes.size() - 1;
    } else {
      // Also the way of a record set without a plan, such as one opened as a table. made must
      // outlive the step, as kept and text refer to it.
      kept = &made;
    }
  }
  CDaoDatabase::TableState* written = db_->PrepareRowWrite(text_->table, text_->upperTable, kSource, &tableHint_);
  sqlite3* db = db_->Handle();
  // Inside a DAO transaction the cells an UPDATE changes are kept as they
  // were, for its rollback.
  std::vector<platform::SqlValue> before;
  if (mode_ == Mode::Edit && db_->NotesRows()) {
    Row& row = rows_[static_cast<std::size_t>(pos_)];
    // The cells noted by Load serve only if they were read in the transaction that is still
    // running and none of those needed has been given away. Otherwise the row is read again before
    // it is changed.
    bool read = loadedIn_ != 0 && loadedIn_ == db_->NotingTransaction() && row.stored.size() == columns.size();
    for (std::size_t i : set) read = read && row.stored[i].IsHeld();
    if (read) {
      // Read in this transaction and not changed since by it.
      for (std::size_t i : set) before.push_back(std::move(row.stored[i]));
      // The cells are about to be out of date, so they are cleared even for columns not written. A
      // second Edit of this row in the same transaction then reads them from the database.
      row.stored.clear();
    } else {
      before = db_->ReadCells(kept->before, row.rowid, kSource);
    }
  }
  platform::SqlStatement st;
  const std::string& text = kept->sql;
  platform::SqlStatement* slot = kept != &made ? &kept->statement : nullptr;
  int rc = db_->TakeStatement(slot, text, &st, nullptr);
  bool sure = true;
  if (rc == platform::kSqlOk) {
    // Parameters count from 1, so n fields need n + 1 places. Growing the vector between two binds
    // would move date texts that are already bound in place.
    if (scratch.dates.size() <= set.size()) scratch.dates.resize(set.size() + 1);
    int n = 1;
    for (std::size_t i : set) {
      bool met = true;
      // After a failed bind the rest are skipped and rc keeps the first error.
      if (rc == platform::kSqlOk) rc = dao::BindForWrite(st, n++, Pending(i), Columns()[i].type, &met, scratch);
      sure = sure && met;
    }
    if (rc == platform::kSqlOk && mode_ == Mode::Edit) {
      // After the loop n is one past the fields, which is the place of the rowid in the WHERE
      // clause.
      rc = st.BindInt64(n, rows_[static_cast<std::size_t>(pos_)].rowid);
    }
  }
  if (rc == platform::kSqlOk) {
    // Values that may break a constraint meet the library's own checks, so
    // that a refusal is the one it has always made.
    rc = sure ? st.Step() : db_->StepWithChecks(st, kSource);
    if (rc == platform::kSqlDone) rc = platform::kSqlOk;
  }
  // Up to here the mode and the pending values are untouched by the write.
  if (rc != platform::kSqlOk) db_->FailStatement(rc, kSource);
  if (mode_ == Mode::Add) {
    // SQLite keeps the last rowid per connection, so it is read right after the INSERT, before
    // another one can replace it.
    db_->RowInserted(written, platform::SqlLastInsertRowId(db));
  } else if (!before.empty()) {
    // before is empty unless a transaction notes its rows, so nothing is noted outside one.
    db_->RowUpdated(text, rows_[static_cast<std::size_t>(pos_)].rowid, std::move(before));
  }
  // Texts and blobs may be bound in place in the pending values, which are moved out and dropped
  // only after the statement has been given back.
  db_->GiveStatement(slot, text, std::move(st));
  if (mode_ == Mode::Edit) {
    // The UPDATE ran but matched no rowid: the row was removed after it had been loaded. The
    // loaded copy of the row stays as it was.
    if (platform::SqlChanges(db) == 0) {
      DropEdit();
      Throw(3167, kSource, "Record is deleted.");
    }
    std::vector<COleVariant>& values = rows_[static_cast<std::size_t>(pos_)].values;
    // The loaded row takes the new values, so they can be read without a Requery. The row keeps
    // its place even if it no longer fits the query's WHERE or ORDER BY. An added record is not
    // put among the loaded rows.
    for (std::size_t i : set) values[i] = std::move(Pending(i));
  }
  DropEdit();
}
