// The document collectors fed by a replay: a scripted shop day run live on
// the emulated printer and recorded into a dump; the dump's commands
// replayed into the register manager give the receipts, items, payments and
// other documents that the live run booked.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cotepe/RegManager.h"
#include "fixtures/ShopScript.h"
#include "fixtures/TempDir.h"
#include "platform/ModuleState.h"
#include "cotepe/RegReplay.h"

namespace {

using cotepetest::ReadRecords;
using cotepetest::Text;

class RegReceipts : public ::testing::Test {
 protected:
  void TearDown() override { platform::ResetModuleState(); }

  // Runs the script live into a dump and replays the dump into manager_.
  void RunAndReplay(const std::string& script) {
    std::vector<testsupport::ScriptCommand> commands;
    testsupport::ScriptError bad;
    ASSERT_TRUE(testsupport::ParseShopScript(script, &commands, &bad)) << bad.Text();
    testsupport::ShopRunOptions options;
    options.keepDocuments = true;
    std::string error;
    dump_ = dir_.File("day.mfd");
    ASSERT_TRUE(testsupport::RunShopScript(commands, dump_, options, &result_, &error)) << error;
    ASSERT_TRUE(result_.refusals.empty()) << "line " << result_.refusals[0].line << " refused with "
                                          << result_.refusals[0].reply;
    platform::ResetModuleState();
    manager_.Reset();
    ASSERT_TRUE(cotepetest::CollectFiscalMemoryOf(manager_, dump_));
    ASSERT_TRUE(cotepetest::ReplayIntoManager(manager_, dump_, &error)) << error;
  }

  testsupport::TempDir dir_;
  std::string dump_;
  testsupport::ShopRunResult result_;
  CRegManager manager_;
};

// A day of the default shop (rates 01 T18.00, 02 T12.00, 03 T07.00,
// 04 S05.00; methods 01 Dinheiro, 02 Cartao Credito): a receipt with a
// buyer, an ICMS and an ISSQN item (10 % off), a subtotal discount of 1.00
// and two payments with change; a receipt with a cancelled item and a 10 %
// surcharge; a receipt cancelled after it closed; a non-fiscal receipt; an
// X reading, a management report and the Z reduction.
const char kDay[] =
      "day 15/03/2024\n"
      "08:00:00 open 123.456.789-09 \"FULANO DE TAL\"\n"
      "08:00:10 sell 7891000100103 \"ARROZ 5KG\" 01 2 12.50\n"
      "08:00:20 sell SRV01 \"CONSERTO\" 04 1 30.00 10%\n"
      "08:00:30 discount 1.00\n"
      "08:00:40 pay 01 20.00\n"
      "08:00:50 pay 02 40.00\n"
      "08:01:00 close\n"
      "08:10:00 open\n"
      "08:10:10 sell 789 \"FEIJAO\" 02 1 8.00\n"
      "08:10:20 sell 790 \"OLEO\" 03 3 6.50\n"
      "08:10:25 raw 0x1F \"0001\"\n"
      "08:10:30 surcharge 10%\n"
      "08:10:40 pay 01 30.00\n"
      "08:10:50 close\n"
      "08:20:00 open\n"
      "08:20:10 sell 791 \"SABAO\" 01 1 5.00\n"
      "08:20:15 subtotal\n"
      "08:20:17 total\n"
      "08:20:20 pay 01 5.00\n"
      "08:20:30 close\n"
      "08:20:40 cancel\n"
      "08:30:00 nonfiscal-open\n"
      "08:30:10 nonfiscal-entry 01 10.00\n"
      "08:30:20 nonfiscal-subtotal\n"
      "08:30:25 nonfiscal-total\n"
      "08:30:30 pay 01 10.00\n"
      "08:30:40 close\n"
      "09:00:00 x\n"
      "19:00:00 report 02\n"
      "19:00:05 text \"FECHAMENTO\\n\"\n"
      "19:00:10 end-document\n"
      "20:00:00 z\n";

// Sum of the amounts of the items of a totalizer code that stand.
Int96 ItemsOf(const std::vector<CotepeItemRecord>& items, const std::string& code) {
  Int96 sum(0);
  for (const CotepeItemRecord& i : items) {
    if (i.cancelled == 'N' && Text(i.totalizer) == code) sum += i.amount;
  }
  return sum;
}

TEST_F(RegReceipts, AScriptedDayBecomesItsDocumentItemAndPaymentRecords) {
  RunAndReplay(kDay);
  const auto cf = ReadRecords<CotepeDocumentRecord>(manager_.WorkFilePath(kCotepeFileCF));
  const auto vi = ReadRecords<CotepeItemRecord>(manager_.WorkFilePath(kCotepeFileVI));
  const auto mp = ReadRecords<CotepePaymentRecord>(manager_.WorkFilePath(kCotepeFileMP));
  ASSERT_EQ(cf.size(), 3u);
  ASSERT_EQ(vi.size(), 5u);
  ASSERT_EQ(mp.size(), 5u);
  // Back to back, no header.
  EXPECT_EQ(testsupport::ReadFileBytes(manager_.WorkFilePath(kCotepeFileCF)).size(), 3u * 158);
  EXPECT_EQ(testsupport::ReadFileBytes(manager_.WorkFilePath(kCotepeFileVI)).size(), 5u * 284);
  EXPECT_EQ(testsupport::ReadFileBytes(manager_.WorkFilePath(kCotepeFileMP)).size(), 5u * 69);

  // The first receipt: 25.00 + 27.00, 1.00 off the subtotal.
  const CotepeDocumentRecord& r1 = cf[0];
  EXPECT_EQ(Text(r1.userNumber), "01");
  EXPECT_EQ(Text(r1.counter), "000001");
  EXPECT_EQ(Text(r1.coo), "000001");
  EXPECT_EQ(Text(r1.date), "20240315");
  EXPECT_EQ(Text(r1.subtotal), "00000000005200");
  EXPECT_EQ(Text(r1.discount), "0000000000100");
  EXPECT_EQ(r1.discountKind, 'V');
  EXPECT_EQ(Text(r1.surcharge), "0000000000000");
  EXPECT_EQ(Text(r1.netTotal), "00000000005100");
  EXPECT_EQ(r1.cancelled, 'N');
  EXPECT_EQ(r1.adjustmentOrder, 'D');
  EXPECT_EQ(Text(r1.buyerName), "FULANO DE TAL                 ");
  EXPECT_EQ(Text(r1.buyerId), "00012345678909");

  const CotepeItemRecord& arroz = vi[0];
  EXPECT_EQ(Text(arroz.coo), "000001");
  EXPECT_EQ(Text(arroz.ccf), "000001");
  EXPECT_EQ(Text(arroz.description), "ARROZ 5KG");  // trailing blanks cut
  EXPECT_EQ(Text(arroz.code), "7891000100103");
  EXPECT_EQ(Text(arroz.userNumber), "01");
  EXPECT_EQ(Text(arroz.quantity), "0002000");
  EXPECT_EQ(Text(arroz.unitPrice, 9), "000012500");  // thousandths
  EXPECT_EQ(arroz.priceDecimals, '2');
  EXPECT_EQ(Text(arroz.discount), "00000000");
  EXPECT_EQ(Text(arroz.netTotal), "00000000002500");
  EXPECT_EQ(Text(arroz.totalizer), "01T1800");
  EXPECT_EQ(arroz.cancelled, 'N');
  EXPECT_EQ(arroz.quantityDecimals, '3');
  EXPECT_EQ(arroz.rounding, 'T');
  const CotepeItemRecord& servico = vi[1];
  EXPECT_EQ(Text(servico.totalizer), "04S0500");
  EXPECT_EQ(Text(servico.discount), "00000300");
  EXPECT_EQ(Text(servico.netTotal), "00000000002700");
  // The subtotal discount is spread over both totalizers, the ISSQN one
  // included: the items now hold 51.00 between them, and each its tax.
  EXPECT_EQ(arroz.amount + servico.amount, Int96(510000));
  EXPECT_EQ(arroz.tax, arroz.amount.MultiplyDecimal(Int96(1800)));
  EXPECT_EQ(servico.tax, servico.amount.MultiplyDecimal(Int96(500)));
  EXPECT_LT(arroz.amount, Int96(250000));
  EXPECT_LT(servico.amount, Int96(270000));

  EXPECT_EQ(Text(mp[0].methodName), "Dinheiro       ");
  EXPECT_EQ(Text(mp[0].amount), "0000000002000");
  EXPECT_EQ(Text(mp[1].methodName), "Cartao Credito ");
  EXPECT_EQ(Text(mp[1].amount), "0000000004000");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Text(mp[i].coo), "000001");
    EXPECT_EQ(Text(mp[i].ccf), "000001");
    EXPECT_EQ(Text(mp[i].gnf), "000000");
    EXPECT_EQ(mp[i].reversed, 'N');
    EXPECT_EQ(Text(mp[i].reversedAmount), "0000000000000");
  }

  // The second receipt: item 1 cancelled, 10 % on the 19.50 left.
  const CotepeDocumentRecord& r2 = cf[1];
  EXPECT_EQ(Text(r2.subtotal), "00000000001950");
  EXPECT_EQ(Text(r2.surcharge), "0000000001000");  // the percentage
  EXPECT_EQ(r2.surchargeKind, 'P');
  EXPECT_EQ(Text(r2.netTotal), "00000000002145");
  EXPECT_EQ(r2.adjustmentOrder, 'A');
  EXPECT_EQ(Text(r2.buyerId), "00000000000000");
  EXPECT_EQ(vi[2].cancelled, 'S');
  EXPECT_EQ(vi[3].cancelled, 'N');
  EXPECT_EQ(vi[3].amount, Int96(214500));  // the whole surcharge on the one item left

  // The third, cancelled after its closing: the receipt, its item and its
  // payment marked, the payment's amount repeated as reversed.
  EXPECT_EQ(cf[2].cancelled, 'S');
  EXPECT_EQ(cf[2].adjustmentOrder, ' ');
  EXPECT_EQ(vi[4].cancelled, 'S');
  EXPECT_EQ(mp[3].reversed, 'S');
  EXPECT_EQ(Text(mp[3].reversedAmount), Text(mp[3].amount));
  EXPECT_EQ(Text(mp[3].amount), "0000000000500");

  // The non-fiscal receipt and its payment (GNF, no CCF).
  const auto cnf = ReadRecords<CotepeDocumentRecord>(manager_.WorkFilePath(kCotepeFileCNF));
  const auto vinf = ReadRecords<CotepeNonFiscalItemRecord>(manager_.WorkFilePath(kCotepeFileVINF));
  ASSERT_EQ(cnf.size(), 1u);
  ASSERT_EQ(vinf.size(), 1u);
  EXPECT_EQ(Text(cnf[0].counter), "000001");
  EXPECT_EQ(Text(cnf[0].coo), "000005");
  EXPECT_EQ(Text(cnf[0].netTotal), "00000000001000");
  EXPECT_EQ(Text(vinf[0].totalizerName), "Recebimento    ");
  EXPECT_EQ(Text(vinf[0].value), "0000000001000");
  EXPECT_EQ(Text(vinf[0].netValue), "0000000001000");
  EXPECT_EQ(Text(vinf[0].gnf), "000001");
  EXPECT_EQ(vinf[0].cancelled, 'N');
  EXPECT_EQ(Text(mp[4].ccf), "000000");
  EXPECT_EQ(Text(mp[4].gnf), "000001");
  EXPECT_EQ(Text(mp[4].coo), "000005");

  // What the day booked: the reduction's totalizer of each rate (from the
  // fiscal memory that the live run wrote) is the sum of its items.
  const auto& z = manager_.ReducaoZRecords();
  ASSERT_EQ(z.size(), 1u);
  for (const CotepeTotalizerRecord& t : manager_.TotalizerRecords()) {
    const std::string code = Text(t.code);
    if (code.size() != 7) continue;
    Int96 booked(0);
    booked.ParseDigitsTimes100(t.value, 13);
    EXPECT_EQ(ItemsOf(vi, code), booked) << code;
  }
}

TEST_F(RegReceipts, OtherDocumentsGoToTheirFileOneByOne) {
  RunAndReplay(kDay);
  const auto od = ReadRecords<CotepeOtherDocumentRecord>(manager_.WorkFilePath(kCotepeFileOD));
  ASSERT_EQ(od.size(), 4u);
  struct Expected {
    const char* kind;
    const char* coo;
    const char* gnf;
    const char* grg;
    const char* crz;
    const char* time;
  };
  const Expected want[] = {
      {"CN", "000005", "000001", "0000000", "0000000", "083040"},  // the non-fiscal receipt's closing
      {"LX", "000006", "0000000", "0000000", "0000000", "090000"},
      {"RG", "000007", "000002", "000001", "0000000", "190010"},
      {"RZ", "000008", "0000000", "0000000", "000001", "200000"},
  };
  for (std::size_t i = 0; i < od.size(); ++i) {
    SCOPED_TRACE(want[i].kind);
    EXPECT_EQ(Text(od[i].kind), want[i].kind);
    EXPECT_EQ(Text(od[i].userNumber), "01");
    EXPECT_EQ(Text(od[i].coo), want[i].coo);
    EXPECT_EQ(Text(od[i].gnf, 7), want[i].gnf);
    EXPECT_EQ(Text(od[i].grg, 7), want[i].grg);
    EXPECT_EQ(Text(od[i].crz, 7), want[i].crz);
    EXPECT_EQ(Text(od[i].cdc, 5), "00000");
    EXPECT_EQ(Text(od[i].date), "20240315");
    EXPECT_EQ(Text(od[i].time), want[i].time);
  }
  // The identification of the replay and the period of its commands.
  EXPECT_EQ(Text(manager_.ReplayIdentification().serialNumber, 20), "TV000000000000000001");
  EXPECT_EQ(manager_.ReplayIdentification().memoryLetter, ' ');
  EXPECT_EQ(Text(manager_.ReplayIdentification().model, 20), "TV-1000 FI          ");
  EXPECT_EQ(Text(manager_.CurrentTaxpayer().cnpj), "12345678000195");
  EXPECT_EQ(Text(manager_.CurrentTaxpayer().ie), "111222333444  ");
  EXPECT_EQ(Text(manager_.MfIdentification().firstDate), "20240315");
  EXPECT_EQ(Text(manager_.MfIdentification().lastDate), "20240315");
  EXPECT_EQ(Text(manager_.MfIdentification().firstCrz), "000001");
  EXPECT_EQ(std::string(manager_.Uf()), "SP");
  EXPECT_EQ(manager_.FirstCrz(), 1);
  EXPECT_EQ(manager_.LastCrz(), 1);
}

TEST_F(RegReceipts, TheReplayedReductionCompletesTheOneReadFromTheFiscalMemory) {
  RunAndReplay(kDay);
  const auto& z = manager_.ReducaoZRecords();
  ASSERT_EQ(z.size(), 1u);  // completed, none added
  EXPECT_EQ(Text(z[0].crz), "000001");
  EXPECT_EQ(Text(z[0].movementDate), "20240315");
  EXPECT_EQ(z[0].issqnDiscounts, 'S');
  EXPECT_EQ(std::string(z[0].grossSale, 14), "00000000008945");
  // The day's amounts by payment method and non-fiscal totalizer, with the
  // reduction's user number and CRZ.
  std::vector<std::string> payments, nonFiscal;
  for (const auto& p : manager_.PaymentTotalRecords()) payments.push_back(Text(p.name) + "=" + Text(p.amount));
  for (const auto& p : manager_.NonFiscalTotalRecords()) nonFiscal.push_back(Text(p.name) + "=" + Text(p.amount));
  EXPECT_EQ(payments, (std::vector<std::string>{"Dinheiro       =0000000006000", "Cartao Credito =0000000004000",
                                                "Cheque         =0000000000000", "TROCO          =0000000001755"}));
  EXPECT_EQ(nonFiscal, (std::vector<std::string>{"Recebimento    =0000000001000", "Troca          =0000000000000",
                                                 "Sangria        =0000000000000", "Suprimento     =0000000000000"}));
  for (const auto& p : manager_.PaymentTotalRecords()) {
    EXPECT_EQ(std::string(p.userNumber, 2), std::string(z[0].userNumber, 2));
    EXPECT_EQ(std::string(p.crz, 6), "000001");
  }
}

}  // namespace
