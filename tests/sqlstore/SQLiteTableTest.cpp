// The SQLite table store: queries, the row cursor and the getters, with the
// database made and checked through the SQLite library itself.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "fixtures/TempDir.h"
#include "sqlstore/SQLiteConnection.h"
#include "sqlstore/SQLiteTable.h"

using testsupport::TempDir;

namespace {

// Each test gets its own directory, a database file opened in it and a table bound to that open
// connection. The tests share no rows, so a table such as t must be created in the test that uses
// it.
class SQLiteTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes the test framework skip the test body, so no test runs against a
    // closed connection.
    ASSERT_TRUE(connection_.Open(dir_.File("store.db")));
    table_.SetConnection(connection_);
  }
  // Counts rows through a connection of the SQLite library's own.
  int CountOutside(const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(dir_.File("store.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Stays -1 when the open, the prepare or the step fails, which keeps a failed count apart from
    // a real count of 0.
    int n = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      n = sqlite3_column_int(st, 0);
    }
    // The statement goes before the connection, since sqlite3_close refuses with SQLITE_BUSY while
    // a statement is unfinalized. Finalizing the null left by a failed prepare is a harmless
    // no-op.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
  }

  // Members are destroyed in reverse order: the table, then the connection, then the directory
  // object, so the order of these three lines matters.
  TempDir dir_;
  CSQLiteConnection connection_;
  CSQLiteTable table_;
};

}  // namespace

TEST_F(SQLiteTableTest, StatementsWithoutRowsAndSyntaxErrors) {
  EXPECT_TRUE(table_.Query("CREATE TABLE t (a INTEGER, b TEXT)"));
  EXPECT_EQ(table_.GetRowCount(), 0);
  EXPECT_EQ(table_.GetColumnCount(), 0);
  EXPECT_TRUE(table_.IsEof());
  // The two escapes are the UTF-8 bytes of one accented letter. The second escape ends at the s
  // because s is not a hex digit.
  EXPECT_TRUE(table_.ExecuteInTransaction("INSERT INTO t VALUES (1, 'um'), (2, NULL), (3, 'tr\xC3\xAAs')"));
  EXPECT_EQ(table_.GetRowCount(), 0);  // the result of the end
  // Another connection sees committed rows alone, so 3 proves that the transaction was really
  // ended and not left pending.
  EXPECT_EQ(CountOutside("SELECT count(*) FROM t"), 3);
  // A failed statement inside: false, and nothing of it stored.
  EXPECT_FALSE(table_.ExecuteInTransaction("INSERT INTO nada VALUES (1)"));
  EXPECT_FALSE(table_.Query("SELEC 1"));
  EXPECT_EQ(table_.GetRowCount(), 0);
  EXPECT_EQ(table_.GetColumnCount(), 0);
  EXPECT_TRUE(table_.IsEof());
  EXPECT_EQ(table_.GetText(0), nullptr);
  // A step that fails after the first row: false and no half result.
  EXPECT_FALSE(table_.Query("SELECT CASE WHEN a < 3 THEN a ELSE abs(-9223372036854775807 - 1) END FROM t ORDER BY a"));
  // For a = 3 the expression takes abs of the lowest 64-bit integer, which has no positive
  // counterpart, and SQLite raises an overflow error. The rows for 1 and 2 must not remain.
  EXPECT_EQ(table_.GetRowCount(), 0);
  // A table without a connection runs nothing.
  CSQLiteTable alone;
  EXPECT_FALSE(alone.Query("SELECT 1"));
}

TEST_F(SQLiteTableTest, CursorMovesStopAtTheEnds) {
  // In a UNION ALL the first SELECT names the columns, so they are called a and B for all three
  // rows.
  ASSERT_TRUE(table_.Query("SELECT 1 AS a, 'x' AS B UNION ALL SELECT 2, 'y' UNION ALL SELECT 3, NULL"));
  ASSERT_EQ(table_.GetRowCount(), 3);
  ASSERT_EQ(table_.GetColumnCount(), 2);
  // The name keeps the case written in the SQL, although lookups by name further down ignore case.
  EXPECT_STREQ(table_.GetColumnName(1), "B");
  EXPECT_EQ(table_.GetColumnName(2), nullptr);
  EXPECT_EQ(table_.GetCurrentRow(), 0);
  EXPECT_FALSE(table_.IsEof());
  EXPECT_TRUE(table_.MoveNext());
  EXPECT_TRUE(table_.MoveNext());
  EXPECT_STREQ(table_.GetText("b"), "");  // NULL reads as ""
  // The failed move past row 2 sets the end flag but leaves the cursor on row 2, so a loop can
  // stop on IsEof while the last row stays current.
  EXPECT_FALSE(table_.MoveNext());
  EXPECT_TRUE(table_.IsEof());
  EXPECT_EQ(table_.GetCurrentRow(), 2);
  EXPECT_EQ(table_.GetRowCount(), 3);
  EXPECT_TRUE(table_.MovePrevious());
  EXPECT_FALSE(table_.IsEof());
  EXPECT_TRUE(table_.MoveFirst());
  EXPECT_FALSE(table_.MovePrevious());
  EXPECT_EQ(table_.GetCurrentRow(), 0);
  EXPECT_TRUE(table_.MoveLast());
  EXPECT_EQ(table_.GetInt("A"), 3);
  // Valid rows are 0 to 2. A refused SetRow leaves the cursor where MoveLast put it.
  EXPECT_FALSE(table_.SetRow(3));
  EXPECT_FALSE(table_.SetRow(-1));
  EXPECT_EQ(table_.GetCurrentRow(), 2);
  EXPECT_TRUE(table_.SetRow(1));
  EXPECT_STREQ(table_.GetText(1), "y");

  // The query succeeds with no rows, so there is no row to stand on: the current row is -1, and
  // even column 0, which exists, gives the bad-cell value.
  ASSERT_TRUE(table_.Query("SELECT 1 WHERE 0"));
  EXPECT_FALSE(table_.MoveFirst());
  EXPECT_FALSE(table_.MoveLast());
  EXPECT_FALSE(table_.MoveNext());
  EXPECT_FALSE(table_.MovePrevious());
  EXPECT_FALSE(table_.SetRow(0));
  EXPECT_EQ(table_.GetCurrentRow(), -1);
  EXPECT_TRUE(table_.IsEof());
  EXPECT_EQ(table_.GetInt(0), -1);
}

TEST_F(SQLiteTableTest, GettersConvertCellsAndGiveTheirBadCellValues) {
  // Most cells are text on purpose, so that the getters have to do the conversion.
  ASSERT_TRUE(table_.Query(
      "SELECT 1 AS a, 'texto' AS B, '42abc' AS n, '9999999999' AS big, '-12.75e1' AS d, "
      "'2010-09-15 08:30:00' AS quando, '20100915' AS dia, '2010-02-30 00:00:00' AS errado"));
  EXPECT_EQ(table_.GetInt("A"), 1);
  EXPECT_EQ(table_.GetInt("a"), 1);
  // Text without leading digits converts to 0, which differs from the -1 of a cell that does not
  // exist.
  EXPECT_EQ(table_.GetInt("B"), 0);
  EXPECT_EQ(table_.GetInt("n"), 42);
  // Too large for 32 bits, so the value is held at the top of the range. Cutting off the high bits
  // would give 1410065407.
  EXPECT_EQ(table_.GetInt("big"), 2147483647);
  EXPECT_EQ(table_.GetInt64("big"), 9999999999LL);
  EXPECT_DOUBLE_EQ(table_.GetDouble("d"), -127.5);
  EXPECT_DOUBLE_EQ(table_.GetReal("d"), table_.GetDouble("d"));
  EXPECT_DOUBLE_EQ(table_.GetReal("nada"), 0.0);
  const COleDateTime when = table_.GetDateTime("quando");
  EXPECT_EQ(when, COleDateTime(2010, 9, 15, 8, 30, 0));
  EXPECT_EQ(when.GetStatus(), COleDateTime::valid);
  // Eight digits without separators are not taken as a date, and 30 February is refused although
  // its form is right.
  EXPECT_EQ(table_.GetDateTime("dia").GetStatus(), COleDateTime::invalid);
  EXPECT_EQ(table_.GetDateTime("errado").GetStatus(), COleDateTime::invalid);
  // Bad cells: a column out of range, a name not found.
  EXPECT_EQ(table_.GetInt(8), -1);
  EXPECT_EQ(table_.GetInt64(-1), -1);
  EXPECT_EQ(table_.GetDouble("nada"), 0.0);
  EXPECT_EQ(table_.GetText("nada"), nullptr);
  EXPECT_EQ(table_.GetDateTime(99), COleDateTime());
  // A missing cell gives a default date whose status is valid, so the status alone does not tell a
  // missing cell from a good one.
  EXPECT_EQ(table_.GetDateTime(99).GetStatus(), COleDateTime::valid);
  EXPECT_EQ(table_.FindColumn("QUANDO"), 5);
  // The whole name has to match; a prefix finds nothing.
  EXPECT_EQ(table_.FindColumn("quand"), -1);
}

TEST_F(SQLiteTableTest, CurrencyTextsReadExactly) {
  struct Case {
    const char* text;
    std::int64_t tenThousandths;
    COleCurrency::CurrencyStatus status;
  };
  // Amounts count ten-thousandths, so 12.5 is 125000. A fifth decimal rounds half to even: 1.23455
  // is 12345.5 and goes to 12346, 1.23445 is 12344.5 and goes to 12344. One step above the signed
  // 64-bit top gives 0 with the invalid status, while malformed text gives 0 with the valid one.
  const Case cases[] = {
      {"12.5", 125000, COleCurrency::valid},
      {"12", 120000, COleCurrency::valid},
      {"0.0001", 1, COleCurrency::valid},
      {"-3.25", -32500, COleCurrency::valid},
      {"1.23456", 12346, COleCurrency::valid},      // rounded
      {"1.23455", 12346, COleCurrency::valid},      // tie: to even
      {"1.23445", 12344, COleCurrency::valid},      // tie: to even
      {"1.234451", 12345, COleCurrency::valid},
      {"-0.00005", 0, COleCurrency::valid},
      {"922337203685477.5807", INT64_MAX, COleCurrency::valid},
      {"-922337203685477.5808", INT64_MIN, COleCurrency::valid},
      {"922337203685477.5808", 0, COleCurrency::invalid},
      {"99999999999999999999", 0, COleCurrency::invalid},
      {"1.2.3", 0, COleCurrency::valid},
      {"12,5", 0, COleCurrency::valid},
      {"", 0, COleCurrency::valid},
      {"-", 0, COleCurrency::valid},
      {" 12", 0, COleCurrency::valid},
  };
  for (const Case& c : cases) {
    // The text goes between the quotes as it stands, so a case holding a single quote would need
    // it doubled.
    ASSERT_TRUE(table_.Query(std::string("SELECT '") + c.text + "' AS v"));
    const COleCurrency cur = table_.GetCurrency("V");
    EXPECT_EQ(cur.m_cur.int64, c.tenThousandths) << c.text;
    EXPECT_EQ(cur.GetStatus(), c.status) << c.text;
  }
  EXPECT_EQ(table_.GetCurrency(5), COleCurrency());
}

TEST(SQLiteConnectionTest, OpenCloseReopenAndTheTablesCopy) {
  TempDir dir;
  CSQLiteConnection none;
  EXPECT_FALSE(none.IsOpen());
  EXPECT_EQ(none.GetHandle(), nullptr);
  // SQLite creates a missing file but not missing directories, so this open fails.
  EXPECT_FALSE(none.Open(dir.File("no/such/dir/x.db")));
  // sqlite3_open usually hands back a handle even on failure; the connection must not expose it.
  EXPECT_EQ(none.GetHandle(), nullptr);

  CSQLiteConnection c(dir.File("a.db"));
  ASSERT_TRUE(c.IsOpen());
  sqlite3* first = c.GetHandle();
  ASSERT_NE(first, nullptr);
  CSQLiteTable t(c);  // reopens the connection
  EXPECT_TRUE(c.IsOpen());
  EXPECT_TRUE(t.Query("CREATE TABLE x (v)"));
  EXPECT_TRUE(c.Reopen());
  EXPECT_EQ(c.GetPath(), dir.File("a.db"));
  EXPECT_TRUE(c.Close());
  EXPECT_FALSE(c.IsOpen());
  EXPECT_TRUE(c.Open(std::string(dir.File("a.db"))));
  CSQLiteTable u(c);
  // Table x was created through t before the reopen and the close, so finding it here shows that
  // it reached the file and that the connection works again after Close and Open.
  ASSERT_TRUE(u.Query("SELECT count(*) FROM sqlite_master WHERE name = 'x'"));
  EXPECT_EQ(u.GetInt(0), 1);
}
