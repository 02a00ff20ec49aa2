#include "dao/DaoDatabase.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "dao/DaoEngine.h"
#include "platform/PosixFile.h"
#include "dao/SqliteApi.h"

namespace {

constexpr const char* kSource = "DAO.Database";
constexpr const char* kWorkspaceSource = "DAO.Workspace";
constexpr const char* kHiddenMark = "/* dao:hidden */";

// Whether the CREATE text of a table (as SQLite keeps it) carries the hidden
// mark right after the table's name.
bool IsHiddenTable(const std::string& sql, const std::string& nameUtf8) {
  const std::string head = "CREATE TABLE " + platform::dao::QuoteName(nameUtf8) + " " + kHiddenMark;
  return sql.compare(0, head.size(), head) == 0;
}

// The databases that are open, for AfxDaoTerm.
std::set<CDaoDatabase*>& OpenDatabases() {
  static std::set<CDaoDatabase*> databases;
  return databases;
}

// Change numbers, unique across all databases, so that a number kept from
// one database never matches one of another.
std::uint64_t NextChange() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

using platform::dao::Throw;
using platform::dao::ThrowSql;
using platform::dao::UpperName;

CDaoDatabase::CDaoDatabase() : m_pWorkspace(&workspace_), workspace_(this) {}

CDaoDatabase::~CDaoDatabase() { CloseNoThrow(); }

void CDaoDatabase::Create(const std::string& path, const char* locale, int options) {
  if (IsOpen()) Throw(3001, kSource, "Invalid argument: the database is already open.");
  if (path.empty()) Throw(3044, kSource, "The path is not a valid path.");
  // The file is made here, exclusively and never through a symbolic link, so
  // that an existing file is refused instead of being taken over.
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    if (error == EEXIST || error == ELOOP) {
      Throw(3204, kSource, "Database '" + path + "' already exists.");
    }
    Throw(3044, kSource, "'" + path + "' is not a valid path: " + platform::ErrorText(error));
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    Throw(3044, kSource, "'" + path + "' could not be created: " + platform::ErrorText(error));
  }
  sqlite3* db = nullptr;
  const int rc = platform::SqlOpen(path, platform::SqlOpenMode::ReadWrite, &db);
  if (rc != platform::kSqlOk) {
    const std::string message = platform::SqlErrorMessage(db);
    platform::SqlClose(db);
    ::unlink(path.c_str());
    Throw(3000, kSource, "Reserved error: " + message);
  }
  db_ = db;
  path_ = path;
  readOnly_ = false;
  storageFailed_ = false;
  checksLeft_ = false;
  storageFaultsAtOpen_ = platform::SqlStorageFaults();
  NoteAnyChange();
  OpenDatabases().insert(this);
}

void CDaoDatabase::Open(const std::string& path, bool exclusive, bool readOnly,
                        const char* connect) {
  if (IsOpen()) Throw(3001, kSource, "Invalid argument: the database is already open.");
  struct stat st{};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Throw(3024, kSource, "Could not find file '" + path + "'.");
  }
  sqlite3* db = nullptr;
  int rc = platform::SqlOpen(
      path, readOnly ? platform::SqlOpenMode::ReadOnly : platform::SqlOpenMode::ReadWrite, &db);
  if (rc == platform::kSqlOk) {
    // Reading the schema tells a database from any other file.
    rc = platform::SqlExec(db, "SELECT count(*) FROM sqlite_master");
  }
  if (rc != platform::kSqlOk) {
    try {
      ThrowSql(db, rc, kSource);
    } catch (...) {
      platform::SqlClose(db);
      throw;
    }
  }
  db_ = db;
  path_ = path;
  readOnly_ = readOnly;
  storageFailed_ = false;
  checksLeft_ = false;
  storageFaultsAtOpen_ = platform::SqlStorageFaults();
  NoteAnyChange();
  OpenDatabases().insert(this);
}

void CDaoDatabase::Close() {
  if (!IsOpen()) return;
  DropPlans();
  std::string failure;
  bool undone = true;
  if (workspace_.inTransaction_) {
    try {
      UndoTransaction();
    } catch (const CDaoException&) {
      // The rows of the open transaction could not all be taken back: none
      // of the changes since the last flush may be kept with them.
      undone = false;
    }
  }
  // The library closes a handle only when all its statements are finalized
  // (the undo above used some of them).
  statements_.clear();
  if (!undone) {
    if (outerOpen_) platform::SqlExec(db_, "ROLLBACK");
    outerOpen_ = false;
    failure = "an open transaction could not be rolled back";
  } else if (outerOpen_ && platform::SqlExec(db_, "COMMIT", &failure) != platform::kSqlOk) {
    if (failure.empty()) failure = "COMMIT failed";
    platform::SqlExec(db_, "ROLLBACK");
  } else {
    failure.clear();
  }
  outerOpen_ = false;
  NoteAnyChange();
  if (platform::SqlClose(db_) != platform::kSqlOk && failure.empty()) failure = "the file could not be closed";
  ForgetTransaction();
  db_ = nullptr;
  OpenDatabases().erase(this);
  // The library reports a failed close of a file only to its log.
  if (failure.empty() && StorageFailed()) failure = "the storage failed while the database was open";
  if (!failure.empty()) Throw(3000, kSource, "Reserved error: the last changes were lost: " + failure);
}

bool CDaoDatabase::StorageFailed() const {
  return storageFailed_ || platform::SqlStorageFaults() != storageFaultsAtOpen_;
}

int CDaoDatabase::TakeStatement(const std::string& sql, platform::SqlStatement* st, std::string* tail) {
  // A kept statement stays in its place while it is in use (an empty one
  // there), so taking and giving it back allocate nothing.
  const auto kept = statements_.find(sql);
  if (kept != statements_.end() && kept->second.IsPrepared()) {
    *st = std::move(kept->second);
    if (tail != nullptr) tail->clear();
    return platform::kSqlOk;
  }
  return st->Prepare(Handle(), sql, tail);
}

void CDaoDatabase::GiveStatement(const std::string& sql, platform::SqlStatement&& st) {
  if (db_ == nullptr || !st.IsPrepared()) return;
  if (st.Reset() != platform::kSqlOk || st.ClearBindings() != platform::kSqlOk) return;
  const auto kept = statements_.find(sql);
  if (kept != statements_.end()) {
    if (!kept->second.IsPrepared()) kept->second = std::move(st);
    return;
  }
  if (statements_.size() >= kDaoCachedStatements) return;
  statements_.emplace(sql, std::move(st));
}

int CDaoDatabase::TakeStatement(platform::SqlStatement* slot, const std::string& sql, platform::SqlStatement* st,
                                std::string* tail) {
  if (slot == nullptr) return TakeStatement(sql, st, tail);
  if (slot->IsPrepared()) {
    *st = std::move(*slot);
    if (tail != nullptr) tail->clear();
    return platform::kSqlOk;
  }
  return st->Prepare(Handle(), sql, tail);
}

void CDaoDatabase::GiveStatement(platform::SqlStatement* slot, const std::string& sql, platform::SqlStatement&& st) {
  if (slot == nullptr) return GiveStatement(sql, std::move(st));
  if (db_ == nullptr || !st.IsPrepared()) return;
  // The statement of a slot keeps its bindings: every use of it binds each
  // of its parameters before it steps (the record set's query, a write of
  // one set of columns), so clearing them would be work done twice.
  if (st.Reset() != platform::kSqlOk) return;
  *slot = std::move(st);
}

void CDaoDatabase::DropPlans() {
  plans_.clear();
  ++planGeneration_;
}

DaoQueryPlan* CDaoDatabase::Plan(const std::string& key) {
  const auto kept = plans_.find(key);
  return kept != plans_.end() ? &kept->second : nullptr;
}

DaoQueryPlan* CDaoDatabase::KeepPlan(const std::string& key, DaoQueryPlan plan) {
  if (plans_.size() >= kDaoCachedStatements) return nullptr;
  return &plans_.emplace(key, std::move(plan)).first->second;
}

void CDaoDatabase::CloseNoThrow() noexcept {
  try {
    Close();
  } catch (...) {
    // A destructor reports nothing; Close has already closed the file.
  }
}

sqlite3* CDaoDatabase::Handle() const {
  if (db_ == nullptr) throw CDaoException::Framework(AFX_DAO_ERROR_OBJECT_NOT_OPEN);
  return db_;
}

void CDaoDatabase::EnsureOuter() {
  if (outerOpen_ || readOnly_) return;
  const int rc = platform::SqlExec(Handle(), "BEGIN");
  if (rc != platform::kSqlOk) {
    AfterFailure();
    ThrowSql(db_, rc, kWorkspaceSource);
  }
  outerOpen_ = true;
}

void CDaoDatabase::FlushOuter() {
  commitsSinceFlush_ = 0;
  if (!outerOpen_) return;
  const int rc = platform::SqlExec(Handle(), "COMMIT");
  if (rc != platform::kSqlOk) {
    storageFailed_ = true;  // the rows of the commits since the last flush are gone
    AfterFailure();
    ThrowSql(db_, rc, kWorkspaceSource);
  }
  outerOpen_ = false;
}

std::uint64_t CDaoDatabase::TableVersion(const std::string& table) const {
  const auto written = tables_.find(UpperName(table));
  return written != tables_.end() && written->second.change > anyChange_ ? written->second.change : anyChange_;
}

void CDaoDatabase::NoteWrite(const std::string& table) { tables_[UpperName(table)].change = NextChange(); }

void CDaoDatabase::NoteAnyChange() {
  tables_.clear();
  ++tablesGeneration_;
  sequencesKnown_ = false;
  anyChange_ = NextChange();
}

void CDaoDatabase::AfterFailure() {
  NoteAnyChange();
  if (db_ != nullptr && platform::SqlIsStorageFault(platform::SqlExtendedErrorCode(db_))) storageFailed_ = true;
  if (db_ != nullptr && outerOpen_ && platform::SqlAutocommit(db_)) {
    // SQLite rolled the whole transaction back (disk full, I/O error): the
    // open DAO transaction is gone with it, and its commit must fail.
    outerOpen_ = false;
    workspace_.inTransaction_ = false;
    ForgetTransaction();
  }
}

void CDaoDatabase::CheckWrite(const char* source) {
  if (readOnly_) Throw(3027, source, "Cannot update. Database or object is read-only.");
  if (StorageFailed()) Throw(3000, source, "Reserved error: the storage of the database failed; nothing more is written.");
  EnsureOuter();
}

void CDaoDatabase::PrepareWrite(const char* source) {
  CheckWrite(source);
  // A write this layer does not follow may change any counter.
  if (sequencesKnown_) {
    for (auto& [name, state] : tables_) state.sequenceKnown = false;
    sequencesKnown_ = false;
  }
  if (workspace_.inTransaction_ && !savepointOpen_) {
    RunPrepared("SAVEPOINT dao_trans", kWorkspaceSource);
    savepointOpen_ = true;
  }
}

CDaoDatabase::Sequence CDaoDatabase::ReadSequence(const std::string& tableUtf8) {
  Sequence sequence;
  // Runs a query of the table's name; read(st) takes its row, when it has one.
  auto query = [&](const std::string& sql, auto read) {
    platform::SqlStatement st;
    int rc = TakeStatement(sql, &st, nullptr);
    if (rc == platform::kSqlOk) rc = st.BindText(1, tableUtf8);
    if (rc == platform::kSqlOk) rc = st.Step();
    if (rc == platform::kSqlRow) read(st);
    if (rc == platform::kSqlRow || rc == platform::kSqlDone) rc = platform::kSqlOk;
    if (rc != platform::kSqlOk) FailStatement(rc, kWorkspaceSource);
    GiveStatement(sql, std::move(st));
  };
  query("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
        [&](const platform::SqlStatement& st) {
          sequence.autoincrement = UpperName(st.ColumnText(0)).find("AUTOINCREMENT") != std::string::npos;
        });
  if (!sequence.autoincrement) return sequence;
  // The library makes sqlite_sequence with the first AUTOINCREMENT table.
  query("SELECT seq FROM sqlite_sequence WHERE name = ?1 COLLATE NOCASE", [&](const platform::SqlStatement& st) {
    sequence.present = true;
    sequence.value = st.ColumnInt64(0);
  });
  return sequence;
}

CDaoDatabase::TableState* CDaoDatabase::PrepareRowWrite(const std::string& table, const std::string& upperTable,
                                                        const char* source) {
  return PrepareRowWrite(table, upperTable, source, nullptr);
}

CDaoDatabase::TableState* CDaoDatabase::PrepareRowWrite(const std::string& table, const std::string& upperTable,
                                                        const char* source, TableHint* hint) {
  CheckWrite(source);
  // The states are never removed one by one: one found stays where it is
  // until all are dropped.
  const bool hinted = hint != nullptr && hint->state != nullptr && hint->generation == tablesGeneration_;
  TableState& state = hinted ? *hint->state : tables_[upperTable];
  if (hint != nullptr) *hint = TableHint{&state, tablesGeneration_};
  state.change = NextChange();
  if (!NotesRows()) return &state;
  for (const TableBefore& noted : before_) {
    if (noted.names == state.names && noted.names != nullptr) return &state;
  }
  if (state.names == nullptr) {
    auto names = std::make_shared<TableNames>();
    names->upper = upperTable;
    names->utf8 = platform::dao::Cp1252ToUtf8(table);
    names->deleteSql = "DELETE FROM " + platform::dao::QuoteName(names->utf8) + " WHERE rowid = ?";
    state.names = std::move(names);
  }
  if (!state.sequenceKnown) {
    state.sequence = ReadSequence(state.names->utf8);
    state.sequenceKnown = true;
    sequencesKnown_ = true;
  }
  before_.push_back(TableBefore{state.names, state.sequence});
  return &state;
}

void CDaoDatabase::RowInserted(TableState* table, std::int64_t rowid) {
  if (table->sequenceKnown && table->sequence.autoincrement) {
    // The library keeps the greatest row id an AUTOINCREMENT table has had.
    Sequence& sequence = table->sequence;
    if (!sequence.present || rowid > sequence.value) sequence.value = rowid;
    sequence.present = true;
  }
  if (NotesRows()) {
    // PrepareRowWrite noted the table last or earlier in the transaction.
    std::size_t noted = before_.size() - 1;
    while (noted > 0 && before_[noted].names != table->names) --noted;
    UndoStep step;
    step.table = noted;
    step.rowid = rowid;
    undo_.push_back(std::move(step));
  }
}

void CDaoDatabase::RowUpdated(const std::string& update, std::int64_t rowid, std::vector<platform::SqlValue> before) {
  if (!NotesRows()) return;
  UndoStep step;
  step.update = update;
  step.rowid = rowid;
  step.before = std::move(before);
  undo_.push_back(std::move(step));
}

std::vector<platform::SqlValue> CDaoDatabase::ReadCells(const std::string& query, std::int64_t rowid,
                                                        const char* source) {
  std::vector<platform::SqlValue> cells;
  platform::SqlStatement st;
  int rc = TakeStatement(query, &st, nullptr);
  if (rc == platform::kSqlOk) rc = st.BindInt64(1, rowid);
  if (rc == platform::kSqlOk) rc = st.Step();
  if (rc == platform::kSqlRow) {
    cells.reserve(static_cast<std::size_t>(st.ColumnCount()));
    for (int c = 0; c < st.ColumnCount(); ++c) {
      cells.push_back(st.ColumnValue(c));
      if (!cells.back().IsHeld()) Throw(7, source, "Out of memory.");
    }
    rc = platform::kSqlOk;
  } else if (rc == platform::kSqlDone) {
    rc = platform::kSqlOk;  // no such row: the UPDATE changes nothing
  }
  if (rc != platform::kSqlOk) FailStatement(rc, source);
  GiveStatement(query, std::move(st));
  return cells;
}

template <class Bind>
void CDaoDatabase::RunBound(const std::string& sql, const char* source, Bind&& bind) {
  platform::SqlStatement st;
  int rc = TakeStatement(sql, &st, nullptr);
  if (rc == platform::kSqlOk) rc = bind(st);
  if (rc == platform::kSqlOk) {
    rc = st.Step();
    if (rc == platform::kSqlDone || rc == platform::kSqlRow) rc = platform::kSqlOk;
  }
  if (rc != platform::kSqlOk) FailStatement(rc, source);
  GiveStatement(sql, std::move(st));
}

void CDaoDatabase::ForgetTransaction() {
  undo_.clear();
  before_.clear();
  savepointOpen_ = false;
}

void CDaoDatabase::UndoTransaction() {
  workspace_.inTransaction_ = false;
  NoteAnyChange();
  struct Forget {
    CDaoDatabase* db;
    ~Forget() { db->ForgetTransaction(); }
  } forget{this};
  // What the savepoint holds came after every row noted.
  if (savepointOpen_) {
    savepointOpen_ = false;
    RunPrepared("ROLLBACK TO dao_trans", kWorkspaceSource);
    RunPrepared("RELEASE dao_trans", kWorkspaceSource);
  }
  for (auto step = undo_.rbegin(); step != undo_.rend(); ++step) {
    const std::string& sql = step->update.empty() ? before_[step->table].names->deleteSql : step->update;
    RunBound(sql, kWorkspaceSource, [&](platform::SqlStatement& st) {
      int n = 1;
      for (const platform::SqlValue& cell : step->before) {
        const int rc = st.BindValue(n++, cell);
        if (rc != platform::kSqlOk) return rc;
      }
      return st.BindInt64(n, step->rowid);
    });
  }
  for (const TableBefore& table : before_) {
    if (!table.sequence.autoincrement) continue;
    if (table.sequence.present) {
      RunBound("UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1 COLLATE NOCASE", kWorkspaceSource,
               [&](platform::SqlStatement& st) {
                 const int rc = st.BindText(1, table.names->utf8);
                 return rc != platform::kSqlOk ? rc : st.BindInt64(2, table.sequence.value);
               });
    } else {
      RunBound("DELETE FROM sqlite_sequence WHERE name = ?1 COLLATE NOCASE", kWorkspaceSource,
               [&](platform::SqlStatement& st) { return st.BindText(1, table.names->utf8); });
    }
  }
  NoteAnyChange();
}

void CDaoDatabase::ExecInternal(const std::string& sql, const char* source) {
  PrepareWrite(source);
  // The statements of this layer change the schema: what the plans know of
  // the columns may no longer hold.
  DropPlans();
  NoteAnyChange();
  const int rc = platform::SqlExec(Handle(), sql);
  if (rc != platform::kSqlOk) FailStatement(rc, source);
}

void CDaoDatabase::FailStatement(int rc, const char* source) {
  try {
    ThrowSql(db_, rc, source);
  } catch (...) {
    AfterFailure();
    throw;
  }
}

void CDaoDatabase::SetPageSize(int bytes) {
  const int rc = platform::SqlExec(Handle(), "PRAGMA page_size = " + std::to_string(bytes));
  if (rc != platform::kSqlOk) ThrowSql(db_, rc, kSource);
}

void CDaoDatabase::KeepScratchInMemory() {
  const int rc = platform::SqlExec(Handle(), "PRAGMA temp_store = MEMORY");
  if (rc != platform::kSqlOk) ThrowSql(db_, rc, kSource);
}

void CDaoDatabase::RunPrepared(const std::string& sql, const char* source) {
  CheckWrite(source);
  platform::SqlStatement st;
  int rc = TakeStatement(sql, &st, nullptr);
  if (rc == platform::kSqlOk) {
    rc = st.Step();
    if (rc == platform::kSqlDone || rc == platform::kSqlRow) rc = platform::kSqlOk;
  }
  if (rc != platform::kSqlOk) FailStatement(rc, source);
  GiveStatement(sql, std::move(st));
}

void CDaoDatabase::AppendBlobRow(const std::string& table, const std::string& column, const void* data,
                                 std::size_t size) {
  TableState* state = PrepareRowWrite(table, UpperName(table), kSource);
  const std::string tableUtf8 = platform::dao::Cp1252ToUtf8(table);
  const std::string columnUtf8 = platform::dao::Cp1252ToUtf8(column);
  platform::SqlStatement st;
  int rc = st.Prepare(Handle(), "INSERT INTO " + platform::dao::QuoteName(tableUtf8) + " (" +
                                    platform::dao::QuoteName(columnUtf8) + ") VALUES (zeroblob(?))");
  if (rc == platform::kSqlOk) rc = st.BindInt64(1, static_cast<std::int64_t>(size));
  if (rc == platform::kSqlOk) {
    // The only constraint of a blob field is that its value is a blob,
    // which a zeroblob is; checking it would make the library copy the
    // whole value into memory.
    if (!checksLeft_) rc = platform::SqlExec(db_, "PRAGMA ignore_check_constraints = 1");
    if (rc == platform::kSqlOk) {
      rc = st.Step();
      if (rc == platform::kSqlDone) rc = platform::kSqlOk;
      if (!checksLeft_) {
        const int restored = platform::SqlExec(db_, "PRAGMA ignore_check_constraints = 0");
        if (rc == platform::kSqlOk) rc = restored;
      }
    }
  }
  if (rc == platform::kSqlOk) {
    const std::int64_t rowid = platform::SqlLastInsertRowId(db_);
    RowInserted(state, rowid);
    rc = platform::SqlWriteBlob(db_, tableUtf8, columnUtf8, rowid, data, size);
  }
  if (rc != platform::kSqlOk) FailStatement(rc, kSource);
}

const std::string& CDaoDatabase::AppendText(const std::string& table, const std::vector<std::string>& columns,
                                            std::size_t rows) {
  // A writer appends to one table in statements of one size, but the last:
  // the text of the last shape is kept.
  AppendShape& shape = appendShape_;
  if (shape.rows == rows && shape.table == table && shape.columns == columns) return shape.sql;
  std::string sql = "INSERT INTO " + platform::dao::QuoteName(platform::dao::Cp1252ToUtf8(table)) + " (";
  std::string tuple = "(";
  for (std::size_t c = 0; c < columns.size(); ++c) {
    sql += (c == 0 ? "" : ", ") + platform::dao::QuoteName(platform::dao::Cp1252ToUtf8(columns[c]));
    tuple += c == 0 ? "?" : ", ?";
  }
  sql += ") VALUES ";
  tuple += ")";
  for (std::size_t r = 0; r < rows; ++r) sql += (r == 0 ? "" : ", ") + tuple;
  shape.table = table;
  shape.upper = UpperName(table);
  shape.columns = columns;
  shape.rows = rows;
  shape.sql = std::move(sql);
  return shape.sql;
}

void CDaoDatabase::AppendRows(const std::string& table, const std::vector<std::string>& columns,
                              const AppendCell* cells, std::size_t rows) {
  if (rows == 0 || columns.empty()) return;
  const std::size_t width = columns.size();
  for (std::size_t done = 0; done < rows;) {
    const std::size_t n = std::min(kDaoRowsPerAppend, rows - done);
    const std::string& sql = AppendText(table, columns, n);
    TableState* state = PrepareRowWrite(table, appendShape_.upper, kSource);
    platform::SqlStatement st;
    int rc = TakeStatement(sql, &st, nullptr);
    const AppendCell* cell = cells + done * width;
    for (int at = 1; rc == platform::kSqlOk && at <= static_cast<int>(n * width); ++at, ++cell) {
      switch (cell->kind) {
        case AppendCell::kNull: rc = st.BindNull(at); break;
        case AppendCell::kInteger: rc = st.BindInt64(at, cell->integer); break;
        case AppendCell::kText: rc = st.BindTextInPlace(at, static_cast<const char*>(cell->data), cell->size); break;
        case AppendCell::kBlob:
          rc = cell->size == 0 ? st.BindBlob(at, {})
                               : st.BindBlobInPlace(at, static_cast<const std::uint8_t*>(cell->data), cell->size);
          break;
      }
    }
    if (rc == platform::kSqlOk) {
      rc = st.Step();
      if (rc == platform::kSqlDone) rc = platform::kSqlOk;
    }
    if (rc != platform::kSqlOk) FailStatement(rc, kSource);
    // One statement adds its rows one after the other, each with the next
    // row id: the last is the greatest.
    const std::int64_t last = platform::SqlLastInsertRowId(db_);
    for (std::size_t r = 0; r < n; ++r) RowInserted(state, last - static_cast<std::int64_t>(n - 1 - r));
    GiveStatement(sql, std::move(st));
    done += n;
  }
}

void CDaoDatabase::WriteWithoutSyncs() {
  // The journal stays in memory and nothing is synced while the file is
  // written: a file that is complete only once closed is synced then by its
  // owner (see the header).
  for (const char* pragma : {"PRAGMA journal_mode = MEMORY", "PRAGMA synchronous = OFF"}) {
    platform::SqlStatement st;
    int rc = st.Prepare(Handle(), pragma);
    if (rc == platform::kSqlOk) {
      while ((rc = st.Step()) == platform::kSqlRow) {
      }
      if (rc == platform::kSqlDone) rc = platform::kSqlOk;
    }
    if (rc != platform::kSqlOk) {
      AfterFailure();
      ThrowSql(db_, rc, kSource);
    }
  }
}

void CDaoDatabase::LeaveChecksToRecordSets() {
  const int rc = platform::SqlExec(Handle(), "PRAGMA ignore_check_constraints = 1");
  if (rc != platform::kSqlOk) ThrowSql(db_, rc, kSource);
  checksLeft_ = true;
}

int CDaoDatabase::StepWithChecks(platform::SqlStatement& st, const char* source) {
  if (!checksLeft_) return st.Step();
  // Changing the setting expires the prepared statements: the library
  // prepares st again, with its checks and its bindings, when it steps.
  int rc = platform::SqlExec(Handle(), "PRAGMA ignore_check_constraints = 0");
  if (rc != platform::kSqlOk) return rc;
  rc = st.Step();
  // The library's error is taken before the setting is restored, which
  // clears it.
  std::optional<CDaoException> failure;
  if (rc != platform::kSqlDone && rc != platform::kSqlRow) {
    try {
      ThrowSql(db_, rc, source);
    } catch (const CDaoException& e) {
      failure = e;
    }
    AfterFailure();
  }
  // Should the setting not come back, the checks simply stay on.
  if (platform::SqlExec(db_, "PRAGMA ignore_check_constraints = 1") != platform::kSqlOk) checksLeft_ = false;
  if (failure) throw *failure;
  return rc;
}

std::vector<std::string> CDaoDatabase::GetTableNames(bool includeHidden) const {
  platform::SqlStatement st;
  int rc = st.Prepare(Handle(),
                      "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND "
                      "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid");
  if (rc != platform::kSqlOk) ThrowSql(db_, rc, kSource);
  std::vector<std::string> names;
  while ((rc = st.Step()) == platform::kSqlRow) {
    const std::string name = st.ColumnText(0);
    if (includeHidden || !IsHiddenTable(st.ColumnText(1), name)) {
      names.push_back(platform::dao::Utf8ToCp1252(name));
    }
  }
  if (rc != platform::kSqlDone) ThrowSql(db_, rc, kSource);
  return names;
}

long CDaoDatabase::GetTableAttributes(const std::string& table) const {
  platform::SqlStatement st;
  int rc = st.Prepare(Handle(), "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?");
  if (rc != platform::kSqlOk) ThrowSql(db_, rc, kSource);
  st.BindText(1, platform::dao::Cp1252ToUtf8(table));
  rc = st.Step();
  if (rc == platform::kSqlDone) Throw(3078, kSource, "Table '" + table + "' not found.");
  if (rc != platform::kSqlRow) ThrowSql(db_, rc, kSource);
  return IsHiddenTable(st.ColumnText(0), platform::dao::Cp1252ToUtf8(table))
             ? static_cast<long>(dbHiddenObject)
             : 0L;
}

void CDaoWorkspace::BeginTrans() {
  if (inTransaction_) Throw(3003, kWorkspaceSource, "Could not start transaction; too many transactions already nested.");
  db_->CheckWrite(kWorkspaceSource);
  db_->ForgetTransaction();
  db_->transactionNumber_ = NextChange();
  inTransaction_ = true;
}

void CDaoWorkspace::CommitTrans() {
  if (!inTransaction_) {
    Throw(3034, kWorkspaceSource, "You tried to commit or rollback a transaction without first beginning a transaction.");
  }
  inTransaction_ = false;
  const bool savepoint = db_->savepointOpen_;
  db_->ForgetTransaction();
  if (savepoint) db_->RunPrepared("RELEASE dao_trans", kWorkspaceSource);
  if (++db_->commitsSinceFlush_ >= kDaoCommitsPerFlush) db_->FlushOuter();
}

void CDaoWorkspace::Rollback() {
  if (!inTransaction_) {
    Throw(3034, kWorkspaceSource, "You tried to commit or rollback a transaction without first beginning a transaction.");
  }
  db_->UndoTransaction();
}

void AfxDaoTerm() {
  // Close removes each database from the set: work on a copy.
  const std::set<CDaoDatabase*> open = OpenDatabases();
  for (CDaoDatabase* db : open) {
    try {
      db->Close();
    } catch (const CDaoException&) {
      // The framework's shutdown reports nothing either.
    }
  }
}
