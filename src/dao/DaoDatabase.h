// DAO databases over SQLite: the database, its workspace transactions and
// the end of the engine.
//
// A Jet report database is emulated by an SQLite file under the name the
// caller gives. The DAO classes (here, DaoTableDef.h and DaoRecordset.h) keep
// the calling forms and error numbers of DAO; how each DAO notion is carried
// into SQLite:
//
//   field types     declared column types chosen for their SQLite affinity
//                   (see DaoTableDef.h); values are checked and converted by
//                   the record sets and again by CHECK constraints
//   Text(n), Memo   stored as UTF-8 (the API speaks code page 1252); length
//                   and zero-length rules are named CHECK constraints
//   indexes         named CREATE INDEX statements; a primary index is a
//                   UNIQUE index over NOT NULL columns; an autoincrement id
//                   is the table's INTEGER PRIMARY KEY AUTOINCREMENT
//   hidden tables   the comment /* dao:hidden */ after the table's name in
//                   its CREATE text
//   transactions    one level, inside an outer SQLite transaction. The rows
//                   a record set (or AppendBlobRow) writes in a transaction
//                   are noted: the row ids it added and the stored values
//                   the cells it changed held before, with the value of each
//                   table's AUTOINCREMENT counter (sqlite_sequence) before
//                   its first row; Rollback deletes and restores them, so a
//                   transaction that is kept costs no page copies. Any other
//                   write in a transaction (a schema change, a statement of
//                   a caller) opens a savepoint first, and Rollback returns
//                   to it before undoing the rows noted before it. The outer
//                   transaction is committed every kDaoCommitsPerFlush
//                   commits and when the database closes, so that a report
//                   of many commands costs few disk syncs. A committed
//                   command is durable once the database is closed (or at
//                   the next flush).
//
// Every operation throws CDaoException on failure, never returns a failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dao/DaoEngine.h"
#include "dao/DaoException.h"
#include "dao/SqliteApi.h"

struct sqlite3;

// DAO field type codes.
enum : short {
  dbBoolean = 1,
  dbByte = 2,
  dbInteger = 3,
  dbLong = 4,
  dbCurrency = 5,
  dbSingle = 6,
  dbDate = 8,
  dbText = 10,
  dbLongBinary = 11,
  dbMemo = 12,
};
// Field attributes.
enum : long { dbFixedField = 1, dbVariableField = 2, dbAutoIncrField = 16 };
// Table attributes.
enum : long { dbHiddenObject = 1 };
// Record set types and options.
enum : int { dbOpenTable = 1, dbOpenDynaset = 2, dbOpenSnapshot = 4 };
enum : int { dbReadOnly = 4, dbAppendOnly = 8 };

// The locale text of a new report database (accepted and not interpreted:
// SQLite keeps UTF-8).
inline constexpr const char* dbLangGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// Commits between two flushes of the outer transaction.
inline constexpr int kDaoCommitsPerFlush = 8000;
// Rows of one statement of CDaoDatabase::AppendRows.
inline constexpr std::size_t kDaoRowsPerAppend = 32;
// Statement texts kept prepared per database.
inline constexpr std::size_t kDaoCachedStatements = 128;

class CDaoDatabase;

// What a record set makes of its source text: the table it writes to and
// the query that loads its rows. Shared, never changed once made.
struct DaoQueryText {
  std::string table;       // the table rows are written to (updatable sets)
  std::string upperTable;  // the same in upper case (see TableVersion)
  std::string queryUtf8;   // the SQLite text that loads the rows, as the library takes it
  bool hasRowId = false;
  bool updatable = false;
  std::string planKey;  // the key of the database's plan made of it (see CDaoDatabase::Plan)
};

// The plan of a source, kept by the database so that the same source is
// translated, parsed and converted once, and its statements prepared once
// (see CDaoDatabase::Plan).
struct DaoQueryPlan {
  std::shared_ptr<const DaoQueryText> text;
  // The query, prepared, between two uses.
  platform::SqlStatement statement;
  // The columns the query gives (after the row id), once it has been run.
  bool columnsKnown = false;
  int parameterCount = 0;
  // Shared with the record sets that open the plan, which never change it.
  std::shared_ptr<const std::vector<platform::dao::FieldColumn>> columns;
  // The INSERT and UPDATE texts made for a set of changed columns (the
  // flags, one per column, and 'i' or 'u' after them), in UTF-8; for an
  // UPDATE also the query that reads the same cells of a row before it
  // (for the undo of a transaction).
  struct Write {
    std::string shape;
    std::string sql;
    std::string before;
    platform::SqlStatement statement;  // sql, prepared, between two uses
  };
  std::vector<Write> writes;
};

class CDaoWorkspace {
 public:
  void BeginTrans();
  void CommitTrans();
  void Rollback();
  bool InTransaction() const { return inTransaction_; }

 private:
  friend class CDaoDatabase;
  explicit CDaoWorkspace(CDaoDatabase* db) : db_(db) {}
  CDaoDatabase* db_;
  bool inTransaction_ = false;
};

class CDaoDatabase {
 public:
  CDaoDatabase();
  ~CDaoDatabase();  // closes (never throws)
  CDaoDatabase(const CDaoDatabase&) = delete;
  CDaoDatabase& operator=(const CDaoDatabase&) = delete;

  // Creates a new database file. An existing file (or a symbolic link) of
  // that name is refused with 3204; it is never overwritten.
  void Create(const std::string& path, const char* locale = dbLangGeneral, int options = 0);
  // Opens an existing database file (3024 when missing).
  void Open(const std::string& path, bool exclusive = false, bool readOnly = false,
            const char* connect = "");
  // Rolls back an open DAO transaction, commits the rest, closes the file.
  // Throws (3000) after closing when the last changes could not be
  // committed or when the storage failed while the database was open.
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  bool IsReadOnly() const { return readOnly_; }
  const std::string& GetName() const { return path_; }
  // Whether the storage under the database failed since it was opened (a
  // write, read, sync or close of the file, its journal or the library's
  // temporary store; see SqlStorageFaults): the file cannot be trusted to
  // hold what was written, and every later write is refused (3000).
  bool StorageFailed() const;

  // The size of the pages of a new database, a power of two from 512 to
  // 65536 bytes: only before its first table (later the file keeps the size
  // it has). Throws on failure; a size the library refuses leaves the
  // default.
  void SetPageSize(int bytes);

  // Keeps the library's scratch data (statement journals, sorts) in memory
  // instead of files under TMPDIR, for a database that must not depend on
  // the temporary directory's space. Throws on failure.
  void KeepScratchInMemory();

  // For a file that is built whole and put in place only when complete (a
  // temporary renamed over its final name): the rollback journal is kept in
  // memory and the library syncs nothing, so the owner must sync the file
  // after Close before it takes its name. The DAO transactions and their
  // rollback work as before. Throws on failure.
  void WriteWithoutSyncs();
  // For a database whose rows are all written through record sets and
  // AppendBlobRow (none by SQL of the caller): the library skips the CHECK
  // constraints of the fields on every write whose values the record set
  // has found to meet them (CDaoRecordset::Update); a write it cannot vouch
  // for runs with the library's checks, which give the same refusals and
  // error reports as always. The constraints stay in the file's schema.
  // Throws on failure.
  void LeaveChecksToRecordSets();
  bool ChecksLeftToRecordSets() const { return checksLeft_; }

  // Appends a row whose only value is column, a Long Binary field, a blob
  // of size bytes read from data, written in pieces (the value is never
  // copied whole into memory). Throws the DAO errors.
  void AppendBlobRow(const std::string& table, const std::string& column, const void* data, std::size_t size);

  // One value of AppendRows, bound where it lies: Null; an integer; a text
  // (UTF-8) or a blob of size bytes at data, which stay as they are until
  // AppendRows returns (an empty blob is a zero-length one, not Null).
  struct AppendCell {
    enum Kind : std::uint8_t { kNull, kInteger, kText, kBlob } kind = kNull;
    std::int64_t integer = 0;
    const void* data = nullptr;
    std::size_t size = 0;
  };
  // Appends rows rows to table, columns.size() cells each, row after row,
  // in statements of up to kDaoRowsPerAppend rows (kept prepared): for a
  // writer of many small rows of one table, whose statement a row at a
  // time would cost most of the row. The rows take the row ids after the
  // table's greatest, in their order. With LeaveChecksToRecordSets the
  // caller vouches, as a record set does, that every value meets its
  // field's rules; the library's checks are skipped. Throws the DAO errors;
  // a statement that fails adds none of its rows (those of the statements
  // before it stay).
  void AppendRows(const std::string& table, const std::vector<std::string>& columns, const AppendCell* cells,
                  std::size_t rows);

  // The row id of the last row added on this database (by any record set).
  std::int64_t LastInsertRowId() const { return platform::SqlLastInsertRowId(Handle()); }

  // A number that changes whenever the rows of table may have changed: a
  // row written to it through this layer, a DAO transaction rolled back, a
  // failed statement, a change of the schema, the database opened or
  // closed. A reader may keep what it read from the table while the number
  // stays the same. Table names compare without regard to case.
  std::uint64_t TableVersion(const std::string& table) const;

  // The tables of the database in creation order; hidden ones only when
  // asked for.
  std::vector<std::string> GetTableNames(bool includeHidden) const;
  // DAO table attributes of a table (dbHiddenObject or 0); 3078 when missing.
  long GetTableAttributes(const std::string& table) const;

  CDaoWorkspace* m_pWorkspace;

  // For the other DAO classes of this layer.
  sqlite3* Handle() const;  // throws AFX_DAO_ERROR_OBJECT_NOT_OPEN when closed
  // Before a statement that writes and that this layer does not note for
  // a rollback: refuses a read-only database (3027) and opens the outer
  // transaction; inside a DAO transaction it opens the savepoint that
  // Rollback returns to.
  void PrepareWrite(const char* source);
  // What is known of each table (by its upper-case name): for TableVersion
  // the change number of its last write, and its AUTOINCREMENT counter
  // once read (kept up with the rows the record sets add, forgotten with
  // every other change).
  struct Sequence {
    bool autoincrement = false;  // the table has one
    bool present = false;        // its sqlite_sequence row exists
    std::int64_t value = 0;
  };
  // The names of a table a rollback needs, made once.
  struct TableNames {
    std::string upper;
    std::string utf8;
    std::string deleteSql;  // the DELETE of one row by its row id
  };
  struct TableState {
    std::uint64_t change = 0;
    bool sequenceKnown = false;
    Sequence sequence;
    std::shared_ptr<const TableNames> names;
  };
  // Before a record set writes one row of table (the name as the caller
  // gives it, and in upper case): the checks of PrepareWrite, the table's
  // version moved, and inside a DAO transaction the table's AUTOINCREMENT
  // counter as it was before the transaction kept for Rollback. The state
  // given stays valid until the write fails or the next one begins.
  TableState* PrepareRowWrite(const std::string& table, const std::string& upperTable, const char* source);
  // The same with the state a record set found for its table last time:
  // valid while the database keeps the states it has found (until any
  // change it does not follow), it spares the lookup by name.
  struct TableHint {
    TableState* state = nullptr;
    std::uint64_t generation = 0;
  };
  TableState* PrepareRowWrite(const std::string& table, const std::string& upperTable, const char* source,
                              TableHint* hint);
  // Whether the old values of a row must be read before it is changed
  // (see RowUpdated): a DAO transaction notes its rows.
  bool NotesRows() const { return workspace_.inTransaction_ && !savepointOpen_; }
  // A number for the DAO transaction that notes its rows now (0 when none),
  // never the same for two transactions: cells read under one number are
  // the stored values the UPDATEs of that transaction change, as long as it
  // notes its rows (every write of it then is one this layer notes).
  std::uint64_t NotingTransaction() const { return NotesRows() ? transactionNumber_ : 0; }
  // After a record set added a row to table or, with NotesRows, changed
  // the cells of one: update is the UPDATE text that wrote them, before
  // what they held (read with ReadCells), bound in its order before the
  // row id.
  void RowInserted(TableState* table, std::int64_t rowid);
  void RowUpdated(const std::string& update, std::int64_t rowid, std::vector<platform::SqlValue> before);
  // The cells of one row that query (with the row id as its one parameter)
  // reads, as stored. Throws the DAO error of a failure.
  std::vector<platform::SqlValue> ReadCells(const std::string& query, std::int64_t rowid, const char* source);
  // Runs SQL without results (statements made by this layer).
  void ExecInternal(const std::string& sql, const char* source);
  // Runs one statement of this layer that writes, prepared once and kept
  // (the savepoints of every DAO transaction).
  void RunPrepared(const std::string& sql, const char* source);
  // Notes a failed statement: when it cost the outer transaction, the DAO
  // transaction is gone too; a failure of the storage is kept (see
  // StorageFailed).
  void AfterFailure();
  // Throws the DAO error of a statement that failed with rc: the library's
  // message is taken first, then the failure is noted (AfterFailure, which
  // may roll back and so replace the message).
  [[noreturn]] void FailStatement(int rc, const char* source);
  // Prepared statements kept between uses: the record sets run the same few
  // texts over and over (a report opens several record sets per command),
  // and preparing them is most of their cost. TakeStatement gives the
  // statement of sql, from the cache or freshly prepared (the library's
  // result; *tail, when given, receives what follows the first statement,
  // empty for a cached one, which was accepted whole before); GiveStatement
  // takes back a statement whose use ended well, reset and without
  // bindings. A statement of a failed use is finalized instead. The cache
  // holds at most kDaoCachedStatements texts and is emptied when the
  // database closes.
  int TakeStatement(const std::string& sql, platform::SqlStatement* st, std::string* tail);
  // The same for a statement kept in a plan's slot (null: in the cache),
  // given back reset but with its bindings: its users bind every parameter
  // before each step.
  int TakeStatement(platform::SqlStatement* slot, const std::string& sql, platform::SqlStatement* st,
                    std::string* tail);
  void GiveStatement(platform::SqlStatement* slot, const std::string& sql, platform::SqlStatement&& st);
  // A number that changes whenever the kept plans are dropped: a plan
  // found by Plan stays where it is while the number stays the same.
  std::uint64_t PlanGeneration() const { return planGeneration_; }
  // The plan kept for a key (the record set's type, options and source), or
  // null; KeepPlan keeps one (at most kDaoCachedStatements plans, emptied
  // when the database closes) and gives the kept one.
  DaoQueryPlan* Plan(const std::string& key);
  DaoQueryPlan* KeepPlan(const std::string& key, DaoQueryPlan plan);
  void GiveStatement(const std::string& sql, platform::SqlStatement&& st);
  // Notes that rows of table may change (before the statement that writes
  // them), or, with NoteAnyChange, rows of any table.
  void NoteWrite(const std::string& table);
  void NoteAnyChange();
  // One step of st with the library's CHECK constraints evaluated, also
  // when they are left to the record sets: the library's result, or, when
  // the checks were left and the step failed, the DAO error of the failure
  // thrown (after AfterFailure).
  int StepWithChecks(platform::SqlStatement& st, const char* source);
  // Scratch that the record sets of this database reuse from call to call:
  // the key of a plan, the columns an update sets and their shape, and for
  // each parameter of a write the text of the last date bound there (the
  // rows of one command carry the same few dates, and splitting a date into
  // its fields is most of the cost of writing it). A write's date texts
  // stay as they are until its statement has run, so they are bound where
  // they lie. Held here, not per thread, so that reaching it costs no
  // lookup of thread-local storage.
  struct StoredDate {
    bool held = false;
    double date = 0.0;
    std::string text;
  };
  struct RecordsetScratch {
    std::string key;
    std::vector<std::size_t> set;
    std::string shape;
    std::vector<StoredDate> dates;  // by parameter number
    StoredDate lastDate;            // the last one formatted
  };
  RecordsetScratch& Scratch() { return scratch_; }

 private:
  friend class CDaoWorkspace;
  void EnsureOuter();
  void FlushOuter();
  void CloseNoThrow() noexcept;
  void CheckWrite(const char* source);
  // Takes back the rows of the open DAO transaction (see the header); the
  // transaction is over, also when this throws.
  void UndoTransaction();
  void ForgetTransaction();
  // The INSERT text of AppendRows for rows rows, the last one kept.
  struct AppendShape {
    std::string table;
    std::string upper;
    std::vector<std::string> columns;
    std::size_t rows = 0;
    std::string sql;
  };
  const std::string& AppendText(const std::string& table, const std::vector<std::string>& columns, std::size_t rows);
  AppendShape appendShape_;
  // Runs one statement of this layer with its values bound by bind(st).
  template <class Bind>
  void RunBound(const std::string& sql, const char* source, Bind&& bind);

  void DropPlans();
  // The counter of table, read from the file when it is not known.
  Sequence ReadSequence(const std::string& tableUtf8);
  // What a DAO transaction has written through the record sets.
  struct UndoStep {
    std::size_t table = 0;  // of before_: the DELETE of an added row
    std::string update;     // or the UPDATE of a changed one
    std::int64_t rowid = 0;
    std::vector<platform::SqlValue> before;  // the cells the UPDATE restores
  };
  struct TableBefore {
    std::shared_ptr<const TableNames> names;
    Sequence sequence;  // before the transaction
  };

  sqlite3* db_ = nullptr;
  std::string path_;
  bool readOnly_ = false;
  bool outerOpen_ = false;
  bool storageFailed_ = false;
  bool checksLeft_ = false;  // PRAGMA ignore_check_constraints is on
  unsigned storageFaultsAtOpen_ = 0;
  int commitsSinceFlush_ = 0;
  CDaoWorkspace workspace_;
  std::unordered_map<std::string, platform::SqlStatement> statements_;
  std::unordered_map<std::string, DaoQueryPlan> plans_;
  // See TableState; anyChange_ is the number of the last change of every
  // table.
  std::unordered_map<std::string, TableState> tables_;
  std::uint64_t tablesGeneration_ = 1;  // moved whenever tables_ is emptied
  std::uint64_t planGeneration_ = 0;
  bool sequencesKnown_ = false;  // some table's counter is known
  std::uint64_t anyChange_ = 0;
  bool savepointOpen_ = false;  // the savepoint of the DAO transaction
  std::uint64_t transactionNumber_ = 0;
  std::vector<UndoStep> undo_;
  std::vector<TableBefore> before_;
  RecordsetScratch scratch_;
};

// Ends the use of the engine: closes every database that is still open (as
// the framework's DAO shutdown does).
void AfxDaoTerm();
