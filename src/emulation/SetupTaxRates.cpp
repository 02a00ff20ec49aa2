// Programming of the tax rates, the non-fiscal totalizers, the management
// reports and the payment methods: validate and apply (the renders are in
// SetupTaxRatesRender.cpp).
//
//   code  command                       parameters (record bytes)
//   07    ProgramTaxRate                14..17 rate (hundredths of %), 18 kind (odd = ISSQN)
//   24    ProgramTaxRateTable           14 count (a byte), 15..78 16 x 4 digits
//   26    ProgramTaxRateKinds           14..29 one kind character per rate
//   28    ProgramNonFiscalTotalizer     14..15 number 01..28, 16.. name (19 or 15)
//   52    ProgramManagementReportName   14..15 number 02..30, 16..32 name
//   49    ProgramPaymentMethods         from 14: methods 2..20, 16 or 17 bytes each
//
// A refused command changes nothing; every apply re-checks the indexes it
// uses, since a replayed record reaches it without the live checks.
#include <cstring>

#include "emulation/SetupCommon.h"
#include "format/FieldHelpers.h"
#include "state/EcfState.h"

namespace {

// Checks and stores the tax rates, totalizer names, report names and payment methods. Each
// validate method runs the common check first and returns 0 to accept or a reply number to refuse;
// the matching apply method writes the tables of EcfState. Rates fill the table from the front,
// with taxRateCount as the number in use, while names sit in numbered slots where a zero first
// byte means free. Outside replay the apply methods blank the tail of a name in the record itself
// before copying it, so the live duplicate checks compare 15 bytes only.
constexpr u32 kReplyWrongLength = 3;
constexpr u32 kReplyNotDigits = 98;
constexpr u32 kReplyNotPrintable = 97;

constexpr u8 kMaxRates = static_cast<u8>(kTaxRateSlots);
constexpr char kCashMethod[16] = {'D', 'i', 'n', 'h', 'e', 'i', 'r', 'o',
                                  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
constexpr std::size_t kMethodEntrySize = sizeof(PaymentMethodEntry);  // 17
constexpr u16 kShortMethodEntry = 16;

// Clamps the count so that a loop over the rates in use cannot run past the table.
u8 RateCount(const EcfState& s) { return s.taxRateCount < kMaxRates ? s.taxRateCount : kMaxRates; }

bool IsSet(const char* entry) { return entry[0] != 0; }

// The form of a payment-method list: 16-byte entries when length - 2 is not
// a multiple of 17.
struct MethodList {
  u16 entrySize;
  u16 count;
};

// The entry size is inferred from the body alone: 34 bytes are two entries of 17, while 48 leave a
// remainder with 17 and so are three of 16. A body of 272 divides by both and is read as sixteen
// long entries. The division drops an incomplete last entry, which the validation refuses for the
// short form.
MethodList MethodListOf(const CommandRecord* record) {
  const u16 body = RecordSpan(record, 14);
  const u16 size = body % kMethodEntrySize != 0 ? kShortMethodEntry : kMethodEntrySize;
  return {size, static_cast<u16>(body / size)};
}

}  // namespace

// 07 -------------------------------------------------------------------------

u32 EcfState::ValidateProgramTaxRate(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  if (record->length != 7) return kReplyWrongLength;
  // The fifth character is the kind, so it too must be a digit.
  if (!IsDecimalText(RecordText(record, 14), 5)) return kReplyNotDigits;
  const bool issqn = IsOddParameter(*RecordByte(record, 18));
  const bool imBlank = IsBlankField(identification.im, sizeof identification.im);
  // Outside replay an ISSQN rate needs a municipal registration (im) and any other rate needs ie;
  // replay skips this because the record was already carried out.
  if (replayMode == 0) {
    if (imBlank && issqn) return 209;
    if (IsBlankField(identification.ie, sizeof identification.ie) && !issqn) return 206;
  }
  // Applies in replay too. With fifteen rates that are all ISSQN, a sixteenth ISSQN rate gets 205
  // and one of the other kind passes, so a full table holds both kinds whenever im is filled.
  if (taxRateCount == kMaxRates - 1 && !imBlank) {
    bool allOfKind = true;
    for (u8 i = 0; i < kMaxRates - 1; ++i) {
      if ((taxRates[i].issqn != 0) != issqn) allOfKind = false;
    }
    if (allOfKind) return issqn ? 205 : 206;  // the sixteenth must be of the other kind
  }
  if (taxRateCount >= kMaxRates) return 5;
  return 0;
}

bool EcfState::ApplyProgramTaxRate(CommandRecord* record) {
  if (taxRateCount >= kMaxRates) return false;
  TaxRateEntry& entry = taxRates[taxRateCount];
  // The rate is kept in hundredths of a percent: the digits 1800 are stored as 1800 and mean
  // 18.00%. The slot is filled before the count takes it in.
  entry.rate = ParseDecimalDigits(RecordByte(record, 14), 4);
  entry.issqn = IsOddParameter(*RecordByte(record, 18)) ? 1 : 0;
  ++taxRateCount;
  return true;
}

// 24 -------------------------------------------------------------------------

u32 EcfState::ValidateProgramTaxRateTable(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  if (record->length != 67) return kReplyWrongLength;
  // All 64 characters must be digits whatever the count, so a table of three rates still needs 52
  // filler digits.
  if (IsDecimalText(RecordText(record, 15), 64) && *RecordByte(record, 14) <= kMaxRates) return 0;
  return kReplyNotDigits;
}

bool EcfState::ApplyProgramTaxRateTable(CommandRecord* record) {
  const u8 count = *RecordByte(record, 14);
  // Refused before the first slot is touched, so a bad count leaves the old table whole.
  if (count > kMaxRates) return false;
  for (u8 i = 0; i < kMaxRates; ++i) {
    // Slots past the count are set to 0, so no old rate survives behind a shorter table. With
    // count 2 and digits 07001200, slot 0 gets 700, slot 1 gets 1200 and the other fourteen get 0.
    taxRates[i].rate = i < count ? ParseDecimalDigits(RecordByte(record, 15 + 4 * i), 4) : 0;
  }
  taxRateCount = count;  // the ISSQN flags stay as they are
  return true;
}

// 26 -------------------------------------------------------------------------

u32 EcfState::ValidateProgramTaxRateKinds(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  if (record->length != 18) return kReplyWrongLength;
  const u8* kinds = RecordByte(record, 14);
  bool anyOdd = false;
  bool anyEven = false;
  // The conditional picks which flag to set. All sixteen characters are looked at, including those
  // beyond the programmed rates.
  for (u8 i = 0; i < kMaxRates; ++i) (IsOddParameter(kinds[i]) ? anyOdd : anyEven) = true;
  const bool imBlank = IsBlankField(identification.im, sizeof identification.im);
  const bool ieBlank = IsBlankField(identification.ie, sizeof identification.ie);
  if (replayMode == 0) {
    if (imBlank && anyOdd) return 209;
    if (ieBlank && anyEven) return 4;
  }
  if (imBlank) return 0;
  // The check for both kinds matters only when both registrations are filled; the model feature or
  // a filled cnpj then switches it on. It bites at a full table of sixteen, where one kind alone
  // gets 207.
  const bool lastCheck =
      !ieBlank && (CurrentModelHas(*this, "CONV_29_07") ||
                   !IsBlankField(identification.cnpj, sizeof identification.cnpj));
  if (lastCheck && taxRateCount == kMaxRates && !(anyOdd && anyEven)) return 207;
  return 0;
}

bool EcfState::ApplyProgramTaxRateKinds(CommandRecord* record) {
  const u8* kinds = RecordByte(record, 14);
  // Characters beyond the rates in use are ignored.
  for (u8 i = 0; i < RateCount(*this); ++i) taxRates[i].issqn = IsOddParameter(kinds[i]) ? 1 : 0;
  return true;
}

// 28 -------------------------------------------------------------------------

u32 EcfState::ValidateProgramNonFiscalTotalizer(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  if (record->length != 23 && record->length != 19) return kReplyWrongLength;
  // A leading '#' stands for '0' and is replaced in the record, so #5 is 05 for the apply and
  // render methods too.
  if (*RecordByte(record, 14) == '#') *RecordByte(record, 14) = '0';
  if (!IsDecimalText(RecordText(record, 14), 2)) return kReplyNotDigits;
  const u16 nameLength = static_cast<u16>(record->length - 4);
  const char* name = RecordText(record, 16);
  if (!IsPrintableText(RecordByte(record, 16), nameLength)) return kReplyNotPrintable;
  // Only the name bytes the command carries count (15 in the short form).
  if (IsBlankField(name, nameLength)) return 111;
  const u8 n = ParseTwoDigits(RecordText(record, 14));
  if (n == 0 || n > kNonFiscalTotalizers) return 102;
  // A slot that already has a name can be renamed only in intervention mode.
  if (IsSet(nonFiscalTotalizerNames[n - 1]) && !interventionMode) return 142;
  for (u16 j = 0; j < kNonFiscalTotalizers; ++j) {
    // The slot being programmed is skipped, so sending its own name again is no duplicate.
    if (j == n - 1 || !IsSet(nonFiscalTotalizerNames[j])) continue;
    if (std::memcmp(nonFiscalTotalizerNames[j], name, 15) == 0) return 6;
  }
  return 0;
}

bool EcfState::ApplyProgramNonFiscalTotalizer(CommandRecord* record) {
  const u8 n = ParseTwoDigits(RecordText(record, 14));
  if (n == 0 || n > kNonFiscalTotalizers) return false;
  // Bytes 31 to 34 are the last four of the 19 name bytes. The short form ends before them, so
  // without the blanks the copy below would store whatever lay behind the command.
  if (replayMode == 0) std::memset(RecordByte(record, 31), ' ', 4);
  std::memcpy(nonFiscalTotalizerNames[n - 1], RecordByte(record, 16), 19);
  return true;
}

// 52 -------------------------------------------------------------------------

u32 EcfState::ValidateProgramManagementReportName(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  if (record->length != 21) return kReplyWrongLength;
  if (!IsDecimalText(RecordText(record, 14), 2)) return kReplyNotDigits;
  const char* name = RecordText(record, 16);
  if (!IsPrintableText(RecordByte(record, 16), 17)) return kReplyNotPrintable;
  if (IsBlankField(name, 17)) return 111;
  const u8 n = ParseTwoDigits(RecordText(record, 14));
  if (n < 2 || n > kManagementReportSlots) return 105;  // report 01 keeps its name
  if (IsSet(managementReportNames[n - 1]) && !interventionMode) return 142;
  // Live names are stored with their last two bytes blanked, so only 15 bytes can tell them apart;
  // replay copies all 17 and compares all 17.
  const std::size_t compared = replayMode != 0 ? 17 : 15;
  for (u16 j = 0; j < kManagementReportSlots; ++j) {
    if (j == n - 1 || !IsSet(managementReportNames[j])) continue;
    if (std::memcmp(managementReportNames[j], name, compared) == 0) return 40;
  }
  return 0;
}

bool EcfState::ApplyProgramManagementReportName(CommandRecord* record) {
  const u8 n = ParseTwoDigits(RecordText(record, 14));
  if (n < 2 || n > kManagementReportSlots) return false;
  // Must come before the copy: it cuts a live name to the 15 bytes that the validation compared.
  if (replayMode == 0) std::memset(RecordByte(record, 31), ' ', 2);
  std::memcpy(managementReportNames[n - 1], RecordByte(record, 16), 17);
  return true;
}

// 49 -------------------------------------------------------------------------

u32 EcfState::ValidateProgramPaymentMethods(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  if (record->length < 2) return kReplyWrongLength;
  const MethodList list = MethodListOf(record);
  const bool shortForm = list.entrySize == kShortMethodEntry;
  if (shortForm && RecordSpan(record, 14) % kShortMethodEntry != 0) return kReplyWrongLength;

  // The programmed methods must come back unchanged, in their order.
  const u8* entries = RecordByte(record, 14);
  bool walkCompleted = true;
  // Slot 0 is not part of the list and the apply never writes it, so entry m - 1 of the command
  // belongs to slot m.
  for (u16 m = 1; m < kPaymentMethodSlots && walkCompleted; ++m) {
    const PaymentMethodEntry& method = paymentMethods[m];
    if (!IsSet(method.name)) continue;
    if (m - 1 >= list.count) {  // the list leaves a programmed method out
      walkCompleted = false;
      break;
    }
    const u8* entry = entries + (m - 1) * list.entrySize;
    if (std::memcmp(method.name, entry, 15) != 0) {
      walkCompleted = false;
    } else if (shortForm) {
      // A short entry has no flag byte and always stands for a linked method, so a stored method
      // that is not linked counts as changed.
      if (method.linked == 0) walkCompleted = false;
    } else if (IsOddParameter(entry[16]) != (method.linked != 0)) {
      walkCompleted = false;
    }
  }
  // Leaving out, renaming or relinking a programmed method is allowed only in intervention mode.
  if (!walkCompleted && !interventionMode) return 142;

  // The limits are the two leading bytes plus nineteen entries: 2 + 19 x 16 = 306 and 2 + 19 x 17
  // = 325.
  if (record->length > (shortForm ? 306 : 325)) return kReplyWrongLength;
  for (u16 k = 0; k < list.count; ++k) {
    const u8* entry = entries + k * list.entrySize;
    const char* name = reinterpret_cast<const char*>(entry);
    if (!IsPrintableText(entry, 16)) return kReplyNotPrintable;
    // The cash method may not appear in the list; all 16 characters must match, padding included.
    if (std::memcmp(name, kCashMethod, sizeof kCashMethod) == 0) return 78;
    if (IsBlankField(name, 16)) return 111;
    for (u16 later = static_cast<u16>(k + 1); later < list.count; ++later) {
      if (std::memcmp(name, entries + later * list.entrySize, 15) == 0) return 155;
    }
  }
  return 0;
}

bool EcfState::ApplyProgramPaymentMethods(CommandRecord* record) {
  const MethodList list = MethodListOf(record);
  const bool shortForm = list.entrySize == kShortMethodEntry;
  // The list replaces every method but slot 0, so slots beyond its end become free.
  std::memset(static_cast<void*>(&paymentMethods[1]), 0,
              sizeof(PaymentMethodEntry) * (kPaymentMethodSlots - 1));
  const u16 count = list.count < kPaymentMethodSlots - 1 ? list.count : kPaymentMethodSlots - 1;
  for (u16 k = 0; k < count; ++k) {
    u8* entry = RecordByte(record, 14) + k * list.entrySize;
    // Blanks the sixteenth character, which the duplicate check above does not compare.
    if (replayMode == 0) entry[15] = ' ';
    PaymentMethodEntry& method = paymentMethods[k + 1];
    std::memcpy(method.name, entry, sizeof method.name);
    method.linked = shortForm ? 1 : (IsOddParameter(entry[16]) ? 1 : 0);
  }
  return true;
}
