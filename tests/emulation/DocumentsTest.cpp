// The other documents on the live printer: non-fiscal receipts and their
// adjustments, management reports and document text, credit/debit vouchers
// with their copies and reversals, the payment-method reversal, and the
// service queries and minor rows. Each case names the state it starts from
// and checks the reply, the state that changed and, where the printer's
// formats give the text, the printed lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emulation/CommandTable.h"
#include "emulation/DocumentHelpers.h"
#include "emulation/ModuleObjects.h"
#include "fixtures/LiveEmulation.h"
#include "platform/Clock.h"
#include "state/CommandReplayBuffer.h"
#include "state/EcfStateModuleValues.h"

namespace {

using testsupport::LiveCommand;
using testsupport::LiveEmulation;
using testsupport::LiveFiscalMemory;
using testsupport::LivePrinterProfile;
using testsupport::LiveStep;

const std::string kEnd = "\r\n";

// Int96 amounts count ten-thousandths, so a cent is 100 units: Money(1000), which is 10,00, holds
// 100000.
Int96 Money(long long cents) { return Int96(cents * 100); }

// nn and a 14-digit amount in cents.
std::string Entry(int nn, long long cents) {
  // Entry(1, 1000) gives "0100000000001000": 16 characters, the only length 'N' accepts.
  char text[32];
  std::snprintf(text, sizeof text, "%02d%014lld", nn, cents);
  return text;
}

std::string Digits(long long value, int width) {
  // The width is a minimum: shorter values get leading zeros, as in Digits(232, 6) giving
  // "000232", and longer ones are not cut.
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", width, value);
  return text;
}

// Pads a payment method's name to its 16-character field. The name must not be longer than 16,
// because the unsigned difference would wrap to a huge count.
std::string Name16(const std::string& name) { return name + std::string(16 - name.size(), ' '); }

// Holds one live printer per test, with the clock frozen at the printer's own time, so that times
// stored by a command can be compared exactly.
class DocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const u32 now = printer_.Now().value;
    platform::SetNowHook([now] { return static_cast<std::int64_t>(now); });
  }
  void TearDown() override {
    platform::SetNowHook({});
    // Clears the sink here as well, so that a test which stops early at an ASSERT does not leave
    // it set for the next one.
    SetCodeLineSink(nullptr);
  }
  u32 Reply(const LiveCommand& command) { return printer_.Run(command).reply; }

  LiveEmulation printer_;
};

}  // namespace

// Non-fiscal receipts ---------------------------------------------------------------

TEST_F(DocumentsTest, NonFiscalEntriesBookTheTotalizersAndPrintTheirLines) {
  ASSERT_EQ(Reply(LiveCommand::Code('M')), 0u);
  // A reference to the live state, not a copy, so the checks further down see what the later
  // commands changed.
  const EcfState& s = printer_.State();
  EXPECT_EQ(s.nonFiscalReceiptOpen, 1);
  EXPECT_EQ(s.nonFiscalCoo, s.coo);
  const LiveStep first = printer_.Run(LiveCommand::Code('N', Entry(1, 1000)));
  ASSERT_EQ(first.reply, 0u);
  // "%.3d %.19s CON: %.4d %s" with the amount in 14 columns.
  EXPECT_EQ(first.printed, "001 Recebimento         CON: 0001          10,00" + kEnd);
  // Totalizer numbers start at 1 and the arrays at 0, so entry 02 books into total[1] and
  // conCounts[1]. The running total becomes 10,00 + 5,50 = 15,50.
  ASSERT_EQ(Reply(LiveCommand::Code('N', Entry(2, 550))), 0u);
  EXPECT_EQ(s.receiptNonFiscalTotals.total[0], Money(1000));
  EXPECT_EQ(s.receiptNonFiscalTotals.total[1], Money(550));
  EXPECT_EQ(s.dayNonFiscalTotals.total[1], Money(550));
  EXPECT_EQ(s.receiptNonFiscalTotals.runningTotal, Money(1550));
  EXPECT_EQ(s.nonFiscalItemCount, 2u);
  EXPECT_EQ(s.conCounts[1], 1u);
}

TEST(DocumentsCases, NonFiscalEntryRefusals) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // 'N' parameters accepted first
    std::string parameters;
    u32 reply;
  };
  // Totalizers run from 01 to 30. Number 29, the Sangria, must be the only entry of its receipt,
  // and after number 30, the Suprimento, no other entry is taken; both rules reply 161. The last
  // two cases fail on the form of the parameters: a letter among the digits, and 17 characters
  // instead of 16.
  const Case cases[] = {
      {"totalizer 00", {}, Entry(0, 100), 102},
      {"totalizer 31", {}, Entry(31, 100), 102},
      {"Sangria after an entry", {Entry(1, 100)}, Entry(29, 100), 161},
      {"a second Sangria", {Entry(29, 100)}, Entry(29, 100), 161},
      {"an entry after a Suprimento", {Entry(30, 100)}, Entry(1, 100), 161},
      {"a totalizer without a name", {}, Entry(3, 100), 34},
      {"amount 0", {}, Entry(1, 0), 70},
      {"not digits", {}, "01000000000001X0", 98},
      {"wrong length", {}, Entry(1, 100) + "0", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new printer for each case, because the entries accepted for one would change the reply of
    // the next.
    LiveEmulation printer;
    printer.SetRendering(false);
    ASSERT_EQ(printer.Run(LiveCommand::Code('M')).reply, 0u);
    for (const std::string& p : c.before) ASSERT_EQ(printer.Run(LiveCommand::Code('N', p)).reply, 0u);
    EXPECT_EQ(printer.Run(LiveCommand::Code('N', c.parameters)).reply, c.reply);
  }
  // A receipt opened with a consumer takes no Sangria.
  LiveEmulation printer;
  ASSERT_EQ(printer.Run(LiveCommand::Code('M', "123.456.789-00")).reply, 0u);
  EXPECT_EQ(printer.Run(LiveCommand::Code('N', Entry(29, 100))).reply, 202u);
}

TEST(DocumentsCases, NonFiscalSubtotalAdjustmentAmounts) {
  struct Case {
    const char* what;
    std::string model;
    std::vector<LiveCommand> adjustments;
    Int96 discount;
    Int96 surcharge;
  };
  // D1000 is a discount of 10,00 %, and a small letter takes a 14-digit amount in cents instead.
  // With the adjustment rules the percentage is taken of the subtotal including the surcharge, 10
  // % of 105,00 = 10,50; without them it is taken of the 100,00 alone. The model name decides
  // which applies.
  const Case cases[] = {
      {"10 % off 100,00", "TV-1000 FI", {LiveCommand::Code('l', "D1000")}, Money(1000), Money(0)},
      {"10 % off 100,00 + 5,00 with the adjustment rules", "RQ-9800 LN KZ",
       {LiveCommand::Code('l', "a00000000000500"), LiveCommand::Code('l', "D1000")}, Money(1050), Money(500)},
      {"10 % off 100,00 without them", "TV-1000 FI",
       {LiveCommand::Code('l', "a00000000000500"), LiveCommand::Code('l', "D1000")}, Money(1000), Money(500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LivePrinterProfile profile;
    profile.model = c.model;
    LiveEmulation printer(profile);
    printer.SetRendering(false);
    ASSERT_EQ(printer.Run(LiveCommand::Code('M')).reply, 0u);
    ASSERT_EQ(printer.Run(LiveCommand::Code('N', Entry(1, 10000))).reply, 0u);
    // 'k' issues the subtotal that the 'l' adjustments refer to, so it has to come first.
    ASSERT_EQ(printer.Run(LiveCommand::Code('k')).reply, 0u);
    for (const LiveCommand& a : c.adjustments) ASSERT_EQ(printer.Run(a).reply, 0u);
    // Until the total is taken with 'n', the adjustments wait in these two fields.
    EXPECT_EQ(printer.State().pendingSubtotalDiscount, c.discount);
    EXPECT_EQ(printer.State().pendingSubtotalSurcharge, c.surcharge);
  }
}

TEST_F(DocumentsTest, NonFiscalTotalBooksTheNetAdjustmentThroughTheInternalTotal) {
  ASSERT_EQ(Reply(LiveCommand::Code('M')), 0u);
  ASSERT_EQ(Reply(LiveCommand::Code('N', Entry(1, 10000))), 0u);
  ASSERT_EQ(Reply(LiveCommand::Code('k')), 0u);
  const LiveStep surcharge = printer_.Run(LiveCommand::Code('l', "a00000000000500"));
  ASSERT_EQ(surcharge.reply, 0u);
  // The first adjustment after the subtotal prints the SUBTOTAL line.
  const std::string rule = std::string(30, ' ') + std::string(18, '-') + kEnd;
  EXPECT_EQ(surcharge.printed, rule + "SUBTOTAL  R$" + std::string(17, ' ') + std::string(12, ' ') + "100,00" +
                                   kEnd + "acr\xE9scimo" + std::string(19, ' ') + std::string(15, ' ') + "5,00" + kEnd);
  // A second adjustment on the same subtotal: 5,00 more and then 8,00 less leave a net of 3,00
  // less.
  ASSERT_EQ(Reply(LiveCommand::Code('l', "d00000000000800")), 0u);
  const LiveStep total = printer_.Run(LiveCommand::Code('n'));
  ASSERT_EQ(total.reply, 0u);
  const EcfState& s = printer_.State();
  // Net -3,00: a discount of 3,00 spread over the receipt; DESC ends at the
  // discount given, ACRE at the surcharge.
  EXPECT_EQ(s.receiptNonFiscalTotals.total[0], Money(9700));
  // The net 3,00 only changes the totalizers. Discounts and surcharges keep their gross amounts,
  // so 100,00 + 5,00 - 8,00 = 97,00 can still be followed from the totals.
  EXPECT_EQ(s.receiptNonFiscalTotals.discounts, Money(800));
  EXPECT_EQ(s.receiptNonFiscalTotals.surcharges, Money(500));
  EXPECT_EQ(s.dayNonFiscalTotals.discounts, Money(800));
  EXPECT_EQ(s.receiptNonFiscalTotals.runningTotal, Money(9700));
  // Taking the total hands the net amount to the payments, starts the closing and uses up the
  // subtotal.
  EXPECT_EQ(s.receiptPaymentTotals.amountDue, Money(9700));
  EXPECT_EQ(s.receiptClosingStarted, 1);
  EXPECT_EQ(s.subtotalIssued, 0);
  EXPECT_EQ(total.printed, rule + "TOTAL  R$" + std::string(20, ' ') + std::string(13, ' ') + "97,00" + kEnd);
}

TEST_F(DocumentsTest, SubtotalOfAnEmptyReceiptCancelsIt) {
  ASSERT_EQ(Reply(LiveCommand::Code('M')), 0u);
  ASSERT_EQ(Reply(LiveCommand::Code('N', Entry(1, 1000))), 0u);
  // Cancels the only entry while the receipt is open. Its 10,00 moves to the day's cancellations,
  // and the receipt is left open with a total of zero.
  ASSERT_EQ(Reply(LiveCommand::Code('t', "0001")), 0u);
  const EcfState& s = printer_.State();
  EXPECT_TRUE(s.receiptNonFiscalTotals.total[0].IsZero());
  EXPECT_EQ(s.dayNonFiscalTotals.cancellations, Money(1000));
  const u32 coo = s.coo;
  // With nothing left to total, 'k' cancels the receipt instead of issuing a subtotal.
  const LiveStep step = printer_.Run(LiveCommand::Code('k'));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(s.nonFiscalReceiptOpen, 0);
  EXPECT_EQ(s.coo, coo);  // the open receipt is cancelled in place
  EXPECT_NE(step.printed.find("COMPROVANTE N\xC3O-FISCAL CANCELADO"), std::string::npos);
}

TEST_F(DocumentsTest, EntryAdjustmentAndItsCancellation) {
  ASSERT_EQ(Reply(LiveCommand::Code('M')), 0u);
  ASSERT_EQ(Reply(LiveCommand::Code('N', Entry(1, 1000))), 0u);
  // The parameters are the letter, the item number in three digits and eight digits of cents: item
  // 001, 1,00 off. The entry drops from 10,00 to 9,00 in its totalizer and in the running total.
  const LiveStep discount = printer_.Run(LiveCommand::Code('u', "D00100000100"));
  ASSERT_EQ(discount.reply, 0u);
  EXPECT_EQ(discount.printed, "desconto item  001" + std::string(7, ' ') + std::string(18, ' ') + "-1,00" + kEnd);
  const EcfState& s = printer_.State();
  EXPECT_EQ(s.receiptNonFiscalTotals.total[0], Money(900));
  EXPECT_EQ(s.receiptNonFiscalTotals.runningTotal, Money(900));
  EXPECT_EQ(Reply(LiveCommand::Code('u', "D00100000100")), 122u);  // a second discount
  // 'v' 'D' gives the 1,00 back to the entry, its totalizer and the total.
  ASSERT_EQ(Reply(LiveCommand::Code('v', "d001")), 0u);
  EXPECT_EQ(s.receiptNonFiscalTotals.total[0], Money(1000));
  EXPECT_EQ(s.receiptNonFiscalTotals.runningTotal, Money(1000));
  EXPECT_TRUE(s.receiptNonFiscalTotals.discounts.IsZero());
  // The letter is taken in either case: the small d cancelled the discount above, and the capital
  // one is refused only because none is left. An item that does not exist, or item 0, replies 114.
  EXPECT_EQ(Reply(LiveCommand::Code('v', "D001")), 182u);  // nothing left to cancel
  EXPECT_EQ(Reply(LiveCommand::Code('v', "D002")), 114u);
  EXPECT_EQ(Reply(LiveCommand::Code('t', "0000")), 114u);
}

TEST_F(DocumentsTest, CancellingAClosedReceiptIsADocumentOfItsOwn) {
  printer_.SetRendering(false);
  ASSERT_EQ(Reply(LiveCommand::Code('M')), 0u);
  ASSERT_EQ(Reply(LiveCommand::Code('N', Entry(1, 1000))), 0u);
  // Closed as the payment commands leave it.
  printer_.Edit([](EcfState& s) { s.nonFiscalReceiptOpen = 0; });
  // Both counters are kept from before the cancellation: a closed receipt is cancelled by a new
  // document, which takes a COO and a GNF of its own. An open one is cancelled under the COO it
  // already has.
  const u32 coo = printer_.State().coo;
  const u32 gnf = printer_.State().gnf;
  ASSERT_EQ(Reply(LiveCommand::Code('Q')), 0u);
  EXPECT_EQ(printer_.State().coo, coo + 1);
  EXPECT_EQ(printer_.State().gnf, gnf + 1);
  EXPECT_EQ(printer_.State().nonFiscalCancelCount, 1u);
  // The day's totalizer gives the whole entry back, and the 10,00 shows up under cancellations
  // instead.
  EXPECT_TRUE(printer_.State().dayNonFiscalTotals.total[0].IsZero());
  EXPECT_EQ(printer_.State().dayNonFiscalTotals.cancellations, Money(1000));
  // Nothing left to cancel, and another document came in between.
  EXPECT_EQ(Reply(LiveCommand::Code('Q')), 26u);
}

TEST_F(DocumentsTest, EntryWithPaymentsTakesTheWholeAmountInMethodOneWhenShort) {
  // The record is built by hand because ValidateCommand rewrites it in place: a command that
  // brings only the entry gets the payment filled in.
  std::unique_ptr<CommandRecord> record =
      testsupport::MakeRecord(LiveCommand::Code(0x19, Entry(1, 2500)).bytes, printer_.Now());
  EXPECT_EQ(printer_.State().ValidateCommand(record.get()), 0u);
  // Two bytes for the escape and the code, 16 for the entry, then 30 for one payment: a
  // 16-character name and 14 digits. The payment therefore starts at offset 18.
  EXPECT_EQ(record->length, 48u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record->command) + 18, 30),
            Name16("Dinheiro") + Digits(2500, 14));
  // Payments that do not add up to the entry.
  const std::string payments = Name16("Dinheiro") + Digits(1000, 14) + Name16("Cheque") + Digits(1000, 14);
  // 10,00 + 10,00 = 20,00 does not match the entry of 25,00. The next command adds up but names a
  // method the printer does not know.
  EXPECT_EQ(Reply(LiveCommand::Code(0x19, Entry(1, 2500) + payments)), 38u);
  EXPECT_EQ(Reply(LiveCommand::Code(0x19, Entry(1, 2500) + Name16("Vale") + Digits(2500, 14))), 20u);
}

// Management reports and document text ------------------------------------------------

TEST_F(DocumentsTest, ManagementReportOpeningRefusals) {
  // Report numbers run from 01 to 30 and need both digits. The last check shows that 'C' does not
  // open a report by itself; 0x14 does, in the test after next.
  EXPECT_EQ(Reply(LiveCommand::Code('S', "00")), 105u);
  EXPECT_EQ(Reply(LiveCommand::Code('S', "31")), 105u);
  EXPECT_EQ(Reply(LiveCommand::Code('S', "05")), 41u);  // no name programmed
  EXPECT_EQ(Reply(LiveCommand::Code('S', "0")), 3u);
  EXPECT_EQ(Reply(LiveCommand::Code('C', "texto")), 101u);
}

TEST_F(DocumentsTest, ManagementReportTextCarriesTheNoticeAndTheCloseEndsIt) {
  const u32 coo = printer_.State().coo;
  const LiveStep open = printer_.Run(LiveCommand::Code('S', "02"));
  ASSERT_EQ(open.reply, 0u);
  const EcfState& s = printer_.State();
  EXPECT_EQ(s.coo, coo + 1);
  EXPECT_EQ(s.grg, 1u);
  // Report 02 counts at index 1.
  EXPECT_EQ(s.cerCounts[1], 1u);
  // The stored time lies 120 seconds after the printer's clock, not at it.
  EXPECT_EQ(s.lastReportTime.value, printer_.Now().value + 120);
  EXPECT_NE(open.printed.find("GRG:000001  CER:0001" + kEnd), std::string::npos);
  // The 17-character name, its trailing blank included, centred.
  EXPECT_NE(open.printed.find(std::string(15, ' ') + "Fechamento Caixa " + std::string(16, ' ') + kEnd),
            std::string::npos);

  // Inside a management report each text command is preceded by the notice, and the line feed in
  // the text comes out as CR LF.
  const LiveStep text = printer_.Run(LiveCommand::Code('C', "Caixa 1 conferido\n"));
  ASSERT_EQ(text.reply, 0u);
  EXPECT_EQ(text.printed, std::string(13, ' ') + "N\xC3O \xC9 DOCUMENTO FISCAL" + kEnd + "Caixa 1 conferido" + kEnd);

  const LiveStep close = printer_.Run(LiveCommand::Code(0x15));
  ASSERT_EQ(close.reply, 0u);
  EXPECT_EQ(s.managementReportOpen, 0);
  EXPECT_NE(close.printed.find("-------------N\xC3O \xC9 DOCUMENTO FISCAL-------------" + kEnd), std::string::npos);
  // The report is closed already, so a second close finds no document to end.
  EXPECT_EQ(Reply(LiveCommand::Code(0x15)), 101u);
}

TEST_F(DocumentsTest, TextCommandOpensReportOneByItself) {
  const u32 coo = printer_.State().coo;
  const LiveStep step = printer_.Run(LiveCommand::Code(0x14, "linha\n"));
  ASSERT_EQ(step.reply, 0u);
  // Unlike 0xC1, 0x14 leaves the report open, so the 'C' below is refused for its text and not for
  // want of an open document.
  EXPECT_EQ(printer_.State().managementReportOpen, 1);
  EXPECT_EQ(printer_.State().coo, coo + 1);
  EXPECT_EQ(printer_.State().cerCounts[0], 1u);
  EXPECT_NE(step.printed.find("RELAT\xD3RIO GERENCIAL"), std::string::npos);
  EXPECT_NE(step.printed.find("linha" + kEnd), std::string::npos);
  // A text that ends inside an escape sequence.
  EXPECT_EQ(Reply(LiveCommand::Code('C', "abc\x1B")), 84u);
}

TEST_F(DocumentsTest, ReportTextLengthIsCutToTheCommandArea) {
  ASSERT_EQ(Reply(LiveCommand::Code('S', "01")), 0u);
  // A record that claims more bytes than its command area holds.
  std::unique_ptr<CommandRecord> record = testsupport::MakeRecord(LiveCommand::Code('C', "ok").bytes, printer_.Now());
  // Set after the record is built, so the length no longer agrees with the bytes that are really
  // there.
  record->length = 5000;
  printer_.SetRoute(LiveEmulation::Route::kDispatch);
  const LiveStep step = printer_.Run(*record);
  // The command must still succeed and print its text, without reading past the command area.
  ASSERT_EQ(step.reply, 0u);
  EXPECT_NE(step.printed.find("ok"), std::string::npos);
}

// Credit/debit vouchers -----------------------------------------------------------------

namespace {

// A closed receipt paid in the linked method "Cartao Credito" (index 1) with
// `vouchers` vouchers owed, as the payment commands leave it.
void PaidReceipt(LiveEmulation& printer, long long cents, u8 vouchers) {
  // The payment's voucherCount and the state's ccdNotIssuedCount are set to the same number,
  // because opening a voucher takes one from each. The receipt also becomes the latest document,
  // so the distance from its COO to the next voucher's is 1.
  printer.Edit([&](EcfState& s) {
    s.coo += 1;
    s.receiptCoo = s.coo;
    s.receiptPaymentTotals.methodTotal[1] = Money(cents);
    PaymentRecord payment;
    // Clears the fields that are not set below, which would otherwise go into the payment list
    // with undefined contents.
    std::memset(&payment, 0, sizeof payment);
    payment.voucherCount = vouchers;
    payment.methodIndex = 1;
    payment.coo = s.coo;
    payment.amount = Money(cents);
    payment.secondAmount = Money(cents);
    s.paymentList.Push(payment);
    s.ccdNotIssuedCount = vouchers;
  });
}

}  // namespace

// Opening a voucher changes two entries of the payment list: the receipt's payment loses one of
// its vouchers, and the voucher gets an entry of its own at the end.
TEST_F(DocumentsTest, VoucherTakesOneOfThePaymentsVouchers) {
  PaidReceipt(printer_, 5000, 2);
  const u32 receiptCoo = printer_.State().coo;
  const LiveStep step = printer_.Run(LiveCommand::Code('B', Name16("Cartao Credito")));
  ASSERT_EQ(step.reply, 0u);
  const EcfState& s = printer_.State();
  EXPECT_EQ(s.ccdOpen, 1);
  EXPECT_EQ(s.coo, receiptCoo + 1);
  EXPECT_EQ(s.cdc, 1u);
  EXPECT_EQ(s.ccdNotIssuedCount, 1u);
  const PaymentList& list = s.paymentList;
  // Checked with ASSERT, since the lines below read both entries.
  ASSERT_EQ(list.endIndex, 2u);
  EXPECT_EQ(list.entries[0].record.voucherCount, 1u);
  // In a voucher's own entry the count byte holds how far it lies from its receipt, so it always
  // exceeds 25 and cannot be mistaken for a count of vouchers owed to a payment.
  EXPECT_EQ(list.entries[1].record.voucherCount, 26u);  // 25 + the distance in COO
  EXPECT_EQ(list.entries[1].record.coo, s.coo);
  // The literal is split after \xC9 because a hex escape takes in every hex digit that follows,
  // and both D and B are hex digits.
  EXPECT_NE(step.printed.find("COMPROVANTE CR\xC9" "DITO OU D\xC9" "BITO"), std::string::npos);
  EXPECT_NE(step.printed.find("                 Cartao Credito                 " + kEnd), std::string::npos);
  EXPECT_NE(step.printed.find("COO do documento vinculado:               " + Digits(receiptCoo, 6)),
            std::string::npos);
  EXPECT_NE(step.printed.find("Valor do pagamento  R$" + std::string(21, ' ') + "50,00"), std::string::npos);
}

TEST_F(DocumentsTest, VoucherOpeningRefusals) {
  PaidReceipt(printer_, 5000, 1);
  std::unique_ptr<CommandRecord> record =
      testsupport::MakeRecord(LiveCommand::Code('B', Name16("Vale")).bytes, printer_.Now());
  // Kept to show that a refused command leaves the record as it came, with its bytes and its
  // length unchanged.
  const CommandRecord before = *record;
  EXPECT_EQ(printer_.State().ValidateCommand(record.get()), 20u);
  EXPECT_EQ(std::memcmp(record->command, before.command, sizeof before.command), 0);
  EXPECT_EQ(record->length, before.length);
  // Two different refusals: 20 for a name the printer does not know, and 29 for a known method
  // that is not linked to vouchers.
  EXPECT_EQ(Reply(LiveCommand::Code('B', Name16("Cheque"))), 29u);  // takes no vouchers
}

TEST_F(DocumentsTest, VoucherCopyLabelsFollowTheReprintsAndTheSecondCopy) {
  PaidReceipt(printer_, 5000, 1);
  ASSERT_EQ(Reply(LiveCommand::Code('B', Name16("Cartao Credito"))), 0u);
  // The order matters, as 0x5C reprints whichever copy came last: first the original, then, once
  // 0x5B has made the second copy, that one.
  const std::vector<std::pair<LiveCommand, std::string>> steps = {
      {LiveCommand::Code(0x5C), "REIMPRESS\xC3O 1\xAAVIA"},
      {LiveCommand::Code(0x5B), "2\xAAVIA"},
      {LiveCommand::Code(0x5C), "REIMPRESS\xC3O 2\xAAVIA"},
  };
  EXPECT_EQ(Reply(LiveCommand::Code(0x5C)), 82u);  // the voucher is still open
  // Text added while the voucher is open is stored with it; the loop looks for it in every later
  // copy.
  ASSERT_EQ(Reply(LiveCommand::Code('C', "assinatura\n")), 0u);
  ASSERT_EQ(Reply(LiveCommand::Code(0x15)), 0u);
  for (const auto& [command, label] : steps) {
    SCOPED_TRACE(label);
    const LiveStep step = printer_.Run(command);
    ASSERT_EQ(step.reply, 0u);
    // Labels hold one byte per character, so size() is also their width. "2\xAAVIA" has 5, which
    // leaves 21 blanks on the left and 22 on the right.
    const std::size_t left = (48 - (label.size())) / 2;
    const std::string line = std::string(left, ' ') + label + std::string(48 - label.size() - left, ' ');
    EXPECT_NE(step.printed.find(line + kEnd), std::string::npos) << step.printed;
    // The reprint carries the text that the voucher took.
    EXPECT_NE(step.printed.find("assinatura" + kEnd), std::string::npos);
  }
  // Each copy can be reprinted once and the second copy made once, so both commands are now
  // refused.
  EXPECT_EQ(Reply(LiveCommand::Code(0x5C)), 32u);  // both copies reprinted
  EXPECT_EQ(Reply(LiveCommand::Code(0x5B)), 80u);
}

TEST_F(DocumentsTest, VoucherReversals) {
  PaidReceipt(printer_, 5000, 1);
  // 0x66 after another document than the voucher.
  EXPECT_EQ(Reply(LiveCommand::Code('f')), 152u);
  ASSERT_EQ(Reply(LiveCommand::Code('B', Name16("Cartao Credito"))), 0u);
  ASSERT_EQ(Reply(LiveCommand::Code(0x15)), 0u);
  const u32 voucherCoo = printer_.State().coo;
  // 'f' carries no parameters and reverses the document printed last, which therefore has to be
  // the voucher.
  const LiveStep step = printer_.Run(LiveCommand::Code('f'));
  ASSERT_EQ(step.reply, 0u);
  const EcfState& s = printer_.State();
  EXPECT_EQ(s.ccdNotIssuedCount, 1u);  // the voucher is owed again
  // One voucher and its reversal bring this to 2.
  EXPECT_EQ(s.ccdPairsAfterReceipt, 2u);
  EXPECT_NE(step.printed.find("ESTORNO"), std::string::npos);
  EXPECT_NE(step.printed.find("COO do Comprovante estornado:             " + Digits(voucherCoo, 6)),
            std::string::npos);

  // 0x4B naming a voucher 231 documents after its receipt: the count byte
  // would not fit.
  const std::string far = Name16("Cartao Credito") + Digits(5000, 14) + Digits(1, 6) + Digits(232, 6);
  // COO 232 lies 231 after COO 1, and 25 + 231 = 256 is one more than a byte holds. A distance of
  // 230 would give 255.
  EXPECT_EQ(Reply(LiveCommand::Code('K', far)), 152u);
}

TEST(DocumentsCases, PaymentMethodReversalMovesTheAmountAndTheVoucherCount) {
  struct Case {
    u16 notIssued;
    u16 expected;
  };
  // The reversal takes the payment's voucher off the number still owed. That number has four
  // digits, so one less than 0 becomes 9999, not the 65535 of a plain u16.
  for (const Case& c : {Case{1, 0}, Case{0, 9999}}) {
    SCOPED_TRACE(c.notIssued);
    LiveEmulation printer;
    printer.SetRendering(false);
    PaidReceipt(printer, 3000, 1);
    printer.Edit([&](EcfState& s) { s.ccdNotIssuedCount = c.notIssued; });
    // The method to take from, the method to give to, and the amount.
    const std::string command = Name16("Cartao Credito") + Name16("Dinheiro") + Digits(3000, 14);
    ASSERT_EQ(printer.Run(LiveCommand::Code('J', command)).reply, 0u);
    const EcfState& s = printer.State();
    EXPECT_EQ(s.ccdNotIssuedCount, c.expected);
    // The 30,00 moves as a whole from method index 1 to index 0, which is why repeating the
    // command finds nothing to reverse.
    EXPECT_EQ(s.receiptPaymentTotals.methodTotal[0], Money(3000));
    EXPECT_TRUE(s.receiptPaymentTotals.methodTotal[1].IsZero());
    // Nothing left to reverse.
    EXPECT_EQ(printer.Run(LiveCommand::Code('J', command)).reply, 154u);
  }
}

// Service queries and minor rows ----------------------------------------------------------

TEST(DocumentsCases, DownloadModeNeedsTheFiscalMemory) {
  {
    // The default profile has no fiscal memory attached, and the same request that succeeds below
    // is refused.
    LiveEmulation detached;
    EXPECT_EQ(detached.Run(LiveCommand::Extended('G', "42")).reply, 1u);
  }
  LivePrinterProfile profile;
  // An erased memory is enough: it has to be attached, not filled.
  profile.fiscalMemory = LiveFiscalMemory::kErased;
  LiveEmulation attached(profile);
  EXPECT_EQ(attached.Run(LiveCommand::Extended('G', "42")).reply, 0u);
  EXPECT_EQ(attached.Run(LiveCommand::Extended('G', "44")).reply, 1u);
}

TEST_F(DocumentsTest, FiscalMemoryImageRequest) {
  // The parameter is "MF", alone or followed by a 2. Wrong characters reply 4 and a wrong length
  // 3.
  EXPECT_EQ(Reply(LiveCommand::Code(0x0B, "MF")), 0u);
  EXPECT_EQ(Reply(LiveCommand::Code(0x0B, "MF2")), 0u);
  EXPECT_EQ(Reply(LiveCommand::Code(0x0B, "MX2")), 4u);
  EXPECT_EQ(Reply(LiveCommand::Code(0x0B, "MF22")), 3u);
}

namespace {

// Kept at file scope because the sink receives only bytes and a length, with no place to pass a
// test's own object.
std::string g_CodeLines;
void CollectCodeLine(const u8* bytes, std::size_t length) {
  g_CodeLines.append(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace

TEST_F(DocumentsTest, CodeLinesGoToTheirSinkFiveToADocument) {
  g_CodeLines.clear();
  SetCodeLineSink(&CollectCodeLine);
  // The literal is split so that the A does not become part of the hex escape. The count byte
  // itself also goes to the sink: each expected line is these five bytes and a line feed.
  const std::string data = "\x03" "ABCD";  // n = 3, the data and one byte after it
  for (int i = 0; i < 5; ++i) {
    const LiveStep step = printer_.Run(LiveCommand::Code('Y', data));
    ASSERT_EQ(step.reply, 0u);
    EXPECT_EQ(step.printed, "");  // nothing reaches the document
  }
  std::string lines;
  for (int i = 0; i < 5; ++i) lines += data + "\n";
  EXPECT_EQ(g_CodeLines, lines);
  // The sixth code line in the same document. The limit goes by the COO, so raising it below is
  // enough to allow lines again.
  EXPECT_EQ(Reply(LiveCommand::Code('Y', data)), 79u);
  printer_.Edit([](EcfState& s) { ++s.coo; });  // the next document
  EXPECT_EQ(Reply(LiveCommand::Code('Y', data)), 0u);
  // The count announces five bytes but only three follow.
  EXPECT_EQ(Reply(LiveCommand::Code('Y', "\x05" "ABC")), 3u);
}

TEST_F(DocumentsTest, PendingItemTextNeedsALetter) {
  // Digits alone or an empty text are refused. A control character is refused too, even when
  // letters come before it.
  EXPECT_EQ(Reply(LiveCommand::Extended('4', "12345")), 117u);
  EXPECT_EQ(Reply(LiveCommand::Extended('4', "")), 117u);
  EXPECT_EQ(Reply(LiveCommand::Extended('4', "ab\x01")), 97u);
  ASSERT_EQ(Reply(LiveCommand::Extended('4', "Garantia 1 ano")), 0u);
  EXPECT_STREQ(printer_.State().pendingItemText, "Garantia 1 ano");
  // A text that is too long is accepted and cut to 200 characters, not refused.
  ASSERT_EQ(Reply(LiveCommand::Extended('4', std::string(300, 'X'))), 0u);
  EXPECT_EQ(std::strlen(printer_.State().pendingItemText), 200u);
}

namespace {

struct ReplyField {
  u8 kind;
  std::string data;
};
std::vector<ReplyField> g_Replies;
// Stores each reply for the test to look at. Where data is null, zero bytes of the same length
// stand in, so the length can still be checked. The string is built with its length, since replies
// may contain zero bytes.
void CollectReply(u8 kind, const void* data, u16 length, u8 /*flag*/) {
  g_Replies.push_back({kind, data ? std::string(static_cast<const char*>(data), length) : std::string(length, '\0')});
}

}  // namespace

TEST_F(DocumentsTest, QueriesReplyAndChangeNothing) {
  g_Replies.clear();
  SetReplySink(&CollectReply);
  // Three different bytes make the order visible: the COO is sent with its lowest byte first, as
  // 56 34 12.
  printer_.Edit([](EcfState& s) { s.coo = 0x123456; });
  // Taken after the edit, so that the comparison at the end measures only what the queries did.
  const std::vector<u8> before = printer_.Snapshot();
  ASSERT_EQ(Reply(LiveCommand::Code(0x1E)), 0u);
  ASSERT_EQ(g_Replies.size(), 1u);
  EXPECT_EQ(g_Replies[0].kind, 2u);
  EXPECT_EQ(g_Replies[0].data, std::string("\x56\x34\x12", 3));
  g_Replies.clear();
  ASSERT_EQ(Reply(LiveCommand::Code(0x23, "\x06")), 0u);  // variable 6: the COO
  ASSERT_EQ(g_Replies.size(), 1u);
  EXPECT_EQ(g_Replies[0].data, std::string("\x56\x34\x12", 3));
  // The length is given because the literal's zero byte would otherwise end the string and leave a
  // valid one-byte parameter.
  EXPECT_EQ(Reply(LiveCommand::Code(0x23, std::string("\x06\x00", 2))), 3u);
  g_Replies.clear();
  ASSERT_EQ(Reply(LiveCommand::Code(0x23, "\x40")), 0u);  // variable 64: the clock, DD MM YY hh mm ss
  ASSERT_EQ(g_Replies.size(), 1u);
  EXPECT_EQ(g_Replies[0].kind, 3u);
  // The fields are plain binary, not BCD: 0x0F is day 15 and 0x18 is year 24.
  EXPECT_EQ(g_Replies[0].data, std::string("\x0F\x03\x18\x08\x00\x00", 6));
  for (u8 code : {0x1A, 0x1B, 0x1D, 0x57, 0x5F, 0x7E}) ASSERT_EQ(Reply(LiveCommand::Code(code)), 0u);
  // The variable number is one byte, so this runs through every value it can take, and each must
  // be answered without changing the state.
  for (int index = 0; index < 256; ++index) {
    // 67 and 68 read the last reduction's copy, which was never stored.
    const u32 expected = (index == 67 || index == 68) ? 143u : 0u;
    ASSERT_EQ(Reply(LiveCommand::Code(0x23, std::string(1, static_cast<char>(index)))), expected) << index;
  }
  // Removed here because TearDown clears only the clock hook and the code line sink.
  SetReplySink(nullptr);
  EXPECT_EQ(printer_.Snapshot(), before);
}

TEST_F(DocumentsTest, LastReductionCopyQueryReportsADamagedBlock) {
  std::unique_ptr<CommandRecord> record =
      testsupport::MakeRecord(LiveCommand::Code(0x23, "\x43").bytes, printer_.Now());
  // On this route the test passes its own record and reads the outcome from record->result.
  printer_.SetRoute(LiveEmulation::Route::kDispatch);
  printer_.Run(*record);
  EXPECT_EQ(record->result, 143u);  // never stored: the CRC does not hold
  printer_.SetRendering(false);
  // Command 0x05 stores the copy together with a CRC that holds, so the same query then succeeds.
  ASSERT_EQ(Reply(LiveCommand::Code(0x05)), 0u);
  record = testsupport::MakeRecord(LiveCommand::Code(0x23, "\x43").bytes, printer_.Now());
  printer_.Run(*record);
  EXPECT_EQ(record->result, 0u);
}

TEST_F(DocumentsTest, DecodedVoucherRecordsAreCheckedBeforeTheyIndex) {
  PaidReceipt(printer_, 5000, 1);
  printer_.SetReplayMode(1);
  // A voucher record naming method 25: refused, nothing applied.
  InternalCommandRecord voucher;
  // The record is sent as raw bytes, so every byte of it, any padding included, needs a defined
  // value.
  std::memset(&voucher, 0, sizeof voucher);
  voucher.esc = 0x1B;
  // The code that a decoded 0x4B reversal ends up with, here filled in directly, so its fields
  // have not been through the decoding of a normal command.
  voucher.code = 0xB3;
  voucher.payment.methodIndex = 25;
  std::vector<u8> bytes(reinterpret_cast<u8*>(&voucher), reinterpret_cast<u8*>(&voucher) + sizeof voucher);
  const u32 coo = printer_.State().coo;
  EXPECT_EQ(printer_.Run(LiveCommand::Raw(bytes)).reply, 21u);
  EXPECT_EQ(printer_.State().coo, coo);
  // A slot beyond the payment list in an unvalidated record is not used.
  voucher.payment.methodIndex = 1;
  const u16 slot = 150;
  // Writes the slot by its byte offset in the record. memcpy does this without assuming any
  // alignment.
  std::memcpy(reinterpret_cast<u8*>(&voucher) + 40, &slot, sizeof slot);
  std::unique_ptr<CommandRecord> record = testsupport::MakeRecord(
      std::vector<u8>(reinterpret_cast<u8*>(&voucher), reinterpret_cast<u8*>(&voucher) + sizeof voucher),
      printer_.Now());
  // Applied without ValidateCommand, so the only thing that can stop the bad slot is the check
  // made while applying.
  EXPECT_TRUE(printer_.State().ApplyCommand(record.get()));
  EXPECT_EQ(printer_.State().coo, coo + 1);
  // The document itself is still applied and takes its COO; only the step that uses the slot is
  // left out.
  EXPECT_EQ(printer_.State().ccdNotIssuedCount, 1u);  // no payment's count was taken
}

TEST_F(DocumentsTest, ReleasingAPaymentNeverTakesTheVoucherCountBelowZero) {
  PaidReceipt(printer_, 5000, 3);
  // Makes the two counts disagree: the payment owes three vouchers while the state counts one.
  printer_.Edit([](EcfState& s) { s.ccdNotIssuedCount = 1; });
  EcfState& s = printer_.State();
  // Taking 3 from 1 must stop at 0, where an unsigned count would otherwise wrap to a very large
  // number. The payment's own count is cleared as well.
  s.paymentList.ReleaseCoo(s.receiptCoo, &s.ccdNotIssuedCount, s);
  EXPECT_EQ(s.ccdNotIssuedCount, 0u);
  EXPECT_EQ(s.paymentList.entries[0].record.voucherCount, 0u);
}

TEST_F(DocumentsTest, EntryWithPaymentsIsAWholeReceiptInOneCommand) {
  const u32 coo = printer_.State().coo;
  // 10,00 + 15,00 matches the 25,00 of the entry, as the command requires.
  const std::string payments = Name16("Dinheiro") + Digits(1000, 14) + Name16("Cheque") + Digits(1500, 14);
  const LiveStep step = printer_.Run(LiveCommand::Code(0x19, Entry(1, 2500) + payments));
  ASSERT_EQ(step.reply, 0u);
  const EcfState& s = printer_.State();
  // Opening, entry, total, payments and closing share a single COO.
  EXPECT_EQ(s.coo, coo + 1);
  EXPECT_EQ(s.nonFiscalReceiptOpen, 0);  // closed by its own 0x22
  EXPECT_EQ(s.dayNonFiscalTotals.total[0], Money(2500));
  EXPECT_EQ(s.dayPaymentTotals.methodTotal[0], Money(1000));
  // Cheque is method index 2; index 1 is the linked method that PaidReceipt uses.
  EXPECT_EQ(s.dayPaymentTotals.methodTotal[2], Money(1500));
  EXPECT_EQ(s.dayPaymentTotals.sumPaid, Money(2500));
  // Head, entry, total, the two payments, the foot.
  EXPECT_NE(step.printed.find("COMPROVANTE N\xC3O-FISCAL"), std::string::npos);
  EXPECT_NE(step.printed.find("001 Recebimento         CON: 0001          25,00" + kEnd), std::string::npos);
  EXPECT_NE(step.printed.find("TOTAL  R$" + std::string(20, ' ') + std::string(13, ' ') + "25,00" + kEnd),
            std::string::npos);
  EXPECT_NE(step.printed.find(Name16("Dinheiro") + std::string(14, ' ') + std::string(12, ' ') + "10,00" + kEnd),
            std::string::npos);
  EXPECT_NE(step.printed.find(Name16("Cheque") + std::string(14, ' ') + std::string(12, ' ') + "15,00" + kEnd),
            std::string::npos);
  EXPECT_NE(step.printed.find("FAB:TV000000000000000001"), std::string::npos);
}

TEST_F(DocumentsTest, CashWithdrawalInOneCommandPrintsNoPayments) {
  // The letters SA stand where the totalizer number would be. The amount is booked as a Sangria,
  // totalizer 29, and so counts at index 28.
  const LiveStep step = printer_.Run(LiveCommand::Code(0x19, "SA" + Digits(3000, 14)));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(printer_.State().dayNonFiscalTotals.sangria, Money(3000));
  EXPECT_EQ(printer_.State().conCounts[28], 1u);
  EXPECT_NE(step.printed.find("001  SANGRIA             0001" + std::string(14, ' ') + "30,00" + kEnd),
            std::string::npos);
  EXPECT_EQ(step.printed.find(Name16("Dinheiro")), std::string::npos);
}

TEST_F(DocumentsTest, AdjustmentInOneCommandBecomesTheInternalTotal) {
  ASSERT_EQ(Reply(LiveCommand::Code('M')), 0u);
  ASSERT_EQ(Reply(LiveCommand::Code('N', Entry(1, 10000))), 0u);
  std::unique_ptr<CommandRecord> record =
      testsupport::MakeRecord(LiveCommand::Code('O', "x05001000").bytes, printer_.Now());  // +5 %, -10 %
  const LiveStep step = printer_.Run(*record);
  ASSERT_EQ(step.reply, 0u);
  // Validation decodes the command in place, so the caller's record now holds the internal total
  // and its length instead of the 'O' that was sent.
  EXPECT_EQ(record->command[1], 0xB9);
  EXPECT_EQ(record->length, 52u);
  const EcfState& s = printer_.State();
  // 100,00 + 5,00 - 10,00 (the discount is of the total alone for this model).
  EXPECT_EQ(s.receiptNonFiscalTotals.GetTotal(), Money(9500));
  // 05001000 is 5,00 % and 10,00 %. Both are taken of the 100,00, giving 5,00 and 10,00; taken
  // after the surcharge, the discount would have been 10,50.
  EXPECT_EQ(s.receiptNonFiscalTotals.surcharges, Money(500));
  EXPECT_EQ(s.receiptNonFiscalTotals.discounts, Money(1000));
  EXPECT_EQ(s.receiptClosingStarted, 1);
  EXPECT_NE(step.printed.find("SUBTOTAL  R$" + std::string(17, ' ') + std::string(12, ' ') + "100,00"),
            std::string::npos);
  EXPECT_NE(step.printed.find("TOTAL  R$" + std::string(20, ' ') + std::string(13, ' ') + "95,00"),
            std::string::npos);
}

TEST_F(DocumentsTest, ReportInOneRecordOpensWritesAndCloses) {
  const u32 coo = printer_.State().coo;
  // Head, text and foot come from this one record. The report takes a single COO, counts as report
  // 1 and is closed again when the command returns.
  const LiveStep step = printer_.Run(LiveCommand::Code(0xC1, "Linha do relatorio\n"));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(printer_.State().managementReportOpen, 0);
  EXPECT_EQ(printer_.State().coo, coo + 1);
  EXPECT_EQ(printer_.State().cerCounts[0], 1u);
  EXPECT_NE(step.printed.find("RELAT\xD3RIO GERENCIAL"), std::string::npos);
  EXPECT_NE(step.printed.find("Linha do relatorio" + kEnd), std::string::npos);
  EXPECT_NE(step.printed.find("FAB:TV000000000000000001"), std::string::npos);
}

TEST_F(DocumentsTest, IdentifiedVoucherReversalAndTheReopenedSecondCopy) {
  PaidReceipt(printer_, 5000, 1);
  const u32 receiptCoo = printer_.State().coo;
  ASSERT_EQ(Reply(LiveCommand::Code('B', Name16("Cartao Credito"))), 0u);
  ASSERT_EQ(Reply(LiveCommand::Code(0x15)), 0u);
  const u32 voucherCoo = printer_.State().coo;
  // '>' 'S' reopens the second copy for new text; it takes no COO.
  const LiveStep reopen = printer_.Run(LiveCommand::Extended('S'));
  ASSERT_EQ(reopen.reply, 0u);
  EXPECT_EQ(printer_.State().ccdOpen, 1);
  EXPECT_EQ(printer_.State().coo, voucherCoo);
  EXPECT_NE(reopen.printed.find(std::string(21, ' ') + "2\xAAVIA" + std::string(22, ' ') + kEnd), std::string::npos);
  ASSERT_EQ(Reply(LiveCommand::Code(0x15)), 0u);
  // Reopening the second copy has used it up, so the command that would print it is refused.
  EXPECT_EQ(Reply(LiveCommand::Code(0x5B)), 80u);  // no further copy
  // 0x4B names the voucher by the COO of its receipt and its own.
  ASSERT_EQ(Reply(LiveCommand::Code('S', "01")), 0u);  // another document in between
  ASSERT_EQ(Reply(LiveCommand::Code(0x15)), 0u);
  // The method's name, the amount, the COO of the receipt and the COO of the voucher. Unlike 'f',
  // this names the voucher, so it works with another document in between.
  const std::string reversal =
      Name16("Cartao Credito") + Digits(5000, 14) + Digits(receiptCoo, 6) + Digits(voucherCoo, 6);
  std::unique_ptr<CommandRecord> record = testsupport::MakeRecord(LiveCommand::Code('K', reversal).bytes, printer_.Now());
  const LiveStep step = printer_.Run(*record);
  ASSERT_EQ(step.reply, 0u);
  // The decoded form has replaced the command in the caller's record.
  EXPECT_EQ(record->command[1], 0xB3);
  EXPECT_EQ(printer_.State().ccdNotIssuedCount, 1u);
  EXPECT_NE(step.printed.find("COO do Comprovante estornado:             " + Digits(voucherCoo, 6)),
            std::string::npos);
  // The voucher's own entry is void: it cannot be reversed twice.
  EXPECT_EQ(Reply(LiveCommand::Code(0x15)), 0u);
  // The reversal has to be closed first, so that this refusal comes from the voided entry and not
  // from a document still open.
  EXPECT_EQ(Reply(LiveCommand::Code('K', reversal)), 152u);
}

TEST_F(DocumentsTest, TextInsideAVoucherCarriesNoNotice) {
  PaidReceipt(printer_, 5000, 1);
  ASSERT_EQ(Reply(LiveCommand::Code('B', Name16("Cartao Credito"))), 0u);
  // The notice belongs to management reports: the same command there prints it before the text,
  // while here only the text itself comes out.
  const LiveStep text = printer_.Run(LiveCommand::Code('C', "linha 1\n"));
  ASSERT_EQ(text.reply, 0u);
  EXPECT_EQ(text.printed, "linha 1" + kEnd);
  // 0x14 while the voucher is open is its text too: no report opens.
  const u32 coo = printer_.State().coo;
  // The command that opens report 1 when no document is open adds to the open voucher instead, so
  // neither the COO nor the report flag changes.
  const LiveStep more = printer_.Run(LiveCommand::Code(0x14, "linha 2\n"));
  ASSERT_EQ(more.reply, 0u);
  EXPECT_EQ(more.printed, "linha 2" + kEnd);
  EXPECT_EQ(printer_.State().managementReportOpen, 0);
  EXPECT_EQ(printer_.State().coo, coo);
  // The voucher keeps both lines for its reprints.
  EXPECT_EQ(std::string(g_CommandReplayBuffer.text, 16), "linha 1\nlinha 2\n");
  const LiveStep close = printer_.Run(LiveCommand::Code(0x15));
  ASSERT_EQ(close.reply, 0u);
  EXPECT_EQ(close.printed.find("DOCUMENTO FISCAL"), std::string::npos);
  // Closing the voucher is what permits its copies; while it was open, 0x5C was refused in the
  // test of the copy labels.
  EXPECT_EQ(g_CcdCopyAllowed, 1);
}
