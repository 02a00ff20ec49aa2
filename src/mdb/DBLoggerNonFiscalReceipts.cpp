// The commands of non-fiscal receipts (Sangria, Suprimento and receipts on
// the programmed non-fiscal totalizers): the opening (77, 'M') with its
// Documentos row (document type 240, as every non-fiscal receipt) and its
// ComprovantesNF row, the entries (78, 'N'), the start of the closing (185),
// the single command of older printers that carries a whole receipt (25)
// and the additional copy (91). Payments and the end of the receipt are the
// fiscal receipt's handlers (178, 34).
//
// Command 25 reaches the logger after the emulation split it into the
// commands of the current sequence, left in the receipt scratch area:
//
//   OFFSET  SIZE  PIECE
//   16      2     ESC 'M'                        the opening (no consumer)
//   18      18    ESC 'N' NN AMOUNT              the entry ("29" Sangria,
//                                                "30" Suprimento)
//   36      52    ESC 185, surcharge at its 4,   the start of the closing
//                 discount at its 16 (zero)
//   88      100   ESC 178 per payment            the payments, as many as the
//                                                command has 30-byte
//                                                payment fields after its
//                                                first 18 bytes
//
// and its handler writes every row of the receipt from those pieces.
#include <cstring>
#include <memory>
#include <new>

#include "format/CommandRecord.h"
#include "mdb/DBLogger.h"
#include "mdb/DBLoggerRows.h"
#include "mdb/DaoErrorReport.h"
#include "state/EcfState.h"

using namespace mdbrows;

namespace {

constexpr u8 kNonFiscalDocumentType = 240;
constexpr u8 kClosingPieceCode = 18;

constexpr std::size_t kScratchOpening = 16;
constexpr u16 kOpeningLength = 2;
constexpr std::size_t kScratchEntry = 18;
constexpr u16 kEntryLength = 18;
constexpr std::size_t kScratchClosingStart = 36;
constexpr u16 kClosingStartLength = 52;
constexpr std::size_t kScratchPayments = 88;
constexpr u16 kPaymentLength = 100;
constexpr u16 kSingleCommandHead = 18;
constexpr u16 kSingleCommandPayment = 30;
constexpr std::size_t kScratchSize = 4096;

// A fresh command record holding the length bytes of a piece.
std::unique_ptr<CommandRecord> Piece(const u8* bytes, u16 length) {
  std::unique_ptr<CommandRecord> piece(new CommandRecord());
  std::memcpy(piece->command, bytes, length);
  piece->length = length;
  return piece;
}

// The newest ComprovantesNF row of a COO, with the given columns.
std::string NewestNonFiscalRow(const char* columns) {
  return std::string("SELECT TOP 1 ") + columns + " FROM ComprovantesNF WHERE contCOO = ? ORDER BY HoraInicio DESC";
}

}  // namespace

bool CDBLogger::WriteNonFiscalDocumentRow(const CommandRecord* record, EcfState* state) {
  CommandRecord document = *record;
  document.command[1] = kNonFiscalDocumentType;
  return WriteDocumentRow(&document, state);
}

bool CDBLogger::LogNonFiscalReceipt(CommandRecord* record, EcfState* state) {
  if (!WriteNonFiscalDocumentRow(record, state)) return false;
  return TAVI_DAO_GUARD([&] {
    Append(appenders_, Database(), "ComprovantesNF", [&](CDaoRecordset& row) {
      row.SetFieldValue("HoraInicio", Date(StartOf(*record)));
      row.SetFieldValue("contCOO", Long(state->GetCoo()));
      row.SetFieldValue("contGNF", Long(state->GetGnf()));
      WriteConsumerFields(row, record, state);
    });
    return true;
  });
}

bool CDBLogger::LogNonFiscalEntry(CommandRecord* record, EcfState* state) { return WriteNonFiscalEntry(record, state); }

bool CDBLogger::LogNonFiscalClosingStart(CommandRecord* record, EcfState* state) {
  return TAVI_DAO_GUARD([&] {
    EditFirst(editors_, Database(), NewestNonFiscalRow("ValorAcrescimo, ValorDesconto, SubTotal, Total"),
              {Long(state->GetCoo())}, [&](CDaoRecordset& row) { WriteNonFiscalTotals(row, record, state); });
    return true;
  });
}

bool CDBLogger::LogSingleCommandNonFiscalReceipt(CommandRecord* record, EcfState* state) {
  if (!WriteNonFiscalDocumentRow(record, state)) return false;
  const u8* scratch = state->GetReceiptScratch();
  // The closing piece: any code but the end of a receipt.
  const u8 closing[kOpeningLength] = {0x1B, kClosingPieceCode};
  return TAVI_DAO_GUARD([&] {
    CDaoRecordset rs(Database());
    rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM ComprovantesNF", dbAppendOnly);
    if (!rs.CanUpdate()) {
      rs.Close();
      return false;
    }
    rs.AddNew();
    rs.SetFieldValue("HoraInicio", Date(StartOf(*record)));
    rs.SetFieldValue("contCOO", Long(state->GetCoo()));
    rs.SetFieldValue("contGNF", Long(state->GetGnf()));
    WriteConsumerFields(rs, Piece(scratch + kScratchOpening, kOpeningLength).get(), state);
    if (!WriteNonFiscalEntry(Piece(scratch + kScratchEntry, kEntryLength).get(), state)) {
      rs.Close();
      return false;
    }
    WriteNonFiscalTotals(rs, Piece(scratch + kScratchClosingStart, kClosingStartLength).get(), state);
    bool result = true;
    const u16 length = record->length < CommandRecord::kCommandCapacity ? record->length : CommandRecord::kCommandCapacity;
    const int payments = length > kSingleCommandHead ? (length - kSingleCommandHead) / kSingleCommandPayment : 0;
    for (int i = 0; i < payments && result; ++i) {
      const std::size_t at = kScratchPayments + static_cast<std::size_t>(i) * kPaymentLength;
      if (at + kPaymentLength > kScratchSize) break;
      result = LogPayment(Piece(scratch + at, kPaymentLength).get(), state);
    }
    WriteReceiptClosing(rs, Piece(closing, kOpeningLength).get(), state);
    // Also after a failed payment: the false result rolls the row back.
    rs.Update();
    rs.Close();
    return result;
  });
}

bool CDBLogger::LogAdditionalReceipt(CommandRecord* /*record*/, EcfState* state) {
  return TAVI_DAO_GUARD([&] {
    EditFirst(editors_, Database(), NewestNonFiscalRow("ComprovanteAdicional"), {Long(state->GetLastReceiptCoo())},
              [](CDaoRecordset& row) { row.SetFieldValue("ComprovanteAdicional", COleVariant::Boolean(true)); });
    return true;
  });
}
