// The collectors of the Sintegra manager on commands and printer states
// built field by field: which commands belong to the month, the day table,
// the items of a receipt with their values, the apportionment of a subtotal
// discount or surcharge, cancellations, the stored rows of a receipt and the
// Z entries with the day's totals by rate.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/OleConversions.h"
#include "sintegra/AuxDatabase.h"
#include "sintegra/SintegraManager.h"
#include "support/TaxFilesTestSupport.h"

using taxtest::Amount;
using taxtest::Query;
using taxtest::Rows;

namespace {

using taxtest::At;
using taxtest::Command;
using taxtest::Sale;
using taxtest::SaleCommand;

class SintegraCollectorsTest : public taxtest::TaxFilesTest {
 protected:
  void SetUp() override {
    TaxFilesTest::SetUp();
    COleDateTime start, end;
    ASSERT_TRUE(MakeSintegraPeriod(2024, 3, &start, &end));
    m_.SetStartDate(start);
    m_.SetEndDate(end);
    // Rates: 0 18.00 % ICMS, 1 7.00 % ICMS, 2 5.00 % ISSQN, 3 18.00 % ICMS again.
    state_->taxRateCount = 4;
    state_->taxRates[0] = {1800, 0, 0};
    state_->taxRates[1] = {700, 0, 0};
    state_->taxRates[2] = {500, 1, 0};
    state_->taxRates[3] = {1800, 0, 0};
    state_->identification.mfCounterHead[10] = 3;  // user number
    state_->dayStart = At(2024, 3, 5);
    state_->coo = 17;
  }
  void OpenReceipt() { m_.BeginReceipt(&begin_, state_.get()); }
  void Add(const Sale& s) {
    const CommandRecord r = SaleCommand(s);
    m_.AddItemSale(&r, state_.get());
  }
  const SintegraItem& Item(u32 i) const { return m_.receiptItems[i]; }

  CSintegraManager m_;
  CommandRecord begin_ = Command(0, At(2024, 3, 5, 10, 30));
};

}  // namespace

TEST_F(SintegraCollectorsTest, TheMonthsCommandsFillTheDayTable) {
  // The month's first document: its command time is still the evening
  // before its movement day, so both days get an entry with its COO.
  state_->dayStart = At(2024, 3, 4);
  state_->coo = 10;
  const CommandRecord lateCommand = Command(0, At(2024, 3, 3, 23, 59));
  EXPECT_TRUE(m_.IsInPeriod(&lateCommand, state_.get()));
  ASSERT_EQ(m_.dayCount, 2u);
  EXPECT_STREQ(m_.dayTable[0].date, "20240303");
  EXPECT_EQ(m_.dayTable[0].firstCoo, 10u);
  EXPECT_STREQ(m_.dayTable[1].date, "20240304");
  EXPECT_EQ(m_.dayTable[1].firstCoo, 10u);
  // More commands of the same document or day add nothing.
  EXPECT_TRUE(m_.IsInPeriod(&lateCommand, state_.get()));
  state_->coo = 11;
  EXPECT_TRUE(m_.IsInPeriod(&lateCommand, state_.get()));
  EXPECT_EQ(m_.dayCount, 2u);
  state_->dayStart = At(2024, 3, 5);
  state_->coo = 12;
  EXPECT_TRUE(m_.IsInPeriod(&lateCommand, state_.get()));
  ASSERT_EQ(m_.dayCount, 3u);
  EXPECT_STREQ(m_.dayTable[2].date, "20240305");
  EXPECT_EQ(m_.dayTable[2].firstCoo, 12u);
  EXPECT_EQ(m_.lastCoo, 12u);
  // In the next month the document in progress is still collected; the
  // first other document is not.
  state_->dayStart = At(2024, 4, 1);
  EXPECT_TRUE(m_.IsInPeriod(&lateCommand, state_.get()));
  state_->coo = 13;
  EXPECT_FALSE(m_.IsInPeriod(&lateCommand, state_.get()));
  EXPECT_EQ(m_.dayCount, 3u);
  EXPECT_EQ(m_.lastCoo, 12u);

  // Beyond the 40 day entries the days are logged and ignored.
  CSintegraManager full;
  full.SetStartDate(COleDateTime(2024, 3, 1, 0, 0, 0));
  // Every day of March, then days that alternate: each one a new entry.
  for (u32 n = 0; n < 45; ++n) {
    state_->dayStart = At(2024, 3, n < 31 ? static_cast<int>(n) + 1 : 1 + static_cast<int>(n % 2));
    state_->coo = 100 + n;
    full.IsInPeriod(&lateCommand, state_.get());
  }
  EXPECT_EQ(full.dayCount, kSintegraDayEntries);
  EXPECT_NE(LogText().find("tabela de dias"), std::string::npos);
}

TEST_F(SintegraCollectorsTest, ItemsTakeTheirValuesAndRateTexts) {
  OpenReceipt();
  EXPECT_EQ(m_.receiptOpen, 1u);
  EXPECT_EQ(m_.receiptCoo, 17u);
  EXPECT_EQ(m_.receiptTime, COleDateTime(2024, 3, 5, 10, 30, 0));
  Add({"7891   ", "ARROZ   ", 16, "1.9999", "3", "KG", "0.10", "0.50"});
  Add({"1", "CAFE", 0, "0.25", "1", ""});
  Add({"2", "CORTE", 2, "10", "1", "UN"});   // a programmed ISSQN rate
  Add({"3", "LAVAGEM", 20, "10", "1", "UN"});  // the ISSQN exempt totalizer
  Add({"4", "FEIJAO", 1, "8", "1", "K"});
  Add({"6", "SABAO", 0, "10.05", "1", "UN"});
  ASSERT_EQ(m_.itemCount, 6u);

  // 3 x 1.9999 = 5.9997 cut to 5.99, plus 0.10: 6.09; less 0.50: 5.59.
  const SintegraItem& rice = Item(0);
  EXPECT_EQ(rice.grossValue, Amount("6.09"));
  EXPECT_EQ(rice.icmsBase, Amount("5.59"));
  EXPECT_EQ(rice.icmsValue, Amount("0"));
  EXPECT_STREQ(rice.rateText, "F   ");
  EXPECT_EQ(rice.rateKind, 'T');
  EXPECT_STREQ(rice.productCode, "7891");
  EXPECT_STREQ(rice.description, "ARROZ");
  EXPECT_STREQ(rice.unit, "KG    ");
  EXPECT_STREQ(rice.userNumber, "03");
  EXPECT_EQ(rice.cancelMark, 'N');
  EXPECT_EQ(rice.coo, 17u);
  EXPECT_EQ(rice.itemNumber, 1u);
  // 0.25 at 18 %: 0.045, rounded half to even to 0.04.
  EXPECT_STREQ(Item(1).rateText, "1800");
  EXPECT_EQ(Item(1).icmsValue, Amount("0.04"));
  EXPECT_STREQ(Item(1).unit, "      ");
  EXPECT_EQ(Item(1).itemNumber, 2u);
  for (u32 i : {2u, 3u}) {
    EXPECT_STREQ(Item(i).rateText, "ISS ");
    EXPECT_EQ(Item(i).rateKind, 'S');
    EXPECT_EQ(Item(i).icmsValue, Amount("0"));
  }
  EXPECT_STREQ(Item(4).rateText, "0700");
  EXPECT_EQ(Item(4).icmsValue, Amount("0.56"));
  EXPECT_STREQ(Item(4).unit, "K     ");
  // 10.05 at 18 %: 1.809, rounded to 1.81 (not cut to 1.80).
  EXPECT_EQ(Item(5).icmsValue, Amount("1.81"));
  EXPECT_EQ(LogText(), "");

  // An unknown totalizer index is ignored with a log line.
  Add({"5", "X", 22, "1", "1", "UN"});
  EXPECT_EQ(m_.itemCount, 6u);
  EXPECT_NE(LogText().find("totalizador 22"), std::string::npos);
  // A new receipt drops the open one's items.
  OpenReceipt();
  EXPECT_EQ(m_.itemCount, 0u);
  EXPECT_EQ(m_.nextItemNumber, 1u);
}

TEST_F(SintegraCollectorsTest, AReceiptHoldsAtMost999Items) {
  OpenReceipt();
  for (int i = 0; i < 1001; ++i) Add({"1", "A", 17, "1", "1", "UN"});
  EXPECT_EQ(m_.itemCount, kSintegraReceiptItems);
  EXPECT_NE(LogText().find("mais de 999 itens"), std::string::npos);
  // Items without an open receipt have nowhere to go.
  CSintegraManager fresh;
  const CommandRecord sale = SaleCommand({"1", "A", 17, "1", "1", "UN"});
  fresh.AddItemSale(&sale, state_.get());
  EXPECT_EQ(fresh.itemCount, 0u);
}

TEST_F(SintegraCollectorsTest, ASubtotalAdjustmentIsSpreadOverTheItemsOfItsRate) {
  struct Case {
    const char* totalizer;  // rate 0's totalizer of the receipt
    const char* base1;
    const char* base2;
    const char* icms1;
  };
  const Case cases[] = {
      {"13.50", "9.00", "4.50", "1.62"},    // factor 0.9000, nothing left over
      {"13.00", "8.67", "4.33", "1.56"},    // factor 0.8666: 2.01 taken, 0.01 given back
      {"14.99", "9.99", "5.00", "1.79"},    // the first item already takes the 0.01
      {"16.00", "10.67", "5.33", "1.92"},   // surcharge: factor 1.0666, 0.99 spread, 0.01 to the largest
      {"15.00", "10.00", "5.00", "1.80"},   // nothing to spread
  };
  for (const Case& c : cases) {
    // Rate 3 duplicates rate 0: only one of them may move the bases, so its
    // totalizer holds what rate 0's does.
    OpenReceipt();
    Add({"1", "A", 0, "10", "1", "UN"});
    Add({"2", "B", 0, "5", "1", "UN"});
    Add({"3", "C", 0, "7", "1", "UN"});  // cancelled: takes no share
    Add({"4", "D", 16, "3", "1", "UN"});  // substitution, its totalizer matches
    const CommandRecord cancel3 = Command(31, At(2024, 3, 5), "0003");
    m_.CancelItem(&cancel3, state_.get());
    TotalizerBlock* totals = state_->GetReceiptTotalizers();
    std::memset(static_cast<void*>(totals), 0, sizeof *totals);
    totals->partial[0] = Amount(c.totalizer);
    totals->partial[3] = Amount(c.totalizer);
    totals->partial[16] = Amount("3");
    const CommandRecord subtotal = Command(177, At(2024, 3, 5));
    m_.SetReceiptTotals(&subtotal, state_.get());
    EXPECT_EQ(Item(0).icmsBase, Amount(c.base1)) << c.totalizer;
    EXPECT_EQ(Item(1).icmsBase, Amount(c.base2)) << c.totalizer;
    EXPECT_EQ(Item(0).icmsValue, Amount(c.icms1)) << c.totalizer;
    EXPECT_EQ(Item(2).icmsBase, Amount("7")) << c.totalizer;
    EXPECT_EQ(Item(2).cancelMark, 'S');
    EXPECT_EQ(Item(3).icmsBase, Amount("3")) << c.totalizer;
  }
  // A discount on the substitution items alone.
  OpenReceipt();
  Add({"1", "A", 16, "10", "1", "UN"});
  Add({"2", "B", 16, "10", "1", "UN"});
  TotalizerBlock* totals = state_->GetReceiptTotalizers();
  std::memset(static_cast<void*>(totals), 0, sizeof *totals);
  totals->partial[16] = Amount("15");
  const CommandRecord subtotal = Command(177, At(2024, 3, 5));
  m_.SetReceiptTotals(&subtotal, state_.get());
  EXPECT_EQ(Item(0).icmsBase, Amount("7.50"));
  EXPECT_EQ(Item(1).icmsBase, Amount("7.50"));
  EXPECT_EQ(Item(0).icmsValue, Amount("0"));
}

TEST_F(SintegraCollectorsTest, CancellationsMarkTheirItemAndNothingOutsideTheReceipt) {
  OpenReceipt();
  const CommandRecord previous = Command(13, At(2024, 3, 5));
  m_.CancelPreviousItem(&previous, state_.get());  // no item yet
  for (int i = 0; i < 4; ++i) Add({"1", "A", 17, "1", "1", "UN"});
  struct Case {
    const char* digits;
    u32 item;  // index cancelled, or 99 for none
  };
  const Case cases[] = {{"0000", 0}, {"0003", 2}, {"0005", 99}, {"9999", 99}};
  for (const Case& c : cases) {
    const CommandRecord cancel = Command(31, At(2024, 3, 5), c.digits);
    m_.CancelItem(&cancel, state_.get());
    if (c.item != 99) {
      EXPECT_EQ(Item(c.item).cancelMark, 'S') << c.digits;
    }
  }
  m_.CancelPreviousItem(&previous, state_.get());
  EXPECT_EQ(Item(3).cancelMark, 'S');
  EXPECT_EQ(Item(1).cancelMark, 'N');
  EXPECT_EQ(Item(0).grossValue, Amount("1"));  // a cancelled item keeps its values
  const std::string log = LogText();
  EXPECT_NE(log.find("cancelamento do item anterior"), std::string::npos);
  EXPECT_NE(log.find("cancelamento do item 5 "), std::string::npos);
  EXPECT_NE(log.find("cancelamento do item 9999 "), std::string::npos);
}

TEST_F(SintegraCollectorsTest, StoredReceiptsBecomeItemRows) {
  ASSERT_TRUE(g_AuxFileManager.CreateDatabase());
  OpenReceipt();
  Add({"11", "A", 0, "2", "1", "UN"});
  Add({"12", "B", 17, "3", "2", "UN"});
  const CommandRecord previous = Command(13, At(2024, 3, 5));
  m_.CancelPreviousItem(&previous, state_.get());
  const CommandRecord next = Command(0, At(2024, 3, 5, 10, 31));
  m_.EndReceipt(&next, state_.get());
  EXPECT_EQ(m_.receiptOpen, 0u);
  m_.EndReceipt(&next, state_.get());  // already stored: nothing more
  m_.CancelReceipt(&next, state_.get());

  state_->coo = 18;
  begin_.time = At(2024, 3, 5, 11, 0);
  OpenReceipt();
  Add({"13", "C", 18, "4", "1", "UN"});
  Add({"14", "D", 0, "5", "1", "UN"});
  const CommandRecord cancel = Command(14, At(2024, 3, 5, 11, 1));
  m_.CancelReceipt(&cancel, state_.get());
  EXPECT_EQ(m_.receiptOpen, 0u);

  AuxDayRows all;
  ASSERT_TRUE(g_AuxFileManager.Items().ReadAll(&all));
  g_AuxFileManager.CloseDatabase();
  Rows rows;
  for (std::size_t i = 0; i < all.rows.size(); ++i) {
    const AuxItemRow& r = all.rows[i];
    rows.push_back({std::to_string(r.coo), std::to_string(r.number), r.code, r.rate, std::string(1, r.cancelled),
                    r.time, all.movements[all.movementOf[i]], std::to_string(r.grossValue),
                    std::to_string(r.icmsBase), std::to_string(r.icmsValue)});
  }
  EXPECT_EQ(rows,
            (Rows{{"17", "1", "11", "1800", "N", "2024-03-05 10:30:00", "2024-03-05 00:00:00", "20000", "20000",
                   "3600"},
                  {"17", "2", "12", "I   ", "S", "2024-03-05 10:30:00", "2024-03-05 00:00:00", "60000", "60000",
                   "0"},
                  {"18", "1", "13", "N   ", "S", "2024-03-05 11:00:00", "2024-03-05 00:00:00", "40000", "40000",
                   "0"},
                  {"18", "2", "14", "1800", "S", "2024-03-05 11:00:00", "2024-03-05 00:00:00", "50000", "50000",
                   "9000"}}));
}

TEST_F(SintegraCollectorsTest, ZReductionsMakeOneEntryPerDayAndTheDaysTotals) {
  ASSERT_TRUE(g_AuxFileManager.CreateDatabase());
  std::memcpy(state_->identification.cnpj, "12.345.678/0001-90  ", 20);
  std::memcpy(state_->identification.ie, "123.456.789.110     ", 20);
  std::memcpy(state_->identification.taxpayerUf, "SP", 2);
  state_->coo = 40;
  state_->crz = 7;
  state_->cro = 2;
  state_->ecfNumber = 5;
  state_->grandTotal = Amount("1000");
  TotalizerBlock& day = state_->dayFiscalTotals;
  day.gross = Amount("150");
  day.partial[0] = Amount("100");
  day.partial[1] = Amount("0");  // zero: no row
  day.partial[2] = Amount("30");  // ISSQN: not a rate row
  day.partial[kTotalizerF] = Amount("20");
  day.partial[kTotalizerI] = Amount("1");
  day.partial[kTotalizerN] = Amount("2");
  day.canT = Amount("3");
  day.dt = Amount("4");
  day.canS = Amount("0.50");
  day.ds = Amount("0.25");
  const CommandRecord z = Command(5, At(2024, 3, 5, 23, 0));
  m_.AddReducaoZ(&z, state_.get());
  ASSERT_EQ(m_.GetZEntryCount(), 1u);
  const SintegraReducaoZEntry& e = *m_.zEntries[0];
  EXPECT_STREQ(e.movementDate, "20240305");
  EXPECT_STREQ(e.ecfNumber, "005");
  EXPECT_EQ(e.coo, 40u);
  EXPECT_EQ(e.crz, 7u);
  EXPECT_EQ(e.cro, 2u);
  EXPECT_EQ(e.grossSale, Amount("150"));
  EXPECT_EQ(e.grandTotal, Amount("1000"));
  EXPECT_STREQ(m_.taxpayerCnpj, "12345678000190      ");
  EXPECT_STREQ(m_.taxpayerIe, "123456789110        ");
  EXPECT_STREQ(m_.uf, "SP");
  const Int96 issqn = state_->GetIssqnSalesTotal();

  // The same reduction met again: one entry, the gross sale not doubled;
  // the totals are added again.
  m_.AddReducaoZ(&z, state_.get());
  ASSERT_EQ(m_.GetZEntryCount(), 1u);
  EXPECT_EQ(m_.zEntries[0]->grossSale, Amount("150"));
  // Another reduction of the same day with its own gross sale: summed.
  day.gross = Amount("20");
  state_->grandTotal = Amount("1020");
  m_.AddReducaoZ(&z, state_.get());
  ASSERT_EQ(m_.GetZEntryCount(), 1u);
  EXPECT_EQ(m_.zEntries[0]->grossSale, Amount("170"));
  EXPECT_EQ(m_.zEntries[0]->grandTotal, Amount("1020"));
  // Reductions of the next month (the extra days of the walk) and of days
  // before the period add nothing.
  state_->dayStart = At(2024, 4, 1);
  m_.AddReducaoZ(&z, state_.get());
  state_->dayStart = At(2024, 2, 29);
  m_.AddReducaoZ(&z, state_.get());
  EXPECT_EQ(m_.GetZEntryCount(), 1u);
  // A second day gets its own entry, after the first.
  state_->dayStart = At(2024, 3, 6);
  m_.AddReducaoZ(&z, state_.get());
  ASSERT_EQ(m_.GetZEntryCount(), 2u);
  EXPECT_STREQ(m_.zEntries[1]->movementDate, "20240306");
  g_AuxFileManager.CloseDatabase();

  auto cents = [](const Int96& v, int times) { return std::to_string(v.Low64() * times); };
  const std::string iss5 = cents(issqn + Amount("0.75"), 3);
  EXPECT_EQ(Query(File("Item.mdb"), "SELECT Data, Aliquota, Valor FROM Totalizadores WHERE Data < '2024-03-06' "
                                    "ORDER BY Id"),
            (Rows{{"2024-03-05 00:00:00", "1800", "3000000"},
                  {"2024-03-05 00:00:00", "F   ", "600000"},
                  {"2024-03-05 00:00:00", "I   ", "30000"},
                  {"2024-03-05 00:00:00", "N   ", "60000"},
                  {"2024-03-05 00:00:00", "CANC", "90000"},
                  {"2024-03-05 00:00:00", "DESC", "120000"},
                  {"2024-03-05 00:00:00", "ISS ", iss5}}));
  // Rate 3 of the programmed table is another 18.00 % ICMS rate: its zero
  // totalizer adds nothing to the row of "1800".
  EXPECT_EQ(Query(File("Item.mdb"), "SELECT count(*) FROM Totalizadores WHERE Data >= '2024-03-06'"),
            (Rows{{"7"}}));
}
