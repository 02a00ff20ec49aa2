// The only file of the library that includes the SQLite header.
#include "dao/SqliteApi.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// Failures of the storage under a database: the library reports some of
// them only to its error log (a failed close of a file, of a scratch file
// of the temporary store), so every one it logs is counted here.
std::atomic<unsigned> g_storageFaults{0};

bool IsStorageFault(int code) {
  switch (code & 0xFF) {
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOTADB: return true;
    default: return false;
  }
}

void OnLibraryLog(void* /*context*/, int code, const char* /*message*/) {
  if (IsStorageFault(code)) g_storageFaults.fetch_add(1, std::memory_order_relaxed);
}

// The library's error log is configured before the library starts, so the
// hook is set when this file's objects are made (at load time).
const bool g_logHooked = sqlite3_config(SQLITE_CONFIG_LOG, OnLibraryLog, nullptr) == SQLITE_OK;
// Nothing here reads the library's memory statistics, and keeping them
// costs a lock and an update on every allocation. Like the log, this can
// only be set before the library starts; a host that started it first keeps
// its own setting.
const bool g_statisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

// The default file system of the library, with one change: a path that
// reaches a file through an open directory (platform/DirectoryHandle.h) is
// kept as it is given. The default one resolves the link to the directory's
// own path, which is no longer the directory once it has moved and may be
// longer than the library accepts.
constexpr char kThroughDirectory[] = "/proc/self/fd/";
sqlite3_vfs g_vfs;
sqlite3_vfs* g_base = nullptr;

int FullPathname(sqlite3_vfs* /*vfs*/, const char* name, int size, char* out) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(name, kThroughDirectory, sizeof kThroughDirectory - 1) == 0) {
    if (length + 1 > static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
  }
  return g_base->xFullPathname(g_base, name, size, out);
}

const char* FileSystemName() {
  static const char* const name = [] {
    g_base = sqlite3_vfs_find(nullptr);
    if (g_base == nullptr) return static_cast<const char*>(nullptr);
    g_vfs = *g_base;
    g_vfs.zName = "tavidrel";
    g_vfs.pAppData = g_base->pAppData;
    g_vfs.xFullPathname = FullPathname;
    return sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK ? g_vfs.zName : static_cast<const char*>(nullptr);
  }();
  return name;
}

}  // namespace

unsigned SqlStorageFaults() {
  (void)g_logHooked;
  (void)g_statisticsOff;
  return g_storageFaults.load(std::memory_order_relaxed);
}

bool SqlIsStorageFault(int code) { return IsStorageFault(code); }

int SqlOpen(const std::string& path, SqlOpenMode mode, sqlite3** db) {
  // A connection is used by one thread at a time (each database object by
  // the call that made it): the library need not lock it for every call.
  int flags = SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case SqlOpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case SqlOpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case SqlOpenMode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
  }
  *db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), db, flags, FileSystemName());
  if (rc == SQLITE_OK && *db != nullptr) sqlite3_extended_result_codes(*db, 1);
  return rc;
}

int SqlClose(sqlite3* db) { return sqlite3_close(db); }

int SqlExec(sqlite3* db, const std::string& sql, std::string* error) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  if (error != nullptr) *error = message != nullptr ? message : "";
  sqlite3_free(message);
  return rc;
}

std::string SqlErrorMessage(sqlite3* db) {
  const char* message = sqlite3_errmsg(db);
  return message != nullptr ? message : "";
}

int SqlExtendedErrorCode(sqlite3* db) { return sqlite3_extended_errcode(db); }
std::int64_t SqlLastInsertRowId(sqlite3* db) { return sqlite3_last_insert_rowid(db); }
int SqlChanges(sqlite3* db) { return sqlite3_changes(db); }
bool SqlAutocommit(sqlite3* db) { return sqlite3_get_autocommit(db) != 0; }
const char* SqlLibraryVersion() { return sqlite3_libversion(); }

int SqlWriteBlob(sqlite3* db, const std::string& table, const std::string& column, std::int64_t rowid,
                 const void* data, std::size_t size) {
  sqlite3_blob* blob = nullptr;
  int rc = sqlite3_blob_open(db, "main", table.c_str(), column.c_str(), rowid, 1, &blob);
  constexpr std::size_t kPiece = 1 << 20;
  const auto* bytes = static_cast<const char*>(data);
  for (std::size_t at = 0; rc == SQLITE_OK && at < size; at += kPiece) {
    const std::size_t n = size - at < kPiece ? size - at : kPiece;
    rc = sqlite3_blob_write(blob, bytes + at, static_cast<int>(n), static_cast<int>(at));
  }
  const int closed = sqlite3_blob_close(blob);
  return rc != SQLITE_OK ? rc : closed;
}

SqlValue::~SqlValue() { sqlite3_value_free(value_); }

SqlValue::SqlValue(SqlValue&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}

SqlValue& SqlValue::operator=(SqlValue&& other) noexcept {
  if (this != &other) {
    sqlite3_value_free(value_);
    value_ = std::exchange(other.value_, nullptr);
  }
  return *this;
}

SqlStatement::~SqlStatement() { Finalize(); }

SqlStatement::SqlStatement(SqlStatement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept {
  if (this != &other) {
    Finalize();
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

int SqlStatement::Prepare(sqlite3* db, const std::string& sql, std::string* tail) {
  Finalize();
  const char* end = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &end);
  if (tail != nullptr) {
    *tail = end != nullptr ? std::string(end, sql.data() + sql.size()) : std::string();
  }
  return rc;
}

int SqlStatement::Finalize() {
  const int rc = sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  return rc;
}

int SqlStatement::Step() { return sqlite3_step(stmt_); }
bool SqlStatement::IsReadOnly() const { return sqlite3_stmt_readonly(stmt_) != 0; }
int SqlStatement::Reset() { return sqlite3_reset(stmt_); }
int SqlStatement::ClearBindings() { return sqlite3_clear_bindings(stmt_); }
int SqlStatement::ParameterCount() const { return sqlite3_bind_parameter_count(stmt_); }
int SqlStatement::BindNull(int index) { return sqlite3_bind_null(stmt_, index); }
int SqlStatement::BindInt64(int index, std::int64_t value) {
  return sqlite3_bind_int64(stmt_, index, value);
}
int SqlStatement::BindDouble(int index, double value) {
  return sqlite3_bind_double(stmt_, index, value);
}
int SqlStatement::BindText(int index, const std::string& text) {
  return sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8);
}
int SqlStatement::BindTextInPlace(int index, const char* text, std::size_t size) {
  return sqlite3_bind_text64(stmt_, index, text, size, SQLITE_STATIC, SQLITE_UTF8);
}
int SqlStatement::BindBlob(int index, const std::vector<std::uint8_t>& bytes) {
  // A null pointer would store NULL: an empty array is a zero-length blob.
  if (bytes.empty()) return sqlite3_bind_zeroblob(stmt_, index, 0);
  return sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

int SqlStatement::BindBlobInPlace(int index, const std::uint8_t* data, std::size_t size) {
  return sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_STATIC);
}

int SqlStatement::BindValue(int index, const SqlValue& value) {
  if (value.value_ == nullptr) return SQLITE_NOMEM;
  return sqlite3_bind_value(stmt_, index, value.value_);
}

int SqlStatement::ColumnCount() const { return sqlite3_column_count(stmt_); }
int SqlStatement::DataCount() const { return sqlite3_data_count(stmt_); }

std::string SqlStatement::ColumnName(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? name : "";
}

std::string SqlStatement::ColumnDeclType(int column) const {
  const char* type = sqlite3_column_decltype(stmt_, column);
  return type != nullptr ? type : "";
}

int SqlStatement::ColumnType(int column) const { return sqlite3_column_type(stmt_, column); }
std::int64_t SqlStatement::ColumnInt64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}
double SqlStatement::ColumnDouble(int column) const { return sqlite3_column_double(stmt_, column); }

std::string SqlStatement::ColumnText(int column, bool* isNull) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  const int length = sqlite3_column_bytes(stmt_, column);
  if (isNull != nullptr) *isNull = text == nullptr && sqlite3_column_type(stmt_, column) == SQLITE_NULL;
  if (text == nullptr || length <= 0) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

std::string_view SqlStatement::ColumnTextView(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  const int length = sqlite3_column_bytes(stmt_, column);
  if (text == nullptr || length <= 0) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)};
}

std::vector<std::uint8_t> SqlStatement::ColumnBlob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  const int length = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr || length <= 0) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(bytes, bytes + length);
}

SqlValue SqlStatement::ColumnValue(int column) const {
  SqlValue kept;
  kept.value_ = sqlite3_value_dup(sqlite3_column_value(stmt_, column));
  return kept;
}

}  // namespace platform
