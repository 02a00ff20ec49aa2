// The records of the Sintegra file, character for character, from known
// rows of the item database and known Z entries: 10, 11 and 90 (with the
// worked totals of record 90), 60M with the day's COO range, 60A summed per
// day and rate, 60D and 60R grouped by the code without blanks, 60I with its
// discount and cancellation records, 75 once per code; the file as a whole
// by the register flags, and a receipt whose subtotal discount was
// apportioned written through its 60I and 60D records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "sintegra/AuxDatabase.h"
#include "sintegra/SintegraManager.h"
#include "support/TaxFilesTestSupport.h"

using taxtest::Amount;

namespace {

std::string Pad(const std::string& text, std::size_t width) {
  std::string s = text;
  s.resize(width, ' ');
  return s;
}

// The 126 characters of a record: its fields one after the other, blanks
// after them.
std::string Record(std::initializer_list<std::string> fields) {
  std::string s;
  for (const std::string& f : fields) s += f;
  s.resize(126, ' ');
  return s;
}

const std::string kEquipment = Pad("1234", 20);

// One row of "Itens".
struct Row {
  const char* code;
  const char* rate;
  const char* quantity;
  const char* price;
  const char* gross;
  const char* base;
  const char* icms;
  char cancel = 'N';
  int day = 5;       // of March 2024, the movement day and the receipt's day
  u32 coo = 20;
  const char* unit = "UN    ";
  const char* description = "ITEM";
};

class SintegraRecordsTest : public taxtest::TaxFilesTest {
 protected:
  void SetUp() override {
    TaxFilesTest::SetUp();
    m_ = std::make_unique<CSintegraManager>();  // its work file in the test's directory
    Reopen();
  }
  void TearDown() override {
    m_.reset();
    g_AuxFileManager.Reset();
    TaxFilesTest::TearDown();
  }

  // A new generation on the same output: no Z entry, an empty database (a
  // generation still open is dropped with its values first).
  void Reopen() {
    ASSERT_TRUE(m_->OpenFiles(File("s.txt").c_str()));
    COleDateTime start, end;
    ASSERT_TRUE(MakeSintegraPeriod(2024, 3, &start, &end));
    m_->SetStartDate(start);
    m_->SetEndDate(end);
    m_->SetEquipmentText("   1234");
    std::memcpy(m_->taxpayerCnpj, "12345678000195      ", 21);
    std::memcpy(m_->taxpayerIe, "111222333444        ", 21);
    std::memcpy(m_->uf, "sp", 3);
  }
  // The rows of one receipt (NumOrdem from 1), stored as the collectors
  // store them; the receipt's items are sold from hour:00, a minute apart.
  // movement: the receipt's movement date when not its day at 00:00:00.
  void Store(std::initializer_list<Row> rows, int hour = 10, COleDateTime movement = COleDateTime()) {
    std::vector<SintegraItem> items;
    int minute = 0;
    for (const Row& r : rows) {
      SintegraItem item;
      item.coo = r.coo;
      item.time = COleDateTime(2024, 3, r.day, hour, minute++, 0);
      item.quantity = Amount(r.quantity);
      item.unitPrice = Amount(r.price);
      item.grossValue = Amount(r.gross);
      item.icmsBase = Amount(r.base);
      item.icmsValue = Amount(r.icms);
      std::snprintf(item.productCode, sizeof item.productCode, "%s", r.code);
      std::snprintf(item.description, sizeof item.description, "%s", r.description);
      std::snprintf(item.unit, sizeof item.unit, "%s", r.unit);
      std::snprintf(item.rateText, sizeof item.rateText, "%s", r.rate);
      item.cancelMark = r.cancel;
      item.rateKind = 'T';
      items.push_back(item);
    }
    if (movement.m_dt == 0) movement = COleDateTime(2024, 3, rows.begin()->day, 0, 0, 0);
    ASSERT_TRUE(g_AuxFileManager.AddItems(items.data(), static_cast<int>(items.size()), movement));
  }
  void AddZ(const char* date, u32 coo, u32 crz, const char* gross, const char* grandTotal) {
    auto e = std::make_unique<SintegraReducaoZEntry>();
    std::snprintf(e->movementDate, sizeof e->movementDate, "%s", date);
    std::snprintf(e->ecfNumber, sizeof e->ecfNumber, "001");
    e->coo = coo;
    e->crz = crz;
    e->cro = 1;
    e->grossSale = Amount(gross);
    e->grandTotal = Amount(grandTotal);
    m_->zEntries.push_back(std::move(e));
  }
  // Closes the output; its records without their CR LF.
  std::vector<std::string> Records() {
    EXPECT_TRUE(m_->CloseFiles());
    const std::string bytes = testsupport::ReadFileBytes(File("s.txt"));
    EXPECT_EQ(bytes.size() % 128, 0u);
    std::vector<std::string> out;
    for (std::size_t at = 0; at + 128 <= bytes.size(); at += 128) {
      EXPECT_EQ(bytes.substr(at + 126, 2), "\r\n") << "record " << at / 128;
      out.push_back(bytes.substr(at, 126));
    }
    return out;
  }
  void Values(u8 flags) {
    m_->SetRecordValues("", "", 0, "", "", "", "", "", "", "", flags);
  }

  std::unique_ptr<CSintegraManager> m_;
};

std::string Record90(const char* type, const char* total) {
  std::string r = Record({"90", "12345678000195", Pad("111222333444", 14), type, total});
  r[125] = '3';
  return r;
}

}  // namespace

TEST_F(SintegraRecordsTest, TaxpayerRecordsCarryTheCallersValuesAndThePeriod) {
  m_->SetRecordValues("COMERCIO DE ALIMENTOS BOA VISTA LTDA ME", "RUA DAS FLORES", 42, "SALA 3", "CENTRO",
                      "01234-567", "SAO PAULO", "(011) 5555-1234", "(11) 5555-1234", "JOSE", 63);
  m_->WriteRecord10();
  m_->WriteRecord11();
  m_->SetRecordValues("", "", 123456, "", "", "", "", "", "5555-1234", "", 63);
  m_->WriteRecord10();
  m_->WriteRecord11();
  m_->WriteRecord90(12, 3);
  const std::vector<std::string> r = Records();
  ASSERT_EQ(r.size(), 7u);
  // The name cut to 35 characters, the state in capitals, the fax's ten
  // digits, the month's first and last days, the three codes.
  EXPECT_EQ(r[0], Record({"10", "12345678000195", Pad("111222333444", 14), "COMERCIO DE ALIMENTOS BOA VISTA LTD",
                          Pad("SAO PAULO", 30), "SP", "1155551234", "20240301", "20240331", "3", "3", "1"}));
  EXPECT_EQ(r[1], Record({"11", Pad("RUA DAS FLORES", 34), "00042", Pad("SALA 3", 22), Pad("CENTRO", 15), "01234567",
                          Pad("JOSE", 28), "001155551234"}));
  // A fax of eight digits and a hyphen: zeros in front up to ten digits; a
  // street number of six digits keeps its first five.
  EXPECT_EQ(r[2].substr(97, 10), "0055551234");
  EXPECT_EQ(r[3].substr(36, 5), "12345");
  // 12 records of type 60 and 3 of type 75: 20 in all with 10, 11 and the
  // three records 90.
  EXPECT_EQ(r[4], Record90("60", "00000012"));
  EXPECT_EQ(r[5], Record90("75", "00000003"));
  EXPECT_EQ(r[6], Record90("99", "00000020"));
}

TEST_F(SintegraRecordsTest, Record60MTakesTheDaysCooRangeFromTheDayTable) {
  Values(63);
  m_->dayTable[0] = {"20240304", 2};
  m_->dayTable[1] = {"20240305", 40};
  m_->dayCount = 2;
  m_->lastCoo = 77;
  AddZ("20240304", 39, 7, "100", "5000.1234");
  AddZ("20240305", 77, 8, "250.50", "5250.6234");
  AddZ("20240306", 80, 9, "10", "5260.6234");  // a day the table does not know
  AddZ("20240307", 81, 10, "0", "5260.6234");  // no sale: no record
  const char* dates[] = {"20240304", "20240305", "20240306", "20240307"};
  const int written[] = {1, 1, 1, 0};
  for (int i = 0; i < 4; ++i) {
    char date[9] = {};
    EXPECT_EQ(m_->WriteRecord60M(i, date), written[i]);
    EXPECT_STREQ(date, dates[i]);
  }
  char date[9] = {};
  EXPECT_EQ(m_->WriteRecord60M(4, date), 0);  // no such entry
  const std::vector<std::string> r = Records();
  ASSERT_EQ(r.size(), 3u);
  // An earlier day ends at the next day's first COO minus 1, the last day
  // at the last COO accepted in the month.
  EXPECT_EQ(r[0], Record({"60", "M", "20240304", kEquipment, "001", "2D", "000002", "000039", "000007", "001",
                          "0000000000010000", "0000000000500012"}));
  EXPECT_EQ(r[1], Record({"60", "M", "20240305", kEquipment, "001", "2D", "000040", "000077", "000008", "001",
                          "0000000000025050", "0000000000525062"}));
  EXPECT_EQ(r[2], Record({"60", "M", "20240306", kEquipment, "001", "2D", "000000", "000000", "000009", "001",
                          "0000000000001000", "0000000000526062"}));
  EXPECT_NE(LogText().find("20240306"), std::string::npos);
}

TEST_F(SintegraRecordsTest, Record60ASumsTheDaysRowsPerRate) {
  Values(63);
  const COleDateTime day(2024, 3, 5, 0, 0, 0);
  ASSERT_TRUE(g_AuxFileManager.AddToTotal(day, MakeOleCurrency(Amount("10")), "1800"));
  // The same day with a time of day is a row of its own, summed all the same.
  ASSERT_TRUE(g_AuxFileManager.AddToTotal(COleDateTime(2024, 3, 5, 10, 0, 0), MakeOleCurrency(Amount("5")), "1800"));
  ASSERT_TRUE(g_AuxFileManager.AddToTotal(day, MakeOleCurrency(Amount("2")), "ISS "));
  ASSERT_TRUE(g_AuxFileManager.AddToTotal(day, MakeOleCurrency(Amount("3")), "0700"));
  ASSERT_TRUE(g_AuxFileManager.AddToTotal(day, MakeOleCurrency(Amount("0.0099")), "DESC"));  // below a cent
  ASSERT_TRUE(g_AuxFileManager.AddToTotal(COleDateTime(2024, 3, 6, 0, 0, 0), MakeOleCurrency(Amount("1")), "1800"));
  EXPECT_EQ(m_->WriteRecord60A("20240305"), 3);
  const std::vector<std::string> r = Records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0], Record({"60", "A", "20240305", kEquipment, "0700", "000000000300"}));
  EXPECT_EQ(r[1], Record({"60", "A", "20240305", kEquipment, "1800", "000000001500"}));
  EXPECT_EQ(r[2], Record({"60", "A", "20240305", kEquipment, "ISS ", "000000000200"}));
}

TEST_F(SintegraRecordsTest, Record60DGroupsTheDaysItemsByCodeWithoutBlanks) {
  Values(63);
  // "1 23" and "123" are one product; stored codes sort "1 23", "12", "123",
  // so the rows are ordered by the code without blanks to keep them together.
  Store({{"1 23", "1800", "1.5", "3.3333", "5", "5", "0.90"},
         {"12", "1800", "2", "2", "4", "4", "0.72"},
         {"123", "1800", "1", "10", "10", "9.50", "1.71"},
         {"123", "1800", "1", "10", "10", "10", "1.80", 'S'},
         {"555", "0700", "1", "2", "2", "1.50", "0.10", 'S'},
         {"777", "F   ", "1", "0", "0", "0", "0"}});
  Store({{"12", "1800", "1", "1", "1", "1", "0.18", 'N', 6}});  // another day
  EXPECT_EQ(m_->WriteRecord60D("20240305"), 6);
  const std::vector<std::string> r = Records();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0], Record({"60", "D", "20240305", kEquipment, Pad("12", 14), "0000000002000", "0000000000000400",
                          "0000000000000400", "1800", "0000000000072"}));
  // 15.00 gross, 14.50 base: the group's record and a "DESC" record of the
  // 0.50 discount; the code is the first row's, as stored.
  EXPECT_EQ(r[1], Record({"60", "D", "20240305", kEquipment, Pad("1 23", 14), "0000000002500", "0000000000001450",
                          "0000000000001450", "1800", "0000000000261"}));
  EXPECT_EQ(r[2], Record({"60", "D", "20240305", kEquipment, Pad("1 23", 14), "0000000002500", "0000000000000050",
                          "0000000000001450", "DESC", "0000000000261"}));
  EXPECT_EQ(r[3], Record({"60", "D", "20240305", kEquipment, Pad("123", 14), "0000000001000", "0000000000001000",
                          "0000000000001000", "CANC", "0000000000180"}));
  // A cancelled group with a discount: "DESC", then "CANC".
  EXPECT_EQ(r[4], Record({"60", "D", "20240305", kEquipment, Pad("555", 14), "0000000001000", "0000000000000050",
                          "0000000000000150", "DESC", "0000000000010"}));
  EXPECT_EQ(r[5], Record({"60", "D", "20240305", kEquipment, Pad("555", 14), "0000000001000", "0000000000000150",
                          "0000000000000150", "CANC", "0000000000010"}));
}

// The groups compare codes, rates and marks as the fields read back: without
// '%', and in code page 1252 for a text with bytes above 127.
TEST_F(SintegraRecordsTest, GroupsCompareTheTextsAsTheyReadBack) {
  Values(63);
  Store({{"1%23", "1800", "1", "2", "2", "2", "0.36"},
         {"123", "1800", "1", "3", "3", "3", "0.54"},
         {"\xC7" "9", "1800", "1", "1", "1", "1", "0.18"},
         {"\xC7 9", "1800", "2", "1", "2", "2", "0.36"}});
  EXPECT_EQ(m_->WriteRecord60D("20240305"), 2);
  EXPECT_EQ(m_->WriteRecord60R(), 2);
  const std::vector<std::string> r = Records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], Record({"60", "D", "20240305", kEquipment, Pad("123", 14), "0000000002000", "0000000000000500",
                          "0000000000000500", "1800", "0000000000090"}));
  EXPECT_EQ(r[1], Record({"60", "D", "20240305", kEquipment, Pad("\xC7" "9", 14), "0000000003000",
                          "0000000000000300", "0000000000000300", "1800", "0000000000054"}));
  EXPECT_EQ(r[2], Record({"60", "R", "032024", Pad("123", 14), "0000000002000", "0000000000000500",
                          "0000000000000500", "1800"}));
  EXPECT_EQ(r[3], Record({"60", "R", "032024", Pad("\xC7" "9", 14), "0000000003000", "0000000000000300",
                          "0000000000000300", "1800"}));
}

TEST_F(SintegraRecordsTest, Record60IWritesEveryItemWithItsDiscountAndCancellation) {
  Values(63);
  Store({{"8", "1800", "0", "0", "0", "0", "0", 'N', 5, 21}}, 11);  // stored first, sold later
  Store({{"123", "1800", "1", "10", "10", "9.50", "1.71"},
         {"55", "0700", "2", "1.25", "2.50", "2", "0.14", 'S'},
         {"9", "F   ", "0.5", "12.3456", "6.17", "6.17", "0"}});
  // Rows come in the order of the receipts' times, COO and item number.
  EXPECT_EQ(m_->WriteRecord60I("20240305"), 5);
  const std::vector<std::string> r = Records();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0], Record({"60", "I", "20240305", kEquipment, "2D", "000020", "001", Pad("123", 14), "0000000001000",
                          "0000000001000", "000000000950", "DESC", "000000000171"}));
  EXPECT_EQ(r[1], Record({"60", "I", "20240305", kEquipment, "2D", "000020", "002", Pad("55", 14), "0000000002000",
                          "0000000000125", "000000000200", "DESC", "000000000014"}));
  EXPECT_EQ(r[2], Record({"60", "I", "20240305", kEquipment, "2D", "000020", "002", Pad("55", 14), "0000000002000",
                          "0000000000125", "000000000200", "CANC", "000000000014"}));
  // Substitution items show no ICMS base.
  EXPECT_EQ(r[3], Record({"60", "I", "20240305", kEquipment, "2D", "000020", "003", Pad("9", 14), "0000000000500",
                          "0000000001234", "000000000000", "F   ", "000000000000"}));
  // A row of zeros is still an item.
  EXPECT_EQ(r[4], Record({"60", "I", "20240305", kEquipment, "2D", "000021", "001", Pad("8", 14), "0000000000000",
                          "0000000000000", "000000000000", "1800", "000000000000"}));
}

// A day's rows are those whose movement date falls on it, at any time of
// the day and wherever they were stored (a clock set back stores a day's
// receipts after those of the next): 60D sums them all, 60I writes them in
// the order of the receipts.
TEST_F(SintegraRecordsTest, TheDaysRowsAreThoseOfItsMovementDateWhereverTheyWereStored) {
  Values(63);
  Store({{"1", "1800", "1", "1", "1", "1", "0.18", 'N', 5, 30}}, 22, COleDateTime(2024, 3, 5, 23, 59, 59));
  Store({{"1", "1800", "2", "1", "2", "2", "0.36", 'N', 6, 31}}, 9, COleDateTime(2024, 3, 6, 0, 0, 0));
  Store({{"1", "1800", "4", "1", "4", "4", "0.72", 'N', 5, 29}}, 8, COleDateTime(2024, 3, 5, 0, 0, 0));
  EXPECT_EQ(m_->WriteRecord60D("20240305"), 1);
  EXPECT_EQ(m_->WriteRecord60I("20240305"), 2);
  EXPECT_EQ(m_->WriteRecord60D("20240306"), 1);
  EXPECT_EQ(m_->WriteRecord60D("20240307"), 0);
  const std::vector<std::string> r = Records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], Record({"60", "D", "20240305", kEquipment, Pad("1", 14), "0000000005000", "0000000000000500",
                          "0000000000000500", "1800", "0000000000090"}));
  EXPECT_EQ(r[1], Record({"60", "I", "20240305", kEquipment, "2D", "000029", "001", Pad("1", 14), "0000000004000",
                          "0000000000100", "000000000400", "1800", "000000000072"}));
  EXPECT_EQ(r[2], Record({"60", "I", "20240305", kEquipment, "2D", "000030", "001", Pad("1", 14), "0000000001000",
                          "0000000000100", "000000000100", "1800", "000000000018"}));
  EXPECT_EQ(r[3], Record({"60", "D", "20240306", kEquipment, Pad("1", 14), "0000000002000", "0000000000000200",
                          "0000000000000200", "1800", "0000000000036"}));
}

// Codes sort as the database compares its UTF-8 texts, not by their code
// page 1252 bytes: "\xE9" (U+00E9) before "\x80" (U+20AC), both after
// ASCII. Codes that read back alike ("A%B" and "AB") are one record 75.
TEST_F(SintegraRecordsTest, CodesSortAsTheDatabaseComparesTheirTexts) {
  Values(63);
  Store({{"\x80", "1800", "1", "1", "1", "1", "0.18"},
         {"\xE9", "1800", "1", "2", "2", "2", "0.36"},
         {"AB", "1800", "1", "3", "3", "3", "0.54", 'N', 5, 20, "UN    ", "PRIMEIRO"},
         {"A%B", "0700", "1", "4", "4", "4", "0.28", 'N', 5, 20, "KG    ", "SEGUNDO"}});
  EXPECT_EQ(m_->WriteRecord60D("20240305"), 4);
  EXPECT_EQ(m_->WriteRecord60R(), 4);
  EXPECT_EQ(m_->WriteRecord75(), 3);
  const std::vector<std::string> r = Records();
  ASSERT_EQ(r.size(), 11u);
  const std::string codes = {r[0][31], r[1][31], r[2][31], r[3][31], '|', r[4][9], r[5][9], r[6][9], r[7][9]};
  EXPECT_EQ(codes, "AA\xE9\x80|AA\xE9\x80");
  // "A%B" (its '%' dropped) comes first: the stored codes sort "A%B", "AB".
  EXPECT_EQ(r[0].substr(31, 14), Pad("AB", 14));
  EXPECT_EQ(r[0].substr(90, 4), "0700");
  EXPECT_EQ(r[1].substr(90, 4), "1800");
  EXPECT_EQ(r[8], Record({"75", "2024030120240331", Pad("AB", 14), std::string(8, ' '), Pad("SEGUNDO", 53),
                          "KG    ", "00000", "0700", "00000", "0000000000000"}));
  EXPECT_EQ(r[9].substr(18, 14), Pad("\xE9", 14));
  EXPECT_EQ(r[10].substr(18, 14), Pad("\x80", 14));
}

TEST_F(SintegraRecordsTest, Record60RSumsTheMonthPerProductAndLeavesCancelledItemsOut) {
  Values(63);
  Store({{"123", "1800", "1", "10", "10", "9.50", "1.71", 'N', 4}});
  Store({{"1 23", "1800", "2", "2.50", "5", "5", "0.90"}, {"123", "1800", "1", "10", "10", "10", "1.80", 'S'},
         {"12", "1800", "1", "1", "1", "1", "0.18"}});
  Store({{"9", "0700", "1", "3", "3", "3", "0.21", 'S', 6}, {"9", "1800", "3", "2", "6", "6", "1.08", 'N', 6}});
  EXPECT_EQ(m_->WriteRecord60R(), 3);
  const std::vector<std::string> r = Records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0], Record({"60", "R", "032024", Pad("12", 14), "0000000001000", "0000000000000100",
                          "0000000000000100", "1800"}));
  // "123" of day 4 and "1 23" of day 5 are one product of the month.
  EXPECT_EQ(r[1], Record({"60", "R", "032024", Pad("123", 14), "0000000003000", "0000000000001450",
                          "0000000000001450", "1800"}));
  EXPECT_EQ(r[2], Record({"60", "R", "032024", Pad("9", 14), "0000000003000", "0000000000000600",
                          "0000000000000600", "1800"}));
}

// The month's sums per product and the first rows of the codes are kept in
// memory up to a bound and then merged into the item database: whatever
// the bound, the records are those of one pass over all the rows (sums
// added across the pieces, the first row's texts and date kept, groups
// joined across keys).
TEST_F(SintegraRecordsTest, Records60RAnd75DoNotDependOnWhereTheAggregatesWereCut) {
  auto records = [&](std::size_t limit) {
    Reopen();
    if (limit > 0) g_AuxFileManager.Items().SetAggregateLimit(limit);
    Values(63);
    Store({{"123", "1800", "1", "10", "10", "9.50", "1.71", 'N', 4, 20, "KG    ", "ARROZ"}});
    Store({{"9", "1800", "1", "2", "2", "2", "0.36", 'N', 4, 21}, {"5", "0700", "1", "1", "1", "1", "0.07", 'S', 4, 21}});
    Store({{"1 23", "1800", "2", "2.50", "5", "5", "0.90", 'N', 5, 22, "UN    ", "OUTRO"},
           {"123", "1800", "1", "10", "10", "10", "1.80", 'S', 5, 22},
           {"9", "1800", "3", "2", "6", "6", "1.08", 'N', 5, 22}});
    Store({{"123", "1800", "4", "1", "4", "4", "0.72", 'N', 6, 23, "UN    ", "TERCEIRO"},
           {"5", "0700", "2", "1", "2", "2", "0.14", 'N', 6, 23}});
    EXPECT_EQ(m_->WriteRecord60R(), 3);
    EXPECT_EQ(m_->WriteRecord75(), 4);
    return Records();
  };
  const std::vector<std::string> whole = records(0);
  ASSERT_EQ(whole.size(), 7u);
  // "123" of days 4 and 6 and "1 23" of day 5: one product, dated by its
  // first row; its record 75 has the first row's unit and description.
  EXPECT_EQ(whole[0], Record({"60", "R", "032024", Pad("123", 14), "0000000007000", "0000000000001850",
                              "0000000000001850", "1800"}));
  EXPECT_EQ(whole[4].substr(18, 14) + whole[4].substr(40, 59), Pad("123", 14) + Pad("ARROZ", 53) + "KG    ");
  for (std::size_t limit : {1, 2, 3}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(records(limit), whole);
  }
}

TEST_F(SintegraRecordsTest, Record75ListsEachCodeOnceWithItsRate) {
  Values(63);
  Store({{"123", "1800", "1", "5", "5", "5", "0.90", 'N', 5, 20, "KG    ", "  ARROZ"},
         {"123", "1800", "1", "5", "5", "5", "0.90", 'S', 5, 20, "UN    ", "OUTRO"},
         {"1 23", "F   ", "1", "12.3456", "12.34", "12.34", "0", 'N', 5, 20, "      ", "FEIJAO"},
         {"", "ISS ", "1", "3", "3", "3", "0", 'N', 5, 20, "UN    ", "SERVICO"},
         {"7", "0700", "1", "1", "1", "1", "0.07", 'S', 5, 20, "UN    ", "SO CANCELADO"}});
  EXPECT_EQ(m_->WriteRecord75(), 4);
  const std::vector<std::string> r = Records();
  ASSERT_EQ(r.size(), 4u);
  const std::string period = std::string("20240301") + "20240331";
  const std::string noNcm(8, ' ');
  // An item stored without code carries " "; it comes first.
  EXPECT_EQ(r[0], Record({"75", period, Pad(" ", 14), noNcm, Pad("SERVICO", 53), "UN    ", "00000", "0000", "00000",
                          "0000000000000"}));
  // Codes that differ by blanks are separate products here; six blanks of
  // unit are "UN"; a substitution item's base is its unit price.
  EXPECT_EQ(r[1], Record({"75", period, Pad("1 23", 14), noNcm, Pad("FEIJAO", 53), "UN    ", "00000", "0000", "00000",
                          "0000000001234"}));
  EXPECT_EQ(r[2], Record({"75", period, Pad("123", 14), noNcm, Pad("ARROZ", 53), "KG    ", "00000", "1800", "00000",
                          "0000000000000"}));
  EXPECT_EQ(r[3], Record({"75", period, Pad("7", 14), noNcm, Pad("SO CANCELADO", 53), "UN    ", "00000", "0700",
                          "00000", "0000000000000"}));
}

TEST_F(SintegraRecordsTest, Record75WritesTheRateFieldsOfEachRateText) {
  // One product per rate text, each at the unit price 12.3456: the ICMS
  // rate field, and the substitution base that only "F" items have.
  struct Case {
    const char* code;
    const char* rate;
    const char* icmsRate;
    const char* substitutionBase;
  };
  const Case cases[] = {
      {"1", "F   ", "0000", "0000000001234"}, {"2", "I   ", "0000", "0000000000000"},
      {"3", "N   ", "0000", "0000000000000"}, {"4", "ISS ", "0000", "0000000000000"},
      {"5", "1800", "1800", "0000000000000"},
  };
  Values(63);
  for (const Case& c : cases) Store({{c.code, c.rate, "1", "12.3456", "12.34", "12.34", "0"}});
  EXPECT_EQ(m_->WriteRecord75(), 5);
  const std::vector<std::string> r = Records();
  ASSERT_EQ(r.size(), 5u);
  for (std::size_t i = 0; i < r.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(r[i], Record({"75", "2024030120240331", Pad(c.code, 14), std::string(8, ' '), Pad("ITEM", 53), "UN    ",
                            "00000", c.icmsRate, "00000", c.substitutionBase}))
        << c.rate;
  }
}

TEST_F(SintegraRecordsTest, TheFileFollowsTheRegisterFlags) {
  struct Case {
    u8 flags;
    std::vector<std::string> types;  // the first two characters (and letter) of each record
    const char* count60;
    const char* count99;
  };
  const Case cases[] = {
      {0, {"10", "11", "90", "90", "90"}, "00000000", "00000005"},
      {64, {"10", "11", "90", "90", "90"}, "00000000", "00000005"},
      {128, {"10", "11", "90", "90", "90"}, "00000000", "00000005"},
      // 60A without 60M: the days' totals all the same.
      {2, {"10", "11", "60A", "60A", "90", "90", "90"}, "00000002", "00000007"},
      {1 | 2, {"10", "11", "60M", "60A", "60M", "60A", "90", "90", "90"}, "00000004", "00000009"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    Reopen();
    AddZ("20240304", 39, 7, "100", "5000");
    AddZ("20240305", 77, 8, "250.50", "5250.50");
    ASSERT_TRUE(g_AuxFileManager.AddToTotal(COleDateTime(2024, 3, 4, 0, 0, 0), MakeOleCurrency(Amount("1")), "1800"));
    ASSERT_TRUE(g_AuxFileManager.AddToTotal(COleDateTime(2024, 3, 5, 0, 0, 0), MakeOleCurrency(Amount("2")), "0700"));
    EXPECT_TRUE(m_->GenerateFile("LOJA", "RUA", 1, "", "", "", "", "", "", "", c.flags));
    const std::vector<std::string> r = Records();
    ASSERT_EQ(r.size(), c.types.size());
    for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].substr(0, c.types[i].size()), c.types[i]) << i;
    EXPECT_EQ(r[r.size() - 3], Record90("60", c.count60));
    EXPECT_EQ(r[r.size() - 2], Record90("75", "00000000"));
    EXPECT_EQ(r[r.size() - 1], Record90("99", c.count99));
  }
}

TEST_F(SintegraRecordsTest, AMonthWithoutZReductionGivesAnEmptyFile) {
  Store({{"1", "1800", "1", "1", "1", "1", "0.18"}});
  EXPECT_TRUE(m_->GenerateFile("LOJA", "", 0, "", "", "", "", "", "", "", 63));
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(Exists("s.txt"));
}

TEST_F(SintegraRecordsTest, AnItemDatabaseThatCannotBeReadLeavesNoFile) {
  // Each record type that reads the item database on its own, the database
  // gone (its rows stored before).
  const struct {
    u8 flags;
    const char* record;
  } cases[] = {{2, "60A"}, {4, "60D"}, {8, "60I"}, {16, "60R"}, {32, "75"}, {63, "60A"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    Reopen();
    testsupport::WriteFileBytes(File("s.txt"), "the file of an earlier month");
    AddZ("20240305", 77, 8, "250.50", "5250.50");
    Store({{"1", "1800", "1", "1", "1", "1", "0.18"}});
    g_AuxFileManager.Reset();  // the database is gone
    EXPECT_FALSE(m_->GenerateFile("LOJA", "", 0, "", "", "", "", "", "", "", c.flags));
    EXPECT_FALSE(m_->CloseFiles());
    EXPECT_EQ(testsupport::ReadFileBytes(File("s.txt")), "the file of an earlier month");
    EXPECT_NE(LogText().find(std::string("registros ") + c.record + " "), std::string::npos) << LogText();
  }
  // Without the database-based records the file can still be made.
  Reopen();
  AddZ("20240305", 77, 8, "250.50", "5250.50");
  g_AuxFileManager.Reset();
  EXPECT_TRUE(m_->GenerateFile("LOJA", "", 0, "", "", "", "", "", "", "", 1));
  EXPECT_EQ(Records().size(), 6u);
}

// Two items at 18 % of 10.00 and 5.00 in a receipt whose rate totalizer is
// 13.00: the bases become 8.66 and 4.33, the cent taken too much goes back
// to the larger item, and the items' records show 8.67 and 4.33 with
// "DESC" (their bases now fall below their gross values).
TEST_F(SintegraRecordsTest, AnApportionedDiscountReachesTheItemRecords) {
  Values(63);
  state_->taxRateCount = 1;
  state_->taxRates[0] = {1800, 0, 0};
  state_->dayStart = taxtest::At(2024, 3, 5);
  state_->coo = 17;
  const CommandRecord open = taxtest::Command(0, taxtest::At(2024, 3, 5, 10, 30));
  m_->BeginReceipt(&open, state_.get());
  for (const taxtest::Sale& s :
       {taxtest::Sale{"1", "A", 0, "10", "1", "UN"}, taxtest::Sale{"2", "B", 0, "5", "1", "UN"}}) {
    const CommandRecord sale = taxtest::SaleCommand(s);
    m_->AddItemSale(&sale, state_.get());
  }
  TotalizerBlock* totals = state_->GetReceiptTotalizers();
  std::memset(static_cast<void*>(totals), 0, sizeof *totals);
  totals->partial[0] = Amount("13");
  const CommandRecord subtotal = taxtest::Command(177, taxtest::At(2024, 3, 5, 10, 31));
  m_->SetReceiptTotals(&subtotal, state_.get());
  m_->EndReceipt(&subtotal, state_.get());
  EXPECT_EQ(m_->WriteRecord60I("20240305"), 2);
  EXPECT_EQ(m_->WriteRecord60D("20240305"), 4);
  const std::vector<std::string> r = Records();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0], Record({"60", "I", "20240305", kEquipment, "2D", "000017", "001", Pad("1", 14), "0000000001000",
                          "0000000001000", "000000000867", "DESC", "000000000156"}));
  EXPECT_EQ(r[1], Record({"60", "I", "20240305", kEquipment, "2D", "000017", "002", Pad("2", 14), "0000000001000",
                          "0000000000500", "000000000433", "DESC", "000000000077"}));
  EXPECT_EQ(r[2], Record({"60", "D", "20240305", kEquipment, Pad("1", 14), "0000000001000", "0000000000000867",
                          "0000000000000867", "1800", "0000000000156"}));
  EXPECT_EQ(r[3], Record({"60", "D", "20240305", kEquipment, Pad("1", 14), "0000000001000", "0000000000000133",
                          "0000000000000867", "DESC", "0000000000156"}));
  EXPECT_EQ(r[5].substr(58, 16), "0000000000000067");  // 5.00 - 4.33
}
