/*
 * Turns the scrambled header of an ".rfd" file into an emulator state. A block is first
 * descrambled with the file offset it was stored at, and ParseRfdHeader then copies
 * identification, counters, tables and day totals from fixed positions into the state. Amounts are
 * stored as text and go through one parser, while most other fields are copied as raw bytes, so
 * the layout of EcfState must match the header.
 */
#include "reports/RfdFile.h"

#include <cstring>
#include <ctime>

#include "format/Checksums.h"
#include "format/Int96.h"
#include "platform/Settings.h"
#include "state/EcfState.h"

namespace {

// Chosen for this installation's writer; the settings may name others.
constexpr u8 kDefaultAddend = 0x3B;
constexpr u8 kDefaultSubtrahend = 0x51;
constexpr u8 kDefaultIncrement = 0x7D;

u8 SettingByte(const char* key, u8 def) {
  const long long v = platform::GetSettingInt("Rfd", key, def);
  // Only the low byte of a setting counts: 300 becomes 44 and -1 becomes 255.
  return static_cast<u8>(v & 0xFF);
}

// An amount text: an optional '-', digits with two implied decimals, cut at
// the first byte that is not a digit (a NUL ends a shorter text).
Int96 Amount(const u8* field) {
  // One byte more than the field, so a text that fills it still has room for the terminator.
  char text[kRfdAmountText + 1];
  u16 n = 0;
  for (u32 i = 0; i < kRfdAmountText; ++i) {
    const char c = static_cast<char>(field[i]);
    if (c >= '0' && c <= '9') {
      text[n++] = c;
    } else if (c == '-' && i == 0) {
      // A minus sign is taken only as the first character; anywhere else it ends the number.
      text[n++] = c;
    } else {
      break;
    }
  }
  text[n] = '\0';
  Int96 v;
  v.ParseDigitsTimes100(text, n);
  return v;
}

void Amounts(Int96* out, const u8* field, u32 count) {
  for (u32 i = 0; i < count; ++i) out[i] = Amount(field + i * kRfdAmountText);
}

// Exactly 17 bytes without a terminator, copied over the start of the first report name.
constexpr char kGeneralReport[17] = {'R', 'e', 'l', 'a', 't', '\xA2', 'r', 'i', 'o', ' ',
                                     'G', 'e', 'r', 'a', 'l', ' ', ' '};

}  // namespace

RfdScrambler RfdScrambler::FromSettings() {
  return RfdScrambler{SettingByte("ScramblerAddend", kDefaultAddend),
                      SettingByte("ScramblerSubtrahend", kDefaultSubtrahend),
                      SettingByte("ScramblerIncrement", kDefaultIncrement)};
}

// XORs the data with a byte sequence that depends only on the offset and the settings, so a second
// pass with the same values restores the input. The sequence starts anew at each call: a block
// must be passed whole, with its own offset. At offset 0x100 the first byte is XORed with 0 and
// the second with 1 + 0 = 1.
void DescrambleRfdBlock(u8* data, std::size_t length, u32 fileOffset, const RfdScrambler& s) {
  u8 k0 = static_cast<u8>(fileOffset);
  u8 k1 = static_cast<u8>(fileOffset >> 8);
  u8 k2 = static_cast<u8>(fileOffset >> 16);
  u8 k3 = static_cast<u8>(fileOffset >> 24);
  for (std::size_t i = 0; i < length; ++i) {
    data[i] ^= k0;
    // The next values are worked out from the old ones before any is stored. The exception is k3,
    // which builds on the new k0.
    const u8 newK0 = static_cast<u8>(k1 + k2);
    const u8 newK1 = static_cast<u8>(k2 + s.addend);
    const u8 newK2 = static_cast<u8>(k3 - s.subtrahend);
    k0 = newK0;
    k1 = newK1;
    k2 = newK2;
    k3 = static_cast<u8>(newK0 + s.increment);
  }
}

void DescrambleRfdBlock(u8* data, std::size_t length, u32 fileOffset) {
  DescrambleRfdBlock(data, length, fileOffset, RfdScrambler::FromSettings());
}

EcfTime RfdTimeToPackedDateTime(u64 time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local;
  // A time that cannot be converted, or a year outside 1970 to 2099, gives the zero time. The
  // conversion uses the local time zone of the machine.
  if (localtime_r(&t, &local) == nullptr) return EcfTime(0u);
  PackedDateTime p;
  const int year = local.tm_year + 1900;
  if (year < 1970 || year > 2099) return EcfTime(0u);
  p.Set(static_cast<u8>(local.tm_sec), static_cast<u8>(local.tm_min), static_cast<u8>(local.tm_hour),
        static_cast<u8>(local.tm_mday), static_cast<u8>(local.tm_wday), static_cast<u8>(local.tm_mon + 1),
        static_cast<u16>(year));
  return EcfTime(p);
}

void ParseRfdHeader(EcfState* state, const u8* h) {
  using namespace rfd;
  EcfIdentification& id = state->identification;
  std::memcpy(id.cnpj, h + kCnpj, 20);
  std::memcpy(id.ie, h + kIe, 20);
  std::memcpy(id.im, h + kIm, 20);
  std::memcpy(id.serialNumber, h + kSerial, 20);
  std::memcpy(id.brand, h + kBrand, 15);
  std::memcpy(id.model, h + kModel, 20);
  std::memcpy(id.ecfType, h + kEcfType, 7);
  id.printerKind = h[kPrinterKind];
  std::memcpy(id.taxpayerUf, h + kUf, 2);
  u16 user = 0;
  for (u32 i = 0; i < 4; ++i) {
    const u8 c = h[kUserNumber + i];
    // Characters that are not digits are skipped, not treated as an end: "1 2 " gives 12. Four
    // digits reach at most 9999, which fits the u16.
    if (c >= '0' && c <= '9') user = static_cast<u16>(user * 10 + (c - '0'));
  }
  id.mfCounterHead[10] = user;
  std::memcpy(state->firmwareVersion, h + kFirmware, 6);
  state->grandTotal = Amount(h + kGrandTotal);

  // The counters, the day counters and the tables lie in the header as the
  // state holds them.
  u8* bytes = reinterpret_cast<u8*>(state);
  // The 24 bytes run from cro over the members behind it, so their order and sizes in EcfState
  // must not change.
  std::memcpy(bytes + offsetof(EcfState, cro), h + kCounters, 24);
  std::memcpy(&state->nonFiscalCancelCount, h + kDayHead, 2);
  std::memcpy(&state->cfc, h + kDayHead + 2, 2);
  std::memcpy(state->conCounts, h + kConCounts, sizeof state->conCounts);
  std::memcpy(state->cerCounts, h + kCerCounts, sizeof state->cerCounts);
  std::memcpy(&state->cdc, h + kDayTail, 2);
  std::memcpy(&state->ccdNotIssuedCount, h + kDayTail + 2, 2);
  std::memcpy(&state->unusedDayCounter, h + kDayTail + 4, 2);
  std::memcpy(state->managementReportNames, h + kReportNames, sizeof state->managementReportNames);
  // A first report name that starts with a zero byte is replaced by the default name.
  if (h[kReportNames] == 0) std::memcpy(state->managementReportNames[0], kGeneralReport, sizeof kGeneralReport);
  std::memcpy(state->nonFiscalTotalizerNames, h + kTotalizerNames, sizeof state->nonFiscalTotalizerNames);
  state->taxRateCount = h[kRateCount];
  for (u32 i = 0; i < kTaxRateSlots; ++i) {
    const u8* e = h + kRates + 3 * i;
    // The rate is little-endian: bytes 0x08 and 0x07 give 0x0708 = 1800. The third byte is the
    // ISSQN mark.
    state->taxRates[i].rate = static_cast<u16>(e[0] | (e[1] << 8));
    state->taxRates[i].issqn = e[2];
    state->taxRates[i].unused = 0;
  }
  for (u32 i = 0; i < kPaymentMethodSlots; ++i) {
    const u8* e = h + kPaymentNames + kPaymentNameEntry * i;
    bool blank = true;
    // A slot counts as empty only when all 16 name bytes are blanks; its entry is then zeroed, so
    // nothing from an earlier state remains.
    for (u32 k = 0; k < 16; ++k) blank = blank && e[k] == ' ';
    PaymentMethodEntry& m = state->paymentMethods[i];
    if (blank) {
      std::memset(&m, 0, sizeof m);
      continue;
    }
    std::memcpy(m.name, e, 16);
    m.linked = m.name[0] != '\0' ? 1 : e[16];
  }
  std::memcpy(state->clicheText, h + kCliche, sizeof state->clicheText);
  std::memcpy(&state->ecfNumber, h + kEcfNumber, 2);
  std::memcpy(&state->storeNumber, h + kStoreNumber, 2);
  // Number 0 is not kept for the printer or the store; both fall back to 1.
  if (state->ecfNumber == 0) state->ecfNumber = 1;
  if (state->storeNumber == 0) state->storeNumber = 1;
  id.currencySymbol[0] = static_cast<char>(h[kCurrency]);
  id.currencySymbol[1] = static_cast<char>(h[kCurrency + 1]);
  std::memcpy(&state->unusedAfterStoreNumber, h + kCurrency, 2);
  state->lineSpacing = h[kOptions];
  state->cutFeedLines = h[kOptions + 1];
  state->autoZReductionDisabled = h[kOptions + 2];
  state->issDiscountBlocked = h[kDistinction];
  std::memcpy(state->reservedAfterOptions, h + kAfterDistinction, 41);

  TotalizerBlock& day = state->dayFiscalTotals;
  day.gross = Amount(h + kDayGross);
  Amounts(day.partial, h + kDayPartials, kPartialTotalizers);
  // Read as one run and then handed out by position, so the order of the assignments below is the
  // order in the header.
  Int96 adjustments[6];
  Amounts(adjustments, h + kDayAdjustments, 6);
  day.canT = adjustments[0];
  day.canS = adjustments[1];
  day.at = adjustments[2];
  day.as = adjustments[3];
  day.dt = adjustments[4];
  day.ds = adjustments[5];
  TotalizerBlockWide& nonFiscal = state->dayNonFiscalTotals;
  Amounts(nonFiscal.total, h + kNonFiscal, kNonFiscalTotalizers);
  Int96 wide[6];
  Amounts(wide, h + kNonFiscalTotals, 6);
  nonFiscal.sangria = wide[0];
  nonFiscal.suprimento = wide[1];
  nonFiscal.cancellations = wide[2];
  nonFiscal.discounts = wide[3];
  nonFiscal.surcharges = wide[4];
  nonFiscal.runningTotal = wide[5];
  Amounts(state->dayPaymentTotals.methodTotal, h + kPayments, kPaymentMethodSlots);
  Int96 tail[3];
  Amounts(tail, h + kPaymentsTail, 3);
  state->dayPaymentTotals.sumPaid = tail[0];
  state->dayPaymentTotals.change = tail[1];
  state->dayPaymentTotals.amountDue = tail[2];

  // The identification byte after the currency symbol (the unit decimals).
  id.mfUnitDecimals = 3;
  // Must stay the last step, so that the checksum is computed over the fields filled above.
  state->checksum = state->ComputeChecksum();
}
