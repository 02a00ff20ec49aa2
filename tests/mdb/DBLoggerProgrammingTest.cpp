// The report header and the configuration and programming commands on a new
// report database, with a state set by hand: the rows they append, the keys
// in force that the Documentos rows then carry, and their event rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DBLoggerFixture.h"
#include "format/ModuleGlobals.h"

namespace {

using testsupport::DBLoggerFixture;
using Rows = DBLoggerFixture::Rows;

// Puts the report header and the programming commands through the logger and reads the resulting
// rows back with SQL. A test first sets state_ by hand, because the logger takes much of what it
// writes from there and not from the command; it then calls Run, which also flushes the rows.
// Query closes and reopens the database, so the rows are committed before they are read. To see
// which keys are in force, a test sends command 0, whose Documentos row carries them, and where
// needed a sale or payment that has to find its definition row.
class DBLoggerProgrammingTest : public DBLoggerFixture {
 protected:
  void SetUp() override {
    // The base goes first because it resets the module state; the global below, set before that,
    // could be lost.
    DBLoggerFixture::SetUp();
    // The taxpayer comes from the identification block.
    g_MfUnavailable = 1;
  }
  // Fills the field with blanks up to its width and sets no terminator: CHEQUE in 16 bytes is
  // followed by ten blanks, and these turn up in the expected rows. The text must not be longer
  // than width, as the copy does not check it.
  static void Name(char* field, std::size_t width, const std::string& text) {
    std::memset(field, ' ', width);
    std::memcpy(field, text.data(), text.size());
  }
  // The count comes back as text, so it is compared with "2" and not with 2.
  std::string Count(const char* table) { return One(std::string("SELECT count(*) FROM ") + table); }
  // Joins the events in the order of their insertion. Detalhes can hold line feeds of its own, so
  // one event may cover several lines, and a Null reads as NULL.
  std::string Events() {
    std::string out;
    for (const auto& r : Query("SELECT Evento, Detalhes FROM InicializacaoIntervencao ORDER BY rowid")) {
      out += r[0] + " / " + r[1] + "\n";
    }
    return out;
  }
};

TEST_F(DBLoggerProgrammingTest, AHeaderOfAPlainPrinterWritesItsFiveConfigurationRowsAndNoEvent) {
  // Only the cash method, no rate, no totalizer, only the general report;
  // no brand.
  std::memcpy(state_->identification.model, "TV-1000 FI", 10);
  // A new database already holds default definition rows, so the counts are taken before the
  // header and compared afterwards instead of being written down here.
  const Rows before = Query("SELECT (SELECT count(*) FROM MeiosPgto), (SELECT count(*) FROM Aliquotas), "
                            "(SELECT count(*) FROM OperacoesNF), (SELECT count(*) FROM TiposRelGerenciais)");
  // ProcessHeader is called without the flush that Run adds; closing the database in the next
  // query commits its rows.
  ASSERT_TRUE(logger_->ProcessHeader(state_.get()));
  EXPECT_EQ(Row("SELECT IDNumSerie, Marca, Modelo, Tipo FROM IdentidadeECF"), "TV000000000000000042|NULL|TV-1000 FI|NULL");
  // These tables start with one default row, so 2 means that the header appended one.
  for (const char* table : {"SeqLojaECF", "Cliches", "MoedaCorrente"}) EXPECT_EQ(Count(table), "2") << table;
  EXPECT_EQ(Count("Contribuintes"), "1");
  EXPECT_EQ(Query("SELECT (SELECT count(*) FROM MeiosPgto), (SELECT count(*) FROM Aliquotas), "
                  "(SELECT count(*) FROM OperacoesNF), (SELECT count(*) FROM TiposRelGerenciais)"),
            before);
  EXPECT_EQ(Count("InicializacaoIntervencao"), "0");
  // The documents that follow carry the new rows.
  ASSERT_TRUE(Run(Record(0)));
  // A comparison gives 1 in SQLite when it holds. The highest id is the newest row, so a document
  // that still carried a default key would show 0 here.
  EXPECT_EQ(Row("SELECT CodECFLoja = (SELECT max(IDCodECFLoja) FROM SeqLojaECF), "
                "CodCliche = (SELECT max(IDCodCliche) FROM Cliches), "
                "CodContribuinte = (SELECT max(IDCodContribuinte) FROM Contribuintes) FROM Documentos"),
            "1|1|1");
}

// Positions in the state count from 0 and Tipo from 01: method slot 2 becomes 03, totalizer name
// 27 becomes 28 and report name 29 becomes 30.
TEST_F(DBLoggerProgrammingTest, AHeaderWritesTheProgrammedMethodsRatesTotalizersAndReportTypes) {
  Name(state_->paymentMethods[2].name, 16, "CART\x80O");  // 850: \x80 is C cedilla
  state_->paymentMethods[2].linked = 1;
  Name(state_->paymentMethods[3].name, 16, "CHEQUE");
  // The rate is in hundredths of a percent and the second value marks ISSQN: 1200 with 1 becomes
  // 12,00% of Tipo 83, the letter S, and with 0 Tipo 84, the letter T. Equal rates of different
  // kinds have to give two rows.
  state_->taxRates[0] = {1200, 1, 0};
  state_->taxRates[1] = {1200, 0, 0};
  state_->taxRates[2] = {700, 0, 0};
  state_->taxRates[5] = {10000, 0, 0};  // 100,00 %: seven characters
  // The count has to reach past entry 5. Entries 3 and 4 stay at zero and give no row, but they do
  // not end the walk, so the expected Indice values jump from 2 to 5.
  state_->taxRateCount = 6;
  Name(state_->nonFiscalTotalizerNames[27], 19, "RECEBIMENTO");
  Name(state_->managementReportNames[29], 17, "FECHAMENTO");
  ASSERT_TRUE(logger_->ProcessHeader(state_.get()));
  // Dinheiro is the default row of the new database and therefore has no blank padding. The C
  // cedilla is one byte in the printer and two in UTF-8, so the ten blanks after CARTÇO are
  // counted on the printer's side.
  EXPECT_EQ(Query("SELECT Tipo, Descricao, TEF FROM MeiosPgto ORDER BY IDRegMeioPgto"),
            (Rows{{"01", "Dinheiro", "0"},
                  {"03", "CART\xC3\x87O" + std::string(10, ' '), "1"},
                  {"04", "CHEQUE" + std::string(10, ' '), "0"}}));
  EXPECT_EQ(Query("SELECT Tipo, Aliquota, Indice FROM Aliquotas WHERE Indice < 16 ORDER BY IDCodAliquota"),
            (Rows{{"83", "12,00%", "0"}, {"84", "12,00%", "1"}, {"84", "07,00%", "2"}, {"84", "100,00%", "5"}}));
  // Row reads just the first result row, so the descending order picks the newest definition.
  EXPECT_EQ(Row("SELECT Tipo, Descricao FROM OperacoesNF ORDER BY IDRegOperacaoNF DESC"),
            "28|RECEBIMENTO" + std::string(8, ' '));
  EXPECT_EQ(Row("SELECT Tipo, Nome FROM TiposRelGerenciais ORDER BY IDRegRelGerencial DESC"),
            "30|FECHAMENTO" + std::string(7, ' '));

  // An item at the programmed rate of 100,00 % finds its row.
  ASSERT_TRUE(Run(Record(0)));
  // Totalizer 5 is the position in taxRates. A quantity of 10000 is one unit, as price 100 then
  // gives total 100.
  ASSERT_TRUE(Run(Sale("1", "A", 5, 100, 10000, 100)));
  EXPECT_EQ(One("SELECT Aliquota FROM ItensPorCupom JOIN Aliquotas ON SituacaoTributaria = IDCodAliquota"),
            "100,00%");
}

TEST_F(DBLoggerProgrammingTest, AHeaderWithoutASerialNumberKeepsNothingAndTheDefaultKeys) {
  std::memset(state_->identification.serialNumber, 0, 20);
  // The key is noted before the call, since a refused header must leave the logger with the keys
  // it had.
  const std::int32_t store = logger_->storeEcfKey;
  EXPECT_FALSE(logger_->ProcessHeader(state_.get()));
  EXPECT_EQ(Count("IdentidadeECF"), "0");
  // The one row is the default of the new database; the header's own row must not remain.
  EXPECT_EQ(Count("SeqLojaECF"), "1");
  EXPECT_EQ(logger_->storeEcfKey, store);
  EXPECT_EQ(logger_->taxpayerKey, 0);
}

TEST_F(DBLoggerProgrammingTest, CurrencyClicheAndStoreCommandsAppendTheirRowsAndEvents) {
  // The event puts the $ behind the symbol, and the symbol brings its own blank, hence two blanks
  // before R$. Without a symbol the row holds Null and the event leaves the $ out as well.
  std::memcpy(state_->identification.currencySymbol, " R", 2);
  ASSERT_TRUE(Run(Record(1)));
  std::memset(state_->identification.currencySymbol, 0, 2);
  ASSERT_TRUE(Run(Record(1)));
  // Three rows for two commands: the first is the default currency of the new database.
  EXPECT_EQ(Query("SELECT Simbolo FROM MoedaCorrente ORDER BY IDSimbMoeda"), (Rows{{" R"}, {" R"}, {"NULL"}}));

  // Two clichés: the documents after the second refer to it. OEM letters
  // become their ANSI ones.
  std::memset(state_->clicheText, 0, sizeof state_->clicheText);
  std::memcpy(state_->clicheText, "LOJA A", 6);
  ASSERT_TRUE(Run(Record(3)));
  std::memcpy(state_->clicheText, "LOJA \x83", 6);  // 850 \x83 = a circumflex
  ASSERT_TRUE(Run(Record(3)));
  ASSERT_TRUE(Run(Record(0)));
  EXPECT_EQ(One("SELECT Texto FROM Cliches JOIN Documentos ON CodCliche = IDCodCliche"), "LOJA \xC3\xA2");
  // An empty cliché: its row and its event keep Null texts.
  std::memset(state_->clicheText, 0, sizeof state_->clicheText);
  ASSERT_TRUE(Run(Record(3)));
  EXPECT_EQ(One("SELECT Texto FROM Cliches ORDER BY IDCodCliche DESC"), "NULL");

  // The row keeps the plain numbers 1 and 2, while the event pads them to four and three digits,
  // 0001 and 002.
  state_->storeNumber = 1;
  state_->ecfNumber = 2;
  ASSERT_TRUE(Run(Record(17)));
  EXPECT_EQ(Row("SELECT Loja, Sequencial FROM SeqLojaECF ORDER BY IDCodECFLoja DESC"), "1|2");
  EXPECT_EQ(Events(),
            "Altera\xC3\xA7\xC3\xA3o da moeda / Moeda corrente:  R$\n"
            "Altera\xC3\xA7\xC3\xA3o da moeda / Moeda corrente: \n"
            "Clich\xC3\xAA / LOJA A\n"
            "Clich\xC3\xAA / LOJA \xC3\xA2\n"
            "Clich\xC3\xAA / NULL\n"
            "Programa\xC3\xA7\xC3\xA3o de loja e caixa (ECF) / Loja: 0001; ECF: 002\n");
}

TEST_F(DBLoggerProgrammingTest, ATaxpayerChangeTakesTheIdentificationBlockWhenTheFiscalMemoryIsNotThisPrinters) {
  EXPECT_EQ(logger_->taxpayerKey, 0);
  Name(state_->identification.cnpj, 20, "12345678000195");
  Name(state_->identification.ie, 20, "123");
  // A field of zero bytes becomes Null in the row but an empty text after its label in the event.
  std::memset(state_->identification.im, 0, 20);
  state_->identification.printerKind = 'F';
  ASSERT_TRUE(Run(Record(4)));
  EXPECT_EQ(Row("SELECT CNPJ, InscEstadual, InscMunicipal, CodificacaoGT, TipoImpressora, UF FROM Contribuintes"),
            "12345678000195      |123" + std::string(17, ' ') + "|NULL|QWERTYUIOP|F|SP");
  // The key changes from 0 to the id of the row just added, which later documents then refer to.
  EXPECT_EQ(logger_->taxpayerKey, std::stoi(One("SELECT IDCodContribuinte FROM Contribuintes")));
  EXPECT_EQ(Events(), "Altera\xC3\xA7\xC3\xA3o de usu\xC3\xA1rio / CNPJ: 12345678000195      \nIE: 123" +
                          std::string(17, ' ') +
                          "\nIM: \nCodifica\xC3\xA7\xC3\xA3o GT: QWERTYUIOP\nTipo (CF/BP): F\nUF: SP\n");
}

TEST_F(DBLoggerProgrammingTest, RateCommandsAppendOneRowPerRate) {
  // 7: the rate just programmed is the last of the state.
  state_->taxRates[0] = {1800, 0, 0};
  // The command's entry is found as the count less one, so rate and count must both be set before
  // Run: count 1 gives Indice 0 and count 2 gives Indice 1.
  state_->taxRateCount = 1;
  ASSERT_TRUE(Run(Record(7, "18000")));
  state_->taxRates[1] = {500, 1, 0};
  state_->taxRateCount = 2;
  ASSERT_TRUE(Run(Record(7, "05001")));
  // 36: the kinds come from the state, not from the command; n = 0 adds
  // nothing.
  ASSERT_TRUE(Run(Record(36, std::string("\x02", 1) + "12000300")));
  // The first parameter is a binary count, not a digit. The length 1 has to be given, because a
  // string built from the bare literal would end at the zero byte and be empty.
  ASSERT_TRUE(Run(Record(36, std::string("\x00", 1))));
  // 38: one row per programmed rate, whatever follows.
  state_->taxRates[2] = {1200, 0, 0};
  state_->taxRateCount = 3;
  // The parameters hold ten digits, yet three rows follow, as taxRateCount is 3. Entry 0 is 18,00%
  // again because command 36 wrote its 12,00% from the parameters and the state kept 1800.
  ASSERT_TRUE(Run(Record(38, "0101010101")));
  EXPECT_EQ(Query("SELECT Tipo, Aliquota, Indice FROM Aliquotas WHERE Indice < 16 ORDER BY IDCodAliquota"),
            (Rows{{"84", "18,00%", "0"},
                  {"83", "05,00%", "1"},
                  {"84", "12,00%", "0"},
                  {"83", "03,00%", "1"},
                  {"84", "18,00%", "0"},
                  {"83", "05,00%", "1"},
                  {"84", "12,00%", "2"}}));
  // Some literals are split after a hex escape because the next letter is itself a hex digit:
  // without the break, \xAD followed by da would be read as one longer escape.
  EXPECT_EQ(Events(),
            "Programado totalizador T / Al\xC3\xADquota: T18,00%\n"
            "Programado totalizador S / Al\xC3\xADquota: S05,00%\n"
            "Troca de situa\xC3\xA7\xC3\xA3o tribut\xC3\xA1ria / 2 al\xC3\xADquotas substitu\xC3\xAD" "das\n"
            "Troca de situa\xC3\xA7\xC3\xA3o tribut\xC3\xA1ria / 0 al\xC3\xADquotas substitu\xC3\xAD" "das\n"
            "Novas vincula\xC3\xA7\xC3\xB5" "es ao ISSQN / (vazio)\n");
  // A later sale at rate 1 (now ISSQN 05,00 %) links the newest row.
  ASSERT_TRUE(Run(Record(0)));
  // Commands 7 and 38 both left a row of 05,00% with Tipo 83, so the item has two candidates and
  // must take the higher id.
  ASSERT_TRUE(Run(Sale("1", "A", 1, 100, 10000, 100)));
  EXPECT_EQ(One("SELECT SituacaoTributaria FROM ItensPorCupom"),
            One("SELECT max(IDCodAliquota) FROM Aliquotas WHERE Tipo = 83 AND Aliquota = '05,00%'"));
}

// The rate rows an item links follow the rate programming: a sale after its
// rate is programmed again links the new row, not the one an earlier sale
// found.
TEST_F(DBLoggerProgrammingTest, ASaleAfterItsRateIsProgrammedAgainLinksTheNewRow) {
  // Kept as a query and run twice, because its answer changes once the rates are programmed again.
  const std::string newest = "SELECT max(IDCodAliquota) FROM Aliquotas WHERE Tipo = 83 AND Aliquota = '05,00%'";
  state_->taxRates[0] = {1800, 0, 0};
  state_->taxRates[1] = {500, 1, 0};
  state_->taxRateCount = 2;
  ASSERT_TRUE(Run(Record(38, "0101010101")));
  ASSERT_TRUE(Run(Record(0)));
  ASSERT_TRUE(Run(Sale("1", "A", 1, 100, 10000, 100)));
  const std::string first = One(newest);
  // The same rates give new rows with the same text and kind, which differ from the old ones in
  // their ids alone.
  ASSERT_TRUE(Run(Record(38, "0101010101")));
  const std::string second = One(newest);
  // If the two ids were equal, the comparison at the end could not tell an old link from a new
  // one.
  ASSERT_NE(first, second);
  ASSERT_TRUE(Run(Sale("2", "B", 1, 100, 10000, 100)));
  ASSERT_TRUE(Run(Sale("3", "C", 1, 100, 10000, 100)));
  EXPECT_EQ(Query("SELECT SituacaoTributaria FROM ItensPorCupom ORDER BY Ordem"),
            (Rows{{first}, {second}, {second}}));
}

// Two entries of 17 bytes make 34 and carry a linked flag each; two of 16 make 32, have no flag
// and count as linked. 51 bytes divide by 17 but not by 16. The first entry is method 02, as 01 is
// cash.
TEST_F(DBLoggerProgrammingTest, PaymentMethodDescriptionsTakeTheFormTheirLengthGives) {
  const std::string cartao = "CARTAO" + std::string(10, ' ');
  const std::string cheque = "CHEQUE" + std::string(10, ' ');
  const std::string vale = "VALE" + std::string(12, ' ');
  const struct {
    const char* what;
    std::string parameters;
    Rows rows;
  } kCases[] = {
      {"17-byte entries", cartao + "1" + cheque + "0", {{"02", cartao, "1"}, {"03", cheque, "0"}}},
      {"16-byte entries", cartao + cheque, {{"02", cartao, "1"}, {"03", cheque, "1"}}},
      {"51 bytes are three 17-byte entries", cartao + "0" + cheque + "1" + vale + "1",
       {{"02", cartao, "0"}, {"03", cheque, "1"}, {"04", vale, "1"}}},
      {"no parameters", "", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The cases share one database, so each looks only at ids above the highest one before it. On
    // an empty table max gives Null, which coalesce turns into 0.
    const std::string first = One("SELECT coalesce(max(IDRegMeioPgto), 0) FROM MeiosPgto");
    ASSERT_TRUE(Run(Record(73, c.parameters)));
    EXPECT_EQ(Query("SELECT Tipo, Descricao, TEF FROM MeiosPgto WHERE IDRegMeioPgto > " + first +
                    " ORDER BY IDRegMeioPgto"),
              c.rows);
  }
  // One event for each of the four cases, the one without parameters included.
  EXPECT_EQ(Count("InicializacaoIntervencao"), "4");
  EXPECT_EQ(One("SELECT DISTINCT Evento || ' / ' || Detalhes FROM InicializacaoIntervencao"),
            "Nova programa\xC3\xA7\xC3\xA3o das formas de pagamento / (vazio)");
}

TEST_F(DBLoggerProgrammingTest, AProgrammedMethodIsDescribedFromTheState) {
  Name(state_->paymentMethods[1].name, 16, "CARTAO");
  Name(state_->paymentMethods[2].name, 16, "CHEQUE");
  state_->paymentMethods[2].linked = 1;
  // The name is looked up in the state: slot 2 gives number 03, and its linked flag gives the S in
  // the event. A name that is not found gives 00, (vazio) and N, and the command still succeeds.
  ASSERT_TRUE(Run(Record(71, "CHEQUE          ")));
  // A name the state does not hold (a refused command) describes nothing.
  ASSERT_TRUE(Run(Record(71, "VALE            ")));
  EXPECT_EQ(Query("SELECT Tipo, Descricao, TEF FROM MeiosPgto WHERE Tipo <> '01'"),
            (Rows{{"03", "CHEQUE" + std::string(10, ' '), "1"}}));
  EXPECT_EQ(Events(), "Programada forma de pagamento / 03 - CHEQUE          \nTEF? S\n"
                      "Programada forma de pagamento / 00 - (vazio)\nTEF? N\n");
  // A payment by the method finds its row.
  ASSERT_TRUE(Run(Record(0)));
  // The payment counts methods from 0, so index 2 has to lead to the row of Tipo 03.
  ASSERT_TRUE(Run(Payment(2, 1000)));
  EXPECT_EQ(One("SELECT Tipo FROM PgtosPorDocumento JOIN MeiosPgto ON IDTipo = IDRegMeioPgto"), "03");
}

TEST_F(DBLoggerProgrammingTest, NamesOfTotalizersAndReportTypesAreAppendedWithTheirEvents) {
  Name(state_->managementReportNames[4], 17, "SANGRIAS");
  ASSERT_TRUE(Run(Record(82, "05SANGRIAS")));
  // The same command again appends a second row and a second event; the earlier row is not
  // updated.
  ASSERT_TRUE(Run(Record(82, "05SANGRIAS")));
  std::memset(state_->managementReportNames[5], 0, 17);
  ASSERT_TRUE(Run(Record(82, "06")));
  Name(state_->nonFiscalTotalizerNames[0], 19, "CONTA");
  ASSERT_TRUE(Run(Record(40, "01CONTA")));
  // An empty name is stored as Null and the command stands.
  std::memset(state_->nonFiscalTotalizerNames[1], 0, 19);
  ASSERT_TRUE(Run(Record(40, "02")));
  // A number beyond the printer's table gives no row.
  ASSERT_TRUE(Run(Record(40, "99X")));
  EXPECT_EQ(Query("SELECT Tipo, Nome FROM TiposRelGerenciais WHERE Tipo <> '01' ORDER BY IDRegRelGerencial"),
            (Rows{{"05", "SANGRIAS" + std::string(9, ' ')}, {"05", "SANGRIAS" + std::string(9, ' ')}, {"06", "NULL"}}));
  // Tipo is text, but with two digits it sorts like a number, so the condition keeps totalizers 01
  // to 28.
  EXPECT_EQ(Query("SELECT Tipo, Descricao FROM OperacoesNF WHERE Tipo < '29' ORDER BY IDRegOperacaoNF"),
            (Rows{{"01", "CONTA" + std::string(14, ' ')}, {"02", "NULL"}}));
  // An empty name leaves nothing after the dash, while a number outside the table shows (vazio).
  EXPECT_EQ(Events(), "Programado relat\xC3\xB3rio / 05 - SANGRIAS         \n"
                      "Programado relat\xC3\xB3rio / 05 - SANGRIAS         \n"
                      "Programado relat\xC3\xB3rio / 06 - \n"
                      "Programado totalizador NF / 01 - CONTA              \n"
                      "Programado totalizador NF / 02 - \n"
                      "Programado totalizador NF / 99 - (vazio)\n");
}

}  // namespace
