// X readings and Z reductions in the report database, with the state set by
// hand: the 42 fields of the reading row, the rate rows and their sums, the
// operation, payment and report-type rows, a failing child writer, and the
// readings of entering and leaving technical intervention.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "DBLoggerFixture.h"

namespace {

using testsupport::DBLoggerFixture;
using Rows = DBLoggerFixture::Rows;
// Puts X readings (command 6), Z reductions (5) and the intervention commands (181 and 182)
// through the logger and compares the stored rows with the totals set in the state. A reading
// becomes a Documentos row, a LeiturasX_ReducoesZ row and child rows for rates, operations,
// payments and report types, tied to it by COO and start time. A test that takes a second reading
// therefore changes coo and the time first. When a child writer fails, the rows of the reading go
// with it, whereas an intervention stands or falls with its event.
constexpr u32 kAt = DBLoggerFixture::kAt;

class DBLoggerReadingsTest : public DBLoggerFixture {
 protected:
  // Sets a rate in the state and, unless text is null, the Aliquotas row that a reading links to;
  // text must be the same rate as the logger writes it, so 1800 goes with 18,00%. taxRateCount
  // stays as it is, because a reading walks the entries up to the first rate of zero.
  void Rate(u8 index, u16 rate, bool issqn, const char* text) {
    state_->taxRates[index].rate = rate;
    state_->taxRates[index].issqn = issqn ? 1 : 0;
    if (text != nullptr) {
      Insert("Aliquotas", {{"Tipo", COleVariant(static_cast<u8>(issqn ? 'S' : 'T'))},
                           {"Aliquota", COleVariant(text)},
                           {"Indice", COleVariant(index)}});
    }
  }
  // Gives the stored number, which has four decimals: 10.00 is 100000. Just the low 64 bits are
  // read, so the amount has to fit in them.
  std::string Cents(const Int96& v) { return std::to_string(v.Low64()); }
};

// Every field of the reading row, from a state whose every value is its own.
TEST_F(DBLoggerReadingsTest, AReductionWritesTheFortyTwoFieldsOfTheDay) {
  EcfState& s = *state_;
  s.coo = 120;
  s.gnf = 33;
  s.cro = 2;
  // The column has 16 bits with a sign: 40000 - 65536 = -25536, the value expected for contCRZ.
  s.crz = 40000;  // above 32,767: a negative Integer
  s.cdc = 4;
  s.nonFiscalCancelCount = 1;
  s.grg = 5;
  s.ccf = 88;
  s.cfc = 3;
  s.cfd = 6;
  s.grandTotal = Int96(1234567800);
  TotalizerBlock& d = s.dayFiscalTotals;
  d.gross = Int96(5000000);
  d.canT = Int96(11);
  d.dt = Int96(12);
  d.at = Int96(13);
  d.partial[kTotalizerF] = Int96(14);
  d.partial[kTotalizerI] = Int96(15);
  d.partial[kTotalizerN] = Int96(16);
  d.canS = Int96(17);
  d.ds = Int96(18);
  d.as = Int96(19);
  d.partial[kTotalizerFS] = Int96(20);
  d.partial[kTotalizerIS] = Int96(21);
  d.partial[kTotalizerNS] = Int96(22);
  s.dayNonFiscalTotals.cancellations = Int96(23);
  s.dayNonFiscalTotals.discounts = Int96(24);
  s.dayNonFiscalTotals.surcharges = Int96(25);
  s.dayPaymentTotals.change = Int96(26);
  s.ccdNotIssuedCount = 7;
  // Durations are stored as a time of day on 1970-01-01, so 5400 seconds read as 01:30:00.
  s.fiscalDocumentSeconds = 5400;
  s.dayStart = EcfTime(kAt - 9 * 3600);   // 00:00 of the day
  // The hour runs to the start of the command; its end, 30 seconds later, is not counted.
  s.operationStart = EcfTime(kAt - 3600);  // one hour of operation
  // The two zero bytes fill up the 20 that are copied, and the stored text ends before them.
  std::memcpy(s.identification.mfdSerialNumber, "MF0000000000000077\0\0", 20);
  s.identification.mfCounterHead[7] = 47;  // the next free Z slot
  // 1800 ICMS and 500 ISSQN on 10.00 each: 1.80 and 0.50.
  Rate(0, 1800, false, "18,00%");
  Rate(1, 500, true, "05,00%");
  // 100000 at 1800 gives 100000 * 1800 / 10000 = 18000 of tax, and at 500 it gives 5000.
  d.partial[0] = Int96(100000);
  d.partial[1] = Int96(100000);

  EXPECT_TRUE(Run(Record(5, "", kAt, kAt + 30)));
  const std::vector<std::pair<const char*, std::string>> kFields = {
      {"DataReferencia", "2024-03-15 00:00:00"},
      {"HoraInicio", "2024-03-15 09:00:00"},
      {"TipoImpressora", "NULL"},
      {"contCOO", "120"},
      {"contGNF", "33"},
      {"contCRO", "2"},
      {"contCRZ", "-25536"},
      {"contCDC", "4"},
      {"contNFC", "1"},
      {"contGRG", "5"},
      {"contCCF_CBP", "88"},
      {"contCFC_BPC", "3"},
      {"contCFD", "6"},
      {"totalGT", "1234567800"},
      {"totalVB", "5000000"},
      {"totalCancICMS", "11"},
      {"totalDescICMS", "12"},
      {"totalAcresICMS", "13"},
      {"totalParciaisICMS", "100000"},
      {"totalImpostoICMS", "18000"},
      {"totalSubstTributariaICMS", "14"},
      {"totalIsencaoICMS", "15"},
      {"totalNaoIncidenciaICMS", "16"},
      {"totalVendaLiquida", Cents(s.GetIcmsSalesTotal())},
      {"totalCancISSQN", "17"},
      {"totalDescISSQN", "18"},
      {"totalAcresISSQN", "19"},
      {"totalParciaisISSQN", "100000"},
      {"totalImpostoISSQN", "5000"},
      {"totalSubstTributariaISSQN", "20"},
      {"totalIsencaoISSQN", "21"},
      {"totalNaoIncidenciaISSQN", "22"},
      {"totalISSQN", Cents(s.GetIssqnSalesTotal())},
      {"totalCancNF", "23"},
      {"totalDescNF", "24"},
      {"totalAcresNF", "25"},
      {"totalTroco", "26"},
      {"indNCN", "7"},
      {"tempoEmitindoFiscal", "1970-01-01 01:30:00"},
      {"tempoOperacional", "1970-01-01 01:00:00"},
      {"mfdNumSerie", "MF0000000000000077"},
      {"mfdRestante", std::to_string(s.identification.GetRemainingReductions())},
  };
  // totalVendaLiquida, totalISSQN and mfdRestante are expected as the state's own methods compute
  // them, so for these the test checks the storing and not the formula.
  ASSERT_EQ(kFields.size(), 42u);
  std::string columns;
  for (const auto& f : kFields) columns += std::string(columns.empty() ? "" : ", ") + f.first;
  // The columns are selected in the order of kFields, so that position i in the row belongs to
  // entry i of the list.
  const Rows rows = Query("SELECT " + columns + " FROM LeiturasX_ReducoesZ");
  // Stops the test here if there is no row, since the loop below reads rows[0].
  ASSERT_EQ(rows.size(), 1u);
  for (std::size_t i = 0; i < kFields.size(); ++i) EXPECT_EQ(rows[0][i], kFields[i].second) << kFields[i].first;
  EXPECT_EQ(Row("SELECT contCOO, HoraInicio, TipoDocumento FROM Documentos"), "120|2024-03-15 09:00:00|5");
  // The rate rows, linked to the reading's document and the rates.
  EXPECT_EQ(Query("SELECT contCOOReducao, HoraInicioReducao, CodAliquota, Valor, Imposto FROM AliqPorReducao "
                  "ORDER BY rowid"),
            (Rows{{"120", "2024-03-15 09:00:00", Id("Aliquotas", "IDCodAliquota", "Aliquota = '18,00%'"), "100000",
                   "18000"},
                  {"120", "2024-03-15 09:00:00", Id("Aliquotas", "IDCodAliquota", "Aliquota = '05,00%'"), "100000",
                   "5000"}}));
}

TEST_F(DBLoggerReadingsTest, AnXReadingHasNoReferenceDateAndAZWithoutMovementNeither) {
  // The day has a start, so the missing reference date of the first row comes from the command
  // being an X reading.
  state_->dayStart = EcfTime(kAt - 3600);
  // The kind is stored as its character code, 66 for B.
  state_->identification.printerKind = 'B';
  EXPECT_TRUE(Run(Record(6, "", kAt)));
  // A start of zero means a day without movement, and then the Z reduction has no reference date
  // either.
  state_->dayStart = EcfTime(0u);
  state_->coo = 8;
  EXPECT_TRUE(Run(Record(5, "", kAt + 60)));
  EXPECT_EQ(Query("SELECT contCOO, DataReferencia, TipoImpressora FROM LeiturasX_ReducoesZ ORDER BY contCOO"),
            (Rows{{"7", "NULL", "66"}, {"8", "NULL", "66"}}));
}

TEST_F(DBLoggerReadingsTest, RateRowsStopAtTheFirstFreeRateAndKeepToTheirKind) {
  Rate(0, 1800, false, "18,00%");
  Rate(1, 500, true, "05,00%");
  Rate(3, 1200, false, "12,00%");  // behind the free entry 2: not read
  // A rate no Aliquotas row describes still counts in the sums; the tax is
  // cut, not rounded: 0.05 at 18 % is 0.009.
  Rate(4, 700, false, nullptr);
  state_->taxRates[2].rate = 0;
  // 500 is 0.05, and 18 % of it is 90, or 0.009; cut to whole hundredths this leaves 0. The rate
  // row is written even so.
  state_->dayFiscalTotals.partial[0] = Int96(500);
  state_->dayFiscalTotals.partial[1] = Int96(100000);
  state_->dayFiscalTotals.partial[3] = Int96(100000);
  EXPECT_TRUE(Run(Record(6, "", kAt)));
  // Entries 3 and 4 lie behind the free entry 2, so the 100000 of entry 3 is missing from the ICMS
  // sums.
  EXPECT_EQ(Row("SELECT totalParciaisICMS, totalImpostoICMS, totalParciaisISSQN, totalImpostoISSQN "
                "FROM LeiturasX_ReducoesZ"),
            "500|0|100000|5000");
  EXPECT_EQ(Query("SELECT Valor, Imposto FROM AliqPorReducao ORDER BY rowid"), (Rows{{"500", "0"}, {"100000", "5000"}}));

  // Entry 2 programmed: the rates behind it are read; the one without an
  // Aliquotas row has no row of its own.
  Rate(2, 700, false, nullptr);
  // ICMS now adds entries 0, 2 and 3: 500 + 100000 + 100000 = 200500, with taxes of 0 + 7000 +
  // 12000 = 19000. Entry 4 is read too but has no amount.
  state_->dayFiscalTotals.partial[2] = Int96(100000);
  state_->coo = 8;
  EXPECT_TRUE(Run(Record(6, "", kAt + 60)));
  EXPECT_EQ(Row("SELECT totalParciaisICMS, totalImpostoICMS FROM LeiturasX_ReducoesZ WHERE contCOO = 8"),
            "200500|19000");
  // Entries 0, 1 and 3 have an Aliquotas row; 2 and 4 have none.
  EXPECT_EQ(One("SELECT count(*) FROM AliqPorReducao WHERE contCOOReducao = 8"), "3");
}

// From 100 % on, the rate text has seven characters and not six, and the link must still be found.
// 12550 on 100000 gives 125500, a tax above the amount itself.
TEST_F(DBLoggerReadingsTest, ARateOfAHundredPercentOrMoreIsLinkedAndKeepsTheReading) {
  Rate(0, 10000, false, "100,00%");
  Rate(1, 12550, true, "125,50%");
  state_->dayFiscalTotals.partial[0] = Int96(100000);
  state_->dayFiscalTotals.partial[1] = Int96(100000);
  EXPECT_TRUE(Run(Record(5, "", kAt)));
  EXPECT_EQ(Query("SELECT a.Aliquota, r.Valor, r.Imposto FROM AliqPorReducao r JOIN Aliquotas a "
                  "ON a.IDCodAliquota = r.CodAliquota ORDER BY r.rowid"),
            (Rows{{"100,00%", "100000", "100000"}, {"125,50%", "100000", "125500"}}));
  // Checks that the reading's own row stayed, not just the rate rows.
  EXPECT_EQ(One("SELECT count(*) FROM LeiturasX_ReducoesZ"), "1");
}

TEST_F(DBLoggerReadingsTest, OperationPaymentAndReportRowsFollowWhatIsProgrammed) {
  EcfState& s = *state_;
  s.dayNonFiscalTotals.sangria = Int96(10000);
  s.dayNonFiscalTotals.suprimento = Int96(0);  // written all the same
  // Counters 28 and 29 belong to sangria and suprimento, which come before the programmed
  // totalizers in the expected rows.
  s.conCounts[28] = 2;
  s.conCounts[29] = 1;
  // Totalizer 01 programmed twice: the newer definition.
  std::memcpy(s.nonFiscalTotalizerNames[0], "RECEBIMENTO", 12);
  // The two definitions differ in nothing but their ids, and Id below takes the higher one.
  Insert("OperacoesNF", {{"Tipo", COleVariant("01")}, {"Descricao", COleVariant("RECEBIMENTO")}});
  Insert("OperacoesNF", {{"Tipo", COleVariant("01")}, {"Descricao", COleVariant("RECEBIMENTO")}});
  s.dayNonFiscalTotals.total[0] = Int96(30000);
  s.conCounts[0] = 3;
  // Totalizer 02 has a definition row but no name in the printer.
  Insert("OperacoesNF", {{"Tipo", COleVariant("02")}, {"Descricao", COleVariant("OUTRO")}});
  // Methods: Dinheiro (default row) and an unnamed slot 2.
  s.dayPaymentTotals.methodTotal[0] = Int96(450000);
  // The definition row alone is not enough: the slot has no name in the state, so the reading
  // writes no payment row for it.
  Insert("MeiosPgto", {{"Tipo", COleVariant("02")}, {"Descricao", COleVariant("Cheque")}});
  // Report type 01 (default row, default name) counted twice.
  s.cerCounts[0] = 2;
  EXPECT_TRUE(Run(Record(6, "", kAt)));
  // Totalizer 02 is missing although it has a definition, because a row needs the name in the
  // state.
  EXPECT_EQ(Query("SELECT IDTipo, contCON, Valor FROM OperNFPorDocumento ORDER BY rowid"),
            (Rows{{std::to_string(g_SangriaOperationId), "2", "10000"},
                  {std::to_string(g_SuprimentoOperationId), "1", "0"},
                  {Id("OperacoesNF", "IDRegOperacaoNF", "Tipo = '01'"), "3", "30000"}}));
  EXPECT_EQ(Query("SELECT contCOODoc, HoraInicioDoc, IDTipo, Valor FROM PgtosPorDocumento"),
            (Rows{{"7", "2024-03-15 09:00:00", std::to_string(g_CashPaymentMethodId), "450000"}}));
  EXPECT_EQ(Query("SELECT contCOOReducao, IDTipo, contCER FROM RGPorReducao"),
            (Rows{{"7", Id("TiposRelGerenciais", "IDRegRelGerencial", "Tipo = '01'"), "2"}}));
}

TEST_F(DBLoggerReadingsTest, AFailingChildWriterTakesTheWholeReadingBack) {
  // The table goes after SetUp, so the logger starts normally and fails while it writes the
  // reading.
  doc_->m_pDatabase->ExecInternal("DROP TABLE RGPorReducao", "test");
  EXPECT_FALSE(Run(Record(5, "", kAt)));
  // Rows of the tables that still exist must be gone too, as a reading without its children would
  // look complete.
  for (const char* table : {"Documentos", "LeiturasX_ReducoesZ", "OperNFPorDocumento", "PgtosPorDocumento",
                            "AppTableA"}) {
    EXPECT_EQ(One(std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
  // DAO reports a table it cannot find as error 3078, so the number shows that the reading failed
  // for the intended reason.
  EXPECT_NE(Log().find("Erro: 3078"), std::string::npos) << Log();
}

TEST_F(DBLoggerReadingsTest, InterventionPrintsItsReadingAsThePrinterDoes) {
  // Entering on a day with sales: the event only.
  state_->dayFiscalTotals.gross = Int96(10000);
  EXPECT_TRUE(Run(Record(181, "", kAt)));
  EXPECT_EQ(One("SELECT count(*) FROM LeiturasX_ReducoesZ"), "0");
  EXPECT_EQ(One("SELECT count(*) FROM InicializacaoIntervencao"), "1");
  // Leaving: always its reading, then the event.
  state_->coo = 8;
  // The gross total is still 10000, so the reading on leaving does not depend on it.
  EXPECT_TRUE(Run(Record(182, "", kAt + 600)));
  // Entering on a day without sales: the reading, then the event.
  state_->dayFiscalTotals.gross = Int96(0);
  state_->coo = 9;
  EXPECT_TRUE(Run(Record(181, "", kAt + 1200)));
  // The documents carry the code of the intervention command, not the 6 of an X reading. The first
  // entry with COO 7 left no document, so two rows remain for three commands.
  EXPECT_EQ(Query("SELECT contCOO, TipoDocumento FROM Documentos ORDER BY rowid"), (Rows{{"8", "182"}, {"9", "181"}}));
  EXPECT_EQ(Query("SELECT contCOO FROM LeiturasX_ReducoesZ ORDER BY rowid"), (Rows{{"8"}, {"9"}}));
  // The first entry still has its event, so there are three of these, each with the COO at its
  // time.
  EXPECT_EQ(Query("SELECT COO, Evento FROM InicializacaoIntervencao ORDER BY rowid"),
            (Rows{{"7", "ENTRADA EM INTERVEN\xC3\x87\xC3\x83O T\xC3\x89" "CNICA"},
                  {"8", "SA\xC3\x8D" "DA DE INTERVEN\xC3\x87\xC3\x83O T\xC3\x89" "CNICA"},
                  {"9", "ENTRADA EM INTERVEN\xC3\x87\xC3\x83O T\xC3\x89" "CNICA"}}));
}

// The reading has nowhere to go once its table is dropped, yet Run succeeds because the event is
// written. A plain reading that fails makes Run return false instead.
TEST_F(DBLoggerReadingsTest, AnInterventionReadingThatFailsLeavesTheEventToDecide) {
  doc_->m_pDatabase->ExecInternal("DROP TABLE LeiturasX_ReducoesZ", "test");
  EXPECT_TRUE(Run(Record(182, "", kAt)));
  EXPECT_EQ(One("SELECT count(*) FROM InicializacaoIntervencao"), "1");
  // This row stays as well, while a failed plain reading leaves the table empty.
  EXPECT_EQ(One("SELECT count(*) FROM AppTableA"), "1");
}

}  // namespace
