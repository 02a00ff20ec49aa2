// The Sintegra logger: its per-command dispatch to the collectors (when a
// paid receipt is stored, a cancellation after the payment, a command of
// another month), and its walk by days over scripted dumps: a Z reduction in
// the morning of the next calendar day, and the last day of the month
// closed after midnight.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fixtures/ShopScript.h"
#include "state/EcfState.h"
#include "sintegra/AuxDatabase.h"
#include "sintegra/SintegraLogger.h"
#include "sintegra/SintegraManager.h"
#include "support/TaxFilesTestSupport.h"
#include "tavidrel.h"

using taxtest::At;
using taxtest::Command;
using taxtest::Rows;

namespace {

class SintegraLoggerTest : public taxtest::TaxFilesTest {
 protected:
  void SetUp() override {
    TaxFilesTest::SetUp();
    COleDateTime start, end;
    ASSERT_TRUE(MakeSintegraPeriod(2024, 3, &start, &end));
    g_SintegraManager.SetStartDate(start);
    g_SintegraManager.SetEndDate(end);
    ASSERT_TRUE(g_SintegraManager.OpenFiles(File("s.txt").c_str()));
    state_->taxRateCount = 1;
    state_->taxRates[0] = {1800, 0, 0};
    state_->dayStart = At(2024, 3, 5);
  }
  void TearDown() override {
    g_SintegraManager.Reset();
    TaxFilesTest::TearDown();
  }
  // One command through the logger's hook, with the printer's COO.
  void Send(u8 code, u32 coo, const char* parameters = "") {
    state_->coo = coo;
    CommandRecord r = Command(code, At(2024, 3, 5, 10, 0), parameters);
    logger_.ProcessCommand(&r, state_.get());
  }
  void Sell(const char* code) {
    CommandRecord r = taxtest::SaleCommand({code, "ITEM", 0, "1", "1", "UN"});
    logger_.ProcessCommand(&r, state_.get());
  }
  // The stored rows, read back from the open item table.
  Rows Items() {
    Rows rows;
    AuxDayRows all;
    EXPECT_TRUE(g_AuxFileManager.Items().ReadAll(&all));
    for (const AuxItemRow& r : all.rows) rows.push_back({std::to_string(r.coo), r.code, std::string(1, r.cancelled)});
    return rows;
  }

  CSintegraLogger logger_;
};

}  // namespace

TEST_F(SintegraLoggerTest, APaidReceiptIsStoredAtTheFirstCommandAfterItsTrailingOnes) {
  Send(0, 30);
  Sell("A");
  Sell("B");
  Send(34, 30);  // the payment
  Send(178, 30);
  Send(0x40, 30, "<1");  // commands whose byte after the code is '<'
  Send(0x41, 30, "<2");
  EXPECT_EQ(logger_.afterTotals, 1u);
  EXPECT_TRUE(Items().empty());
  Send(0, 31);  // the next receipt: the paid one is stored first, once
  EXPECT_EQ(Items(), (Rows{{"30", "A", "N"}, {"30", "B", "N"}}));
  EXPECT_EQ(logger_.afterTotals, 0u);
  EXPECT_EQ(g_SintegraManager.receiptCoo, 31u);
  EXPECT_EQ(g_SintegraManager.receiptOpen, 1u);
  Sell("C");
  Send(31, 31, "0001");  // item 1 cancelled by number
  Send(34, 31);
  Send(5, 32);  // a Z reduction also ends the receipt
  EXPECT_EQ(Items(), (Rows{{"30", "A", "N"}, {"30", "B", "N"}, {"31", "C", "S"}}));
}

TEST_F(SintegraLoggerTest, ACancellationAfterThePaymentStoresTheItemsAsCancelled) {
  Send(0, 40);
  Sell("A");
  Send(34, 40);
  Send(14, 41);
  EXPECT_EQ(logger_.afterTotals, 0u);
  EXPECT_EQ(Items(), (Rows{{"40", "A", "S"}}));
  Send(0, 42);  // nothing left to store
  EXPECT_EQ(Items().size(), 1u);
}

TEST_F(SintegraLoggerTest, ACommandOfAnotherMonthLeavesTheWaitingReceiptAlone) {
  Send(0, 50);
  Sell("A");
  Send(34, 50);
  state_->dayStart = At(2024, 4, 1);
  Send(0, 51);  // another month and another COO: not collected
  EXPECT_EQ(logger_.afterTotals, 1u);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(g_SintegraManager.receiptCoo, 50u);
  state_->dayStart = At(2024, 3, 5);
  Send(6, 52);
  EXPECT_EQ(Items(), (Rows{{"50", "A", "N"}}));
}

namespace {

const char kReceipt[] =
    "%s open\n"
    "%s sell %s \"ITEM\" 01 1 10.00\n"
    "%s subtotal\n"
    "%s total\n"
    "%s pay 01 10.00\n"
    "%s close\n";

// A receipt of one item of 10.00 opened at hh:mm:00.
std::string Receipt(const char* hhmm, const char* code) {
  std::string t[6];
  for (int i = 0; i < 6; ++i) t[i] = std::string(hhmm) + ":" + std::to_string(10 + i * 5);
  char text[512];
  std::snprintf(text, sizeof text, kReceipt, t[0].c_str(), t[1].c_str(), code, t[2].c_str(), t[3].c_str(),
                t[4].c_str(), t[5].c_str());
  return text;
}

// The records of the Sintegra file by type (60M, 60I, ...).
std::map<std::string, std::vector<std::string>> RecordsByType(const std::string& path) {
  const std::string bytes = testsupport::ReadFileBytes(path);
  std::map<std::string, std::vector<std::string>> out;
  for (std::size_t at = 0; at + 128 <= bytes.size(); at += 128) {
    const std::string r = bytes.substr(at, 126);
    out[r.substr(0, 2) == "60" ? r.substr(0, 3) : r.substr(0, 2)].push_back(r);
  }
  return out;
}

}  // namespace

TEST_F(SintegraLoggerTest, TheWalkFollowsTheMovementDaysAcrossMidnight) {
  g_SintegraManager.Reset();
  // Day 4 is closed by a Z at 10:00 of day 5, whose receipts follow; the
  // last day of March is closed after midnight, and April's receipts after
  // that belong to April.
  const std::string script = "day 04/03/2024\n" + Receipt("09:00", "111") + "day 05/03/2024\n10:00:00 z\n" +
                             Receipt("10:30", "222") + "22:00:00 z\n" + "day 31/03/2024\n" +
                             Receipt("09:00", "333") + "day 01/04/2024\n" + Receipt("00:30", "444") +
                             "01:00:00 z\n" + Receipt("09:00", "555") + "22:00:00 z\n";
  std::vector<testsupport::ScriptCommand> commands;
  testsupport::ScriptError bad;
  ASSERT_TRUE(testsupport::ParseShopScript(script, &commands, &bad)) << bad.Text();
  testsupport::ShopRunResult result;
  std::string error;
  ASSERT_TRUE(testsupport::RunShopScript(commands, File("days.mfd"), {}, &result, &error)) << error;
  ASSERT_TRUE(result.refusals.empty()) << "line " << result.refusals[0].line << ": " << result.refusals[0].reply;
  platform::ResetModuleState();

  ASSERT_EQ(TaviGeraSintegra(File("days.mfd").c_str(), File("march.txt").c_str(), 2024, 3, "LOJA", "", 0, "", "", "",
                             "", "", "", "", 63),
            0);
  auto r = RecordsByType(File("march.txt"));
  ASSERT_EQ(r["60M"].size(), 3u);
  EXPECT_EQ(r["60M"][0].substr(3, 8), "20240304");
  EXPECT_EQ(r["60M"][1].substr(3, 8), "20240305");
  EXPECT_EQ(r["60M"][2].substr(3, 8), "20240331");
  // The day closed after midnight holds both its receipts.
  EXPECT_EQ(r["60M"][2].substr(57, 16), "0000000000002000");
  ASSERT_EQ(r["60I"].size(), 4u);
  const char* items[][2] = {{"20240304", "111"}, {"20240305", "222"}, {"20240331", "333"}, {"20240331", "444"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r["60I"][i].substr(3, 8), items[i][0]) << i;
    EXPECT_EQ(r["60I"][i].substr(42, 3), items[i][1]) << i;
  }
  EXPECT_EQ(r["75"].size(), 4u);  // April's product is not March's

  ASSERT_EQ(TaviGeraSintegra(File("days.mfd").c_str(), File("april.txt").c_str(), 2024, 4, "LOJA", "", 0, "", "", "",
                             "", "", "", "", 63),
            0);
  r = RecordsByType(File("april.txt"));
  ASSERT_EQ(r["60M"].size(), 1u);
  EXPECT_EQ(r["60M"][0].substr(3, 8), "20240401");
  ASSERT_EQ(r["60I"].size(), 1u);
  EXPECT_EQ(r["60I"][0].substr(42, 3), "555");
}
