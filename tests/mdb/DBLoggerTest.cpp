// CDBLogger on a new report database, fed one command at a time with a
// state set by hand, and the database read back through the SQLite library:
// the command table, the transaction of a command, the Documentos row and
// the rows of receipts, tickets, items, payments and non-fiscal receipts.
#include "DBLoggerFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/OleConversions.h"
#include "mdb/DBLoggerRows.h"

namespace {

using testsupport::DBLoggerFixture;
using Rows = DBLoggerFixture::Rows;
using DBLoggerTest = DBLoggerFixture;
constexpr u32 kAt = DBLoggerFixture::kAt;

TEST(DBCommandTable, EveryCodeHasItsHandlerAndTheCodeNotTheNameSelectsIt) {
  int named = 0;
  for (const DBCommandHandlerEntry& row : DBCommandHandlerTable) {
    named += row.name != nullptr;
    EXPECT_TRUE(row.handler != nullptr) << int(row.code);
  }
  EXPECT_EQ(named, 92);
  const struct {
    u8 code;
    CDBLogger::Handler handler;
  } kCases[] = {
      {0, &CDBLogger::LogFiscalReceipt},       {37, &CDBLogger::LogPassengerTicket},
      {85, &CDBLogger::LogAdditionalFiscalReceipt},
      {176, &CDBLogger::LogItemSale},          {9, &CDBLogger::LogItemSale},
      {56, &CDBLogger::LogItemSale},           {63, &CDBLogger::LogItemSale},
      {31, &CDBLogger::LogItemCancellation},   {13, &CDBLogger::LogItemCancellation},
      {93, &CDBLogger::LogLaterItemAdjustment},
      {177, &CDBLogger::LogReceiptClosingStart}, {32, &CDBLogger::LogReceiptClosingStart},
      {106, &CDBLogger::LogReceiptTotal},
      {178, &CDBLogger::LogPayment},           {72, &CDBLogger::LogPayment},
      {90, &CDBLogger::LogPayment},            {34, &CDBLogger::LogReceiptEnd},
      {14, &CDBLogger::LogReceiptCancellation}, {74, &CDBLogger::LogPaymentReversal},
      {25, &CDBLogger::LogSingleCommandNonFiscalReceipt}, {77, &CDBLogger::LogNonFiscalReceipt},
      {78, &CDBLogger::LogNonFiscalEntry},     {81, &CDBLogger::LogNonFiscalCancellation},
      {91, &CDBLogger::LogAdditionalReceipt},  {185, &CDBLogger::LogNonFiscalClosingStart},
      {20, &CDBLogger::LogSingleCommandManagementReport}, {21, &CDBLogger::LogReportEnd},
      {67, &CDBLogger::LogDocumentText},       {83, &CDBLogger::LogManagementReport},
      // A voucher and its reversal reach the logger in their internal form.
      {179, &CDBLogger::LogCreditDebitVoucher}, {66, &CDBLogger::LogCreditDebitVoucher},
      {102, &CDBLogger::LogCreditDebitVoucher},
      {5, &CDBLogger::LogReducaoZ},            {6, &CDBLogger::LogLeituraX},
      {181, &CDBLogger::LogInterventionStart}, {182, &CDBLogger::LogInterventionEnd},
      {2, &CDBLogger::LogEvent},               {69, &CDBLogger::LogEvent},
      {184, &CDBLogger::LogEvent},
      // The reprint of a non-fiscal receipt keeps only its command row.
      {92, &CDBLogger::IgnoreCommand},
      // Named, and still nothing of their own: 240 shares the name of 25
      // and 77; '>' dispatches on its own code, whatever byte follows.
      {240, &CDBLogger::IgnoreCommand},        {62, &CDBLogger::IgnoreCommand},
      {10, &CDBLogger::IgnoreCommand},         {255, &CDBLogger::IgnoreCommand},
  };
  for (const auto& c : kCases) EXPECT_TRUE(DBCommandHandlerTable[c.code].handler == c.handler) << int(c.code);
  EXPECT_STREQ(DBCommandHandlerTable[240].name, DBCommandHandlerTable[25].name);
  EXPECT_STREQ(DBCommandHandlerTable[1].name, "ALTERA\xC7\xC3O DA MOEDA");
  EXPECT_EQ(DBCommandHandlerTable[10].name, nullptr);
}

// The dates of time stamps, asked for in an order that reuses and replaces
// the ones kept: each is the date of its own time stamp; 0 is Null.
TEST(DBLoggerRows, EachTimeStampGivesItsOwnDateWhateverCameBefore) {
  const EcfTime a(1710493200u), b(1710493201u), c(1893456000u);
  const EcfTime order[] = {a, b, a, c, b, c, a, EcfTime(0u), a, c, c, b};
  for (const EcfTime t : order) {
    const COleVariant date = mdbrows::Date(t);
    if (t == EcfTime(0u)) {
      EXPECT_TRUE(date.IsNull());
    } else {
      EXPECT_EQ(date, COleVariant(EcfTimeToOleDateTime(t))) << t.value;
    }
  }
}

TEST_F(DBLoggerTest, EveryCommandGetsItsRowAndAFailingHandlerTakesAllOfItsRowsBack) {
  EXPECT_TRUE(Run(Record(22)));                                 // no parameters
  EXPECT_TRUE(Run(Record(10, "ABCDE", kAt + 1, kAt + 9)));      // an unnamed code
  EXPECT_TRUE(Run(Sale("", "", 16, 10000, 10000, 10000)));      // no time of its own
  EXPECT_TRUE(Run(Record(0)));
  // The same receipt again (same COO and start): its row breaks the
  // receipt table's key, and the command leaves nothing behind.
  EXPECT_FALSE(Run(Record(0)));
  EXPECT_EQ(Query("SELECT id, start, end, ifnull(hex(data), ''), ifnull(length(data), 0) FROM AppTableA "
                  "ORDER BY rowid"),
            (Rows{{"22", "2024-03-15 09:00:00", "2024-03-15 09:00:00", "", "0"},
                  {"10", "2024-03-15 09:00:01", "2024-03-15 09:00:09", "4142434445", "5"},
                  {"176", "NULL", "NULL", Query("SELECT hex(data) FROM AppTableA WHERE id = 176")[0][0], "322"},
                  {"0", "2024-03-15 09:00:00", "2024-03-15 09:00:00", "", "0"}}));
  EXPECT_EQ(One("SELECT count(*) FROM Documentos"), "1");
  EXPECT_EQ(One("SELECT count(*) FROM CuponsFiscais"), "1");
}

// A sale whose item row is refused after the sale added its item to the
// catalogue (an AUTOINCREMENT table): the command leaves every row and
// counter as they were, as the first command and in the middle of the
// tape, and the logger forgets the catalogue entry it had made.
TEST_F(DBLoggerTest, AFailedSaleLeavesEveryRowAndCounterAsBeforeAndForgetsItsCatalogueEntry) {
  CDaoDatabase* db = doc_->m_pDatabase;
  db->ExecInternal("CREATE TRIGGER Recusa BEFORE INSERT ON ItensPorCupom BEGIN SELECT RAISE(ABORT, 'recusado'); END",
                   "test");
  Rows before = AllRows();
  EXPECT_FALSE(Run(Sale("2", "NOVO", 16, 100, 10000, 100)));
  EXPECT_EQ(AllRows(), before);
  // Kept commands first: a receipt and a sale of another item, whose
  // catalogue entry the failed sale's would have followed.
  db->ExecInternal("DROP TRIGGER Recusa", "test");
  EXPECT_TRUE(Run(Record(0)));
  EXPECT_TRUE(Run(Sale("1", "A", 16, 100, 10000, 100)));
  db->ExecInternal("CREATE TRIGGER Recusa BEFORE INSERT ON ItensPorCupom BEGIN SELECT RAISE(ABORT, 'recusado'); END",
                   "test");
  before = AllRows();
  EXPECT_FALSE(Run(Sale("2", "NOVO", 16, 100, 10000, 100)));
  EXPECT_EQ(AllRows(), before);
  // The next sale of the item adds it again, with the id that follows.
  db->ExecInternal("DROP TRIGGER Recusa", "test");
  const std::string last = One("SELECT seq FROM sqlite_sequence WHERE name = 'ItensCadastrados'");
  EXPECT_TRUE(Run(Sale("2", "NOVO", 16, 100, 10000, 100)));
  EXPECT_EQ(One("SELECT IDCodigoItem FROM ItensCadastrados WHERE Codigo = '2'"),
            std::to_string(std::stoll(last) + 1));
  EXPECT_EQ(One("SELECT count(*) FROM ItensPorCupom WHERE CodigoItem = (SELECT IDCodigoItem FROM ItensCadastrados "
                "WHERE Codigo = '2')"),
            "1");
}

// The record sets that add rows stay open from one command to the next. A
// row refused half-way through (by a trigger on its discount, made before
// the first row so that the kept record sets are not opened again) takes
// its command back whole, and the next rows of the same tables hold their
// own fields only, none of the refused row's.
TEST_F(DBLoggerTest, ARowRefusedInAKeptRecordSetLeavesNothingToTheNextRows) {
  CDaoDatabase* db = doc_->m_pDatabase;
  db->ExecInternal("CREATE TRIGGER Recusa BEFORE INSERT ON ItensPorCupom WHEN NEW.ValorDesconto IS NOT NULL "
                   "BEGIN SELECT RAISE(ABORT, 'recusado'); END",
                   "test");
  EXPECT_TRUE(Run(Record(0, "", kAt)));
  EXPECT_TRUE(Run(Sale("1", "A", 16, 100, 10000, 100)));
  // (The database is read only at the end: reading it closes and opens it
  // again, and so the record sets.)
  EXPECT_FALSE(Run(Sale("2", "B", 16, 100, 10000, 100, 50, 20)));
  EXPECT_TRUE(Run(Sale("3", "C", 16, 300, 10000, 300)));
  EXPECT_TRUE(Run(Sale("1", "A", 16, 100, 10000, 100, 70)));
  EXPECT_TRUE(Run(Record(22, "", kAt + 5)));
  EXPECT_EQ(Query("SELECT Ordem, CodigoItem, ValorUnitario, ValorAcrescimo, ValorDesconto FROM ItensPorCupom "
                  "ORDER BY rowid"),
            (Rows{{"1", "1", "100", "NULL", "NULL"},
                  {"3", "2", "300", "NULL", "NULL"},
                  {"4", "1", "100", "70", "NULL"}}));
  EXPECT_EQ(Query("SELECT IDCodigoItem, Codigo, Descricao FROM ItensCadastrados ORDER BY 1"),
            (Rows{{"1", "1", "A"}, {"2", "3", "C"}}));
  EXPECT_EQ(Query("SELECT id, start FROM AppTableA ORDER BY rowid"),
            (Rows{{"0", "2024-03-15 09:00:00"},
                  {"176", "NULL"},
                  {"176", "NULL"},
                  {"176", "NULL"},
                  {"22", "2024-03-15 09:00:05"}}));
}

TEST_F(DBLoggerTest, LaterRowsFindTheNewestKeptDocumentOfTheirCoo) {
  EXPECT_TRUE(Run(Record(0, "", kAt + 60)));
  EXPECT_TRUE(Run(Record(0, "", kAt)));  // the same COO, started earlier
  // A receipt whose row is already there: the command, and the document it
  // wrote first, are rolled back.
  Insert("CuponsFiscais", {{"contCOO", COleVariant(std::int32_t{7})},
                           {"HoraInicio", COleVariant(COleDateTime(2024, 3, 15, 9, 5, 0))}});
  EXPECT_FALSE(Run(Record(0, "", kAt + 300)));
  // The item and the end belong to the document of 09:01.
  EXPECT_TRUE(Run(Sale("1", "A", 16, 100, 10000, 100)));
  EXPECT_TRUE(Run(Record(34, "", kAt + 400)));
  EXPECT_EQ(One("SELECT HoraInicioCupom FROM ItensPorCupom"), "2024-03-15 09:01:00");
  EXPECT_EQ(Query("SELECT HoraInicio, HoraTermino FROM Documentos ORDER BY HoraInicio"),
            (Rows{{"2024-03-15 09:00:00", "2024-03-15 09:00:00"}, {"2024-03-15 09:01:00", "2024-03-15 09:06:40"}}));
}

// The total and the end of a receipt go to the newest receipt row of its
// COO: not to one of the same COO that started earlier and was added
// later, nor to one refused; also when the newest document of the COO is
// not a receipt (a non-fiscal receipt after it), whose row the logger
// does not know.
TEST_F(DBLoggerTest, AReceiptsTotalAndEndGoToTheNewestReceiptRowOfItsCoo) {
  for (const bool otherAfter : {false, true}) {
    SCOPED_TRACE(otherAfter ? "a non-fiscal receipt of the same COO after them" : "receipts only");
    TearDown();
    SetUp();
    EXPECT_TRUE(Run(Record(0, "", kAt + 60)));
    EXPECT_TRUE(Run(Record(0, "", kAt)));        // the same COO, started earlier
    EXPECT_FALSE(Run(Record(0, "", kAt + 60)));  // its key is taken
    if (otherAfter) {
      EXPECT_TRUE(Run(Record(77, "", kAt + 120)));
    }
    state_->receiptTotals.gross = Int96(5000);
    EXPECT_TRUE(Run(Record(106, "", kAt + 130)));
    state_->grandTotal = Int96(90000);
    EXPECT_TRUE(Run(Record(34, "VOLTE SEMPRE", kAt + 140, kAt + 145)));
    EXPECT_EQ(Query("SELECT HoraInicio, Total, TextoSuplementar FROM CuponsFiscais ORDER BY HoraInicio"),
              (Rows{{"2024-03-15 09:00:00", "NULL", "NULL"}, {"2024-03-15 09:01:00", "5000", "VOLTE SEMPRE"}}));
  }
}

TEST_F(DBLoggerTest, TheDocumentRowCarriesThePrinterTheKeysTheVersionAndTheCodedGrandTotal) {
  state_->daylightSaving = 'V';
  state_->grandTotal = Int96(12345600);  // 1,234.56
  EXPECT_TRUE(Run(Record(0, "", kAt, kAt + 30)));
  EXPECT_EQ(Row("SELECT * FROM Documentos"), "7|2024-03-15 09:00:00|2024-03-15 09:00:30|86|0|TV000000000000000042|" +
                                                 std::to_string(g_DefaultStoreEcfId) + "|0|" +
                                                 std::to_string(g_DefaultClicheId) +
                                                 "|01.00.02|QQQQQQQQQQQQWERTYU");
}

TEST_F(DBLoggerTest, ADocumentRowLeavesNullWhatThePrinterDoesNotHold) {
  std::memset(state_->identification.serialNumber, 0, 20);
  std::memset(state_->identification.codeWord, 0, 10);
  EXPECT_TRUE(Run(Record(0)));
  EXPECT_EQ(Row("SELECT NumSerieECF, TotalizadorGeral FROM Documentos"), "NULL|NULL");
}

TEST_F(DBLoggerTest, AFiscalReceiptKeepsItsConsumerFieldsAtTheirFullWidth) {
  EXPECT_TRUE(Run(Record(0)));  // two bytes: no consumer
  state_->coo = 8;
  state_->issDiscountBlocked = 1;
  std::string consumer(29, '\0');
  std::memcpy(&consumer[0], "123.456\n789-09", 14);
  consumer += std::string("MARIA JOSE") + std::string(20, '\0');  // 10 characters, then zeros
  consumer += std::string("RUA S\xC6O JO\xC6O", 12);                // OEM code page: a with tilde
  EXPECT_TRUE(Run(Record(0, consumer, kAt + 60)));
  EXPECT_EQ(Query("SELECT contCOO, contCCF, contCRZ, CNPJ_CPFConsumidor, Nome, Endereco, DescontoISSDesabilitado, "
                  "Total FROM CuponsFiscais ORDER BY contCOO"),
            (Rows{{"7", "3", "2", "NULL", "NULL", "NULL", "0", "NULL"},
                  {"8", "3", "2", "123.456 789-09" + std::string(15, ' '), "MARIA JOSE" + std::string(20, ' '),
                   "RUA S\xC3\xA3O JO\xC3\xA3O" + std::string(68, ' '), "1", "NULL"}}));
}

TEST_F(DBLoggerTest, APassengerTicketBuildsItsPlacesBoardingAndModality) {
  std::string t(402, '\0');  // bytes 2..403
  auto put = [&t](std::size_t at, const std::string& text) { std::memcpy(&t[at - 2], text.data(), text.size()); };
  put(5, "SAO PAULO" + std::string(31, ' '));
  put(45, "RIO DE JANEIRO   ");
  put(85, "VIA DUTRA");
  put(205, "AGENCIA CENTRAL  ");
  put(245, "241207153000");
  put(257, "12");
  put(259, "A3");
  put(262, "3");
  put(263, "RJ");
  put(294, "ANA");
  EXPECT_TRUE(Run(Record(37, t, kAt)));
  EXPECT_EQ(Row("SELECT contCOO, contCBP, Origem, Destino, Percurso, Agente, Embarque, Poltrona, Plataforma, "
                "Modalidade_Categoria, Nome, RG_Passageiro FROM BilhetesPassagem"),
            "7|3|SAO PAULO/SP|RIO DE JANEIRO/RJ|VIA DUTRA|AGENCIA CENTRAL  |2007-12-24 15:30:00|12|A3|"
            "Rodovi\xC3\xA1rio Interestadual|ANA" + std::string(27, ' ') + "|NULL");

  // 262 bytes: no modality, no passenger, the taxpayer's UF for the
  // destination; boarding fields that name no time, an empty route and seat
  // go in as Null and keep the ticket.
  state_->coo = 8;
  std::string shortTicket = t.substr(0, 260);
  std::memcpy(&shortTicket[245 - 2], "240007153000", 12);
  std::memset(&shortTicket[85 - 2], 0, 40);
  std::memset(&shortTicket[257 - 2], 0, 2);
  EXPECT_TRUE(Run(Record(37, shortTicket, kAt + 60)));
  EXPECT_EQ(Row("SELECT Destino, Modalidade_Categoria, Embarque, Percurso, Poltrona, Nome FROM BilhetesPassagem "
                "WHERE contCOO = 8"),
            "RIO DE JANEIRO/SP|Rodovi\xC3\xA1rio Intermunicipal|NULL|NULL|NULL|NULL");
}

TEST_F(DBLoggerTest, AnAdditionalReceiptMarksTheNewestReceiptOfTheLastCoo) {
  EXPECT_TRUE(Run(Record(0, "", kAt)));
  EXPECT_TRUE(Run(Record(0, "", kAt + 60)));
  EXPECT_TRUE(Run(Record(85, "", kAt + 90)));
  state_->receiptCoo = 99;  // no receipt of that COO: nothing changes
  EXPECT_TRUE(Run(Record(85, "", kAt + 95)));
  EXPECT_EQ(Query("SELECT HoraInicio, CupomAdicional FROM CuponsFiscais ORDER BY HoraInicio"),
            (Rows{{"2024-03-15 09:00:00", "NULL"}, {"2024-03-15 09:01:00", "1"}}));
  EXPECT_EQ(One("SELECT count(*) FROM Documentos"), "2");  // 85 writes no document
}

TEST_F(DBLoggerTest, ItemsAreLinkedToTheirReceiptTheCatalogueAndTheirRate) {
  EXPECT_TRUE(Run(Record(0, "", kAt)));
  state_->taxRates[0] = TaxRateEntry{1800, 0, 0};
  // A rate defined twice: the newer row is in force.
  for (int i = 0; i < 2; ++i) {
    Insert("Aliquotas", {{"Tipo", COleVariant(static_cast<u8>('T'))}, {"Aliquota", COleVariant("18,00%")}});
  }
  EXPECT_TRUE(Run(Sale("7891234567890", "CAF\x90 MO\xD6" "DO  ", 0, 150000, 15000, 225000)));  // OEM É, Í
  EXPECT_TRUE(Run(Sale("7891234567890", "CAF\x90 MO\xD6" "DO", 0, 150000, 10000, 150000, 500, 200)));
  EXPECT_TRUE(Run(Sale("7891234567890", "OUTRO NOME", 19, 1000, 10, 10)));
  EXPECT_TRUE(Run(Sale("", "SEM CODIGO", 16, 1000, 10000, 1000)));
  EXPECT_TRUE(Run(Sale("555", "D'AGUA | A&B   ", 99, 1000, 10000, 1000)));
  EXPECT_EQ(Query("SELECT IDCodigoItem, Codigo, Descricao, UnidMedida FROM ItensCadastrados ORDER BY 1"),
            (Rows{{"1", "7891234567890", "CAF\xC3\x89 MO\xC3\x8D" "DO", "UN"},
                  {"2", "7891234567890", "OUTRO NOME", "UN"},
                  {"3", "555", "D AGUA   A B", "UN"}}));
  const std::string fs1 = One("SELECT IDCodAliquota FROM Aliquotas WHERE Aliquota = 'FS1'");
  const std::string rate = One("SELECT max(IDCodAliquota) FROM Aliquotas WHERE Aliquota = '18,00%'");
  const std::string f1 = One("SELECT IDCodAliquota FROM Aliquotas WHERE Aliquota = 'F1'");
  EXPECT_EQ(Query("SELECT contCOOCupom, HoraInicioCupom, Ordem, CodigoItem, Quantidade, ValorUnitario, "
                  "SituacaoTributaria, ValorTotal, ValorAcrescimo, ValorDesconto FROM ItensPorCupom ORDER BY Ordem"),
            (Rows{{"7", "2024-03-15 09:00:00", "1", "1", "1.5", "150000", rate, "225000", "NULL", "NULL"},
                  {"7", "2024-03-15 09:00:00", "2", "1", "1.0", "150000", rate, "150000", "500", "200"},
                  {"7", "2024-03-15 09:00:00", "3", "2", "0.001", "1000", fs1, "10", "NULL", "NULL"},
                  {"7", "2024-03-15 09:00:00", "4", "0", "1.0", "1000", f1, "1000", "NULL", "NULL"},
                  {"7", "2024-03-15 09:00:00", "5", "3", "1.0", "1000", "NULL", "1000", "NULL", "NULL"}}));
}

TEST_F(DBLoggerTest, ItemsAreCancelledAndAdjustedOnTheirOwnRow) {
  EXPECT_TRUE(Run(Record(0, "", kAt)));
  EXPECT_TRUE(Run(Sale("1", "A", 16, 100, 10000, 100)));
  EXPECT_TRUE(Run(Sale("2", "B", 16, 100, 10000, 100)));
  EXPECT_TRUE(Run(Sale("3", "C", 16, 100, 10000, 100)));
  EXPECT_TRUE(Run(Record(31, "0003", kAt + 10)));
  EXPECT_TRUE(Run(Record(31, "0009", kAt + 11)));  // no such item: nothing changes
  u8* scratch = state_->GetReceiptScratch();
  scratch[0] = 'd';
  const u16 item = 2;
  std::memcpy(scratch + 2, &item, 2);
  const Int96 fraction(1000);
  const Int96 amount(5000);
  std::memcpy(scratch + 4, &fraction, sizeof fraction);
  std::memcpy(scratch + 16, &amount, sizeof amount);
  EXPECT_TRUE(Run(Record(93, "d", kAt + 12)));
  EXPECT_EQ(Query("SELECT Ordem, Cancelado, AcresDescPosterior, ValorPosterior FROM ItensPorCupom ORDER BY Ordem"),
            (Rows{{"1", "NULL", "NULL", "NULL"}, {"2", "NULL", "100", "5000"}, {"3", "1", "NULL", "NULL"}}));
}

TEST_F(DBLoggerTest, TheClosingOfAReceiptWritesItsTotalsPaymentsAndEnd) {
  EXPECT_TRUE(Run(Record(0, "", kAt)));
  // Net sales 9.00 after a discount of 1.00.
  state_->receiptTotals.gross = Int96(100000);
  state_->receiptTotals.dt = Int96(10000);
  ASSERT_EQ(state_->GetNetSale().Low64(), 90000);
  SubtotalAdjustmentCommand adjust = MakeInternalCommand<SubtotalAdjustmentCommand>(0x1B, 0xB1);
  adjust.discount = Int96(10000);
  EXPECT_TRUE(Run(Internal(adjust)));
  EXPECT_EQ(Row("SELECT SubTotal, ValorAcrescimo, ValorDesconto, Total FROM CuponsFiscais"), "100000|NULL|10000|90000");

  // Two payments in cash, one by a method that the database does not
  // define, one by a method the printer does not have.
  EXPECT_TRUE(Run(Payment(0, 50000, "TROCO EM NOTAS")));
  EXPECT_TRUE(Run(Payment(0, 30000, "", 0)));
  EXPECT_TRUE(Run(Payment(1, 1000)));
  EXPECT_TRUE(Run(Payment(25, 1000)));
  // The printer books the remaining 0.10 in cash at the end.
  u8* scratch = state_->GetReceiptScratch();
  scratch[1] = 1;
  const Int96 remainder(1000);
  std::memcpy(scratch + 4, &remainder, sizeof remainder);
  state_->receiptPaymentTotals.sumPaid = Int96(90000);
  state_->grandTotal = Int96(90000);
  EXPECT_TRUE(Run(Record(34, "VOLTE SEMPRE", kAt + 50, kAt + 55)));
  EXPECT_EQ(Query("SELECT contCOODoc, HoraInicioDoc, IDTipo, Valor, NumeroParcelas, DescricaoAdicional "
                  "FROM PgtosPorDocumento ORDER BY rowid"),
            (Rows{{"7", "2024-03-15 09:00:00", std::to_string(g_CashPaymentMethodId), "50000", "1", "TROCO EM NOTAS"},
                  {"7", "2024-03-15 09:00:00", std::to_string(g_CashPaymentMethodId), "30000", "0", "NULL"},
                  {"7", "2024-03-15 09:00:00", std::to_string(g_CashPaymentMethodId), "1000", "NULL", "NULL"}}));
  EXPECT_EQ(Row("SELECT SomaPgto, Troco, TextoSuplementar FROM CuponsFiscais"), "90000|0|VOLTE SEMPRE");
  EXPECT_EQ(Row("SELECT HoraTermino, TotalizadorGeral FROM Documentos"), "2024-03-15 09:00:55|QQQQQQQQQQQQQQQPQQ");
}

// The end of a receipt writes the coded grand total and the end time into
// the document's row in one edit: refused, the whole command goes (the
// receipt's closing too); an end without a time codes the total and leaves
// the document's end alone; a receipt without its row leaves the total and
// writes the end only.
TEST_F(DBLoggerTest, TheEndOfAReceiptCodesTheGrandTotalAndTheEndIntoItsDocumentRow) {
  CDaoDatabase* db = doc_->m_pDatabase;
  EXPECT_TRUE(Run(Record(0, "", kAt)));
  const std::string opened = One("SELECT TotalizadorGeral FROM Documentos");
  state_->grandTotal = Int96(90000);
  db->ExecInternal("CREATE TRIGGER Recusa BEFORE UPDATE OF TotalizadorGeral ON Documentos "
                   "BEGIN SELECT RAISE(ABORT, 'recusado'); END",
                   "test");
  EXPECT_FALSE(Run(Record(34, "VOLTE SEMPRE", kAt + 50, kAt + 55)));
  EXPECT_EQ(Row("SELECT SomaPgto, Troco, TextoSuplementar FROM CuponsFiscais"), "NULL|NULL|NULL");
  EXPECT_EQ(Row("SELECT HoraTermino, TotalizadorGeral FROM Documentos"), "2024-03-15 09:00:00|" + opened);
  db->ExecInternal("DROP TRIGGER Recusa", "test");
  EXPECT_TRUE(Run(Record(34, "VOLTE SEMPRE", 0, 0)));
  EXPECT_EQ(Row("SELECT TextoSuplementar FROM CuponsFiscais"), "VOLTE SEMPRE");
  EXPECT_EQ(Row("SELECT HoraTermino, TotalizadorGeral FROM Documentos"), "2024-03-15 09:00:00|QQQQQQQQQQQQQQQPQQ");
}

TEST_F(DBLoggerTest, TheEndOfAReceiptWithoutItsRowWritesTheDocumentsEndOnly) {
  EXPECT_TRUE(Run(Record(0, "", kAt)));
  const std::string opened = One("SELECT TotalizadorGeral FROM Documentos");
  doc_->m_pDatabase->ExecInternal("DELETE FROM CuponsFiscais", "test");
  state_->grandTotal = Int96(90000);
  EXPECT_TRUE(Run(Record(34, "VOLTE SEMPRE", kAt + 50, kAt + 55)));
  EXPECT_EQ(Row("SELECT HoraTermino, TotalizadorGeral FROM Documentos"), "2024-03-15 09:00:55|" + opened);
}

TEST_F(DBLoggerTest, APaymentTakesTheNewestDefinitionOfItsMethod) {
  EXPECT_TRUE(Run(Record(0, "", kAt)));
  // Before and after a new definition of the method, in the same walk.
  EXPECT_TRUE(Run(Payment(0, 500)));
  Insert("MeiosPgto", {{"Tipo", COleVariant("01")}, {"Descricao", COleVariant("DINHEIRO NOVO")}});
  EXPECT_TRUE(Run(Payment(0, 1000)));
  // A method index beyond the printer's table names no method, even when
  // the database defines its number.
  Insert("MeiosPgto", {{"Tipo", COleVariant("26")}});
  EXPECT_TRUE(Run(Payment(25, 1000)));
  EXPECT_EQ(One("SELECT IDTipo = (SELECT IDRegMeioPgto FROM MeiosPgto WHERE Tipo = '01' ORDER BY 1 DESC LIMIT 1) "
                "AND IDTipo <> " +
                std::to_string(g_CashPaymentMethodId) + " FROM PgtosPorDocumento WHERE Valor = 1000"),
            "1");
  EXPECT_EQ(One("SELECT IDTipo FROM PgtosPorDocumento WHERE Valor = 500"), std::to_string(g_CashPaymentMethodId));
  EXPECT_EQ(One("SELECT count(*) FROM PgtosPorDocumento"), "2");
}

TEST_F(DBLoggerTest, AClosingWithoutAdjustmentWritesTheTotalOnlyAndTheTotalCommandRenewsIt) {
  EXPECT_TRUE(Run(Record(0, "", kAt)));
  state_->receiptTotals.gross = Int96(105000);
  EXPECT_TRUE(Run(Internal(MakeInternalCommand<SubtotalAdjustmentCommand>(0x1B, 0xB1))));
  EXPECT_EQ(Row("SELECT SubTotal, ValorAcrescimo, ValorDesconto, Total FROM CuponsFiscais"), "NULL|NULL|NULL|105000");
}

// The record sets that edit a receipt's row stay open from one command to
// the next. An edit refused half-way through (by a trigger made before the
// first row, so that the kept record sets are not opened again) takes its
// command back whole; the next edit of the same query sets its own fields
// only, none of the refused edit's, and the edit of the next receipt goes
// to that receipt's row, not to the row the record set read before.
TEST_F(DBLoggerTest, AnEditRefusedInAKeptRecordSetLeavesNothingToTheNextEdits) {
  CDaoDatabase* db = doc_->m_pDatabase;
  db->ExecInternal("CREATE TRIGGER Recusa BEFORE UPDATE OF Total ON CuponsFiscais WHEN NEW.Total = 777 "
                   "BEGIN SELECT RAISE(ABORT, 'recusado'); END",
                   "test");
  auto adjust = [&](std::int64_t gross, std::int64_t surcharge) {
    state_->receiptTotals.gross = Int96(gross);
    SubtotalAdjustmentCommand c = MakeInternalCommand<SubtotalAdjustmentCommand>(0x1B, 0xB1);
    c.surcharge = Int96(surcharge);
    return Run(Internal(c));
  };
  // (The database is read only at the end: reading it closes and opens it
  // again, and so the record sets.)
  EXPECT_TRUE(Run(Record(0, "", kAt)));
  EXPECT_FALSE(adjust(777, 500));
  EXPECT_TRUE(adjust(1000, 0));
  // The next receipt.
  state_->coo = 8;
  state_->receiptCoo = 8;
  EXPECT_TRUE(Run(Record(0, "", kAt + 60)));
  EXPECT_TRUE(adjust(2000, 300));
  // A receipt whose row is not in the database gets nothing, also from a
  // record set that read a row of another receipt before.
  state_->coo = 9;
  state_->receiptCoo = 9;
  EXPECT_TRUE(adjust(4000, 0));
  EXPECT_EQ(Query("SELECT contCOO, SubTotal, ValorAcrescimo, Total FROM CuponsFiscais ORDER BY contCOO"),
            (Rows{{"7", "NULL", "NULL", "1000"}, {"8", "1700", "300", "2000"}}));
}

// A surcharge of 50.00 on sales of 1,000.00, then the total command when
// the sales have grown to 1,070.00.
class DBLoggerTotalTest : public DBLoggerTest {
 protected:
  void AdjustAndTotal() {
    state_->receiptTotals.gross = Int96(105000);
    SubtotalAdjustmentCommand adjust = MakeInternalCommand<SubtotalAdjustmentCommand>(0x1B, 0xB1);
    adjust.surcharge = Int96(5000);
    EXPECT_TRUE(Run(Internal(adjust)));
    state_->receiptTotals.gross = Int96(107000);
    EXPECT_TRUE(Run(Record(106, "", kAt + 5)));
  }
};

TEST_F(DBLoggerTotalTest, TheTotalCommandWritesTheNetSalesOfThatMoment) {
  EXPECT_TRUE(Run(Record(0, "", kAt)));
  AdjustAndTotal();
  EXPECT_EQ(Row("SELECT SubTotal, ValorAcrescimo, ValorDesconto, Total FROM CuponsFiscais"), "100000|5000|NULL|107000");
}

// On a passenger-ticket printer the same commands write the ticket's row.
TEST_F(DBLoggerTotalTest, TheTotalsAndTheEndOfAPassengerTicketGoToItsRow) {
  state_->identification.printerKind = 'B';
  EXPECT_TRUE(Run(Record(37, std::string(402, '\0'), kAt)));
  AdjustAndTotal();
  state_->receiptPaymentTotals.sumPaid = Int96(107000);
  EXPECT_TRUE(Run(Record(34, "BOA VIAGEM", kAt + 50, kAt + 55)));
  EXPECT_EQ(Row("SELECT SubTotal, ValorAcrescimo, ValorDesconto, Total, SomaPgto, TextoSuplementar FROM "
                "BilhetesPassagem"),
            "100000|5000|NULL|107000|107000|BOA VIAGEM");
  EXPECT_EQ(One("SELECT count(*) FROM CuponsFiscais"), "0");
  EXPECT_EQ(One("SELECT HoraTermino FROM Documentos"), "2024-03-15 09:00:55");
}

TEST_F(DBLoggerTest, NonFiscalEntriesTotalsAndConsumerFields) {
  state_->conCounts[28] = 4;
  state_->conCounts[29] = 5;
  state_->conCounts[4] = 6;
  // Totalizer 05 defined twice: the newer row.
  for (int i = 0; i < 2; ++i) {
    Insert("OperacoesNF", {{"Tipo", COleVariant("05")}, {"Descricao", COleVariant("RECEBIMENTO")}});
  }
  for (const char* entry : {"2900000000001050", "3000000000002000", "0500000000000100", "0600000000000100",
                            "0000000000000100", "3100000000000100"}) {
    auto r = Record(78, entry);
    EXPECT_TRUE(logger_->WriteNonFiscalEntry(r.get(), state_.get())) << entry;
  }

  // The totals and the consumer of a receipt row, set on a row the caller
  // holds: a surcharge of 1.50 on totals of 10.00.
  state_->receiptNonFiscalTotals.total[0] = Int96(100000);
  CDaoRecordset row(doc_->m_pDatabase);
  row.Open(dbOpenDynaset, "SELECT TOP 1 * FROM ComprovantesNF", dbAppendOnly);
  row.AddNew();
  row.SetFieldValue("contCOO", COleVariant(std::int32_t{7}));
  row.SetFieldValue("HoraInicio", COleVariant(COleDateTime(2024, 3, 15, 9, 0, 0)));
  auto totals = Record(185, std::string(50, '\0'));
  const Int96 surcharge(15000);
  std::memcpy(totals->command + 4, &surcharge, sizeof surcharge);
  logger_->WriteNonFiscalTotals(row, totals.get(), state_.get());
  auto consumer = Record(77);
  logger_->WriteConsumerFields(row, consumer.get(), state_.get());
  row.Update();
  row.Close();

  const std::string nextOf5 = One("SELECT max(IDRegOperacaoNF) FROM OperacoesNF WHERE Tipo = '05'");
  EXPECT_EQ(Query("SELECT contCOODoc, HoraInicioDoc, IDTipo, contCON, Valor FROM OperNFPorDocumento ORDER BY rowid"),
            (Rows{{"7", "1970-01-01 00:00:00", std::to_string(g_SangriaOperationId), "4", "105000"},
                  {"7", "1970-01-01 00:00:00", std::to_string(g_SuprimentoOperationId), "5", "200000"},
                  {"7", "1970-01-01 00:00:00", nextOf5, "6", "10000"}}));
  EXPECT_EQ(Row("SELECT SubTotal, ValorAcrescimo, ValorDesconto, Total, CNPJ_CPFConsumidor, Nome FROM ComprovantesNF"),
            "85000|15000|NULL|100000|NULL|NULL");
}

TEST_F(DBLoggerTest, TheEndOfANonFiscalReceiptClosesItsOwnRow) {
  state_->coo = 9;  // the last fiscal receipt is 7
  EXPECT_TRUE(Run(Record(0x4D, "", kAt)));  // writes the receipt's row
  state_->receiptPaymentTotals.sumPaid = Int96(20000);
  state_->receiptPaymentTotals.change = Int96(5000);
  EXPECT_TRUE(Run(Record(34, "", kAt + 20)));
  EXPECT_EQ(Row("SELECT SomaPgto, Troco, TextoSuplementar FROM ComprovantesNF"), "20000|5000|NULL");
  EXPECT_EQ(One("SELECT count(*) FROM CuponsFiscais"), "0");
}

// The command rows are kept by the logger and written a statement's worth
// at a time, before the next command begins: a refused command takes its
// own row back and leaves those of the commands before it; the rows are
// written in the commands' order whether a statement or the last flush
// wrote them. A flush that fails loses its rows: every later command and
// flush fails, so that the database cannot pass for complete.
TEST_F(DBLoggerTest, CommandRowsAreWrittenInBatchesInTheirOrderAndARefusedCommandTakesItsOwnBack) {
  const std::size_t kBatch = kDaoRowsPerAppend;
  Rows want;
  auto code = [](std::size_t i) { return static_cast<u8>(i % 2 == 0 ? 22 : 10); };
  auto command = [&](std::size_t i) { return Record(code(i), std::to_string(i), kAt + static_cast<u32>(i)); };
  auto stored = [&](std::size_t i) {
    char hex[32] = {};
    const std::string digits = std::to_string(i);
    for (std::size_t k = 0; k < digits.size(); ++k) std::snprintf(hex + 2 * k, 3, "%02X", digits[k]);
    const COleDateTime at(2024, 3, 15, 9, 0, static_cast<int>(i));
    return std::vector<std::string>{std::to_string(code(i)), platform::dao::FormatStoredDate(at), hex};
  };
  // A batch's worth of commands and the receipt that is refused among them
  // (its COO and start are taken by a row already there).
  Insert("CuponsFiscais", {{"contCOO", COleVariant(std::int32_t{7})},
                           {"HoraInicio", COleVariant(COleDateTime(2024, 3, 15, 9, 0, 0))}});
  for (std::size_t i = 0; i < kBatch; ++i) {
    if (i == 5) {
      EXPECT_FALSE(logger_->ProcessCommand(Record(0).get(), state_.get()));
    }
    EXPECT_TRUE(logger_->ProcessCommand(command(i).get(), state_.get())) << i;
    want.push_back(stored(i));
  }
  const std::string read = "SELECT id, start, hex(data) FROM AppTableA ORDER BY rowid";
  EXPECT_EQ(Query(read), Rows{});
  // The next command writes them before it begins.
  EXPECT_TRUE(logger_->ProcessCommand(command(kBatch).get(), state_.get()));
  EXPECT_EQ(Query(read), want);
  // A refused command after them takes only its own row.
  EXPECT_FALSE(logger_->ProcessCommand(Record(0).get(), state_.get()));
  EXPECT_TRUE(logger_->ProcessCommand(command(kBatch + 1).get(), state_.get()));
  EXPECT_TRUE(logger_->FlushCommandRows());
  want.push_back(stored(kBatch));
  want.push_back(stored(kBatch + 1));
  EXPECT_EQ(Query(read), want);

  // The table gone, the rows kept cannot be written.
  EXPECT_TRUE(logger_->ProcessCommand(command(kBatch + 2).get(), state_.get()));
  const std::size_t logged = Log().size();
  doc_->m_pDatabase->ExecInternal("DROP TABLE AppTableA", "test");
  EXPECT_FALSE(logger_->FlushCommandRows());
  EXPECT_GT(Log().size(), logged);  // the DAO error is reported
  EXPECT_FALSE(logger_->ProcessCommand(command(kBatch + 3).get(), state_.get()));
  EXPECT_FALSE(logger_->FlushCommandRows());
}

}  // namespace
