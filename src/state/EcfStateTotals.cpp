// Totalizer blocks: sums, tax, block arithmetic and the spreading of a
// subtotal discount or surcharge over the totalizers of a receipt.
//
// Spreading works in two steps. Every non-zero totalizer first takes its
// proportional share (amount x ratio, cut to cents). The rounding residue
// that is left (target - sum of the adjusted totalizers) then goes, whole, to
// one totalizer chosen by ChooseTotalizer: the largest, with ties broken by
// the higher rate and then by ICMS over ISSQN. Every share is booked in the
// block's surcharge (AT/AS) or discount (DT/DS) total of its kind, so that the
// partial totalizers keep summing to the net sale.
//
// The spreading loop over the rates stops at the first rate of value 0 (unless
// the command gave its own ratio); the amounts of the rates after it, and the
// Sangria and Suprimento of a non-fiscal block, take no share but are counted
// in the sum, so that the residue is only the part still to place.
//
// A small adjustment on a large subtotal gives a ratio below 0.0010, where
// four decimals lose too much: the ratio is then computed for the amount
// scaled by a power of ten (s) and every share is scaled back by S = s x 100.
#include <cstring>

#include "state/EcfState.h"
#include "state/AmountHelpers.h"

namespace {

// Share of one totalizer: partial x ratio cut to cents, or, with a scaled
// ratio, ((partial x ratio cut to cents) / S) x 100.
Int96 ComputeShare(const Int96& partial, const Int96& ratio, bool scaled, const Int96& scaleS) {
  Int96 share = partial.MultiplyDecimal(ratio);
  if (scaled) {
    share = AmountCutToCents(share.Quotient(scaleS).Product(Int96(100)));
  }
  return share;
}

struct SpreadRatio {
  Int96 ratio;
  bool scaled;
  Int96 scaleS;
};

// The ratio of amount to base and, when it is below 0.0010, the scaled form.
SpreadRatio ComputeSpreadRatio(const Int96& amount, const Int96& base, bool useGiven,
                               const Int96& given) {
  SpreadRatio result{useGiven ? given : amount.DivideDecimal(base), false, Int96(1000)};
  const Int96 threshold(10);  // 0.0010
  const Int96 ten(10);
  Int96 s(10);
  Int96 r = result.ratio;
  int passes = 0;
  while (r < threshold && passes < 14) {
    s = s.Product(ten);
    r = AmountCutToCents(amount.Product(s)).DivideDecimal(base);
    ++passes;
  }
  if (passes > 0 && !(r < threshold)) {
    result.ratio = r;
    result.scaled = true;
    result.scaleS = s.Product(Int96(100));
  }
  // A loop that never reached 0.0010 (zero or negative base) keeps the
  // unscaled ratio: scaling it back would need the scale it was not given.
  return result;
}

Int96& AdjustmentTotal(TotalizerBlock& block, bool issqn, bool surcharge) {
  if (surcharge) return issqn ? block.as : block.at;
  return issqn ? block.ds : block.dt;
}

bool RateLoopContinues(const TaxProgramming& programming, u8 i, bool givenRatioInUse) {
  return givenRatioInUse || programming.rates[i].rate != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// TaxProgramming

TaxProgramming::TaxProgramming(const EcfState& state)
    : rates(state.taxRates),
      rateCount(state.taxRateCount > kTaxRateSlots ? static_cast<u8>(kTaxRateSlots)
                                                   : state.taxRateCount),
      issDiscountBlocked(state.issDiscountBlocked != 0) {}

TaxProgramming::TaxProgramming(const TaxRateEntry* rateTable, u8 count, bool discountBlocked)
    : rates(rateTable),
      rateCount(count > kTaxRateSlots ? static_cast<u8>(kTaxRateSlots) : count),
      issDiscountBlocked(discountBlocked) {}

bool TaxProgramming::IsIssqn(u8 index) const {
  if (index < kTaxRateSlots) return rates[index].issqn != 0;
  return index >= kTotalizerFS;
}

// ---------------------------------------------------------------------------
// TotalizerBlock sums

Int96 TotalizerBlock::GetNetSales() const {
  return gross - (dt + ds) - (canT + canS);
}

Int96 TotalizerBlock::GetPartialSum() const { return SumOf(partial, kPartialTotalizers); }

Int96 TotalizerBlock::GetIssqnTotal(const TaxProgramming& programming) const {
  Int96 sum(0);
  for (u8 i = 0; i < kTaxRateSlots; ++i) {
    if (programming.rates[i].issqn != 0) sum += partial[i];
  }
  sum += partial[kTotalizerFS];
  sum += partial[kTotalizerIS];
  sum += partial[kTotalizerNS];
  return sum;
}

static Int96 ComputeTax(const TotalizerBlock& block, const TaxProgramming& programming,
                        bool issqn) {
  Int96 tax(0);
  for (u8 i = 0; i < programming.rateCount; ++i) {
    if ((programming.rates[i].issqn != 0) != issqn) continue;
    tax += block.partial[i].MultiplyDecimal(Int96(static_cast<u32>(programming.rates[i].rate)));
  }
  return tax;
}

Int96 TotalizerBlock::ComputeIcmsTax(const TaxProgramming& programming) const {
  return ComputeTax(*this, programming, false);
}

Int96 TotalizerBlock::ComputeIssqnTax(const TaxProgramming& programming) const {
  return ComputeTax(*this, programming, true);
}

TotalizerBlock& TotalizerBlock::operator+=(const TotalizerBlock& other) {
  gross += other.gross;
  for (u8 i = 0; i < kPartialTotalizers; ++i) partial[i] += other.partial[i];
  dt += other.dt;
  ds += other.ds;
  at += other.at;
  as += other.as;
  return *this;
}

TotalizerBlock& TotalizerBlock::operator-=(const TotalizerBlock& other) {
  gross -= other.gross;
  for (u8 i = 0; i < kPartialTotalizers; ++i) partial[i] -= other.partial[i];
  dt -= other.dt;
  ds -= other.ds;
  at -= other.at;
  as -= other.as;
  return *this;
}

// ---------------------------------------------------------------------------
// Spreading over a TotalizerBlock

void TotalizerBlock::ApplySubtotalSurcharge(const AdjustmentDescriptor& adjustment) {
  const TaxProgramming& programming = adjustment.programming;
  const Int96& amount = adjustment.amount;
  const Int96 net = GetNetSales();
  const bool givenInUse = adjustment.allowGivenRatio && !AmountIsZero(adjustment.givenRatio);
  const SpreadRatio spread = ComputeSpreadRatio(amount, net, givenInUse, adjustment.givenRatio);
  const Int96 target = net + amount;

  gross += amount;
  Int96 sum(0);
  auto spreadOne = [&](u8 i) {
    if (AmountIsZero(partial[i])) return;
    const Int96 share = ComputeShare(partial[i], spread.ratio, spread.scaled, spread.scaleS);
    partial[i] += share;
    sum += partial[i];
    AdjustmentTotal(*this, programming.IsIssqn(i), true) += share;
  };
  u8 i = 0;
  for (; i < kTaxRateSlots && RateLoopContinues(programming, i, givenInUse); ++i) spreadOne(i);
  // Rates after a rate of value 0 get no share of their own; their amounts
  // still count in the sum, so that the remainder holds only their share.
  for (; i < kTaxRateSlots; ++i) sum += partial[i];
  for (i = kTotalizerF; i < kPartialTotalizers; ++i) spreadOne(i);

  Int96 remainder = target - sum;
  if (!AmountIsZero(remainder)) DistributeAmount(programming, remainder, true);
}

void TotalizerBlock::ApplySubtotalDiscount(const AdjustmentDescriptor& adjustment) {
  const TaxProgramming& programming = adjustment.programming;
  const Int96& amount = adjustment.amount;
  Int96 base = GetNetSales();
  bool givenAllowed = adjustment.allowGivenRatio;
  if (programming.issDiscountBlocked) {
    const Int96 issqnTotal = GetIssqnTotal(programming);
    base -= issqnTotal;
    givenAllowed = givenAllowed && AmountIsZero(issqnTotal);
  }
  const bool givenInUse = givenAllowed && !AmountIsZero(adjustment.givenRatio);
  const SpreadRatio spread = ComputeSpreadRatio(amount, base, givenInUse, adjustment.givenRatio);
  const Int96 target = base - amount;

  Int96 sum(0);
  auto spreadOne = [&](u8 i) {
    if (AmountIsZero(partial[i])) return;
    const bool issqn = programming.IsIssqn(i);
    if (issqn && programming.issDiscountBlocked) return;
    const Int96 share = ComputeShare(partial[i], spread.ratio, spread.scaled, spread.scaleS);
    partial[i] -= share;
    sum += partial[i];
    AdjustmentTotal(*this, issqn, false) += share;
  };
  u8 i = 0;
  for (; i < kTaxRateSlots && RateLoopContinues(programming, i, givenInUse); ++i) spreadOne(i);
  for (; i < kTaxRateSlots; ++i) {
    if (!(programming.issDiscountBlocked && programming.IsIssqn(i))) sum += partial[i];
  }
  for (i = kTotalizerF; i < kPartialTotalizers; ++i) spreadOne(i);

  Int96 remainder = target - sum;
  if (!AmountIsZero(remainder)) DistributeAmount(programming, remainder, false);
}

void TotalizerBlock::DistributeAmount(const TaxProgramming& programming, Int96& remainder,
                                      bool surcharge) {
  // Each pass either places the whole remainder or empties one totalizer, so
  // 2 x 22 passes always suffice; the bound only guards against a loop.
  for (int pass = 0; pass < 2 * kPartialTotalizers + 2; ++pass) {
    const Int96 previous = remainder;
    const u8 k = ChooseTotalizer(programming, surcharge);
    Int96& booked = AdjustmentTotal(*this, programming.IsIssqn(k), surcharge);
    if (AmountIsNegative(remainder) && partial[k] < remainder.Negated()) {
      remainder += partial[k];
      if (surcharge) booked -= partial[k];
      else booked += partial[k];
      partial[k] = Int96(0);
    } else {
      partial[k] += remainder;
      if (surcharge) booked += remainder;
      else booked -= remainder;
      remainder = Int96(0);
    }
    if (AmountIsZero(remainder) || remainder.Equals(previous)) return;
  }
}

void TotalizerBlock::ConsiderFixedTotalizer(u8 index, Int96& best, u8& chosen) const {
  if (AmountIsZero(partial[index])) return;
  if (AmountIsZero(best) || partial[index] > best) {
    best = partial[index];
    chosen = index;
  }
}

u8 TotalizerBlock::ChooseTotalizer(const TaxProgramming& programming, bool includeIssqn) const {
  const bool skipIssqn = programming.issDiscountBlocked && !includeIssqn;
  Int96 best(0);
  u8 chosen = 0;
  for (u8 i = 0; i < kTaxRateSlots; ++i) {
    const TaxRateEntry& rate = programming.rates[i];
    if (skipIssqn && rate.issqn != 0) continue;
    if (AmountIsZero(partial[i])) continue;
    if (AmountIsZero(best) || partial[i] > best) {
      best = partial[i];
      chosen = i;
    } else if (partial[i].Equals(best)) {
      const u16 chosenRate = programming.rates[chosen].rate;
      if (rate.rate > chosenRate || (rate.rate == chosenRate && rate.issqn == 0)) chosen = i;
    }
  }
  static constexpr u8 kFixedOrder[] = {kTotalizerF, kTotalizerFS, kTotalizerN,
                                       kTotalizerNS, kTotalizerI, kTotalizerIS};
  for (u8 index : kFixedOrder) {
    if (skipIssqn && index >= kTotalizerFS) continue;
    ConsiderFixedTotalizer(index, best, chosen);
  }
  return chosen;
}

// ---------------------------------------------------------------------------
// TotalizerBlockWide

Int96 TotalizerBlockWide::GetTotal() const {
  Int96 sum = SumOf(total, kNonFiscalTotalizers);
  sum += sangria;
  sum += suprimento;
  return sum;
}

TotalizerBlockWide& TotalizerBlockWide::operator+=(const TotalizerBlockWide& other) {
  for (u16 i = 0; i < kNonFiscalTotalizers; ++i) total[i] += other.total[i];
  sangria += other.sangria;
  suprimento += other.suprimento;
  discounts += other.discounts;
  surcharges += other.surcharges;
  return *this;
}

TotalizerBlockWide& TotalizerBlockWide::operator-=(const TotalizerBlockWide& other) {
  for (u16 i = 0; i < kNonFiscalTotalizers; ++i) total[i] -= other.total[i];
  sangria -= other.sangria;
  suprimento -= other.suprimento;
  discounts -= other.discounts;
  surcharges -= other.surcharges;
  return *this;
}

static void SpreadOverWideBlock(TotalizerBlockWide& block, const Int96& amount, bool surcharge) {
  const Int96 sumAll = block.GetTotal();
  const SpreadRatio spread = ComputeSpreadRatio(amount, sumAll, false, Int96(0));
  const Int96 target = surcharge ? sumAll + amount : sumAll - amount;
  Int96& booked = surcharge ? block.surcharges : block.discounts;

  Int96 sum(0);
  for (Int96& t : block.total) {
    if (AmountIsZero(t)) continue;
    const Int96 share = ComputeShare(t, spread.ratio, spread.scaled, spread.scaleS);
    if (surcharge) t += share;
    else t -= share;
    sum += t;
    booked += share;
  }
  // Sangria and Suprimento take no share but count in the total.
  sum += block.sangria;
  sum += block.suprimento;

  Int96 remainder = target - sum;
  for (int pass = 0; pass < 2 * kNonFiscalTotalizers + 2 && !AmountIsZero(remainder); ++pass) {
    u16 largest = 0;
    for (u16 i = 1; i < kNonFiscalTotalizers; ++i) {
      if (!(block.total[i] < block.total[largest])) largest = i;
    }
    Int96& t = block.total[largest];
    if (AmountIsZero(t)) return;
    const Int96 previous = remainder;
    if (AmountIsNegative(remainder) && t < remainder.Negated()) {
      remainder += t;
      if (surcharge) booked -= t;
      else booked += t;
      t = Int96(0);
    } else {
      t += remainder;
      if (surcharge) booked += remainder;
      else booked -= remainder;
      remainder = Int96(0);
    }
    if (remainder.Equals(previous)) return;
  }
}

void TotalizerBlockWide::ApplySubtotalSurcharge(const Int96& amount) {
  SpreadOverWideBlock(*this, amount, true);
}

void TotalizerBlockWide::ApplySubtotalDiscount(const Int96& amount) {
  SpreadOverWideBlock(*this, amount, false);
}

// ---------------------------------------------------------------------------
// EcfState helpers on the day's block and the programming

Int96 EcfState::GetIcmsSalesTotal() const {
  Int96 sum(0);
  for (u8 i = 0; i < kTaxRateSlots; ++i) {
    if (taxRates[i].issqn == 0) sum += dayFiscalTotals.partial[i];
  }
  sum += dayFiscalTotals.partial[kTotalizerF];
  sum += dayFiscalTotals.partial[kTotalizerI];
  sum += dayFiscalTotals.partial[kTotalizerN];
  return sum;
}

Int96 EcfState::GetIssqnSalesTotal() const {
  return dayFiscalTotals.GetIssqnTotal(GetProgramming());
}

Int96* EcfState::GetPartialTotal(Int96* out, u8 i) const {
  *out = i < kPartialTotalizers ? dayFiscalTotals.partial[i] : Int96(0);
  return out;
}

i8 EcfState::TotalizerIndexFromCode(const char* code) const {
  // The code is a two-character field: "F", "I", "N" (the second character
  // is not looked at), "SF", "SI", "SN", or two digits naming a rate.
  const char first = code[0];
  if (first == 'F') return static_cast<i8>(kTotalizerF);
  if (first == 'I') return static_cast<i8>(kTotalizerI);
  if (first == 'N') return static_cast<i8>(kTotalizerN);
  if (first == 'S') {
    if (code[1] == 'F') return static_cast<i8>(kTotalizerFS);
    if (code[1] == 'I') return static_cast<i8>(kTotalizerIS);
    if (code[1] == 'N') return static_cast<i8>(kTotalizerNS);
    return -1;
  }
  if (first >= '0' && first <= '9' && code[1] >= '0' && code[1] <= '9') {
    const int nn = (first - '0') * 10 + (code[1] - '0');
    const u8 count = GetProgramming().rateCount;
    if (nn >= 1 && nn - 1 < count) return static_cast<i8>(nn - 1);
    return static_cast<i8>(-1);  // 255: names no programmed rate
  }
  return -1;
}

bool EcfState::IsIssqnTotalizer(u8 index) const {
  if (index < kTaxRateSlots) return taxRates[index].issqn != 0;
  return index >= kTotalizerFS;
}

bool EcfState::IsIcmsTaxCode(u8 index) const {
  if (!issDiscountBlocked) return true;
  if (index >= kTotalizerFS && index <= kTotalizerNS) return false;
  if (index < kTaxRateSlots && taxRates[index].issqn != 0) return false;
  return true;
}

bool EcfState::FitsTwoTotalizerLimit(const TotalizerBlock& block, u8 index) const {
  int others = 0;
  for (u8 i = 0; i < kPartialTotalizers; ++i) {
    if (AmountIsZero(block.partial[i])) continue;
    if (i == index) {
      if (others < 2) return true;
    } else {
      ++others;
    }
  }
  return others < 2;
}

// ---------------------------------------------------------------------------
// Item totals

Int96 RoundProductHalfEven(const Int96& a, const Int96& b) {
  const Int96 million(1000000);
  const Int96 halfCent(500000);
  const Int96 product = a.Product(b);  // eight decimals
  Int96 cents = product.Quotient(million);
  const Int96 dropped = product - cents.Product(million);
  if (dropped > halfCent || (dropped.Equals(halfCent) && (cents.w[0] & 1u) != 0)) ++cents;
  return cents.Product(Int96(100));
}
