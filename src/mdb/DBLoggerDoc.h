// The document that owns one report database: the database, the logger that
// writes into it and the path of the dump it was made from.
//
// Its operations build the schema (one builder per table, run in a fixed
// order inside the caller's transaction, see CreateAllTables) and store the
// dump itself in the hidden table AppTableB, so that a report database
// carries its own source. The four document commands (new, open, save,
// close) run only when a front end drives the document: opening a report
// database writes its stored dump back to a file of its own in the
// temporary directory ("wlg<YYYYMMDD>db<hhmmss>-XXXXXX.tmp", the time being
// the local time of the open), and closing removes that file, and only it.
//
// Every database operation runs under the error guard of DaoErrorReport.h:
// a DAO error is logged and the operation returns false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mdb/ReportSchema.h"
#include "dao/DaoDatabase.h"
#include "dao/DaoVariant.h"
#include "platform/DirectoryHandle.h"
#include "platform/FrameworkDocument.h"

class CDBLogger;
class CDaoRecordset;

class CDBLoggerDoc : public CDocument {
 public:
  CDBLoggerDoc() = default;
  // Neither the database nor the logger is deleted here.
  ~CDBLoggerDoc() override = default;

  // The table builders, one per table. Each expects a transaction open on
  // the database's workspace; true when the table, its index and its default
  // rows exist, false when an error was reported (the caller must then give
  // the database up).
  bool CreateVersoesSBPorLeitMFTable();
  bool CreateTotalizacaoAliquotasTable();
  bool CreateTiposRelGerenciaisTable();
  bool CreateSeqLojaECFTable();
  bool CreateRGPorReducaoTable();
  bool CreateResumoMensalRedZTable();
  bool CreateResumoGeralRedZTable();
  bool CreateRelatoriosGerenciaisTable();
  bool CreateReinicioPorLeitMFTable();
  bool CreateReducoesPorLeitMFTable();
  bool CreatePgtosPorDocumentoTable();
  bool CreateOperNFPorDocumentoTable();
  bool CreateOperacoesNFTable();
  bool CreateMoedaCorrenteTable();
  bool CreateLeiturasMemoriaFiscalTable();
  bool CreateMeiosPgtoTable();
  bool CreateNSMFDsPorLeitMFTable();
  bool CreateLeiturasX_ReducoesZTable();
  bool CreateItensPorCupomTable();
  bool CreateItensCadastradosTable();
  bool CreateImpressaoMFDPorLeitMFTable();
  bool CreateIdentidadeECFTable();
  bool CreateInicializacaoIntervencaoTable();
  bool CreateEstornosTable();
  bool CreateDocumentosTable();
  bool CreateDebitoCreditoTable();
  bool CreateCuponsFiscaisTable();
  bool CreateContribuintesPorLeitMFTable();
  bool CreateContribuintesTable();
  bool CreateComprovantesNFTable();
  bool CreateAppTableATable();
  bool CreateClichesTable();
  bool CreateCF_BP_CanceladosAPosterioriTable();
  bool CreateCNFCanceladosAPosterioriTable();
  bool CreateBilhetesPassagemTable();
  bool CreateAppTableBTable();
  bool CreateAliquotasTable();
  bool CreateAliqPorReducaoTable();

  // Runs the 38 builders in their order, stopping at the first that fails;
  // the ids of the default rows are reset first. The caller holds the
  // transaction and commits it only when this returns true.
  bool CreateAllTables();

  // Stores the dump that the decoder holds mapped (g_DumpFile) as the one
  // row of AppTableB, written from the mapping in pieces (never copied
  // whole into memory). False when no dump is mapped or after a reported
  // error.
  bool StoreSourceFile();

  // The document commands.
  bool OnNewDocument() override;
  bool OnOpenDocument(const char* path) override;
  bool OnSaveDocument(const char* path) override;
  void OnCloseDocument() override;

  // The part of OnNewDocument after its file dialog: path is the chosen
  // name. An existing file is replaced only when the user answers Yes.
  bool CreateNewDatabase(const std::string& path);

  CDBLogger* m_pLogger = nullptr;
  CDaoDatabase* m_pDatabase = nullptr;
  std::string m_strSourcePath;
  // A report database made by CreateReportDatabase: the directory of its
  // final name, held open, and the name of its temporary in it (the
  // database's own path reaches the temporary through the directory).
  platform::DirectoryHandle m_directory;
  std::string m_strTemporaryName;

 private:
  // Runs one builder: the table, then (when given) the default rows.
  using DefaultRows = void (*)(CDaoRecordset& rs);
  bool BuildTable(const ReportTable& table, DefaultRows rows);

  // Set when m_strSourcePath names the temporary copy this document wrote.
  bool m_bOwnsSourceCopy = false;
};

// The bytes of a variant that holds an array of bytes; false (and buffer
// untouched) for any other value.
bool VariantToBuffer(const COleVariant* value, std::vector<std::uint8_t>* buffer);
