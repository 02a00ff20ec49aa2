// Management reports and the text of documents: the opening of a report
// (83, 'S' and the report type as two digits) with its Documentos row and
// RelatoriosGerenciais row, the single command of older printers that opens
// a report of type "01" with its first text (20), the text lines (67, 'C')
// that go to the open voucher's or report's row, and the end of a report or
// voucher (21).
//
// The texts of successive commands are joined as they stand: each brings
// its own line ends.
#include <string>

#include "format/CommandRecord.h"
#include "format/FieldHelpers.h"
#include "mdb/DBLogger.h"
#include "mdb/DBLoggerRows.h"
#include "mdb/DaoErrorReport.h"
#include "state/EcfState.h"

using namespace mdbrows;

namespace {

constexpr u8 kOpenReportCode = 'S';
constexpr u8 kDocumentTextCode = 67;
constexpr std::size_t kTextStart = 2;

// Appends text to a Memo field of the newest row of coo in table.
void AppendText(CDaoDatabase* db, const char* table, const char* field, u32 coo, const std::string& text) {
  EditFirst(db,
            std::string("SELECT TOP 1 ") + field + " FROM " + table + " WHERE contCOO = ? ORDER BY HoraInicio DESC",
            {Long(coo)}, [&](CDaoRecordset& row) {
              const COleVariant old = row.GetFieldValue(field);
              const std::string joined = (old.IsNull() || old.IsEmpty() ? std::string() : old.strVal) + text;
              if (!joined.empty()) row.SetFieldValue(field, COleVariant(joined));
            });
}

}  // namespace

bool CDBLogger::LogManagementReport(CommandRecord* record, EcfState* state) {
  const u8 index = static_cast<u8>(ParseTwoDigits(reinterpret_cast<const char*>(record->command + 2)) - 1);
  if (!WriteDocumentRow(record, state)) return false;
  return TAVI_DAO_GUARD([&] {
    // The newest definition of the type is the one in force. Type digits
    // "00" ask for Tipo "256", which no row has.
    std::int32_t id = 0;
    if (!NewestDefinitionId(Database(), "IDRegRelGerencial", "TiposRelGerenciais", index + 1u, &id)) {
      return true;
    }
    Append(appenders_, Database(), "RelatoriosGerenciais", [&](CDaoRecordset& row) {
      row.SetFieldValue("HoraInicio", Date(StartOf(*record)));
      row.SetFieldValue("contCOO", Long(state->GetCoo()));
      row.SetFieldValue("contGNF", Long(state->GetGnf()));
      row.SetFieldValue("contGRG", Long(state->GetGrg()));
      // A type outside the printer's table has no counter.
      if (index < kManagementReportSlots) row.SetFieldValue("contCER", Integer(state->cerCounts[index]));
      row.SetFieldValue("IDTipo", COleVariant(id));
    });
    return true;
  });
}

bool CDBLogger::LogSingleCommandManagementReport(CommandRecord* record, EcfState* state) {
  CommandRecord opening = *record;
  opening.command[1] = kOpenReportCode;
  opening.command[2] = '0';
  opening.command[3] = '1';
  opening.length = 4;
  if (!LogManagementReport(&opening, state)) return false;
  CommandRecord text = *record;
  text.command[1] = kDocumentTextCode;
  return LogDocumentText(&text, state);
}

bool CDBLogger::LogDocumentText(CommandRecord* record, EcfState* state) {
  const std::size_t length = record->length < CommandRecord::kCommandCapacity ? record->length : CommandRecord::kCommandCapacity;
  const std::string text = length > kTextStart ? CommandOemText(*record, kTextStart, length - kTextStart) : std::string();
  const char* table = nullptr;
  const char* field = nullptr;
  if (state->ccdOpen) {
    table = "DebitoCredito";
    field = "TextoAdministradora";
  } else if (state->managementReportOpen) {
    table = "RelatoriosGerenciais";
    field = "TextoRelatorio";
  } else {
    // A text outside a voucher or a report is not kept.
    return false;
  }
  return TAVI_DAO_GUARD([&] {
    AppendText(Database(), table, field, state->GetCoo(), text);
    return true;
  });
}

bool CDBLogger::LogReportEnd(CommandRecord* record, EcfState* state) {
  // An end recorded without a time leaves the document's end alone.
  if (EndOf(*record) == EcfTime(0u)) return true;
  return TAVI_DAO_GUARD([&] {
    Parameters parameters;
    const std::string sql = NewestDocumentQuery("HoraTermino", state->GetCoo(), &parameters);
    EditFirst(editors_, Database(), sql, parameters,
              [&](CDaoRecordset& row) { row.SetFieldValue("HoraTermino", Date(EndOf(*record))); });
    return true;
  });
}
