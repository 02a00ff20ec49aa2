// Guards of the state: its CRC-32, the limits of its accumulators, the
// consistency of its sums after each replayed command, the firmware test and
// the fiscal-memory counter head carried in command records.
#include <cstring>
#include <initializer_list>

#include "state/AmountHelpers.h"
#include "state/EcfState.h"
#include "format/Checksums.h"
#include "format/CommandRecord.h"

namespace {

// Limits with two decimals, in the four-decimal scale.
constexpr Int96 kGrandTotalLimit = Int96::FromWords(0x630fff9c, 0x6bc75e2d, 0x5);  // 9,999,999,999,999,999.99
constexpr Int96 kDayGrossLimit = Int96::FromWords(0x6fc0ff9c, 0x2386f2, 0);        // 999,999,999,999.99
constexpr Int96 kTotalizerLimit = Int96::FromWords(0xa4c67f9c, 0x38d7e, 0);        // 99,999,999,999.99

constexpr std::size_t kCounterHeadSize = sizeof(EcfIdentification::mfCounterHead);
static_assert(kCounterHeadSize == 22);

bool Exceeds(const Int96& value, const Int96& limit) { return value > limit; }

Int96 SumOfMethods(const PaymentTotals& totals) {
  return SumOf(totals.methodTotal, sizeof totals.methodTotal / sizeof totals.methodTotal[0]);
}

// Computes the value twice and repeats until the two agree: the check does
// not trust one reading of memory that may be changing under it.
template <typename Compute>
u32 StableValue(Compute compute) {
  u32 first = compute();
  u32 second = compute();
  for (int tries = 0; first != second && tries < 8; ++tries) {
    first = compute();
    second = compute();
  }
  return second;
}

}  // namespace

u32 EcfState::ComputeChecksum() const {
  return Crc32(reinterpret_cast<const u8*>(this) + kChecksumStart,
               static_cast<u16>(kChecksumLength));
}

bool EcfState::IsChecksumValid() const {
  if (checksum == ComputeChecksum()) return true;
  return checksum == StableValue([this] { return ComputeChecksum(); });
}

namespace {

// Whether every value of the totalizers lies in 0 .. 2^32 x the middle word
// of the totalizer limit - 1 (high word 0, middle word below the limit's):
// then none exceeds its limit (the day's gross limit is higher still). Two
// word operations a value, where the comparisons cost several; a negative
// value, or one near its limit, is left to the comparisons.
struct SmallValues {
  u32 high = 0;    // OR of the high words
  u32 middle = 0;  // largest middle word
  void Add(const Int96& v) {
    high |= v.w[2];
    middle = v.w[1] > middle ? v.w[1] : middle;
  }
  void AddAll(const Int96* values, std::size_t count) {
    u32 h = 0;
    u32 m = 0;
    for (std::size_t i = 0; i < count; ++i) {
      h |= values[i].w[2];
      m = values[i].w[1] > m ? values[i].w[1] : m;
    }
    high |= h;
    middle = m > middle ? m : middle;
  }
  bool AllSmall() const { return high == 0 && middle < kTotalizerLimit.w[1]; }
};
static_assert(kTotalizerLimit.w[2] == 0 && kDayGrossLimit.w[2] == 0 && kDayGrossLimit.w[1] > kTotalizerLimit.w[1]);

bool AllTotalizersSmall(const EcfState& s) {
  SmallValues v;
  const TotalizerBlock& day = s.dayFiscalTotals;
  v.Add(day.gross);
  v.AddAll(day.partial, kPartialTotalizers);
  v.Add(day.dt);
  v.Add(day.ds);
  v.Add(day.at);
  v.Add(day.as);
  v.Add(day.canT);
  v.Add(day.canS);
  v.AddAll(s.dayPaymentTotals.methodTotal, sizeof s.dayPaymentTotals.methodTotal / sizeof(Int96));
  const TotalizerBlockWide& wide = s.dayNonFiscalTotals;
  v.AddAll(wide.total, kNonFiscalTotalizers);
  v.Add(wide.sangria);
  v.Add(wide.suprimento);
  v.Add(wide.cancellations);
  v.Add(wide.discounts);
  v.Add(wide.surcharges);
  return v.AllSmall();
}

}  // namespace

bool EcfState::AreTotalsWithinLimits() const {
  if (Exceeds(grandTotal, kGrandTotalLimit)) return false;
  if (AllTotalizersSmall(*this)) return true;
  const TotalizerBlock& day = dayFiscalTotals;
  if (Exceeds(day.gross, kDayGrossLimit)) return false;
  for (const Int96& p : day.partial) {
    if (Exceeds(p, kTotalizerLimit)) return false;
  }
  for (const Int96* t : {&day.dt, &day.ds, &day.at, &day.as, &day.canT, &day.canS}) {
    if (Exceeds(*t, kTotalizerLimit)) return false;
  }
  for (const Int96& t : dayPaymentTotals.methodTotal) {
    if (Exceeds(t, kTotalizerLimit)) return false;
  }
  const TotalizerBlockWide& wide = dayNonFiscalTotals;
  for (const Int96& t : wide.total) {
    if (Exceeds(t, kTotalizerLimit)) return false;
  }
  for (const Int96* t : {&wide.sangria, &wide.suprimento, &wide.cancellations, &wide.discounts,
                         &wide.surcharges}) {
    if (Exceeds(*t, kTotalizerLimit)) return false;
  }
  return true;
}

bool EcfState::VerifyTotals(u8 skip) const {
  if (skip) return true;
  if (!AreTotalsWithinLimits()) return false;
  if (!dayFiscalTotals.GetPartialSum().Equals(dayFiscalTotals.GetNetSales())) return false;
  if (!receiptTotals.GetPartialSum().Equals(receiptTotals.GetNetSales())) return false;
  if (fiscalReceiptOpen || nonFiscalReceiptOpen) return true;

  if (!SumOfMethods(dayPaymentTotals).Equals(dayPaymentTotals.sumPaid)) return false;
  const Int96 dayReceived = dayPaymentTotals.sumPaid - dayPaymentTotals.change;
  const Int96 daySold =
      dayFiscalTotals.GetNetSales() + dayNonFiscalTotals.GetTotal() - dayNonFiscalTotals.sangria;
  if (!dayReceived.Equals(daySold)) return false;

  if (!SumOfMethods(receiptPaymentTotals).Equals(receiptPaymentTotals.sumPaid)) return false;
  const Int96 receiptReceived = receiptPaymentTotals.sumPaid - receiptPaymentTotals.change;
  const Int96 receiptSold = receiptTotals.GetNetSales() + receiptNonFiscalTotals.GetTotal() -
                            receiptNonFiscalTotals.sangria;
  return receiptReceived.Equals(receiptSold);
}

bool EcfState::IsFirmwareAtLeast(const char version[6]) const {
  return std::memcmp(firmwareVersion, version, sizeof firmwareVersion) >= 0;
}

void EcfState::AppendMfCounterHead(CommandRecord* record) const {
  if (record->length > CommandRecord::kCommandCapacity - kCounterHeadSize) return;
  std::memcpy(record->command + record->length, identification.mfCounterHead, kCounterHeadSize);
  record->length = static_cast<u16>(record->length + kCounterHeadSize);
}

void EcfState::RestoreMfCounterHead(const CommandRecord* record) {
  if (record->length < kCounterHeadSize || record->length > CommandRecord::kCommandCapacity) return;
  std::memcpy(identification.mfCounterHead, record->command + record->length - kCounterHeadSize,
              kCounterHeadSize);
}

// ---------------------------------------------------------------------------
// CrcBlock988 and TimeRecord guards

void CrcBlock988::Clear() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

u32 CrcBlock988::ComputeCrc() const {
  return Crc32(reinterpret_cast<const u8*>(this) + sizeof crc,
               static_cast<u16>(sizeof *this - sizeof crc));
}

bool CrcBlock988::IsValid() const {
  if (crc == ComputeCrc()) return true;
  return crc == StableValue([this] { return ComputeCrc(); });
}

void CrcBlock988::CopyLastReducaoZ(const EcfState& state) {
  cro = state.cro;
  crz = state.crz;
  coo = state.coo;
  gnf = state.gnf;
  ccf = state.ccf;
  grg = state.grg;
  cfd = state.cfd;
  std::memcpy(&dayCounters, reinterpret_cast<const u8*>(&state) + kDayCountersOffset,
              sizeof dayCounters);
  dayFiscalTotals = state.dayFiscalTotals;
  dayNonFiscalTotals = state.dayNonFiscalTotals;
  std::memcpy(taxRates, state.taxRates, sizeof taxRates);
  dayStart = state.dayStart;
}
