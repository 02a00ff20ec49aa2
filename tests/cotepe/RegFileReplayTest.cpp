// A whole register file from a replay: a scripted shop day run live on the
// emulated printer and recorded into a dump; the dump's fiscal memory and
// detail tape collected by the register manager; the file written in both
// layouts. Its lines hold what the live run booked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegFileFixture.h"
#include "cotepe/RegReplay.h"
#include "fixtures/ShopScript.h"
#include "platform/ModuleState.h"

namespace cotepetest {
namespace {

// Two receipts (the first with two items and two payments, change given),
// then the Z reduction. Methods: 01 Dinheiro, 02 Cartao Credito.
const char kShortDay[] =
    "day 15/03/2024\n"
    "08:00:00 open\n"
    "08:00:10 sell 7891000100103 \"ARROZ 5KG\" 01 2 12.50\n"
    "08:00:20 sell 790 \"OLEO\" 03 3 6.50\n"
    "08:00:30 subtotal\n"
    "08:00:35 total\n"
    "08:00:40 pay 01 20.00\n"
    "08:00:50 pay 02 30.00\n"
    "08:01:00 close\n"
    "08:10:00 open\n"
    "08:10:10 sell 791 \"SABAO\" 01 1 5.00\n"
    "08:10:15 subtotal\n"
    "08:10:17 total\n"
    "08:10:20 pay 01 5.00\n"
    "08:10:30 close\n"
    "20:00:00 z\n";

class RegFileReplayTest : public testsupport::InTempDirTest {
 protected:
  void SetUp() override {
    testsupport::InTempDirTest::SetUp();
    std::vector<testsupport::ScriptCommand> commands;
    testsupport::ScriptError bad;
    ASSERT_TRUE(testsupport::ParseShopScript(kShortDay, &commands, &bad)) << bad.Text();
    testsupport::ShopRunOptions options;
    testsupport::ShopRunResult result;
    std::string error;
    ASSERT_TRUE(testsupport::RunShopScript(commands, dir_.File("day.mfd"), options, &result, &error)) << error;
    ASSERT_TRUE(result.refusals.empty()) << "line " << result.refusals[0].line;
    platform::ResetModuleState();
    manager_.Reset();
    ASSERT_TRUE(CollectFiscalMemoryOf(manager_, dir_.File("day.mfd")));
    ASSERT_TRUE(ReplayIntoManager(manager_, dir_.File("day.mfd"), &error)) << error;
    manager_.SetRange(0, 0, kCotepeRangeWhole);
  }
  void TearDown() override {
    manager_.DeleteWorkFiles();
    platform::ResetModuleState();
    testsupport::InTempDirTest::TearDown();
  }

  std::vector<std::string> Generate(u32 version) {
    manager_.SetFileVersion(version);
    CotepeGenerationTexts texts;
    texts.crz = "000001";
    texts.coo = "000003";
    EXPECT_EQ(manager_.GenerateFile("day.txt", "MERCADO DO BAIRRO", "RUA DAS FLORES, 10", kCotepeModeBoth,
                                    manager_.MfIdentification().model, texts, "20240315", "20240315"),
              1u);
    return TestRegManager::SplitLines(TestRegManager::ReadAll("day.txt"));
  }
  static std::vector<std::string> Of(const std::vector<std::string>& lines, const char* name) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
      if (line.compare(0, 3, name) == 0) out.push_back(line);
    return out;
  }

  CRegManager manager_;
};

TEST_F(RegFileReplayTest, TheDaysReceiptsItemsPaymentsAndReduction) {
  for (u32 version : {1u, 2u}) {
    const std::vector<std::string> lines = Generate(version);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 3), "E01");
    EXPECT_EQ(lines[1].substr(0, 3), "E02");
    // Records in the order of their numbers.
    for (std::size_t i = 1; i < lines.size(); ++i)
      EXPECT_LE(lines[i - 1].substr(0, 3), lines[i].substr(0, 3)) << "line " << i;
    const u32 c = version == 2 ? 9 : 6;  // counter width
    auto counter = [&](int value) {
      std::string text = std::to_string(value);
      return std::string(c - text.size(), '0') + text;
    };

    // E14: the two receipts, 2 x 12.50 + 3 x 6.50 = 44.50 and 5.00.
    const std::vector<std::string> receipts = Of(lines, "E14");
    ASSERT_EQ(receipts.size(), 2u) << "version " << version;
    EXPECT_EQ(receipts[0].substr(46, 2 * c), counter(1) + counter(1));
    EXPECT_EQ(receipts[0].substr(46 + 2 * c, 8 + 14), "20240315" "00000000004450");
    EXPECT_EQ(receipts[1].substr(46, 2 * c), counter(2) + counter(2));
    EXPECT_EQ(receipts[1].substr(46 + 2 * c + 8, 14), "00000000000500");

    // E15: items numbered within their receipt, unit prices in cents.
    const std::vector<std::string> items = Of(lines, "E15");
    ASSERT_EQ(items.size(), 3u);
    const std::size_t number = 46 + 2 * c;
    EXPECT_EQ(items[0].substr(number, 3 + 14), "001" + Pad("7891000100103", 14));
    EXPECT_EQ(items[0].substr(number + 17, 9), "ARROZ 5KG");
    EXPECT_EQ(items[1].substr(number, 3), "002");
    EXPECT_EQ(items[2].substr(number, 3 + 14), "001" + Pad("791", 14));
    // Quantity, unit and price follow the description, in the layout's
    // order.
    const std::size_t afterDescription = number + 3 + 14 + 100;
    EXPECT_EQ(items[0].substr(afterDescription + 10, 8), "00001250");
    EXPECT_EQ(items[0].substr(afterDescription + (version == 2 ? 3 : 0), 7), "0002000");

    // E21: three payments.
    const std::vector<std::string> payments = Of(lines, "E21");
    ASSERT_EQ(payments.size(), 3u);
    EXPECT_EQ(payments[0].substr(46 + 3 * c, 15 + 13), Pad("Dinheiro", 15) + "0000000002000");
    EXPECT_EQ(payments[1].substr(46 + 3 * c, 15 + 13), Pad("Cartao Credito", 15) + "0000000003000");

    // E12: the reduction of the day, CRZ 1, its gross sale 49.50.
    const std::vector<std::string> reductions = Of(lines, "E12");
    ASSERT_EQ(reductions.size(), 1u);
    EXPECT_EQ(reductions[0].substr(46, 6), "000001");
    EXPECT_EQ(reductions[0].substr(58 + c, 8), "20240315");
    EXPECT_EQ(reductions[0].substr(reductions[0].size() - 15, 14), "00000000004950");

    // E02: the taxpayer's texts; E01: both memories.
    EXPECT_EQ(lines[1].substr(72, 40), Pad("MERCADO DO BAIRRO", 40));
    EXPECT_EQ(lines[0].substr(112, 3), "TDM");
    if (version == 1) {
      for (const std::string& line : lines) {
        EXPECT_EQ(line.size(), CotepeRecordLength(static_cast<u32>(std::stoi(line.substr(1, 2))) - 1))
            << line.substr(0, 3);
      }
    }
  }
}

}  // namespace
}  // namespace cotepetest
