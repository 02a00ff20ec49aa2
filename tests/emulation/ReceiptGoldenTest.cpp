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

}  // namespace
