// What undoes a recorded receipt: the cancellation of a fiscal receipt or
// passenger ticket (14), the reversal of a payment from one method to
// another (74) and the cancellation of a non-fiscal receipt (81).
//
// A cancellation of the receipt still in progress keeps the receipt's COO:
// it completes the receipt's own Documentos row (coded grand total, end).
// One after the receipt ended is a document of its own with the next COO:
// its Documentos row and a row in CF_BP_CanceladosAPosteriori (fiscal) or
// CNFCanceladosAPosteriori (non-fiscal). Either way the receipt's row is
// marked Cancelado.
//
// Receipt scratch area after a fiscal cancellation: bytes 4..15 the net
// sales of the cancelled receipt, 16..27 its ICMS discounts, 28..39 its
// ISSQN discounts; after a non-fiscal one: 4..15 its operation total, 16..27
// its discounts (Int96 each).
//
// Command 74, 48 bytes: bytes 2..17 the name of the method the amount
// leaves, 18..33 the name of the method it goes to, 34..47 the amount as 14
// digits with two decimals.
#include <cstring>
#include <string>

#include "format/CommandRecord.h"
#include "mdb/DBLogger.h"
#include "mdb/DBLoggerRows.h"
#include "mdb/DaoErrorReport.h"
#include "state/EcfState.h"

using namespace mdbrows;

namespace {

constexpr std::size_t kScratchOperationTotal = 4;
constexpr std::size_t kScratchFirstDiscount = 16;
constexpr std::size_t kScratchSecondDiscount = 28;
constexpr u8 kPassengerTicketKind = 'B';

constexpr std::size_t kReversalFrom = 2;
constexpr std::size_t kReversalTo = 18;
constexpr std::size_t kMethodNameWidth = 16;
constexpr std::size_t kReversalAmount = 34;
constexpr u16 kReversalAmountDigits = 14;

// The id of the newest MeiosPgto row of a method index (0-based; a method
// that is not programmed, -1, asks for Tipo "00", which no row has).
bool PaymentMethodId(CDaoDatabase* db, int index, std::int32_t* id) {
  return NewestDefinitionId(db, "IDRegMeioPgto", "MeiosPgto", static_cast<unsigned>(index + 1), id);
}

// The index of the method named by the 16 command bytes from 'at'.
int MethodNamed(const CommandRecord& record, std::size_t at, const EcfState& state) {
  char name[kMethodNameWidth + 1] = {};
  if (at + kMethodNameWidth <= CommandRecord::kCommandCapacity) std::memcpy(name, record.command + at, kMethodNameWidth);
  return state.FindPaymentMethod(name);
}

// Marks the newest row of coo in table as cancelled.
void MarkCancelled(CDaoDatabase* db, const char* table, u32 coo) {
  EditFirst(db, std::string("SELECT TOP 1 Cancelado FROM ") + table + " WHERE contCOO = ? ORDER BY HoraInicio DESC",
            {Long(coo)}, [](CDaoRecordset& row) { row.SetFieldValue("Cancelado", COleVariant::Boolean(true)); });
}

}  // namespace

bool CDBLogger::LogReceiptCancellation(CommandRecord* record, EcfState* state) {
  const u32 cancelled = state->GetLastReceiptCoo();
  if (state->GetCoo() == cancelled) {
    // The receipt in progress ends here, cancelled, under its own COO. A
    // receipt whose Documentos row is not in the database (a report whose
    // range began inside it) gets nothing.
    if (!TAVI_DAO_GUARD([&] {
          Parameters parameters;
          const std::string sql = NewestDocumentQuery("TotalizadorGeral, HoraTermino", cancelled, &parameters);
          const std::string coded = CodedGrandTotal(*state);
          const EcfTime end = EndOf(*record);
          EditFirst(editors_, Database(), sql, parameters, [&](CDaoRecordset& row) {
            if (!coded.empty()) row.SetFieldValue("TotalizadorGeral", COleVariant(coded));
            if (end != EcfTime(0u)) row.SetFieldValue("HoraTermino", Date(end));
          });
          return true;
        })) {
      return false;
    }
  } else {
    if (!WriteDocumentRow(record, state)) return false;
    const u8* scratch = state->GetReceiptScratch();
    if (!TAVI_DAO_GUARD([&] {
          Append(appenders_, Database(), "CF_BP_CanceladosAPosteriori", [&](CDaoRecordset& row) {
            row.SetFieldValue("HoraInicio", Date(StartOf(*record)));
            row.SetFieldValue("contCOO", Long(state->GetCoo()));
            row.SetFieldValue("contCCF", Long(state->GetCcf()));
            row.SetFieldValue("contCOOCancelado", Long(cancelled));
            row.SetFieldValue("contCFC", Integer(state->cfc));
            // Two COO steps per voucher that went with the receipt.
            row.SetFieldValue("CDCsCancelados", Integer(static_cast<u16>(state->ccdPairsAfterReceipt / 2)));
            row.SetFieldValue("TotalOperacao", Currency(ScratchAmount(scratch, kScratchOperationTotal)));
            row.SetFieldValue("DescICMSCanc", Currency(ScratchAmount(scratch, kScratchFirstDiscount)));
            row.SetFieldValue("DescISSQNCanc", Currency(ScratchAmount(scratch, kScratchSecondDiscount)));
            if (state->identification.IsBilhetePassagem()) {
              row.SetFieldValue("TipoImpressora", Byte(kPassengerTicketKind));
            }
          });
          return true;
        })) {
      return false;
    }
  }
  return TAVI_DAO_GUARD([&] {
    MarkCancelled(Database(), ReceiptTable(*state), cancelled);
    return true;
  });
}

bool CDBLogger::LogPaymentReversal(CommandRecord* record, EcfState* state) {
  if (!WriteDocumentRow(record, state)) return false;
  return TAVI_DAO_GUARD([&] {
    std::int32_t from = 0;
    std::int32_t to = 0;
    if (!PaymentMethodId(Database(), MethodNamed(*record, kReversalFrom, *state), &from) ||
        !PaymentMethodId(Database(), MethodNamed(*record, kReversalTo, *state), &to)) {
      return true;
    }
    Int96 amount;
    amount.ParseDigitsTimes100(reinterpret_cast<const char*>(record->command + kReversalAmount),
                               kReversalAmountDigits);
    // The document whose payment moves: the last fiscal receipt, or the
    // last non-fiscal one before any fiscal receipt.
    const u32 document = state->GetLastReceiptCoo() != 0 ? state->GetLastReceiptCoo() : state->nonFiscalCoo;
    Append(appenders_, Database(), "Estornos", [&](CDaoRecordset& row) {
      row.SetFieldValue("HoraInicio", Date(StartOf(*record)));
      row.SetFieldValue("contCOO", Long(state->GetCoo()));
      row.SetFieldValue("contGNF", Long(state->GetGnf()));
      row.SetFieldValue("TipoOrigem", COleVariant(from));
      row.SetFieldValue("TipoDestino", COleVariant(to));
      row.SetFieldValue("Valor", Currency(amount));
      row.SetFieldValue("COODoDocumento", Long(document));
    });
    return true;
  });
}

bool CDBLogger::LogNonFiscalCancellation(CommandRecord* record, EcfState* state) {
  const u32 cancelled = state->nonFiscalCoo;
  // A receipt that had ended is cancelled by a document of its own, with
  // the next COO and GNF; one still open keeps its COO.
  if (state->GetCoo() != cancelled) {
    if (!WriteDocumentRow(record, state)) return false;
    const u8* scratch = state->GetReceiptScratch();
    if (!TAVI_DAO_GUARD([&] {
          Append(appenders_, Database(), "CNFCanceladosAPosteriori", [&](CDaoRecordset& row) {
            row.SetFieldValue("HoraInicio", Date(StartOf(*record)));
            row.SetFieldValue("contCOO", Long(state->GetCoo()));
            row.SetFieldValue("contGNF", Long(state->GetGnf()));
            row.SetFieldValue("contCOOCancelado", Long(cancelled));
            row.SetFieldValue("contGNFCancelado", Integer(static_cast<u16>(state->nonFiscalGnf)));
            row.SetFieldValue("CDCsCancelados", Integer(static_cast<u16>(state->ccdPairsAfterReceipt / 2)));
            row.SetFieldValue("TotalOperacao", Currency(ScratchAmount(scratch, kScratchOperationTotal)));
            row.SetFieldValue("DescNFCanc", Currency(ScratchAmount(scratch, kScratchFirstDiscount)));
          });
          return true;
        })) {
      return false;
    }
  }
  return TAVI_DAO_GUARD([&] {
    MarkCancelled(Database(), "ComprovantesNF", cancelled);
    return true;
  });
}
