/*
 * Owns one SQLite handle through opening, closing and reopening, and keeps the path so that Reopen
 * can use it again.
 */
#include "sqlstore/SQLiteConnection.h"

#include "dao/SqliteApi.h"

CSQLiteConnection::~CSQLiteConnection() {
  if (open_) Close();
}

bool CSQLiteConnection::Open(const char* file) {
  if (open_ && !Close()) return false;
  path_ = file != nullptr ? file : "";
  sqlite3* db = nullptr;
  open_ = platform::SqlOpen(path_, platform::SqlOpenMode::ReadWriteCreate, &db) == platform::kSqlOk;
  if (!open_) {
    // SQLite can hand out a handle even when opening fails, and that handle still has to be
    // closed.
    platform::SqlClose(db);
    db = nullptr;
  }
  handle_ = db;
  return open_;
}

bool CSQLiteConnection::Close() {
  if (platform::SqlClose(handle_) != platform::kSqlOk) return false;
  handle_ = nullptr;
  open_ = false;
  return true;
}

bool CSQLiteConnection::Reopen() {
  if (!Close()) return false;
  return Open(path_);
}
