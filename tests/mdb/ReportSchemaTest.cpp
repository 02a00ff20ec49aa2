// A new report database read from outside through the SQLite library, as any
// user would read the file: its 38 tables in creation order with their
// columns, its 27 indexes, its hidden tables and its 13 default rows; then
// the rules every table keeps (no empty text, Null outside the keys, which
// keys refuse a second row).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mdb/DBLoggerDoc.h"
#include "mdb/ReportSchema.h"
#include "dao/DaoRecordset.h"
#include "dao/DaoTableDef.h"
#include "platform/ModuleState.h"
#include "support/ScopedCurrentDir.h"
#include "support/SqliteQuery.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Results come back as rows of text cells, whatever the column type, so expected counts and ids in
// the tests are written as strings, such as "42" for a number. The path goes in with each call and
// no connection is kept between queries here.
Rows Query(const std::string& path, const std::string& sql) { return testsupport::QueryDatabase(path, sql); }

// The tables in creation order, each with its columns and declared types as
// the file must hold them.
struct ExpectedTable {
  // Compared by position with the tables sorted by sqlite_master rowid, so a table with the right
  // name at the wrong step fails too.
  const char* name;
  const char* columns;
};
// The position in this array is the creation step less one: Documentos sits at index 24 and is
// step 25, the step that the failing builder test relies on. The default rows test also walks the
// array in this order to build its text of row counts, so moving an entry changes that expectation
// as well.
const ExpectedTable kTables[] = {
    {"VersoesSBPorLeitMF",
     "contCOOLeitMF INT, HoraInicioLeitMF DATETIME, VersaoSB VARCHAR(8), DataHora DATETIME, HorarioVerao TINYINT"},
    {"TotalizacaoAliquotas",
     "TipoTotal VARCHAR(1), CodTotalizador INT, Aliquota VARCHAR(8), ValorTotal CURRENCY"},
    {"TiposRelGerenciais",
     "IDRegRelGerencial INTEGER, Tipo CHAR(2), Nome VARCHAR(30)"},
    {"SeqLojaECF",
     "IDCodECFLoja INTEGER, Sequencial SMALLINT, Loja SMALLINT"},
    {"RGPorReducao",
     "contCOOReducao INT, HoraInicioReducao DATETIME, IDTipo INT, contCER SMALLINT"},
    {"ResumoMensalRedZ",
     "IDResumoMensal INTEGER, contCOOLeitMF INT, HoraInicioLeitMF DATETIME, OrdemContribuinte SMALLINT, Mes SMALLINT, Ano SMALLINT, DescontosICMS CURRENCY, DescontosISSQN CURRENCY, AcrescimosICMS CURRENCY, AcrescimosISSQN CURRENCY, CancelamentosICMS CURRENCY, CancelamentosISSQN CURRENCY, OperacoesNF CURRENCY, VendaBruta CURRENCY"},
    {"ResumoGeralRedZ",
     "IDResumoGeral INTEGER, contCOOLeitMF INT, HoraInicioLeitMF DATETIME, OrdemContribuinte SMALLINT, DescontosICMS CURRENCY, DescontosISSQN CURRENCY, AcrescimosICMS CURRENCY, AcrescimosISSQN CURRENCY, CancelamentosICMS CURRENCY, CancelamentosISSQN CURRENCY, OperacoesNF CURRENCY, VendaBruta CURRENCY"},
    {"RelatoriosGerenciais",
     "contCOO INT, HoraInicio DATETIME, contGNF INT, contGRG INT, contCER SMALLINT, IDTipo INT, TextoRelatorio LONGTEXT"},
    {"ReinicioPorLeitMF",
     "contCOOLeitMF INT, HoraInicioLeitMF DATETIME, contCRO SMALLINT, DataHora DATETIME, HorarioVerao TINYINT, ErroMemTrabalho BOOLEAN"},
    {"ReducoesPorLeitMF",
     "IDReducaoZ INTEGER, contCOOLeitMF INT, HoraInicioLeitMF DATETIME, OrdemContribuinte SMALLINT, contCRZ SMALLINT, contCOORedZ INT, contCRO SMALLINT, DescontosICMS CURRENCY, DescontosISSQN CURRENCY, AcrescimosICMS CURRENCY, AcrescimosISSQN CURRENCY, CancelamentosICMS CURRENCY, CancelamentosISSQN CURRENCY, OperacoesNF CURRENCY, VendaBruta CURRENCY, DataHora DATETIME, HorarioVerao TINYINT"},
    {"PgtosPorDocumento",
     "contCOODoc INT, HoraInicioDoc DATETIME, IDTipo INT, Valor CURRENCY, NumeroParcelas TINYINT, DescricaoAdicional VARCHAR(80)"},
    {"OperNFPorDocumento",
     "contCOODoc INT, HoraInicioDoc DATETIME, IDTipo INT, contCON SMALLINT, Valor CURRENCY"},
    {"OperacoesNF",
     "IDRegOperacaoNF INTEGER, Tipo CHAR(2), Descricao VARCHAR(30)"},
    {"MoedaCorrente",
     "IDSimbMoeda INTEGER, Simbolo CHAR(2)"},
    {"LeiturasMemoriaFiscal",
     "contCOO INT, HoraInicio DATETIME, contGNF INT, contCRZ SMALLINT, contCRO SMALLINT, contCFD INT, RedZRestantes SMALLINT, VersaoSBInicial VARCHAR(8), CodificacaoGT CHAR(10), DataProgGT DATETIME, HorarioVerao TINYINT"},
    {"MeiosPgto",
     "IDRegMeioPgto INTEGER, Tipo CHAR(2), Descricao VARCHAR(30), TEF BOOLEAN"},
    {"NSMFDsPorLeitMF",
     "contCOOLeitMF INT, HoraInicioLeitMF DATETIME, mfdNumSerie VARCHAR(30), DataHora DATETIME, HorarioVerao TINYINT"},
    {"LeiturasX_ReducoesZ",
     "contCOO INT, HoraInicio DATETIME, DataReferencia DATETIME, TipoImpressora TINYINT, contGNF INT, contCRO SMALLINT, contCRZ SMALLINT, contCDC SMALLINT, contNFC SMALLINT, contGRG INT, contCCF_CBP INT, contCFC_BPC SMALLINT, contCFD INT, totalGT CURRENCY, totalVB CURRENCY, totalCancICMS CURRENCY, totalDescICMS CURRENCY, totalAcresICMS CURRENCY, totalParciaisICMS CURRENCY, totalImpostoICMS CURRENCY, totalCancISSQN CURRENCY, totalDescISSQN CURRENCY, totalAcresISSQN CURRENCY, totalISSQN CURRENCY, totalImpostoISSQN CURRENCY, totalParciaisISSQN CURRENCY, totalVendaLiquida CURRENCY, totalSubstTributariaICMS CURRENCY, totalIsencaoICMS CURRENCY, totalNaoIncidenciaICMS CURRENCY, totalSubstTributariaISSQN CURRENCY, totalIsencaoISSQN CURRENCY, totalNaoIncidenciaISSQN CURRENCY, totalCancNF CURRENCY, totalDescNF CURRENCY, totalAcresNF CURRENCY, totalTroco CURRENCY, indNCN SMALLINT, tempoEmitindoFiscal DATETIME, tempoOperacional DATETIME, mfdNumSerie VARCHAR(30), mfdRestante SMALLINT"},
    {"ItensPorCupom",
     "contCOOCupom INT, HoraInicioCupom DATETIME, Ordem SMALLINT, CodigoItem INT, Quantidade REAL, ValorUnitario CURRENCY, SituacaoTributaria INT, ValorTotal CURRENCY, ValorAcrescimo CURRENCY, ValorDesconto CURRENCY, Cancelado BOOLEAN, AcresDescPosterior TINYINT, ValorPosterior CURRENCY"},
    {"ItensCadastrados",
     "IDCodigoItem INTEGER, Codigo VARCHAR(50), Descricao VARCHAR(255), UnidMedida VARCHAR(3)"},
    {"ImpressaoMFDPorLeitMF",
     "contCOOLeitMF INT, HoraInicioLeitMF DATETIME, DataHora DATETIME, HorarioVerao TINYINT, contCOOi INT, contCOOf INT"},
    {"IdentidadeECF",
     "IDNumSerie VARCHAR(30), Marca VARCHAR(30), Modelo VARCHAR(30), Tipo VARCHAR(7)"},
    {"InicializacaoIntervencao",
     "EstampaTempo DATETIME, COO INT, Evento VARCHAR(255), Detalhes LONGTEXT"},
    {"Estornos",
     "contCOO INT, HoraInicio DATETIME, contGNF INT, TipoOrigem INT, TipoDestino INT, Valor CURRENCY, COODoDocumento INT"},
    {"Documentos",
     "contCOO INT, HoraInicio DATETIME, HoraTermino DATETIME, HorarioVerao TINYINT, TipoDocumento TINYINT, NumSerieECF VARCHAR(30), CodECFLoja INT, CodContribuinte INT, CodCliche INT, VersaoSoftware VARCHAR(8), TotalizadorGeral VARCHAR(30)"},
    {"DebitoCredito",
     "contCOO INT, HoraInicio DATETIME, contCOOVinculado INT, contCDC SMALLINT, contGNF INT, CNPJ_CPFConsumidor VARCHAR(30), Nome VARCHAR(30), Endereco VARCHAR(80), FormaPgto INT, NumeroVia TINYINT, ValorCompra CURRENCY, ValorPgto CURRENCY, ParcelaAtual TINYINT, NumeroParcelas TINYINT, TextoAdministradora LONGTEXT, Estorno BOOLEAN, ValorEstorno CURRENCY"},
    {"CuponsFiscais",
     "contCOO INT, HoraInicio DATETIME, contCCF INT, CNPJ_CPFConsumidor VARCHAR(30), Nome VARCHAR(30), Endereco VARCHAR(80), SubTotal CURRENCY, ValorAcrescimo CURRENCY, ValorDesconto CURRENCY, Total CURRENCY, SomaPgto CURRENCY, Troco CURRENCY, TextoSuplementar LONGTEXT, Cancelado BOOLEAN, CupomAdicional BOOLEAN, DescontoISSDesabilitado BOOLEAN, contCRZ INT"},
    {"ContribuintesPorLeitMF",
     "contCOOLeitMF INT, HoraInicioLeitMF DATETIME, Ordem SMALLINT, CNPJ VARCHAR(30), InscEstadual VARCHAR(30), InscMunicipal VARCHAR(30), CodificacaoGT VARCHAR(20), TipoImpressora CHAR(1), UF CHAR(2), contCRO SMALLINT, DataHoraProg DATETIME, HorarioVerao TINYINT, ValorGT CURRENCY"},
    {"Contribuintes",
     "IDCodContribuinte INTEGER, CNPJ VARCHAR(30), InscEstadual VARCHAR(30), InscMunicipal VARCHAR(30), CodificacaoGT VARCHAR(20), TipoImpressora CHAR(1), UF CHAR(2)"},
    {"ComprovantesNF",
     "contCOO INT, HoraInicio DATETIME, contGNF INT, CNPJ_CPFConsumidor VARCHAR(30), Nome VARCHAR(30), Endereco VARCHAR(80), SubTotal CURRENCY, ValorAcrescimo CURRENCY, ValorDesconto CURRENCY, Total CURRENCY, SomaPgto CURRENCY, Troco CURRENCY, TextoSuplementar LONGTEXT, Cancelado BOOLEAN, ComprovanteAdicional BOOLEAN"},
    {"AppTableA",
     "id TINYINT, start DATETIME, end DATETIME, data LONGBLOB"},
    {"Cliches",
     "IDCodCliche INTEGER, Texto LONGTEXT"},
    {"CF_BP_CanceladosAPosteriori",
     "contCOO INT, HoraInicio DATETIME, contCCF INT, contCOOCancelado INT, contGNFCancelado INT, contCFC SMALLINT, CDCsCancelados SMALLINT, TotalOperacao CURRENCY, DescICMSCanc CURRENCY, DescISSQNCanc CURRENCY, TipoImpressora TINYINT"},
    {"CNFCanceladosAPosteriori",
     "contCOO INT, HoraInicio DATETIME, contGNF INT, contCOOCancelado INT, contGNFCancelado SMALLINT, CDCsCancelados SMALLINT, TotalOperacao CURRENCY, DescNFCanc CURRENCY"},
    {"BilhetesPassagem",
     "contCOO INT, HoraInicio DATETIME, contCBP INT, RG_Passageiro VARCHAR(30), Nome VARCHAR(30), Endereco VARCHAR(80), Modalidade_Categoria VARCHAR(50), Agente VARCHAR(50), Percurso VARCHAR(50), Origem VARCHAR(50), Destino VARCHAR(50), Embarque DATETIME, Poltrona VARCHAR(3), Plataforma VARCHAR(3), SubTotal CURRENCY, ValorAcrescimo CURRENCY, ValorDesconto CURRENCY, Total CURRENCY, SomaPgto CURRENCY, Troco CURRENCY, TextoSuplementar LONGTEXT, Cancelado BOOLEAN, CupomAdicional BOOLEAN"},
    {"AppTableB",
     "file LONGBLOB"},
    {"Aliquotas",
     "IDCodAliquota INTEGER, Tipo TINYINT, Aliquota VARCHAR(7), Indice TINYINT"},
    {"AliqPorReducao",
     "contCOOReducao INT, HoraInicioReducao DATETIME, CodAliquota INT, Valor CURRENCY, Imposto CURRENCY"},
};

// No table appears twice in the list, so the table name is enough for KeyValues to find the one
// index that concerns it.
struct ExpectedIndex {
  const char* name;
  const char* table;
  // Key columns in index order, joined by a bare comma without a space, unlike the column lists of
  // the tables. The null check wraps this text in commas to find column names in it, so an added
  // space would make a key column go unnoticed.
  const char* columns;
  // Decides three things: whether the index must be unique, whether its columns must refuse Null,
  // and whether KeyValues has to supply a key for the table.
  bool primary;
};
// The order here carries no meaning for the test, which looks the entries up by name. Twenty
// entries are primary: twelve on an autoincrement id and eight on the pair contCOO,HoraInicio. The
// other seven are plain.
const ExpectedIndex kIndexes[] = {
    {"IndiceAliquotas", "Aliquotas", "IDCodAliquota", true},
    {"IndiceBilhetes", "BilhetesPassagem", "contCOO,HoraInicio", true},
    {"IndiceCF_BPCancelados", "CF_BP_CanceladosAPosteriori", "contCOO,HoraInicio", true},
    {"IndiceCliches", "Cliches", "IDCodCliche", true},
    {"IndiceComprovantesCancelados", "CNFCanceladosAPosteriori", "contCOO,HoraInicio", true},
    {"IndiceComprovantesNF", "ComprovantesNF", "contCOO,HoraInicio", true},
    {"IndiceContrPorMF", "ContribuintesPorLeitMF", "contCOOLeitMF,HoraInicioLeitMF,Ordem", false},
    {"IndiceContribuintes", "Contribuintes", "IDCodContribuinte", true},
    {"IndiceCuponsFiscais", "CuponsFiscais", "contCOO,HoraInicio", true},
    {"IndiceDebitoCredito", "DebitoCredito", "contCOO,HoraInicio", true},
    {"IndiceEstornos", "Estornos", "contCOO,HoraInicio,contGNF,TipoOrigem,TipoDestino", false},
    {"IndiceItensCadastrados", "ItensCadastrados", "IDCodigoItem", true},
    {"IndiceItensPorCupom", "ItensPorCupom", "contCOOCupom,HoraInicioCupom,Ordem,CodigoItem", false},
    {"IndiceLeiturasMF", "LeiturasMemoriaFiscal", "contCOO,HoraInicio", true},
    {"IndiceMeiosPgto", "MeiosPgto", "IDRegMeioPgto", true},
    {"IndiceMoedaCorrente", "MoedaCorrente", "IDSimbMoeda", true},
    {"IndiceNSMFDPorMF", "NSMFDsPorLeitMF", "contCOOLeitMF,HoraInicioLeitMF,mfdNumSerie,DataHora", false},
    {"IndiceOperacoesNF", "OperacoesNF", "IDRegOperacaoNF", true},
    {"IndicePrintMFDPorMF", "ImpressaoMFDPorLeitMF", "contCOOLeitMF,HoraInicioLeitMF,DataHora", false},
    {"IndiceRedZPorLeitMF", "ReducoesPorLeitMF", "IDReducaoZ", true},
    {"IndiceReinicioPorMF", "ReinicioPorLeitMF", "contCOOLeitMF,HoraInicioLeitMF,contCRO", false},
    {"IndiceRelatoriosGerenciais", "RelatoriosGerenciais", "contCOO,HoraInicio", true},
    {"IndiceResumoGeral", "ResumoGeralRedZ", "IDResumoGeral", true},
    {"IndiceResumoMensal", "ResumoMensalRedZ", "IDResumoMensal", true},
    {"IndiceSBPorMF", "VersoesSBPorLeitMF", "contCOOLeitMF,HoraInicioLeitMF,VersaoSB,DataHora", false},
    {"IndiceSeqLojaECF", "SeqLojaECF", "IDCodECFLoja", true},
    {"IndiceTiposRelGerenciais", "TiposRelGerenciais", "IDRegRelGerencial", true},
};

// Flattens rows and cells into one line of text, so a one-column result turns into a list: the
// rows {"contCOO"} and {"HoraInicio"} with "," give "contCOO,HoraInicio". No rows give an empty
// string.
std::string Join(const Rows& rows, const char* separator = ", ") {
  std::string out;
  for (const auto& row : rows) {
    // The separator depends on whether any text has been written yet, not on the cell's position,
    // which is what keeps one from appearing at the front.
    for (const auto& cell : row) out += (out.empty() ? "" : separator) + cell;
  }
  return out;
}

// Builds a new report database at path through the document, as the new
// document command does once a name is chosen.
void BuildDatabase(const std::string& path) {
  // ASSERT_TRUE returns from the function it stands in, which is why this helper returns void. A
  // failure here ends the helper, while the calling test carries on with its next line.
  CDBLoggerDoc doc;
  ASSERT_TRUE(doc.CreateNewDatabase(path));
  // The title is what follows the last slash, so ".../relatorio.mdb" must give "relatorio.mdb".
  // For a path without a slash, rfind gives npos, adding 1 wraps to 0, and the whole path is the
  // title.
  EXPECT_EQ(doc.GetTitle(), path.substr(path.rfind('/') + 1));
  // The document is closed before the helper returns, so the tests query a file that the document
  // has finished with.
  doc.OnCloseDocument();
}

// Each call of Path() names the same file in the fixture's directory, so a test can build the
// database through one call and read it back through others.
class ReportSchemaTest : public testsupport::InTempDirTest {
 protected:
  std::string Path() const { return dir_.File("relatorio.mdb"); }
};

}  // namespace

TEST_F(ReportSchemaTest, NewDatabaseHasTheTablesColumnsAndIndexesInOrder) {
  BuildDatabase(Path());
  // Rowids in sqlite_master grow as tables are added, so this order is the creation order. The
  // name filter drops SQLite's internal tables, such as sqlite_sequence, which exists when a table
  // uses AUTOINCREMENT.
  const Rows tables = Query(Path(),
                            "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                            "name NOT LIKE 'sqlite%' ORDER BY rowid");
  // This has to stop the test on a wrong count, because the loop below indexes both lists up to 37
  // without checking their sizes.
  ASSERT_EQ(tables.size(), 38u);
  for (std::size_t i = 0; i < 38; ++i) {
    EXPECT_EQ(tables[i][0], kTables[i].name) << "step " << i + 1;
    // The query glues name and type into one cell per column, in table order, so that Join yields
    // the same form as the expected text.
    const Rows columns = Query(Path(), std::string("SELECT name || ' ' || type FROM pragma_table_info('") +
                                           kTables[i].name + "')");
    EXPECT_EQ(Join(columns), kTables[i].columns) << kTables[i].name;
  }
  // A count for the widest table, stated apart from its long column list: dropping the same column
  // from both the schema and the list would still fail here.
  EXPECT_EQ(Query(Path(), "SELECT count(*) FROM pragma_table_info('LeiturasX_ReducoesZ')"), (Rows{{"42"}}));

  // The names starting with sqlite_autoindex are indexes that SQLite makes by itself for key and
  // unique constraints. They are left out so that the count covers the named indexes alone.
  const Rows indexes = Query(Path(),
                             "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND "
                             "name NOT LIKE 'sqlite_autoindex%' ORDER BY name");
  ASSERT_EQ(indexes.size(), 27u);
  // The map holds pointers into kIndexes, which is a constant array at namespace scope, so they
  // stay valid for the whole test.
  std::map<std::string, const ExpectedIndex*> expected;
  for (const ExpectedIndex& e : kIndexes) expected[e.name] = &e;
  int primary = 0;
  for (const auto& row : indexes) {
    // Must stop the test on an unknown name: operator[] on the next line would otherwise insert a
    // null pointer and the reference would be taken through it.
    ASSERT_EQ(expected.count(row[0]), 1u) << row[0];
    const ExpectedIndex& e = *expected[row[0]];
    EXPECT_EQ(row[1], e.table);
    // seqno is the column's place within the index. Sorting by it makes the column order part of
    // the check, so an index on HoraInicio,contCOO would not pass for contCOO,HoraInicio.
    EXPECT_EQ(Join(Query(Path(), "SELECT name FROM pragma_index_info('" + row[0] + "') ORDER BY seqno"), ","),
              e.columns);
    // A primary index refuses duplicates; a plain one sets nothing.
    const Rows unique = Query(Path(), "SELECT \"unique\" FROM pragma_index_list('" + std::string(e.table) +
                                          "') WHERE name = '" + row[0] + "'");
    EXPECT_EQ(unique, (Rows{{e.primary ? "1" : "0"}})) << row[0];
    // A bool adds 1 or 0, so this counts the primary indexes met in the file.
    primary += e.primary;
    // Key columns refuse Null.
    if (e.primary) {
      // Commas around both the key list and the column name make the match go by whole names. In
      // Aliquotas the key text becomes ",IDCodAliquota,": the column IDCodAliquota matches, while
      // the column Aliquota, though part of that name, does not.
      for (const auto& col : Query(Path(), "SELECT \"notnull\", pk, type FROM pragma_table_info('" +
                                               std::string(e.table) + "') WHERE ',' || '" + e.columns +
                                               "' || ',' LIKE '%,' || name || ',%'")) {
        EXPECT_TRUE(col[0] == "1" || (col[1] == "1" && col[2] == "INTEGER")) << e.table;
      }
    }
  }
  EXPECT_EQ(primary, 20);

  // Only the two application tables are hidden.
  EXPECT_EQ(Query(Path(),
                  "SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE '%/* dao:hidden */%' "
                  "ORDER BY name"),
            (Rows{{"AppTableA"}, {"AppTableB"}}));
  // The hidden mark is a comment inside the CREATE text that SQLite stores. Here the DAO layer has
  // to honour it: passing false leaves the two marked tables out, 38 less 2 being 36.
  CDaoDatabase db;
  db.Open(Path());
  const std::vector<std::string> visible = db.GetTableNames(false);
  EXPECT_EQ(visible.size(), 36u);
  // rfind with start position 0 can match only at the front, so this is a test for the prefix
  // "AppTable".
  for (const std::string& name : visible) EXPECT_NE(name.rfind("AppTable", 0), 0u) << name;
}

// Counts rows over all the tables first, so that a stray row in a table without defaults is
// noticed, then checks the contents and the ids kept in the globals.
TEST_F(ReportSchemaTest, NewDatabaseHoldsTheThirteenDefaultRowsAndKeepsTheirIds) {
  // Ids of an earlier database must not survive into this one.
  g_DefaultClicheId = g_DefaultStoreEcfId = g_CashPaymentMethodId = 777;
  g_SangriaOperationId = g_SuprimentoOperationId = 777;
  BuildDatabase(Path());
  std::string counts;
  int total = 0;
  for (const ExpectedTable& t : kTables) {
    const int n = std::stoi(Query(Path(), std::string("SELECT count(*) FROM ") + t.name)[0][0]);
    total += n;
    // Only tables with rows enter the text, in creation order and each followed by a space, hence
    // the trailing space in the expected string.
    if (n > 0) counts += std::string(t.name) + "=" + std::to_string(n) + " ";
  }
  EXPECT_EQ(total, 13);
  EXPECT_EQ(counts, "TiposRelGerenciais=1 SeqLojaECF=1 OperacoesNF=2 MoedaCorrente=1 MeiosPgto=1 Cliches=1 Aliquotas=6 ");

  // The accented letter is expected as its two UTF-8 bytes. The escape ends at the "r" that
  // follows, since that is not a hexadecimal digit.
  EXPECT_EQ(Query(Path(), "SELECT Tipo, Nome FROM TiposRelGerenciais"), (Rows{{"01", "Relat\xC3\xB3rio Geral"}}));
  // The query helper returns text, so a number and a string holding the same digit would look
  // alike. typeof tells them apart and shows that the value was stored as an integer.
  EXPECT_EQ(Query(Path(), "SELECT Sequencial, Loja, typeof(Loja) FROM SeqLojaECF"), (Rows{{"1", "1", "integer"}}));
  // Sorting by id pins the order of insertion too: Sangria must have been added before Suprimento.
  // The rates further down are checked in the same way.
  EXPECT_EQ(Query(Path(), "SELECT Tipo, Descricao FROM OperacoesNF ORDER BY IDRegOperacaoNF"),
            (Rows{{"29", "Sangria"}, {"30", "Suprimento"}}));
  // The brackets make spaces visible: the two-character symbol has its space in front. The header
  // text below is a single space for the same check, since these tables refuse an empty text.
  EXPECT_EQ(Query(Path(), "SELECT '[' || Simbolo || ']' FROM MoedaCorrente"), (Rows{{"[ R]"}}));
  EXPECT_EQ(Query(Path(), "SELECT Tipo, Descricao, TEF FROM MeiosPgto"), (Rows{{"01", "Dinheiro", "0"}}));
  EXPECT_EQ(Query(Path(), "SELECT '[' || Texto || ']' FROM Cliches"), (Rows{{"[ ]"}}));
  // Tipo holds a character code: 84 is 'T' and 83 is 'S', and the three names of the second kind
  // are the ones with an S before the 1.
  EXPECT_EQ(Query(Path(), "SELECT Tipo, Aliquota, Indice FROM Aliquotas ORDER BY IDCodAliquota"),
            (Rows{{"84", "F1", "255"}, {"84", "I1", "255"}, {"84", "N1", "255"},
                  {"83", "FS1", "255"}, {"83", "IS1", "255"}, {"83", "NS1", "255"}}));

  // The kept ids are the ones the engine gave those rows.
  EXPECT_EQ(std::to_string(g_DefaultClicheId), Query(Path(), "SELECT IDCodCliche FROM Cliches")[0][0]);
  // Where a table holds one default row, its id can be read without a condition. A global still at
  // 777 fails here unless the engine had given the row that very id.
  EXPECT_EQ(std::to_string(g_DefaultStoreEcfId), Query(Path(), "SELECT IDCodECFLoja FROM SeqLojaECF")[0][0]);
  EXPECT_EQ(std::to_string(g_CashPaymentMethodId), Query(Path(), "SELECT IDRegMeioPgto FROM MeiosPgto")[0][0]);
  // OperacoesNF has two default rows, so the type code picks the one meant. Swapped globals would
  // fail both this check and the next.
  EXPECT_EQ(std::to_string(g_SangriaOperationId),
            Query(Path(), "SELECT IDRegOperacaoNF FROM OperacoesNF WHERE Tipo = '29'")[0][0]);
  EXPECT_EQ(std::to_string(g_SuprimentoOperationId),
            Query(Path(), "SELECT IDRegOperacaoNF FROM OperacoesNF WHERE Tipo = '30'")[0][0]);
  EXPECT_NE(g_SangriaOperationId, g_SuprimentoOperationId);
  // Resetting the module state must bring the kept ids back to 0, so that nothing leaks from one
  // run into the next. Two of the five are sampled.
  platform::ResetModuleState();
  EXPECT_EQ(g_DefaultClicheId, 0);
  EXPECT_EQ(g_SuprimentoOperationId, 0);
}

namespace {

// What the DAO layer says when one row goes into a table (0: stored).
int AddRowError(CDaoDatabase& db, const std::string& table,
                const std::vector<std::pair<std::string, COleVariant>>& values) {
  // The whole sequence is inside the try because a refusal counts wherever it comes, while a value
  // is being set or when the row is stored. The error code is the result, which lets callers
  // expect success and failure in the same way.
  try {
    CDaoRecordset rs(&db);
    // The recordset is opened for appending, so the query serves to name the table and its fields,
    // and rows already present are of no concern.
    rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM " + table, dbAppendOnly);
    rs.AddNew();
    // Fields that are not listed are left as AddNew made them. An empty list is valid and adds a
    // row from the table's own defaults and ids.
    for (const auto& [field, value] : values) rs.SetFieldValue(field, value);
    rs.Update();
    rs.Close();
  } catch (const CDaoException& e) {
    return e.ErrorCode();
  }
  return 0;
}

// The key values that a row of table needs (the fields of a key that is not
// an autoincrement id), made unique by n.
std::vector<std::pair<std::string, COleVariant>> KeyValues(const std::string& table, int n) {
  // Only tables whose primary index is the pair contCOO,HoraInicio get values. For an
  // autoincrement id, a plain index or no index at all the result is empty, as such a row can be
  // stored without a given key.
  for (const ExpectedIndex& e : kIndexes) {
    if (table == e.table && e.primary && std::string(e.columns) == "contCOO,HoraInicio") {
      // The COO alone makes the key unique. The seconds are taken modulo 60 to stay a valid time,
      // since n goes past 60 in the test: 61 gives COO 61 at second 1.
      return {{"contCOO", COleVariant(std::int32_t{n})},
              {"HoraInicio", COleVariant(COleDateTime(2010, 1, 1, 0, 0, n % 60))}};
    }
  }
  return {};
}

}  // namespace

// Everything goes in through the DAO layer, whose error codes are the subject: 3315 for an empty
// text, 3022 for a duplicate key and 3163 for a text that is too long.
TEST_F(ReportSchemaTest, EveryTableRefusesEmptyTextsAcceptsNullsAndKeepsItsKeys) {
  BuildDatabase(Path());
  CDaoDatabase db;
  db.Open(Path());
  // Counts up for every attempted row, refused or not, so no two attempts share a key.
  int n = 1;
  int texts = 0;
  for (const ExpectedTable& t : kTables) {
    // A row with only its key: every other field is Null.
    EXPECT_EQ(AddRowError(db, t.name, KeyValues(t.name, n++)), 0) << t.name;
    // The pattern '%CHAR(%' takes in both CHAR(2) and VARCHAR(30). LONGTEXT has no size and is
    // named apart, and the LONGBLOB columns stay out.
    for (const auto& col : Query(Path(), std::string("SELECT name FROM pragma_table_info('") + t.name +
                                             "') WHERE type LIKE '%CHAR(%' OR type = 'LONGTEXT'")) {
      // Needs a fresh key: the row stored just before has used the previous one, and repeating it
      // could bring a duplicate key error instead of the one expected for the empty text.
      auto values = KeyValues(t.name, n++);
      values.push_back({col[0], COleVariant("")});
      EXPECT_EQ(AddRowError(db, t.name, values), 3315) << t.name << "." << col[0];
      ++texts;
    }
  }
  // Also guards the loop itself: if the type filter matched nothing, no insertion would be tried
  // and the checks inside would pass unnoticed.
  EXPECT_EQ(texts, 65);  // every Text and Memo field of the 38 tables

  // A second row with the same COO and start time.
  const std::map<std::string, int> pairs = {
      {"BilhetesPassagem", 3022}, {"CF_BP_CanceladosAPosteriori", 3022}, {"CNFCanceladosAPosteriori", 3022},
      {"ComprovantesNF", 3022},   {"CuponsFiscais", 3022},               {"DebitoCredito", 3022},
      {"LeiturasMemoriaFiscal", 3022}, {"RelatoriosGerenciais", 3022},
      {"Documentos", 0},          {"LeiturasX_ReducoesZ", 0},           {"Estornos", 0},
  };
  // Year 2011 and COO 5000 lie outside what KeyValues produces, so the first insertion below
  // cannot collide with the rows already stored.
  const COleDateTime start(2011, 2, 3, 4, 5, 6);
  // The eight tables with 3022 are those with a primary index on the pair. Estornos has a plain
  // index and the other two have none in the list, so their second row is stored and the result is
  // 0.
  for (const auto& [table, error] : pairs) {
    const std::vector<std::pair<std::string, COleVariant>> key = {
        {"contCOO", COleVariant(std::int32_t{5000})}, {"HoraInicio", COleVariant(start)}};
    EXPECT_EQ(AddRowError(db, table, key), 0) << table;
    EXPECT_EQ(AddRowError(db, table, key), error) << table;
  }
  // A plain index accepts the same values twice.
  const std::vector<std::pair<std::string, COleVariant>> item = {
      {"contCOOCupom", COleVariant(std::int32_t{9})}, {"HoraInicioCupom", COleVariant(start)},
      {"Ordem", COleVariant(std::int16_t{1})},        {"CodigoItem", COleVariant(std::int32_t{3})}};
  // The four fields set are the four columns of IndiceItensPorCupom, so the second row equals the
  // first over the whole index and not just part of it.
  EXPECT_EQ(AddRowError(db, "ItensPorCupom", item), 0);
  EXPECT_EQ(AddRowError(db, "ItensPorCupom", item), 0);
  // Text sizes hold: Evento takes 255 characters, not 256.
  EXPECT_EQ(AddRowError(db, "InicializacaoIntervencao", {{"Evento", COleVariant(std::string(255, 'e'))}}), 0);
  // SQLite does not enforce the length in VARCHAR(255), so the limit has to come from the DAO
  // layer. The pair of 255 and 256 characters pins the exact boundary.
  EXPECT_EQ(AddRowError(db, "InicializacaoIntervencao", {{"Evento", COleVariant(std::string(256, 'e'))}}), 3163);
}

// Calls CreateAllTables directly, so the test supplies the open database and the transaction
// around it.
TEST_F(ReportSchemaTest, FailingBuilderStopsTheCreationAndReportsItsError) {
  // Documentos (step 25) already exists: its builder fails.
  {
    // The inner scope ends the use of this first connection before the document opens the same
    // file. It leaves a database holding one table, made by the schema's own function for it.
    CDaoDatabase db;
    db.Create(Path());
    CDaoTableDef td(&db);
    CreateReportTable(td, kDocumentosTable);
    db.Close();
  }
  CDBLoggerDoc doc;
  doc.m_pDatabase = new CDaoDatabase;
  doc.m_pDatabase->Open(Path());
  // The transaction must begin before the builders run, because tables created ahead of step 25
  // are to be undone by the Rollback below.
  doc.m_pDatabase->m_pWorkspace->BeginTrans();
  EXPECT_FALSE(doc.CreateAllTables());
  doc.m_pDatabase->m_pWorkspace->Rollback();
  // Passing true includes hidden tables, so nothing created by the failed run can escape the
  // comparison. Documentos remains because it was made before the transaction began.
  EXPECT_EQ(doc.m_pDatabase->GetTableNames(true), (std::vector<std::string>{"Documentos"}));
  doc.OnCloseDocument();
  // 3010 is the DAO error for a table that already exists. The search looks for the code and the
  // origin together as consecutive lines, with whatever else the log holds left open.
  EXPECT_NE(Log().find("Erro: 3010\r\nOrigem: DAO.TableDef\r\n"), std::string::npos) << Log();
}
