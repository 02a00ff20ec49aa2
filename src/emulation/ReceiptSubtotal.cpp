// Subtotal, subtotal adjustments and total of the fiscal receipt.
//
// In one step: 0x20 carries the surcharge and the discount and is rewritten
// into the internal 0xB1 (SubtotalAdjustmentCommand), which spreads both
// over the receipt's partial totalizers and fixes the amount due. In steps:
// 'g' issues the subtotal, 'h' gives a pending discount or surcharge, 'i'
// and 'm' cancel a pending one, 'j' books what is pending and fixes the
// total.
//
// 0x20 (record bytes; percentages 4 digits, amounts 14 digits, two decimals):
//   length 7   14 'A'/'D', percentage 15..18
//   length 11  surcharge percentage 15..18, discount percentage 19..22
//   length 17  14 'a'/'d', amount 15..28
//   length 31  surcharge amount 15..28, discount amount 29..42
// 'h': length 7 ('A'/'D' and a percentage) or 17 ('a'/'d' and an amount).
// 'i', 'm': length 3, 14 'A' or 'D' in either case.
//
// Pending record: S = pendingSubtotalSurcharge, C = pendingSurchargeCancelled,
// D = pendingSubtotalDiscount, E = S - C (the surcharge still in force).
// Under "CONV_29_07_TRATAMENTO_ACR_DESC" (TRAT) a discount is taken on the
// subtotal with the surcharge and a surcharge on the subtotal less the
// discount.
#include <cctype>
#include <cstring>
#include <string>

#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "emulation/ReceiptCommon.h"
#include "format/CommandRecord.h"
#include "format/DocumentText.h"
#include "format/FieldHelpers.h"
#include "format/InternalCommands.h"
#include "format/VirtualPrinter.h"

using namespace receipt;

namespace {

// Closes the item part of a receipt by spreading a surcharge and a discount over its totals and
// fixing the amount due. The one-step path turns 0x20 into 0xB1 during validation and books it at
// once. The stepwise path only collects pending amounts after the subtotal, lets them be
// cancelled, and books them with the total. Both paths meet in BookSubtotalAdjustment, which keeps
// the receipt's block and the day's in step. Apply passes amounts and flags to render through
// g_ReceiptScratch, so render must follow its own apply.
constexpr u8 kCancelFiscalReceiptCode = 0x0E;
constexpr u16 kLetter = 14;
constexpr u16 kFirstValue = 15;
constexpr u16 kScratchAmount = 4;

// The digits become the raw value, so "1050" gives Int96(1050). Amounts go through
// TwoDecimalAmount instead.
Int96 Percent(const CommandRecord* record, u16 at) {
  return Int96(static_cast<u32>(ParseDecimalDigits(Param(record, at), 4)));
}

Int96 Amount14(const CommandRecord* record, u16 at) { return TwoDecimalAmount(Param(record, at), 14); }

// The record becomes 0x0E of length 2: the receipt, whose net is 0, is
// cancelled instead of closed.
void RewriteAsCancellation(CommandRecord* record) {
  record->command[1] = kCancelFiscalReceiptCode;
  record->length = 2;
}

// Part of the net that the discount may take while discounts on ISSQN are
// blocked: the ICMS part (plus, with TRAT, the ICMS share of the surcharge).
Int96 IcmsDiscountLimit(const EcfState& state, const Int96& surcharge, bool trat) {
  // With a net of 100.00 of which 30.00 is ISSQN, the limit is 70.00. Under TRAT, a surcharge of
  // 10.00 at an ICMS share of 70% raises it to 77.00. Callers refuse a discount equal to the limit
  // as well as one above it.
  const Int96 net = state.receiptTotals.GetNetSales();
  Int96 limit = net - state.receiptTotals.GetIssqnTotal(state.GetProgramming());
  if (trat) limit += surcharge.MultiplyDecimal(IcmsRatio(state));
  return limit;
}

AdjustmentDescriptor Descriptor(const EcfState& state, const Int96& amount, const Int96& percent) {
  return AdjustmentDescriptor{state.GetProgramming(), amount, percent, state.HasFirmwareFeature("010002")};
}

// Both blocks, the receipt's and the day's.
template <typename F>
void InBothBlocks(EcfState& state, F book) {
  // The day's block contains the open receipt, so whatever is booked straight into one must go
  // into the other. Otherwise the subtraction in BookSubtotalAdjustment would no longer take out
  // what had been put in.
  book(state.receiptTotals);
  book(state.dayFiscalTotals);
}

void PrintTotalLine(const EcfState& state) {
  DocumentText()
      .Put("TOTAL ")
      .PutChar(CurrencyChar(state, 0))
      .PutChar(CurrencyChar(state, 1))
      .Put("$                    ")
      .PutAmount(state.receiptTotals.GetNetSales(), '.', 18)
      .Put("\n")
      .Print();
}

void PrintSubtotalLine(const EcfState& state, const Int96& subtotal) {
  PrintToDocument("Subtotal %c%c$                 %s\n", CurrencyChar(state, 0), CurrencyChar(state, 1),
                  Formatted(subtotal, '.', 18).c_str());
}

}  // namespace

// 0x20 --------------------------------------------------------------------------

u32 EcfState::ValidateStartClosing(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record); common != 0) return common;
  // Once 'g' has issued a subtotal, the receipt can no longer be closed in one step and has to go
  // on to 'j'.
  if (subtotalIssued) return 170;
  const Int96 net = receiptTotals.GetNetSales();
  SubtotalAdjustmentCommand c =
      MakeInternalCommand<SubtotalAdjustmentCommand>(record->command[0], kSubtotalAdjustmentCommandCode);
  const u8 letter = *Param(record, kLetter);
  switch (record->length) {
    case 7: {
      if (letter != 'A' && letter != 'D') return 113;
      if (!DigitsAt(record, kFirstValue, 4)) return 98;
      const Int96 p = Percent(record, kFirstValue);
      if (letter == 'A') {
        c.surcharge = net.MultiplyDecimal(p);
        c.surchargePercent = p;
      } else {
        c.discount = net.MultiplyDecimal(p);
        c.discountPercent = p;
      }
      break;
    }
    case 11: {
      if (!DigitsAt(record, kFirstValue, 8)) return 98;
      c.surchargePercent = Percent(record, kFirstValue);
      c.discountPercent = Percent(record, kFirstValue + 4);
      c.surcharge = net.MultiplyDecimal(c.surchargePercent);
      // The surcharge is worked out first because the discount may depend on it. For a net of
      // 200.00 with 10% and 5%, the surcharge is 20.00, and the discount is 11.00 under TRAT (5%
      // of 220.00) or 10.00 without it.
      const Int96 base = StateHasAdjustmentTreatment(*this) ? net + c.surcharge : net;
      c.discount = base.MultiplyDecimal(c.discountPercent);
      break;
    }
    case 17: {
      // Lower-case letters mark amounts and upper-case ones percentages, so 'A' is refused at this
      // length.
      if (letter != 'a' && letter != 'd') return 113;
      if (!DigitsAt(record, kFirstValue, 14)) return 98;
      (letter == 'a' ? c.surcharge : c.discount) = Amount14(record, kFirstValue);
      break;
    }
    case 31: {
      if (!DigitsAt(record, kFirstValue, 28)) return 98;
      c.surcharge = Amount14(record, kFirstValue);
      c.discount = Amount14(record, kFirstValue + 14);
      break;
    }
    default: return 3;
  }
  // The format checks above come first, so a malformed command is refused even when the net is 0.
  if (net.IsZero()) {
    RewriteAsCancellation(record);
  } else {
    StoreInternalCommand(*record, c);
  }
  // The record now holds another command, and that command's own validation gives the final
  // answer, including the limits on the discount and the surcharge.
  return ValidateCommand(record);
}

// 0xB1 --------------------------------------------------------------------------

u32 EcfState::ValidateSubtotalAdjustment(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record); common != 0) return common;
  if (receiptItemCount == 0) return 17;
  const SubtotalAdjustmentCommand c = LoadInternalCommand<SubtotalAdjustmentCommand>(*record);
  const Int96 net = receiptTotals.GetNetSales();
  const bool trat = StateHasAdjustmentTreatment(*this);
  // The discount must stay strictly below its base, so it cannot bring the net to 0. With a net of
  // 100.00 and a surcharge of 20.00, a discount of 110.00 passes under TRAT (below 120.00) and
  // returns 16 otherwise.
  if (c.discount >= (trat ? net + c.surcharge : net)) return 16;
  // The test for a zero discount matters when the limit itself is 0, as on a receipt made up
  // wholly of ISSQN: 0 >= 0 would otherwise refuse a closing without any discount.
  if (issDiscountBlocked && !c.discount.IsZero() && c.discount >= IcmsDiscountLimit(*this, c.surcharge, trat)) {
    return 69;
  }
  if (c.surcharge >= net) return 16;
  return 0;
}

bool EcfState::ApplySubtotalAdjustment(CommandRecord* record) {
  BookSubtotalAdjustment(LoadInternalCommand<SubtotalAdjustmentCommand>(*record));
  return true;
}

// Shared by 0xB1 and by 'j'. It runs even when both amounts are zero, because it also marks the
// closing as started and sets the amount due that payments are checked against.
void EcfState::BookSubtotalAdjustment(const SubtotalAdjustmentCommand& c) {
  std::memset(g_ReceiptScratch, 0, 4);
  receiptClosingStarted = 1;
  // The receipt is taken out of the day's block before it changes and added back afterwards, so
  // the day receives exactly the spread amounts. A change to receiptTotals outside this pair would
  // have to be booked in the day separately.
  dayFiscalTotals -= receiptTotals;
  const bool hasSurcharge = !c.surcharge.IsZero();
  const bool hasDiscount = !c.discount.IsZero();
  auto spreadSurcharge = [&] {
    receiptTotals.ApplySubtotalSurcharge(Descriptor(*this, c.surcharge, c.surchargePercent));
  };
  auto spreadDiscount = [&] {
    receiptTotals.ApplySubtotalDiscount(Descriptor(*this, c.discount, c.discountPercent));
  };
  if (StateHasAdjustmentTreatment(*this) && hasSurcharge && hasDiscount) {
    // The order counts only when both amounts are present. Firmware from 010002 on puts the
    // surcharge first unless it was given after the discount; older firmware puts the discount
    // first unless that was given after the surcharge. With 0x20 neither flag has been set since
    // the receipt opened, so the two firmware groups use opposite orders.
    const bool discountFirst = IsFirmwareAtLeast("010002") ? surchargeAfterDiscount != 0
                                                           : discountAfterSurcharge == 0;
    if (discountFirst) {
      spreadDiscount();
      spreadSurcharge();
    } else {
      spreadSurcharge();
      spreadDiscount();
    }
    // The grand total grows by the surcharge, while a discount does not reduce it.
    grandTotal += c.surcharge;
  } else {
    if (hasSurcharge) {
      spreadSurcharge();
      grandTotal += c.surcharge;
    }
    if (hasDiscount) spreadDiscount();
  }
  dayFiscalTotals += receiptTotals;
  receiptPaymentTotals.amountDue = receiptTotals.GetNetSales();
  lastDocumentMark.Set(coo, receiptPaymentTotals.amountDue);
}

bool EcfState::RenderSubtotalAdjustment(CommandRecord* record) {
  const SubtotalAdjustmentCommand c = LoadInternalCommand<SubtotalAdjustmentCommand>(*record);
  const Int96 net = receiptTotals.GetNetSales();
  const bool hasSurcharge = !c.surcharge.IsZero();
  const bool hasDiscount = !c.discount.IsZero();
  PrintToDocument("\x1B~\x1E");
  // Apply has already changed the net, so the subtotal is worked back: a net of 105.00 after a
  // surcharge of 10.00 and a discount of 5.00 gives 105.00 + 5.00 - 10.00 = 100.00.
  if (hasSurcharge || hasDiscount) PrintSubtotalLine(*this, net + c.discount - c.surcharge);
  if (hasSurcharge) {
    if (!c.surchargePercent.IsZero()) {
      PrintToDocument("acr\x82scimo %s           %s", Formatted(c.surchargePercent, '%', 6).c_str(),
                      PlusField(c.surcharge, '.', 19).c_str());
    } else {
      PrintToDocument("acr\x82scimo                   %s", PlusField(c.surcharge, '.', 17).c_str());
    }
    PrintToDocument("G\n");
  }
  if (hasDiscount) {
    const Int96 shown = -c.discount;
    const bool withPercent = !c.discountPercent.IsZero();
    if (issDiscountBlocked) {
      // While discounts on ISSQN are blocked, the percentage is shown only if the receipt has no
      // ISSQN at all; otherwise the line carries just the amount.
      const bool noIssqn = receiptTotals.GetIssqnTotal(GetProgramming()).IsZero();
      if (withPercent && noIssqn) {
        PrintToDocument("DESCONTO-ICMS %s       %s\n", Formatted(c.discountPercent, '%', 6).c_str(),
                        Formatted(shown, '.', 20).c_str());
      } else {
        PrintToDocument("DESCONTO-ICMS                %s\n", Formatted(shown, '.', 18).c_str());
      }
    } else if (withPercent) {
      PrintToDocument("desconto %s            %s\n", Formatted(c.discountPercent, '%', 6).c_str(),
                      Formatted(shown, '.', 20).c_str());
    } else {
      PrintToDocument("desconto                    %s\n", Formatted(shown, '.', 18).c_str());
    }
  }
  if (hasSurcharge || hasDiscount) PrintToDocument("\x1B~\x1E");
  PrintTotalLine(*this);
  return true;
}

// 'g' ---------------------------------------------------------------------------

u32 EcfState::ValidateSubtotal(CommandRecord* record) {
  if (record->length != 2) return 3;
  if (const u32 common = ValidateCommandCommon(record); common != 0) return common;
  if (subtotalIssued) return 170;
  if (receiptItemCount == 0) return 17;
  if (receiptTotals.GetNetSales().IsZero()) {
    // As with 0x20, a receipt whose net is 0 turns into a cancellation, and the answer comes from
    // that command's validation.
    RewriteAsCancellation(record);
    return ValidateCommand(record);
  }
  return 0;
}

bool EcfState::ApplySubtotal(CommandRecord* /*record*/) {
  ResetPendingAdjustments(*this);
  subtotalIssued = 1;
  // Records that the SUBTOTAL line is still to be printed. The first 'h' hands this flag to its
  // render and clears it, so the line appears once.
  subtotalUnadjusted = 1;
  lastDocumentMark.Set(coo, receiptTotals.GetNetSales());
  return true;
}

// The SUBTOTAL line is printed by the first pending adjustment that follows.
bool EcfState::RenderSubtotal(CommandRecord* /*record*/) { return true; }

// 'h' ---------------------------------------------------------------------------

u32 EcfState::ValidatePendingSubtotalAdjustment(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record); common != 0) return common;
  if (!subtotalIssued) return 171;
  const Int96 net = receiptTotals.GetNetSales();
  const Int96& d = pendingSubtotalDiscount;
  // Only the part still in force blocks a new surcharge. After a cancellation this is 0 and
  // another surcharge may be given.
  const Int96 e = pendingSubtotalSurcharge - pendingSurchargeCancelled;
  const bool trat = StateHasAdjustmentTreatment(*this);
  const u8 letter = *Param(record, kLetter);
  Int96 newSurcharge(0);
  Int96 newDiscount(0);
  if (record->length == 7) {
    if (letter != 'A' && letter != 'D') return 113;
    if (!DigitsAt(record, kFirstValue, 4)) return 98;
    if (letter == 'A' && !e.IsZero()) return 172;
    if (letter == 'D' && !d.IsZero()) return 173;
    const Int96 p = Percent(record, kFirstValue);
    if (p.IsZero()) return letter == 'A' ? 174 : 175;
    Int96 base = net;
    // Each adjustment is based on the subtotal as changed by the other. With a net of 100.00 and a
    // pending discount of 20.00, a 10% surcharge is 8.00 under TRAT and 10.00 without it.
    if (trat) base = letter == 'D' ? net + e : net - d;
    const Int96 amount = base.MultiplyDecimal(p);
    // A small percentage of a small net can round to nothing, which is refused like a zero
    // percentage, except during a replay.
    if (replayMode == 0 && amount.IsZero()) return letter == 'A' ? 174 : 175;
    (letter == 'A' ? newSurcharge : newDiscount) = amount;
  } else if (record->length == 17) {
    if (letter != 'a' && letter != 'd') return 113;
    if (!DigitsAt(record, kFirstValue, 14)) return 98;
    if (letter == 'a' && !e.IsZero()) return 172;
    if (letter == 'd' && !d.IsZero()) return 173;
    const Int96 amount = Amount14(record, kFirstValue);
    if (amount.IsZero()) return letter == 'a' ? 174 : 175;
    (letter == 'a' ? newSurcharge : newDiscount) = amount;
  } else {
    return 3;
  }
  if (!newDiscount.IsZero()) {
    if (newDiscount >= (trat ? net + e : net)) return 16;
    if (issDiscountBlocked && newDiscount >= IcmsDiscountLimit(*this, e, trat)) return 69;
  }
  if (!newSurcharge.IsZero() && newSurcharge >= (trat ? net - d : net)) return 16;
  return 0;
}

bool EcfState::ApplyPendingSubtotalAdjustment(CommandRecord* record) {
  // The flag is saved for render before it is cleared, since render runs when the state no longer
  // shows that this was the first adjustment.
  g_ReceiptScratch[0] = subtotalUnadjusted;
  subtotalUnadjusted = 0;
  const Int96 net = receiptTotals.GetNetSales();
  // Taken before the pending fields change, because both the base and the discountAfterSurcharge
  // test need the surcharge as it stood before this command.
  const Int96 e = pendingSubtotalSurcharge - pendingSurchargeCancelled;
  const u8 letter = *Param(record, kLetter);
  Int96 amount(0);
  if (record->length == 7) {
    const Int96 p = Percent(record, kFirstValue);
    // This one formula matches both bases used in validation: a new discount needs D = 0, which
    // leaves net + E, and a new surcharge needs E = 0, which leaves net - D.
    const Int96 base = StateHasAdjustmentTreatment(*this) ? (net - pendingSubtotalDiscount) + e : net;
    amount = base.MultiplyDecimal(p);
    if (letter == 'A') subtotalSurchargePercent = p;
    else subtotalDiscountPercent = p;
  } else {
    amount = Amount14(record, kFirstValue);
  }
  if (letter == 'A' || letter == 'a') {
    // The surcharge accumulates because a cancelled one stays in S and is offset by C. With S = C
    // = 10.00, a new 5.00 gives S = 15.00 and E = 5.00. A cancelled discount is zeroed instead, so
    // its field is simply assigned below.
    pendingSubtotalSurcharge += amount;
    if (!pendingSubtotalDiscount.IsZero()) surchargeAfterDiscount = 1;
  } else {
    pendingSubtotalDiscount = amount;
    if (!e.IsZero()) discountAfterSurcharge = 1;
  }
  SetScratchAmount(kScratchAmount, amount);
  lastDocumentMark.Set(coo, amount);
  return true;
}

bool EcfState::RenderPendingSubtotalAdjustment(CommandRecord* record) {
  // Pending amounts are not booked until 'j', so the net here is still the unadjusted subtotal.
  const Int96 net = receiptTotals.GetNetSales();
  if (g_ReceiptScratch[0]) {
    PrintToDocument("\x1B~\x1E");
    PrintSubtotalLine(*this, net);
  }
  const u8 letter = *Param(record, kLetter);
  // The surcharge is printed from scratch because pendingSubtotalSurcharge may also include
  // earlier, cancelled ones. The discount field holds just the current one and can be read
  // directly.
  const Int96 amount = ScratchAmount(kScratchAmount);
  const Int96 shownDiscount = -pendingSubtotalDiscount;
  switch (letter) {
    case 'A':
      PrintToDocument("ACR\x90SCIMO %s           %s", Formatted(Percent(record, kFirstValue), '%', 6).c_str(),
                      Formatted(amount, '.', 20).c_str());
      PrintToDocument("G\n");
      break;
    case 'a':
      PrintToDocument("ACR\x90SCIMO                   %s", Formatted(amount, '.', 19).c_str());
      PrintToDocument("G\n");
      break;
    case 'D':
      PrintToDocument(issDiscountBlocked ? "DESCONTO-ICMS %s       %s\n" : "DESCONTO %s            %s\n",
                      Formatted(Percent(record, kFirstValue), '%', 6).c_str(),
                      Formatted(shownDiscount, '.', 20).c_str());
      break;
    default:
      if (issDiscountBlocked) {
        PrintToDocument("DESCONTO-ICMS                %s\n", Formatted(shownDiscount, '.', 18).c_str());
      } else {
        PrintToDocument("DESCONTO                    %s\n", Formatted(shownDiscount, '.', 19).c_str());
      }
      break;
  }
  return true;
}

// 'i' and 'm' ---------------------------------------------------------------------

u32 EcfState::ValidateCancelPendingAdjustment(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record); common != 0) return common;
  if (record->length != 3) return 3;
  if (!subtotalIssued) return 171;
  const u8 letter = static_cast<u8>(std::toupper(*Param(record, kLetter)));
  if (letter != 'A' && letter != 'D') return 4;
  if (letter == 'A' && (pendingSubtotalSurcharge - pendingSurchargeCancelled).IsZero()) return 176;
  if (letter == 'D' && pendingSubtotalDiscount.IsZero()) return 176;
  return 0;
}

bool EcfState::ApplyCancelPendingAdjustment(CommandRecord* record) {
  const u8 letter = static_cast<u8>(std::toupper(*Param(record, kLetter)));
  // Byte 0 holds the upper-cased letter here, not the subtotal flag that 'h' leaves in it, and
  // this command's render chooses its text by it.
  g_ReceiptScratch[0] = letter;
  if (letter == 'A') {
    const Int96 e = pendingSubtotalSurcharge - pendingSurchargeCancelled;
    SetScratchAmount(kScratchAmount, e);
    // The cancellation is added to C and S is left alone, so that 'j' can book the surcharge and
    // its cancellation separately. A cancelled discount leaves nothing behind for 'j'.
    pendingSurchargeCancelled += e;
  } else {
    SetScratchAmount(kScratchAmount, pendingSubtotalDiscount);
    pendingSubtotalDiscount = Int96(0);
  }
  std::memset(static_cast<void*>(&lastDocumentMark), 0, sizeof lastDocumentMark);
  return true;
}

bool EcfState::RenderCancelPendingAdjustment(CommandRecord* /*record*/) {
  // The amount has to come from scratch, because apply has already cancelled or zeroed the pending
  // one.
  const Int96 amount = ScratchAmount(kScratchAmount);
  if (g_ReceiptScratch[0] == 'A') {
    PrintToDocument("ACR\x90SCIMO CANCELADO        %s\n", Formatted(-amount, '.', 20).c_str());
  } else {
    PrintToDocument("DESCONTO CANCELADO         %s\n", Formatted(amount, '+', 20).c_str());
  }
  return true;
}

// 'j' ---------------------------------------------------------------------------

u32 EcfState::ValidateTotal(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record); common != 0) return common;
  if (record->length != 2) return 3;
  if (!subtotalIssued) return 171;
  return 0;
}

// Books the pending record in one of three ways, depending on the treatment and on the sign of the
// combined adjustment. BookSubtotalAdjustment handles the part that changes the net, and the
// remaining parts go straight into both blocks. In each case the grand total grows by S, every
// surcharge given, cancelled or not. The command is built locally and never stored, so the record
// stays 'j'.
bool EcfState::ApplyTotal(CommandRecord* /*record*/) {
  const Int96 s = pendingSubtotalSurcharge;
  const Int96 c = pendingSurchargeCancelled;
  const Int96 d = pendingSubtotalDiscount;
  const Int96 e = s - c;
  SubtotalAdjustmentCommand adjustment =
      MakeInternalCommand<SubtotalAdjustmentCommand>(kEscape, kSubtotalAdjustmentCommandCode);
  // The split of an amount by the ICMS ratio: the ICMS part and the rest.
  auto split = [](const Int96& amount, const Int96& ratio, Int96* icms, Int96* issqn) {
    *icms = amount.MultiplyDecimal(ratio);
    *issqn = amount - *icms;
  };
  // The adjustment is captured by reference, so its amounts must be filled in before this is
  // called.
  auto apply = [&] { BookSubtotalAdjustment(adjustment); };
  Int96 c1, c2;
  if (StateHasAdjustmentTreatment(*this)) {
    adjustment.surcharge = e;
    adjustment.discount = d;
    apply();
    split(c, IcmsRatio(*this), &c1, &c2);
    InBothBlocks(*this, [&](TotalizerBlock& b) {
      b.canT += c1;
      b.canS += c2;
      b.gross += c;
    });
    // Booking has already added E, and E + C = S.
    grandTotal += c;
  } else {
    // Without TRAT the pending amounts are netted into a single surcharge or discount. S = 30.00,
    // D = 5.00 and C = 10.00 give a surcharge of 15.00.
    const Int96 n = s - d - c;
    // The ratio is read before booking changes the totals, and the same value serves all the
    // splits in this branch.
    const Int96 ratio = IcmsRatio(*this);
    split(c, ratio, &c1, &c2);
    // A result of exactly 0 also comes here and is still booked, which starts the closing and sets
    // the amount due.
    if (n.IsNonNegative()) {
      adjustment.surcharge = n;
      apply();
      Int96 d1 = d, d2(0);
      // While discounts on ISSQN are blocked, d1 keeps the whole discount and d2 becomes 0.
      if (!issDiscountBlocked) split(d, ratio, &d1, &d2);
      else d2 = d - d1;
      InBothBlocks(*this, [&](TotalizerBlock& b) {
        b.dt += d1;
        b.ds += d2;
        b.canT += c1;
        b.canS += c2;
        b.at += d1;
        b.as += d2;
        b.gross += c + d;
      });
      // Adds back what the netting hid: booking added 15.00 in the example above, and C + D =
      // 15.00 brings the growth to S = 30.00.
      grandTotal += c + d;
    } else {
      // S = 10.00, D = 20.00 and C = 4.00 give n = -14.00, booked as a discount of 14.00. No
      // surcharge is booked then, so the full S is added to the grand total below.
      adjustment.discount = -n;
      apply();
      Int96 e1, e2, s1, s2;
      split(e, ratio, &e1, &e2);
      split(s, ratio, &s1, &s2);
      Int96 x1 = s1 - c1;
      Int96 x2 = s2 - c2;
      // Moves the ISSQN part into the ICMS part without changing their sum, which remains S - C.
      // With S = 10.00, C = 4.00 and a ratio of 70%, 4.20 and 1.80 become 6.00 and 0.
      if (issDiscountBlocked) {
        x1 += x2;
        x2 = Int96(0);
      }
      InBothBlocks(*this, [&](TotalizerBlock& b) {
        b.at += e1;
        b.as += e2;
        b.canT += c1;
        b.canS += c2;
        b.dt += x1;
        b.ds += x2;
        b.gross += s;
      });
      grandTotal += s;
    }
  }
  // Read again because the direct bookings above came after BookSubtotalAdjustment had set the
  // amount due.
  receiptPaymentTotals.amountDue = receiptTotals.GetNetSales();
  ResetPendingAdjustments(*this);
  lastDocumentMark.Set(coo, receiptPaymentTotals.amountDue);
  return true;
}

bool EcfState::RenderTotal(CommandRecord* /*record*/) {
  PrintText("\x1B~\x1E");
  PrintTotalLine(*this);
  return true;
}
