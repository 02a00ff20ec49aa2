// DAO record sets over SQLite: table-type, dynaset and snapshot.
//
//   dbOpenTable     the rows of one table, updatable
//   dbOpenDynaset   the rows of a query; updatable when the query reads one
//                   table with plain column names ("SELECT * FROM T WHERE
//                   ...", "SELECT TOP 1 a, b FROM T ORDER BY c DESC");
//                   with dbAppendOnly no row is read and rows can be added
//   dbOpenSnapshot  the rows of a query, read-only
//
// Queries are Jet SQL as the report writers form them: "SELECT TOP n" is
// carried to SQLite as LIMIT n; '?' marks a parameter, bound from the values
// passed to Open, so that outside texts never become SQL. Only one statement,
// and only a query, is accepted. A record set reads its rows when it opens
// (and at Requery); rows added with AddNew appear at the next Requery.
//
// Field values are read and set by name (case does not matter) or by index;
// a value is converted to the field's type or refused with the DAO error
// that the engine gives (3421 conversion, 3349 overflow, 3163 text too long,
// 3315 empty text, 3022 duplicate key, 3058 Null key).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dao/DaoDatabase.h"
#include "dao/DaoEngine.h"
#include "dao/DaoVariant.h"

class CDaoRecordset {
 public:
  explicit CDaoRecordset(CDaoDatabase* db) : db_(db) {}
  ~CDaoRecordset() = default;
  CDaoRecordset(const CDaoRecordset&) = delete;
  CDaoRecordset& operator=(const CDaoRecordset&) = delete;

  void Open(int openType, const std::string& source, int options = 0);
  void Open(int openType, const std::string& source, int options,
            const std::vector<COleVariant>& parameters);
  void Close();
  bool IsOpen() const { return open_; }

  bool CanUpdate() const;
  bool CanAppend() const { return CanUpdate(); }
  bool IsEOF() const;
  bool IsBOF() const;
  long GetRecordCount() const;

  void MoveFirst();
  void MoveNext();
  void MovePrev();
  void MoveLast();

  void AddNew();
  void Edit();
  void Update();
  void CancelUpdate();
  void Requery();
  // Runs the query again with new values for its parameters (as many as
  // it has): a record set kept open for one query and run for many rows.
  void Requery(const std::vector<COleVariant>& parameters);

  int GetFieldCount() const;
  std::string GetFieldName(int index) const;
  // The DAO type of a field (0 for a column that is no table field).
  short GetFieldType(int index) const;
  COleVariant GetFieldValue(const std::string& name) const;
  COleVariant GetFieldValue(int index) const;
  void SetFieldValue(std::string_view name, const COleVariant& value);
  // The same for a value that is given up: a text or a blob that the field
  // takes as it is is moved, not copied.
  void SetFieldValue(std::string_view name, COleVariant&& value);
  void SetFieldValue(std::string_view name, const char* text);
  void SetFieldValue(int index, const COleVariant& value);
  void SetFieldValue(int index, COleVariant&& value);
  void SetFieldValueNull(std::string_view name);

 private:
  enum class Mode { None, Add, Edit };
  using Column = platform::dao::FieldColumn;
  struct Row {
    std::int64_t rowid = 0;
    std::vector<COleVariant> values;
    // The cells as stored, read inside a DAO transaction that notes its
    // rows (see loadedIn_): what an UPDATE of the row restores at a
    // rollback. Given up by the first UPDATE of the row.
    std::vector<platform::SqlValue> stored;
  };

  void Load();
  void RequireOpen() const;
  int FindField(std::string_view name) const;
  void SetPending(std::size_t column, COleVariant&& value);
  // Sets the pending value of a column (in range, in AddNew or Edit).
  void SetConverted(std::size_t column, COleVariant&& value);
  bool HasCurrent() const;
  void DropEdit();

  CDaoDatabase* db_;
  bool open_ = false;
  bool updatable_ = false;
  bool appendOnly_ = false;
  // The table rows are written to and the query that loads them, often
  // those of the database's plan of the source.
  std::shared_ptr<const DaoQueryText> text_;
  bool hasPlan_ = false;  // opened on a plan of the database (its key in text_)
  // The plan, found again when the database has dropped its plans since.
  DaoQueryPlan* planPtr_ = nullptr;
  std::uint64_t planGeneration_ = 0;
  DaoQueryPlan* CurrentPlan();
  std::vector<COleVariant> parameters_;
  CDaoDatabase::TableHint tableHint_;  // the state of the table written to
  // The columns, often those of the database's plan of the source.
  std::shared_ptr<const std::vector<Column>> columnList_;
  const std::vector<Column>& Columns() const {
    static const std::vector<Column> kNone;
    return columnList_ != nullptr ? *columnList_ : kNone;
  }
  std::vector<Row> rows_;
  // The rows of the load before the current one, whose storage the next
  // load fills again (at most kSpareRows of them).
  static constexpr std::size_t kSpareRows = 8;
  std::vector<Row> spare_;
  std::uint64_t loadedIn_ = 0;  // the transaction the rows were read in (0: none)
  long pos_ = -1;
  bool bof_ = true;
  bool eof_ = true;
  Mode mode_ = Mode::None;
  // The values set since AddNew or Edit, in the order they were first set,
  // and for each column where its value is in pending_ (-1: not set).
  std::vector<COleVariant> pending_;
  std::vector<int> pendingAt_;
  COleVariant& Pending(std::size_t column) { return pending_[static_cast<std::size_t>(pendingAt_[column])]; }
  mutable std::size_t nextField_ = 0;  // where FindField looks first
  std::size_t lastWrite_ = 0;          // of the plan's writes, the one Update tries first
};

namespace platform::dao {

// Jet SQL to SQLite: "SELECT TOP n ..." becomes "SELECT ... LIMIT n"; blanks
// and one ';' at the end are dropped. Other text passes unchanged.
std::string TranslateJetSql(const std::string& sql);

// The parts of a query that reads one table with plain column names; false
// for any other query.
struct SimpleSelect {
  std::string columns;  // "*" or the list as written
  std::string table;    // unquoted
  std::string rest;     // " WHERE ..." / " ORDER BY ..." (may be empty)
};
bool ParseSimpleSelect(const std::string& sqliteSql, SimpleSelect* out);

// A value converted to a field's type, as the field will hold it; throws
// the DAO conversion errors.
COleVariant ConvertForField(const ColumnType& type, const COleVariant& value,
                            const std::string& field);
// Whether ConvertForField gives the value back as it is: Null, or a value of
// the field's own type within its range (a finite single, a valid date).
bool FieldTakesAsItIs(const ColumnType& type, const COleVariant& value);
// "YYYY-MM-DD hh:mm:ss" of a valid date-time; the inverse gives false for any
// other text.
std::string FormatStoredDate(const COleDateTime& date);
bool ParseStoredDate(const std::string& text, COleDateTime* out);

}  // namespace platform::dao
