// The closing of a fiscal receipt or passenger ticket: the subtotal
// adjustment and total (internal command 177 and its host form 32), the
// total again (106), one PgtosPorDocumento row per payment (internal command
// 178 and its host forms 72 and 90) and the end (34), which also ends a
// non-fiscal receipt.
//
// Internal command 177 (SubtotalAdjustmentCommand): the surcharge at bytes
// 4..15 and the discount at 16..27, either may be zero. Internal command 178
// (PaymentCommand): the method index at byte 2, the amount at 4..15, the
// instalments at 16 and an additional description from 17, zero-ended, OEM
// code page.
//
// The receipt row is the newest row of the state's COO in the receipt table
// of the printer (ReceiptTable); a receipt whose row is not in the database
// (a report whose range began inside it) gets nothing.

#include "format/CommandRecord.h"
#include "format/InternalCommands.h"
#include "mdb/DBLogger.h"
#include "mdb/DBLoggerRows.h"
#include "mdb/DaoErrorReport.h"
#include "state/EcfState.h"

using namespace mdbrows;

namespace {

constexpr u8 kEndOfReceiptCode = 34;
constexpr std::size_t kPaymentText = offsetof(PaymentCommand, text);
constexpr std::size_t kPaymentTextWidth = 80;  // the width of DescricaoAdicional

// The queries of the newest row of a COO in the receipt table, for each of
// the two tables, made once: every receipt runs them several times. The
// row is found by its row id when the logger knows it (see
// CDBLogger::NewestReceiptRowid), otherwise as the newest of its COO.
class NewestReceiptRow {
 public:
  explicit NewestReceiptRow(const char* columns)
      : receipts_(Query(columns, "CuponsFiscais", false)),
        tickets_(Query(columns, "BilhetesPassagem", false)),
        receiptRows_(Query(columns, "CuponsFiscais", true)),
        ticketRows_(Query(columns, "BilhetesPassagem", true)) {}
  // The query for the state's COO in the table ReceiptTable chooses, and
  // its parameter.
  const std::string& Find(const CDBLogger& logger, const EcfState& state, Parameters* parameters) const {
    const bool ticket = state.identification.IsBilhetePassagem();
    std::int64_t rowid = 0;
    if (logger.NewestReceiptRowid(state.GetCoo(), ticket, &rowid)) {
      *parameters = {COleVariant::Int64(rowid)};
      return ticket ? ticketRows_ : receiptRows_;
    }
    *parameters = {Long(state.GetCoo())};
    return ticket ? tickets_ : receipts_;
  }

 private:
  static std::string Query(const char* columns, const char* table, bool byRow) {
    return std::string("SELECT TOP 1 ") + columns + " FROM " + table +
           (byRow ? " WHERE rowid = ?" : " WHERE contCOO = ? ORDER BY HoraInicio DESC");
  }
  const std::string receipts_;
  const std::string tickets_;
  const std::string receiptRows_;
  const std::string ticketRows_;
};

}  // namespace

bool CDBLogger::LogReceiptClosingStart(CommandRecord* record, EcfState* state) {
  const SubtotalAdjustmentCommand c = LoadInternalCommand<SubtotalAdjustmentCommand>(*record);
  const Int96 net = state->GetNetSale();
  Int96 subtotal = net;
  subtotal += c.discount;
  subtotal -= c.surcharge;
  return TAVI_DAO_GUARD([&] {
    static const NewestReceiptRow kAdjusted("SubTotal, ValorAcrescimo, ValorDesconto, Total");
    Parameters parameters;
    const std::string& sql = kAdjusted.Find(*this, *state, &parameters);
    EditFirst(editors_, Database(), sql, parameters, [&](CDaoRecordset& row) {
                if (c.surcharge.IsNonZero() || c.discount.IsNonZero()) {
                  row.SetFieldValue("SubTotal", Currency(subtotal));
                  if (c.surcharge.IsNonZero()) row.SetFieldValue("ValorAcrescimo", Currency(c.surcharge));
                  if (c.discount.IsNonZero()) row.SetFieldValue("ValorDesconto", Currency(c.discount));
                }
                row.SetFieldValue("Total", Currency(net));
              });
    return true;
  });
}

bool CDBLogger::LogReceiptTotal(CommandRecord* /*record*/, EcfState* state) {
  return TAVI_DAO_GUARD([&] {
    static const NewestReceiptRow kTotal("Total");
    Parameters parameters;
    const std::string& sql = kTotal.Find(*this, *state, &parameters);
    EditFirst(editors_, Database(), sql, parameters,
              [&](CDaoRecordset& row) { row.SetFieldValue("Total", Currency(state->GetNetSale())); });
    return true;
  });
}

bool CDBLogger::LogPayment(CommandRecord* record, EcfState* state) {
  const PaymentCommand c = LoadInternalCommand<PaymentCommand>(*record);
  return TAVI_DAO_GUARD([&] {
    const COleVariant start = DocumentStart(state->GetCoo());
    // The newest definition of the method is the one in force.
    std::int32_t methodId = 0;
    if (!NewestDefinitionId(Database(), "IDRegMeioPgto", "MeiosPgto", c.methodIndex + 1u, &methodId)) {
      return true;
    }
    // A method index outside the table names no programmed method.
    if (c.methodIndex >= kPaymentMethodSlots || state->paymentMethods[c.methodIndex].name[0] == '\0') return true;
    Append(appenders_, Database(), "PgtosPorDocumento", [&](CDaoRecordset& row) {
      row.SetFieldValue("contCOODoc", Long(state->GetCoo()));
      row.SetFieldValue("HoraInicioDoc", start);
      row.SetFieldValue("IDTipo", COleVariant(methodId));
      row.SetFieldValue("Valor", Currency(c.amount));
      row.SetFieldValue("NumeroParcelas", Byte(c.instalments));
      SetText(row, "DescricaoAdicional", CommandOemText(*record, kPaymentText, kPaymentTextWidth));
    });
    return true;
  });
}

bool CDBLogger::LogReceiptEnd(CommandRecord* record, EcfState* state) {
  // A fiscal receipt ends when the COO is the last fiscal receipt's;
  // otherwise a non-fiscal receipt does.
  static const NewestReceiptRow kClosing("SomaPgto, Troco, TextoSuplementar");
  static const std::string kNonFiscal = "SELECT * FROM ComprovantesNF WHERE contCOO = ? ORDER BY HoraInicio DESC";
  Parameters found = {Long(state->GetCoo())};
  const std::string& receipt =
      state->GetCoo() == state->GetLastReceiptCoo() ? kClosing.Find(*this, *state, &found) : kNonFiscal;
  bool closed = false;
  if (!TAVI_DAO_GUARD([&] {
        closed = EditFirst(editors_, Database(), receipt, found, [&](CDaoRecordset& row) { WriteReceiptClosing(row, record, state); });
        return true;
      })) {
    return false;
  }
  // The end of a receipt whose row was closed codes the grand total into
  // its Documentos row; the same edit writes the document's end, as the
  // end of a report does (one query and one UPDATE of the row, not two).
  const std::string coded = closed && record->command[1] == kEndOfReceiptCode ? CodedGrandTotal(*state) : std::string();
  if (coded.empty()) return LogReportEnd(record, state);
  const EcfTime end = EndOf(*record);
  return TAVI_DAO_GUARD([&] {
    Parameters parameters;
    const std::string sql = NewestDocumentQuery(end != EcfTime(0u) ? "TotalizadorGeral, HoraTermino" : "TotalizadorGeral",
                                                state->GetCoo(), &parameters);
    EditFirst(editors_, Database(), sql, parameters, [&](CDaoRecordset& document) {
      document.SetFieldValue("TotalizadorGeral", COleVariant(coded));
      // An end recorded without a time leaves the document's end alone.
      if (end != EcfTime(0u)) document.SetFieldValue("HoraTermino", Date(end));
    });
    return true;
  });
}
