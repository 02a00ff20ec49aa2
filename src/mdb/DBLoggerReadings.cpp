// X readings (6, and the readings that entering and leaving technical
// intervention print: 181, 182) and Z reductions (5): the Documentos row,
// one LeiturasX_ReducoesZ row of 42 fields with every counter and day total
// the reading prints, and the child rows that break the day down:
//
//   AliqPorReducao      one per programmed rate: its partial total and tax
//   OperNFPorDocumento  Sangria and Suprimento always, then each programmed
//                       non-fiscal totalizer
//   PgtosPorDocumento   each programmed payment method: its day total
//   RGPorReducao        each programmed report type: its counter
//
// When the logger runs, the state's day counters and totals still hold the
// day that the reading prints. Child rows carry the COO of the reading and
// the start of its Documentos row. A child row whose definition (rate,
// totalizer, method, report type) has no row in the database is left out;
// the sums of the reading row count a rate all the same.
#include <string>

#include "format/CommandRecord.h"
#include "format/OleConversions.h"
#include "mdb/DBLogger.h"
#include "mdb/DBLoggerRows.h"
#include "mdb/DaoErrorReport.h"
#include "mdb/ReportSchema.h"
#include "state/EcfState.h"

using namespace mdbrows;

namespace {

constexpr u8 kSangriaCounter = 28;
constexpr u8 kSuprimentoCounter = 29;
constexpr u8 kPassengerTicketKind = 'B';

// A count of seconds as the Date value of the same count taken as a time
// stamp: 5,400 seconds are 1970-01-01 01:30:00; zero is 1970-01-01, not
// Null.
COleVariant Span(u32 seconds) { return COleVariant(EcfTimeToOleDateTime(EcfTime(seconds))); }

// Under the guard: opens an append-only set on table and, when it can be
// updated, lets rows(set) append to it. A set that cannot be updated
// writes nothing.
template <class Rows>
bool AppendChildRows(CDaoDatabase* db, const char* table, Rows&& rows) {
  return TAVI_DAO_GUARD([&] {
    CDaoRecordset rs(db);
    rs.Open(dbOpenDynaset, std::string("SELECT TOP 1 * FROM ") + table, dbAppendOnly);
    if (rs.CanUpdate()) rows(rs);
    rs.Close();
    return true;
  });
}

// For each entry i below count that is programmed and whose number i + 1
// has a definition row in table: add(i, id of its newest definition).
template <class Programmed, class Add>
void ForEachDefinition(CDaoDatabase* db, u16 count, Programmed&& programmed, const char* idField, const char* table,
                       Add&& add) {
  for (u8 i = 0; i < count; ++i) {
    std::int32_t id = 0;
    if (programmed(i) && NewestDefinitionId(db, idField, table, i + 1u, &id)) add(i, id);
  }
}

}  // namespace

bool CDBLogger::LogLeituraX(CommandRecord* record, EcfState* state) { return LogReading(record, state, false); }

bool CDBLogger::LogReducaoZ(CommandRecord* record, EcfState* state) { return LogReading(record, state, true); }

bool CDBLogger::LogReading(CommandRecord* record, EcfState* state, bool reduction) {
  if (!WriteDocumentRow(record, state)) return false;
  return TAVI_DAO_GUARD([&] {
    CDaoRecordset rs(Database());
    rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM LeiturasX_ReducoesZ", dbAppendOnly);
    if (!rs.CanUpdate()) {
      rs.Close();
      return false;
    }
    rs.AddNew();
    // The movement date that the reduction prints.
    EcfTime day;
    if (reduction && state->GetMovementDate(&day)->value != 0) rs.SetFieldValue("DataReferencia", Date(day));
    rs.SetFieldValue("HoraInicio", Date(StartOf(*record)));
    const bool written = WriteReadingFields(rs, record, state);
    // A failed child writer's false rolls the row back with the command.
    rs.Update();
    rs.Close();
    return written;
  });
}

bool CDBLogger::WriteReadingFields(CDaoRecordset& row, const CommandRecord* record, EcfState* state) {
  const TotalizerBlock& day = state->dayFiscalTotals;
  const TotalizerBlockWide& nonFiscal = state->dayNonFiscalTotals;
  if (state->identification.IsBilhetePassagem()) row.SetFieldValue("TipoImpressora", Byte(kPassengerTicketKind));
  row.SetFieldValue("contCOO", Long(state->GetCoo()));
  row.SetFieldValue("contGNF", Long(state->GetGnf()));
  row.SetFieldValue("contCRO", Integer(state->GetCro()));
  row.SetFieldValue("contCRZ", Integer(state->GetCrz()));
  row.SetFieldValue("contCDC", Integer(state->GetCdc()));
  row.SetFieldValue("contNFC", Integer(state->nonFiscalCancelCount));
  row.SetFieldValue("contGRG", Long(state->GetGrg()));
  row.SetFieldValue("contCCF_CBP", Long(state->GetCcf()));
  row.SetFieldValue("contCFC_BPC", Integer(state->cfc));
  row.SetFieldValue("contCFD", Long(state->GetCfd()));
  row.SetFieldValue("totalGT", Currency(state->GetGrandTotal()));
  row.SetFieldValue("totalVB", Currency(day.gross));
  row.SetFieldValue("totalCancICMS", Currency(day.canT));
  row.SetFieldValue("totalDescICMS", Currency(day.dt));
  row.SetFieldValue("totalAcresICMS", Currency(day.at));
  Int96 partialSum;
  Int96 taxSum;
  if (!WriteRateRows(state, &partialSum, &taxSum, 0)) return false;
  row.SetFieldValue("totalParciaisICMS", Currency(partialSum));
  row.SetFieldValue("totalImpostoICMS", Currency(taxSum));
  row.SetFieldValue("totalSubstTributariaICMS", Currency(day.partial[kTotalizerF]));
  row.SetFieldValue("totalIsencaoICMS", Currency(day.partial[kTotalizerI]));
  row.SetFieldValue("totalNaoIncidenciaICMS", Currency(day.partial[kTotalizerN]));
  row.SetFieldValue("totalVendaLiquida", Currency(state->GetIcmsSalesTotal()));
  row.SetFieldValue("totalCancISSQN", Currency(day.canS));
  row.SetFieldValue("totalDescISSQN", Currency(day.ds));
  row.SetFieldValue("totalAcresISSQN", Currency(day.as));
  if (!WriteRateRows(state, &partialSum, &taxSum, 1)) return false;
  row.SetFieldValue("totalParciaisISSQN", Currency(partialSum));
  row.SetFieldValue("totalImpostoISSQN", Currency(taxSum));
  row.SetFieldValue("totalSubstTributariaISSQN", Currency(day.partial[kTotalizerFS]));
  row.SetFieldValue("totalIsencaoISSQN", Currency(day.partial[kTotalizerIS]));
  row.SetFieldValue("totalNaoIncidenciaISSQN", Currency(day.partial[kTotalizerNS]));
  row.SetFieldValue("totalISSQN", Currency(state->GetIssqnSalesTotal()));
  row.SetFieldValue("totalCancNF", Currency(nonFiscal.cancellations));
  row.SetFieldValue("totalDescNF", Currency(nonFiscal.discounts));
  row.SetFieldValue("totalAcresNF", Currency(nonFiscal.surcharges));
  if (!WriteNonFiscalOperationRows(state)) return false;
  row.SetFieldValue("totalTroco", Currency(state->dayPaymentTotals.change));
  if (!WritePaymentRows(state) || !WriteReportCounterRows(state)) return false;
  row.SetFieldValue("indNCN", Integer(state->ccdNotIssuedCount));
  row.SetFieldValue("tempoEmitindoFiscal", Span(state->fiscalDocumentSeconds));
  row.SetFieldValue("tempoOperacional", Span(state->GetOperationalTime(record)));
  const EcfIdentification& id = state->identification;
  SetText(row, "mfdNumSerie",
          OemToAnsi(FieldText(reinterpret_cast<const u8*>(id.mfdSerialNumber), sizeof id.mfdSerialNumber)));
  row.SetFieldValue("mfdRestante", Integer(id.GetRemainingReductions()));
  return true;
}

bool CDBLogger::WriteRateRows(EcfState* state, Int96* partialSum, Int96* taxSum, int issqn) {
  *partialSum = Int96(0);
  *taxSum = Int96(0);
  return TAVI_DAO_GUARD([&] {
    const COleVariant start = DocumentStart(state->GetCoo());
    CDaoRecordset rs(Database());
    rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM AliqPorReducao", dbAppendOnly);
    const bool canUpdate = rs.CanUpdate();
    // The list of rates ends at the first free entry.
    for (u8 i = 0; i < kTaxRateSlots && state->taxRates[i].rate != 0; ++i) {
      const TaxRateEntry& entry = state->taxRates[i];
      if ((entry.issqn != 0) != (issqn != 0)) continue;
      const Int96 partial = state->dayFiscalTotals.partial[i];
      const Int96 tax = partial.MultiplyDecimal(Int96(static_cast<u32>(entry.rate)));
      *partialSum += partial;
      *taxSum += tax;
      if (!canUpdate) continue;
      const u8 kind = issqn != 0 ? 'S' : 'T';
      std::int32_t key = 0;
      if (!LookUpId(Database(),
                    "SELECT TOP 1 IDCodAliquota FROM Aliquotas WHERE Tipo = ? AND Aliquota = ? AND Indice = ? "
                    "ORDER BY IDCodAliquota DESC",
                    {Byte(kind), COleVariant(RateText(entry.rate)), Byte(i)}, &key)) {
        continue;
      }
      rs.AddNew();
      rs.SetFieldValue("contCOOReducao", Long(state->GetCoo()));
      rs.SetFieldValue("HoraInicioReducao", start);
      rs.SetFieldValue("CodAliquota", COleVariant(key));
      rs.SetFieldValue("Valor", Currency(partial));
      rs.SetFieldValue("Imposto", Currency(tax));
      rs.Update();
    }
    rs.Close();
    return true;
  });
}

bool CDBLogger::WriteNonFiscalOperationRows(EcfState* state) {
  return AppendChildRows(Database(), "OperNFPorDocumento", [&](CDaoRecordset& rs) {
    const COleVariant start = DocumentStart(state->GetCoo());
    const auto add = [&](std::int32_t id, u8 counter, const Int96& total) {
      rs.AddNew();
      rs.SetFieldValue("contCOODoc", Long(state->GetCoo()));
      rs.SetFieldValue("HoraInicioDoc", start);
      rs.SetFieldValue("IDTipo", COleVariant(id));
      rs.SetFieldValue("contCON", Integer(state->conCounts[counter]));
      rs.SetFieldValue("Valor", Currency(total));
      rs.Update();
    };
    const TotalizerBlockWide& day = state->dayNonFiscalTotals;
    add(g_SangriaOperationId, kSangriaCounter, day.sangria);
    add(g_SuprimentoOperationId, kSuprimentoCounter, day.suprimento);
    ForEachDefinition(
        Database(), kNonFiscalTotalizers, [&](u8 i) { return state->nonFiscalTotalizerNames[i][0] != '\0'; },
        "IDRegOperacaoNF", "OperacoesNF", [&](u8 i, std::int32_t id) { add(id, i, day.total[i]); });
  });
}

bool CDBLogger::WritePaymentRows(EcfState* state) {
  return AppendChildRows(Database(), "PgtosPorDocumento", [&](CDaoRecordset& rs) {
    const COleVariant start = DocumentStart(state->GetCoo());
    ForEachDefinition(
        Database(), kPaymentMethodSlots, [&](u8 i) { return state->paymentMethods[i].name[0] != '\0'; },
        "IDRegMeioPgto", "MeiosPgto", [&](u8 i, std::int32_t id) {
          rs.AddNew();
          rs.SetFieldValue("contCOODoc", Long(state->GetCoo()));
          rs.SetFieldValue("HoraInicioDoc", start);
          rs.SetFieldValue("IDTipo", COleVariant(id));
          rs.SetFieldValue("Valor", Currency(state->dayPaymentTotals.methodTotal[i]));
          rs.Update();
        });
  });
}

bool CDBLogger::WriteReportCounterRows(EcfState* state) {
  return AppendChildRows(Database(), "RGPorReducao", [&](CDaoRecordset& rs) {
    const COleVariant start = DocumentStart(state->GetCoo());
    ForEachDefinition(
        Database(), kManagementReportSlots, [&](u8 i) { return state->managementReportNames[i][0] != '\0'; },
        "IDRegRelGerencial", "TiposRelGerenciais", [&](u8 i, std::int32_t id) {
          rs.AddNew();
          rs.SetFieldValue("contCOOReducao", Long(state->GetCoo()));
          rs.SetFieldValue("HoraInicioReducao", start);
          rs.SetFieldValue("IDTipo", COleVariant(id));
          rs.SetFieldValue("contCER", Integer(state->cerCounts[i]));
          rs.Update();
        });
  });
}
