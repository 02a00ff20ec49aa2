/*
 * Reads SQLite files for test checks, turning rows into text; the single-value helper goes through
 * the full query and keeps its first cell.
 */
#include "support/SqliteQuery.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>

namespace testsupport {

std::string QueryFirstValue(const std::string& path, const std::string& sql) {
  const SqlRows rows = QueryDatabase(path, sql);
  return rows.empty() || rows[0].empty() ? "(no row)" : rows[0][0];
}

std::string SqlDateText(EcfTime t) {
  const PackedDateTime p(t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return text;
}

SqlRows QueryDatabase(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  SqlRows rows;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db) << sql;
  // After a failed prepare st stays null, so the loop is skipped and the caller gets no rows.
  while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      const unsigned char* text = sqlite3_column_text(st, c);
      // SQLite may free or reuse this text on the next step, so it is copied into a string; a null
      // pointer marks SQL Null.
      row.push_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

}  // namespace testsupport
