// Payments of the receipt and the programming of payment methods.
//
// 'H' (length 18 to 98): 14..15 method number 01..20, 16..29 amount (14
// digits, two decimals), from 30 an optional text. 'Z' (length 20 to 100):
// the same, then 30..31 the instalment count, from 32 the text. Both are
// rewritten into the internal 0xB2 (PaymentCommand), which books the
// payment against the amount due that the subtotal fixed.
// 'G' (length 18 or 19): 14..29 the method name, 30 the linked-voucher flag.
//
// Scratch from apply to render (and on to the close): byte 0 the number of
// payments of the document.
#include <cstring>

#include "state/Counters.h"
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

constexpr u16 kMethodNumber = 14;
constexpr u16 kAmount = 16;
constexpr u16 kPayText = 30;
constexpr u16 kInstalments = 30;
constexpr u16 kInstalmentText = 32;
constexpr u8 kMaxInstalments = 24;
constexpr u16 kMethodName = 14;
constexpr u16 kMethodFlag = 30;
const Int96 kMaxPayment(999999999999900LL);  // 99,999,999,999.99

// The text of the command (from record byte at, count bytes) into the
// payment's text field, trailing blanks cut.
void TakeText(PaymentCommand& payment, const CommandRecord* record, u16 at, u16 count) {
  if (count > sizeof payment.text) count = sizeof payment.text;
  std::memcpy(payment.text, Param(record, at), count);
  const std::size_t length = strnlen(payment.text, sizeof payment.text);
  if (length > 0) TrimTrailingBlanks(reinterpret_cast<u8*>(payment.text), static_cast<u16>(length));
}

}  // namespace

u32 EcfState::ValidatePayWithMethod(CommandRecord* record) {
  const u16 length = record->length;
  if (length < 18 || length > 98) return 3;
  if (!IsDecimalText(ParamText(record, kMethodNumber), 16)) return 98;
  const u8 number = ParseTwoDigits(ParamText(record, kMethodNumber));
  if (number == 0) return 162;
  PaymentCommand payment = MakeInternalCommand<PaymentCommand>(record->command[0], kPaymentCommandCode);
  payment.methodIndex = static_cast<u8>(number - 1);
  payment.amount = TwoDecimalAmount(Param(record, kAmount), 14);
  payment.instalments = 1;
  if (length > 18) {
    // The text ends with the command.
    record->command[length] = 0;
    const u16 textBytes = static_cast<u16>(length - 18);
    if (!IsPrintableText(Param(record, kPayText), textBytes)) return 97;
    TakeText(payment, record, kPayText, textBytes);
  }
  std::memset(record->command, 0, PaymentCommand::kLength);
  StoreInternalCommand(*record, payment);
  return ValidateCommand(record);
}

u32 EcfState::ValidatePayInInstalments(CommandRecord* record) {
  const u16 length = record->length;
  if (length < 20 || length > 100) return 3;
  if (!IsDecimalText(ParamText(record, kMethodNumber), 18)) return 98;
  PaymentCommand payment = MakeInternalCommand<PaymentCommand>(record->command[0], kPaymentCommandCode);
  // Number 00 gives index 255, which the payment refuses (21).
  payment.methodIndex = static_cast<u8>(ParseTwoDigits(ParamText(record, kMethodNumber)) - 1);
  payment.amount = TwoDecimalAmount(Param(record, kAmount), 14);
  u8 instalments = ParseTwoDigits(ParamText(record, kInstalments));
  if (instalments > kMaxInstalments) instalments = kMaxInstalments;
  if (replayMode == 0 && instalments == 0) instalments = 1;
  payment.instalments = instalments;
  const u16 textBytes = static_cast<u16>(length - 20);
  if (textBytes > 0 && !IsPrintableText(Param(record, kInstalmentText), textBytes)) return 97;
  TakeText(payment, record, kInstalmentText, textBytes);
  std::memset(record->command, 0, PaymentCommand::kLength);
  StoreInternalCommand(*record, payment);
  return ValidateCommand(record);
}

// 0xB2 ----------------------------------------------------------------------------

u32 EcfState::ValidatePayment(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record); common != 0) return common;
  const PaymentCommand payment = LoadInternalCommand<PaymentCommand>(*record);
  if (payment.amount > kMaxPayment) return 148;
  if (!receiptClosingStarted) return 23;
  if (payment.methodIndex >= kPaymentMethodSlots) return 21;
  if (receiptPaymentTotals.sumPaid >= receiptPaymentTotals.amountDue) return 22;
  if (paymentMethods[payment.methodIndex].name[0] == 0) return 20;
  if (payment.amount.IsZero()) return 90;
  if (payment.amount != receiptPaymentTotals.amountDue && !receiptNonFiscalTotals.sangria.IsZero()) return 87;
  return 0;
}

bool EcfState::ApplyPayment(CommandRecord* record) {
  const PaymentCommand payment = LoadInternalCommand<PaymentCommand>(*record);
  lastDocumentMark.Set(coo, payment.amount);
  if (!receiptNonFiscalTotals.sangria.IsZero()) return true;
  // A record that was never validated may name no method: nothing is booked.
  if (payment.methodIndex >= kPaymentMethodSlots) return true;
  const u8 m = payment.methodIndex;
  PaymentTotals& receipt = receiptPaymentTotals;
  dayPaymentTotals.methodTotal[m] += payment.amount;
  receipt.methodTotal[m] += payment.amount;
  receipt.sumPaid += payment.amount;
  dayPaymentTotals.sumPaid += payment.amount;
  ++g_ReceiptScratch[0];
  if (receipt.sumPaid >= receipt.amountDue) {
    const Int96 change = receipt.sumPaid - receipt.amountDue;
    dayPaymentTotals.change += change;
    receipt.change = change;
  }
  PaymentRecord entry{};
  entry.voucherCount = payment.instalments;
  entry.methodIndex = m;
  entry.coo = coo;
  entry.amount = payment.amount;
  entry.secondAmount = receipt.amountDue;
  paymentList.Push(entry);
  if (paymentMethods[m].linked) {
    for (u8 i = 0; i < payment.instalments; ++i) IncrementFourDigitCounter(ccdNotIssuedCount);
  }
  return true;
}

bool EcfState::RenderPayment(CommandRecord* record) {
  if (!receiptNonFiscalTotals.sangria.IsZero() || !receiptNonFiscalTotals.suprimento.IsZero()) return true;
  const PaymentCommand payment = LoadInternalCommand<PaymentCommand>(*record);
  if (payment.methodIndex >= kPaymentMethodSlots) return true;
  DocumentText()
      .PutBounded(paymentMethods[payment.methodIndex].name, 16)
      .Put("              ")
      .PutAmount(payment.amount, '.', 17)
      .Put("\n")
      .Print();
  const std::size_t textLength = strnlen(payment.text, sizeof payment.text);
  if (textLength > 0) DocumentText().Put({payment.text, textLength}).Put("\n").Print();
  if (payment.instalments >= 2) PrintToDocument("Parcelamento em %.2d vezes\n", payment.instalments);
  return true;
}

// 'G' -----------------------------------------------------------------------------

u32 EcfState::ValidateProgramPaymentMethod(CommandRecord* record) {
  if (record->length != 18 && record->length != 19) return 3;
  if (!IsPrintableText(Param(record, kMethodName), 16)) return 97;
  // The printer also replies the method's number; the emulation drops replies.
  if (FindPaymentMethod(ParamText(record, kMethodName)) >= 0) return 18;
  if (IsPaymentTableFull()) return 19;
  return 0;
}

bool EcfState::ApplyProgramPaymentMethod(CommandRecord* record) {
  if (replayMode == 0) *Param(record, kMethodName + 15) = ' ';
  const char linked = record->length == 19 ? static_cast<char>(*Param(record, kMethodFlag)) : '1';
  AddPaymentMethod(ParamText(record, kMethodName), linked);
  return true;
}
