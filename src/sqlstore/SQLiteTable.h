// A result table of the SQLite table store: one statement run on a
// connection, its whole result kept in memory as text, a row cursor and
// getters that convert a cell on request.
//
// Cursor (n rows):
//   MoveFirst / MoveLast   n = 0: no row, end set, false; else row 0 / n - 1
//   MoveNext               past the last row: stays on row n - 1, end set, false
//   MovePrevious           before row 0: stays on row 0, false
//   SetRow(i)              0 <= i < n: row i, true; else nothing changes, false
//
// A cell is bad when its column is out of range (or a name is not found) or
// no row is current; a bad cell gives -1 (GetInt, GetInt64), 0.0 (GetDouble,
// GetReal), null (GetText, GetColumnName), a zero date-time of valid status
// or a zero currency. A NULL cell reads as "".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/OleTypes.h"
#include "sqlstore/SQLiteConnection.h"

// The texts of the store's transaction statements.
extern const std::string g_BeginTransactionSql;  // "BEGIN TRANSACTION;"
extern const std::string g_EndTransactionSql;    // "END TRANSACTION;"

class CSQLiteTable {
 public:
  CSQLiteTable() = default;
  // Reopens the connection and works on it (its handle is not owned).
  explicit CSQLiteTable(CSQLiteConnection& connection) { SetConnection(connection); }
  CSQLiteTable(const CSQLiteTable&) = delete;
  CSQLiteTable& operator=(const CSQLiteTable&) = delete;

  void SetConnection(CSQLiteConnection& connection);

  // Runs the first statement of sql and keeps its result. False when it
  // cannot be prepared, when a step fails (the result is then cleared), or
  // when its first row has no column. A statement without rows gives true,
  // with no rows and no columns.
  bool Query(const char* sql);
  bool Query(const std::string& sql) { return Query(sql.c_str()); }
  void Clear();

  int GetRowCount() const { return rowCount_; }
  int GetColumnCount() const { return columnCount_; }
  const char* GetColumnName(int column) const;
  // Index of the first column whose name equals name without regard to
  // case; -1 when none does.
  int FindColumn(const char* name) const;

  bool MoveFirst();
  bool MoveNext();
  bool MovePrevious();
  bool MoveLast();
  bool IsEof() const { return end_; }
  bool SetRow(int row);
  int GetCurrentRow() const { return currentRow_; }

  // The cell as a base-10 signed number (its leading digits; 0 when none;
  // a number out of range gives the nearest limit).
  std::int32_t GetInt(int column) const;
  std::int32_t GetInt(const char* name) const { return GetInt(FindColumn(name)); }
  std::int64_t GetInt64(int column) const;
  std::int64_t GetInt64(const char* name) const { return GetInt64(FindColumn(name)); }
  // The cell as a floating-point number (its leading number; 0.0 when none).
  double GetDouble(int column) const;
  double GetDouble(const char* name) const { return GetDouble(FindColumn(name)); }
  // The second floating getter: the same value as GetDouble.
  double GetReal(int column) const { return GetDouble(column); }
  double GetReal(const char* name) const { return GetDouble(name); }
  const char* GetText(int column) const;
  const char* GetText(const char* name) const { return GetText(FindColumn(name)); }
  // The digits of the cell, all others dropped: exactly 14 are read as
  // YYYYMMDDhhmmss; any other count gives an invalid date-time.
  COleDateTime GetDateTime(int column) const;
  COleDateTime GetDateTime(const char* name) const { return GetDateTime(FindColumn(name)); }
  // An optional '-', digits and at most one '.': units and ten-thousandths
  // (further decimals rounded, ties to even). Any other text gives zero; a
  // value beyond the currency's range gives zero with status invalid.
  COleCurrency GetCurrency(int column) const;
  COleCurrency GetCurrency(const char* name) const { return GetCurrency(FindColumn(name)); }

  bool BeginTransaction() { return Query(g_BeginTransactionSql); }
  bool EndTransaction() { return Query(g_EndTransactionSql); }
  // Begin, the statement, end; true only when all three succeed. The table
  // then holds the (empty) result of the end.
  bool ExecuteInTransaction(const char* sql);
  bool ExecuteInTransaction(const std::string& sql) { return ExecuteInTransaction(sql.c_str()); }

 private:
  // An empty result: no current row, end set; returns false.
  bool StandOnNoRow();
  // The cell of the current row, or null for a bad cell.
  const std::string* Cell(int column) const;

  std::vector<std::string> columnNames_;
  std::vector<std::vector<std::string>> rows_;
  int rowCount_ = 0;
  int columnCount_ = 0;
  int currentRow_ = -1;
  sqlite3* handle_ = nullptr;  // the connection's, not owned
  bool connectionOpen_ = false;
  bool end_ = true;
};
