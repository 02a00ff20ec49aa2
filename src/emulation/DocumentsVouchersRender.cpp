// Credit/debit vouchers and the payment-method reversal: what the commands
// print (the validate and apply handlers are in DocumentsVouchers.cpp).
//
// A voucher and its reprints print the voucher kept in the replay buffer;
// the copy label follows the two module flags:
//
//   g_CcdCopyAllowed  g_CcdFirstCopyCurrent  label
//   1                 1                      1ªVIA
//   1                 0                      REIMPRESSÃO 1ªVIA
//   0                 1                      2ªVIA
//   0                 0                      REIMPRESSÃO 2ªVIA
//
// Texts are code-page-850 bytes: 0x90 É, 0xA6 ª, 0xC7 Ã, 0xA3 ú.
#include <cstring>
#include <initializer_list>

#include "emulation/DocumentHelpers.h"
#include "emulation/DocumentsVouchers.h"
#include "emulation/ModuleObjects.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"

namespace {

// Prints vouchers, their copies and the payment-method reversal from state that the apply handlers
// have already advanced. The voucher printers draw on the voucher kept in g_CommandReplayBuffer,
// with the record serving header, footer and times; the payment-method reversal reads its names
// and amount from the record itself. Both copy commands run through RenderVoucherCopy, which calls
// the voucher render, replays the stored text and adds the footer.
constexpr const char* kVoucherTitle = "COMPROVANTE CR\x90" "DITO OU D\x90" "BITO";
constexpr const char kReprintModel[] = "RQ-8400 LN KZ       ";

// The consumer fields of the kept voucher, control bytes of a present field
// turned into blanks, each zero-terminated.
struct VoucherConsumer {
  // One byte longer than the stored field, as are the next two; the zero fill leaves a terminator
  // after a full 29-byte id.
  char id[30] = {};
  char name[31] = {};
  char address[81] = {};

  // Takes the kept voucher by non-const reference because the blanking happens inside it, so later
  // copies start from the blanked fields.
  explicit VoucherConsumer(InternalCommandRecord& kept) {
    u8* bytes = reinterpret_cast<u8*>(&kept);
    struct Field { char* out; std::size_t offset; std::size_t size; };
    for (const Field& f : {Field{id, vouchers::kConsumerId, 29}, Field{name, vouchers::kConsumerName, 30},
                           Field{address, vouchers::kConsumerAddress, 80}}) {
      // A zero first byte marks an absent field: it is left unblanked and its copy reads as an
      // empty string.
      if (bytes[f.offset] != 0) BlankControlChars(bytes + f.offset, static_cast<u16>(f.size));
      std::memcpy(f.out, bytes + f.offset, f.size);
    }
  }
};

// The method's 16-character name without its trailing blanks (the first
// character stays, blank or not).
struct MethodName {
  char text[17] = {};
  MethodName(const EcfState& s, u8 index) {
    // An index outside the method table leaves the name empty instead of reading past the table.
    if (index >= kPaymentMethodSlots) return;
    std::memcpy(text, s.paymentMethods[index].name, 16);
    // "ABC" and 13 blanks: the loop clears positions 15 down to 3 and stops at the "C".
    for (int i = 15; i > 0 && (text[i] == ' ' || text[i] == 0); --i) text[i] = 0;
  }
};

const char* CopyLabel() {
  if (g_CcdCopyAllowed) return g_CcdFirstCopyCurrent ? "1\xA6VIA" : "REIMPRESS\xC7O 1\xA6VIA";
  return g_CcdFirstCopyCurrent ? "2\xA6VIA" : "REIMPRESS\xC7O 2\xA6VIA";
}

void PrintVoucherAmounts(const EcfState& s, const InternalCommandRecord& kept) {
  const char* currency = s.identification.currencySymbol;
  PrintToDocument("COO do documento vinculado:               %06lu\n",
                  static_cast<unsigned long>(kept.payment.coo));
  // The 16 characters of the label, the three of the currency and the 29 of the amount fill the 48
  // columns; the payment line does it with 19, 3 and 26.
  PrintToDocument("Valor da compra %c%c$%s\n", currency[0], currency[1],
                  AmountText(kept.payment.secondAmount, 'V', 29).c_str());
  PrintToDocument("Valor do pagamento %c%c$%s\n", currency[0], currency[1],
                  AmountText(kept.payment.amount, 'V', 26).c_str());
}

// The reprints of an old model keep the voucher's own times.
bool KeepsVoucherTimes(const EcfState& s) {
  // The version is compared byte by byte, so digit strings of this length order like numbers:
  // "010000" and "010001" qualify, "010002" does not.
  return std::memcmp(s.identification.model, kReprintModel, sizeof s.identification.model) == 0 &&
         std::memcmp(s.firmwareVersion, "010001", sizeof s.firmwareVersion) <= 0;
}

}  // namespace

bool EcfState::RenderCreditDebitVoucher(CommandRecord* record) {
  InternalCommandRecord& kept = g_CommandReplayBuffer.internalCommand;
  const VoucherConsumer consumer(kept);
  PrintHeaderGnf(record, kVoucherTitle, coo, static_cast<i32>(gnf), cdc, consumer.id, consumer.name,
                 consumer.address);
  const bool reversal = vouchers::IsReversal(vouchers::Bytes(kept));
  if (reversal) {
    // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    PrintToDocument("\x1B" "E");
    PrintCentered("ESTORNO", ' ', 48);
    PrintToDocument("\x1B" "F");
  } else {
    PrintCentered(MethodName(*this, kept.payment.methodIndex).text, ' ', 48);
  }
  PrintCentered(CopyLabel(), ' ', 48);
  if (reversal) {
    // Scratch 0 means the voucher directly before this reversal: apply has already raised coo, so
    // a reversal numbered 124 names 123. Otherwise the payment record carries the COO of the
    // voucher itself.
    const u32 reversedCoo = ScratchU32(0) == 0 ? coo - 1 : kept.payment.coo;
    PrintToDocument("COO do Comprovante estornado:             %06lu\n",
                    static_cast<unsigned long>(reversedCoo));
    PrintToDocument("Valor estornado    %c%c$%s\n", identification.currencySymbol[0],
                    identification.currencySymbol[1], AmountText(kept.payment.amount, 'V', 26).c_str());
  } else {
    PrintVoucherAmounts(*this, kept);
    const u8 instalments = vouchers::Bytes(kept)[vouchers::kInstalments];
    // A payment with a single voucher gets no line; three instalments print as "03".
    if (instalments > 1) PrintToDocument("N\xA3mero de Parcelas: %.2d\n", instalments);
  }
  return true;
}

// Replays what ApplyDocumentText stored. Short runs of zeros are skipped and six in a row end the
// text, so "AB", two zeros and "C" print as "ABC".
void EcfState::PrintStoredDocumentText() const {
  u8 zerosInRow = 0;
  for (u32 i = 0; i < kReplayTextCapacity; ++i) {
    const u8 c = static_cast<u8>(g_CommandReplayBuffer.text[i]);
    if (c == 0) {
      if (++zerosInRow == 6) break;
      continue;
    }
    zerosInRow = 0;
    PrintToDocument("%c", c);
  }
  PrintToDocument("\n");
}

namespace {

// 0x5C and 0x5B print the kept voucher again with its text and a foot.
void RenderVoucherCopy(EcfState& s, CommandRecord* record) {
  const bool keepTimes = KeepsVoucherTimes(s);
  // Set before the voucher render, which passes the record to the header; the end time below is
  // likewise set before the footer.
  if (keepTimes) record->time = g_LastCcdTime;
  s.RenderCreditDebitVoucher(record);
  s.PrintStoredDocumentText();
  if (keepTimes) record->documentTime = g_LastCcdEndTime;
  s.PrintFooter(record, false);
}

}  // namespace

bool EcfState::RenderCcdReprint(CommandRecord* record) {
  RenderVoucherCopy(*this, record);
  return true;
}

bool EcfState::RenderCcdSecondCopy(CommandRecord* record) {
  RenderVoucherCopy(*this, record);
  return true;
}

// Leaves out the stored text and the footer because apply has set ccdOpen again: text and close
// follow as commands of their own. The label is fixed, since apply clears both flags and CopyLabel
// would call this a reprint.
bool EcfState::RenderReopenCcdSecondCopy(CommandRecord* record) {
  InternalCommandRecord& kept = g_CommandReplayBuffer.internalCommand;
  const VoucherConsumer consumer(kept);
  PrintHeaderGnf(record, kVoucherTitle, coo, static_cast<i32>(gnf), cdc, consumer.id, consumer.name,
                 consumer.address);
  PrintCentered(MethodName(*this, kept.payment.methodIndex).text, ' ', 48);
  PrintCentered("2\xA6VIA", ' ', 48);
  PrintVoucherAmounts(*this, kept);
  const u8 instalments = vouchers::Bytes(kept)[vouchers::kInstalments];
  if (instalments >= 2) PrintToDocument("N\xA3mero de Parcelas: %.2d\n", instalments);
  return true;
}

bool EcfState::RenderPaymentMethodReversal(CommandRecord* record) {
  PrintHeaderGnf(record, "COMPROVANTE N\xC7O-FISCAL", coo, static_cast<i32>(gnf), 0, nullptr, nullptr,
                 nullptr);
  PrintToDocument("\x1B" "E");
  PrintCenteredExpanded("ESTORNO MEIO DE PAGAMENTO", ' ', 48);
  PrintToDocument("\x1B" "F");
  // The same choice as ReadMethodReversal makes in validate and apply: the receipt, or the
  // non-fiscal document when there is no receipt COO.
  const u32 linkedCoo = receiptCoo != 0 ? receiptCoo : nonFiscalCoo;
  PrintToDocument("COO do documento estornado:               %.6lu\n",
                  static_cast<unsigned long>(linkedCoo));
  const Int96 amount = RecordAmount(record, 46);
  // The precision stops at the 16 bytes of the name field, which the next field follows without a
  // terminator.
  PrintToDocument("%.16s estornado  %s\n", RecordText(record, 14), AmountText(amount, '.', 20).c_str());
  PrintToDocument("%.16s efetivado  %s\n", RecordText(record, 30), AmountText(amount, '.', 20).c_str());
  PrintApplicationLine();
  PrintFooter(record, false);
  return true;
}
