// The one door to the SQLite library.
//
// The DAO stand-in and the SQLite table store reach SQLite only through this
// thin layer, so that no other file includes the library's header. A database
// handle is the library's own opaque pointer; a statement is owned by
// SqlStatement, which finalizes it on every path (destruction included).
// Texts are passed and returned as the library sees them: UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace platform {

// Result and type codes of the library (the same numbers).
enum : int {
  kSqlOk = 0,
  kSqlError = 1,
  kSqlBusy = 5,
  kSqlConstraint = 19,
  kSqlRow = 100,
  kSqlDone = 101,
};
// Extended constraint codes.
enum : int {
  kSqlConstraintCheck = 19 | (1 << 8),
  kSqlConstraintNotNull = 19 | (5 << 8),
  kSqlConstraintPrimaryKey = 19 | (6 << 8),
  kSqlConstraintUnique = 19 | (8 << 8),
};
enum SqlType : int { kSqlInteger = 1, kSqlFloat = 2, kSqlText = 3, kSqlBlob = 4, kSqlNull = 5 };

// How a database file is opened.
enum class SqlOpenMode {
  ReadWrite,        // an existing file, read and write
  ReadOnly,         // an existing file, read only
  ReadWriteCreate,  // created when missing
};

// Failures of the storage under any database (an I/O error, a full disk, a
// file that cannot be opened, a lack of memory, a damaged file) that the
// library has met since the process started, counted also when it reported
// them only to its error log (a failed close, a scratch file of its
// temporary store): a writer compares the count at its start and its end.
unsigned SqlStorageFaults();
// Whether a result code is such a failure.
bool SqlIsStorageFault(int code);

// Opens path (symbolic links refused). A path that reaches the file through
// an open directory ("/proc/self/fd/<n>/<name>") is used as it stands, so it
// stays valid when the directory moves. Returns the library's result code; the
// handle is stored in *db even on failure (then to be closed with SqlClose),
// as the library does. Every handle is used by one thread at a time, so the
// library does not lock its connection for each call.
int SqlOpen(const std::string& path, SqlOpenMode mode, sqlite3** db);
// Closes a handle (a null handle is fine). Returns the library's result.
int SqlClose(sqlite3* db);
// Runs SQL text without results. Returns the result code; *error, when given,
// receives the library's message.
int SqlExec(sqlite3* db, const std::string& sql, std::string* error = nullptr);
// The message and extended code of the last failure on db.
std::string SqlErrorMessage(sqlite3* db);
int SqlExtendedErrorCode(sqlite3* db);
// Row id of the last insert; rows changed by the last statement.
std::int64_t SqlLastInsertRowId(sqlite3* db);
int SqlChanges(sqlite3* db);
// True when no transaction is open on db.
bool SqlAutocommit(sqlite3* db);
// Writes size bytes into the blob of a row (table, column, row id; UTF-8
// names), which must already hold a blob of that size (zeroblob), in pieces
// of at most 1 MB, so that a large value is never copied whole. The
// library's result.
int SqlWriteBlob(sqlite3* db, const std::string& table, const std::string& column, std::int64_t rowid,
                 const void* data, std::size_t size);
// The library's version text.
const char* SqlLibraryVersion();

// A copy of one cell as the library holds it (its storage class and bytes
// unchanged), owned: for a value that must be written back exactly.
class SqlValue {
 public:
  SqlValue() = default;
  ~SqlValue();
  SqlValue(const SqlValue&) = delete;
  SqlValue& operator=(const SqlValue&) = delete;
  SqlValue(SqlValue&& other) noexcept;
  SqlValue& operator=(SqlValue&& other) noexcept;
  // False when the copy could not be made (no memory).
  bool IsHeld() const { return value_ != nullptr; }

 private:
  friend class SqlStatement;
  sqlite3_value* value_ = nullptr;
};

// One prepared statement.
class SqlStatement {
 public:
  SqlStatement() = default;
  ~SqlStatement();
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;
  SqlStatement(SqlStatement&& other) noexcept;
  SqlStatement& operator=(SqlStatement&& other) noexcept;

  // Prepares the first statement of sql (its whole length). *tail, when
  // given, receives what follows the first statement.
  int Prepare(sqlite3* db, const std::string& sql, std::string* tail = nullptr);
  // Finalizes; returns the library's result of the finalization.
  int Finalize();
  bool IsPrepared() const { return stmt_ != nullptr; }

  int Step();
  // True when the statement does not write (a query).
  bool IsReadOnly() const;
  int Reset();
  int ClearBindings();

  // Parameters are numbered from 1.
  int ParameterCount() const;
  int BindNull(int index);
  int BindInt64(int index, std::int64_t value);
  int BindDouble(int index, double value);
  int BindText(int index, const std::string& text);
  // Binds the text without copying it: the bytes must stay as they are
  // until the statement has been stepped and then reset or bound again.
  int BindTextInPlace(int index, const char* text, std::size_t size);
  int BindBlob(int index, const std::vector<std::uint8_t>& bytes);
  // Binds size bytes (at least one) without copying them, as BindTextInPlace.
  int BindBlobInPlace(int index, const std::uint8_t* data, std::size_t size);
  // Binds a kept cell as it was read (see ColumnValue).
  int BindValue(int index, const SqlValue& value);

  // Columns are numbered from 0.
  int ColumnCount() const;
  int DataCount() const;
  std::string ColumnName(int column) const;
  // The declared type of a column that reads a table column directly; empty
  // otherwise.
  std::string ColumnDeclType(int column) const;
  int ColumnType(int column) const;
  std::int64_t ColumnInt64(int column) const;
  double ColumnDouble(int column) const;
  // The text of the cell; *isNull, when given, is set for a NULL cell (whose
  // text is empty).
  std::string ColumnText(int column, bool* isNull = nullptr) const;
  // The same text where the library keeps it: valid until the statement
  // steps, resets or reads the cell in another form.
  std::string_view ColumnTextView(int column) const;
  std::vector<std::uint8_t> ColumnBlob(int column) const;
  // A copy of the cell that outlives the step (not held when out of memory).
  SqlValue ColumnValue(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace platform
