// Guards of the state: its CRC-32, the limits of its accumulators, the
// consistency of its sums after each replayed command, the firmware test and
// the fiscal-memory counter head carried in command records.
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "state/AmountHelpers.h"
#include "state/EcfState.h"
#include "format/Checksums.h"
#include "format/CommandRecord.h"
#include "platform/ModuleState.h"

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

// Whether each of count values stored one after another from bytes lies in
// 0 .. 2^49 - 1 (bits 49..95 clear): then none exceeds its limit, all of
// which lie above 2^49. One OR a value, where a comparison costs several; a
// negative value, or one near its limit, is left to the comparisons.
constexpr u32 kFarBelowBits = 49;
static_assert(kTotalizerLimit.w[2] == 0 && kTotalizerLimit.w[1] >= (1u << (kFarBelowBits - 32)));
static_assert(kDayGrossLimit.w[2] == 0 && kDayGrossLimit.w[1] > kTotalizerLimit.w[1]);

bool AllFarBelowLimits(const u8* bytes, std::size_t count) {
  u64 high = 0;
  for (std::size_t i = 0; i < count; ++i) {
    u64 upper = 0;  // words 1 and 2 of value i
    std::memcpy(&upper, bytes + i * sizeof(Int96) + sizeof(u32), sizeof upper);
    high |= upper;
  }
  return (high >> (kFarBelowBits - 32)) == 0;
}

template <typename Block>
const u8* BytesOf(const Block& block) {
  return reinterpret_cast<const u8*>(&block);
}

// The limits of the day's fiscal totalizers: gross, the partial totalizers
// and the adjustments and cancellations, which fill the block.
static_assert(sizeof(TotalizerBlock) == 29 * sizeof(Int96));
bool FiscalLimitsHold(const TotalizerBlock& day) {
  if (AllFarBelowLimits(BytesOf(day), sizeof day / sizeof(Int96))) return true;
  if (Exceeds(day.gross, kDayGrossLimit)) return false;
  for (const Int96& p : day.partial) {
    if (Exceeds(p, kTotalizerLimit)) return false;
  }
  for (const Int96* t : {&day.dt, &day.ds, &day.at, &day.as, &day.canT, &day.canS}) {
    if (Exceeds(*t, kTotalizerLimit)) return false;
  }
  return true;
}

// The non-fiscal totalizers up to the surcharges (the running total, last in
// the block, has no limit).
static_assert(offsetof(TotalizerBlockWide, runningTotal) == 33 * sizeof(Int96));
bool NonFiscalLimitsHold(const TotalizerBlockWide& wide) {
  if (AllFarBelowLimits(BytesOf(wide), offsetof(TotalizerBlockWide, runningTotal) / sizeof(Int96))) return true;
  for (const Int96& t : wide.total) {
    if (Exceeds(t, kTotalizerLimit)) return false;
  }
  for (const Int96* t : {&wide.sangria, &wide.suprimento, &wide.cancellations, &wide.discounts,
                         &wide.surcharges}) {
    if (Exceeds(*t, kTotalizerLimit)) return false;
  }
  return true;
}

bool MethodLimitsHold(const PaymentTotals& totals) {
  if (AllFarBelowLimits(BytesOf(totals), sizeof totals.methodTotal / sizeof(Int96))) return true;
  for (const Int96& t : totals.methodTotal) {
    if (Exceeds(t, kTotalizerLimit)) return false;
  }
  return true;
}

bool PartialsMakeNetSales(const TotalizerBlock& block) {
  return block.GetPartialSum().Equals(block.GetNetSales());
}

bool DayFiscalTotalsHold(const TotalizerBlock& day) { return FiscalLimitsHold(day) && PartialsMakeNetSales(day); }

// Most commands leave most blocks alone, and an item changes two of them:
// VerifyTotals remembers each block's verdict with a copy of the block's
// bytes and asks again whenever the bytes differ. The verdict is a function
// of those bytes alone, so it holds for any state, and is never stale.
template <typename Block>
class BlockVerdict {
 public:
  bool Of(const Block& block, bool (*check)(const Block&)) {
    if (!known_ || std::memcmp(&bytes_, &block, sizeof block) != 0) {
      std::memcpy(static_cast<void*>(&bytes_), &block, sizeof block);
      verdict_ = check(block);
      known_ = true;
    }
    return verdict_;
  }
  void Forget() { known_ = false; }

 private:
  bool known_ = false;
  bool verdict_ = false;
  Block bytes_;
};

BlockVerdict<TotalizerBlock> g_DayFiscalVerdict;
BlockVerdict<TotalizerBlockWide> g_DayNonFiscalVerdict;
BlockVerdict<PaymentTotals> g_DayMethodsVerdict;
BlockVerdict<TotalizerBlock> g_ReceiptVerdict;

void ForgetVerdicts() {
  g_DayFiscalVerdict.Forget();
  g_DayNonFiscalVerdict.Forget();
  g_DayMethodsVerdict.Forget();
  g_ReceiptVerdict.Forget();
}
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ForgetVerdicts);

}  // namespace

bool EcfState::AreTotalsWithinLimits() const {
  return !Exceeds(grandTotal, kGrandTotalLimit) && FiscalLimitsHold(dayFiscalTotals) &&
         NonFiscalLimitsHold(dayNonFiscalTotals) && MethodLimitsHold(dayPaymentTotals);
}

bool EcfState::VerifyTotals(u8 skip) const {
  if (skip) return true;
  // AreTotalsWithinLimits, and the partial totalizers of both fiscal blocks
  // against their net sale, each block's verdict remembered by its bytes.
  if (Exceeds(grandTotal, kGrandTotalLimit)) return false;
  if (!g_DayFiscalVerdict.Of(dayFiscalTotals, DayFiscalTotalsHold)) return false;
  if (!g_DayNonFiscalVerdict.Of(dayNonFiscalTotals, NonFiscalLimitsHold)) return false;
  if (!g_DayMethodsVerdict.Of(dayPaymentTotals, MethodLimitsHold)) return false;
  if (!g_ReceiptVerdict.Of(receiptTotals, PartialsMakeNetSales)) return false;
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
