// The rows of non-fiscal receipts: the consumer fields of a receipt row, one
// OperNFPorDocumento row per non-fiscal entry (command 78, 'N'), the totals
// of the receipt (internal command 185) and the closing of any receipt,
// fiscal or not (sum paid, change, supplementary text, the remainder that
// the printer took as a cash payment and the coded grand total of the
// Documentos row).
//
// Command 'N', 18 bytes: bytes 2..3 the totalizer number as two digits
// (01..28 programmed totalizers, 29 Sangria, 30 Suprimento), bytes 4..17
// the amount as 14 digits with two decimals. Internal command 185: the
// surcharge as an Int96 at byte 4, the discount at byte 16. The receipt
// scratch area after a closing: byte 1 set when the printer booked the part
// of the total that the payments did not cover as a cash payment, and that
// remainder at bytes 4..15.
#include <cstring>

#include "format/CommandRecord.h"
#include "format/FieldHelpers.h"
#include "mdb/DBLogger.h"
#include "mdb/DBLoggerRows.h"
#include "mdb/DaoErrorReport.h"
#include "mdb/ReportSchema.h"
#include "state/EcfState.h"

using namespace mdbrows;

namespace {

constexpr PaddedField kConsumerFields[] = {
    {"CNPJ_CPFConsumidor", 2, 29, false},
    {"Nome", 31, 30, true},
    {"Endereco", 61, 80, true},
};
constexpr u16 kConsumerEnd = 141;

constexpr u16 kEntryTotalizer = 2;
constexpr u16 kEntryAmount = 4;
constexpr u16 kEntryAmountDigits = 14;
constexpr u8 kSangriaIndex = 28;
constexpr u8 kSuprimentoIndex = 29;

constexpr std::size_t kTotalsSurcharge = 4;
constexpr std::size_t kTotalsDiscount = 16;

constexpr std::size_t kScratchCashRemainderFlag = 1;
constexpr std::size_t kScratchCashRemainder = 4;

}  // namespace

void CDBLogger::WriteConsumerFields(CDaoRecordset& row, const CommandRecord* record, EcfState* /*state*/) {
  u8 bytes[kConsumerEnd] = {};
  const u16 length = record->length < kConsumerEnd ? record->length : kConsumerEnd;
  std::memcpy(bytes, record->command, length);
  SetPaddedFields(row, bytes, kConsumerFields);
}

bool CDBLogger::WriteNonFiscalEntry(const CommandRecord* record, EcfState* state) {
  const u8 index =
      static_cast<u8>(ParseTwoDigits(reinterpret_cast<const char*>(record->command + kEntryTotalizer)) - 1);
  Int96 amount;
  amount.ParseDigitsTimes100(reinterpret_cast<const char*>(record->command + kEntryAmount), kEntryAmountDigits);
  return TAVI_DAO_GUARD([&] {
    const COleVariant start = DocumentStart(state->GetCoo());
    std::int32_t id = 0;
    bool found = false;
    if (index < kNonFiscalTotalizers) {
      found = NewestDefinitionId(Database(), "IDRegOperacaoNF", "OperacoesNF", index + 1u, &id);
    } else if (index == kSangriaIndex) {
      id = g_SangriaOperationId;
      found = true;
    } else if (index == kSuprimentoIndex) {
      id = g_SuprimentoOperationId;
      found = true;
    }
    if (!found) return true;
    Append(appenders_, Database(), "OperNFPorDocumento", [&](CDaoRecordset& row) {
      row.SetFieldValue("contCOODoc", Long(state->GetCoo()));
      row.SetFieldValue("HoraInicioDoc", start);
      row.SetFieldValue("IDTipo", COleVariant(id));
      row.SetFieldValue("contCON", Integer(state->conCounts[index]));
      row.SetFieldValue("Valor", Currency(amount));
    });
    return true;
  });
}

void CDBLogger::WriteNonFiscalTotals(CDaoRecordset& row, const CommandRecord* record, EcfState* state) {
  Int96 surcharge;
  Int96 discount;
  std::memcpy(&surcharge, record->command + kTotalsSurcharge, sizeof surcharge);
  std::memcpy(&discount, record->command + kTotalsDiscount, sizeof discount);
  const Int96 total = state->receiptNonFiscalTotals.GetTotal();
  Int96 subtotal = total;
  subtotal += discount;
  subtotal -= surcharge;
  if (surcharge.IsNonZero() || discount.IsNonZero()) {
    row.SetFieldValue("SubTotal", Currency(subtotal));
    if (surcharge.IsNonZero()) row.SetFieldValue("ValorAcrescimo", Currency(surcharge));
    if (discount.IsNonZero()) row.SetFieldValue("ValorDesconto", Currency(discount));
  }
  row.SetFieldValue("Total", Currency(total));
}

void CDBLogger::WriteReceiptClosing(CDaoRecordset& row, const CommandRecord* record, EcfState* state) {
  const u8* scratch = state->GetReceiptScratch();
  // 1. The remainder that the printer booked as a cash payment. A failure
  //    here is reported and the closing goes on.
  if (scratch[kScratchCashRemainderFlag] != 0 && state->receiptNonFiscalTotals.sangria.IsZero()) {
    TAVI_DAO_GUARD([&] {
      const COleVariant start = DocumentStart(state->GetCoo());
      Append(appenders_, Database(), "PgtosPorDocumento", [&](CDaoRecordset& payment) {
        payment.SetFieldValue("contCOODoc", Long(state->GetCoo()));
        payment.SetFieldValue("HoraInicioDoc", start);
        payment.SetFieldValue("IDTipo", COleVariant(g_CashPaymentMethodId));
        payment.SetFieldValue("Valor", Currency(ScratchAmount(scratch, kScratchCashRemainder)));
      });
      return true;
    });
  }
  // 2.
  Int96 paid;
  Int96 change;
  row.SetFieldValue("SomaPgto", Currency(*state->GetAmountPaid(&paid)));
  row.SetFieldValue("Troco", Currency(*state->GetChange(&change)));
  // 3. The supplementary text runs to a byte 0 or 255.
  if (record->length > 2 && record->command[2] != 0) {
    const std::size_t limit = record->length < CommandRecord::kCommandCapacity ? record->length : CommandRecord::kCommandCapacity;
    std::string text;
    for (std::size_t i = 2; i < limit && record->command[i] != 0 && record->command[i] != 0xFF; ++i) {
      text += static_cast<char>(record->command[i]);
    }
    SetText(row, "TextoSuplementar", OemToAnsi(text));
  }
}
