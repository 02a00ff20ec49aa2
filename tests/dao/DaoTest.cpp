// The DAO stand-in over SQLite: what a table holds is read back both through
// the DAO classes and straight through the SQLite library, as any user of
// the file would read it; every DAO error is caused by the input that makes
// it in the engine.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fixtures/TempDir.h"
#include "dao/DaoDatabase.h"
#include "dao/DaoRecordset.h"
#include "dao/DaoTableDef.h"

using testsupport::TempDir;

namespace {

// Runs one query through the SQLite library and gives every cell as text
// ("NULL" for a null cell, "<typeof>:" prefix when asked for).
std::vector<std::vector<std::string>> RawQuery(const std::string& path, const std::string& sql,
                                               bool withTypes = false) {
  sqlite3* db = nullptr;
  std::vector<std::vector<std::string>> rows;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      std::string cell;
      if (withTypes) {
        static const char* kTypes[] = {"", "integer", "real", "text", "blob", "null"};
        cell = std::string(kTypes[sqlite3_column_type(st, c)]) + ":";
      }
      const unsigned char* text = sqlite3_column_text(st, c);
      cell += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
      row.push_back(cell);
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// The DAO error number that work throws (0: none).
int DaoErrorOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const CDaoException& e) {
    return e.ErrorCode() != 0 ? e.ErrorCode() : e.m_nAfxDaoError;
  }
  return 0;
}

// A table with one field of each type and a primary key on (Coo, Hora).
void CreateSampleTable(CDaoDatabase& db, const std::string& name = "Amostra", long attributes = 0) {
  CDaoTableDef td(&db);
  td.Create(name, attributes);
  td.CreateField("Coo", dbLong, 4, 0);
  td.CreateField("Hora", dbDate, 8, 0);
  td.CreateField("Flag", dbBoolean, 1, 0);
  td.CreateField("Tipo", dbByte, 1, 0);
  td.CreateField("Contador", dbInteger, 2, 0);
  td.CreateField("Valor", dbCurrency, 8, 0);
  td.CreateField("Quantidade", dbSingle, 4, 0);
  td.CreateField("Nome", dbText, 5, dbVariableField);
  td.CreateField("Uf", dbText, 2, dbFixedField);
  td.CreateField("Dados", dbLongBinary, 0, 0);
  td.CreateField("Texto", dbMemo, 0, 0);
  CDaoIndexInfo index;
  index.m_strName = "Indice" + name;  // index names are database-wide in SQLite
  index.m_pFieldInfos = {{"Coo", false}, {"Hora", false}};
  index.m_bPrimary = true;
  td.CreateIndex(index);
  td.Append();
  td.Close();
}

// A table whose id the engine numbers.
void CreateIdTable(CDaoDatabase& db) {
  CDaoTableDef td(&db);
  td.Create("Meios");
  td.CreateField("IDMeio", dbLong, 4, dbAutoIncrField);
  td.CreateField("Tipo", dbText, 2, dbFixedField);
  td.CreateField("Descricao", dbText, 30, dbVariableField);
  CDaoIndexInfo index;
  index.m_strName = "IndiceMeios";
  index.m_pFieldInfos = {{"IDMeio", false}};
  index.m_bPrimary = true;
  td.CreateIndex(index);
  td.Append();
  td.Close();
}

void AddRow(CDaoDatabase& db, std::int32_t coo, const COleDateTime& when, const char* name) {
  CDaoRecordset rs(&db);
  rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM Amostra", dbAppendOnly);
  rs.AddNew();
  rs.SetFieldValue("Coo", COleVariant(coo));
  rs.SetFieldValue("Hora", COleVariant(when));
  if (name != nullptr) rs.SetFieldValue("Nome", name);
  rs.Update();
  rs.Close();
}

}  // namespace

TEST(DaoDatabaseTest, CreateRefusesAnExistingFileOrLinkAndLeavesItAlone) {
  TempDir dir;
  testsupport::WriteFileBytes(dir.File("old.mdb"), "not a database");
  CDaoDatabase db;
  EXPECT_EQ(DaoErrorOf([&] { db.Create(dir.File("old.mdb")); }), 3204);
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("old.mdb")), "not a database");
  ASSERT_EQ(symlink(dir.File("target.mdb").c_str(), dir.File("link.mdb").c_str()), 0);
  EXPECT_EQ(DaoErrorOf([&] { db.Create(dir.File("link.mdb")); }), 3204);
  EXPECT_EQ(testsupport::ListDirectory(dir.Path()), (std::vector<std::string>{"link.mdb", "old.mdb"}));
  // Opening a file that is no database, or none at all.
  EXPECT_EQ(DaoErrorOf([&] { db.Open(dir.File("old.mdb")); }), 3343);
  EXPECT_EQ(DaoErrorOf([&] { db.Open(dir.File("missing.mdb")); }), 3024);
  EXPECT_FALSE(db.IsOpen());
}

TEST(DaoDatabaseTest, ValuesOfEveryTypeRoundTripAndKeepTheirSqliteClass) {
  TempDir dir;
  const std::string path = dir.File("r.mdb");
  const COleDateTime when(2010, 9, 15, 8, 30, 0);
  {
    CDaoDatabase db;
    db.Create(path);
    CreateSampleTable(db);
    CDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM Amostra", dbAppendOnly);
    ASSERT_TRUE(rs.CanUpdate());
    EXPECT_TRUE(rs.IsEOF());  // append-only: no row is read
    rs.AddNew();
    rs.SetFieldValue("coo", COleVariant(std::int32_t{123456}));  // names ignore case
    rs.SetFieldValue("Hora", COleVariant(when));
    rs.SetFieldValue("Flag", COleVariant::Boolean(true));
    rs.SetFieldValue("Tipo", COleVariant(std::uint8_t{84}));
    rs.SetFieldValue("Contador", COleVariant(std::int16_t{-2}));
    rs.SetFieldValue("Valor", COleVariant(COleCurrency(CURRENCY{-1234567890123LL})));
    rs.SetFieldValue("Quantidade", COleVariant(1.5f));
    rs.SetFieldValue("Nome", "A\xE7\xE3o");  // code page 1252: "Ação"
    rs.SetFieldValue("Uf", "01");
    rs.SetFieldValue("Dados", COleVariant(std::vector<std::uint8_t>{0, 1, 0xFF, 0}));
    rs.SetFieldValue("Texto", "linha 1\r\nlinha 2 \x80");  // the euro sign
    rs.Update();
    rs.Close();

    rs.Open(dbOpenSnapshot, "SELECT * FROM Amostra");
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_FALSE(rs.CanUpdate());
    EXPECT_EQ(rs.GetFieldValue("Coo"), COleVariant(std::int32_t{123456}));
    EXPECT_EQ(rs.GetFieldValue("Hora").GetDateTime(), when);
    EXPECT_EQ(rs.GetFieldValue("Flag"), COleVariant::Boolean(true));
    EXPECT_EQ(rs.GetFieldValue("Tipo"), COleVariant(std::uint8_t{84}));
    EXPECT_EQ(rs.GetFieldValue("Contador"), COleVariant(std::int16_t{-2}));
    EXPECT_EQ(rs.GetFieldValue("Valor").GetCurrency().m_cur.int64, -1234567890123LL);
    EXPECT_EQ(rs.GetFieldValue("Quantidade"), COleVariant(1.5f));
    EXPECT_EQ(rs.GetFieldValue("Nome").strVal, "A\xE7\xE3o");
    EXPECT_EQ(rs.GetFieldValue("Uf").strVal, "01");
    EXPECT_EQ(rs.GetFieldValue("Dados").bytes, (std::vector<std::uint8_t>{0, 1, 0xFF, 0}));
    EXPECT_EQ(rs.GetFieldValue("Texto").strVal, "linha 1\r\nlinha 2 \x80");
    rs.Close();
    // An empty Long Binary is an empty value, not Null.
    AddRow(db, 2, when, nullptr);
    rs.Open(dbOpenDynaset, "SELECT Dados FROM Amostra WHERE Coo = 2");
    rs.Edit();
    rs.SetFieldValue("Dados", COleVariant(std::vector<std::uint8_t>{}));
    rs.Update();
    rs.Requery();
    EXPECT_TRUE(rs.GetFieldValue("Dados").IsBytes());
    EXPECT_TRUE(rs.GetFieldValue("Dados").bytes.empty());
    rs.Close();
    db.Close();
  }
  EXPECT_EQ(RawQuery(path, "SELECT typeof(Dados), length(Dados) FROM Amostra WHERE Coo = 2"),
            (std::vector<std::vector<std::string>>{{"blob", "0"}}));
  // As the file holds them: texts stay texts ("01" is no number), the money
  // is an exact integer of ten-thousandths, the date a readable text, the
  // texts UTF-8.
  const auto rows = RawQuery(path,
                             "SELECT Coo, Hora, Flag, Tipo, Contador, Valor, Quantidade, Nome, Uf, "
                             "hex(Dados), Texto FROM Amostra WHERE Coo = 123456",
                             true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{
                         "integer:123456", "text:2010-09-15 08:30:00", "integer:1", "integer:84",
                         "integer:-2", "integer:-1234567890123", "real:1.5", "text:A\xC3\xA7\xC3\xA3o",
                         "text:01", "text:0001FF00", "text:linha 1\r\nlinha 2 \xE2\x82\xAC"}));
}

// A single-precision value is stored as the decimal it stands for (its
// shortest form), so that a reader of the file gets 0.15 for 0,150, not the
// binary neighbour 0.150000005960464; read back it is the same single.
TEST(DaoDatabaseTest, SinglesAreStoredAsTheirShortestDecimal) {
  TempDir dir;
  const std::string path = dir.File("s.mdb");
  const struct {
    float value;
    const char* stored;
  } kCases[] = {{0.15f, "real:0.15"},   {0.35f, "real:0.35"},       {0.001f, "real:0.001"},
                {-2.5f, "real:-2.5"},   {123.456f, "real:123.456"}, {16777216.0f, "real:16777216.0"},
                {1e-7f, "real:1.0e-07"}, {3.0f, "real:3.0"},     {-16777215.0f, "real:-16777215.0"},
                {0.0f, "real:0.0"},      {16777218.0f, "real:16777218.0"}, {1.5e20f, "real:1.5e+20"}};
  {
    CDaoDatabase db;
    db.Create(path);
    CreateSampleTable(db);
    std::int32_t coo = 0;
    for (const auto& c : kCases) {
      AddRow(db, ++coo, COleDateTime(2010, 9, 15, 8, 30, 0), nullptr);
      CDaoRecordset rs(&db);
      rs.Open(dbOpenDynaset, "SELECT Quantidade FROM Amostra WHERE Coo = " + std::to_string(coo));
      rs.Edit();
      rs.SetFieldValue("Quantidade", COleVariant(c.value));
      rs.Update();
      rs.Requery();
      EXPECT_EQ(rs.GetFieldValue("Quantidade"), COleVariant(c.value)) << c.stored;
      rs.Close();
    }
    db.Close();
  }
  const auto rows = RawQuery(path, "SELECT Quantidade FROM Amostra ORDER BY Coo", true);
  ASSERT_EQ(rows.size(), std::size(kCases));
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], kCases[i].stored);
}

TEST(DaoDatabaseTest, EachErrorCodeComesFromTheInputThatCausesIt) {
  TempDir dir;
  CDaoDatabase db;
  db.Create(dir.File("e.mdb"));
  CreateSampleTable(db);
  const COleDateTime when(2010, 3, 3, 14, 5, 9);
  AddRow(db, 1, when, "um");

  auto setAndUpdate = [&](const char* field, const COleVariant& value) {
    return DaoErrorOf([&] {
      CDaoRecordset rs(&db);
      rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM Amostra", dbAppendOnly);
      rs.AddNew();
      rs.SetFieldValue("Coo", COleVariant(std::int32_t{2}));
      rs.SetFieldValue("Hora", COleVariant(when));
      rs.SetFieldValue(field, value);
      rs.Update();
    });
  };
  struct Case {
    const char* field;
    COleVariant value;
    int error;
  };
  COleDateTime invalidDate(2010, 1, 1, 0, 0, 0);
  invalidDate.SetStatus(COleDateTime::invalid);
  // A date variant whose number lies outside the years a date may have.
  auto outOfRangeDate = [] {
    COleVariant v(COleDateTime(2010, 1, 1, 0, 0, 0));
    v.date = 1.0e9;
    return v;
  };
  const Case cases[] = {
      {"Nome", COleVariant(""), 3315},            // zero-length text
      {"Texto", COleVariant(""), 3315},           // zero-length memo
      {"Nome", COleVariant("seis c"), 3163},      // 6 characters in Text(5)
      {"Uf", COleVariant("ABC"), 3163},           // fixed Text(2)
      {"Tipo", COleVariant(std::int32_t{256}), 3349},
      {"Contador", COleVariant(std::int32_t{40000}), 3349},
      {"Coo", COleVariant("doze"), 3421},
      {"Hora", COleVariant("2010-03-03"), 3421},
      {"Dados", COleVariant(std::int32_t{1}), 3421},
      {"Hora", COleVariant(invalidDate), 3421},
      {"Hora", outOfRangeDate(), 3421},
      {"Quantidade", COleVariant(std::numeric_limits<float>::infinity()), 3421},
      {"Quantidade", COleVariant(std::numeric_limits<float>::quiet_NaN()), 3421},
      {"NaoExiste", COleVariant(std::int32_t{1}), 3265},
      {"Nome", COleVariant("cinco"), 0},          // exactly 5 characters
      {"Uf", COleVariant("\xC7\xC3"), 0},         // two characters, four UTF-8 bytes
  };
  std::int32_t coo = 10;
  // A value given up is kept as it is when it is of the field's own type:
  // the same refusals either way.
  for (const bool given : {false, true}) {
    for (const Case& c : cases) {
      // Each accepted case needs a key of its own.
      const int error = DaoErrorOf([&] {
        CDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM Amostra", dbAppendOnly);
        rs.AddNew();
        rs.SetFieldValue("Coo", COleVariant(coo++));
        rs.SetFieldValue("Hora", COleVariant(when));
        if (given) {
          rs.SetFieldValue(c.field, COleVariant(c.value));
        } else {
          rs.SetFieldValue(c.field, c.value);
        }
        rs.Update();
      });
      EXPECT_EQ(error, c.error) << c.field << (given ? " (given up)" : "");
    }
  }
  // The same key twice; a Null in the key.
  EXPECT_EQ(DaoErrorOf([&] { AddRow(db, 1, when, nullptr); }), 3022);
  EXPECT_EQ(setAndUpdate("Hora", COleVariant::Null()), 3058);
  // Null in any other field is fine.
  EXPECT_EQ(setAndUpdate("Nome", COleVariant::Null()), 0);

  CDaoRecordset rs(&db);
  rs.Open(dbOpenDynaset, "SELECT * FROM Amostra WHERE Coo = 999");
  EXPECT_TRUE(rs.IsEOF());
  EXPECT_EQ(DaoErrorOf([&] { rs.Edit(); }), 3021);
  EXPECT_EQ(DaoErrorOf([&] { rs.GetFieldValue("Coo"); }), 3021);
  EXPECT_EQ(DaoErrorOf([&] { rs.MoveNext(); }), 3021);
  EXPECT_EQ(DaoErrorOf([&] { rs.MoveLast(); }), 3021);
  EXPECT_EQ(DaoErrorOf([&] { rs.Update(); }), 3020);
  EXPECT_EQ(DaoErrorOf([&] { rs.SetFieldValue("Coo", COleVariant(std::int32_t{1})); }), 3020);
  rs.Close();
  EXPECT_EQ(DaoErrorOf([&] { rs.IsEOF(); }), AFX_DAO_ERROR_OBJECT_NOT_OPEN);

  rs.Open(dbOpenSnapshot, "SELECT * FROM Amostra");
  EXPECT_EQ(DaoErrorOf([&] { rs.AddNew(); }), 3027);
  EXPECT_EQ(DaoErrorOf([&] { rs.Edit(); }), 3027);
  rs.Close();

  // Queries: a parameter too few, a second statement, a statement that
  // writes, an unknown table or column.
  EXPECT_EQ(DaoErrorOf([&] { rs.Open(dbOpenSnapshot, "SELECT * FROM Amostra WHERE Nome = ?"); }), 3061);
  EXPECT_EQ(DaoErrorOf([&] { rs.Open(dbOpenSnapshot, "SELECT 1; DELETE FROM Amostra"); }), 3142);
  EXPECT_EQ(DaoErrorOf([&] { rs.Open(dbOpenDynaset, "DELETE FROM Amostra"); }), 3219);
  EXPECT_EQ(DaoErrorOf([&] { rs.Open(dbOpenSnapshot, "SELECT * FROM Nada"); }), 3078);
  EXPECT_EQ(DaoErrorOf([&] { rs.Open(dbOpenTable, "Nada"); }), 3078);
  EXPECT_EQ(DaoErrorOf([&] { rs.Open(dbOpenSnapshot, "SELECT Nada FROM Amostra"); }), 3061);
  EXPECT_EQ(DaoErrorOf([&] { rs.Open(dbOpenSnapshot, "SELEC * FROM Amostra"); }), 3075);
  EXPECT_FALSE(rs.IsOpen());

  // Table definitions.
  EXPECT_EQ(DaoErrorOf([&] { CreateSampleTable(db); }), 3010);
  CDaoTableDef td(&db);
  EXPECT_EQ(DaoErrorOf([&] { td.Create("Bad.Name"); }), 3125);
  td.Create("Nova");
  EXPECT_EQ(DaoErrorOf([&] { td.CreateField("T", dbText, 256, dbVariableField); }), 3259);
  EXPECT_EQ(DaoErrorOf([&] { td.CreateField("T", 7, 8, 0); }), 3259);
  td.CreateField("T", dbText, 10, dbVariableField);
  EXPECT_EQ(DaoErrorOf([&] { td.CreateField("t", dbLong, 4, 0); }), 3191);
  CDaoIndexInfo index;
  index.m_strName = "IndiceNova";
  index.m_pFieldInfos = {{"Outro", false}};
  td.CreateIndex(index);
  EXPECT_EQ(DaoErrorOf([&] { td.Append(); }), 3265);
  EXPECT_EQ(db.GetTableNames(true), (std::vector<std::string>{"Amostra"}));
}

// Numbers at the ends of their fields, as the engine stores them: whole
// fields take a fraction rounded half to even, a currency keeps four
// decimals, and one past either end of Byte, Integer and Long overflows.
TEST(DaoDatabaseTest, NumbersAtTheEndsOfTheirFieldsRoundOrOverflow) {
  TempDir dir;
  CDaoDatabase db;
  db.Create(dir.File("n.mdb"));
  {
    CDaoTableDef td(&db);
    td.Create("Limites");
    td.CreateField("Id", dbLong, 4, dbAutoIncrField);
    td.CreateField("B", dbByte, 1, 0);
    td.CreateField("I", dbInteger, 2, 0);
    td.CreateField("L", dbLong, 4, 0);
    td.CreateField("C", dbCurrency, 8, 0);
    CDaoIndexInfo index;
    index.m_strName = "IndiceLimites";
    index.m_pFieldInfos = {{"Id", false}};
    index.m_bPrimary = true;
    td.CreateIndex(index);
    td.Append();
    td.Close();
  }
  struct Case {
    const char* field;
    COleVariant value;
    int error;
    COleVariant stored;  // read back when error is 0
  };
  const Case cases[] = {
      {"L", COleVariant(2.5), 0, COleVariant(std::int32_t{2})},
      {"L", COleVariant(3.5), 0, COleVariant(std::int32_t{4})},
      {"L", COleVariant(-2.5), 0, COleVariant(std::int32_t{-2})},
      {"L", COleVariant(-3.5), 0, COleVariant(std::int32_t{-4})},
      // A currency of exactly half a unit, half to even, both signs.
      {"L", COleVariant(COleCurrency(CURRENCY{25000})), 0, COleVariant(std::int32_t{2})},
      {"L", COleVariant(COleCurrency(CURRENCY{35000})), 0, COleVariant(std::int32_t{4})},
      {"L", COleVariant(COleCurrency(CURRENCY{-25000})), 0, COleVariant(std::int32_t{-2})},
      {"L", COleVariant(COleCurrency(CURRENCY{-35000})), 0, COleVariant(std::int32_t{-4})},
      {"L", COleVariant(COleCurrency(CURRENCY{25001})), 0, COleVariant(std::int32_t{3})},
      {"C", COleVariant(1.23456), 0, COleVariant(COleCurrency(CURRENCY{12346}))},
      {"B", COleVariant(std::int32_t{0}), 0, COleVariant(std::uint8_t{0})},
      {"B", COleVariant(std::int32_t{255}), 0, COleVariant(std::uint8_t{255})},
      {"B", COleVariant(std::int32_t{-1}), 3349, COleVariant()},
      {"B", COleVariant(std::int32_t{256}), 3349, COleVariant()},
      {"I", COleVariant(std::int32_t{-32768}), 0, COleVariant(std::int16_t{-32768})},
      {"I", COleVariant(std::int32_t{32767}), 0, COleVariant(std::int16_t{32767})},
      {"I", COleVariant(std::int32_t{-32769}), 3349, COleVariant()},
      {"I", COleVariant(std::int32_t{32768}), 3349, COleVariant()},
      {"L", COleVariant::Int64(-2147483648LL), 0, COleVariant(std::int32_t{-2147483647 - 1})},
      {"L", COleVariant::Int64(2147483647LL), 0, COleVariant(std::int32_t{2147483647})},
      {"L", COleVariant::Int64(-2147483649LL), 3349, COleVariant()},
      {"L", COleVariant::Int64(2147483648LL), 3349, COleVariant()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " case " + std::to_string(&c - cases));
    CDaoRecordset rs(&db);
    EXPECT_EQ(DaoErrorOf([&] {
                rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM Limites", dbAppendOnly);
                rs.AddNew();
                rs.SetFieldValue(c.field, c.value);
                rs.Update();
              }),
              c.error);
    rs.Close();
    if (c.error != 0) continue;
    rs.Open(dbOpenSnapshot, std::string("SELECT ") + c.field + " FROM Limites ORDER BY Id DESC");
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_EQ(rs.GetFieldValue(c.field), c.stored);
    rs.Close();
  }
}

// Moving back from the last row of two: the first row, then BOF.
TEST(DaoDatabaseTest, MovePrevFromTheLastOfTwoRowsReachesTheFirstThenBof) {
  TempDir dir;
  CDaoDatabase db;
  db.Create(dir.File("m.mdb"));
  CreateSampleTable(db);
  const COleDateTime when(2010, 3, 3, 14, 5, 9);
  AddRow(db, 1, when, "um");
  AddRow(db, 2, when, "dois");
  CDaoRecordset rs(&db);
  rs.Open(dbOpenDynaset, "SELECT Coo FROM Amostra ORDER BY Coo");
  rs.MoveLast();
  EXPECT_EQ(rs.GetFieldValue("Coo"), COleVariant(std::int32_t{2}));
  rs.MovePrev();
  EXPECT_FALSE(rs.IsBOF());
  EXPECT_EQ(rs.GetFieldValue("Coo"), COleVariant(std::int32_t{1}));
  rs.MovePrev();
  EXPECT_TRUE(rs.IsBOF());
  EXPECT_EQ(DaoErrorOf([&] { rs.GetFieldValue("Coo"); }), 3021);
  rs.Close();
}

// Object names: up to 64 characters.
TEST(DaoDatabaseTest, ANameOf64CharactersIsAcceptedAnd65Refused) {
  TempDir dir;
  CDaoDatabase db;
  db.Create(dir.File("names.mdb"));
  for (const std::size_t length : {std::size_t{64}, std::size_t{65}}) {
    SCOPED_TRACE(length);
    const int want = length == 64 ? 0 : 3125;
    CDaoTableDef td(&db);
    EXPECT_EQ(DaoErrorOf([&] { td.Create(std::string(length, 'T')); }), want);
    CDaoTableDef fields(&db);
    fields.Create("Campos" + std::to_string(length));
    EXPECT_EQ(DaoErrorOf([&] { fields.CreateField(std::string(length, 'F'), dbLong, 4, 0); }), want);
  }
}

TEST(DaoDatabaseTest, DynasetsFindEditAndRequeryTheNewestRow) {
  TempDir dir;
  CDaoDatabase db;
  db.Create(dir.File("d.mdb"));
  CreateSampleTable(db);
  CreateIdTable(db);
  AddRow(db, 7, COleDateTime(2010, 1, 1, 10, 0, 0), "velho");
  AddRow(db, 7, COleDateTime(2010, 1, 2, 10, 0, 0), "novo");
  AddRow(db, 8, COleDateTime(2010, 1, 3, 10, 0, 0), "outro");

  CDaoRecordset rs(&db);
  rs.Open(dbOpenDynaset, "SELECT TOP 1 Nome FROM Amostra WHERE Coo = 7 ORDER BY Hora DESC");
  ASSERT_TRUE(rs.CanUpdate());
  ASSERT_FALSE(rs.IsEOF());
  EXPECT_EQ(rs.GetRecordCount(), 1);
  EXPECT_EQ(rs.GetFieldValue("Nome").strVal, "novo");
  rs.Edit();
  rs.SetFieldValue("Nome", "mudou");
  rs.Update();
  EXPECT_EQ(rs.GetFieldValue("Nome").strVal, "mudou");
  EXPECT_EQ(DaoErrorOf([&] { rs.GetFieldValue("Coo"); }), 3265);  // not in the set
  rs.Close();
  // Until the close (or a flush), the work stands in the outer transaction.
  EXPECT_EQ(RawQuery(dir.File("d.mdb"), "SELECT count(*) FROM sqlite_master"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  db.Close();
  EXPECT_EQ(RawQuery(dir.File("d.mdb"), "SELECT Nome FROM Amostra ORDER BY Hora"),
            (std::vector<std::vector<std::string>>{{"velho"}, {"mudou"}, {"outro"}}));

  db.Open(dir.File("d.mdb"));
  // Ids given by the engine, read back after a requery; apostrophes pass as
  // parameters.
  rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM Meios ORDER BY IDMeio DESC");
  EXPECT_TRUE(rs.IsEOF());
  std::vector<std::int32_t> ids;
  for (const char* name : {"Dinheiro", "D'Ouro", "Cheque"}) {
    rs.AddNew();
    rs.SetFieldValue("Tipo", "01");
    rs.SetFieldValue("Descricao", name);
    rs.Update();
    rs.Requery();
    ASSERT_FALSE(rs.IsEOF());
    ids.push_back(rs.GetFieldValue("IDMeio").lVal);
  }
  rs.Close();
  EXPECT_LT(ids[0], ids[1]);
  EXPECT_LT(ids[1], ids[2]);
  rs.Open(dbOpenSnapshot, "SELECT IDMeio FROM Meios WHERE Descricao = ? AND Tipo = ?", 0,
          {COleVariant("D'Ouro"), COleVariant("01")});
  ASSERT_FALSE(rs.IsEOF());
  EXPECT_EQ(rs.GetFieldValue(0).lVal, ids[1]);
  rs.Close();
  // A table-type set walks every row; moves past the ends set EOF and BOF.
  rs.Open(dbOpenTable, "Meios");
  EXPECT_EQ(rs.GetRecordCount(), 3);
  rs.MoveLast();
  EXPECT_EQ(rs.GetFieldValue("Descricao").strVal, "Cheque");
  rs.MoveNext();
  EXPECT_TRUE(rs.IsEOF());
  rs.MoveFirst();
  rs.MovePrev();
  EXPECT_TRUE(rs.IsBOF());
  rs.Close();
  // A join is no updatable dynaset.
  rs.Open(dbOpenDynaset, "SELECT a.Nome FROM Amostra a, Meios b WHERE a.Coo = b.IDMeio");
  EXPECT_FALSE(rs.CanUpdate());
  rs.Close();
}

// A record set run again with new parameters holds the rows of the new run
// only: fewer rows than before, a Null where the last run read a text, no
// row at all; an edit in progress is dropped, a refused edit leaves nothing
// to the next, and inside transactions each edit is undone from the row as
// that run read it.
TEST(DaoDatabaseTest, ARecordSetRunAgainHoldsTheRowsOfTheNewRunOnly) {
  TempDir dir;
  const std::string path = dir.File("p.mdb");
  CDaoDatabase db;
  db.Create(path);
  CreateSampleTable(db);
  AddRow(db, 7, COleDateTime(2010, 1, 1, 10, 0, 0), "velho");
  AddRow(db, 7, COleDateTime(2010, 1, 2, 10, 0, 0), "novo");
  AddRow(db, 8, COleDateTime(2010, 1, 3, 10, 0, 0), "outro");
  AddRow(db, 9, COleDateTime(2010, 1, 4, 10, 0, 0), nullptr);

  CDaoRecordset rs(&db);
  rs.Open(dbOpenDynaset, "SELECT Nome, Contador FROM Amostra WHERE Coo = ? ORDER BY Hora DESC", 0,
          {COleVariant(std::int32_t{7})});
  auto names = [&rs] {
    std::vector<std::string> seen;
    if (rs.IsEOF()) return seen;
    rs.MoveFirst();
    for (; !rs.IsEOF(); rs.MoveNext()) {
      const COleVariant v = rs.GetFieldValue("Nome");
      seen.push_back(v.IsNull() ? "Null" : v.strVal);
    }
    return seen;
  };
  auto run = [&rs](std::int32_t coo) { rs.Requery({COleVariant(coo)}); };
  const struct {
    std::int32_t coo;
    std::vector<std::string> names;
  } kRuns[] = {{7, {"novo", "velho"}}, {8, {"outro"}}, {9, {"Null"}}, {10, {}}, {7, {"novo", "velho"}}};
  for (const auto& r : kRuns) {
    run(r.coo);
    EXPECT_EQ(names(), r.names) << r.coo;
    EXPECT_EQ(rs.GetRecordCount(), static_cast<long>(r.names.size())) << r.coo;
  }
  // An edit in progress is dropped by the next run.
  run(7);
  rs.Edit();
  rs.SetFieldValue("Nome", COleVariant("x"));
  run(8);
  EXPECT_EQ(rs.GetFieldValue("Nome").strVal, "outro");
  EXPECT_EQ(DaoErrorOf([&] { rs.Update(); }), 3020);
  // A refused edit, cancelled, leaves nothing to the next.
  rs.Edit();
  rs.SetFieldValue("Nome", COleVariant("y"));
  EXPECT_EQ(DaoErrorOf([&] { rs.SetFieldValue("Contador", COleVariant(std::int32_t{40000})); }), 3349);
  rs.CancelUpdate();
  run(9);
  rs.Edit();
  rs.SetFieldValue("Contador", COleVariant(std::int16_t{3}));
  rs.Update();
  // Parameters that the query does not have are refused.
  EXPECT_EQ(DaoErrorOf([&] { rs.Requery({}); }), 3061);
  EXPECT_EQ(DaoErrorOf([&] { rs.Requery({COleVariant(std::int32_t{7}), COleVariant(std::int32_t{8})}); }), 3001);
  // Edits in transactions that are rolled back, each after a new run, and
  // one that is kept.
  CDaoWorkspace* ws = db.m_pWorkspace;
  for (const char* name : {"a", "b", "c"}) {
    ws->BeginTrans();
    run(7);
    rs.Edit();
    rs.SetFieldValue("Nome", COleVariant(name));
    rs.Update();
    run(8);
    rs.Edit();
    rs.SetFieldValue("Nome", COleVariant(name));
    rs.SetFieldValue("Contador", COleVariant(std::int16_t{5}));
    rs.Update();
    if (std::string(name) == "c") {
      ws->CommitTrans();
    } else {
      ws->Rollback();
    }
  }
  rs.Close();
  db.Close();
  EXPECT_EQ(RawQuery(path, "SELECT Coo, ifnull(Nome, 'Null'), ifnull(Contador, 'Null') FROM Amostra ORDER BY Hora"),
            (std::vector<std::vector<std::string>>{
                {"7", "velho", "Null"}, {"7", "c", "Null"}, {"8", "c", "5"}, {"9", "Null", "3"}}));
}

TEST(DaoDatabaseTest, TransactionsCommitRollBackAndSurviveTheFlush) {
  TempDir dir;
  const std::string path = dir.File("t.mdb");
  CDaoDatabase db;
  db.Create(path);
  CreateSampleTable(db);
  CDaoWorkspace* ws = db.m_pWorkspace;
  EXPECT_EQ(DaoErrorOf([&] { ws->CommitTrans(); }), 3034);
  EXPECT_EQ(DaoErrorOf([&] { ws->Rollback(); }), 3034);
  const COleDateTime when(2011, 5, 6, 7, 8, 9);
  // More commits than one flush holds, with every third one rolled back.
  const int commands = kDaoCommitsPerFlush + 200;
  int kept = 0;
  for (int i = 0; i < commands; ++i) {
    ws->BeginTrans();
    EXPECT_EQ(DaoErrorOf([&] { ws->BeginTrans(); }), 3003);
    AddRow(db, i, when, "x");
    if (i % 3 == 2) {
      ws->Rollback();
    } else {
      ws->CommitTrans();
      ++kept;
    }
  }
  // A row that fails inside a transaction leaves the others of it.
  ws->BeginTrans();
  AddRow(db, 100000, when, "y");
  EXPECT_EQ(DaoErrorOf([&] { AddRow(db, 0, when, "dup"); }), 3022);
  ws->CommitTrans();
  ++kept;
  // A transaction still open at the close is rolled back.
  ws->BeginTrans();
  AddRow(db, 200000, when, "z");
  db.Close();
  EXPECT_EQ(RawQuery(path, "SELECT count(*) FROM Amostra"),
            (std::vector<std::vector<std::string>>{{std::to_string(kept)}}));
  EXPECT_TRUE(RawQuery(path, "SELECT 1 FROM Amostra WHERE Coo IN (2, 200000)").empty());
}

// A rolled back transaction leaves every row and every AUTOINCREMENT counter
// as it found them: rows added (also to a table whose counter had no row
// yet), cells changed, and a write of another kind (a new table) after them.
TEST(DaoDatabaseTest, RollbackLeavesEveryRowAndCounterAsBefore) {
  TempDir dir;
  const std::string path = dir.File("u.mdb");
  const COleDateTime when(2011, 5, 6, 7, 8, 9);
  auto addMeio = [](CDaoDatabase& db, const char* tipo) {
    CDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM Meios", dbAppendOnly);
    rs.AddNew();
    rs.SetFieldValue("Tipo", tipo);
    rs.Update();
    rs.Close();
  };
  auto everything = [&path] {
    std::vector<std::vector<std::string>> all;
    for (const auto& table : RawQuery(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
      all.push_back({"table", table[0]});
      for (auto& row : RawQuery(path, "SELECT rowid, * FROM \"" + table[0] + "\" ORDER BY rowid")) {
        all.push_back(std::move(row));
      }
    }
    return all;
  };
  const struct {
    const char* name;
    bool firstTransaction;  // the counter of Meios has no row yet
    bool newTable;          // a table is made inside the transaction
  } kCases[] = {{"first", true, false}, {"later", false, false}, {"later, with a new table", false, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::remove(path.c_str());
    {
      CDaoDatabase db;
      db.Create(path);
      CreateSampleTable(db);
      CreateIdTable(db);
      if (!c.firstTransaction) {
        AddRow(db, 1, when, "um");
        AddRow(db, 2, when, "dois");
        addMeio(db, "01");
        addMeio(db, "02");
      }
    }
    const auto before = everything();
    {
      CDaoDatabase db;
      db.Open(path);
      CDaoWorkspace* ws = db.m_pWorkspace;
      // A row read before the transaction and changed in it, then again by
      // a record set that reads it inside.
      CDaoRecordset early(&db);
      early.Open(dbOpenDynaset, "SELECT * FROM Amostra WHERE Coo = 1");
      ws->BeginTrans();
      if (!early.IsEOF()) {
        early.Edit();
        early.SetFieldValue("Nome", "antes");
        early.SetFieldValue("Quantidade", COleVariant(2.5f));
        early.Update();
      }
      early.Close();
      addMeio(db, "03");
      AddRow(db, 3, when, "tres");
      {
        CDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset, "SELECT * FROM Amostra ORDER BY Coo");
        while (!rs.IsEOF()) {
          rs.Edit();
          rs.SetFieldValue("Nome", "novo");
          rs.SetFieldValue("Valor", COleVariant(COleCurrency(CURRENCY{12345})));
          rs.Update();
          rs.MoveNext();
        }
        rs.Close();
      }
      if (c.newTable) {
        CreateSampleTable(db, "Nova");
        addMeio(db, "04");
      }
      addMeio(db, "05");
      ws->Rollback();
      db.Close();
    }
    EXPECT_EQ(everything(), before);
    // The ids go on from where they were, as if nothing had been added.
    {
      CDaoDatabase db;
      db.Open(path);
      addMeio(db, "06");
      db.Close();
    }
    const std::string next = c.firstTransaction ? "1" : "3";
    EXPECT_EQ(RawQuery(path, "SELECT IDMeio FROM Meios WHERE Tipo = '06'"),
              (std::vector<std::vector<std::string>>{{next}}));
    EXPECT_EQ(RawQuery(path, "SELECT seq FROM sqlite_sequence WHERE name = 'Meios'"),
              (std::vector<std::vector<std::string>>{{next}}));
  }
}

TEST(DaoDatabaseTest, HiddenTablesStayOutOfTheVisibleListAndEndOfEngineClosesFiles) {
  TempDir dir;
  const std::string path = dir.File("h.mdb");
  auto* db = new CDaoDatabase;
  db->Create(path);
  CreateSampleTable(*db, "Visivel");
  CreateSampleTable(*db, "Escondida", dbHiddenObject);
  CreateSampleTable(*db, "Com (par\xEAnteses)");
  EXPECT_EQ(db->GetTableNames(false), (std::vector<std::string>{"Visivel", "Com (par\xEAnteses)"}));
  EXPECT_EQ(db->GetTableNames(true),
            (std::vector<std::string>{"Visivel", "Escondida", "Com (par\xEAnteses)"}));
  EXPECT_EQ(db->GetTableAttributes("Escondida"), dbHiddenObject);
  EXPECT_EQ(db->GetTableAttributes("Visivel"), 0);
  AfxDaoTerm();
  EXPECT_FALSE(db->IsOpen());
  delete db;
  EXPECT_EQ(RawQuery(path, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"),
            (std::vector<std::vector<std::string>>{{"3"}}));
}

TEST(DaoSqlTest, JetTopBecomesLimitAndOnlyPlainSelectsAreUpdatable) {
  using platform::dao::ParseSimpleSelect;
  using platform::dao::SimpleSelect;
  using platform::dao::TranslateJetSql;
  EXPECT_EQ(TranslateJetSql("SELECT TOP 1 * FROM T ORDER BY a DESC"), "SELECT * FROM T ORDER BY a DESC LIMIT 1");
  EXPECT_EQ(TranslateJetSql("  select top 12 a, b from T;  "), "SELECT a, b from T LIMIT 12");
  EXPECT_EQ(TranslateJetSql("SELECT * FROM T WHERE Nome = 'TOP 1'"), "SELECT * FROM T WHERE Nome = 'TOP 1'");
  struct Case {
    const char* sql;
    bool simple;
    const char* table;
  };
  const Case cases[] = {
      {"SELECT * FROM Documentos WHERE contCOO = 5", true, "Documentos"},
      {"SELECT SomaPgto, Troco FROM CuponsFiscais WHERE contCOO = 1 ORDER BY HoraInicio DESC LIMIT 1", true, "CuponsFiscais"},
      {"SELECT \"a b\" FROM \"Tab\"\"ela\"", true, "Tab\"ela"},
      {"SELECT count(*) FROM T", false, ""},
      {"SELECT a AS b FROM T", false, ""},
      {"SELECT DISTINCT a FROM T", false, ""},
      {"SELECT a FROM T, U", false, ""},
      {"SELECT a FROM T JOIN U ON 1", false, ""},
      {"SELECT a FROM T WHERE a = 'x' GROUP BY a", false, ""},
      {"SELECT a FROM T WHERE b IN (SELECT b FROM U)", true, "T"},
  };
  for (const Case& c : cases) {
    SimpleSelect s;
    EXPECT_EQ(ParseSimpleSelect(c.sql, &s), c.simple) << c.sql;
    if (c.simple) {
      EXPECT_EQ(s.table, c.table) << c.sql;
    }
  }
}

TEST(DaoSqlTest, QueryParsingSurvivesAnyText) {
  // Pieces of SQL thrown together at random: the parser must stay inside the
  // text and give a consistent answer.
  const char* pieces[] = {"SELECT", " ", "TOP", "1", "*", "FROM", "T", "\"", "'", "(", ")", ",",
                          "WHERE", "ORDER", "BY", "a", "DESC", ";", "\t", "99999999999", "JOIN"};
  std::uint32_t x = 7;
  for (int round = 0; round < 3000; ++round) {
    std::string sql;
    const int n = static_cast<int>(x % 12);
    for (int i = 0; i < n; ++i) {
      x = x * 1664525u + 1013904223u;
      sql += pieces[(x >> 16) % (sizeof pieces / sizeof pieces[0])];
      if ((x & 3) == 0) sql += ' ';
    }
    x = x * 1664525u + 1013904223u;
    const std::string translated = platform::dao::TranslateJetSql(sql);
    platform::dao::SimpleSelect s;
    if (platform::dao::ParseSimpleSelect(translated, &s)) {
      EXPECT_FALSE(s.table.empty()) << sql;
      EXPECT_FALSE(s.columns.empty()) << sql;
    }
  }
}

TEST(DaoSqlTest, CodePage1252RoundTripsEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = platform::dao::Cp1252ToUtf8(all);
  EXPECT_EQ(platform::dao::Utf8ToCp1252(utf8), all);
  EXPECT_EQ(platform::dao::Cp1252ToUtf8("\x80\xE7"), "\xE2\x82\xAC\xC3\xA7");
  // Characters outside the code page and broken sequences read as '?'.
  EXPECT_EQ(platform::dao::Utf8ToCp1252("\xE4\xB8\xAD|\xC3|\xFF|\xE2\x82"), "?|?|?|?");
}

TEST(DaoDatabaseTest, AnAutoincrementFieldWithoutAPrimaryIndexNumbersTheRows) {
  TempDir dir;
  CDaoDatabase db;
  db.Create(dir.File("a.mdb"));
  CDaoTableDef td(&db);
  td.Create("Linhas");
  td.CreateField("Id", dbLong, 4, dbAutoIncrField);
  td.CreateField("Nome", dbText, 10, dbVariableField);
  td.Append();
  td.Close();
  for (const char* name : {"um", "dois"}) {
    CDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, "SELECT * FROM Linhas");
    rs.AddNew();
    rs.SetFieldValue("Nome", name);
    rs.Update();
  }
  // A second autoincrement field, or a primary index on another field, is
  // still refused: SQLite has one row id.
  auto refused = [&](bool secondAuto) {
    return DaoErrorOf([&] {
      CDaoTableDef bad(&db);
      bad.Create(secondAuto ? "Duas" : "Chave");
      bad.CreateField("Id", dbLong, 4, dbAutoIncrField);
      bad.CreateField("Outro", dbLong, 4, secondAuto ? static_cast<long>(dbAutoIncrField) : 0L);
      if (!secondAuto) {
        CDaoIndexInfo index;
        index.m_strName = "IndiceChave";
        index.m_pFieldInfos = {{"Outro", false}};
        index.m_bPrimary = true;
        bad.CreateIndex(index);
      }
      bad.Append();
    });
  };
  EXPECT_EQ(refused(true), 3001);
  EXPECT_EQ(refused(false), 3001);
  db.Close();
  const std::string path = dir.File("a.mdb");
  EXPECT_EQ(RawQuery(path, "SELECT Id, Nome FROM Linhas ORDER BY Id"),
            (std::vector<std::vector<std::string>>{{"1", "um"}, {"2", "dois"}}));
  EXPECT_TRUE(RawQuery(path, "SELECT name FROM sqlite_master WHERE type = 'index'").empty());
}

// The statements that the record sets keep prepared between uses give what a
// fresh statement gives: every use sees the rows written since, with its own
// parameters; two sets may run the same text at once; a failed statement
// leaves nothing behind; a closed database keeps none.
TEST(DaoDatabaseTest, KeptStatementsReadTheTableAsItIsNow) {
  TempDir dir;
  CDaoDatabase db;
  db.Create(dir.File("d.mdb"));
  CreateSampleTable(db);
  auto count = [&](std::int32_t coo) {
    CDaoRecordset rs(&db);
    rs.Open(dbOpenSnapshot, "SELECT count(*) FROM Amostra WHERE Coo = ?", dbReadOnly, {COleVariant(coo)});
    std::int64_t n = -1;
    rs.GetFieldValue(0).GetInteger(&n);
    rs.Close();
    return n;
  };
  EXPECT_EQ(count(7), 0);
  AddRow(db, 7, COleDateTime(2010, 1, 1, 10, 0, 0), "a");
  EXPECT_EQ(count(7), 1);
  AddRow(db, 7, COleDateTime(2010, 1, 2, 10, 0, 0), "b");
  AddRow(db, 8, COleDateTime(2010, 1, 3, 10, 0, 0), "c");
  EXPECT_EQ(count(7), 2);
  EXPECT_EQ(count(8), 1);

  // The same text open twice, and edited through both.
  CDaoRecordset first(&db);
  CDaoRecordset second(&db);
  const std::string newest = "SELECT TOP 1 Nome FROM Amostra WHERE Coo = ? ORDER BY Hora DESC";
  first.Open(dbOpenDynaset, newest, 0, {COleVariant(std::int32_t{7})});
  second.Open(dbOpenDynaset, newest, 0, {COleVariant(std::int32_t{8})});
  EXPECT_EQ(first.GetFieldValue("Nome").strVal, "b");
  EXPECT_EQ(second.GetFieldValue("Nome").strVal, "c");
  first.Edit();
  first.SetFieldValue("Nome", "b2");
  first.Update();
  second.Edit();
  second.SetFieldValue("Nome", "c2");
  second.Update();
  first.Close();
  second.Close();

  // An insert that breaks the key fails each time, and the next good one of
  // the same shape goes in.
  EXPECT_EQ(DaoErrorOf([&] { AddRow(db, 7, COleDateTime(2010, 1, 1, 10, 0, 0), "dup"); }), 3022);
  EXPECT_EQ(DaoErrorOf([&] { AddRow(db, 7, COleDateTime(2010, 1, 1, 10, 0, 0), "dup"); }), 3022);
  AddRow(db, 9, COleDateTime(2010, 1, 4, 10, 0, 0), "d");
  db.Close();
  EXPECT_EQ(RawQuery(dir.File("d.mdb"), "SELECT Coo, Nome FROM Amostra ORDER BY Hora"),
            (std::vector<std::vector<std::string>>{{"7", "a"}, {"7", "b2"}, {"8", "c2"}, {"9", "d"}}));
  db.Open(dir.File("d.mdb"));
  EXPECT_EQ(count(9), 1);
  db.Close();
}

// A database that leaves the field checks to its record sets refuses the
// same writes as one that leaves them to the library, with the same error
// and description, keeps nothing of a refused write, and goes on skipping
// the library's checks after a refusal.
TEST(DaoDatabaseTest, ChecksLeftToTheRecordSetsRefuseTheSameWritesAlike) {
  const COleDateTime when(2010, 3, 3, 14, 5, 9);
  const std::vector<std::uint8_t> noBytes;
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, COleVariant>> fields;
  };
  const Case cases[] = {
      {"empty text", {{"Nome", COleVariant("")}}},
      {"empty memo", {{"Texto", COleVariant("")}}},
      {"text past its size", {{"Nome", COleVariant("seis c")}}},
      {"fixed text past its size", {{"Uf", COleVariant("ABC")}}},
      {"text that starts with NUL", {{"Nome", COleVariant(std::string("\0ab", 3))}}},
      {"memo that starts with NUL", {{"Texto", COleVariant(std::string("\0ab", 3))}}},
      {"NUL after five characters", {{"Nome", COleVariant(std::string("cinco\0mais", 10))}}},
      {"two accented characters", {{"Uf", COleVariant("\xC7\xC3")}}},
      {"three accented characters", {{"Uf", COleVariant("\xC7\xC3\xC9")}}},
      {"empty blob", {{"Dados", COleVariant(noBytes)}}},
      {"two fields too long, set last first", {{"Uf", COleVariant("ABC")}, {"Nome", COleVariant("seis c")}}},
      {"a Null key beside a text too long", {{"Nome", COleVariant("seis c")}, {"Hora", COleVariant::Null()}}},
      {"every type in range", {{"Flag", COleVariant::Boolean(true)}, {"Tipo", COleVariant(std::int32_t{255})},
                               {"Contador", COleVariant(std::int32_t{-32768})}, {"Valor", COleVariant(std::int32_t{7})},
                               {"Quantidade", COleVariant(1.5f)}, {"Nome", COleVariant("cinco")},
                               {"Texto", COleVariant("memo")}}},
  };
  struct Outcome {
    int error = 0;
    std::string description;
    bool operator==(const Outcome&) const = default;
  };
  auto run = [&](bool leftToRecordSets, const char* file, std::vector<Outcome>* outcomes) {
    TempDir dir;
    CDaoDatabase db;
    db.Create(dir.File(file));
    if (leftToRecordSets) db.LeaveChecksToRecordSets();
    CreateSampleTable(db);
    AddRow(db, 1, when, "um");
    std::int32_t coo = 10;
    auto write = [&](bool edit, const Case& c) {
      Outcome outcome;
      try {
        CDaoRecordset rs(&db);
        if (edit) {
          rs.Open(dbOpenDynaset, "SELECT Uf, Nome, Texto, Dados, Hora, Coo FROM Amostra WHERE Coo = 1");
          rs.Edit();
        } else {
          rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM Amostra", dbAppendOnly);
          rs.AddNew();
          rs.SetFieldValue("Coo", COleVariant(coo++));
          rs.SetFieldValue("Hora", COleVariant(when));
        }
        for (const auto& [field, value] : c.fields) {
          if (!edit || std::string(field) == "Uf" || std::string(field) == "Nome" || std::string(field) == "Texto") {
            rs.SetFieldValue(field, value);
          }
        }
        rs.Update();
      } catch (const CDaoException& e) {
        outcome.error = e.ErrorCode();
        outcome.description = e.m_pErrorInfo ? e.m_pErrorInfo->m_strDescription : "";
      }
      outcomes->push_back(outcome);
    };
    for (const Case& c : cases) write(false, c);
    for (const Case& c : cases) write(true, c);
    EXPECT_EQ(db.ChecksLeftToRecordSets(), leftToRecordSets);
    db.Close();
    // What the file holds, as any reader sees it.
    return RawQuery(dir.File(file), "SELECT Coo, Nome, Uf, Texto, hex(Dados) FROM Amostra ORDER BY Coo", true);
  };
  std::vector<Outcome> byLibrary, byRecordSets;
  const auto libraryRows = run(false, "library.mdb", &byLibrary);
  const auto recordSetRows = run(true, "records.mdb", &byRecordSets);
  ASSERT_EQ(byLibrary.size(), byRecordSets.size());
  for (std::size_t i = 0; i < byLibrary.size(); ++i) {
    const Case& c = cases[i % std::size(cases)];
    EXPECT_TRUE(byRecordSets[i] == byLibrary[i])
        << c.what << (i >= std::size(cases) ? " (edit)" : "") << ": " << byRecordSets[i].error << " "
        << byRecordSets[i].description << " against " << byLibrary[i].error << " " << byLibrary[i].description;
  }
  EXPECT_EQ(recordSetRows, libraryRows);
  // The refusals are the ones the checks make.
  EXPECT_EQ(byLibrary[0].error, 3315);
  EXPECT_EQ(byLibrary[2].error, 3163);
  EXPECT_EQ(byLibrary[4].error, 3315);
  EXPECT_EQ(byLibrary[6].error, 0);
  EXPECT_EQ(byLibrary[8].error, 3163);
  EXPECT_EQ(byLibrary[10].description, byLibrary[2].description);
  EXPECT_EQ(byLibrary[11].error, 3058);
  EXPECT_EQ(byLibrary[12].error, 0);
}

// A table's version changes with every row written to it (also one that is
// refused), with a rolled back transaction and a change of the schema, and
// stays while only other tables are written.
TEST(DaoDatabaseTest, ATableVersionChangesWithTheWritesThatCanChangeItsRows) {
  TempDir dir;
  CDaoDatabase db;
  db.Create(dir.File("v.mdb"));
  CreateSampleTable(db);
  CreateIdTable(db);
  const COleDateTime when(2010, 3, 3, 14, 5, 9);
  auto addMeio = [&](const char* tipo) {
    CDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM Meios", dbAppendOnly);
    rs.AddNew();
    rs.SetFieldValue("Tipo", tipo);
    rs.Update();
  };
  std::uint64_t amostra = db.TableVersion("Amostra");
  std::uint64_t meios = db.TableVersion("MEIOS");
  EXPECT_EQ(db.TableVersion("meios"), meios);
  auto changed = [&](std::uint64_t* kept, const char* table) {
    const std::uint64_t now = db.TableVersion(table);
    const bool differs = now != *kept;
    *kept = now;
    return differs;
  };
  addMeio("01");
  EXPECT_TRUE(changed(&meios, "Meios"));
  EXPECT_FALSE(changed(&amostra, "Amostra"));
  AddRow(db, 1, when, "um");
  EXPECT_TRUE(changed(&amostra, "amostra"));
  EXPECT_FALSE(changed(&meios, "Meios"));
  EXPECT_NE(DaoErrorOf([&] { addMeio("ABC"); }), 0);  // Text(2)
  EXPECT_TRUE(changed(&meios, "Meios"));
  db.m_pWorkspace->BeginTrans();
  addMeio("02");
  EXPECT_TRUE(changed(&meios, "Meios"));
  db.m_pWorkspace->Rollback();
  EXPECT_TRUE(changed(&meios, "Meios"));
  EXPECT_TRUE(changed(&amostra, "Amostra"));
  db.m_pWorkspace->BeginTrans();
  db.m_pWorkspace->CommitTrans();
  EXPECT_FALSE(changed(&meios, "Meios"));
  CDaoTableDef td(&db);
  td.Create("Outra");
  td.CreateField("B", dbLongBinary, 0, 0);
  td.Append();
  EXPECT_TRUE(changed(&amostra, "Amostra"));
  std::uint64_t outra = db.TableVersion("Outra");
  db.AppendBlobRow("Outra", "B", "ab", 2);
  EXPECT_TRUE(changed(&outra, "Outra"));
  EXPECT_FALSE(changed(&amostra, "Amostra"));
}

// Rows appended many to a statement: in their order, with the row ids that
// follow the table's, each cell as given (a Null, an integer, a text, a
// blob, an empty blob that stays a blob); taken back by the rollback of a
// DAO transaction like any row; a statement refused (a key met twice in
// the second statement) adds none of its rows, while those of the first
// stay; a table that is not there is an error.
TEST(DaoDatabaseTest, AppendedRowsKeepTheirOrderAndValuesAndRollBackWithTheirTransaction) {
  TempDir dir;
  const std::string path = dir.File("a.mdb");
  const std::vector<std::string> columns = {"Coo", "Hora", "Nome", "Dados"};
  const std::string hora = "2011-05-06 07:08:09";
  using Cell = CDaoDatabase::AppendCell;
  std::vector<std::string> names;
  std::vector<std::vector<std::uint8_t>> bytes;
  // n rows from coo on; every third has a Null name.
  auto rowsFrom = [&](std::int32_t coo, std::size_t n) {
    names.clear();
    bytes.clear();
    for (std::size_t i = 0; i < n; ++i) {
      names.push_back("n" + std::to_string(coo + static_cast<std::int32_t>(i)));
      bytes.emplace_back(i % 4, static_cast<std::uint8_t>(i));
    }
    std::vector<Cell> cells;
    for (std::size_t i = 0; i < n; ++i) {
      const bool nulls = i % 3 == 2;
      cells.push_back(Cell{Cell::kInteger, coo + static_cast<std::int32_t>(i), nullptr, 0});
      cells.push_back(Cell{Cell::kText, 0, hora.data(), hora.size()});
      cells.push_back(nulls ? Cell{} : Cell{Cell::kText, 0, names[i].data(), names[i].size()});
      cells.push_back(Cell{Cell::kBlob, 0, bytes[i].data(), bytes[i].size()});
    }
    return cells;
  };
  auto expected = [&](std::int64_t firstRowid, std::int32_t coo, std::size_t n) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < n; ++i) {
      const bool nulls = i % 3 == 2;
      const std::int32_t c = coo + static_cast<std::int32_t>(i);
      // Row i carries i % 4 bytes of the value i.
      std::string hex;
      for (std::size_t k = 0; k < i % 4; ++k) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned>(i & 0xFF));
        hex += two;
      }
      rows.push_back({std::to_string(firstRowid + static_cast<std::int64_t>(i)), std::to_string(c), hora,
                      nulls ? "NULL" : "n" + std::to_string(c), "blob", hex});
    }
    return rows;
  };
  const std::string read = "SELECT rowid, Coo, Hora, Nome, typeof(Dados), hex(Dados) FROM Amostra ORDER BY rowid";
  for (const bool left : {false, true}) {
    SCOPED_TRACE(left ? "checks left to the writers" : "checks by the library");
    std::remove(path.c_str());
    CDaoDatabase db;
    db.Create(path);
    if (left) db.LeaveChecksToRecordSets();
    CreateSampleTable(db);
    AddRow(db, 1, COleDateTime(2011, 5, 6, 7, 8, 9), "um");
    // Three statements: 32, 32 and 6 rows.
    std::vector<Cell> cells = rowsFrom(100, 70);
    db.AppendRows("Amostra", columns, cells.data(), 70);
    // Inside a transaction, then rolled back.
    db.m_pWorkspace->BeginTrans();
    cells = rowsFrom(500, 40);
    db.AppendRows("Amostra", columns, cells.data(), 40);
    db.m_pWorkspace->Rollback();
    // The second statement meets the key of the first row again.
    cells = rowsFrom(1000, 40);
    cells[35 * 4] = Cell{Cell::kInteger, 100, nullptr, 0};
    cells[35 * 4 + 1] = Cell{Cell::kText, 0, hora.data(), hora.size()};
    EXPECT_EQ(DaoErrorOf([&] { db.AppendRows("Amostra", columns, cells.data(), 40); }), 3022);
    EXPECT_NE(DaoErrorOf([&] { db.AppendRows("Falta", columns, cells.data(), 1); }), 0);
    db.Close();
    auto want = expected(2, 100, 70);
    const auto kept = expected(72, 1000, 32);
    want.insert(want.end(), kept.begin(), kept.end());
    auto rows = RawQuery(path, read);
    ASSERT_FALSE(rows.empty());
    rows.erase(rows.begin());  // the record set's row
    EXPECT_EQ(rows, want);
  }
}

// The page size is the file's from its first table on: set before it, the
// file has it; set again later, the file keeps it and its rows.
TEST(DaoDatabaseTest, APageSizeSetBeforeTheFirstTableIsTheFilesForGood) {
  TempDir dir;
  const std::string path = dir.File("p.mdb");
  {
    CDaoDatabase db;
    db.Create(path);
    db.SetPageSize(16384);
    CreateSampleTable(db);
    AddRow(db, 1, COleDateTime(2011, 5, 6, 7, 8, 9), "um");
    db.Close();
  }
  {
    CDaoDatabase db;
    db.Open(path);
    db.SetPageSize(1024);
    AddRow(db, 2, COleDateTime(2011, 5, 6, 7, 8, 9), "dois");
    db.Close();
  }
  EXPECT_EQ(RawQuery(path, "PRAGMA page_size"), (std::vector<std::vector<std::string>>{{"16384"}}));
  EXPECT_EQ(RawQuery(path, "SELECT Coo, Nome FROM Amostra ORDER BY Coo"),
            (std::vector<std::vector<std::string>>{{"1", "um"}, {"2", "dois"}}));
}
