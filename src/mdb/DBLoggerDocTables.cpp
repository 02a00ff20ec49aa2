// The table builders of the report database, its default rows and the
// order in which the tables are created.
//
// Default rows (the engine gives every id):
//
//   TiposRelGerenciais  "01" "Relatório Geral"
//   SeqLojaECF          Sequencial 1, Loja 1              id -> g_DefaultStoreEcfId
//   OperacoesNF         "29" "Sangria"                    id -> g_SangriaOperationId
//                       "30" "Suprimento"                 id -> g_SuprimentoOperationId
//   MoedaCorrente       " R"
//   MeiosPgto           "01" "Dinheiro", TEF false        id -> g_CashPaymentMethodId
//   Cliches             " "                               id -> g_DefaultClicheId
//   Aliquotas           'T' F1, I1, N1 and 'S' FS1, IS1, NS1, each Indice 255
//
// A kept id is read back after the row is stored: the record set (the newest
// row of the table) is queried again and its id field read. A record set
// that cannot be updated writes no row and keeps no id.
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "mdb/DBLoggerDoc.h"
#include "mdb/DaoErrorReport.h"
#include "dao/DaoRecordset.h"
#include "dao/DaoTableDef.h"

namespace {

// Holds one column name and its value. The name is a bare pointer and is not copied, so its text
// must outlive the AddDefaultRow call; the callers here pass string literals.
struct FieldValue {
  const char* field;
  COleVariant value;
};

// Adds one row with the fields given (the others stay Null); when keep is
// given, queries the set again and stores the id field of its first row.
void AddDefaultRow(CDaoRecordset& rs, std::initializer_list<FieldValue> values,
                   const char* idField = nullptr, std::int32_t* keep = nullptr) {
  // AddNew starts an empty new row, the values go into it, and Update stores it. Leaving out
  // Update, or requerying before it, would lose the row.
  rs.AddNew();
  for (const FieldValue& v : values) rs.SetFieldValue(v.field, v.value);
  rs.Update();
  // idField is read only on this path, so a caller passing keep must also pass the name of the id
  // column.
  if (keep != nullptr) {
    // Storing a row does not make it the current one, and the TOP 1 set was chosen before the row
    // existed. The new query finds it only because the callers that keep an id sort by that id in
    // descending order.
    rs.Requery();
    *keep = rs.GetFieldValue(idField).lVal;
  }
}

// These three helpers fix the type the variant carries, so that it suits the column it is written
// to.
COleVariant Text(const char* text) { return COleVariant(text); }
// The cast keeps only the low eight bits: 255 stays 255, while 256 would become 0.
COleVariant Byte(int value) { return COleVariant(static_cast<std::uint8_t>(value)); }
COleVariant Short(int value) { return COleVariant(static_cast<std::int16_t>(value)); }

// Pads with zeros to at least two digits: 7 gives "07", 29 gives "29", and 123 stays "123".
// Sixteen bytes hold any 32-bit int with its sign and final zero.
std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

void WriteTiposRelGerenciaisRows(CDaoRecordset& rs) {
  rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM TiposRelGerenciais ORDER BY IDRegRelGerencial DESC");
  // The escape \xF3 ends at the r because r is not a hexadecimal digit. A letter from a to f right
  // after it would be read as part of the escape, and the literal would have to be split there.
  if (rs.CanUpdate()) AddDefaultRow(rs, {{"Tipo", Text("01")}, {"Nome", Text("Relat\xF3rio Geral")}});
  rs.Close();
}

void WriteSeqLojaECFRows(CDaoRecordset& rs) {
  rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM SeqLojaECF ORDER BY IDCodECFLoja DESC");
  // When the set refuses updates, g_DefaultStoreEcfId keeps its earlier value and nothing signals
  // it: BuildTable still returns true.
  if (rs.CanUpdate()) {
    AddDefaultRow(rs, {{"Sequencial", Short(1)}, {"Loja", Short(1)}}, "IDCodECFLoja", &g_DefaultStoreEcfId);
  }
  rs.Close();
}

// Adds two rows through one open set, reading each id before the next row is added.
void WriteOperacoesNFRows(CDaoRecordset& rs) {
  rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM OperacoesNF ORDER BY IDRegOperacaoNF DESC");
  if (rs.CanUpdate()) {
    // The requery inside this call must come before the second row is stored. Once "Suprimento" is
    // in the table it is the newest row, and the same query would no longer return the id of
    // "Sangria".
    AddDefaultRow(rs, {{"Tipo", COleVariant(TwoDigits(29))}, {"Descricao", Text("Sangria")}},
                  "IDRegOperacaoNF", &g_SangriaOperationId);
    // The set now stands on the "Sangria" row, but AddNew appends and does not edit it. The
    // requery that follows returns the "Suprimento" row.
    AddDefaultRow(rs, {{"Tipo", COleVariant(TwoDigits(30))}, {"Descricao", Text("Suprimento")}},
                  "IDRegOperacaoNF", &g_SuprimentoOperationId);
  }
  rs.Close();
}

// No id is kept here, so AddDefaultRow stops after Update and the descending order of the query
// has no effect on the result.
void WriteMoedaCorrenteRows(CDaoRecordset& rs) {
  rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM MoedaCorrente ORDER BY IDSimbMoeda DESC");
  if (rs.CanUpdate()) AddDefaultRow(rs, {{"Simbolo", Text(" R")}});
  rs.Close();
}

void WriteMeiosPgtoRows(CDaoRecordset& rs) {
  rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM MeiosPgto ORDER BY IDRegMeioPgto DESC");
  if (rs.CanUpdate()) {
    AddDefaultRow(rs,
                  {{"Tipo", Text("01")}, {"Descricao", Text("Dinheiro")},
                   {"TEF", COleVariant::Boolean(false)}},
                  "IDRegMeioPgto", &g_CashPaymentMethodId);
  }
  rs.Close();
}

void WriteClichesRows(CDaoRecordset& rs) {
  rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM Cliches ORDER BY IDCodCliche DESC");
  // The text is a single blank, not an empty string, and the id of its row is kept for later use.
  if (rs.CanUpdate()) AddDefaultRow(rs, {{"Texto", Text(" ")}}, "IDCodCliche", &g_DefaultClicheId);
  rs.Close();
}

// The totalizers of tax substitution (F), exemption (I) and non-incidence
// (N) of each tax kind: 'T' ICMS and 'S' ISSQN; 255 is no position in the
// printer's table of rates.
void WriteAliquotasRows(CDaoRecordset& rs) {
  // Opens the table itself and not a sorted query: no id is read back, so the newest row need not
  // come first.
  rs.Open(dbOpenTable, "Aliquotas");
  if (rs.CanUpdate()) {
    static constexpr std::pair<char, const char*> kRows[] = {
        {'T', "F1"}, {'T', "I1"}, {'T', "N1"}, {'S', "FS1"}, {'S', "IS1"}, {'S', "NS1"},
    };
    for (const auto& [kind, name] : kRows) {
      // Tipo receives the character code of the letter, 84 for 'T' and 83 for 'S', not a
      // one-letter text.
      AddDefaultRow(rs, {{"Tipo", Byte(kind)}, {"Aliquota", Text(name)}, {"Indice", Byte(255)}});
    }
  }
  rs.Close();
}

}  // namespace

// Creates one table from its description and then lets the row writer, if there is one, fill it.
// The Create methods below all go through here.
bool CDBLoggerDoc::BuildTable(const ReportTable& table, DefaultRows rows) {
  // This check comes first because the table definition and the record set are both built on the
  // database pointer. A closed database is reported as a framework error, and the result of that
  // report is returned.
  if (m_pDatabase == nullptr) {
    const CDaoException notOpen = CDaoException::Framework(AFX_DAO_ERROR_OBJECT_NOT_OPEN);
    return ReportDaoError(&notOpen);
  }
  CDaoTableDef td(m_pDatabase);
  CDaoRecordset rs(m_pDatabase);
  return TAVI_DAO_GUARD([&] {
    // The table must exist before the writer runs, since the writer opens it by name. A null
    // writer leaves the new table empty.
    CreateReportTable(td, table);
    if (rows != nullptr) rows(rs);
    return true;
  });
}

// Each of these methods ties one table description to its row writer, or to null. They share one
// signature so that CreateAllTables can hold them in an array; a new table needs a method here, an
// entry there and a new count in the assertion.
bool CDBLoggerDoc::CreateVersoesSBPorLeitMFTable() { return BuildTable(kVersoesSBPorLeitMFTable, nullptr); }
bool CDBLoggerDoc::CreateTotalizacaoAliquotasTable() { return BuildTable(kTotalizacaoAliquotasTable, nullptr); }
bool CDBLoggerDoc::CreateTiposRelGerenciaisTable() { return BuildTable(kTiposRelGerenciaisTable, WriteTiposRelGerenciaisRows); }
// Called on its own, this method replaces the kept store id without resetting the other kept ids;
// only CreateAllTables resets them.
bool CDBLoggerDoc::CreateSeqLojaECFTable() { return BuildTable(kSeqLojaECFTable, WriteSeqLojaECFRows); }
bool CDBLoggerDoc::CreateRGPorReducaoTable() { return BuildTable(kRGPorReducaoTable, nullptr); }
bool CDBLoggerDoc::CreateResumoMensalRedZTable() { return BuildTable(kResumoMensalRedZTable, nullptr); }
bool CDBLoggerDoc::CreateResumoGeralRedZTable() { return BuildTable(kResumoGeralRedZTable, nullptr); }
bool CDBLoggerDoc::CreateRelatoriosGerenciaisTable() { return BuildTable(kRelatoriosGerenciaisTable, nullptr); }
bool CDBLoggerDoc::CreateReinicioPorLeitMFTable() { return BuildTable(kReinicioPorLeitMFTable, nullptr); }
bool CDBLoggerDoc::CreateReducoesPorLeitMFTable() { return BuildTable(kReducoesPorLeitMFTable, nullptr); }
bool CDBLoggerDoc::CreatePgtosPorDocumentoTable() { return BuildTable(kPgtosPorDocumentoTable, nullptr); }
bool CDBLoggerDoc::CreateOperNFPorDocumentoTable() { return BuildTable(kOperNFPorDocumentoTable, nullptr); }
bool CDBLoggerDoc::CreateOperacoesNFTable() { return BuildTable(kOperacoesNFTable, WriteOperacoesNFRows); }
bool CDBLoggerDoc::CreateMoedaCorrenteTable() { return BuildTable(kMoedaCorrenteTable, WriteMoedaCorrenteRows); }
bool CDBLoggerDoc::CreateLeiturasMemoriaFiscalTable() { return BuildTable(kLeiturasMemoriaFiscalTable, nullptr); }
bool CDBLoggerDoc::CreateMeiosPgtoTable() { return BuildTable(kMeiosPgtoTable, WriteMeiosPgtoRows); }
bool CDBLoggerDoc::CreateNSMFDsPorLeitMFTable() { return BuildTable(kNSMFDsPorLeitMFTable, nullptr); }
bool CDBLoggerDoc::CreateLeiturasX_ReducoesZTable() { return BuildTable(kLeiturasX_ReducoesZTable, nullptr); }
bool CDBLoggerDoc::CreateItensPorCupomTable() { return BuildTable(kItensPorCupomTable, nullptr); }
bool CDBLoggerDoc::CreateItensCadastradosTable() { return BuildTable(kItensCadastradosTable, nullptr); }
bool CDBLoggerDoc::CreateImpressaoMFDPorLeitMFTable() { return BuildTable(kImpressaoMFDPorLeitMFTable, nullptr); }
bool CDBLoggerDoc::CreateIdentidadeECFTable() { return BuildTable(kIdentidadeECFTable, nullptr); }
bool CDBLoggerDoc::CreateInicializacaoIntervencaoTable() { return BuildTable(kInicializacaoIntervencaoTable, nullptr); }
bool CDBLoggerDoc::CreateEstornosTable() { return BuildTable(kEstornosTable, nullptr); }
bool CDBLoggerDoc::CreateDocumentosTable() { return BuildTable(kDocumentosTable, nullptr); }
bool CDBLoggerDoc::CreateDebitoCreditoTable() { return BuildTable(kDebitoCreditoTable, nullptr); }
bool CDBLoggerDoc::CreateCuponsFiscaisTable() { return BuildTable(kCuponsFiscaisTable, nullptr); }
bool CDBLoggerDoc::CreateContribuintesPorLeitMFTable() { return BuildTable(kContribuintesPorLeitMFTable, nullptr); }
bool CDBLoggerDoc::CreateContribuintesTable() { return BuildTable(kContribuintesTable, nullptr); }
bool CDBLoggerDoc::CreateComprovantesNFTable() { return BuildTable(kComprovantesNFTable, nullptr); }
bool CDBLoggerDoc::CreateAppTableATable() { return BuildTable(kAppTableATable, nullptr); }
bool CDBLoggerDoc::CreateClichesTable() { return BuildTable(kClichesTable, WriteClichesRows); }
bool CDBLoggerDoc::CreateCF_BP_CanceladosAPosterioriTable() { return BuildTable(kCF_BP_CanceladosAPosterioriTable, nullptr); }
bool CDBLoggerDoc::CreateCNFCanceladosAPosterioriTable() { return BuildTable(kCNFCanceladosAPosterioriTable, nullptr); }
bool CDBLoggerDoc::CreateBilhetesPassagemTable() { return BuildTable(kBilhetesPassagemTable, nullptr); }
bool CDBLoggerDoc::CreateAppTableBTable() { return BuildTable(kAppTableBTable, nullptr); }
bool CDBLoggerDoc::CreateAliquotasTable() { return BuildTable(kAliquotasTable, WriteAliquotasRows); }
bool CDBLoggerDoc::CreateAliqPorReducaoTable() { return BuildTable(kAliqPorReducaoTable, nullptr); }

// Runs the builders in order on this object and stops at the first that fails. Tables already
// created by then stay in the database, as nothing here removes them.
bool CDBLoggerDoc::CreateAllTables() {
  // The creation order is fixed (it is the order of the tables in the file).
  static constexpr bool (CDBLoggerDoc::*kBuilders[])() = {
      &CDBLoggerDoc::CreateVersoesSBPorLeitMFTable,
      &CDBLoggerDoc::CreateTotalizacaoAliquotasTable,
      &CDBLoggerDoc::CreateTiposRelGerenciaisTable,
      &CDBLoggerDoc::CreateSeqLojaECFTable,
      &CDBLoggerDoc::CreateRGPorReducaoTable,
      &CDBLoggerDoc::CreateResumoMensalRedZTable,
      &CDBLoggerDoc::CreateResumoGeralRedZTable,
      &CDBLoggerDoc::CreateRelatoriosGerenciaisTable,
      &CDBLoggerDoc::CreateReinicioPorLeitMFTable,
      &CDBLoggerDoc::CreateReducoesPorLeitMFTable,
      &CDBLoggerDoc::CreatePgtosPorDocumentoTable,
      &CDBLoggerDoc::CreateOperNFPorDocumentoTable,
      &CDBLoggerDoc::CreateOperacoesNFTable,
      &CDBLoggerDoc::CreateMoedaCorrenteTable,
      &CDBLoggerDoc::CreateLeiturasMemoriaFiscalTable,
      &CDBLoggerDoc::CreateMeiosPgtoTable,
      &CDBLoggerDoc::CreateNSMFDsPorLeitMFTable,
      &CDBLoggerDoc::CreateLeiturasX_ReducoesZTable,
      &CDBLoggerDoc::CreateItensPorCupomTable,
      &CDBLoggerDoc::CreateItensCadastradosTable,
      &CDBLoggerDoc::CreateImpressaoMFDPorLeitMFTable,
      &CDBLoggerDoc::CreateIdentidadeECFTable,
      &CDBLoggerDoc::CreateInicializacaoIntervencaoTable,
      &CDBLoggerDoc::CreateEstornosTable,
      &CDBLoggerDoc::CreateDocumentosTable,
      &CDBLoggerDoc::CreateDebitoCreditoTable,
      &CDBLoggerDoc::CreateCuponsFiscaisTable,
      &CDBLoggerDoc::CreateContribuintesPorLeitMFTable,
      &CDBLoggerDoc::CreateContribuintesTable,
      &CDBLoggerDoc::CreateComprovantesNFTable,
      &CDBLoggerDoc::CreateAppTableATable,
      &CDBLoggerDoc::CreateClichesTable,
      &CDBLoggerDoc::CreateCF_BP_CanceladosAPosterioriTable,
      &CDBLoggerDoc::CreateCNFCanceladosAPosterioriTable,
      &CDBLoggerDoc::CreateBilhetesPassagemTable,
      &CDBLoggerDoc::CreateAppTableBTable,
      &CDBLoggerDoc::CreateAliquotasTable,
      &CDBLoggerDoc::CreateAliqPorReducaoTable,
  };
  // Stops the build when an entry is dropped or added without changing the count. It does not
  // notice two swapped entries, or one listed twice in place of another.
  static_assert(sizeof kBuilders / sizeof kBuilders[0] == 38);
  // Must run before the builders, because four of the row writers store ids in the globals; a
  // later reset would wipe them. An id whose row cannot be written keeps the value set here.
  ResetDefaultRowIds();
  for (auto builder : kBuilders) {
    // The parentheses around the member pointer access are required, since a call binds tighter
    // than the ->* operator.
    if (!(this->*builder)()) return false;
  }
  // True means that every builder succeeded, not that every default row exists: a writer whose set
  // cannot be updated skips its rows without failing.
  return true;
}
