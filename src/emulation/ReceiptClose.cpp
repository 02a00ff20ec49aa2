// Closing a receipt (0x22, fiscal and non-fiscal alike): an optional
// promotional message (record bytes 14.., up to 492 bytes), the rest of the
// amount due booked as cash when less was paid, the rate legend, the
// application line and the document foot.
//
// Scratch from apply to render: byte 0 the number of payments, byte 1 set
// when less than the amount due was paid, offset 4 the amount booked as cash.
#include <cstring>

#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "emulation/ReceiptCommon.h"
#include "format/CommandRecord.h"
#include "format/DocumentText.h"
#include "format/FieldHelpers.h"
#include "format/PrintStreamTokenizer.h"
#include "format/VirtualPrinter.h"

using namespace receipt;

namespace {

constexpr u16 kMessage = 14;
constexpr u16 kCloseMaxLength = 494;
constexpr u16 kScratchPayments = 0;
constexpr u16 kScratchShort = 1;
constexpr u16 kScratchCash = 4;
constexpr int kMessageLines = 8;

}  // namespace

// The order of the checks decides the reply. With replayMode 0 a closing not yet started is
// answered 23 first, so 8 for no open receipt is reached only in replay or with
// receiptClosingStarted set.
u32 EcfState::ValidateCloseReceipt(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record); common != 0) return common;
  if (replayMode == 0 && !receiptClosingStarted) return 23;
  if (fiscalReceiptOpen && receiptItemCount == 0) return 17;
  if (nonFiscalReceiptOpen && nonFiscalItemCount == 0) return 35;
  if (!fiscalReceiptOpen && !nonFiscalReceiptOpen) return 8;
  if (subtotalIssued) return 23;
  if (record->length > kCloseMaxLength) return 3;
  if (*Param(record, kMessage) == 0) return 0;
  PrintStreamTokenizer tokenizer;
  const u8* message = Param(record, kMessage);
  const u16 count = ParamCount(record);
  // The message is run through the tokenizer before anything is applied: token 6 or 7 is answered
  // 83, and a message that leaves the tokenizer busy after its last byte is answered 84.
  for (u16 i = 0; i < count; ++i) {
    const u8 token = tokenizer.Feed(message[i]);
    if (token == 6 || token == 7) return 83;
  }
  return tokenizer.IsIdle() ? 0 : 84;
}

bool EcfState::ApplyCloseReceipt(CommandRecord* record) {
  // Must be read before the flag is cleared on the next line. A non-fiscal closing leaves
  // lastReceiptClosed as it was.
  if (fiscalReceiptOpen) lastReceiptClosed = 1;
  fiscalReceiptOpen = 0;
  nonFiscalReceiptOpen = 0;
  receiptClosingStarted = 0;
  PaymentTotals& receipt = receiptPaymentTotals;
  // Kept for the render handler, which could not find out by comparing again: once the rest is
  // booked, sumPaid equals amountDue.
  g_ReceiptScratch[kScratchShort] = receipt.sumPaid < receipt.amountDue ? 1 : 0;
  // With 50.00 due and 30.00 paid, 20.00 is added to method 0 and to sumPaid, in the day and in
  // the receipt, so both sets of totals stay in step. A receipt with a sangria amount gets no such
  // booking.
  if (g_ReceiptScratch[kScratchShort] && receiptNonFiscalTotals.sangria.IsZero()) {
    const Int96 missing = receipt.amountDue - receipt.sumPaid;
    SetScratchAmount(kScratchCash, missing);
    dayPaymentTotals.methodTotal[0] += missing;
    receipt.methodTotal[0] += missing;
    dayPaymentTotals.sumPaid += missing;
    receipt.sumPaid += missing;
    // Counts the cash entry on top of the payments already counted in this byte, so one payment
    // plus the booked rest makes 2 and the SOMA line is printed.
    ++g_ReceiptScratch[kScratchPayments];
    PaymentRecord entry{};
    entry.voucherCount = 1;
    entry.methodIndex = 0;
    entry.coo = coo;
    entry.amount = missing;
    entry.secondAmount = receipt.amountDue;
    paymentList.Push(entry);
  }
  AddFiscalDocumentTime(record);
  lastDocumentMark.Set(coo, receipt.amountDue);
  return true;
}

bool EcfState::RenderCloseReceipt(CommandRecord* record) {
  const PaymentTotals& receipt = receiptPaymentTotals;
  // The same test as in the apply handler, so the cash line appears exactly when the amount was
  // booked and the scratch holds it.
  if (g_ReceiptScratch[kScratchShort] && receiptNonFiscalTotals.sangria.IsZero()) {
    DocumentText()
        .PutBounded(paymentMethods[0].name, 16)
        .Put("              ")
        .PutAmount(ScratchAmount(kScratchCash), '.', 17)
        .Put("\n")
        .Print();
    if (g_ReceiptScratch[kScratchPayments] >= 2) {
      PrintToDocument("SOMA%s\n", Formatted(receipt.sumPaid, '.', 43).c_str());
    }
  } else {
    if (g_ReceiptScratch[kScratchPayments] > 1) {
      DocumentText().Put("SOMA").PutAmount(receipt.sumPaid, '.', 43).Put("\n").Print();
    }
    // A short payment with a sangria amount also reaches this branch; the first comparison keeps
    // it from printing change.
    if (receipt.sumPaid >= receipt.amountDue && !receipt.change.IsZero()) {
      DocumentText()
          .Put("TROCO ")
          .PutChar(CurrencyChar(*this, 0))
          .PutChar(CurrencyChar(*this, 1))
          .Put("$ ")
          .PutAmount(receipt.change, '.', 37)
          .Put("\n")
          .Print();
    }
  }
  if (DumpHasReducedItemLine()) {
    bool any = false;
    for (u8 i = 0; i < kTaxRateSlots; ++i) {
      // Only totalizers this receipt used are listed. Slot 0 of kind T starts as T1=01T and slot 9
      // as T10=10T, each followed by its rate.
      if (!receiptTotalizerUsed[i]) continue;
      const char kind = IsIssqnTotalizer(i) ? 'S' : 'T';
      PrintToDocument("%c%d=", kind, i + 1);
      PrintToDocument("%.2d", i + 1);
      PrintToDocument("%c%s ", kind, Formatted(Int96(static_cast<u32>(GetTaxRate(i))), '%', 6).c_str());
      any = true;
    }
    if (any) PrintToDocument("\r\n");
  }
  if (identification.IsBilhetePassagem() && receiptItemCount != 0) {
    PrintCentered("", '-', 48);
    // CUPOM ends at column 48, the width of the rule above, so PARA starts the next printed line
    // and needs no space before it.
    PrintToDocument("O PASSAGEIRO  MANTER\xB5  EM  SEU  PODER ESTE CUPOMPARA FINS DE FISCALIZA\x80\xC7O EM VIAGEM\n");
  }
  const u16 count = ParamCount(record);
  const u8* message = Param(record, kMessage);
  if (message[0] != 0 && count > 0) {
    // A message of the single byte 255 prints no text, though the sequence after this block is
    // still sent.
    if (!(count == 1 && message[0] == 255)) {
      PrintToDocument("\x1D" "F\xA0" "0\x08");
      int lineFeeds = 0;
      u8 last = 0;
      // Printing stops right after the eighth line feed, and the rest of the message is dropped. A
      // message that does not end in a line feed gets one below.
      for (u16 i = 0; i < count && lineFeeds < kMessageLines; ++i) {
        last = message[i];
        PrintText(reinterpret_cast<const char*>(&message[i]), 1);
        if (last == '\n') ++lineFeeds;
      }
      if (last != '\n') PrintToDocument("\n");
    }
    // The zero goes in through %c because a zero byte inside the format would end the string.
    PrintToDocument("\x1D" "F\xA0" "0%c", 0);
  }
  PrintApplicationLine();
  PrintFooter(record, receiptItemCount != 0);
  return true;
}
