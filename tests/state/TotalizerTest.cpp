// Totalizer blocks: sums, tax, block arithmetic and the spreading of subtotal
// adjustments, checked against hand-worked cases and against 128-bit
// arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EmulationTestSupport.h"
#include "state/EcfState.h"

using emutest::M;
using emutest::Text;

namespace {

// Rates are in hundredths of a percent, so 1700 on 100.00 gives 17.00 of tax. A non-zero issqn
// marks an ISSQN rate, zero an ICMS rate.
struct RateSpec {
  u16 rate;
  u8 issqn;
};

struct PartialSpec {
  u8 index;
  const char* amount;
};

std::unique_ptr<EcfState> StateWithRates(std::initializer_list<RateSpec> rates, bool blocked = false) {
  auto s = emutest::NewState();
  u8 i = 0;
  for (const RateSpec& r : rates) {
    s->taxRates[i].rate = r.rate;
    s->taxRates[i].issqn = r.issqn;
    ++i;
  }
  s->taxRateCount = i;
  s->issDiscountBlocked = blocked ? 1 : 0;
  return s;
}

// Gross is the sum of the partials and the other fields are 0, so the block starts balanced. Name
// each index once: a repeat would overwrite the partial but still add to gross.
TotalizerBlock BlockWith(std::initializer_list<PartialSpec> partials) {
  TotalizerBlock b;
  std::memset(&b, 0, sizeof b);
  for (const PartialSpec& p : partials) {
    b.partial[p.index] = M(p.amount);
    b.gross += M(p.amount);
  }
  return b;
}

// With the default ratio "0" the block works out the ratio itself, as 0.10 on 10.00 gives 0.0100.
// The amount is positive for both directions; the Apply method that is called decides between
// adding and taking away.
AdjustmentDescriptor Adjustment(const EcfState& s, const char* amount, const char* ratio = "0") {
  return AdjustmentDescriptor{TaxProgramming(s), M(amount), M(ratio), true};
}

// The block invariant: the partial totalizers sum to the net sale.
void ExpectBalanced(const TotalizerBlock& b) {
  EXPECT_EQ(Text(b.GetPartialSum()), Text(b.GetNetSales()));
}

struct SpreadCase {
  const char* name;
  std::vector<RateSpec> rates;
  bool blocked;
  std::vector<PartialSpec> partials;
  bool surcharge;
  const char* amount;
  std::vector<PartialSpec> expected;  // every partial listed; others stay 0
  // This and the next three are the expected values of the block fields of the same names. They
  // are compared in every case, so a "0" checks that nothing was booked there.
  const char* at;
  const char* as;
  const char* dt;
  const char* ds;
};

// Test listings name a case by its name, not by its bytes.
void PrintTo(const SpreadCase& c, std::ostream* os) { *os << c.name; }

class SpreadTest : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(SpreadTest, SpreadsSharesAndRemainder) {
  const SpreadCase& c = GetParam();
  auto s = emutest::NewState();
  for (std::size_t i = 0; i < c.rates.size(); ++i) {
    s->taxRates[i].rate = c.rates[i].rate;
    s->taxRates[i].issqn = c.rates[i].issqn;
  }
  s->taxRateCount = static_cast<u8>(c.rates.size());
  s->issDiscountBlocked = c.blocked;
  TotalizerBlock b;
  std::memset(&b, 0, sizeof b);
  for (const PartialSpec& p : c.partials) {
    b.partial[p.index] = M(p.amount);
    b.gross += M(p.amount);
  }
  // The two directions differ here: a surcharge adds to gross, while a discount leaves it alone
  // and lowers only the net sale.
  const Int96 grossBefore = b.gross;

  if (c.surcharge) b.ApplySubtotalSurcharge(Adjustment(*s, c.amount));
  else b.ApplySubtotalDiscount(Adjustment(*s, c.amount));

  Int96 expected[kPartialTotalizers];
  for (Int96& e : expected) e = Int96(0);
  for (const PartialSpec& p : c.expected) expected[p.index] = M(p.amount);
  for (u8 i = 0; i < kPartialTotalizers; ++i) {
    EXPECT_EQ(Text(b.partial[i]), Text(expected[i])) << "partial " << int(i);
  }
  EXPECT_EQ(Text(b.at), Text(M(c.at)));
  EXPECT_EQ(Text(b.as), Text(M(c.as)));
  EXPECT_EQ(Text(b.dt), Text(M(c.dt)));
  EXPECT_EQ(Text(b.ds), Text(M(c.ds)));
  EXPECT_EQ(Text(b.gross), Text(c.surcharge ? grossBefore + M(c.amount) : grossBefore));
  ExpectBalanced(b);
}

const RateSpec kIcms17{1700, 0};
const RateSpec kIcms12{1200, 0};
const RateSpec kIcms18{1800, 0};
// It has the same rate value as kIcms17, so a tie between equal amounts at these two can be
// settled only by the kind of tax.
const RateSpec kIss17{1700, 1};
const RateSpec kIss5{500, 1};

// In the first tie case the ratio is 0.01 / 1.00 = 0.0100 and each share 0.50 * 0.0100 = 0.005,
// cut to 0.00, so the whole cent is left to the remainder rule. In ZeroRateEndsLoop the choice of
// totalizer for the remainder looks past the zero rate, although the share loop stops there. The
// case names become test names, so GoogleTest needs them unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpreadTest,
    ::testing::Values(
        // r = 0.0100: shares 0.03 and 0.07, nothing left over.
        SpreadCase{"SurchargeTwoIcms", {kIcms17, kIcms12}, false, {{0, "3.00"}, {1, "7.00"}}, true,
                   "0.10", {{0, "3.03"}, {1, "7.07"}}, "0.10", "0", "0", "0"},
        SpreadCase{"SurchargeTwoIssqn", {kIss17, kIss5}, false, {{0, "3.00"}, {1, "7.00"}}, true,
                   "0.10", {{0, "3.03"}, {1, "7.07"}}, "0", "0.10", "0", "0"},
        // Both shares cut to 0.00; the later of two equal totalizers at the
        // same rate takes the 0.01.
        SpreadCase{"DiscountTieSameRate", {kIcms17, kIcms17}, false, {{0, "0.50"}, {1, "0.50"}},
                   false, "0.01", {{0, "0.50"}, {1, "0.49"}}, "0", "0", "0.01", "0"},
        // Equal amounts: the higher rate wins, even when it comes first.
        SpreadCase{"DiscountTieHigherRate", {kIcms18, kIcms12}, false, {{0, "0.50"}, {1, "0.50"}},
                   false, "0.01", {{0, "0.49"}, {1, "0.50"}}, "0", "0", "0.01", "0"},
        // Equal rates: ICMS wins over ISSQN, in either order.
        SpreadCase{"DiscountTieIcmsBeforeIssqn", {kIcms17, kIss17}, false,
                   {{0, "0.50"}, {1, "0.50"}}, false, "0.01", {{0, "0.49"}, {1, "0.50"}}, "0", "0",
                   "0.01", "0"},
        SpreadCase{"DiscountTieIssqnThenIcms", {kIss17, kIcms17}, false,
                   {{0, "0.50"}, {1, "0.50"}}, false, "0.01", {{0, "0.50"}, {1, "0.49"}}, "0", "0",
                   "0.01", "0"},
        // A fixed totalizer equal to the best rate does not take the
        // remainder; one cent larger, it does.
        SpreadCase{"FixedEqualLoses", {kIcms17}, false, {{0, "0.50"}, {kTotalizerF, "0.50"}}, false,
                   "0.01", {{0, "0.49"}, {kTotalizerF, "0.50"}}, "0", "0", "0.01", "0"},
        SpreadCase{"FixedLargerWins", {kIcms17}, false, {{0, "0.50"}, {kTotalizerF, "0.51"}}, false,
                   "0.01", {{0, "0.50"}, {kTotalizerF, "0.50"}}, "0", "0", "0.01", "0"},
        // Discounts on ISSQN blocked: the ISSQN totalizer and DS stay as they
        // were; a surcharge still reaches it.
        SpreadCase{"BlockedDiscountSkipsIssqn", {kIcms17, kIss5}, true,
                   {{0, "10.00"}, {1, "5.00"}}, false, "1.00", {{0, "9.00"}, {1, "5.00"}}, "0", "0",
                   "1.00", "0"},
        SpreadCase{"BlockedSurchargeReachesIssqn", {kIcms17, kIss5}, true,
                   {{0, "10.00"}, {1, "5.00"}}, true, "1.50", {{0, "11.00"}, {1, "5.50"}}, "1.00",
                   "0.50", "0", "0"},
        SpreadCase{"BlockedDiscountSkipsFixedIssqn", {kIcms17}, true,
                   {{0, "10.00"}, {kTotalizerIS, "5.00"}}, false, "0.01",
                   {{0, "9.99"}, {kTotalizerIS, "5.00"}}, "0", "0", "0.01", "0"},
        // A rate of value 0 ends the rate loop: rate 2 gets its part through
        // the remainder (0.07) only.
        SpreadCase{"ZeroRateEndsLoop", {kIcms17, {0, 0}, kIcms12}, false,
                   {{0, "3.00"}, {2, "7.00"}}, true, "0.10", {{0, "3.03"}, {2, "7.07"}}, "0.10", "0",
                   "0", "0"},
        // Surcharge where the shares leave a residue: 1.00 over three equal
        // thirds of 1.00 gives 0.33 each and 0.01 to the last of the ties.
        SpreadCase{"SurchargeResidue", {kIcms17, kIcms17, kIcms17}, false,
                   {{0, "1.00"}, {1, "1.00"}, {2, "1.00"}}, true, "1.00",
                   {{0, "1.33"}, {1, "1.33"}, {2, "1.34"}}, "1.00", "0", "0", "0"},
        // The ratio 1.05 / 1,000.00 cuts to exactly 0.0010: shares of 0.50
        // each, and the 0.05 left goes to the later of the two (0.55).
        SpreadCase{"RatioCutToFourPlaces", {kIcms17, kIcms17}, false,
                   {{0, "500.00"}, {1, "500.00"}}, false, "1.05",
                   {{0, "499.50"}, {1, "499.45"}}, "0", "0", "1.05", "0"}),
    [](const ::testing::TestParamInfo<SpreadCase>& param) { return std::string(param.param.name); });

TEST(TotalizerBlockTest, GivenRatioIsUsedAsTheRatio) {
  auto s = StateWithRates({kIcms17, kIcms12});
  TotalizerBlock b = BlockWith({{0, "3.00"}, {1, "7.00"}});
  // 10 % given although the amount is 1.00 on 10.00 (also 10 %): the same.
  b.ApplySubtotalDiscount(Adjustment(*s, "1.00", "0.1000"));
  // The ratio 0.1000 takes 0.30 from 3.00 and 0.70 from 7.00, which makes up the 1.00 with no
  // remainder to place.
  EXPECT_EQ(Text(b.partial[0]), Text(M("2.70")));
  EXPECT_EQ(Text(b.partial[1]), Text(M("6.30")));
  EXPECT_EQ(Text(b.dt), Text(M("1.00")));
  ExpectBalanced(b);
}

// Cut to four places this ratio would be 0.0000 and each share 0, which would leave the whole
// amount to the remainder. Scaling the ratio keeps the digits that the shares need.
TEST(TotalizerBlockTest, SmallRatioIsScaledAndStaysWithinACentOfTheExactShare) {
  // 0.05 on 277,777.76: a ratio of about 0.00000018, far below 0.0010.
  for (bool surcharge : {true, false}) {
    auto s = StateWithRates({kIcms17, kIcms12});
    TotalizerBlock b = BlockWith({{0, "123456.78"}, {1, "98765.43"}, {kTotalizerF, "55555.55"}});
    const TotalizerBlock before = b;
    const Int96 amount = M("0.05");
    if (surcharge) b.ApplySubtotalSurcharge(Adjustment(*s, "0.05"));
    else b.ApplySubtotalDiscount(Adjustment(*s, "0.05"));
    ExpectBalanced(b);
    EXPECT_EQ(Text(surcharge ? b.at : b.dt), Text(amount));
    const emutest::i128 net = emutest::Wide(before.GetNetSales());
    emutest::i128 moved = 0;
    for (u8 i : {u8{0}, u8{1}, kTotalizerF}) {
      // Amounts count units of 0.0001, so 0.05 is 500. For partial 0 the exact share is 1234567800
      // * 500 / 2777777600 = 222, or 0.0222. The net sale must be the one from before the call,
      // which changes it.
      const emutest::i128 exact = emutest::Wide(before.partial[i]) * emutest::Wide(amount) / net;
      const emutest::i128 change = emutest::Wide(b.partial[i]) - emutest::Wide(before.partial[i]);
      const emutest::i128 got = surcharge ? change : -change;
      moved += got;
      EXPECT_LE(got - exact < 0 ? exact - got : got - exact, 100 + 100) << int(i);
    }
    // 500 units are the full 0.05: shares and remainder together must move the whole amount, with
    // nothing lost or placed twice.
    EXPECT_EQ(static_cast<long long>(moved), 500);
  }
}

TEST(TotalizerBlockTest, RemainderLargerThanTheChosenTotalizerEmptiesItAndMovesOn) {
  auto s = StateWithRates({kIcms17});
  TotalizerBlock b = BlockWith({{0, "0.01"}, {kTotalizerF, "0.02"}});
  Int96 remainder = M("-0.03");
  // The remainder is passed by reference and used up. No partial goes below 0: 0.01 and 0.02 are
  // emptied in turn, and dt receives the 0.03 as a positive amount.
  b.DistributeAmount(TaxProgramming(*s), remainder, false);
  EXPECT_TRUE(remainder.IsZero());
  EXPECT_TRUE(b.partial[0].IsZero());
  EXPECT_TRUE(b.partial[kTotalizerF].IsZero());
  EXPECT_EQ(Text(b.dt), Text(M("0.03")));

  // The same for a surcharge residue below zero: the surcharge total gives
  // the amounts back.
  b = BlockWith({{0, "0.01"}, {kTotalizerF, "0.02"}});
  b.at = M("0.05");
  // The first call left the remainder at 0, so it is set again. With true as the last argument the
  // sum is booked to at instead of dt: 0.05 - 0.03 = 0.02.
  remainder = M("-0.03");
  b.DistributeAmount(TaxProgramming(*s), remainder, true);
  EXPECT_EQ(Text(b.at), Text(M("0.02")));
}

TEST(TotalizerBlockTest, LargeRatioStaysUnscaled) {
  auto s = StateWithRates({kIcms17});
  TotalizerBlock b = BlockWith({{0, "100.00"}});
  // The share 100.00 * 0.0010 is the whole 0.10, so no remainder is left to place.
  b.ApplySubtotalDiscount(Adjustment(*s, "0.10"));  // ratio exactly 0.0010
  EXPECT_EQ(Text(b.partial[0]), Text(M("99.90")));
  ExpectBalanced(b);
}

TEST(TotalizerBlockTest, AllZeroBlockKeepsTheAmountUnplaced) {
  auto s = StateWithRates({kIcms17});
  TotalizerBlock b = BlockWith({});
  // The net sale is 0, so no ratio can be found by dividing by it. The call must leave the
  // partials alone and book no discount.
  b.ApplySubtotalDiscount(Adjustment(*s, "1.00"));
  for (const Int96& p : b.partial) EXPECT_TRUE(p.IsZero());
  EXPECT_TRUE(b.dt.IsZero());
  Int96 remainder = M("-1.00");
  b.DistributeAmount(TaxProgramming(*s), remainder, false);
  EXPECT_EQ(Text(remainder), Text(M("-1.00")));
  // 0 is also the index of the first rate, so this result alone does not tell a caller that no
  // totalizer was found.
  EXPECT_EQ(s->receiptTotals.ChooseTotalizer(TaxProgramming(*s), true), 0);
}

TEST(TotalizerBlockTest, NetSalesAndBlockArithmetic) {
  TotalizerBlock a;
  std::memset(&a, 0, sizeof a);
  a.gross = M("10.00");
  a.dt = M("1.00");
  a.ds = M("0.50");
  a.at = M("3.00");
  a.canT = M("2.00");
  a.canS = M("0.25");
  // 10.00 less 1.00, 0.50, 2.00 and 0.25 is 6.25; the 3.00 in at takes no part.
  EXPECT_EQ(Text(a.GetNetSales()), Text(M("6.25")));  // surcharges are already in gross

  TotalizerBlock b = a;
  b.partial[5] = M("4.00");
  a += b;
  EXPECT_EQ(Text(a.gross), Text(M("20.00")));
  EXPECT_EQ(Text(a.partial[5]), Text(M("4.00")));
  EXPECT_EQ(Text(a.dt), Text(M("2.00")));
  EXPECT_EQ(Text(a.at), Text(M("6.00")));
  EXPECT_EQ(Text(a.canT), Text(M("2.00")));  // cancellations are left alone
  EXPECT_EQ(Text(a.canS), Text(M("0.25")));
  // Subtracting has to skip the same fields as adding, or the round trip would not restore the
  // block: canT would drop to 0.00.
  a -= b;
  EXPECT_EQ(Text(a.gross), Text(M("10.00")));
  EXPECT_TRUE(a.partial[5].IsZero());
  EXPECT_EQ(Text(a.canT), Text(M("2.00")));
}

TEST(TotalizerBlockTest, TaxIsCutPerRateBeforeSumming) {
  auto s = StateWithRates({kIcms17, kIcms17, kIss5, kIcms12});
  s->taxRateCount = 3;  // rate 3 is not counted
  // Slot 3 holds 50.00 at 12 %, so counting it would add 6.00 to the 17.00 expected below.
  TotalizerBlock b = BlockWith({{0, "100.00"}, {1, "0.05"}, {2, "10.00"}, {3, "50.00"}});
  EXPECT_EQ(Text(b.ComputeIcmsTax(TaxProgramming(*s))), Text(M("17.00")));  // 0.0085 -> 0
  EXPECT_EQ(Text(b.ComputeIssqnTax(TaxProgramming(*s))), Text(M("0.50")));
  b.partial[kTotalizerFS] = M("1.00");
  // This is a sum of sales, not of tax: 10.00 in slot 2 plus 1.00 in the fixed totalizer.
  EXPECT_EQ(Text(b.GetIssqnTotal(TaxProgramming(*s))), Text(M("11.00")));
}

TEST(TotalizerBlockTest, HostileRateCountIsClampedToTheTable) {
  // A rate table of exactly 16 entries on the heap: reading a 17th would be
  // caught by AddressSanitizer.
  auto rates = std::make_unique<TaxRateEntry[]>(kTaxRateSlots);
  for (u16 i = 0; i < kTaxRateSlots; ++i) rates[i] = TaxRateEntry{1000, 0, 0};
  const TaxProgramming programming(rates.get(), 255, false);
  EXPECT_EQ(programming.rateCount, kTaxRateSlots);
  // With the amount in the last slot, 10.00 at 10 % gives 1.00 only if the loop runs up to slot
  // 15, so a limit set too low fails as well.
  TotalizerBlock b = BlockWith({{15, "10.00"}});
  EXPECT_EQ(Text(b.ComputeIcmsTax(programming)), Text(M("1.00")));

  auto s = StateWithRates({kIcms17});
  s->taxRateCount = 200;
  s->paymentMethods[0].name[0] = 'X';  // the bytes after the table must not count as rates
  EXPECT_EQ(s->GetProgramming().rateCount, kTaxRateSlots);
  // Codes count from 1, so "17" would become 16, which is the index of the fixed totalizer "F ".
  // Without the limit a rate code would land there.
  EXPECT_EQ(s->TotalizerIndexFromCode("17"), -1);
  EXPECT_EQ(s->TotalizerIndexFromCode("16"), 15);
}

TEST(TotalizerBlockWideTest, SpreadsOverTheNonFiscalTotals) {
  TotalizerBlockWide w;
  std::memset(&w, 0, sizeof w);
  w.total[0] = M("3.00");
  w.total[1] = M("7.00");
  // The ratio is 0.10 / 10.00 = 0.0100, giving 0.03 and 0.07. Rates play no part in this block, so
  // no tax programming is passed.
  w.ApplySubtotalSurcharge(M("0.10"));
  EXPECT_EQ(Text(w.total[0]), Text(M("3.03")));
  EXPECT_EQ(Text(w.total[1]), Text(M("7.07")));
  EXPECT_EQ(Text(w.surcharges), Text(M("0.10")));
  EXPECT_EQ(Text(w.GetTotal()), Text(M("10.10")));

  std::memset(&w, 0, sizeof w);
  w.total[3] = M("0.50");
  w.total[9] = M("0.50");
  w.ApplySubtotalDiscount(M("0.01"));
  EXPECT_EQ(Text(w.total[3]), Text(M("0.50")));
  EXPECT_EQ(Text(w.total[9]), Text(M("0.49")));  // the later of equal totals
  EXPECT_EQ(Text(w.discounts), Text(M("0.01")));
}

TEST(TotalizerBlockWideTest, SangriaCountsInTheTotalButTakesNoShare) {
  TotalizerBlockWide w;
  std::memset(&w, 0, sizeof w);
  w.total[0] = M("10.00");
  w.sangria = M("5.00");
  w.ApplySubtotalDiscount(M("1.50"));
  EXPECT_EQ(Text(w.sangria), Text(M("5.00")));
  // total[0] has to bear the whole 1.50, which gives 8.50 + 5.00 = 13.50.
  EXPECT_EQ(Text(w.GetTotal()), Text(M("13.50")));
  EXPECT_EQ(Text(w.discounts), Text(M("1.50")));
}

TEST(TotalizerBlockWideTest, ArithmeticLeavesCancellationsAndRunningTotal) {
  TotalizerBlockWide a;
  std::memset(&a, 0, sizeof a);
  a.total[27] = M("1.00");
  a.sangria = M("2.00");
  a.cancellations = M("3.00");
  a.discounts = M("0.10");
  a.runningTotal = M("9.00");
  TotalizerBlockWide b = a;
  a += b;
  EXPECT_EQ(Text(a.total[27]), Text(M("2.00")));
  EXPECT_EQ(Text(a.sangria), Text(M("4.00")));
  EXPECT_EQ(Text(a.discounts), Text(M("0.20")));
  EXPECT_EQ(Text(a.cancellations), Text(M("3.00")));
  EXPECT_EQ(Text(a.runningTotal), Text(M("9.00")));
  // The total is 2.00 + 4.00, from total[27] and sangria. Discounts, cancellations and
  // runningTotal do not enter it.
  EXPECT_EQ(Text(a.GetTotal()), Text(M("6.00")));
}

TEST(EcfStateTotalsTest, DaySalesByKind) {
  auto s = StateWithRates({kIcms17, kIss5});
  TotalizerBlock& d = s->dayFiscalTotals;
  d.partial[0] = M("10.00");
  d.partial[1] = M("20.00");
  d.partial[kTotalizerF] = M("1.00");
  d.partial[kTotalizerI] = M("2.00");
  d.partial[kTotalizerN] = M("3.00");
  d.partial[kTotalizerFS] = M("4.00");
  d.partial[kTotalizerIS] = M("5.00");
  d.partial[kTotalizerNS] = M("6.00");
  // Rate slots are split by their issqn flag and fixed totalizers by index: 10.00 + 1.00 + 2.00 +
  // 3.00 here, and 20.00 + 4.00 + 5.00 + 6.00 for ISSQN.
  EXPECT_EQ(Text(s->GetIcmsSalesTotal()), Text(M("16.00")));
  EXPECT_EQ(Text(s->GetIssqnSalesTotal()), Text(M("35.00")));
}

TEST(EcfStateTotalsTest, TotalizerIndexFromCode) {
  auto s = StateWithRates({kIcms17, kIcms12, kIss5});
  struct Case {
    const char* code;
    int expected;
  };
  // "04" fails because only three rates are programmed. The fixed indexes begin at 16, after all
  // the rate slots, so they do not move when rates are added.
  const Case cases[] = {{"F ", 16}, {"I ", 17}, {"N ", 18}, {"SF", 19}, {"SI", 20}, {"SN", 21},
                        {"01", 0},  {"03", 2},  {"04", -1}, {"00", -1}, {"XX", -1}, {"S ", -1},
                        {"9", -1}};
  for (const Case& c : cases) EXPECT_EQ(s->TotalizerIndexFromCode(c.code), c.expected) << c.code;
}

TEST(EcfStateTotalsTest, KindsOfTotalizers) {
  auto s = StateWithRates({kIcms17, kIss5});
  struct Case {
    u8 index;
    bool issqn;
    bool discountAllowedWhenBlocked;
  };
  // Slot 15 has no programmed rate and does not count as ISSQN. Index 22 counts as ISSQN yet still
  // allows a discount, so the two answers are not opposites.
  const Case cases[] = {{0, false, true},  {1, true, false},  {15, false, true},
                        {16, false, true}, {18, false, true}, {19, true, false},
                        {21, true, false}, {22, true, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(s->IsIssqnTotalizer(c.index), c.issqn) << int(c.index);
    s->issDiscountBlocked = 0;
    // With the block off the answer is true for each index here, ISSQN ones included. It tells
    // whether a discount may reach the totalizer, not which tax applies.
    EXPECT_TRUE(s->IsIcmsTaxCode(c.index));
    s->issDiscountBlocked = 1;
    EXPECT_EQ(s->IsIcmsTaxCode(c.index), c.discountAllowedWhenBlocked) << int(c.index);
  }
}

TEST(EcfStateTotalsTest, FitsTwoTotalizerLimit) {
  auto s = emutest::NewState();
  struct Case {
    std::vector<u8> nonZero;
    u8 index;
    bool fits;
  };
  // The cases fit a rule that counts only non-zero partials below the index and allows at most
  // one. So {1, 2, 3} fails for 3, with two below it, while {3, 5, 7} passes because 5 and 7 lie
  // above.
  const Case cases[] = {
      {{}, 3, true},          {{3}, 3, true},         {{1}, 3, true},
      {{1, 3}, 3, true},      {{1, 2}, 3, false},     {{1, 2, 3}, 3, false},
      {{3, 5, 7}, 3, true},   {{1, 3, 5}, 3, true},   {{1, 2}, 1, true},
  };
  for (const Case& c : cases) {
    TotalizerBlock b;
    std::memset(&b, 0, sizeof b);
    for (u8 i : c.nonZero) b.partial[i] = M("1.00");
    EXPECT_EQ(s->FitsTwoTotalizerLimit(b, c.index), c.fits);
  }
}

}  // namespace
