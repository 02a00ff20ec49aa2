// The rows of the documents that undo, accompany or stand beside receipts,
// fed to the logger one command at a time with the state set by hand:
// receipt cancellations and payment reversals, non-fiscal receipts and
// their cancellation, management reports with their text, and credit and
// debit vouchers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DBLoggerFixture.h"
#include "emulation/DocumentHelpers.h"
#include "state/CommandReplayBuffer.h"

namespace {

using testsupport::DBLoggerFixture;
using Rows = DBLoggerFixture::Rows;
// Stands for 2024-03-15 09:00:00 in the expected rows. Offsets are seconds, so kAt + 300 reads
// back as 09:05:00.
constexpr u32 kAt = DBLoggerFixture::kAt;

// Adds helpers for the state that the logger reads beside the command record. Counters are set
// before the record is run, because the rows take their numbers from the state at that moment. The
// COO is 7 until a test changes it.
class DBLoggerDocumentsTest : public DBLoggerFixture {
 protected:
  // Puts a 12-byte amount at a byte offset of the scratch area, so offsets 4, 16 and 28 are three
  // amounts in a row. Amounts have four decimals: 250000 is 25.00.
  void Scratch(std::size_t at, i64 amount) {
    const Int96 v(amount);
    std::memcpy(state_->GetReceiptScratch() + at, &v, sizeof v);
  }
  void Method(const char* tipo, const char* name) {
    Insert("MeiosPgto", {{"Tipo", COleVariant(tipo)}, {"Descricao", COleVariant(name)}});
  }
  // An open receipt of the state's COO, as the receipt handlers write it.
  void OpenReceipt(u32 start = kAt) {
    // A later cancellation is judged against receiptCoo: while it equals the state's COO, the
    // receipt counts as in progress.
    state_->receiptCoo = state_->coo;
    ASSERT_TRUE(Run(Record(0, "", start)));
  }
};

// --- receipt cancellations ---------------------------------------------------

TEST_F(DBLoggerDocumentsTest, CancellingTheReceiptInProgressEndsItsOwnRows) {
  state_->grandTotal = Int96(12345600);  // 1,234.56
  OpenReceipt();
  // The COO is still 7, so the cancellation ends the receipt's own Documentos row. HoraTermino
  // takes the command's end, kAt + 60, and not its start, kAt + 50.
  EXPECT_TRUE(Run(Record(14, "", kAt + 50, kAt + 60)));
  EXPECT_EQ(Query("SELECT contCOO, TipoDocumento, HoraTermino, TotalizadorGeral FROM Documentos"),
            (Rows{{"7", "0", "2024-03-15 09:01:00", "QQQQQQQQQQQQWERTYU"}}));
  EXPECT_EQ(One("SELECT Cancelado FROM CuponsFiscais"), "1");
  EXPECT_EQ(One("SELECT count(*) FROM CF_BP_CanceladosAPosteriori"), "0");
}

TEST_F(DBLoggerDocumentsTest, CancellingAClosedReceiptIsADocumentOfItsOwn) {
  OpenReceipt();
  // The cancellation takes the next COO; two vouchers went with the
  // receipt.
  state_->coo = 8;
  state_->ccf = 4;
  state_->cfc = 2;
  // The row holds half of this count: 4 gives 2 vouchers.
  state_->ccdPairsAfterReceipt = 4;
  Scratch(4, 250000);
  Scratch(16, 1000);
  Scratch(28, 500);
  EXPECT_TRUE(Run(Record(14, "", kAt + 300, kAt + 310)));
  EXPECT_EQ(Query("SELECT contCOO, TipoDocumento FROM Documentos ORDER BY contCOO"), (Rows{{"7", "0"}, {"8", "14"}}));
  EXPECT_EQ(Row("SELECT * FROM CF_BP_CanceladosAPosteriori"),
            "8|2024-03-15 09:05:00|4|7|NULL|2|2|250000|1000|500|NULL");
  EXPECT_EQ(One("SELECT Cancelado FROM CuponsFiscais WHERE contCOO = 7"), "1");
}

TEST_F(DBLoggerDocumentsTest, ACancelledTicketIsMarkedOnTheTicketTable) {
  // With kind 'B' the cancelled mark goes to BilhetesPassagem instead of CuponsFiscais, and
  // TipoImpressora holds the character code, 66.
  state_->identification.printerKind = 'B';
  Insert("BilhetesPassagem", {{"contCOO", COleVariant(std::int32_t{7})},
                              {"HoraInicio", COleVariant(COleDateTime(2024, 3, 15, 9, 0, 0))}});
  state_->coo = 8;
  EXPECT_TRUE(Run(Record(14, "", kAt + 300)));
  EXPECT_EQ(One("SELECT TipoImpressora FROM CF_BP_CanceladosAPosteriori"), "66");
  EXPECT_EQ(One("SELECT Cancelado FROM BilhetesPassagem WHERE contCOO = 7"), "1");
}

TEST_F(DBLoggerDocumentsTest, ACancellationWithoutItsReceiptInTheDatabaseChangesNothing) {
  // A report whose range began inside the receipt: no Documentos row.
  EXPECT_TRUE(Run(Record(14, "", kAt, kAt + 10)));
  // The missing Documentos row is not an error: Run succeeds and the command itself is still kept
  // in AppTableA.
  EXPECT_EQ(One("SELECT count(*) FROM Documentos"), "0");
  EXPECT_EQ(One("SELECT count(*) FROM AppTableA"), "1");
}

// --- payment reversals -------------------------------------------------------

std::string Reversal(const char* from, const char* to, const char* amount) {
  // The 48 bytes less ESC and the command number leave 46: source name at 0, target name at 16, 14
  // digits at 32, which end exactly at byte 46. Names shorter than 16 keep the spaces behind them;
  // a longer one would run into the next field.
  std::string c(48 - 2, ' ');
  std::memcpy(&c[0], from, std::strlen(from));
  std::memcpy(&c[16], to, std::strlen(to));
  std::memcpy(&c[32], amount, 14);
  return c;
}

TEST_F(DBLoggerDocumentsTest, AReversalMovesTheAmountBetweenTheNewestDefinitionsOfBothMethods) {
  // Index 1 corresponds to Tipo "02": Tipo is the zero-based index plus one, in two digits. The
  // name is padded to the field's 16 bytes, the same form it has in the command.
  std::memcpy(state_->paymentMethods[1].name, "Cartao Credito  ", 16);
  Method("02", "Cartao Credito");
  Method("02", "Cartao Credito");  // reprogrammed: the newer row is in force
  state_->gnf = 12;
  state_->coo = 9;
  // The digits carry two decimals and the tables four: 00000000001000 is 10.00, stored as 1000 *
  // 100 = 100000.
  EXPECT_TRUE(Run(Record(74, Reversal("Dinheiro", "Cartao Credito", "00000000001000"), kAt, kAt + 5)));
  EXPECT_EQ(Row("SELECT contCOO, HoraInicio, contGNF, TipoOrigem, TipoDestino, Valor, COODoDocumento FROM Estornos"),
            "9|2024-03-15 09:00:00|12|" + std::to_string(g_CashPaymentMethodId) + "|" +
                Id("MeiosPgto", "IDRegMeioPgto", "Tipo = '02'") + "|100000|7");
  EXPECT_EQ(One("SELECT TipoDocumento FROM Documentos"), "74");
}

TEST_F(DBLoggerDocumentsTest, AReversalBeforeAnyFiscalReceiptNamesTheLastNonFiscalOne) {
  // A receiptCoo of 0 stands for no fiscal receipt so far, and the row then names nonFiscalCoo.
  state_->receiptCoo = 0;
  state_->nonFiscalCoo = 5;
  EXPECT_TRUE(Run(Record(74, Reversal("Dinheiro", "Dinheiro", "00000000000500"))));
  EXPECT_EQ(One("SELECT COODoDocumento FROM Estornos"), "5");
}

TEST_F(DBLoggerDocumentsTest, AReversalToAnUnknownMethodKeepsOnlyItsDocumentRow) {
  EXPECT_TRUE(Run(Record(74, Reversal("Dinheiro", "Cheque", "00000000001000"))));
  EXPECT_EQ(One("SELECT count(*) FROM Estornos"), "0");
  EXPECT_EQ(One("SELECT count(*) FROM Documentos"), "1");
}

// --- non-fiscal receipts -----------------------------------------------------

TEST_F(DBLoggerDocumentsTest, ANonFiscalReceiptOpensItsRowsAndTakesItsEntriesAndTotals) {
  state_->coo = 9;
  state_->gnf = 3;
  state_->nonFiscalCoo = 9;
  EXPECT_TRUE(Run(Record(77, "", kAt)));  // no consumer data
  // The definition must exist before command 78 runs, since the entry row refers to it by its id.
  // Type 01 uses conCounts[0], hence the 4 expected below.
  Insert("OperacoesNF", {{"Tipo", COleVariant("01")}, {"Descricao", COleVariant("RECEBIMENTO")}});
  state_->conCounts[0] = 4;
  EXPECT_TRUE(Run(Record(78, "01" "00000000001000", kAt + 5)));
  state_->receiptNonFiscalTotals.total[0] = Int96(100000);
  auto closing = Record(185, std::string(50, '\0'), kAt + 10);
  EXPECT_TRUE(Run(*closing));
  // Command 77 is filed as document type 240, not under its own number.
  EXPECT_EQ(Row("SELECT contCOO, TipoDocumento FROM Documentos"), "9|240");
  EXPECT_EQ(Row("SELECT contCOO, HoraInicio, contGNF, CNPJ_CPFConsumidor, Nome, Endereco, Total FROM ComprovantesNF"),
            "9|2024-03-15 09:00:00|3|NULL|NULL|NULL|100000");
  EXPECT_EQ(Row("SELECT IDTipo, contCON, Valor FROM OperNFPorDocumento"),
            Id("OperacoesNF", "IDRegOperacaoNF", "Tipo = '01'") + "|4|100000");
  // A closing start without the receipt's row writes nothing.
  state_->coo = 10;
  EXPECT_TRUE(Run(*closing));
  EXPECT_EQ(One("SELECT count(*) FROM ComprovantesNF"), "1");
}

// Command 25 as the emulation leaves it: the record, and its pieces in the
// receipt scratch area.
struct SingleCommand {
  std::string parameters;  // after ESC 25
  std::string entry;       // the 16 bytes after ESC 'N'
  int payments;            // replayed payment pieces
};

class SingleCommandReceipt : public DBLoggerDocumentsTest {
 protected:
  // Lays out the pieces at fixed offsets: ESC 'M' at 16, ESC 'N' at 18 with its entry at 20, ESC
  // 185 at 36, and payments from 88 in steps of 100. Clearing 88 + 400 = 488 bytes covers four
  // payments and removes those of an earlier case. The entry must have at least 16 bytes. The COO
  // is reset to 9, so a test that wants another number sets it afterwards.
  void Prepare(const SingleCommand& c) {
    u8* s = state_->GetReceiptScratch();
    std::memset(s, 0, 88 + 100 * 4);
    s[16] = 0x1B;
    s[17] = 'M';
    s[18] = 0x1B;
    s[19] = 'N';
    std::memcpy(s + 20, c.entry.data(), 16);
    s[36] = 0x1B;
    s[37] = 185;
    for (int i = 0; i < c.payments; ++i) {
      PaymentCommand p = MakeInternalCommand<PaymentCommand>(0x1B, 0xB2);
      p.methodIndex = 0;
      p.amount = Int96(10000 * (i + 1));
      std::memcpy(s + 88 + 100 * i, &p, sizeof p);
    }
    state_->coo = 9;
    state_->gnf = 3;
  }
};


TEST_F(SingleCommandReceipt, WritesEveryRowOfTheReceiptFromItsPieces) {
  // After the 16-byte entry a payment takes 30 bytes of the record: 60 spaces make two, while 29
  // fall one short and must give none. The lengths named in the cases count ESC and the command
  // number too: 2 + 16 + 60 = 78.
  const struct {
    const char* what;
    SingleCommand c;
    std::int32_t entryType;
    int paymentRows;
  } kCases[] = {
      {"Sangria, no payment (18 bytes)", {"29" "00000000001000", "29" "00000000001000", 0}, g_SangriaOperationId, 0},
      {"Suprimento, 47 bytes: no whole payment",
       {"30" "00000000001000" + std::string(29, ' '), "30" "00000000001000", 0}, g_SuprimentoOperationId, 0},
      {"two payments (78 bytes)", {"29" "00000000003000" + std::string(60, ' '), "29" "00000000003000", 2},
       g_SangriaOperationId, 2},
  };
  u32 n = 0;
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    Prepare(k.c);
    const u32 coo = 9 + n;
    // Must follow Prepare, which sets the COO to 9. The cases get COO 9, 10 and 11 and start 100
    // seconds apart, so the queries can pick out the rows of one case.
    state_->coo = coo;
    state_->receiptNonFiscalTotals.sangria = Int96(10000);  // the receipt's total
    ASSERT_TRUE(Run(Record(25, k.c.parameters, kAt + 100 * n, kAt + 100 * n + 20)));
    const std::string where = " WHERE contCOO = " + std::to_string(coo);
    EXPECT_EQ(Row("SELECT TipoDocumento, HoraTermino FROM Documentos" + where),
              "240|" + Query("SELECT datetime(" + std::to_string(kAt + 100 * n + 20) + ", 'unixepoch')")[0][0]);
    // The expected Total is the 10000 set in the state's totals, although the entries say 10.00 or
    // 30.00, that is 100000 or 300000.
    EXPECT_EQ(Row("SELECT contGNF, Nome, Total FROM ComprovantesNF" + where), "3|NULL|10000");
    EXPECT_EQ(One("SELECT IDTipo FROM OperNFPorDocumento WHERE contCOODoc = " + std::to_string(coo)),
              std::to_string(k.entryType));
    EXPECT_EQ(One("SELECT count(*) FROM PgtosPorDocumento WHERE contCOODoc = " + std::to_string(coo)),
              std::to_string(k.paymentRows));
    ++n;
  }
  EXPECT_EQ(Query("SELECT Valor FROM PgtosPorDocumento ORDER BY Valor"), (Rows{{"10000"}, {"20000"}}));
}

TEST_F(SingleCommandReceipt, AnEntryWithoutADefinitionStillWritesTheReceipt) {
  Prepare({"05" "00000000001000", "05" "00000000001000", 0});
  EXPECT_TRUE(Run(Record(25, "05" "00000000001000")));
  // Without a definition for type 05 the entry row is left out, but the receipt row stays and Run
  // still succeeds.
  EXPECT_EQ(One("SELECT count(*) FROM ComprovantesNF"), "1");
  EXPECT_EQ(One("SELECT count(*) FROM OperNFPorDocumento"), "0");
}

TEST_F(SingleCommandReceipt, AReceiptRowThatCannotBeStoredTakesItsPiecesBack) {
  Prepare({"29" "00000000001000", "29" "00000000001000", 0});
  // A row with the same COO and start time is already there, so storing the receipt fails. The
  // zero counts below show that the document row, the entry row and the command row do not outlive
  // that failure.
  Insert("ComprovantesNF", {{"contCOO", COleVariant(std::int32_t{9})},
                            {"HoraInicio", COleVariant(COleDateTime(2024, 3, 15, 9, 0, 0))}});
  // The same receipt again breaks the table's key.
  EXPECT_FALSE(Run(Record(25, "29" "00000000001000", kAt)));
  EXPECT_EQ(One("SELECT count(*) FROM Documentos"), "0");
  EXPECT_EQ(One("SELECT count(*) FROM OperNFPorDocumento"), "0");
  EXPECT_EQ(One("SELECT count(*) FROM AppTableA"), "0");
}

TEST_F(DBLoggerDocumentsTest, ANonFiscalCancellationMarksTheReceiptAndOnlyAfterItsEndIsADocument) {
  state_->coo = 9;
  state_->gnf = 3;
  state_->nonFiscalCoo = 9;
  state_->nonFiscalGnf = 3;
  EXPECT_TRUE(Run(Record(77, "", kAt)));
  // Cancelled while open: the receipt's own COO.
  EXPECT_TRUE(Run(Record(81, "", kAt + 20)));
  // COO 9 equals nonFiscalCoo, so the receipt counts as open: its row is marked and no document is
  // added.
  EXPECT_EQ(One("SELECT Cancelado FROM ComprovantesNF"), "1");
  EXPECT_EQ(One("SELECT count(*) FROM Documentos"), "1");
  EXPECT_EQ(One("SELECT count(*) FROM CNFCanceladosAPosteriori"), "0");

  // A second receipt, cancelled after its end, with two linked vouchers.
  state_->coo = 10;
  state_->gnf = 4;
  state_->nonFiscalCoo = 10;
  state_->nonFiscalGnf = 65540;  // the cancellation keeps its low 16 bits
  EXPECT_TRUE(Run(Record(77, "", kAt + 60)));
  state_->coo = 11;
  state_->gnf = 5;
  state_->ccdPairsAfterReceipt = 4;
  Scratch(4, 150000);
  Scratch(16, 2500);
  EXPECT_TRUE(Run(Record(81, "", kAt + 120)));
  EXPECT_EQ(Query("SELECT contCOO, TipoDocumento FROM Documentos ORDER BY contCOO"),
            (Rows{{"9", "240"}, {"10", "240"}, {"11", "81"}}));
  // In order: own COO 11, start, GNF 5, cancelled COO 10, cancelled GNF 65540 - 65536 = 4, half of
  // the voucher count 4 = 2, then the amounts from scratch offsets 4 and 16.
  EXPECT_EQ(Row("SELECT * FROM CNFCanceladosAPosteriori"), "11|2024-03-15 09:02:00|5|10|4|2|150000|2500");
  EXPECT_EQ(Query("SELECT contCOO, Cancelado FROM ComprovantesNF ORDER BY contCOO"), (Rows{{"9", "1"}, {"10", "1"}}));
}

TEST_F(DBLoggerDocumentsTest, AnAdditionalCopyMarksTheRowOfTheLastReceiptsCoo) {
  state_->coo = 7;
  EXPECT_TRUE(Run(Record(77, "", kAt)));
  // The copy runs under COO 8 while the receipt's row has COO 7, so the current COO cannot be what
  // finds the row.
  state_->coo = 8;
  EXPECT_TRUE(Run(Record(91, "", kAt + 30)));
  EXPECT_EQ(One("SELECT ComprovanteAdicional FROM ComprovantesNF"), "1");
}

// --- management reports ------------------------------------------------------

TEST_F(DBLoggerDocumentsTest, AReportTakesTheNewestDefinitionOfItsTypeAndCollectsItsText) {
  Insert("TiposRelGerenciais", {{"Tipo", COleVariant("07")}, {"Nome", COleVariant("CAIXA")}});
  Insert("TiposRelGerenciais", {{"Tipo", COleVariant("07")}, {"Nome", COleVariant("CAIXA 2")}});
  state_->coo = 12;
  state_->gnf = 4;
  state_->grg = 2;
  // Type 07 reads index 6. The value is kept as a signed 16-bit number: 40000 - 65536 = -25536.
  state_->cerCounts[6] = 40000;  // a counter above 32,767 reads negative
  EXPECT_TRUE(Run(Record(83, "07", kAt)));
  // Text is refused while neither a report nor a voucher is open, so the flag is set before the
  // first command 67.
  state_->managementReportOpen = 1;
  // An empty text leaves the field Null (no text field takes an empty
  // text) and keeps the command.
  EXPECT_TRUE(Run(Record(67, "", kAt + 2)));
  EXPECT_EQ(One("SELECT TextoRelatorio FROM RelatoriosGerenciais"), "NULL");
  for (const char* text : {"A", "B", "C\r\n"}) EXPECT_TRUE(Run(Record(67, text, kAt + 5)));
  EXPECT_TRUE(Run(Record(21, "", kAt + 10, kAt + 40)));
  EXPECT_EQ(Row("SELECT * FROM RelatoriosGerenciais"),
            "12|2024-03-15 09:00:00|4|2|-25536|" + Id("TiposRelGerenciais", "IDRegRelGerencial", "Tipo = '07'") +
                "|ABC\r\n");
  // The end is the end time of the command.
  EXPECT_EQ(Row("SELECT TipoDocumento, HoraTermino FROM Documentos"), "83|2024-03-15 09:00:40");
}

TEST_F(DBLoggerDocumentsTest, AReportOfAnUnknownTypeKeepsOnlyItsDocumentRow) {
  // No definition of type 05; type digits 00 ask for Tipo "256".
  EXPECT_TRUE(Run(Record(83, "05", kAt)));
  EXPECT_TRUE(Run(Record(83, "00", kAt + 1)));
  state_->managementReportOpen = 1;
  // The report counts as open but has no row to take the text; Run succeeds all the same.
  EXPECT_TRUE(Run(Record(67, "TEXT", kAt + 5)));
  EXPECT_EQ(One("SELECT count(*) FROM Documentos"), "2");
  EXPECT_EQ(One("SELECT count(*) FROM RelatoriosGerenciais"), "0");
}

TEST_F(DBLoggerDocumentsTest, TheSingleCommandReportOpensTypeOneWithItsFirstText) {
  state_->managementReportOpen = 1;  // as the printer left it
  // Command 20 does the work of 83 and 67 in one run: a document of type 83, a report of Tipo 01
  // and its text.
  EXPECT_TRUE(Run(Record(20, "FECHAMENTO\n", kAt)));
  EXPECT_EQ(Row("SELECT TipoDocumento FROM Documentos"), "83");
  EXPECT_EQ(Row("SELECT t.Tipo, r.TextoRelatorio FROM RelatoriosGerenciais r JOIN TiposRelGerenciais t "
                "ON t.IDRegRelGerencial = r.IDTipo"),
            "01|FECHAMENTO\n");
  // Only the replayed command's own AppTableA row.
  EXPECT_EQ(Query("SELECT id FROM AppTableA"), (Rows{{"20"}}));
}

TEST_F(DBLoggerDocumentsTest, TextGoesToTheOpenVoucherBeforeAReportAndNowhereElse) {
  EXPECT_TRUE(Run(Record(83, "01", kAt)));
  Insert("DebitoCredito", {{"contCOO", COleVariant(std::int32_t{7})},
                           {"HoraInicio", COleVariant(COleDateTime(2024, 3, 15, 9, 1, 0))}});
  state_->managementReportOpen = 1;
  // Both flags are set, which tests the order of choice: the voucher takes the text and the
  // report's field stays Null.
  state_->ccdOpen = 1;
  EXPECT_TRUE(Run(Record(67, "AUTORIZADO\n", kAt + 70)));
  EXPECT_EQ(One("SELECT TextoAdministradora FROM DebitoCredito"), "AUTORIZADO\n");
  EXPECT_EQ(One("SELECT TextoRelatorio FROM RelatoriosGerenciais"), "NULL");
  // Neither open: the command is not kept.
  state_->managementReportOpen = 0;
  state_->ccdOpen = 0;
  EXPECT_FALSE(Run(Record(67, "LOST\n", kAt + 80)));
  // The one row is that of the first text; the refused one adds none.
  EXPECT_EQ(One("SELECT count(*) FROM AppTableA WHERE id = 67"), "1");
}

// --- credit and debit vouchers -----------------------------------------------

class VoucherTest : public DBLoggerDocumentsTest {
 protected:
  // The internal voucher command as the emulation leaves it in the replay
  // buffer.
  void Voucher(u8 method, i64 amount, i64 purchase, u8 base, u8 instalments, bool reversal,
               const std::string& name = "") {
    // Fields are written by byte offset into the shared buffer. The memset first clears what an
    // earlier voucher left, such as a longer name or the reversal mark. The two amounts take 12
    // bytes each, at 12 and 24, and the instalment count follows at 36.
    u8* v = reinterpret_cast<u8*>(&g_CommandReplayBuffer.internalCommand);
    std::memset(v, 0, sizeof g_CommandReplayBuffer.internalCommand);
    v[0] = 0x1B;
    v[1] = 179;
    v[4] = base;
    v[5] = method;
    const Int96 a(amount);
    const Int96 p(purchase);
    std::memcpy(v + 12, &a, sizeof a);
    std::memcpy(v + 24, &p, sizeof p);
    v[36] = instalments;
    std::memcpy(v + 71, name.data(), name.size());
    v[181] = reversal ? 1 : 0;
    // Set at each call, so a test of the second copy must clear it after Voucher and before
    // RunVoucher.
    g_CcdFirstCopyCurrent = 1;
  }
  // Copies the internal command into a record, so Voucher must have filled the buffer first. The
  // 184 bytes reach past the reversal mark at 181.
  bool RunVoucher(u32 at = kAt) {
    auto r = std::make_unique<CommandRecord>();
    std::memcpy(r->command, &g_CommandReplayBuffer.internalCommand, 184);
    r->length = 184;
    r->time = EcfTime(at);
    return Run(*r);
  }
};

TEST_F(VoucherTest, AVoucherOfAnInstalmentTakesTheNewestMethodAndItsLink) {
  Method("03", "Cartao Debito");
  Method("03", "Cartao Debito");
  state_->coo = 1000;
  state_->gnf = 20;
  state_->cdc = 3;
  // Method index 2 selects Tipo "03". The 12-character name comes back padded with 18 spaces to
  // 30, and the linked COO is 999, one less than the voucher's own.
  Voucher(2, 50000, 200000, 2, 4, false, "MARIA SANTOS");  // 12 characters
  EXPECT_TRUE(RunVoucher());
  EXPECT_EQ(Row("SELECT contCOO, HoraInicio, contCOOVinculado, contCDC, contGNF, CNPJ_CPFConsumidor, Nome, "
                "Endereco, FormaPgto, NumeroVia, ValorCompra, ValorPgto, ParcelaAtual, NumeroParcelas, Estorno, "
                "ValorEstorno FROM DebitoCredito"),
            "1000|2024-03-15 09:00:00|999|3|20|NULL|MARIA SANTOS" + std::string(18, ' ') + "|NULL|" +
                Id("MeiosPgto", "IDRegMeioPgto", "Tipo = '03'") + "|1|200000|50000|3|4|0|NULL");
  EXPECT_EQ(One("SELECT TipoDocumento FROM Documentos"), "179");
}

TEST_F(VoucherTest, AReversalAndASecondCopy) {
  Method("02", "Cartao Credito");
  Voucher(1, 50000, 200000, 0, 0, true);
  g_CcdFirstCopyCurrent = 0;
  EXPECT_TRUE(RunVoucher());
  // For a reversal the amount lands in ValorEstorno, and the purchase and payment columns stay
  // Null although 200000 was given as the purchase.
  EXPECT_EQ(Row("SELECT NumeroVia, ValorCompra, ValorPgto, ParcelaAtual, NumeroParcelas, Estorno, ValorEstorno "
                "FROM DebitoCredito"),
            "2|NULL|NULL|NULL|NULL|1|50000");
}

TEST_F(VoucherTest, AVoucherWithoutInstalmentsOrProgrammedMethod) {
  Method("02", "Cartao Credito");
  // An instalment count of 0 leaves both instalment columns Null instead of storing zeros.
  Voucher(1, 50000, 50000, 0, 0, false);
  EXPECT_TRUE(RunVoucher());
  EXPECT_EQ(Row("SELECT ParcelaAtual, NumeroParcelas, Estorno FROM DebitoCredito"), "NULL|NULL|0");
  // A method without a MeiosPgto row: the document row only.
  state_->coo = 8;
  // Index 5 would need Tipo "06". The single DebitoCredito row counted below is therefore the
  // first voucher's, while Documentos has a row for both.
  Voucher(5, 50000, 50000, 0, 0, false);
  EXPECT_TRUE(RunVoucher(kAt + 60));
  EXPECT_EQ(One("SELECT count(*) FROM DebitoCredito"), "1");
  EXPECT_EQ(One("SELECT count(*) FROM Documentos"), "2");
}

}  // namespace
