// What the DAO classes share inside this layer: the code-page conversion of
// texts, the DAO column types and their SQLite declarations, the quoting of
// names and the translation of SQLite failures into DAO errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dao/DaoException.h"

struct sqlite3;

namespace platform::dao {

// Code page 1252 <-> UTF-8. The five bytes 1252 leaves undefined map to the
// control characters of the same number, so every byte string round-trips;
// a character that 1252 cannot hold, or a byte sequence that is no UTF-8,
// reads back as '?'.
std::string Cp1252ToUtf8(const std::string& text);
std::string Utf8ToCp1252(const std::string& text);

// The DAO type of a column, told by its declared type (0: not a DAO field,
// as for an expression of a query).
struct ColumnType {
  short type = 0;
  long size = 0;       // Text: the maximum length in characters
  bool fixed = false;  // Text: created fixed-width
};
ColumnType ColumnTypeFromDecl(const std::string& decl);
// A column of a record set: its name (code page 1252) and its field type.
struct FieldColumn {
  std::string name;
  ColumnType type;
};
// The declared type of a DAO field: chosen so that SQLite's affinity keeps
// the stored class (TEXT for texts, INTEGER for counters, BLOB for bytes).
std::string DeclForField(short type, long size, long attributes);

// A name in double quotes, inner quotes doubled.
std::string QuoteName(const std::string& name);
// DAO names: 1 to 64 characters, no control character and none of . ! ` [ ]
// and no leading blank.
bool IsValidName(const std::string& name);
// Names compare without regard to case (ASCII), as DAO does. Inline: a
// record set compares a name for every field it sets.
inline bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Callers mostly write a name as it was defined.
  if (a == b) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}
// The name in upper case (ASCII), the form in which names are kept as keys.
std::string UpperName(const std::string& name);

[[noreturn]] void Throw(std::int32_t code, const char* source, const std::string& description);
// Throws the DAO error that stands for a failed SQLite call on db with
// result rc.
[[noreturn]] void ThrowSql(sqlite3* db, int rc, const char* source);

}  // namespace platform::dao
