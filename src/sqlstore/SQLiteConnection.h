// A connection of the SQLite table store: one open database file.
//
// The store is a small self-contained wrapper that no export uses: a
// connection holds the file, and CSQLiteTable (SQLiteTable.h) runs one
// statement at a time on it and keeps the whole result as text.
#pragma once

#include <string>

struct sqlite3;

class CSQLiteConnection {
 public:
  CSQLiteConnection() = default;
  explicit CSQLiteConnection(const char* file) { Open(file); }
  explicit CSQLiteConnection(const std::string& file) { Open(file); }
  ~CSQLiteConnection();  // closes the database when it is open
  CSQLiteConnection(const CSQLiteConnection&) = delete;
  CSQLiteConnection& operator=(const CSQLiteConnection&) = delete;

  // Opens (or creates) the database file and keeps its path. A database
  // that is open already is closed first. True when it opened.
  bool Open(const char* file);
  bool Open(const std::string& file) { return Open(file.c_str()); }
  // Closes the database; false (and still open) when SQLite refuses.
  bool Close();
  // Close, then Open with the kept path; true only when both succeed.
  bool Reopen();

  sqlite3* GetHandle() const { return handle_; }
  bool IsOpen() const { return open_; }
  const std::string& GetPath() const { return path_; }

 private:
  std::string path_;
  sqlite3* handle_ = nullptr;
  bool open_ = false;
};
