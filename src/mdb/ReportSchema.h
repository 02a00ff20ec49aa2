// The schema of the report database: 38 tables, described as data.
//
// Each table is a ReportTable: its name, its DAO attributes (dbHiddenObject
// for the two application tables), its fields in creation order and its one
// index, if it has one. A primary index is the table's key (for the twelve
// tables that begin with an autoincrement Long id, the key is that id; for
// the eight document tables it is the pair contCOO, HoraInicio); a plain
// index sets no property. No field is required, no text may be empty, and
// no relationship is declared: tables are linked only by the values that the
// writers put into them.
//
// The tables are created in a fixed order (CDBLoggerDoc::CreateAllTables),
// and seven configuration tables receive default rows; the ids that the
// engine gives five of those rows are kept in module-wide variables for the
// logger to read.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "dao/DaoDatabase.h"
#include "dao/DaoTableDef.h"

struct ReportField {
  const char* name;
  short type;       // DAO type code
  long size;        // Text: maximum characters; else the type's width in bytes
  long attributes;  // dbFixedField, dbVariableField or dbAutoIncrField
};

struct ReportIndex {
  const char* name;
  std::array<const char*, 5> fields;  // in order, all ascending; unused ones null
  bool primary;                       // primary key; else plain
};

struct ReportTable {
  const char* name;
  long attributes;
  std::span<const ReportField> fields;
  const ReportIndex* index;  // null: the table has no index
};

// Documents, receipts, reports, vouchers and events.
extern const ReportTable kDocumentosTable;
extern const ReportTable kCuponsFiscaisTable;
extern const ReportTable kBilhetesPassagemTable;
extern const ReportTable kComprovantesNFTable;
extern const ReportTable kRelatoriosGerenciaisTable;
extern const ReportTable kDebitoCreditoTable;
extern const ReportTable kInicializacaoIntervencaoTable;
// Items, payments, non-fiscal operations, reversals and cancellations.
extern const ReportTable kItensPorCupomTable;
extern const ReportTable kItensCadastradosTable;
extern const ReportTable kPgtosPorDocumentoTable;
extern const ReportTable kOperNFPorDocumentoTable;
extern const ReportTable kEstornosTable;
extern const ReportTable kCF_BP_CanceladosAPosterioriTable;
extern const ReportTable kCNFCanceladosAPosterioriTable;
// X readings and Z reductions.
extern const ReportTable kLeiturasX_ReducoesZTable;
extern const ReportTable kAliqPorReducaoTable;
extern const ReportTable kRGPorReducaoTable;
// Fiscal-memory readings.
extern const ReportTable kLeiturasMemoriaFiscalTable;
extern const ReportTable kContribuintesPorLeitMFTable;
extern const ReportTable kReducoesPorLeitMFTable;
extern const ReportTable kTotalizacaoAliquotasTable;
extern const ReportTable kResumoMensalRedZTable;
extern const ReportTable kResumoGeralRedZTable;
extern const ReportTable kReinicioPorLeitMFTable;
extern const ReportTable kImpressaoMFDPorLeitMFTable;
extern const ReportTable kNSMFDsPorLeitMFTable;
extern const ReportTable kVersoesSBPorLeitMFTable;
// Configuration and the hidden application tables.
extern const ReportTable kIdentidadeECFTable;
extern const ReportTable kSeqLojaECFTable;
extern const ReportTable kContribuintesTable;
extern const ReportTable kClichesTable;
extern const ReportTable kMoedaCorrenteTable;
extern const ReportTable kMeiosPgtoTable;
extern const ReportTable kAliquotasTable;
extern const ReportTable kOperacoesNFTable;
extern const ReportTable kTiposRelGerenciaisTable;
extern const ReportTable kAppTableATable;
extern const ReportTable kAppTableBTable;

// Makes the table definition of table on td's database, with its fields and
// index, and appends it. Throws the DAO error of the first step that fails.
void CreateReportTable(CDaoTableDef& td, const ReportTable& table);

// The ids of the default rows (0 until a database creation writes the row).
extern std::int32_t g_DefaultClicheId;        // Cliches " "
extern std::int32_t g_DefaultStoreEcfId;      // SeqLojaECF 1, 1
extern std::int32_t g_CashPaymentMethodId;    // MeiosPgto "01" "Dinheiro"
extern std::int32_t g_SangriaOperationId;     // OperacoesNF "29" "Sangria"
extern std::int32_t g_SuprimentoOperationId;  // OperacoesNF "30" "Suprimento"

// Puts the five ids back to 0: at the start of every database creation and
// in the module reset, so that no id of an earlier database is taken for a
// row of the new one.
void ResetDefaultRowIds();
