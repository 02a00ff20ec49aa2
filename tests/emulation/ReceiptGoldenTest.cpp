// Whole fiscal receipts run live through the harness: the exact printed text,
// assembled here from the formats of the item, subtotal, payment and closing
// lines, the totals of the state afterwards, and the same commands written
// into a dump and replayed through the section reader (live equals replay).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/EcfState.h"
#include "format/Int96.h"
#include "ReceiptTestKit.h"

namespace {

using namespace receipttest;

constexpr u32 kClock = 1710489600u;      // 15/03/2024 08:00:00, the harness's clock
const std::string kWhen = "15/03/2024 08:00:00";
constexpr u32 kClosed = kClock + 120;    // the end time given to the close
const std::string kClosedText = "15/03/2024 08:02:00";

// The one-line item form ends at column 56: the prefix, then the value
// right-aligned in what is left. Condensed lines print as their characters (the escape sequences have no
// text of their own); "G" ends every item value.
std::string Line(const std::string& text) { return text + kEnd; }

Int96 Cents(long long cents) { return Int96(cents * 100); }

LiveCommand Close(const std::string& message = "") { return LiveCommand::Code(0x22, message); }

TEST(ReceiptGolden, ItemsWithRatesADiscountACancellationASurchargeAndTwoPaymentsWithChange) {
  RecordingRun run;
  run.RunAccepted({
      Open(),
      Sell("7891234567890", "ARROZ TIPO 1", "01", 2, 1250),
      Sell("7890000000026", "FEIJAO CARIOCA", "02", 1, 800, 1000),  // 10 % off
      Sell("SRV01", "CORTE CABELO", "04", 1, 300),                  // ISSQN 5 %
      Sell("7890000000033", "OLEO DE SOJA", "01", 1, 650),
      CancelItem(4),
      StartClosing('a', 100),
      Pay(2, 2000),
      Pay(1, 2000),
  });
  const LiveStep close = run.Run(Close("OBRIGADO"), kClosed);
  EXPECT_EQ(close.reply, 0u);
  EXPECT_TRUE(close.totalsOk);

  const std::string expected =
      ReceiptHead(kWhen, 1, 1) + ColumnHead(true) +
      Line("001 7891234567890 ARROZ TIPO 1 2x12,50 T18,00% " + Right("25,00", 9) + "G") +
      // The discounted item takes the two-line form; the first line fills
      // the 48 columns and wraps.
      Line("002 7890000000026" + std::string(17, ' ') + "FEIJAO CARIOCA") +
      Line("         1 X 8,00       T12,00%   " + Right("8,00", 13) + "G") +
      Line("desconto   " + Right("10,00%", 11) + std::string(12, ' ') + Right("7,20", 13)) +
      Line("003 SRV01 CORTE CABELO 1 S05,00% " + Right("3,00", 23) + "G") +
      Line("004 7890000000033 OLEO DE SOJA 1 T18,00% " + Right("6,50", 15) + "G") +
      Line("cancelamento de item:004" + Right("-6,50", 23)) +
      kTotalRule +
      Line("Subtotal  R$" + std::string(17, ' ') + Right("35,20", 18)) +
      Line("acr\xE9scimo" + std::string(19, ' ') + Right("+1,00", 18) + "G") +
      kTotalRule +
      Line("TOTAL  R$" + std::string(20, ' ') + Right("36,20", 18)) +
      Line("Cartao Credito  " + std::string(14, ' ') + Right("20,00", 17)) +
      Line("Dinheiro        " + std::string(14, ' ') + Right("20,00", 17)) +
      Line("SOMA" + Right("40,00", 43)) +
      Line("TROCO  R$ " + Right("3,80", 37)) +
      Line("OBRIGADO") +
      Foot(4350, kClosedText);
  EXPECT_EQ(run.Document(), expected);

  const EcfState& s = run.Printer().State();
  EXPECT_EQ(s.coo, 1u);
  EXPECT_EQ(s.ccf, 1u);
  EXPECT_EQ(s.fiscalReceiptOpen, 0);
  EXPECT_EQ(s.lastReceiptClosed, 1);
  EXPECT_EQ(s.receiptItemCount, 4);
  EXPECT_EQ(s.grandTotal, Cents(4350));           // the cancelled item stays in the grand total
  EXPECT_EQ(s.receiptTotals.gross, Cents(4350));
  EXPECT_EQ(s.receiptTotals.dt, Cents(80));
  EXPECT_EQ(s.receiptTotals.canT, Cents(650));
  EXPECT_EQ(s.receiptTotals.at + s.receiptTotals.as, Cents(100));
  EXPECT_EQ(s.receiptTotals.GetNetSales(), Cents(3620));
  EXPECT_EQ(s.receiptTotals.GetPartialSum(), Cents(3620));
  EXPECT_EQ(s.dayFiscalTotals.GetNetSales(), Cents(3620));
  EXPECT_EQ(s.receiptPaymentTotals.amountDue, Cents(3620));
  EXPECT_EQ(s.receiptPaymentTotals.methodTotal[0], Cents(2000));
  EXPECT_EQ(s.receiptPaymentTotals.methodTotal[1], Cents(2000));
  EXPECT_EQ(s.receiptPaymentTotals.sumPaid, Cents(4000));
  EXPECT_EQ(s.receiptPaymentTotals.change, Cents(380));
  EXPECT_EQ(s.dayPaymentTotals.change, Cents(380));
  EXPECT_TRUE(s.VerifyTotals(0));

  const std::string live = run.Document();
  const LivePrinterProfile profile = run.Profile();
  const auto initial = run.Initial();
  const auto recorded = run.Recorded();
  run.End();
  EXPECT_EQ(ReplayThroughDump(profile, initial, recorded), live);
}

// Replays the run's commands through a dump and compares with what the live
// printer printed.
void ExpectReplayPrintsTheSame(RecordingRun& run) {
  const std::string live = run.Document();
  const LivePrinterProfile profile = run.Profile();
  const auto initial = run.Initial();
  const auto recorded = run.Recorded();
  run.End();
  EXPECT_EQ(ReplayThroughDump(profile, initial, recorded), live);
}

// '?' command: totalizer, unit price (9 digits, three decimals), quantity (7,
// three decimals), discount and surcharge (10 each, two decimals), 22 unused
// bytes, the unit, then code and description each ended by a zero.
LiveCommand SellExtended(const std::string& totalizer, long priceMils, long quantityMils, long discountCents,
                         long surchargeCents, const std::string& unit, const std::string& code,
                         const std::string& description) {
  std::string p = totalizer + Digits(priceMils, 9) + Digits(quantityMils, 7) + Digits(discountCents, 10) +
                  Digits(surchargeCents, 10) + std::string(22, ' ') + unit + code;
  p.push_back('\0');
  p += description;
  p.push_back('\0');
  return LiveCommand::Code('?', p);
}

TEST(ReceiptGolden, StepwiseSubtotalInstalmentsAndTheReceiptCancelledAfterItsClose) {
  RecordingRun run;
  run.RunAccepted({
      Open(),
      SellExtended("02", 10000, 2000, 0, 50, "KG", "ABC123", "QUEIJO MINAS"),  // 2 x 10.000 + 0.50
      LiveCommand::Code('g'),
      LiveCommand::Code('h', "A1000"),             // 10 % surcharge, pending
      LiveCommand::Code('i', "A"),                 // ... cancelled
      LiveCommand::Code('h', "d00000000000100"),   // 1.00 discount
      LiveCommand::Code('j'),
      LiveCommand::Code('Z', "03" + Digits(1950, 14) + "03" + "CHEQUE PRE"),
  });
  EXPECT_EQ(run.Run(Close(), kClosed).reply, 0u);
  run.Printer().SetClock(EcfTime(kClosed + 30));  // the cancellation comes after the close
  const LiveStep cancel = run.Run(LiveCommand::Code(0x0E), kClosed + 60);
  EXPECT_EQ(cancel.reply, 0u);
  EXPECT_TRUE(cancel.totalsOk);

  const std::string expected =
      ReceiptHead(kWhen, 1, 1) + ColumnHead(true) +
      // A surcharge takes the two-line form.
      Line("001 ABC123" + std::string(26, ' ') + "QUEIJO MINAS") +
      Line("       2KG X 10,00      T12,00%   ") +
      Line("acr\xE9scimo " + Right("+0,50", 12) + std::string(12, ' ') + Right("20,50", 13) + "G") +
      kTotalRule + Line("Subtotal  R$" + std::string(17, ' ') + Right("20,50", 18)) +
      Line("ACR\xC9SCIMO 10,00%" + std::string(11, ' ') + Right("2,05", 20) + "G") +
      Line("ACR\xC9SCIMO CANCELADO        " + Right("-2,05", 20)) +
      Line("DESCONTO" + std::string(20, ' ') + Right("-1,00", 19)) +
      kTotalRule + Line("TOTAL  R$" + std::string(20, ' ') + Right("19,50", 18)) +
      Line("Cheque          " + std::string(14, ' ') + Right("19,50", 17)) + Line("CHEQUE PRE") +
      Line("Parcelamento em 03 vezes") + Foot(2255, kClosedText) +
      // The cancellation of the closed receipt is a document of its own.
      ReceiptHead("15/03/2024 08:02:30", 1, 2) + Line("      CANCELAMENTO      ") + Line("") +
      Line("Cancelamento de Cupom Fiscal(CCF):        000001") +
      Line("COO do Cupom Fiscal cancelado:            000001") +
      Line("Valor Total da opera\xE7\xE3o  R$" + Right("19,50", 21)) +
      Line("Quantidade de CCD cancelados:               0000") +
      Line("Valor do desconto cancelado  R$ " + Right("1,00", 16)) + Foot(2255, "15/03/2024 08:03:00");
  EXPECT_EQ(run.Document(), expected);

  const EcfState& s = run.Printer().State();
  EXPECT_EQ(s.coo, 2u);
  EXPECT_EQ(s.cfc, 1);
  EXPECT_EQ(s.lastReceiptClosed, 0);
  EXPECT_EQ(s.grandTotal, Cents(2255));  // the cancelled surcharge counts in the grand total
  // The day keeps the gross; the cancellation totals hold all of it.
  EXPECT_EQ(s.dayFiscalTotals.gross, Cents(2255));
  EXPECT_EQ(s.dayFiscalTotals.canT, Cents(2255));
  EXPECT_EQ(s.dayFiscalTotals.dt, Cents(0));
  EXPECT_EQ(s.dayFiscalTotals.GetNetSales(), Cents(0));
  EXPECT_EQ(s.dayFiscalTotals.GetPartialSum(), Cents(0));
  EXPECT_EQ(s.dayPaymentTotals.sumPaid, Cents(0));
  EXPECT_EQ(s.dayPaymentTotals.methodTotal[2], Cents(0));
  EXPECT_TRUE(s.VerifyTotals(0));
  ExpectReplayPrintsTheSame(run);
}

// A passenger ticket: the trip lines, the fare and a fee, the passenger's
// notice at the close and the additional receipt.
TEST(ReceiptGolden, PassengerTicketWithItsAdditionalReceipt) {
  LivePrinterProfile profile;
  profile.printerKind = 'B';
  RecordingRun run(profile);
  const std::string ticket = std::string(3, ' ') + Pad("SAO PAULO", 40) + Pad("RIO DE JANEIRO", 40) +
                             Pad("VIA DUTRA", 160) + "150324093000" + "12" + "007" + "3" + "RJ";
  run.RunAccepted({
      LiveCommand::Code('%', ticket),
      Sell("1", "TARIFA SP-RJ", "01", 1, 9000),
      Sell("2", "TAXA EMBARQUE", "N ", 1, 500),
      StartClosing('a', 0),
      Pay(1, 9500),
  });
  EXPECT_EQ(run.Run(Close(), kClosed).reply, 0u);
  run.Printer().SetClock(EcfTime(kClosed + 30));  // the printer's clock stamps the additional receipt
  EXPECT_EQ(run.Run(LiveCommand::Code('U')).reply, 0u);
  EXPECT_EQ(run.Run(LiveCommand::Code('U')).reply, 68u);  // one additional receipt per receipt

  const std::string route = Pad("VIA DUTRA", 39);
  const std::string expected =
      ReceiptHead(kWhen, 1, 1) + Line("  BILHETE DE PASSAGEM   ") +
      Line(std::string(19, ' ') + "rodovi\xE1rio" + std::string(19, ' ')) +
      // The scope starts the route line, which runs past 48 columns and wraps.
      Line(("interestadual PERCURSO:" + route).substr(0, 48)) + Line(("interestadual PERCURSO:" + route).substr(48)) +
      Line("ORIG:" + Pad("SAO PAULO", 36) + "  UF:SP") + Line("DEST:" + Pad("RIO DE JANEIRO", 34) + "    UF:RJ") +
      Line("PLATAFORMA:007" + std::string(21, ' ') + "POLTRONA:12") + Line("DATA: 15/03/24 HORA: 09:30:00") +
      Line("TARIFA" + std::string(14, ' ') + "  R$" + "T18,00%   " + Right("90,00", 13) + "G") +
      Line("TAXA EMBARQUE" + std::string(7, ' ') + "  R$" + "   N1     " + Right("5,00", 13) + "G") +
      kTotalRule + Line("TOTAL  R$" + std::string(20, ' ') + Right("95,00", 18)) +
      Line("Dinheiro        " + std::string(14, ' ') + Right("95,00", 17)) + kRule + kEnd +
      Line("O PASSAGEIRO  MANTER\xC1  EM  SEU  PODER ESTE CUPOM") + Line("PARA FINS DE FISCALIZA\xC7\xC3O EM VIAGEM") +
      Foot(9500, kClosedText) +
      Line("CNPJ: 12.345.678/0001-95  ") + Line("IE:111.222.333.444     ") + Line("IM:98.765-4            ") +
      Line("    CUPOM ADICIONAL     ") + Line("CCF:000001" + std::string(28, ' ') + "COO:000001") +
      Line("PERCURSO:" + route) + Line("POLTRONA:12") +
      Line("FAB:TV000000000000000001    15/03/2024 08:02:30 ") +
      // Four feed lines and five more.
      kEnd + kEnd + kEnd + kEnd + kEnd + kEnd + kEnd + kEnd + kEnd;
  EXPECT_EQ(run.Document(), expected);
  EXPECT_EQ(run.Printer().State().receiptTotals.partial[kTotalizerN], Cents(500));
  EXPECT_EQ(run.Printer().State().lastReceiptClosed, 0);
  ExpectReplayPrintsTheSame(run);
}

// The printer of a model with "CONV_29_07", "REDUCED_ITEM_LINE" and
// "CONV_29_07_TRATAMENTO_ACR_DESC": the unit "UN", the short item number and
// totalizer, the rate legend at the close, and a discount percentage taken
// on the subtotal with its surcharge.
TEST(ReceiptGolden, ModelWithTheReducedItemLineAndTheAdjustmentTreatment) {
  LivePrinterProfile profile;
  profile.model = "RQ-9600 LN KZ";
  RecordingRun run(profile);
  run.RunAccepted({
      Open(),
      Sell("7891234567890", "ARROZ TIPO 1", "01", 2, 1250),
      LiveCommand::Code(0x20, " 10000500"),  // 10 % surcharge, then 5 % discount
      Pay(1, 3000),
  });
  EXPECT_EQ(run.Run(Close(), kClosed).reply, 0u);

  // 25.00 + 2.50 surcharge; the discount is 5 % of 27.50, cut to 1.37.
  const std::string expected =
      ReceiptHead(kWhen, 1, 1) + ColumnHead(true) +
      Line("1 7891234567890 ARROZ TIPO 1 2UNx12,50 T1 " + Right("25,00", 14) + "G") + kTotalRule +
      Line("Subtotal  R$" + std::string(17, ' ') + Right("25,00", 18)) +
      Line("acr\xE9scimo 10,00%" + std::string(11, ' ') + Right("+2,50", 20) + "G") +
      Line("desconto 05,00%" + std::string(12, ' ') + Right("-1,37", 20)) + kTotalRule +
      Line("TOTAL  R$" + std::string(20, ' ') + Right("26,13", 18)) +
      Line("Dinheiro        " + std::string(14, ' ') + Right("30,00", 17)) +
      Line("TROCO  R$ " + Right("3,87", 37)) + Line("T1=01T18,00% ") + Foot(2750, kClosedText, "RQ-9600 LN KZ");
  EXPECT_EQ(run.Document(), expected);
  const EcfState& s = run.Printer().State();
  EXPECT_EQ(s.receiptTotals.GetNetSales(), Cents(2613));
  EXPECT_EQ(s.receiptTotals.dt, Cents(137));
  EXPECT_EQ(s.receiptTotals.at, Cents(250));
  ExpectReplayPrintsTheSame(run);
}

// Without the treatment the same discount percentage is taken on the
// subtotal alone (5 % of 25.00); the item line is the ordinary one.
TEST(ReceiptGolden, ModelWithoutTheTreatmentTakesTheDiscountOnTheSubtotalAlone) {
  RecordingRun run;
  run.RunAccepted({
      Open(),
      Sell("7891234567890", "ARROZ TIPO 1", "01", 2, 1250),
      LiveCommand::Code(0x20, " 10000500"),
      Pay(1, 3000),
  });
  EXPECT_EQ(run.Run(Close(), kClosed).reply, 0u);
  const std::string expected =
      ReceiptHead(kWhen, 1, 1) + ColumnHead(true) +
      Line("001 7891234567890 ARROZ TIPO 1 2x12,50 T18,00% " + Right("25,00", 9) + "G") + kTotalRule +
      Line("Subtotal  R$" + std::string(17, ' ') + Right("25,00", 18)) +
      Line("acr\xE9scimo 10,00%" + std::string(11, ' ') + Right("+2,50", 20) + "G") +
      Line("desconto 05,00%" + std::string(12, ' ') + Right("-1,25", 20)) + kTotalRule +
      Line("TOTAL  R$" + std::string(20, ' ') + Right("26,25", 18)) +
      Line("Dinheiro        " + std::string(14, ' ') + Right("30,00", 17)) +
      Line("TROCO  R$ " + Right("3,75", 37)) + Foot(2750, kClosedText);
  EXPECT_EQ(run.Document(), expected);
  ExpectReplayPrintsTheSame(run);
}

}  // namespace
