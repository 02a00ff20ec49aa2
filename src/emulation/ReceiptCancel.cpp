// Receipt cancellation (0x0E), the additional receipt ('U') and the cut
// toggle ('>' ':').
//
// 0x0E (length 2 to 141) cancels the open fiscal receipt, or the last closed
// one while nothing but its reversed vouchers followed it; it carries the
// consumer fields of 0x00 (record bytes 14, 43, 73), printed only for the
// last receipt. The receipt's sales move into the cancellation totals of the
// day (the gross stays) and its payments are taken back.
//
// Scratch from apply to render: byte 0 whether the receipt was open, offset
// 4 its net, 16 its DT, 28 its DS.
#include <cstring>

#include "state/Counters.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "emulation/ReceiptCommon.h"
#include "format/CommandRecord.h"
#include "format/EcfTime.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"

using namespace receipt;

namespace {

constexpr u16 kCancelMaxLength = 141;
constexpr u16 kConsumerId = 14;
constexpr u16 kConsumerName = 43;
constexpr u16 kConsumerAddress = 73;
// Last byte of the address field, 73 + 80 - 1. A command of the longest accepted length ends there
// too (12 + 141 - 1 = 152), so a change to one limit needs the other.
constexpr u16 kCancelLastByte = 152;
constexpr u16 kScratchWasOpen = 0;
// An Int96 takes 12 bytes, so the amounts at 4, 16 and 28 lie back to back and end at byte 39,
// clear of the ticket bytes read at 85 and 257.
constexpr u16 kScratchNet = 4;
constexpr u16 kScratchDt = 16;
constexpr u16 kScratchDs = 28;
constexpr u16 kScratchRoute = 85;   // record byte 97 of the ticket's opening
constexpr u16 kScratchSeat = 257;   // record byte 269

}  // namespace

u32 EcfState::ValidateCancelFiscalReceipt(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record); common != 0) return common;
  if (record->length > kCancelMaxLength) return 3;
  if (!fiscalReceiptOpen) {
    // A closed receipt must still be the latest document, or be followed by exactly the numbers
    // its vouchers took: with receiptCoo 100 and ccdPairsAfterReceipt 4, a coo of 100 or 104
    // passes and 102 is answered 26.
    if (coo != receiptCoo && coo != receiptCoo + ccdPairsAfterReceipt) return 26;
    if (receiptTotals.GetNetSales().IsZero()) return 27;
  }
  return 0;
}

bool EcfState::ApplyCancelFiscalReceipt(CommandRecord* record) {
  // A subtotal still pending is settled first, so that the amounts saved and subtracted below
  // already include it.
  if (subtotalIssued) ApplyTotal(record);
  subtotalUnadjusted = 0;
  // The render handler runs after this one has cleared the open flag, the partials, dt and ds, so
  // all it needs from them is saved here, before the first change.
  g_ReceiptScratch[kScratchWasOpen] = fiscalReceiptOpen;
  SetScratchAmount(kScratchNet, receiptTotals.GetNetSales());
  SetScratchAmount(kScratchDt, receiptTotals.dt);
  SetScratchAmount(kScratchDs, receiptTotals.ds);

  // The cancelled sale stays in the day's gross.
  dayFiscalTotals -= receiptTotals;
  dayFiscalTotals.gross += receiptTotals.gross;
  for (u8 i = 0; i < kPartialTotalizers; ++i) {
    const Int96 amount = receiptTotals.partial[i];
    const bool issqn = IsIssqnTotalizer(i);
    // Each partial is added to the cancellations of its own tax kind, in the day and in the
    // receipt alike. The receipt's partials must therefore stay intact until this loop ends; they
    // are zeroed only afterwards.
    for (TotalizerBlock* block : {&dayFiscalTotals, &receiptTotals}) (issqn ? block->canS : block->canT) += amount;
  }
  const Int96 dt = receiptTotals.dt;
  const Int96 ds = receiptTotals.ds;
  for (TotalizerBlock* block : {&dayFiscalTotals, &receiptTotals}) {
    // Discounts count as cancelled too: a T partial of 90.00 with a dt of 10.00 raises canT by
    // 100.00 in all.
    block->canT += dt;
    block->canS += ds;
  }
  for (Int96& partial : receiptTotals.partial) partial = Int96(0);
  receiptTotals.dt = Int96(0);
  receiptTotals.ds = Int96(0);

  // The day gives back exactly what the receipt booked, method by method, so the receipt's payment
  // totals may be zeroed only after these three subtractions.
  for (u16 m = 0; m < kPaymentMethodSlots; ++m) dayPaymentTotals.methodTotal[m] -= receiptPaymentTotals.methodTotal[m];
  dayPaymentTotals.sumPaid -= receiptPaymentTotals.sumPaid;
  dayPaymentTotals.change -= receiptPaymentTotals.change;
  std::memset(static_cast<void*>(&receiptPaymentTotals), 0, sizeof receiptPaymentTotals);
  paymentList.ReleaseCoo(receiptCoo, &ccdNotIssuedCount, *this);
  IncrementFourDigitCounter(cfc);
  // An open receipt ends under the number it already has. In the other branch coo moves on while
  // receiptCoo stays, which lets the render handler print both the new document's number and the
  // cancelled one.
  if (fiscalReceiptOpen) {
    fiscalReceiptOpen = 0;
    receiptClosingStarted = 0;
  } else {
    // The cancellation of the last receipt is a document of its own.
    IncrementSixDigitCounter(coo);
  }
  AddFiscalDocumentTime(record);
  // With this flag at 0 a later 'U' is answered 68, so a cancelled receipt gets no additional
  // receipt.
  lastReceiptClosed = 0;
  std::memset(static_cast<void*>(&lastDocumentMark), 0, sizeof lastDocumentMark);
  return true;
}

bool EcfState::RenderCancelFiscalReceipt(CommandRecord* record) {
  // The saved flag decides, not fiscalReceiptOpen, which is 0 by now in both cases. A receipt
  // cancelled while open gets only a closing line; a closed one gets a whole document with its own
  // header.
  if (g_ReceiptScratch[kScratchWasOpen]) {
    // The literal is split because E is a hexadecimal digit: written as one, the escape would
    // swallow it. The same holds for the F and the 3 further down.
    PrintToDocument("\x1B" "E");
    PrintCentered("CUPOM FISCAL CANCELADO", '-', 48);
    PrintToDocument("\x1B" "F");
  } else {
    // Fields the command did not send must read as empty. A length of 2 clears bytes 14 to 152,
    // which is all three consumer fields, before they are cleaned and copied.
    ZeroRecordTail(record, kCancelLastByte);
    CleanConsumerFields(record, kConsumerId, kConsumerName, kConsumerAddress);
    const ConsumerTexts consumer(record, kConsumerId, kConsumerName, kConsumerAddress);
    PrintHeaderCcf(record, "CUPOM FISCAL", coo, static_cast<i32>(ccf), consumer.id, consumer.name,
                   consumer.address);
    PrintCenteredExpanded("CANCELAMENTO", ' ', 48);
    PrintToDocument("\n");
    PrintToDocument("\x1B@\x1B" "3%c", lineSpacing);
    PrintToDocument("Cancelamento de Cupom Fiscal(CCF):        %06d\n", static_cast<int>(ccf));
    PrintToDocument("COO do Cupom Fiscal cancelado:            %06lu\n", static_cast<unsigned long>(receiptCoo));
    PrintToDocument("Valor Total da opera\x87\xC6o %c%c$%s\n", CurrencyChar(*this, 0), CurrencyChar(*this, 1),
                    Formatted(ScratchAmount(kScratchNet), '.', 21).c_str());
    // The counter advances by two for each voucher cancelled, so a value of 4 prints 0002.
    PrintToDocument("Quantidade de CCD cancelados:               %04d\n", ccdPairsAfterReceipt / 2);
    for (u16 offset : {kScratchDt, kScratchDs}) {
      const Int96 discount = ScratchAmount(offset);
      if (discount.IsZero()) continue;
      PrintToDocument("Valor do desconto cancelado %c%c$ %s\n", CurrencyChar(*this, 0), CurrencyChar(*this, 1),
                      Formatted(discount, '.', 16).c_str());
    }
  }
  PrintFooter(record, true);
  return true;
}

// 'U' ---------------------------------------------------------------------------

u32 EcfState::ValidateAdditionalReceipt(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record); common != 0) return common;
  // Needs a fiscal receipt closed by 0x22 and no document number used since; once coo has moved
  // past receiptCoo the answer is 68.
  return lastReceiptClosed && coo == receiptCoo ? 0 : 68;
}

bool EcfState::ApplyAdditionalReceipt(CommandRecord* /*record*/) {
  lastReceiptClosed = 0;  // one additional receipt per receipt
  return true;
}

bool EcfState::RenderAdditionalReceipt(CommandRecord* record) {
  PrintToDocument("\x1B@\x1B" "3%c", lineSpacing);
  PrintToDocument("CNPJ: %.20s\n", identification.cnpj);
  PrintToDocument("IE:%.20s\n", identification.ie);
  if (identification.im[0] != 0) PrintToDocument("IM:%.20s\n", identification.im);
  PrintCenteredExpanded("CUPOM ADICIONAL", ' ', 48);
  const unsigned long ccfShown = ccf;
  const unsigned long cooShown = coo;
  if (identification.IsBilhetePassagem()) {
    PrintToDocument("CCF:%06lu", ccfShown);
    PrintToDocument("                            COO:%06lu\n", cooShown);
    // Route and seat are not in this command. They are read from the scratch area, at the record
    // byte less 12, so handlers that run between the ticket's opening and this point must leave
    // those bytes alone.
    PrintToDocument("PERCURSO:%.39s\n", reinterpret_cast<const char*>(g_ReceiptScratch + kScratchRoute));
    PrintToDocument("POLTRONA:%.2s\n", reinterpret_cast<const char*>(g_ReceiptScratch + kScratchSeat));
  } else {
    PrintToDocument("N\xA3mero do Cupom Fiscal(CCF):              %06lu\n", ccfShown);
    PrintToDocument("COO do Cupom Fiscal:                      %06lu\n", cooShown);
  }
  EcfTime when = record->documentTime;
  // A live command takes the clock and stamps it into the record; a replayed one prints the time
  // it was recorded with. The cut below is likewise sent only when live.
  if (replayMode == 0) {
    when = clock;
    record->time = clock;
    record->documentTime = clock;
  }
  char text[PackedDateTime::kTextSize];
  PackedDateTime(when).Format(text);
  PrintToDocument("\x1B" "EFAB:%.20s%c\x1B" "F", identification.serialNumber, identification.serialNumberSuffix);
  PrintToDocument("   %s%c\n", text, daylightSaving);
  for (int i = 0; i < cutFeedLines + 5; ++i) PrintToDocument("\n");
  if (replayMode == 0) PrintToDocument(totalCutEnabled ? "\x1Bi" : "\x1Bm");
  return true;
}

// '>' ':' -----------------------------------------------------------------------

bool EcfState::ApplyToggleCutSuppression(CommandRecord* /*record*/) {
  cutSuppressed = cutSuppressed == 0 ? 1 : 0;
  return true;
}
