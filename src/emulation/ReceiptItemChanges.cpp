// Item cancellation (0x1F, and 0x0D for the last item), item discount and
// surcharge (']') and their cancellation ('r').
//
// Parameters (record bytes):
//   0x1F  length 6: 14..17 item number (4 digits)
//   0x0D  length 2: none; rewritten into 0x1F for the last item sold
//   ']'   length 10: 14 'A' or 'D', 15..17 item number, 18..21 percentage
//         (two decimals); length 14: 14 'A'/'D', 15..17 number, 18..25
//         amount (two decimals)
//   'r'   length 6: 14 'A' or 'D' in either case, 15..17 item number
//
// Scratch from apply to render: byte 0 the letter (the totalizer index for
// a cancellation), u16 at 2 the item number, Int96 at 4 the percentage, at
// 16 the amount; a cancellation also keeps the item's discount at 28 and its
// surcharge at 40.
//
// Every item is looked up by FindActiveItem: an item that the ring no longer
// holds, that is cancelled or whose stored totalizer names none is refused
// by the validators and left alone by the apply handlers.
#include <cctype>
#include <cstring>

#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "emulation/ReceiptCommon.h"
#include "format/CommandRecord.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"

using namespace receipt;

namespace {

// Changes items already booked on the receipt. For each command a Validate method answers 0 or a
// refusal code, an Apply method moves the same amounts in receiptTotals and dayFiscalTotals, and a
// Render method prints the line. Render takes its figures from g_ReceiptScratch, so it must follow
// its own Apply before anything else writes there. Every booking keeps one balance: the change in
// gross equals the summed changes of the partial, discount and cancellation totals. An item's
// total is its net value, surcharge included and discount taken off.
constexpr u16 kScratchLetter = 0;
constexpr u16 kScratchNumber = 2;
constexpr u16 kScratchPercent = 4;
constexpr u16 kScratchAmount = 16;
constexpr u16 kScratchDiscount = 28;
constexpr u16 kScratchSurcharge = 40;
// Covers the letter, the number, the percentage and the 12 bytes of the amount (16 + 12 = 28). The
// two fields from 28 on belong to item cancellation and are not cleared by an adjustment.
constexpr u16 kScratchAdjustmentSpan = 28;

u16 ScratchNumber() {
  u16 n = 0;
  std::memcpy(&n, g_ReceiptScratch + kScratchNumber, sizeof n);
  return n;
}
void SetScratchNumber(u16 n) { std::memcpy(g_ReceiptScratch + kScratchNumber, &n, sizeof n); }

u16 Digits(const CommandRecord* record, u16 at, i8 count) { return ParseDecimalDigits(Param(record, at), count); }

// 114 when item n is out of the ring's reach (above the count, or 300 or
// more items back), else 0.
u32 RangeReply(u16 count, u16 n) {
  // The first test also keeps the subtraction from going negative. With 350 items sold, item 50
  // lies 300 back and gives 114, while item 51 lies 299 back and passes. Item 0 passes while fewer
  // than 300 items are sold, so callers must refuse it themselves.
  if (n > count || count - n >= kItemRingSlots) return 114;
  return 0;
}

// The discount or surcharge total of a kind (ISSQN or ICMS) of a block.
Int96& DiscountTotal(TotalizerBlock& block, bool issqn) { return issqn ? block.ds : block.dt; }
Int96& SurchargeTotal(TotalizerBlock& block, bool issqn) { return issqn ? block.as : block.at; }
Int96& CancellationTotal(TotalizerBlock& block, bool issqn) { return issqn ? block.canS : block.canT; }

// A tax rate gives a blank, the kind letter, six columns of rate and three blanks: 11 columns, one
// more than a fixed totalizer. RenderCancelItem allows for that extra column.
std::string FixedColumnOrRate(const EcfState& state, u8 t) {
  if (t >= kTotalizerF) return FixedTotalizerColumn(t);
  const std::string rate = Formatted(Int96(static_cast<u32>(state.GetTaxRate(t))), '%', 6);
  return std::string(" ") + (state.IsIssqnTotalizer(t) ? "S" : "T") + rate + "   ";
}

}  // namespace

// The result is built in a local and copied out at the end, so on false the caller's item is left
// as it was and must not be read.
bool EcfState::FindActiveItem(u16 n, ActiveItem* item) const {
  const u16 count = receiptItemCount;
  if (n == 0 || RangeReply(count, n) != 0 || !IsItemActive(count, n)) return false;
  ActiveItem found{};
  found.slot = GetItem(count, n, &found.totalizer, &found.total, &found.discount, &found.surcharge);
  if (found.slot == kNoItemSlot || found.totalizer >= kPartialTotalizers) return false;
  *item = found;
  return true;
}

// 0x1F --------------------------------------------------------------------------

u32 EcfState::ValidateCancelItem(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record); common != 0) return common;
  if (!DigitsAt(record, kFirstParameter, 4)) return 98;
  if (subtotalIssued) return 170;
  const u16 n = Digits(record, kFirstParameter, 4);
  // In replay item 0 goes on to the range check, which answers 114 once 300 items are sold; below
  // that FindActiveItem refuses it with the same 115.
  if (n == 0 && replayMode == 0) return 115;
  if (const u32 range = RangeReply(receiptItemCount, n); range != 0) return range;
  ActiveItem item;
  return FindActiveItem(n, &item) ? 0 : 115;
}

bool EcfState::ApplyCancelItem(CommandRecord* record) {
  const u16 n = Digits(record, kFirstParameter, 4);
  ActiveItem item;
  // Clears through the last Int96, the surcharge at 40, so that no figure of an earlier command
  // reaches the render.
  std::memset(g_ReceiptScratch, 0, kScratchSurcharge + 12);
  SetScratchNumber(n);
  // The cleared letter byte reads as totalizer 0, a valid index, so a miss has to overwrite it or
  // the render would print a cancellation.
  if (!FindActiveItem(n, &item)) {
    g_ReceiptScratch[kScratchLetter] = kItemCancelled;  // nothing was cancelled
    return true;
  }
  g_ReceiptScratch[kScratchLetter] = item.totalizer;
  // Adding the discount back to the net total gives the gross. An item of 10.00 with 1.00
  // surcharge and 2.00 discount has a total of 9.00, and 11.00 is recorded as cancelled.
  SetScratchAmount(kScratchAmount, item.total + item.discount);
  SetScratchAmount(kScratchDiscount, item.discount);
  SetScratchAmount(kScratchSurcharge, item.surcharge);
  CancelItem(item.slot);
  const bool issqn = IsIssqnTotalizer(item.totalizer);
  // In that example the partial falls by 9.00, the discounts by 2.00 and the surcharges by 1.00,
  // while cancellations rise by 11.00. The block's gross and grandTotal stay, because the
  // cancellation total offsets them.
  for (TotalizerBlock* block : {&receiptTotals, &dayFiscalTotals}) {
    block->partial[item.totalizer] -= item.total;
    DiscountTotal(*block, issqn) -= item.discount;
    SurchargeTotal(*block, issqn) -= item.surcharge;
    CancellationTotal(*block, issqn) += item.total + item.discount;
  }
  // Drops the coo and amount that the last sale or adjustment left in the mark.
  std::memset(static_cast<void*>(&lastDocumentMark), 0, sizeof lastDocumentMark);
  return true;
}

bool EcfState::RenderCancelItem(CommandRecord* record) {
  const u8 t = g_ReceiptScratch[kScratchLetter];
  if (t >= kPartialTotalizers) return true;
  const u16 n = ScratchNumber();
  const int logged = g_ReceiptItemLog.Find(n);
  // The last item, or one the log does not hold, gets a single line with the gross amount. Other
  // items are printed again in full from the log.
  if (n == receiptItemCount || logged < 0) {
    PrintToDocument("cancelamento de item:%.3d%s\n", n, Formatted(-ScratchAmount(kScratchAmount), 'V', 23).c_str());
    return true;
  }
  u8 packed[kMaxPackedItem] = {};
  g_ReceiptItemLog.CopyOut(static_cast<u16>(logged), packed);
  // Unpacking replaces the contents of lastItem, which from here on describes item n and no longer
  // the latest sale.
  lastItem.Unpack(packed);
  // Quantity times unit price leaves out surcharge and discount, which is why they get lines of
  // their own below.
  const Int96 amount = -lastItem.quantity.MultiplyDecimal(lastItem.unitPrice);
  PrintToDocument("cancelamento item:%.3d ", n);
  if (identification.IsBilhetePassagem()) {
    PrintToDocument("\n");
  } else {
    PrintToDocument("%.*s\n", static_cast<int>(sizeof lastItem.itemCode), lastItem.itemCode);
  }
  char unit[3] = {};
  std::memcpy(unit, &lastItem.unit, 2);
  const std::string price = Formatted(lastItem.unitPrice, 'f', 0);
  const std::string column = FixedColumnOrRate(*this, t);
  PrintToDocument("%s%s X %s%s", Formatted(lastItem.quantity, 'F', 8).c_str(), unit, price.c_str(), column.c_str());
  // Columns used so far: quantity 8, unit, " X " 3, price, totalizer 10, plus one column kept
  // free. With a two-character unit, a four-character price and a fixed totalizer k is 28, so the
  // amount gets 20 columns and the line ends at column 47. The clamp keeps a long price from
  // making the width negative.
  int k = static_cast<int>(8 + std::strlen(unit) + 3 + price.size() + 10 + 1);
  if (t < kTotalizerF) ++k;
  const int width = 48 - k > 0 ? 48 - k : 0;
  PrintToDocument("%s\n", Formatted(amount, 'V', static_cast<i16>(width)).c_str());
  const Int96 surcharge = ScratchAmount(kScratchSurcharge);
  const Int96 discount = ScratchAmount(kScratchDiscount);
  // The signs undo the sale: the surcharge is taken away and the discount given back. For the item
  // of 10.00, 1.00 and 2.00 the three lines read -10.00, -1.00 and 2.00, which sum to the net of
  // -9.00.
  if (!surcharge.IsZero()) {
    PrintToDocument("canc acr\x82scimo item         %.3d%s\n", n, Formatted(-surcharge, '.', 16).c_str());
  }
  if (!discount.IsZero()) {
    PrintToDocument("canc desconto item          %.3d%s\n", n, Formatted(discount, '.', 16).c_str());
  }
  return true;
}

// 0x0D --------------------------------------------------------------------------

u32 EcfState::ValidateCancelLastItem(CommandRecord* record) {
  if (receiptItemCount == 0) return 17;
  // Keeps the number within three digits, so the leading '0' is right for the four-digit field:
  // item 47 becomes "0047".
  const u16 n = receiptItemCount % 1000;
  record->command[1] = 0x1F;
  u8* digits = Param(record, kFirstParameter);
  digits[0] = '0';
  digits[1] = static_cast<u8>('0' + n / 100);
  digits[2] = static_cast<u8>('0' + n / 10 % 10);
  digits[3] = static_cast<u8>('0' + n % 10);
  digits[4] = 0;
  // Two bytes more than the four digits written. The length must be set before ValidateCommand,
  // which now sees a complete 0x1F record and applies the checks of that command.
  record->length = 6;
  return ValidateCommand(record);
}

// ']' ---------------------------------------------------------------------------

namespace {

constexpr u16 kAdjustmentLetter = 14;
constexpr u16 kAdjustmentNumber = 15;
constexpr u16 kAdjustmentValue = 18;

}  // namespace

u32 EcfState::ValidateItemAdjustment(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record); common != 0) return common;
  const u16 length = record->length;
  if (length != 10 && length != 14) return 3;
  if (subtotalIssued) return 170;
  const u8 letter = *Param(record, kAdjustmentLetter);
  if (letter != 'A' && letter != 'D') return 113;
  const bool byPercent = length == 10;
  // Number and value are adjacent and checked in one run: 3 + 4 digits for a percentage, 3 + 8 for
  // an amount.
  if (!DigitsAt(record, kAdjustmentNumber, byPercent ? 7 : 11)) return 98;
  const Int96 percent = byPercent ? Int96(static_cast<u32>(Digits(record, kAdjustmentValue, 4))) : Int96(0);
  if (byPercent && percent.IsZero()) return 113;
  const u16 n = Digits(record, kAdjustmentNumber, 3);
  if (const u32 range = RangeReply(receiptItemCount, n); range != 0) return range;
  ActiveItem item;
  if (!FindActiveItem(n, &item)) return 115;
  // An item holds at most one surcharge and one discount at a time; 'r' must cancel the present
  // one before another of its kind is accepted.
  if (letter == 'A' && !item.surcharge.IsZero()) return 121;
  if (letter == 'D' && !item.discount.IsZero()) return 122;
  if (!byPercent) {
    const Int96 amount = TwoDecimalAmount(Param(record, kAdjustmentValue), 8);
    // Applies to surcharges as well as discounts. For a discount it keeps the net above zero; a
    // percentage needs no such test, since four digits stop at 99.99.
    if (amount >= item.total) return 91;
    if (amount.IsZero()) return 113;
  } else if (replayMode == 0 && item.total.MultiplyDecimal(percent).IsZero()) {
    // A tiny percentage can come to nothing: 0.01% of 0.50 is cut to zero. Replay accepts such a
    // record.
    return 113;
  }
  if (letter == 'D' && !IsIcmsTaxCode(item.totalizer)) return 120;
  return 0;
}

bool EcfState::ApplyItemAdjustment(CommandRecord* record) {
  const bool byPercent = record->length == 10;
  const u8 letter = *Param(record, kAdjustmentLetter);
  const u16 n = Digits(record, kAdjustmentNumber, 3);
  // Letter, number and percentage are stored before the lookup. On a miss the amount stays zero
  // and no total moves.
  std::memset(g_ReceiptScratch, 0, kScratchAdjustmentSpan);
  g_ReceiptScratch[kScratchLetter] = letter;
  SetScratchNumber(n);
  const Int96 percent = byPercent ? Int96(static_cast<u32>(Digits(record, kAdjustmentValue, 4))) : Int96(0);
  if (byPercent) SetScratchAmount(kScratchPercent, percent);
  ActiveItem item;
  if (!FindActiveItem(n, &item)) return true;
  // Amounts carry four decimals, so the raw percentage digits already are the fraction: "1050" is
  // 0.1050, and 20.00 gives 2.10. The base is the current net, so a discount after a surcharge is
  // worked out on the raised value.
  const Int96 amount = byPercent ? item.total.MultiplyDecimal(percent) : TwoDecimalAmount(Param(record, kAdjustmentValue), 8);
  SetScratchAmount(kScratchAmount, amount);
  const bool issqn = IsIssqnTotalizer(item.totalizer);
  Int96 net = item.total;
  if (letter == 'D') {
    for (TotalizerBlock* block : {&receiptTotals, &dayFiscalTotals}) {
      block->partial[item.totalizer] -= amount;
      DiscountTotal(*block, issqn) += amount;
    }
    net -= amount;
  } else {
    // A surcharge is new sales value, so it raises gross and grandTotal too, as ApplyItemSale does
    // with its own surcharge. A discount leaves both alone.
    for (TotalizerBlock* block : {&receiptTotals, &dayFiscalTotals}) {
      block->partial[item.totalizer] += amount;
      SurchargeTotal(*block, issqn) += amount;
      block->gross += amount;
    }
    net += amount;
    grandTotal += amount;
  }
  // The new net must be stored with the item, because a later cancellation subtracts the item's
  // total from the partial.
  SetItemAdjustment(item.slot, letter, net, amount);
  lastDocumentMark.Set(coo, amount);
  return true;
}

bool EcfState::RenderItemAdjustment(CommandRecord* /*record*/) {
  const u8 letter = g_ReceiptScratch[kScratchLetter];
  const u16 n = ScratchNumber();
  const Int96 percent = ScratchAmount(kScratchPercent);
  const Int96 amount = ScratchAmount(kScratchAmount);
  // A nonzero percentage selects the form, which works because the validator refuses a percentage
  // of zero. Field widths differ between the forms so that the amount ends at column 47 in each.
  if (!percent.IsZero()) {
    const std::string shown = Formatted(percent, '%', 6);
    if (letter == 'A') {
      PrintToDocument("acr\x82scimo item %.3d  %s %s", n, shown.c_str(), Formatted(amount, '+', 20).c_str());
      PrintToDocument("G\n");
    } else {
      PrintToDocument("desconto item  %.3d %s  %s\n", n, shown.c_str(), Formatted(-amount, '.', 20).c_str());
    }
  } else if (letter == 'A') {
    PrintToDocument("acr\x82scimo item %.3d       %s", n, Formatted(amount, '+', 22).c_str());
    PrintToDocument("G\n");
  } else {
    PrintToDocument("desconto item  %.3d       %s\n", n, Formatted(-amount, '.', 22).c_str());
  }
  return true;
}

// 'r' ---------------------------------------------------------------------------

u32 EcfState::ValidateCancelItemAdjustment(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record); common != 0) return common;
  if (record->length != 6) return 3;
  if (subtotalIssued) return 170;
  // Folding the case here is repeated in the apply handler, since the record itself keeps the
  // letter as received.
  const u8 letter = static_cast<u8>(std::toupper(*Param(record, kAdjustmentLetter)));
  if (letter != 'A' && letter != 'D') return 113;
  if (!DigitsAt(record, kAdjustmentNumber, 3)) return 98;
  // Without this test an empty receipt would answer 114 or 115 from the checks below.
  if (receiptItemCount == 0) return 184;
  const u16 n = Digits(record, kAdjustmentNumber, 3);
  if (const u32 range = RangeReply(receiptItemCount, n); range != 0) return range;
  ActiveItem item;
  if (!FindActiveItem(n, &item)) return 115;
  if (letter == 'A' && item.surcharge.IsZero()) return 181;
  if (letter == 'D' && item.discount.IsZero()) return 182;
  return 0;
}

bool EcfState::ApplyCancelItemAdjustment(CommandRecord* record) {
  const u8 letter = static_cast<u8>(std::toupper(*Param(record, kAdjustmentLetter)));
  const u16 n = Digits(record, kAdjustmentNumber, 3);
  std::memset(g_ReceiptScratch, 0, kScratchAdjustmentSpan);
  g_ReceiptScratch[kScratchLetter] = letter;
  SetScratchNumber(n);
  ActiveItem item;
  if (!FindActiveItem(n, &item)) return true;
  const bool issqn = IsIssqnTotalizer(item.totalizer);
  Int96 net = item.total;
  Int96 amount(0);
  if (letter == 'D') {
    amount = item.discount;
    for (TotalizerBlock* block : {&receiptTotals, &dayFiscalTotals}) {
      block->partial[item.totalizer] += amount;
      DiscountTotal(*block, issqn) -= amount;
    }
    net += amount;
  } else {
    amount = item.surcharge;
    // The surcharge stays in gross and grandTotal, so it is booked as a cancellation. With a total
    // of 11.00 and a surcharge of 1.00 the partial falls by 1.00, cancellations rise by 1.00 and
    // the net returns to 10.00. A cancelled discount just reverses its own booking.
    for (TotalizerBlock* block : {&receiptTotals, &dayFiscalTotals}) {
      block->partial[item.totalizer] -= amount;
      SurchargeTotal(*block, issqn) -= amount;
      CancellationTotal(*block, issqn) += amount;
    }
    net -= amount;
  }
  SetScratchAmount(kScratchAmount, amount);
  // The zero amount marks the item as free of this adjustment, so a new ']' of the same kind can
  // be accepted.
  SetItemAdjustment(item.slot, letter, net, Int96(0));
  std::memset(static_cast<void*>(&lastDocumentMark), 0, sizeof lastDocumentMark);
  return true;
}

bool EcfState::RenderCancelItemAdjustment(CommandRecord* /*record*/) {
  const u8 letter = g_ReceiptScratch[kScratchLetter];
  const u16 n = ScratchNumber();
  const Int96 amount = ScratchAmount(kScratchAmount);
  // A cancelled discount prints as a positive amount because it returns value to the item; a
  // cancelled surcharge prints negative.
  if (letter == 'D') {
    PrintToDocument("canc desconto item          %.3d%s\n", n, Formatted(amount, '.', 16).c_str());
  } else {
    PrintToDocument("canc acr\x82scimo item         %.3d%s\n", n, Formatted(-amount, '.', 16).c_str());
  }
  return true;
}
