// Non-fiscal receipts: what each command prints (the validate and apply
// handlers are in DocumentsNonFiscal.cpp). Every render runs after the apply
// of its own command and reads what that apply left in the state and in
// g_ReceiptScratch.
//
// Texts are the printer's code-page-850 bytes: 0xC7 prints as Ã, 0x82 as é,
// 0x87 as ç, 0xC6 as ã. The separator ESC '~' 0x1E is the rule over the
// amount column (30 blanks, 18 '-').
#include <cstring>

#include "emulation/DocumentHelpers.h"
#include "emulation/DocumentsNonFiscal.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"

namespace {

using nonfiscal::kSangria;
using nonfiscal::kSuprimento;

void PrintSeparator() { PrintToDocument("\x1B~\x1E"); }

// Callers print just the first two characters with %c, so the symbol need not be zero-terminated
// there.
const char* Currency(const EcfState& s) { return s.identification.currencySymbol; }

// The amount starts at the same column as in the SUBTOTAL line: 9 characters plus 20 blanks here,
// 12 plus 17 there, both 29. A change to one format has to be matched in the other.
void PrintTotalLine(const EcfState& s, const Int96& total) {
  PrintToDocument("TOTAL %c%c$                    %s\n", Currency(s)[0], Currency(s)[1],
                  AmountText(total, '.', 18).c_str());
}

void PrintSubtotalLine(const EcfState& s, const Int96& subtotal) {
  PrintToDocument("SUBTOTAL %c%c$                 %s\n", Currency(s)[0], Currency(s)[1],
                  AmountText(subtotal, '.', 18).c_str());
}

}  // namespace

bool EcfState::RenderOpenNonFiscalReceipt(CommandRecord* record) {
  // Must be built before the head is printed, because the constructor prepares the record and
  // holds the terminated strings that the head receives.
  const nonfiscal::ConsumerFields fields(record);
  PrintHeaderGnf(record, "COMPROVANTE N\xC7O-FISCAL", coo, static_cast<i32>(gnf), 0, fields.id,
                 fields.name, fields.address);
  return true;
}

bool EcfState::RenderNonFiscalEntry(CommandRecord* record) {
  const u16 nn = ParseDecimalDigits(record->command + 2, 2);
  // The command counts totalizers from 1, the arrays from 0: nn 29 becomes index 28 (Sangria) and
  // nn 30 becomes 29 (Suprimento). The check comes before the subtraction, since nn 0 would
  // otherwise wrap to index 255. A number out of range prints nothing and still reports success.
  if (nn == 0 || nn > nonfiscal::kTotalizers) return true;
  const u8 i = static_cast<u8>(nn - 1);
  const Int96 amount = RecordAmount(record, 16);
  // The two cash totalizers have fixed labels, which leaves 18 columns for the amount. A
  // programmable name is cut at 19 characters and followed by "CON:", so its amount gets 14; with
  // a full name both forms fill 48 columns.
  if (i == kSangria || i == kSuprimento) {
    PrintToDocument(i == kSangria ? "%.3d  SANGRIA             %.4d %s\n"
                                  : "%.3d  SUPRIMENTO          %.4d %s\n",
                    nonFiscalItemCount, conCounts[i], AmountText(amount, 'V', 18).c_str());
  } else {
    PrintToDocument("%.3d %.19s CON: %.4d %s\n", nonFiscalItemCount, nonFiscalTotalizerNames[i],
                    conCounts[i], AmountText(amount, 'V', 14).c_str());
  }
  return true;
}

bool EcfState::RenderCancelNonFiscalItem(CommandRecord* record) {
  // No line feed here: the amount printed next completes the same line. The item number comes from
  // the command, the amount from the scratch area, negated because the item is taken back.
  PrintToDocument("cancelamento item:%.3d ", ParseDecimalDigits(record->command + 2, 4));
  PrintToDocument("%s\n", AmountText(-ScratchAmount(16), 'V', 26).c_str());
  return true;
}

// Scratch layout read here: kind at 0, item number at 2, percentage at 4, amount at 16. A kind
// other than 'A' prints as a discount, with the amount negated.
bool EcfState::RenderNonFiscalItemAdjustment(CommandRecord* record) {
  const u8 kind = g_ReceiptScratch[0];
  const u16 item = ScratchU16(2);
  const Int96 amount = ScratchAmount(16);
  // A record of length 10 is the percentage form; only then is the percentage in the scratch area
  // read and printed. Other lengths print the amount alone, in a wider field.
  if (record->length == 10) {
    const AmountText percent(ScratchAmount(4), '%', 6);
    if (kind == 'A') {
      PrintToDocument("acr\x82scimo item %.3d  %s %s", item, percent.c_str(),
                      AmountText(amount, '+', 21).c_str());
      PrintToDocument("\n");
    } else {
      PrintToDocument("desconto item  %.3d %s  %s\n", item, percent.c_str(),
                      AmountText(-amount, '.', 21).c_str());
    }
  } else if (kind == 'A') {
    PrintToDocument("acr\x82scimo item %.3d       %s", item, AmountText(amount, '+', 23).c_str());
    PrintToDocument("\n");
  } else {
    PrintToDocument("desconto item  %.3d       %s\n", item, AmountText(-amount, '.', 23).c_str());
  }
  return true;
}

bool EcfState::RenderCancelNonFiscalItemAdjustment(CommandRecord* /*record*/) {
  const u16 item = ScratchU16(2);
  const Int96 amount = ScratchAmount(16);
  // Signs are the reverse of those in RenderNonFiscalItemAdjustment: a cancelled discount prints
  // the amount as stored, a cancelled surcharge prints it negated.
  if (g_ReceiptScratch[0] == 'D') {
    PrintToDocument("canc desconto item          %.3d%s\n", item, AmountText(amount, '.', 17).c_str());
  } else {
    PrintToDocument("canc acr\x82scimo item         %.3d%s\n", item,
                    AmountText(-amount, '.', 17).c_str());
  }
  return true;
}

// The SUBTOTAL line is printed by the first adjustment that follows.
bool EcfState::RenderNonFiscalSubtotal(CommandRecord* /*record*/) { return true; }

bool EcfState::RenderNonFiscalSubtotalAdjustment(CommandRecord* record) {
  const Int96 total = receiptNonFiscalTotals.GetTotal();
  // A nonzero flag marks the first adjustment after the subtotal, so the SUBTOTAL line is not
  // repeated for a second one.
  if (g_ReceiptScratch[0]) {
    PrintSeparator();
    PrintSubtotalLine(*this, total);
  }
  const u8 kind = record->command[2];
  // Upper case carries a four-digit percentage at byte 15, lower case an amount at the same place.
  // Both discount forms print pendingSubtotalDiscount from the state instead of computing it
  // again.
  switch (kind) {
    case 'A': {
      // The amount as the validator computed it; the surcharge does not
      // change the discount its base may depend on.
      Int96 base = total;
      // With a total of 100.00 and a pending discount of 10.00, a 10% surcharge prints 9.00 with
      // the feature and 10.00 without it.
      if (nonfiscal::AdjustmentFeature(*this)) {
        base = total - pendingSubtotalDiscount;
      }
      const Int96 percent = RecordNumber(record, 15, 4);
      PrintToDocument("acr\x82scimo %s           %s", AmountText(percent, '%', 6).c_str(),
                      AmountText(base.MultiplyDecimal(percent), '+', 20).c_str());
      PrintToDocument("\n");
      break;
    }
    case 'D':
      PrintToDocument("desconto %s            %s\n",
                      AmountText(RecordNumber(record, 15, 4), '%', 6).c_str(),
                      AmountText(-pendingSubtotalDiscount, '.', 20).c_str());
      break;
    case 'a':
      PrintToDocument("acr\x82scimo                   %s", AmountText(RecordAmount(record, 15), '.', 19).c_str());
      PrintToDocument("\n");
      break;
    default:
      PrintToDocument("desconto                    %s\n",
                      AmountText(-pendingSubtotalDiscount, '.', 19).c_str());
      break;
  }
  return true;
}

bool EcfState::RenderNonFiscalTotal(CommandRecord* /*record*/) {
  PrintSeparator();
  PrintTotalLine(*this, receiptNonFiscalTotals.runningTotal);
  return true;
}

bool EcfState::RenderNonFiscalAdjustAndTotal(CommandRecord* record) {
  const Int96 surcharge = nonfiscal::AdjustSurcharge(record);
  const Int96 discount = nonfiscal::AdjustDiscount(record);
  const Int96 total = receiptNonFiscalTotals.GetTotal();
  PrintSeparator();
  // The total already contains both adjustments, so the subtotal is worked out backwards: a total
  // of 95.00 with surcharge 5.00 and discount 10.00 gives 100.00. Without adjustments only the
  // separator and the TOTAL line are printed.
  if (!surcharge.IsZero() || !discount.IsZero()) PrintSubtotalLine(*this, total + discount - surcharge);
  if (!surcharge.IsZero()) {
    PrintToDocument("acr\x82scimo                   %s", AmountText(surcharge, '.', 18).c_str());
    PrintToDocument("\n");
    PrintSeparator();
  }
  if (!discount.IsZero()) {
    PrintToDocument("desconto                    %s\n", AmountText(-discount, '.', 18).c_str());
    PrintSeparator();
  }
  PrintTotalLine(*this, total);
  return true;
}

bool EcfState::RenderNonFiscalEntryWithPayments(CommandRecord* record) {
  nonfiscal::EntrySequence sequence;
  // The sequence is rebuilt from the record and each step is printed by its own render, in order.
  // A cash entry (Sangria or Suprimento) gets no payment lines.
  nonfiscal::BuildEntrySequence(record, !nonfiscal::IsCashEntry(record), *this, &sequence);
  for (u8 i = 0; i < sequence.count; ++i) RenderCommand(&sequence.records[i]);
  // The caller's record takes over the document time of the last step; the count check keeps an
  // empty sequence from indexing before the array.
  if (sequence.count > 0) record->documentTime = sequence.records[sequence.count - 1].documentTime;
  return true;
}

bool EcfState::RenderCancelNonFiscalReceipt(CommandRecord* record) {
  // Nonzero closes the current document with a banner; zero prints a separate cancellation
  // document with its own head, which refers to the cancelled receipt. Both end with the footer.
  if (g_ReceiptScratch[0]) {
    // The literal is split because E is a hex digit: written together, it would be read as part of
    // the \x escape.
    PrintToDocument("\x1B" "E");
    PrintCentered("COMPROVANTE N\xC7O-FISCAL CANCELADO", '-', 48);
    PrintToDocument("\x1B" "F");
  } else {
    const nonfiscal::ConsumerFields fields(record);
    PrintHeaderGnf(record, "COMPROVANTE N\xC7O-FISCAL CANCELAMENTO", coo, static_cast<i32>(gnf), 0,
                   fields.id, fields.name, fields.address);
    PrintToDocument("\n");
    // nonFiscalGnf and nonFiscalCoo identify the cancelled receipt, while gnf and coo in the head
    // number this document.
    PrintToDocument("GNF do comprovante cancelado:             %06lu\n",
                    static_cast<unsigned long>(nonFiscalGnf));
    PrintToDocument("COO do comprovante cancelado:             %06lu\n",
                    static_cast<unsigned long>(nonFiscalCoo));
    const char* currency = identification.currencySymbol;
    // In this command the scratch area holds the receipt's amount at 4 and its discount at 16,
    // unlike the item adjustments, where 4 is a percentage.
    PrintToDocument("Valor da opera\x87\xC6o %c%c$ %s\n", currency[0], currency[1],
                    AmountText(ScratchAmount(4), 'V', 26).c_str());
    PrintToDocument("Valor do desconto cancelado %c%c$%s\n", currency[0], currency[1],
                    AmountText(ScratchAmount(16), 'V', 17).c_str());
    // The counter is halved by integer division, so 4 and 5 both print 0002.
    PrintToDocument("Quantidade de CCD cancelados:               %04d\n", ccdPairsAfterReceipt / 2);
  }
  PrintFooter(record, false);
  return true;
}
