// Credit/debit vouchers ("COMPROVANTE CRÉDITO OU DÉBITO") and the
// payment-method reversal: validation and apply of the internal voucher
// 0xB3, the reversals 0x66 and 0x4B (rewritten into 0xB3), the reprint 0x5C,
// the second copy 0x5B, the reopened second copy '>' 'S' and the
// payment-method reversal 0x4A. The renders are in
// DocumentsVouchersRender.cpp; the voucher opening 0x42 is in
// ServiceCommands.cpp and the close 0x15 there too.
//
// The voucher record, command bytes of 0xB3 (an InternalCommandRecord of
// 184 bytes):
//
//   OFFSET  SIZE  FIELD
//   0       2     ESC, 0xB3
//   4       32    PaymentRecord: 4 count byte, 5 payment-method index,
//                 8 COO of the linked document, 12 payment amount,
//                 24 purchase amount
//   36      1     voucher count of the payment when it was booked
//                 (instalments)
//   40      2     slot of the payment in paymentList (the validator writes it)
//   42      29    consumer id
//   71      30    consumer name
//   101     80    consumer address
//   181     1     1 = reversal of a voucher
//
// The payment list counts the vouchers a payment still owes (count byte
// 1..24); a voucher takes one and pushes an entry of its own whose count
// byte is its COO - the linked COO + 25 (26 and up); a reversal gives one
// back and voids the voucher's entry.
#include <cstring>
#include <initializer_list>

#include "emulation/CommandTable.h"
#include "emulation/DocumentHelpers.h"
#include "emulation/DocumentsVouchers.h"
#include "emulation/ModuleObjects.h"
#include "format/FieldHelpers.h"
#include "state/CommandReplayBuffer.h"
#include "state/Counters.h"

namespace {

constexpr u8 kCodeVoucher = 0xB3;
constexpr u16 kVoucherLength = 184;
constexpr u8 kCountMarkBase = 25;
constexpr u8 kReversedMark = ',';
constexpr u32 kVoucherMinutes = 2 * kSecondsPerMinute;

constexpr u32 kReplyNoMethod = 20;
constexpr u32 kReplyBadMethod = 21;
constexpr u32 kReplyNoOpenPayment = 28;
constexpr u32 kReplyNotLinked = 29;
constexpr u32 kReplyNoReprint = 32;
constexpr u32 kReplyNoSecondCopy = 80;
constexpr u32 kReplyOtherPayment = 81;
constexpr u32 kReplyVoucherOpen = 82;
constexpr u32 kReplyZeroAmount = 86;
constexpr u32 kReplyNotDigits = 98;
constexpr u32 kReplyFirstMethod = 106;
constexpr u32 kReplySecondMethod = 107;
constexpr u32 kReplyNoVoucher = 152;
constexpr u32 kReplyNoReversible = 154;

// A reversal of a voucher: the 0xB3 command for it, with the payment
// record and the consumer fields given; validated as a 0xB3.
void MakeReversal(CommandRecord* record, const PaymentRecord& payment, const char* consumer,
                  std::size_t consumerLength) {
  InternalCommandRecord reversal;
  std::memset(&reversal, 0, sizeof reversal);
  reversal.esc = record->command[0];
  reversal.code = kCodeVoucher;
  reversal.payment = payment;
  u8* bytes = reinterpret_cast<u8*>(&reversal);
  std::memcpy(bytes + vouchers::kConsumerId, consumer, consumerLength);
  bytes[vouchers::kReversalFlag] = 1;
  std::memset(record->command, 0, kVoucherLength);
  std::memcpy(record->command, &reversal, sizeof reversal);
  record->length = kVoucherLength;
}

// The consumer fields of a reversal command from record byte `at`: id (29),
// name (30), address (80), as far as the command carries them, laid out as
// in the voucher record.
void ReadConsumer(const CommandRecord* record, std::size_t at, char out[139]) {
  CopyRecordField(record, at, out, 29);
  CopyRecordField(record, at + 29, out + 29, 30);
  CopyRecordField(record, at + 59, out + 59, 80);
}

}  // namespace

namespace vouchers {

InternalCommandRecord Read(const CommandRecord* record) {
  InternalCommandRecord voucher;
  std::memset(&voucher, 0, sizeof voucher);
  const u16 length = CommandLength(record);
  std::memcpy(&voucher, record->command, length < sizeof voucher ? length : sizeof voucher);
  return voucher;
}

bool IsReversal(const u8* voucherBytes) { return voucherBytes[kReversalFlag] == 1; }

}  // namespace vouchers

// 0xB3 -------------------------------------------------------------------------------

u32 EcfState::ValidateCreditDebitVoucher(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  const InternalCommandRecord voucher = vouchers::Read(record);
  // A decoded record is outside input: its method index names one of the 20.
  if (voucher.payment.methodIndex >= kPaymentMethodSlots) return kReplyBadMethod;
  if (vouchers::IsReversal(vouchers::Bytes(voucher))) return kReplyAccepted;
  // The validator completes the record: it is a full voucher from here on.
  if (record->length < kVoucherLength) {
    std::memcpy(record->command, &voucher, sizeof voucher);
    record->length = kVoucherLength;
  }

  if (paymentMethods[voucher.payment.methodIndex].linked == 0) return kReplyNotLinked;
  PaymentRecord payment = voucher.payment;
  const i16 slot = paymentList.FindOpen(payment);
  if (slot < 0) return kReplyNoOpenPayment;
  // The payment as booked, with the voucher count it had then.
  std::memcpy(record->command + vouchers::kPayment, &payment, sizeof payment);
  record->command[vouchers::kInstalments] = paymentList.entries[slot].pushedVoucherCount;
  const u16 slotValue = static_cast<u16>(slot);
  std::memcpy(record->command + vouchers::kSlot, &slotValue, sizeof slotValue);
  if (record->command[vouchers::kInstalments] != record->command[vouchers::kPayment]) {
    // A later voucher of a payment in instalments follows the one before.
    if (!g_CommandReplayBuffer.internalCommand.payment.Matches(payment) || coo != g_LastCcdCoo) {
      return kReplyOtherPayment;
    }
  }
  return kReplyAccepted;
}

bool EcfState::ApplyCreditDebitVoucher(CommandRecord* record) {
  const InternalCommandRecord voucher = vouchers::Read(record);
  std::memset(static_cast<void*>(&g_CommandReplayBuffer), 0, sizeof g_CommandReplayBuffer);
  g_CommandReplayBuffer.internalCommand = voucher;
  IncrementSixDigitCounter(coo);
  IncrementSixDigitCounter(gnf);
  IncrementFourDigitCounter(cdc);
  ccdOpen = 1;

  if (!vouchers::IsReversal(vouchers::Bytes(voucher))) {
    u16 slot;
    std::memcpy(&slot, vouchers::Bytes(voucher) + vouchers::kSlot, sizeof slot);
    if (slot < kPaymentListSlots) paymentList.UseOne(static_cast<i16>(slot), &ccdNotIssuedCount);
    PaymentRecord own = voucher.payment;
    own.voucherCount = static_cast<u8>(coo + kCountMarkBase - own.coo);
    own.coo = coo;
    paymentList.Push(own);
  } else {
    PaymentRecord p = voucher.payment;
    if (p.coo == coo - 2 && p.voucherCount < kCountMarkBase) {
      SetScratchU32(0, 0);
    } else {
      p.coo = voucher.payment.coo - p.voucherCount + kCountMarkBase;
    }
    if (paymentList.FindAny(p) >= 0) {
      if (p.coo == receiptCoo || p.coo == nonFiscalCoo) ccdPairsAfterReceipt = static_cast<u16>(ccdPairsAfterReceipt + 2);
      IncrementFourDigitCounter(ccdNotIssuedCount);
      PaymentRecord owed = p;
      owed.voucherCount = 1;
      paymentList.Push(owed);
      PaymentRecord own = voucher.payment;
      own.voucherCount = kReversedMark;
      if (ScratchU32(0) == 0) own.coo = coo - 1;
      paymentList.ClearPayment(own);
    }
  }

  lastReportTime = record->time + kVoucherMinutes;
  g_LastCcdCoo = coo;
  g_LastCcdTime = record->time;
  g_CcdCopyAllowed = 1;
  g_CcdFirstCopyCurrent = 1;
  g_CommandReplayBuffer.textFill = 0;
  return true;
}

// 0x66 -------------------------------------------------------------------------------

u32 EcfState::ValidateLastCcdReversal(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (record->length >= 142) return kReplyMalformed;
  if (vouchers::IsReversal(vouchers::Bytes(g_CommandReplayBuffer.internalCommand)) || g_LastCcdCoo != coo) return kReplyNoVoucher;
  PaymentRecord payment;
  std::memset(&payment, 0, sizeof payment);
  payment.methodIndex = g_CommandReplayBuffer.internalCommand.payment.methodIndex;
  payment.coo = g_CommandReplayBuffer.internalCommand.payment.coo;
  payment.amount = g_CommandReplayBuffer.internalCommand.payment.amount;
  char consumer[139];
  ReadConsumer(record, 14, consumer);
  MakeReversal(record, payment, consumer, sizeof consumer);
  SetScratchU32(0, 0);
  return ValidateCommand(record);
}

// 0x4B -------------------------------------------------------------------------------

u32 EcfState::ValidateCcdReversal(CommandRecord* record) {
  char field[16];
  CopyRecordField(record, 44, field, 6);
  const u32 documentCoo = ParseDecimalDigitsU32(reinterpret_cast<const u8*>(field), 6);
  SetScratchU32(0, documentCoo);
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (record->length < 44 || record->length >= kVoucherLength) return kReplyMalformed;

  CopyRecordField(record, 14, field, 16);
  const i16 method = FindPaymentMethod(field);
  if (method < 0) return kReplyNoMethod;
  CopyRecordField(record, 50, field, 6);
  const u32 voucherCoo = ParseDecimalDigitsU32(reinterpret_cast<const u8*>(field), 6);
  if (voucherCoo < documentCoo || voucherCoo - documentCoo + kCountMarkBase > 255) {
    return kReplyNoVoucher;
  }
  PaymentRecord payment;
  std::memset(&payment, 0, sizeof payment);
  payment.methodIndex = static_cast<u8>(method);
  payment.amount = RecordAmount(record, 30);
  payment.coo = voucherCoo;
  payment.voucherCount = static_cast<u8>(voucherCoo - documentCoo + kCountMarkBase);
  PaymentRecord probe = payment;
  if (paymentList.FindExact(probe) < 0) return kReplyNoVoucher;
  char consumer[139];
  ReadConsumer(record, 56, consumer);
  MakeReversal(record, payment, consumer, sizeof consumer);
  return ValidateCommand(record);
}

// 0x5C, 0x5B, '>' 'S' ----------------------------------------------------------------

u32 EcfState::ValidateCcdReprint(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (coo != g_LastCcdCoo || !g_CcdFirstCopyCurrent) return kReplyNoReprint;
  if (ccdOpen) return kReplyVoucherOpen;
  SetScratchU32(0, 1);
  return kReplyAccepted;
}

bool EcfState::ApplyCcdReprint(CommandRecord* /*record*/) {
  g_CcdFirstCopyCurrent = 0;
  return true;
}

u32 EcfState::ValidateCcdSecondCopy(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (coo != g_LastCcdCoo || !g_CcdCopyAllowed) return kReplyNoSecondCopy;
  if (ccdOpen) return kReplyVoucherOpen;
  return kReplyAccepted;
}

bool EcfState::ApplyCcdSecondCopy(CommandRecord* /*record*/) {
  g_CcdCopyAllowed = 0;
  g_CcdFirstCopyCurrent = 1;
  return true;
}

bool EcfState::ApplyReopenCcdSecondCopy(CommandRecord* record) {
  g_CcdCopyAllowed = 0;
  g_CcdFirstCopyCurrent = 0;
  g_LastCcdCoo = 0;
  ccdOpen = 1;
  lastReportTime = record->time + kVoucherMinutes;
  g_CommandReplayBuffer.textFill = 0;
  return true;
}

void EcfState::DecrementCounter9999(u16* counter) const {
  *counter = *counter == 0 ? kFourDigitCounterTop : static_cast<u16>(*counter - 1);
}

// 0x4A -------------------------------------------------------------------------------

namespace {

struct MethodReversal {
  i16 from = -1;
  i16 to = -1;
  Int96 amount{0};
  u32 linkedCoo = 0;
};

MethodReversal ReadMethodReversal(const EcfState& s, const CommandRecord* record) {
  MethodReversal r;
  char name[16];
  CopyRecordField(record, 14, name, sizeof name);
  r.from = s.FindPaymentMethod(name);
  CopyRecordField(record, 30, name, sizeof name);
  r.to = s.FindPaymentMethod(name);
  r.amount = RecordAmount(record, 46);
  r.linkedCoo = s.receiptCoo != 0 ? s.receiptCoo : s.nonFiscalCoo;
  return r;
}

}  // namespace

u32 EcfState::ValidatePaymentMethodReversal(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (record->length != 48) return kReplyMalformed;
  if (!RecordDigits(record, 46, 14)) return kReplyNotDigits;
  const MethodReversal r = ReadMethodReversal(*this, record);
  if (r.from < 0) return kReplyFirstMethod;
  if (r.to < 0) return kReplySecondMethod;
  if (r.amount.IsZero()) return kReplyZeroAmount;
  PaymentRecord payment;
  std::memset(&payment, 0, sizeof payment);
  payment.methodIndex = static_cast<u8>(r.from);
  payment.coo = r.linkedCoo;
  payment.amount = r.amount;
  if (paymentList.FindOpen(payment) < 0) return kReplyNoReversible;
  return kReplyAccepted;
}

bool EcfState::ApplyPaymentMethodReversal(CommandRecord* record) {
  const MethodReversal r = ReadMethodReversal(*this, record);
  if (r.from < 0 || r.to < 0) return false;
  for (PaymentTotals* t : {&dayPaymentTotals, &receiptPaymentTotals}) {
    t->methodTotal[r.from] -= r.amount;
    t->methodTotal[r.to] += r.amount;
  }
  IncrementSixDigitCounter(coo);
  IncrementSixDigitCounter(gnf);
  PaymentRecord entry;
  std::memset(&entry, 0, sizeof entry);
  entry.voucherCount = 1;
  entry.methodIndex = static_cast<u8>(r.to);
  entry.coo = r.linkedCoo;
  entry.amount = r.amount;
  entry.secondAmount = receiptPaymentTotals.amountDue;
  paymentList.Push(entry);
  const u8 fromLinked = paymentMethods[r.from].linked;
  const u8 toLinked = paymentMethods[r.to].linked;
  if (fromLinked != toLinked) {
    if (toLinked) {
      IncrementFourDigitCounter(ccdNotIssuedCount);
    } else {
      DecrementCounter9999(&ccdNotIssuedCount);
    }
  }
  PaymentRecord reversed = entry;
  reversed.methodIndex = static_cast<u8>(r.from);
  paymentList.ClearPayment(reversed);
  return true;
}
