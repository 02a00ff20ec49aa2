// The scratch item database: the file the manager makes, read back through
// the SQLite library as any user of the file would read it; the item rows
// that the adding operations leave in the item table, read back as the
// record writers read them; and the DAO errors that become results and log
// lines instead of exceptions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "format/OleConversions.h"
#include "support/RecordingMessageSink.h"
#include "sintegra/AuxDatabase.h"
#include "sintegra/SintegraManager.h"
#include "support/TaxFilesTestSupport.h"

using taxtest::Amount;
using taxtest::Query;
using taxtest::Rows;

namespace {

SintegraItem MakeItem(u32 coo, const char* code, const char* rate, char kind, char cancel) {
  SintegraItem item;
  item.coo = coo;
  item.time = COleDateTime(2024, 3, 5, 9, 15, 30);
  item.quantity = Amount("1.5");
  item.unitPrice = Amount("2.3456");
  item.grossValue = Amount("3.51");
  item.icmsBase = Amount("3.40");
  item.icmsValue = Amount("0.61");
  std::strcpy(item.productCode, code);
  std::strcpy(item.description, "ARROZ 5KG");
  std::strcpy(item.unit, "KG    ");
  std::strcpy(item.rateText, rate);
  item.rateKind = kind;
  item.cancelMark = cancel;
  return item;
}

class AuxDatabaseTest : public taxtest::TaxFilesTest {
 protected:
  std::string Db() const { return File("Item.mdb"); }
};

}  // namespace

TEST_F(AuxDatabaseTest, TheNewFileHoldsTheTotalsAndTheItemAggregatesAndTheItemTableLiesBesideIt) {
  testsupport::WriteFileBytes(Db(), "an old scratch file");  // removed, not refused
  testsupport::WriteFileBytes(File(kAuxItemFileName), "old rows");
  ASSERT_TRUE(g_AuxFileManager.CreateDatabase());
  EXPECT_TRUE(g_AuxFileManager.IsOpen());
  EXPECT_EQ(g_AuxFileManager.Items().RowCount(), 0u);
  g_AuxFileManager.CloseDatabase();
  EXPECT_EQ(Query(Db(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            (Rows{{"Codigos"}, {"Produtos"}, {"Totalizadores"}}));
  // The record writer of 60A selects one day at a time: by an index on the
  // day; the aggregates of the item table are one row per key.
  EXPECT_EQ(Query(Db(), "SELECT tbl_name, coalesce(sql, '') FROM sqlite_master WHERE type = 'index' ORDER BY name"),
            (Rows{{"Totalizadores", "CREATE INDEX TotalizadoresData ON Totalizadores (Data)"},
                  {"Codigos", ""},
                  {"Produtos", ""}}));
  EXPECT_EQ(Query(Db(), "SELECT name, type FROM pragma_table_info('Totalizadores') ORDER BY cid"),
            (Rows{{"Id", "INTEGER"}, {"Data", "DATETIME"}, {"Aliquota", "VARCHAR(12)"}, {"Valor", "CURRENCY"}}));
  EXPECT_EQ(testsupport::ReadFileBytes(File(kAuxItemFileName)), "");  // made new
  g_AuxFileManager.DeleteDatabase();
  EXPECT_FALSE(Exists("Item.mdb"));
  EXPECT_FALSE(Exists(kAuxItemFileName));
  g_AuxFileManager.DeleteDatabase();  // none left: nothing happens
  EXPECT_EQ(LogText(), "");
}

TEST_F(AuxDatabaseTest, ItemsOfTwoReceiptsRoundTripRowByRow) {
  ASSERT_TRUE(g_AuxFileManager.CreateDatabase());
  SintegraItem first[3] = {MakeItem(17, "7891000", "1800", 'T', 'N'), MakeItem(17, "", "F   ", 'T', 's'),
                           MakeItem(17, "12 3", "ISS ", 0, 0)};
  std::strcpy(first[2].description, "");  // no text at all
  const COleDateTime movement(2024, 3, 5, 0, 0, 0);
  ASSERT_TRUE(g_AuxFileManager.AddItems(first, 3, movement));
  EXPECT_STREQ(first[1].productCode, " ");  // the caller's item holds the blank too
  SintegraItem second[1] = {MakeItem(18, "7891000", "1800", 'T', 'S')};
  second[0].quantity = Amount("-0.0001");  // currencies keep their sign
  std::strcpy(second[0].description, "OUTRO");  // the code's first row keeps its text
  ASSERT_TRUE(g_AuxFileManager.AddItems(second, 1, COleDateTime(2024, 3, 6, 0, 0, 0)));
  // Nothing to add opens nothing and writes nothing.
  EXPECT_TRUE(g_AuxFileManager.AddItems(nullptr, 5, movement));
  EXPECT_TRUE(g_AuxFileManager.AddItems(second, 0, movement));

  // The rows as the writers read them back from the file.
  AuxDayRows all;
  ASSERT_TRUE(g_AuxFileManager.Items().ReadAll(&all));
  Rows rows;
  for (std::size_t i = 0; i < all.rows.size(); ++i) {
    const AuxItemRow& r = all.rows[i];
    rows.push_back({std::to_string(r.coo), std::to_string(r.number), r.time, std::to_string(r.quantity),
                    std::to_string(r.unitPrice), std::to_string(r.icmsBase), r.rate, std::to_string(r.icmsValue),
                    r.code, std::to_string(r.grossValue), std::string(1, r.cancelled),
                    all.movements[all.movementOf[i]]});
  }
  EXPECT_EQ(rows, (Rows{{"17", "1", "2024-03-05 09:15:30", "15000", "23456", "34000", "1800", "6100", "7891000",
                         "35100", "N", "2024-03-05 00:00:00"},
                        {"17", "2", "2024-03-05 09:15:30", "15000", "23456", "34000", "F   ", "6100", " ", "35100",
                         "S", "2024-03-05 00:00:00"},
                        {"17", "3", "2024-03-05 09:15:30", "15000", "23456", "34000", "ISS ", "6100", "12 3", "35100",
                         "N", "2024-03-05 00:00:00"},
                        {"18", "1", "2024-03-05 09:15:30", "-1", "23456", "34000", "1800", "6100", "7891000", "35100",
                         "S", "2024-03-06 00:00:00"}}));
  ASSERT_TRUE(g_AuxFileManager.StoreAggregates());
  // A day's rows are those of its movement date alone.
  const AuxDayRows* day = nullptr;
  ASSERT_TRUE(g_AuxFileManager.Items().ReadDay("2024-03-06 00:00:00", "2024-03-07 00:00:00", &day));
  ASSERT_EQ(day->rows.size(), 1u);
  EXPECT_EQ(day->rows[0].coo, 18);
  EXPECT_TRUE(g_AuxFileManager.CloseDatabase());
  EXPECT_EQ(testsupport::ReadFileBytes(File(kAuxItemFileName)).size(), 4 * sizeof(AuxItemRow));
  // Each code as stored keeps the texts of its first row (a blank for an
  // item without description); each product, rate and mark its sums.
  EXPECT_EQ(Query(Db(), "SELECT Codigo, Descricao, UnidMedida, Aliquota, Unitario FROM Codigos ORDER BY Codigo"),
            (Rows{{" ", "ARROZ 5KG", "KG    ", "F   ", "23456"},
                  {"12 3", " ", "KG    ", "ISS ", "23456"},
                  {"7891000", "ARROZ 5KG", "KG    ", "1800", "23456"}}));
  EXPECT_EQ(Query(Db(), "SELECT Chave, Aliquota, Cancelado, Codigo, Data, Quantidade, BaseICMS FROM Produtos "
                        "ORDER BY Chave, Aliquota, Cancelado"),
            (Rows{{"", "F   ", "S", " ", "2024-03-05 09:15:30", "15000", "34000"},
                  {"123", "ISS ", "N", "12 3", "2024-03-05 09:15:30", "15000", "34000"},
                  {"7891000", "1800", "N", "7891000", "2024-03-05 09:15:30", "15000", "34000"},
                  {"7891000", "1800", "S", "7891000", "2024-03-05 09:15:30", "-1", "34000"}}));
  EXPECT_EQ(LogText(), "");
}

TEST_F(AuxDatabaseTest, TotalsAddUpPerDayAndRate) {
  ASSERT_TRUE(g_AuxFileManager.CreateDatabase());
  const COleDateTime day(2024, 3, 5, 0, 0, 0);
  const COleDateTime next(2024, 3, 6, 0, 0, 0);
  EXPECT_TRUE(g_AuxFileManager.AddToTotal(day, MakeOleCurrency(Amount("10.00")), "1800"));
  EXPECT_TRUE(g_AuxFileManager.AddToTotal(day, MakeOleCurrency(Amount("2.50")), "1800"));
  EXPECT_TRUE(g_AuxFileManager.AddToTotal(day, MakeOleCurrency(Amount("0")), "0700"));  // zero: no row
  EXPECT_TRUE(g_AuxFileManager.AddToTotal(day, MakeOleCurrency(Amount("1.00")), "0700"));
  EXPECT_TRUE(g_AuxFileManager.AddToTotal(next, MakeOleCurrency(Amount("4.00")), "1800"));
  // A rate text with a quote is matched literally and changes no query.
  EXPECT_TRUE(g_AuxFileManager.AddToTotal(day, MakeOleCurrency(Amount("1.00")), "x' OR '1'='1"));
  EXPECT_TRUE(g_AuxFileManager.AddToTotal(day, MakeOleCurrency(Amount("2.00")), "x' OR '1'='1"));
  g_AuxFileManager.CloseDatabase();
  EXPECT_EQ(Query(Db(), "SELECT Id, Data, Aliquota, Valor FROM Totalizadores ORDER BY Id"),
            (Rows{{"1", "2024-03-05 00:00:00", "1800", "125000"},
                  {"2", "2024-03-05 00:00:00", "0700", "10000"},
                  {"3", "2024-03-06 00:00:00", "1800", "40000"},
                  {"4", "2024-03-05 00:00:00", "x' OR '1'='1", "30000"}}));
}

TEST_F(AuxDatabaseTest, RecordSetsReadFieldsAndRefuseWritesWhileClosed) {
  ASSERT_TRUE(g_AuxFileManager.CreateDatabase());
  CAuxRecordset rs(g_AuxFileManager.GetDatabase());
  // Not open: setters write nothing, the walk ends at once.
  EXPECT_FALSE(rs.SetFieldValue("Aliquota", "1800"));
  EXPECT_TRUE(rs.IsEOF());
  ASSERT_TRUE(rs.Open("SELECT * FROM Totalizadores"));
  ASSERT_TRUE(rs.AddNew());
  EXPECT_TRUE(rs.SetFieldValue("Data", COleDateTime(2024, 3, 5, 0, 0, 0)));
  EXPECT_TRUE(rs.SetFieldValue("Aliquota", "10%"));
  EXPECT_TRUE(rs.SetFieldValue("Valor", MakeOleCurrency(std::int64_t{123456})));
  EXPECT_TRUE(rs.SetFieldValue("Id", std::int32_t{7}));
  ASSERT_TRUE(rs.Update());
  rs.Close();
  ASSERT_TRUE(rs.Open("SELECT * FROM Totalizadores ORDER BY Id"));
  ASSERT_FALSE(rs.IsEOF());
  EXPECT_EQ(rs.GetFieldString("Aliquota"), "10");  // the percent sign is dropped
  EXPECT_EQ(rs.GetFieldCurrency("Valor"), MakeOleCurrency(std::int64_t{123456}));
  EXPECT_EQ(rs.GetFieldLong("Id"), 7);
  EXPECT_EQ(rs.GetFieldDate("Data"), COleDateTime(2024, 3, 5, 0, 0, 0));
  EXPECT_EQ(rs.GetFieldCurrency("Aliquota").GetStatus(), COleCurrency::invalid);
  EXPECT_EQ(rs.GetFieldDate("Valor").GetStatus(), COleDateTime::invalid);
  EXPECT_TRUE(rs.MoveNext());
  EXPECT_TRUE(rs.IsEOF());
  EXPECT_TRUE(rs.MovePrev());
  EXPECT_FALSE(rs.IsEOF());
  EXPECT_EQ(LogText(), "");
  // DAO errors are results and log lines: a field that does not exist, a
  // move past the end, a query that is no SQL.
  EXPECT_EQ(rs.GetFieldString("NoSuchField"), "");
  EXPECT_EQ(rs.GetFieldLong("NoSuchField"), 0);
  EXPECT_TRUE(rs.MoveNext());
  EXPECT_FALSE(rs.MoveNext());
  rs.Close();
  EXPECT_FALSE(rs.Open("SELEKT what"));
  EXPECT_FALSE(rs.IsOpen());
  const std::string log = LogText();
  EXPECT_NE(log.find("Item.mdb: Item 'NoSuchField' not found"), std::string::npos) << log;
  EXPECT_NE(log.find("Item.mdb: No current record."), std::string::npos) << log;
  g_AuxFileManager.CloseDatabase();
}

TEST_F(AuxDatabaseTest, ADatabaseThatCannotBeMadeStaysClosedAndTakesNoRows) {
  testsupport::RecordingMessageSink boxes;  // errors are log lines: no box may wait for an answer
  // A directory of that name can be neither removed nor replaced.
  ASSERT_EQ(mkdir(Db().c_str(), 0700), 0);
  EXPECT_FALSE(g_AuxFileManager.CreateDatabase());
  EXPECT_FALSE(g_AuxFileManager.IsOpen());
  const std::string afterCreate = LogText();
  EXPECT_NE(afterCreate.find("Item.mdb: "), std::string::npos);
  SintegraItem items[1] = {MakeItem(1, "1", "1800", 'T', 'N')};
  EXPECT_FALSE(g_AuxFileManager.AddItems(items, 1, COleDateTime(2024, 3, 5, 0, 0, 0)));
  EXPECT_FALSE(g_AuxFileManager.AddToTotal(COleDateTime(2024, 3, 5, 0, 0, 0), MakeOleCurrency(std::int64_t{1}),
                                           "1800"));
  CAuxRecordset rs(g_AuxFileManager.GetDatabase());
  EXPECT_FALSE(rs.Open("SELECT * FROM Itens"));
  EXPECT_TRUE(rs.IsEOF());
  g_AuxFileManager.CloseDatabase();

  // Opening needs a readable file; no log line for a missing one.
  CAuxDatabase db;
  const std::string before = LogText();
  EXPECT_FALSE(db.Open(File("missing.mdb")));
  EXPECT_EQ(LogText(), before);
  // A row that the table refuses (an empty text, which no field takes; the
  // item's own arrays hold no text longer than its field) is a result.
  rmdir(Db().c_str());
  ASSERT_TRUE(g_AuxFileManager.CreateDatabase());
  items[0].unit[0] = '\0';
  EXPECT_FALSE(g_AuxFileManager.AddItems(items, 1, COleDateTime(2024, 3, 5, 0, 0, 0)));
  // A rate text longer than the field's 12 characters, and an empty one.
  for (const char* rate : {"1234567890123", ""}) {
    EXPECT_FALSE(g_AuxFileManager.AddToTotal(COleDateTime(2024, 3, 5, 0, 0, 0), MakeOleCurrency(std::int64_t{1}),
                                             rate))
        << rate;
  }
  ASSERT_TRUE(g_AuxFileManager.AddToTotal(COleDateTime(2024, 3, 5, 0, 0, 0), MakeOleCurrency(std::int64_t{1}),
                                          "123456789012"));
  EXPECT_EQ(g_AuxFileManager.Items().RowCount(), 0u);
  g_AuxFileManager.CloseDatabase();
  EXPECT_EQ(Query(Db(), "SELECT Aliquota FROM Totalizadores"), (Rows{{"123456789012"}}));
  EXPECT_TRUE(boxes.Shown().empty());
  // Every message stays within 99 characters.
  const std::string log = LogText();
  for (std::size_t at = log.find("Item.mdb: "); at != std::string::npos; at = log.find("Item.mdb: ", at + 1)) {
    EXPECT_LE(log.find('\r', at) - at - std::strlen("Item.mdb: "), kAuxErrorMessageMax);
  }
}
