// The Z reductions of the month sample: the thirty reductions that its
// fiscal memory holds, collected with their gross sales and totals, and the
// same reductions replayed from its detail tape, which complete them; a
// replay without the fiscal memory makes the records from the state (as
// for an ".rfd" file) or, as fallback, from the reduction itself.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cotepe/RegManager.h"
#include "cotepe/RegReplay.h"
#include "cotepe/RegText.h"
#include "fixtures/TempDir.h"
#include "platform/ModuleState.h"
#include "support/SampleFiles.h"

namespace {

using cotepetest::Text;

struct BookedDay {
  std::string gross;        // the day's gross sale as the state held it, 14-digit cents text
  std::string grandTotal;   // 14 raw digits
  std::string movementDate;
};

class RegReducoes : public ::testing::Test {
 protected:
  void TearDown() override { platform::ResetModuleState(); }
  // A copy of the built sample: a mapped dump is locked for its reader.
  std::string Sample(const std::string& name) {
    return testsupport::CopySampleFile(dir_, TAVI_SAMPLES_BUILT, name);
  }
  testsupport::TempDir dir_;
};

TEST_F(RegReducoes, TheMonthsReductionsAreCollectedWithTheirTotals) {
  const std::string month = Sample("month.mfd");
  CRegManager collected;
  collected.Reset();
  ASSERT_TRUE(cotepetest::CollectFiscalMemoryOf(collected, month));
  ASSERT_EQ(collected.ReducaoZCount(), 30u);
  ASSERT_EQ(collected.UserCount(), 1u);

  // The replay: what the state booked at each reduction, and two managers
  // without the fiscal memory, one making records from the state, one
  // falling back on the reduction itself.
  std::map<std::string, BookedDay> booked;
  CRegManager made, fallback;
  std::string error;
  ASSERT_TRUE(cotepetest::ReplayIntoManager(
      collected, month, &error,
      [&](const CommandRecord& r, const EcfState& s) {
        if (r.command[1] != 5) return;
        BookedDay day;
        Int96 gross;
        s.GetDailyGrossSale(&gross);
        char text[16] = {};
        cotepe::PutCents(text, 14, gross);
        day.gross = text;
        cotepe::PutDigits(text, 14, 14, s.GetGrandTotal());
        day.grandTotal = text;
        EcfTime movement;
        s.GetMovementDate(&movement);
        char date[9];
        CRegManager::FormatDate(&movement, date);
        day.movementDate = date;
        char crz[7];
        cotepe::PutNumber(crz, 6, s.GetCrz());
        booked[crz] = day;
        CommandRecord copy = r;
        made.CollectReducaoZ(&copy, &s, true, false);
        fallback.CollectReducaoZ(&copy, &s, false, true);
      }))
      << error;
  ASSERT_EQ(booked.size(), 30u);

  // Completed, none added: each reduction's gross sale (the growth of the
  // grand total in the fiscal memory) is what the day booked.
  const auto& z = collected.ReducaoZRecords();
  ASSERT_EQ(z.size(), 30u);
  for (std::size_t i = 0; i < z.size(); ++i) {
    const std::string crz = Text(z[i].crz);
    SCOPED_TRACE(crz);
    ASSERT_EQ(booked.count(crz), 1u);
    EXPECT_EQ(crz, std::string(6 - std::to_string(i + 1).size(), '0') + std::to_string(i + 1));
    EXPECT_EQ(std::string(z[i].grossSale, 14), booked[crz].gross);
    EXPECT_EQ(std::string(z[i].grandTotal, 14), booked[crz].grandTotal);
    EXPECT_EQ(Text(z[i].movementDate), booked[crz].movementDate);
    EXPECT_NE(std::string(z[i].grossSale, 14), std::string(14, '0'));
  }
  EXPECT_EQ(Text(z[0].movementDate), "20240301");
  EXPECT_EQ(Text(z[29].movementDate), "20240330");
  // Every day's named totals: the non-fiscal ones (with Sangria and
  // Suprimento) and the payment methods (with TROCO) of the state.
  EXPECT_EQ(collected.PaymentTotalCount() % 30, 0u);
  EXPECT_EQ(collected.NonFiscalTotalCount() % 30, 0u);
  EXPECT_GT(collected.PaymentTotalCount(), 30u);
  EXPECT_EQ(collected.FirstCrz(), 1);
  EXPECT_EQ(collected.LastCrz(), 30);
  // The month's receipts went to the work files.
  EXPECT_EQ(testsupport::ReadFileBytes(collected.WorkFilePath(kCotepeFileCF)).size(), 30u * 300 * 158);
  EXPECT_EQ(testsupport::ReadFileBytes(collected.WorkFilePath(kCotepeFileVI)).size(), 30u * 300 * 4 * 284);

  // Made from the state: the same reductions and totals, with their
  // totalizers and a version record each.
  const auto& m = made.ReducaoZRecords();
  ASSERT_EQ(m.size(), 30u);
  for (std::size_t i = 0; i < m.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Text(m[i].crz), Text(z[i].crz));
    EXPECT_EQ(std::string(m[i].grossSale, 14), std::string(z[i].grossSale, 14));
    EXPECT_EQ(std::string(m[i].grandTotal, 14), std::string(z[i].grandTotal, 14));
    EXPECT_EQ(Text(m[i].coo), Text(z[i].coo));
    EXPECT_EQ(Text(m[i].date), Text(z[i].date));
    EXPECT_EQ(Text(m[i].movementDate), Text(z[i].movementDate));
    EXPECT_EQ(m[i].userIndex, 0);
  }
  EXPECT_EQ(made.SoftwareVersionCount(), 30u);
  EXPECT_EQ(Text(made.SoftwareVersionRecords()[0].version), "VER01.01  ");
  // Its totalizers of a rate equal the fiscal memory's.
  std::map<std::string, std::string> fromMemory, fromState;
  for (const auto& t : collected.TotalizerRecords()) {
    if (Text(t.code).size() == 7) fromMemory[Text(t.crz) + Text(t.code)] = Text(t.value);
  }
  for (const auto& t : made.TotalizerRecords()) {
    if (Text(t.code).size() == 7) fromState[Text(t.crz) + Text(t.code)] = Text(t.value);
  }
  EXPECT_FALSE(fromState.empty());
  EXPECT_EQ(fromState, fromMemory);

  // The fallback: one record a reduction, timed by its end, with the index
  // of the user record before the user number.
  const auto& f = fallback.ReducaoZRecords();
  ASSERT_EQ(f.size(), 30u);
  EXPECT_EQ(Text(f[0].movementDate), "20240301");
  EXPECT_EQ(f[0].userIndex, 0);  // the sample printer's user number is 1
  EXPECT_EQ(fallback.TotalizerCount(), 0u);
  EXPECT_EQ(fallback.SoftwareVersionCount(), 0u);
}

}  // namespace
