// Helpers of the tax-file tests: a fixture that runs in a fresh directory
// with the module state reset, the log read back, a zeroed printer state,
// and the rows of a file read through the SQLite library as any user of the
// file would read them.
#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/Int96.h"
#include "platform/ModuleState.h"
#include "platform/PosixFile.h"
#include "state/EcfState.h"
#include "support/ScopedCurrentDir.h"

namespace taxtest {

// "12.34" -> 123,400 (four implied decimals); a leading '-' negates.
inline Int96 Amount(const char* text) {
  const bool negative = *text == '-';
  if (negative) ++text;
  const char* point = std::strchr(text, '.');
  std::string digits(text, point != nullptr ? static_cast<std::size_t>(point - text) : std::strlen(text));
  std::string decimals = point != nullptr ? std::string(point + 1) : std::string();
  decimals.resize(4, '0');
  Int96 v(0);
  v.ParseText((digits + decimals).c_str());
  return negative ? -v : v;
}

using Rows = std::vector<std::vector<std::string>>;

// Every cell as text ("NULL" for a null cell).
inline Rows Query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  Rows rows;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db) << sql;
  while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      const unsigned char* text = sqlite3_column_text(st, c);
      row.push_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

class TaxFilesTest : public testsupport::InTempDirTest {
 protected:
  void SetUp() override {
    InTempDirTest::SetUp();
    platform::ResetModuleState();
    state_ = std::make_unique<EcfState>();
    std::memset(static_cast<void*>(state_.get()), 0, sizeof(EcfState));
  }
  void TearDown() override {
    platform::ResetModuleState();
    InTempDirTest::TearDown();
  }
  // The log file, "" while there is none.
  std::string LogText() const {
    return platform::FileExists(dir_.File("Tavidrel.log")) ? Log() : std::string();
  }
  std::string File(const char* name) const { return dir_.File(name); }
  bool Exists(const char* name) const { return platform::FileExists(dir_.File(name)); }

  std::unique_ptr<EcfState> state_;
};

}  // namespace taxtest
