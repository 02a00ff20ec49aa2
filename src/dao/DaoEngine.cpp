/*
 * Carries text, column types, names and errors between the DAO side and SQLite. Text goes from
 * code page 1252 to UTF-8 and back through one shared table of the irregular bytes. A DAO field
 * type becomes a declared column type, and that declaration is parsed back to recover the type, so
 * the two mappings must change together. Failures of the library become CDaoException with a DAO
 * number, chosen from the result code, the message and the prefixes of constraint names.
 */
#include "dao/DaoEngine.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "dao/DaoDatabase.h"
#include "dao/SqliteApi.h"

namespace platform::dao {
namespace {

// Unicode code points of the bytes 0x80 to 0x9F of code page 1252 (the
// undefined ones keep their own number).
constexpr std::array<std::uint16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// Writes one to three bytes, so cp must lie below 0x10000, which holds for every code page 1252
// character. For 0x20AC the three bytes are E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Bytes 0x80 to 0x9F are found by searching the table backwards: 0x20AC sits at index 0 and gives
// 0x80. A character outside the code page becomes '?', so this direction can lose text.
char ByteForCodePoint(std::uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
    if (kCp1252High[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// Result words of the constraint names this layer gives (see DaoTableDef).
struct CheckKind {
  // Compared with the start of a constraint's name; what follows it in the name is shown to the
  // user in parentheses.
  const char* prefix;
  std::int32_t code;
  const char* text;
};
constexpr CheckKind kCheckKinds[] = {
    {"size:", 3163, "The field is too small to accept the amount of data you attempted to add."},
    {"zls:", 3315, "Field cannot be a zero-length string."},
    {"range:", 3349, "Numeric field overflow."},
    {"type:", 3421, "Data type conversion error."},
};

}  // namespace

std::string Cp1252ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  // The unsigned type matters: with a signed char, bytes from 0x80 up would compare as negative
  // and be taken for ASCII.
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0xA0) {
      AppendUtf8(out, kCp1252High[c - 0x80]);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

// Malformed input never fails; it leaves '?' in the result. A four-byte sequence is decoded too,
// but ends as '?' because code page 1252 has no such character.
std::string Utf8ToCp1252(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = 0;
    std::size_t extra = 0;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      out += '?';
      ++i;
      continue;
    }
    // The last byte of the sequence is at i + extra, so this test keeps the loop below inside the
    // text.
    if (i + extra >= text.size()) {  // cut short at the end
      out += '?';
      break;
    }
    bool good = true;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        good = false;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (next & 0x3F);
    }
    if (!good) {
      out += '?';
      // Only the lead byte is skipped, so the byte that broke the sequence is read afresh: E2 41
      // 42 gives "?AB".
      ++i;
      continue;
    }
    out += ByteForCodePoint(cp);
    i += extra + 1;
  }
  return out;
}

// Reads back what DeclForField writes, comparing case-sensitively. An unknown declaration returns
// the ColumnType as it was constructed.
ColumnType ColumnTypeFromDecl(const std::string& decl) {
  ColumnType t;
  struct Plain {
    const char* decl;
    short type;
  };
  static constexpr Plain kPlain[] = {
      {"BOOLEAN", dbBoolean}, {"TINYINT", dbByte},       {"SMALLINT", dbInteger},
      {"INT", dbLong},        {"INTEGER", dbLong},       {"CURRENCY", dbCurrency},
      {"REAL", dbSingle},     {"DATETIME", dbDate},      {"LONGBLOB", dbLongBinary},
      {"LONGTEXT", dbMemo},
  };
  for (const Plain& p : kPlain) {
    if (decl == p.decl) {
      t.type = p.type;
      return t;
    }
  }
  int size = 0;
  char close = 0;
  // The %c picks up the character after the number, so a result of 2 with ')' shows the
  // parenthesis is closed. "VARCHAR(20)" gives size 20, while "VARCHAR(20" converts one item and
  // is not accepted.
  if (std::sscanf(decl.c_str(), "VARCHAR(%d%c", &size, &close) == 2 && close == ')') {
    t.type = dbText;
    t.size = size;
  } else if (std::sscanf(decl.c_str(), "CHAR(%d%c", &size, &close) == 2 && close == ')') {
    t.type = dbText;
    t.size = size;
    t.fixed = true;
  }
  return t;
}

// Size and attributes count for dbText only. An unsupported type gives an empty string, which the
// caller has to check for.
std::string DeclForField(short type, long size, long attributes) {
  switch (type) {
    case dbBoolean: return "BOOLEAN";    // NUMERIC affinity, 0 or 1
    case dbByte: return "TINYINT";       // INTEGER affinity
    case dbInteger: return "SMALLINT";   // INTEGER affinity
    case dbLong: return "INT";           // INTEGER affinity, never a row id alias
    case dbCurrency: return "CURRENCY";  // NUMERIC affinity, integer ten-thousandths
    case dbSingle: return "REAL";        // REAL affinity
    case dbDate: return "DATETIME";      // NUMERIC affinity, "YYYY-MM-DD hh:mm:ss" text
    case dbText:                         // TEXT affinity
      return ((attributes & dbFixedField) != 0 ? "CHAR(" : "VARCHAR(") + std::to_string(size) + ")";
    case dbLongBinary: return "LONGBLOB";  // BLOB affinity
    case dbMemo: return "LONGTEXT";        // TEXT affinity
    default: return std::string();
  }
}

// An inner quote is doubled, so a"b becomes "a""b" and cannot end the identifier early.
std::string QuoteName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The limit of 64 counts bytes, not characters, and only a leading space is refused. The c < 0x20
// test must come before strchr, which would also find a zero byte, as the string's terminator.
bool IsValidName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == ' ') return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || std::strchr(".!`[]\"", c) != nullptr) return false;
  }
  return true;
}

// Folds ASCII letters only, whatever the locale, as SQLite does when it compares names; accented
// letters stay as they are.
std::string UpperName(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return upper;
}

void Throw(std::int32_t code, const char* source, const std::string& description) {
  throw CDaoException(code, source, description);
}

// Must run before another call on db replaces its last error, since code and message are read from
// the connection; rc is used only when db is null. Every path ends in Throw, which is why the
// switch cases need no break.
void ThrowSql(sqlite3* db, int rc, const char* source) {
  const int extended = db != nullptr ? SqlExtendedErrorCode(db) : rc;
  const std::string message = db != nullptr ? SqlErrorMessage(db) : std::string("SQLite error");
  // The low byte of an extended code is the primary one: 2067, a UNIQUE violation, gives 19, the
  // constraint code.
  const int primary = extended & 0xFF;
  if (primary == kSqlConstraint) {
    if (extended == kSqlConstraintUnique || extended == kSqlConstraintPrimaryKey) {
      Throw(3022, source,
            "The changes you requested to the table were not successful because they would "
            "create duplicate values in the index, primary key, or relationship. (" +
                message + ")");
    }
    if (extended == kSqlConstraintNotNull) {
      Throw(3058, source, "Index or primary key cannot contain a Null value. (" + message + ")");
    }
    if (extended == kSqlConstraintCheck) {
      // The constraint's name follows the first ": ". "CHECK constraint failed: size:Title" gives
      // "size:Title", hence error 3163 with "(Title)" at its end. A name with none of the known
      // prefixes falls through to 3000.
      const std::string::size_type at = message.find(": ");
      const std::string name = at == std::string::npos ? std::string() : message.substr(at + 2);
      for (const CheckKind& kind : kCheckKinds) {
        if (name.rfind(kind.prefix, 0) == 0) {
          Throw(kind.code, source,
                std::string(kind.text) + " (" + name.substr(std::strlen(kind.prefix)) + ")");
        }
      }
    }
    Throw(3000, source, "Reserved error: " + message);
  }
  // SQLite reports these three cases with its general error code, so only the message tells them
  // apart. They must be tested before the switch, which would turn them into syntax error 3075.
  if (message.find("no such table") != std::string::npos) {
    Throw(3078, source, "The database engine cannot find the input table or query. (" + message + ")");
  }
  if (message.find("no such column") != std::string::npos) {
    Throw(3061, source, "Too few parameters. (" + message + ")");
  }
  if (message.find("already exists") != std::string::npos) {
    Throw(3010, source, "Table already exists. (" + message + ")");
  }
  switch (primary) {
    case kSqlError: Throw(3075, source, "Syntax error in query expression. (" + message + ")");
    case kSqlBusy: Throw(3260, source, "Could not update; currently locked. (" + message + ")");
    case 8:  // SQLITE_READONLY
      Throw(3027, source, "Cannot update. Database or object is read-only. (" + message + ")");
    case 14:  // SQLITE_CANTOPEN
      Throw(3024, source, "Could not find or open the file. (" + message + ")");
    case 26:  // SQLITE_NOTADB
      Throw(3343, source, "Unrecognized database format. (" + message + ")");
    default: Throw(3000, source, "Reserved error: " + message);
  }
}

}  // namespace platform::dao
