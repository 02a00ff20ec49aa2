// The scratch item database of the Sintegra file, "Item.mdb".
//
// While a Sintegra file is made, the items of every stored receipt and the
// daily totals by tax rate are kept in two tables, so that the record
// writers can select, group and order them. The database lives for one
// generation: created when the Sintegra output opens, filled by the
// collectors, read by the record writers, then closed and deleted. Its
// totals are an SQLite file under the name "Item.mdb" (g_ItemDatabaseName)
// in the generation's private scratch directory (the manager's; the current
// directory when none is given), reached through the DAO classes of dao/;
// its items are the item table of AuxItems.h, a file of fixed-width rows
// beside it ("Itens.dat").
//
// Table "Itens", one row per sold item of a stored receipt (the rules of
// its fields are checked before a row is stored):
//
//   #  FIELD       DAO TYPE   SIZE  ATTRIBUTES
//   1  Id          Long       4     the row's place in the table, from 1
//   2  Data        Date       8     date and time of the receipt
//   3  COO         Long       4
//   4  NumOrdem    Long       4     position of the item in its receipt, from 1
//   5  Quantidade  Currency   8     ten-thousandths
//   6  Unitario    Currency   8
//   7  BaseICMS    Currency   8
//   8  Aliquota    Text       12    variable; the four-character rate text
//   9  ValorICMS   Currency   8
//   10 Codigo      Text       40    variable; " " for an item without code
//   11 Descricao   Text       201   variable; " " for an item without text
//   12 ValorBruto  Currency   8
//   13 UnidMedida  Text       10    variable
//   14 TipoAliq    Text       2     fixed; 'T' ICMS, 'S' ISSQN, " " unknown
//   15 Cancelado   Text       1     fixed; "S" or "N"
//   16 DataMovto   Date       8     the movement day of the receipt
//
// Every row keeps the fields the record writers read; Descricao and
// UnidMedida are kept for the first row of each code (record 75 reads no
// other), TipoAliq is checked and read by none.
//
// Table "Totalizadores", one row per movement day and rate text:
//
//   1  Id          Long       4     autoincrement
//   2  Data        Date       8     the movement day, 00:00:00
//   3  Aliquota    Text       12    variable
//   4  Valor       Currency   8
//
// One index, on the day of "Totalizadores": record 60A selects a day's rows
// once for every day of the month (the item table finds a day's rows by the
// runs of its movement dates).
//
// Two tables hold the item table's aggregates of the month, one row per key
// with a unique index on it (the order in which 60R and 75 read them),
// texts in UTF-8 as the item fields: "Produtos" (Chave, the code without
// blanks; Aliquota; Cancelado; Codigo and Data of the key's first row; the
// sums Quantidade and BaseICMS) and "Codigos" (Codigo as stored; Descricao,
// UnidMedida, Aliquota and Unitario of its first row). The item table fills
// them in pieces of bounded size (StoreAggregates), merging each key with
// its row stored before. No other index, key or relation; no field accepts
// a zero-length text. The tables' CHECK constraints state the
// fields' rules; the adding operations check the texts' widths and
// emptiness themselves before a row is stored, and the connection skips
// the constraints for its own rows.
//
// Speed: the collectors store every item of the month (some 36,000): a row
// is appended to the item table's buffered file, and the aggregates of
// records 60R and 75 are kept as it comes, so no item row is stored or
// sorted by SQL; the aggregates and the totals go in through statements prepared once for the generation, all in
// one transaction (committed when the database closes: a failed commit is a
// failed CloseDatabase); the connection is opened exclusive (one thread, no
// locking of the handle by SQLite); record 60A reads its query row by row
// and 60R and 75 theirs (CAuxQuery) as they write the records.
//
// Errors: no exception leaves these classes. Every DAO error becomes a
// FALSE (or empty) result and one line in the log file: the error's message
// cut to 99 characters, after the database's name. The setters write
// nothing and answer FALSE while their record set is not open.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dao/DaoDatabase.h"
#include "dao/DaoRecordset.h"
#include "dao/DaoVariant.h"
#include "dao/SqliteApi.h"
#include "platform/OleTypes.h"
#include "sintegra/AuxItems.h"

struct SintegraItem;

// The name of the item database, "Item.mdb" (relative: the current
// directory).
extern std::string g_ItemDatabaseName;

// The longest DAO message that the log line keeps.
inline constexpr std::size_t kAuxErrorMessageMax = 99;

// One field of a table to create: ordinal 0, not required, no zero-length
// text, no validation rule or default value.
struct AuxFieldInfo {
  const char* name;
  short type;       // DAO type code
  long size;        // Text: maximum characters; else the type's width in bytes
  long attributes;  // dbFixedField, dbVariableField or dbAutoIncrField
};

// Appends the log line of a DAO error of the item database.
void LogAuxDatabaseError(const CDaoException& e);

// One DAO database object: made closed on the default workspace, closed by
// its own destructor.
class CAuxDatabase {
 public:
  CAuxDatabase();
  ~CAuxDatabase();
  CAuxDatabase(const CAuxDatabase&) = delete;
  CAuxDatabase& operator=(const CAuxDatabase&) = delete;

  // Removes a file of that name when one can be opened for reading, then
  // creates a new database there (open afterwards). FALSE on failure.
  bool Create(const std::string& path);
  // FALSE at once, without a log line, when no file of that name can be
  // opened for reading; else opens it (not exclusive, not read-only).
  bool Open(const std::string& path);
  // Creates a table of the first count field descriptions, in order.
  bool CreateTable(const std::string& name, const AuxFieldInfo* fields, int count);
  bool BeginTrans();
  bool CommitTrans();
  // Undoes an open transaction (nothing when none is open).
  void Rollback();
  // FALSE when the last changes could not be committed (logged).
  bool Close();

  bool IsOpen() const { return database_->IsOpen(); }
  CDaoDatabase* Dao() const { return database_.get(); }

 private:
  std::unique_ptr<CDaoDatabase> database_;
};

// One DAO record set on a database, and whether Open has succeeded.
class CAuxRecordset {
 public:
  explicit CAuxRecordset(CDaoDatabase* database);
  ~CAuxRecordset();
  CAuxRecordset(const CAuxRecordset&) = delete;
  CAuxRecordset& operator=(const CAuxRecordset&) = delete;

  // Opens a dynaset on the SQL text. '?' marks a parameter, bound in order
  // from parameters: texts from outside never become SQL. Dates are passed
  // as parameters (COleVariant of a COleDateTime), never as Jet literals
  // (#03-05-2024#); they compare with the stored "YYYY-MM-DD hh:mm:ss"
  // texts, so a day's rows are "Data >= ? AND Data < ?" of its midnight and
  // the next. options: 0, or dbAppendOnly for a set that only adds rows
  // (it reads none, so appending costs the same however full the table is).
  bool Open(const std::string& sql);
  bool Open(const std::string& sql, const std::vector<COleVariant>& parameters, int options = 0);
  bool IsOpen() const { return open_; }

  bool AddNew();
  bool Edit();
  bool Update();
  void Close();
  // TRUE at the end of the rows, and also when the set cannot tell (not
  // open, or a DAO error), so that a walk over the rows always ends.
  bool IsEOF();
  bool MoveNext();
  bool MovePrev();

  bool SetFieldValue(const std::string& field, std::int32_t value);
  bool SetFieldValue(const std::string& field, const char* text);
  bool SetFieldValue(const std::string& field, const COleCurrency& value);
  bool SetFieldValue(const std::string& field, const COleDateTime& value);

  // The field's value converted; status invalid (or 0, or "") when it does
  // not convert or cannot be read.
  COleCurrency GetFieldCurrency(const std::string& field);
  // The text of the field, "" for Null, with every '%' removed.
  std::string GetFieldString(const std::string& field);
  std::int32_t GetFieldLong(const std::string& field);
  COleDateTime GetFieldDate(const std::string& field);

 private:
  bool Set(const std::string& field, const COleVariant& value);
  COleVariant Get(const std::string& field, bool* ok);

  std::unique_ptr<CDaoRecordset> recordset_;
  bool open_ = false;
};

// The item database of the module (one global instance, g_AuxFileManager).
class CAuxFileManager {
 public:
  CAuxFileManager() = default;
  virtual ~CAuxFileManager();
  CAuxFileManager(const CAuxFileManager&) = delete;
  CAuxFileManager& operator=(const CAuxFileManager&) = delete;

  // Creates g_ItemDatabaseName in directory (the current directory when
  // empty) with its totals table and the item table's file beside it (an
  // existing file of either name is removed first) and opens both. FALSE, with the database closed and a log line
  // written, when any step fails.
  bool CreateDatabase(const std::string& directory = "");
  // Closes the item table and the database, then ends the use of the DAO
  // engine. FALSE when their last changes could not be written or
  // committed (logged).
  bool CloseDatabase();
  // Removes the files made by CreateDatabase and the journal; nothing when
  // there is none. FALSE, with a log line naming the file left, when one
  // cannot be removed.
  bool DeleteDatabase();
  // The path of the database file (made by the last CreateDatabase).
  const std::string& Path() const { return path_; }
  // Closes the database without ending the DAO engine (the module reset:
  // other databases of the process stay open).
  void Reset();

  // Appends one "Itens" row per item to the item table, numbered from 1 in
  // array order. An empty product code is first replaced by one blank in
  // the caller's item.
  // FALSE when a row could not be stored (the rows before it stay).
  bool AddItems(SintegraItem* items, int count, const COleDateTime& movementDate);
  // Adds value to the "Totalizadores" row of that day and rate text, or
  // appends the row; a zero value changes nothing.
  bool AddToTotal(const COleDateTime& day, const COleCurrency& value, const char* rateText);

  // Moves the item table's aggregates into the tables "Produtos" and
  // "Codigos" (merged with the rows of their keys stored before: sums
  // added, the first row's texts kept). Done whenever an aggregate is full
  // and by the writers of 60R and 75 before they read. FALSE (logged) when
  // a row cannot be stored.
  bool StoreAggregates();
  // The item table ("Itens"), for the record writers.
  CAuxItemFile& Items() { return items_; }
  // Its file, beside the database.
  std::string ItemFilePath() const;
  // The database for the record writers' own record sets.
  CDaoDatabase* GetDatabase() const { return database_.Dao(); }
  bool IsOpen() const { return database_.IsOpen(); }
  // The SQLite handle of the open database (nullptr when closed).
  sqlite3* Handle() const { return database_.IsOpen() ? database_.Dao()->Handle() : nullptr; }

 private:
  // The statements of the adding operations, prepared at their first use
  // in the generation and finalized before the database closes.
  bool PrepareStatements();
  void FinalizeStatements();
  // The statements prepared and the generation's transaction begun before
  // a write to table; FALSE (logged) when either fails.
  bool BeginWrite(const char* table);
  // A statement that could not be run: logged with the library's message.
  bool Failed(const char* operation);

  CAuxDatabase database_;
  CAuxItemFile items_;
  platform::SqlStatement findTotal_;
  platform::SqlStatement updateTotal_;
  platform::SqlStatement insertTotal_;
  platform::SqlStatement addProduct_;
  platform::SqlStatement addCode_;
  std::string path_ = g_ItemDatabaseName;
  std::unique_ptr<CAuxRecordset> recordset_;  // the adding operation in progress
};

// One query of the record writers, read row by row: the current row is
// the statement's, nothing is kept of the rows before. Fields are read by
// their names in the query as the record sets read them (the same
// conversions: amounts in ten-thousandths, dates from their stored texts,
// texts in code page 1252 without '%').
class CAuxQuery {
 public:
  CAuxQuery() = default;
  CAuxQuery(const CAuxQuery&) = delete;
  CAuxQuery& operator=(const CAuxQuery&) = delete;

  // Prepares sql on the open item database, binds the parameters ('?', in
  // order: dates as the stored texts, texts, whole numbers) and reads the
  // first row. FALSE (logged) when the database is closed or the query
  // cannot run.
  bool Open(const CAuxFileManager& items, const std::string& sql, const std::vector<COleVariant>& parameters = {});
  // TRUE after the last row, and after a read error.
  bool IsEOF() const { return !row_; }
  // Reads the next row; FALSE (logged; Failed then TRUE) on a read error,
  // which is never taken for the end of the rows.
  bool MoveNext();
  bool Failed() const { return failed_; }

  COleCurrency GetFieldCurrency(const char* field) const;
  std::string GetFieldString(const char* field) const;
  std::int32_t GetFieldLong(const char* field) const;
  // The stored text of a text field of the current row, as SQLite keeps it
  // (UTF-8, '%' not removed), valid until the next move; FALSE when the
  // field is not a text (Null, a number, no such field, no row).
  bool GetStoredText(const char* field, std::string_view* text) const;
  COleDateTime GetFieldDate(const char* field) const;

 private:
  int Column(const char* field) const;  // -1 when the query has no such column
  bool Step();

  sqlite3* db_ = nullptr;
  platform::SqlStatement st_;
  std::vector<std::string> names_;
  mutable std::array<std::pair<const char*, int>, 16> seen_{};  // field name literal -> column
  mutable std::size_t seenCount_ = 0;
  bool row_ = false;
  bool failed_ = false;
};

extern CAuxFileManager g_AuxFileManager;
