// Non-fiscal receipts ("COMPROVANTE NÃO-FISCAL"): validation and apply of
// the opening 'M', the entries 'N', their cancellation 't', adjustment 'u'
// and adjustment cancellation 'v', the subtotal 'k', the subtotal adjustment
// 'l', the total 'n', the adjustment in one command 'O' (rewritten into the
// internal 0xB9), the adjustment and total 0xB9, the whole receipt in one
// command 0x19 and the cancellation 'Q'. The renders are in
// DocumentsNonFiscalRender.cpp.
//
// The receipt books amounts on the 28 programmable non-fiscal totalizers and
// on Sangria (index 28) and Suprimento (29), in the receipt's block and in
// the day's; every entry is also an item of the item ring (totalizer index,
// amount, discount, surcharge) counted by nonFiscalItemCount.
//
// Parameter layout (record bytes; amounts are digits with two decimals,
// percentages four digits with two decimals):
//
//   command  length     parameters from record byte 14
//   'M' 'Q'  2..141     consumer id (29), name (30), address (80)
//   'N'      18         nn (2, 1..30), amount (14)
//   't'      6          item (4)
//   'u'      10 / 14    'A'/'D', item (3), percentage (4) / amount (8)
//   'v'      6          'A'/'D', item (3)
//   'l'      7 / 17     'A'/'D' percentage (4) / 'a'/'d' amount (14)
//   'O'      7 11 17 31 kind + percentage, two percentages, kind + amount,
//                       two amounts (surcharge first)
//   0x19     18 + 30k   nn (2), amount (14), k x (method name 16, amount 14)
//   0xB9     52         two zero bytes, surcharge Int96, discount Int96
//
// Worked example: 'N' "01" "00000000001000" books 10,00 on totalizer 01;
// 'l' "D1000" then discounts 10 % of the receipt total, and 'n' books it
// through 0xB9 so that DESC ends at 1,00.
#include "emulation/DocumentsNonFiscal.h"

#include <cstring>
#include <initializer_list>

#include "emulation/CommandTable.h"
#include "emulation/DocumentHelpers.h"
#include "format/FieldHelpers.h"
#include "state/AmountHelpers.h"
#include "state/Counters.h"

namespace {

using nonfiscal::kSangria;
using nonfiscal::kSuprimento;
using nonfiscal::Total;

constexpr u8 kCodeOpen = 'M';
constexpr u8 kCodeEntry = 'N';
constexpr u8 kCodeCancel = 'Q';
constexpr u8 kCodeAdjustAndTotal = 0xB9;
constexpr u8 kCodePayment = 0xB2;
constexpr u8 kCodeClose = 0x22;
constexpr u16 kAdjustAndTotalLength = 52;
constexpr u16 kPaymentLength = 100;
constexpr u16 kConsumerLimit = 142;  // 'M' and 'Q' are shorter

constexpr u32 kReplyMissingName = 34;
constexpr u32 kReplyNoEntry = 35;
constexpr u32 kReplyPaymentsDiffer = 38;
constexpr u32 kReplyZeroAmount = 70;
constexpr u32 kReplyTooLarge = 71;
constexpr u32 kReplyAdjustmentTooLarge = 91;
constexpr u32 kReplyNotDigits = 98;
constexpr u32 kReplyBadTotalizer = 102;
constexpr u32 kReplyBadKind = 103;
constexpr u32 kReplyCashAdjusted = 104;
constexpr u32 kReplyBadAdjustment = 113;
constexpr u32 kReplyItemOutOfRange = 114;
constexpr u32 kReplyItemInactive = 115;
constexpr u32 kReplyAlreadySurcharged = 121;
constexpr u32 kReplyAlreadyDiscounted = 122;
constexpr u32 kReplyCashOnly = 161;
constexpr u32 kReplySubtotalGiven = 170;
constexpr u32 kReplyNoSubtotal = 171;
constexpr u32 kReplySurchargeGiven = 172;
constexpr u32 kReplyDiscountGiven = 173;
constexpr u32 kReplyZeroSurcharge = 174;
constexpr u32 kReplyZeroDiscount = 175;
constexpr u32 kReplyNoSurcharge = 181;
constexpr u32 kReplyNoDiscount = 182;
constexpr u32 kReplyNoItems = 184;
constexpr u32 kReplyCashItem = 186;
constexpr u32 kReplyCashItemCancel = 187;
constexpr u32 kReplyCashWithConsumer = 202;
constexpr u32 kReplyNotPrintable = 97;
constexpr u32 kReplyNoMethod = 20;


// Several checks below run only when this holds. In a replay mode they are left out, so a record
// that a live command would have refused for that reason still goes through.
bool IsLive(const EcfState& s) { return s.replayMode == 0; }

// Sangria and Suprimento stand alone on a receipt. Once either count is non-zero, 'N' refuses a
// further entry and the subtotal adjustments are refused too.
bool HasCashEntry(const EcfState& s) {
  return s.nonFiscalConCounts[kSangria] != 0 || s.nonFiscalConCounts[kSuprimento] != 0;
}


Int96 ReceiptTotal(const EcfState& s) { return s.receiptNonFiscalTotals.GetTotal(); }

// Books amount on total i of the day's and the receipt's block.
void AddToTotal(EcfState& s, u8 i, const Int96& amount) {
  // The two blocks move together so that the day can later be corrected by the receipt's own
  // figures. A cancellation passes a negative amount. The running total is not touched here, so
  // callers that change it do so themselves.
  Total(s.dayNonFiscalTotals, i) += amount;
  Total(s.receiptNonFiscalTotals, i) += amount;
}

// The percentage (record bytes 15..18) times base, with 'l' and 'O' of
// length 7.
Int96 PercentOf(const CommandRecord* record, std::size_t at, const Int96& base) {
  // The position is a record byte and covers four digits with two decimals, so "1000" is 10,00 %
  // and a base of 10,00 gives 1,00. 'O' of length 11 also calls this with 19 for its second
  // percentage.
  return base.MultiplyDecimal(RecordNumber(record, at, 4));
}

// An item number of the receipt that the ring still holds: the checks of
// 't', 'u' and 'v' (114 out of range, 115 not active). Item 0 is out of
// range (the position rule would read it as item 1).
u32 CheckItem(const EcfState& s, u16 n) {
  const u16 count = s.nonFiscalItemCount;
  // The newest item has number count, so count - n is its age in the ring. An item that is
  // kItemRingSlots or more behind has been overwritten, and its slot now belongs to a later item.
  // The range is tested before IsItemActive so that a bad number is not looked up.
  if (n == 0 || n > count || count - n >= kItemRingSlots) return kReplyItemOutOfRange;
  if (!s.IsItemActive(count, n)) return kReplyItemInactive;
  return 0;
}

// One item as read from the ring. The total is the net figure: 'u' stores it after its discount or
// surcharge, so an item of 10,00 with 1,00 discount reads as total 9,00 and discount 1,00. Callers
// test the slot against kNoItemSlot before they use the rest.
struct ItemView {
  u16 slot = kNoItemSlot;
  u8 totalizer = 0;
  Int96 total{0};
  Int96 discount{0};
  Int96 surcharge{0};
};

// The item count is passed along because GetItem finds the slot from the count and the item number
// together. Item n must therefore be read with the count as it stands now.
ItemView ReadItem(const EcfState& s, u16 n) {
  ItemView item;
  item.slot = s.GetItem(s.nonFiscalItemCount, n, &item.totalizer, &item.total, &item.discount,
                        &item.surcharge);
  return item;
}

// Used by the cancellations, after which the last booked amount no longer stands.
void ClearMark(EcfState& s) { std::memset(&s.lastDocumentMark, 0, sizeof s.lastDocumentMark); }

u8 UpperKind(u8 c) { return (c >= 'a' && c <= 'z') ? static_cast<u8>(c - 'a' + 'A') : c; }

}  // namespace

namespace nonfiscal {

// Decides whether a second subtotal adjustment is taken of the total as changed by the first or of
// the plain total. With 10 % surcharge and 10 % discount on 100,00 the discount is 11,00 with the
// feature and 10,00 without it.
bool AdjustmentFeature(const EcfState& s) { return receipt::StateHasAdjustmentTreatment(s); }

// Splits the consumer bytes of 'M' or 'Q' into id, name and address. The record is changed on the
// way: the bytes behind its length are zeroed and control characters in the fields are blanked in
// place.
ConsumerFields::ConsumerFields(CommandRecord* record) {
  const u16 length = CommandLength(record);
  // The three fields end at command byte 2 + 59 + 80 = 141, which is kConsumerLimit - 1. Zeroing
  // from the length up to there makes a field that was not sent read as empty instead of as bytes
  // left in the buffer.
  if (length < kConsumerLimit - 1) std::memset(record->command + length, 0, kConsumerLimit - 1 - length);
  std::memset(this, 0, sizeof *this);
  u8* fields = record->command + 2;
  struct Field { char* out; std::size_t offset; std::size_t size; };
  for (const Field& f : {Field{id, 0, 29}, Field{name, 29, 30}, Field{address, 59, 80}}) {
    u8* text = fields + f.offset;
    // A field that starts with a zero byte counts as absent and is copied as it is, so that it
    // stays empty.
    if (text[0] != 0) BlankControlChars(text, static_cast<u16>(f.size));
    std::memcpy(f.out, text, f.size);
  }
}

// Reads the surcharge from where MakeAdjustAndTotal put it, as raw Int96 bytes and not digits.
// memcpy is used because the command area gives no alignment for an Int96.
Int96 AdjustSurcharge(const CommandRecord* record) {
  Int96 v;
  std::memcpy(&v, record->command + 4, sizeof v);
  return v;
}

Int96 AdjustDiscount(const CommandRecord* record) {
  Int96 v;
  std::memcpy(&v, record->command + 16, sizeof v);
  return v;
}

// Turns a record into the internal 0xB9 in place. The surcharge takes command bytes 4 to 15 and
// the discount 16 to 27. The ESC byte is saved first because the memset wipes the area. The two
// amounts must not refer to bytes inside this record, or they would be zeroed before they are
// copied.
void MakeAdjustAndTotal(CommandRecord* record, const Int96& surcharge, const Int96& discount) {
  const u8 esc = record->command[0];
  std::memset(record->command, 0, kAdjustAndTotalLength);
  record->command[0] = esc;
  record->command[1] = kCodeAdjustAndTotal;
  std::memcpy(record->command + 4, &surcharge, sizeof surcharge);
  std::memcpy(record->command + 16, &discount, sizeof discount);
  record->length = kAdjustAndTotalLength;
}

bool IsCashEntry(const CommandRecord* record) {
  // The command counts totalizers from 1, so "29" is Sangria at index 28 and "30" is Suprimento at
  // index 29. Only the digit forms are recognised; "SA" and "SU" of 0x19 match after its apply has
  // rewritten them.
  const char* nn = RecordText(record, 14);
  return (nn[0] == '2' && nn[1] == '9') || (nn[0] == '3' && nn[1] == '0');
}

// Expands a one-command receipt into the single commands it stands for, in the order open, entry,
// total, payments, close. Nothing is applied here; the caller runs the records one after the
// other. With five payments this makes nine records, which the sequence must have room for.
void BuildEntrySequence(const CommandRecord* record, bool withPayments, const EcfState& state,
                        EntrySequence* out) {
  out->count = 0;
  // Each record starts fresh and takes only the times and the ESC byte from the source, so that
  // the re-created steps carry the time of the original command.
  auto next = [&](u8 code, u16 length) -> CommandRecord& {
    CommandRecord& r = out->records[out->count++];
    r = CommandRecord();
    r.time = record->time;
    r.documentTime = record->documentTime;
    r.command[0] = record->command[0];
    r.command[1] = code;
    r.length = length;
    return r;
  };
  next(kCodeOpen, 2);
  CommandRecord& entry = next(kCodeEntry, 18);
  std::memcpy(entry.command + 2, record->command + 2, 16);  // nn and the amount
  // No amounts are written, so the receipt is totalled without surcharge or discount as long as a
  // fresh record has a zeroed command area.
  next(kCodeAdjustAndTotal, kAdjustAndTotalLength);
  if (withPayments) {
    // Behind the 18 bytes of the entry each payment takes 30 bytes. A length of 78 gives (78 - 18)
    // / 30 = 2 payments. The limit of five agrees with the validator, which refuses a length of
    // 169 or more.
    const u16 payments = static_cast<u16>((CommandLength(record) - 18) / 30);
    for (u16 p = 0; p < payments && p < 5; ++p) {
      const std::size_t at = 30 + 30u * p;  // record byte of the method name
      char name[16];
      CopyRecordField(record, at, name, sizeof name);
      const i16 method = state.FindPaymentMethod(name);
      CommandRecord& pay = next(kCodePayment, kPaymentLength);
      // A name that is not found falls back to method 0. In a validated 0x19 record this does not
      // arise, because an unknown name is refused with 20.
      pay.command[2] = method < 0 ? 0 : static_cast<u8>(method);
      const Int96 amount = RecordAmount(record, at + 16);
      std::memcpy(pay.command + 4, &amount, sizeof amount);
      pay.command[16] = 1;  // one instalment
    }
  }
  next(kCodeClose, 2);
}

}  // namespace nonfiscal

// 'M' ------------------------------------------------------------------------------

u32 EcfState::ValidateOpenNonFiscalReceipt(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  return record->length >= kConsumerLimit ? kReplyMalformed : kReplyAccepted;
}

// Starts a new receipt: takes its COO and GNF, wipes what the previous receipt left and marks this
// one as open. The day's totals are left alone.
bool EcfState::ApplyOpenNonFiscalReceipt(CommandRecord* record) {
  // A length of 3 or more means that consumer data came with the opening. The entry validator
  // reads this byte to refuse Sangria and Suprimento with 202 in that case.
  g_ReceiptScratch[0] = record->length >= 3 ? 1 : 0;
  IncrementSixDigitCounter(coo);
  IncrementSixDigitCounter(gnf);
  nonFiscalReceiptOpen = 1;
  documentsSinceZ = 1;
  // Both receipt areas are cleared as raw byte ranges of this object. A field that lies inside
  // either range has to be set after these lines, or its value is lost.
  std::memset(reinterpret_cast<u8*>(this) + kFiscalReceiptAreaOffset, 0, kFiscalReceiptAreaSize);
  std::memset(reinterpret_cast<u8*>(this) + kNonFiscalReceiptAreaOffset, 0, kNonFiscalReceiptAreaSize);
  std::memset(static_cast<void*>(&receiptPaymentTotals), 0, sizeof receiptPaymentTotals);
  // These are the numbers just taken, one higher than those of the document before. The
  // cancellation compares the COO with nonFiscalCoo to see whether the receipt is still the last
  // document.
  nonFiscalCoo = coo;
  nonFiscalGnf = gnf;
  discountAfterSurcharge = 0;
  surchargeAfterDiscount = 0;
  subtotalSurchargePercent = Int96(0);
  subtotalDiscountPercent = Int96(0);
  std::memset(receiptTotalizerUsed, 0, sizeof receiptTotalizerUsed);
  SetDayStartIfUnset(record->time);
  receipt::ResetPendingAdjustments(*this);
  subtotalUnadjusted = 0;
  return true;
}

// 'N' ------------------------------------------------------------------------------

u32 EcfState::ValidateNonFiscalEntry(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  // A subtotal alone does not close the receipt for entries. Only once 'l' has adjusted it, which
  // clears subtotalUnadjusted, is another 'N' refused.
  if (subtotalIssued && !subtotalUnadjusted) return kReplySubtotalGiven;
  if (record->length != 18) return kReplyMalformed;
  if (!RecordDigits(record, 14, 16)) return kReplyNotDigits;
  const u16 nn = ParseDecimalDigits(record->command + 2, 2);
  if (nn == 0) return kReplyBadTotalizer;
  if (IsLive(*this) && g_ReceiptScratch[0] && (nn == 29 || nn == 30)) return kReplyCashWithConsumer;
  if (nn >= 31) return kReplyBadTotalizer;
  // Sangria and Suprimento must be the first entry, and the next line refuses whatever would
  // follow them. With one item already booked, "29" replies 161.
  if ((nn == 29 || nn == 30) && nonFiscalItemCount != 0) return kReplyCashOnly;
  if (HasCashEntry(*this)) return kReplyCashOnly;
  // Only the programmable totalizers need a name. The two numbers above them have no entry in the
  // name table, so the range test must come first.
  if (nn <= kNonFiscalTotalizers && nonFiscalTotalizerNames[nn - 1][0] == 0) return kReplyMissingName;
  if (RecordAmount(record, 16).IsZero()) return kReplyZeroAmount;
  return kReplyAccepted;
}

// Books the entry on the day and the receipt, then adds it to the item ring. For "01" and
// "00000000001000" the index is 0 and the amount 10,00, held as 100000 in the four-decimal scale.
bool EcfState::ApplyNonFiscalEntry(CommandRecord* record) {
  const u16 nn = ParseDecimalDigits(record->command + 2, 2);
  // Tested again because the number becomes an array index and an apply may be reached without the
  // live checks.
  if (nn == 0 || nn > nonfiscal::kTotalizers) return false;
  const u8 i = static_cast<u8>(nn - 1);
  const Int96 amount = RecordAmount(record, 16);
  AddToTotal(*this, i, amount);
  receiptNonFiscalTotals.runningTotal += amount;
  IncrementFourDigitCounter(conCounts[i]);
  IncrementFourDigitCounter(nonFiscalConCounts[i]);
  IncrementFourDigitCounter(nonFiscalItemCount);
  lastDocumentMark.Set(coo, amount);
  AddItem(i, amount, Int96(0), Int96(0));
  // A new entry makes an earlier subtotal out of date, so its state is dropped together with any
  // pending adjustment.
  subtotalUnadjusted = 0;
  receipt::ResetPendingAdjustments(*this);
  return true;
}

// 't' ------------------------------------------------------------------------------

u32 EcfState::ValidateCancelNonFiscalItem(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (!RecordDigits(record, 14, 4)) return kReplyNotDigits;
  // Stricter than 'N': after a subtotal no item may be cancelled, even when the subtotal has not
  // been adjusted.
  if (subtotalIssued) return kReplySubtotalGiven;
  return CheckItem(*this, ParseDecimalDigits(record->command + 2, 4));
}

bool EcfState::ApplyCancelNonFiscalItem(CommandRecord* record) {
  // The item is read before CancelItem changes its slot; the amounts needed below come from this
  // copy.
  const ItemView item = ReadItem(*this, ParseDecimalDigits(record->command + 2, 4));
  if (item.slot == kNoItemSlot || item.totalizer >= nonfiscal::kTotalizers) return false;
  CancelItem(item.slot);
  AddToTotal(*this, item.totalizer, -item.total);
  // The stored total is net of the discount, so the discount is added back to get the gross value.
  // An item of 10,00 with 1,00 discount takes 9,00 off its totalizer, adds 10,00 to the
  // cancellations and takes 1,00 off the discounts.
  const Int96 cancelled = item.total + item.discount;
  dayNonFiscalTotals.cancellations += cancelled;
  receiptNonFiscalTotals.cancellations += cancelled;
  dayNonFiscalTotals.surcharges -= item.surcharge;
  receiptNonFiscalTotals.surcharges -= item.surcharge;
  dayNonFiscalTotals.discounts -= item.discount;
  receiptNonFiscalTotals.discounts -= item.discount;
  // The render prints the cancelled amount.
  SetScratchAmount(16, item.total);
  ClearMark(*this);
  return true;
}

// 'u' ------------------------------------------------------------------------------

u32 EcfState::ValidateNonFiscalItemAdjustment(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  const u16 length = record->length;
  if (length != 10 && length != 14) return kReplyMalformed;
  if (subtotalIssued) return kReplySubtotalGiven;
  const u8 kind = record->command[2];
  if (kind != 'A' && kind != 'D') return kReplyBadAdjustment;
  // Three digits of the item number and then eight of an amount or four of a percentage, hence 11
  // or 7.
  if (!RecordDigits(record, 15, length == 14 ? 11 : 7)) return kReplyNotDigits;
  if (length == 10 && RecordNumber(record, 18, 4).IsZero()) return kReplyBadAdjustment;
  const u16 n = ParseDecimalDigits(record->command + 3, 3);
  const u32 itemCheck = CheckItem(*this, n);
  if (itemCheck != 0) return itemCheck;
  const ItemView item = ReadItem(*this, n);
  if (item.totalizer >= kSangria) return kReplyCashItem;
  // An item may carry one surcharge and one discount at the same time, but not two of the same
  // kind. 'v' has to remove the first before another is given.
  if (kind == 'A' && !item.surcharge.IsZero()) return kReplyAlreadySurcharged;
  if (kind == 'D' && !item.discount.IsZero()) return kReplyAlreadyDiscounted;
  if (length == 14) {
    const Int96 amount = RecordAmount(record, 18, 8);
    // Applies to both kinds, so a surcharge too must stay below the item's total. A discount of
    // exactly the total is refused, because it would leave the item at zero.
    if (amount >= item.total) return kReplyAdjustmentTooLarge;
    if (amount.IsZero()) return kReplyBadAdjustment;
    return kReplyAccepted;
  }
  if (!IsLive(*this)) return kReplyAccepted;
  // A percentage that is not zero can still come to nothing on a very small item. This is refused
  // only for live commands.
  if (item.total.MultiplyDecimal(RecordNumber(record, 18, 4)).IsZero()) return kReplyBadAdjustment;
  return kReplyAccepted;
}

// Changes the item's net total, its totalizer and the running total by the same amount. The
// percentage is taken of the item's present total: after a discount of 10 % on 10,00 a surcharge
// of 10 % is 0,90.
bool EcfState::ApplyNonFiscalItemAdjustment(CommandRecord* record) {
  const u8 kind = record->command[2];
  const u16 n = ParseDecimalDigits(record->command + 3, 3);
  const ItemView item = ReadItem(*this, n);
  if (item.slot == kNoItemSlot || item.totalizer >= nonfiscal::kTotalizers) return false;
  // Hands the values to the render: the kind at 0, the item number at 2, the percentage at 4 and
  // the amount at 16. The percentage stays zero when the command gave an amount.
  std::memset(g_ReceiptScratch, 0, 28);
  g_ReceiptScratch[0] = kind;
  SetScratchU16(2, n);
  Int96 amount(0);
  if (record->length == 10) {
    const Int96 percent = RecordNumber(record, 18, 4);
    amount = item.total.MultiplyDecimal(percent);
    SetScratchAmount(4, percent);
  } else {
    amount = RecordAmount(record, 18, 8);
  }
  SetScratchAmount(16, amount);
  Int96 newTotal = item.total;
  if (kind == 'D') {
    AddToTotal(*this, item.totalizer, -amount);
    newTotal -= amount;
    receiptNonFiscalTotals.runningTotal -= amount;
    dayNonFiscalTotals.discounts += amount;
    receiptNonFiscalTotals.discounts += amount;
  } else {
    AddToTotal(*this, item.totalizer, amount);
    dayNonFiscalTotals.surcharges += amount;
    receiptNonFiscalTotals.surcharges += amount;
    newTotal += amount;
    receiptNonFiscalTotals.runningTotal += amount;
  }
  SetItemAdjustment(item.slot, kind, newTotal, amount);
  lastDocumentMark.Set(coo, amount);
  return true;
}

// 'v' ------------------------------------------------------------------------------

u32 EcfState::ValidateCancelNonFiscalItemAdjustment(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (record->length != 6) return kReplyMalformed;
  if (subtotalIssued) return kReplySubtotalGiven;
  // The kind is written back in upper case, so the lower-case letters are accepted and later
  // readers of the record see one form.
  record->command[2] = UpperKind(record->command[2]);
  const u8 kind = record->command[2];
  if (kind != 'A' && kind != 'D') return kReplyBadAdjustment;
  if (!RecordDigits(record, 15, 3)) return kReplyNotDigits;
  if (nonFiscalItemCount == 0) return kReplyNoItems;
  const u16 n = ParseDecimalDigits(record->command + 3, 3);
  const u32 itemCheck = CheckItem(*this, n);
  if (itemCheck != 0) return itemCheck;
  const ItemView item = ReadItem(*this, n);
  if (item.totalizer >= kSangria) return kReplyCashItemCancel;
  if (kind == 'A' && item.surcharge.IsZero()) return kReplyNoSurcharge;
  if (kind == 'D' && item.discount.IsZero()) return kReplyNoDiscount;
  return kReplyAccepted;
}

// Undoes 'u' by moving the amount stored with the item back. No percentage is worked out again, so
// the result is exact whatever rounding 'u' made.
bool EcfState::ApplyCancelNonFiscalItemAdjustment(CommandRecord* record) {
  const u8 kind = UpperKind(record->command[2]);
  const u16 n = ParseDecimalDigits(record->command + 3, 3);
  const ItemView item = ReadItem(*this, n);
  if (item.slot == kNoItemSlot || item.totalizer >= nonfiscal::kTotalizers) return false;
  std::memset(g_ReceiptScratch, 0, 28);
  g_ReceiptScratch[0] = kind;
  SetScratchU16(2, n);
  Int96 newTotal = item.total;
  if (kind == 'D') {
    SetScratchAmount(16, item.discount);
    AddToTotal(*this, item.totalizer, item.discount);
    newTotal += item.discount;
    receiptNonFiscalTotals.runningTotal += item.discount;
    dayNonFiscalTotals.discounts -= item.discount;
    receiptNonFiscalTotals.discounts -= item.discount;
  } else {
    SetScratchAmount(16, item.surcharge);
    AddToTotal(*this, item.totalizer, -item.surcharge);
    dayNonFiscalTotals.surcharges -= item.surcharge;
    receiptNonFiscalTotals.surcharges -= item.surcharge;
    newTotal -= item.surcharge;
    receiptNonFiscalTotals.runningTotal -= item.surcharge;
    // A withdrawn surcharge is also counted as a cancellation; a withdrawn discount is not.
    // Removing a surcharge of 2,00 from an item of 12,00 leaves 10,00 and adds 2,00 to the
    // cancellations.
    dayNonFiscalTotals.cancellations += item.surcharge;
    receiptNonFiscalTotals.cancellations += item.surcharge;
  }
  SetItemAdjustment(item.slot, kind, newTotal, Int96(0));
  ClearMark(*this);
  return true;
}

// 'k' ------------------------------------------------------------------------------

u32 EcfState::ValidateNonFiscalSubtotal(CommandRecord* record) {
  if (record->length != 2) return kReplyMalformed;
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (subtotalIssued) return kReplySubtotalGiven;
  if (nonFiscalItemCount == 0) return kReplyNoEntry;
  // This happens, for example, when the items have been cancelled one by one. In replay the record
  // stays a subtotal.
  if (IsLive(*this) && ReceiptTotal(*this).IsZero()) {
    // Nothing left to pay: the subtotal becomes the cancellation.
    record->command[1] = kCodeCancel;
    // Without parameters the cancellation has no consumer data. The reply is then the one of 'Q',
    // and the record goes on as that command.
    record->length = 2;
    return ValidateCommand(record);
  }
  return kReplyAccepted;
}

bool EcfState::ApplyNonFiscalSubtotal(CommandRecord* /*record*/) {
  // The reset comes first because it may clear the subtotal flags that are set right after it.
  receipt::ResetPendingAdjustments(*this);
  subtotalIssued = 1;
  subtotalUnadjusted = 1;
  lastDocumentMark.Set(coo, ReceiptTotal(*this));
  return true;
}

// 'l' ------------------------------------------------------------------------------

namespace {

// The amount of an 'l' record: the percentage of its base (length 7) or the
// amount itself (length 17). With the adjustment feature a discount is
// taken of the total plus the effective surcharge and a surcharge of the
// total less the discount.
Int96 SubtotalAdjustmentAmount(const EcfState& s, const CommandRecord* record) {
  const u8 kind = record->command[2];
  if (record->length == 17) return RecordAmount(record, 15);
  // Example with a total of 100,00 and a pending surcharge of 10,00: "D1000" gives 11,00 with the
  // feature, from a base of 110,00, and 10,00 without it.
  Int96 base = ReceiptTotal(s);
  if (nonfiscal::AdjustmentFeature(s)) {
    base = kind == 'D' ? base + SubtotalAdjustment{s}.GetNetSurcharge()
                       : base - s.pendingSubtotalDiscount;
  }
  return PercentOf(record, 15, base);
}

bool IsSurchargeKind(u8 kind) { return kind == 'A' || kind == 'a'; }

}  // namespace

u32 EcfState::ValidateNonFiscalSubtotalAdjustment(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (nonFiscalItemCount == 0) return kReplyNoEntry;
  if (!subtotalIssued) return kReplyNoSubtotal;
  const u8 kind = record->command[2];
  if (record->length == 7) {
    if (kind != 'A' && kind != 'D') return kReplyBadKind;
    if (!RecordDigits(record, 15, 4)) return kReplyNotDigits;
  } else if (record->length == 17) {
    if (kind != 'a' && kind != 'd') return kReplyBadKind;
    if (!RecordDigits(record, 15, 14)) return kReplyNotDigits;
  } else {
    return kReplyMalformed;
  }
  const Int96 amount = SubtotalAdjustmentAmount(*this, record);
  const bool surcharge = IsSurchargeKind(kind);
  // What counts is the surcharge less its cancelled part, so a new surcharge is allowed once the
  // earlier one has been cancelled in full.
  const Int96 effective = SubtotalAdjustment{*this}.GetNetSurcharge();
  if (surcharge && !effective.IsZero()) return kReplySurchargeGiven;
  if (!surcharge && !pendingSubtotalDiscount.IsZero()) return kReplyDiscountGiven;
  if (surcharge && amount.IsZero()) return kReplyZeroSurcharge;
  if (!surcharge && amount.IsZero()) return kReplyZeroDiscount;
  if (HasCashEntry(*this)) return kReplyCashAdjusted;
  if (IsLive(*this)) {
    const Int96 total = ReceiptTotal(*this);
    // The adjustment must stay below the amount it applies to, so a discount always leaves
    // something to pay. With a total of 10,00 and a surcharge of 2,00 the highest discount is
    // 11,99.
    if (surcharge && amount >= total - pendingSubtotalDiscount) return kReplyTooLarge;
    if (!surcharge && amount >= total + effective) return kReplyTooLarge;
  }
  return kReplyAccepted;
}

bool EcfState::ApplyNonFiscalSubtotalAdjustment(CommandRecord* record) {
  if (record->length != 7 && record->length != 17) return false;
  // Keeps the former value for the render, which can tell by it whether this is the first
  // adjustment after the subtotal.
  g_ReceiptScratch[0] = subtotalUnadjusted;
  subtotalUnadjusted = 0;
  // Worked out before the pending amounts change, since its base depends on them.
  const Int96 amount = SubtotalAdjustmentAmount(*this, record);
  if (IsSurchargeKind(record->command[2])) {
    // Added and not assigned, because the cancelled part is kept in a field of its own. With 5,00
    // given and cancelled, a new surcharge of 3,00 makes 8,00 given less 5,00 cancelled. The
    // discount can be assigned, as the validator requires it to be zero before.
    pendingSubtotalSurcharge += amount;
    if (!pendingSubtotalDiscount.IsZero()) surchargeAfterDiscount = 1;
  } else {
    pendingSubtotalDiscount = amount;
    if (!SubtotalAdjustment{*this}.GetNetSurcharge().IsZero()) discountAfterSurcharge = 1;
  }
  lastDocumentMark.Set(coo, amount);
  return true;
}

// 'n' ------------------------------------------------------------------------------

u32 EcfState::ValidateNonFiscalTotal(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (record->length != 2) return kReplyMalformed;
  if (!subtotalIssued) return kReplyNoSubtotal;
  return kReplyAccepted;
}

// Books the pending adjustments as one net amount through 0xB9, then completes the surcharge,
// discount and cancellation figures so that they show what was really given. The cancellation also
// calls this to settle an open subtotal.
bool EcfState::ApplyNonFiscalTotal(CommandRecord* record) {
  const SubtotalAdjustment pending{*this};
  const Int96 net = pending.GetNetAdjustment();
  const Int96 effective = pending.GetNetSurcharge();
  const Int96 discount = pendingSubtotalDiscount;
  const Int96 cancelled = pendingSurchargeCancelled;
  // The 0xB9 form is built in a copy, so the caller's record keeps its own code. 'Q' passes its
  // record here and needs it unchanged.
  CommandRecord adjust(*record);
  if (net.IsNonNegative()) {
    nonfiscal::MakeAdjustAndTotal(&adjust, net, Int96(0));
    ApplyNonFiscalAdjustAndTotal(&adjust);
    // 0xB9 has booked only the net surcharge. With 5,00 surcharge and 3,00 discount it books 2,00;
    // this adds the other 3,00 to the surcharges, making 5,00, and 3,00 to the discounts. The
    // totals themselves are already right.
    for (TotalizerBlockWide* b : {&dayNonFiscalTotals, &receiptNonFiscalTotals}) {
      b->discounts += discount;
      b->cancellations += cancelled;
      b->surcharges += effective - net;
    }
  } else {
    nonfiscal::MakeAdjustAndTotal(&adjust, Int96(0), -net);
    ApplyNonFiscalAdjustAndTotal(&adjust);
    // The mirror case. With 3,00 surcharge and 5,00 discount 0xB9 books a discount of 2,00; adding
    // 3,00 to both figures makes the discounts 5,00 and the surcharges 3,00.
    for (TotalizerBlockWide* b : {&dayNonFiscalTotals, &receiptNonFiscalTotals}) {
      b->surcharges += effective;
      b->cancellations += cancelled;
      b->discounts += effective;
    }
  }
  receiptPaymentTotals.amountDue = ReceiptTotal(*this);
  receiptNonFiscalTotals.runningTotal = ReceiptTotal(*this);
  // Done last, after the pending amounts have been booked, so that a later step cannot book them
  // again.
  receipt::ResetPendingAdjustments(*this);
  lastDocumentMark.Set(coo, receiptNonFiscalTotals.runningTotal);
  return true;
}

// 0xB9 ------------------------------------------------------------------------------

u32 EcfState::ValidateNonFiscalAdjustAndTotal(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  const Int96 total = ReceiptTotal(*this);
  // Zero is let through explicitly, because on a receipt with a total of zero it would otherwise
  // count as not below the total.
  if (nonfiscal::AdjustDiscount(record) >= total && !nonfiscal::AdjustDiscount(record).IsZero()) {
    return kReplyTooLarge;
  }
  if (nonfiscal::AdjustSurcharge(record) >= total && !nonfiscal::AdjustSurcharge(record).IsZero()) {
    return kReplyTooLarge;
  }
  return kReplyAccepted;
}

bool EcfState::ApplyNonFiscalAdjustAndTotal(CommandRecord* record) {
  const Int96 surcharge = nonfiscal::AdjustSurcharge(record);
  const Int96 discount = nonfiscal::AdjustDiscount(record);
  std::memset(g_ReceiptScratch, 0, 4);
  receiptClosingStarted = 1;
  // The receipt is taken out of the day, adjusted and put back, so the day follows however the
  // adjustment is spread over the totalizers. A return between the two steps would leave the day
  // without this receipt.
  dayNonFiscalTotals -= receiptNonFiscalTotals;
  if (!surcharge.IsZero()) receiptNonFiscalTotals.ApplySubtotalSurcharge(surcharge);
  if (!discount.IsZero()) receiptNonFiscalTotals.ApplySubtotalDiscount(discount);
  dayNonFiscalTotals += receiptNonFiscalTotals;
  receiptPaymentTotals.amountDue = ReceiptTotal(*this);
  receiptNonFiscalTotals.runningTotal = ReceiptTotal(*this);
  return true;
}

// 'O' ------------------------------------------------------------------------------

u32 EcfState::ValidateNonFiscalAdjustment(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (IsLive(*this) && subtotalIssued) return kReplySubtotalGiven;
  if (nonFiscalItemCount == 0) return kReplyNoEntry;
  const Int96 total = ReceiptTotal(*this);
  const u8 kind = record->command[2];
  Int96 surcharge(0);
  Int96 discount(0);
  switch (record->length) {
    case 7:
      if (kind != 'A' && kind != 'D') return kReplyBadKind;
      if (!RecordDigits(record, 15, 4)) return kReplyNotDigits;
      (kind == 'A' ? surcharge : discount) = PercentOf(record, 15, total);
      break;
    case 11: {
      if (!RecordDigits(record, 15, 8)) return kReplyNotDigits;
      surcharge = PercentOf(record, 15, total);
      // The discount follows the surcharge here. For 10 % and 10 % of 100,00 the surcharge is
      // 10,00 and the discount 11,00 with the feature, or 10,00 without it.
      const Int96 base = nonfiscal::AdjustmentFeature(*this) ? total + surcharge : total;
      discount = PercentOf(record, 19, base);
      break;
    }
    case 17:
      if (kind != 'a' && kind != 'd') return kReplyBadKind;
      if (!RecordDigits(record, 15, 14)) return kReplyNotDigits;
      (kind == 'a' ? surcharge : discount) = RecordAmount(record, 15);
      break;
    case 31:
      if (!RecordDigits(record, 15, 28)) return kReplyNotDigits;
      surcharge = RecordAmount(record, 15);
      discount = RecordAmount(record, 29);
      break;
    default:
      return kReplyMalformed;
  }
  // A command with zero adjustments is still accepted for Sangria and Suprimento, since it only
  // totals the receipt.
  if (HasCashEntry(*this) && (!surcharge.IsZero() || !discount.IsZero())) return kReplyCashAdjusted;
  if (IsLive(*this) && total.IsZero()) {
    record->command[1] = kCodeCancel;
    record->length = 2;
    return ValidateCommand(record);
  }
  // No upper limit has been tested so far. The second validation, now as 0xB9, refuses an amount
  // that is not below the total with 71.
  nonfiscal::MakeAdjustAndTotal(record, surcharge, discount);
  return ValidateCommand(record);
}

// 0x19 ------------------------------------------------------------------------------

u32 EcfState::ValidateNonFiscalEntryWithPayments(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (record->length < 18) return kReplyMalformed;
  if (record->length == 18 || record->length == 34) {
    // Whole amount in payment method 1; a name without an amount takes the
    // entry's amount.
    if (record->length == 18) {
      // Length 18 has no payment at all and length 34 has only the 16-byte name. Both end as 18 +
      // 30 = 48 bytes, one payment with the entry's own amount.
      std::memcpy(RecordText(record, 30), paymentMethods[0].name, 16);
    }
    std::memcpy(RecordText(record, 46), RecordText(record, 16), 14);
    record->length = 48;
  }
  if ((record->length - 18) % 30 != 0 || record->length >= 169) return kReplyMalformed;
  char* nn = RecordText(record, 14);
  // "SA" and "SU" skip the digit and name checks. They stay as letters until the apply turns them
  // into "29" and "30".
  const bool cash = (nn[0] == 'S' && (nn[1] == 'A' || nn[1] == 'U'));
  if (!cash) {
    // A number may be padded with '#': "#5" is read as "05".
    if (nn[0] == '#') nn[0] = '0';
    if (!RecordDigits(record, 14, 2)) return kReplyBadTotalizer;
    const u16 number = ParseDecimalDigits(record->command + 2, 2);
    if (number == 0 || number - 1 > 29) return kReplyBadTotalizer;
    if (number <= kNonFiscalTotalizers && nonFiscalTotalizerNames[number - 1][0] == 0) {
      return kReplyMissingName;
    }
  }
  if (!RecordDigits(record, 16, 14)) return kReplyNotDigits;
  const Int96 amount = RecordAmount(record, 16);
  if (amount.IsZero()) return kReplyZeroAmount;
  Int96 sum(0);
  const u16 payments = static_cast<u16>((record->length - 18) / 30);
  // The payments are checked from the last to the first, so with several wrong ones the reply is
  // that of the last.
  for (u16 p = payments; p-- > 0;) {
    const std::size_t at = 30 + 30u * p;
    if (!IsPrintableText(reinterpret_cast<const u8*>(RecordText(record, at)), 16)) {
      return kReplyNotPrintable;
    }
    if (!RecordDigits(record, at + 16, 14)) return kReplyNotDigits;
    if (FindPaymentMethod(RecordText(record, at)) < 0) return kReplyNoMethod;
    sum += RecordAmount(record, at + 16);
  }
  // The payments must equal the entry exactly; there is no change in this command. Two payments of
  // 6,00 and 4,00 fit an entry of 10,00, while 6,00 and 5,00 reply 38.
  return sum == amount ? kReplyAccepted : kReplyPaymentsDiffer;
}

bool EcfState::ApplyNonFiscalEntryWithPayments(CommandRecord* record) {
  char* nn = RecordText(record, 14);
  // The letters must be replaced before the sequence is built, because it copies the number into
  // an 'N' record whose apply reads digits.
  if (nn[0] == 'S' && nn[1] == 'A') std::memcpy(nn, "29", 2);
  if (nn[0] == 'S' && nn[1] == 'U') std::memcpy(nn, "30", 2);
  std::memset(g_ReceiptScratch, 0, 588);
  nonfiscal::EntrySequence sequence;
  nonfiscal::BuildEntrySequence(record, true, *this, &sequence);
  for (u8 i = 0; i < sequence.count; ++i) ApplyCommand(&sequence.records[i]);
  return true;
}

// 'Q' ------------------------------------------------------------------------------

u32 EcfState::ValidateCancelNonFiscalReceipt(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (record->length >= kConsumerLimit) return kReplyMalformed;
  // The receipt can be cancelled only while it is the last document, apart from the voucher
  // documents counted in ccdPairsAfterReceipt.
  if (coo != nonFiscalCoo && coo != nonFiscalCoo + ccdPairsAfterReceipt) return 26;
  // A receipt cancelled while open keeps its COO and so passes the test above. A second 'Q' then
  // ends here, since the first left the running total at zero and the receipt not open.
  if (receiptNonFiscalTotals.runningTotal.IsZero() && !nonFiscalReceiptOpen) return 27;
  return kReplyAccepted;
}

bool EcfState::ApplyCancelNonFiscalReceipt(CommandRecord* record) {
  // Pending adjustments are booked first so that the totals taken back below include them. This
  // also writes to the start of the scratch area, so the values for the render are stored only
  // afterwards.
  if (subtotalIssued) ApplyNonFiscalTotal(record);
  subtotalUnadjusted = 0;
  TotalizerBlockWide& receipt = receiptNonFiscalTotals;
  TotalizerBlockWide& day = dayNonFiscalTotals;
  g_ReceiptScratch[0] = nonFiscalReceiptOpen;
  SetScratchAmount(4, receipt.runningTotal);
  SetScratchAmount(16, receipt.discounts);

  day -= receipt;
  // The receipt's net totals become cancellations, and its discounts are added further down to
  // reach the gross value: 9,00 net with 1,00 discount counts as 10,00 cancelled.
  for (const Int96& t : receipt.total) {
    day.cancellations += t;
    receipt.cancellations += t;
  }
  day.cancellations += receipt.sangria;
  day.cancellations += receipt.suprimento;
  day.cancellations += receipt.discounts;
  receipt.cancellations += receipt.discounts;

  // The render needs the amounts after they have been zeroed, so they are copied first. The 28
  // totals of 12 bytes fill 28 to 363, which is why Sangria follows at 364 and Suprimento at 376.
  std::memcpy(g_ReceiptScratch + 28, receipt.total, sizeof receipt.total);
  SetScratchAmount(364, receipt.sangria);
  SetScratchAmount(376, receipt.suprimento);
  for (Int96& t : receipt.total) t = Int96(0);
  receipt.sangria = Int96(0);
  receipt.suprimento = Int96(0);
  receipt.discounts = Int96(0);
  receipt.runningTotal = Int96(0);

  // The day gives back what this receipt was paid with. It has to happen before the receipt's
  // payment totals are cleared below.
  dayPaymentTotals.sumPaid -= receiptPaymentTotals.sumPaid;
  dayPaymentTotals.change -= receiptPaymentTotals.change;
  for (u16 m = 0; m < kPaymentMethodSlots; ++m) {
    if (!receiptPaymentTotals.methodTotal[m].IsZero()) {
      dayPaymentTotals.methodTotal[m] -= receiptPaymentTotals.methodTotal[m];
    }
  }
  paymentList.ReleaseCoo(nonFiscalCoo, &ccdNotIssuedCount, *this);
  std::memset(static_cast<void*>(&receiptPaymentTotals), 0, sizeof receiptPaymentTotals);
  IncrementFourDigitCounter(nonFiscalCancelCount);

  // An open receipt is cancelled within its own document and keeps its numbers. For a closed one
  // the cancellation is a document of its own and takes the next COO and GNF.
  if (nonFiscalReceiptOpen) {
    nonFiscalReceiptOpen = 0;
    receiptClosingStarted = 0;
  } else {
    IncrementSixDigitCounter(coo);
    IncrementSixDigitCounter(gnf);
  }
  ClearMark(*this);
  return true;
}
