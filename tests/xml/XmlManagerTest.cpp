// The XML file of receipts piece by piece: commands handed to the hook one
// at a time, each after its change to the state, and the file compared byte
// for byte with the text the receipts must give.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "fixtures/TempDir.h"
#include "format/CommandRecord.h"
#include "format/InternalCommands.h"
#include "platform/ModuleState.h"
#include "state/EcfState.h"
#include "xml/XmlLogger.h"
#include "xml/XmlManager.h"

namespace {

// The bytes before the first receipt and, in kFoot, after the last one. Expected texts are built
// between the two, so a changed blank line in the writer fails nearly each test here.
constexpr char kHead[] = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n\n\n<documentos>\n\n";
constexpr char kFoot[] = "\n</documentos>\n\n";
// 15/03/2024 08:05:00
constexpr u32 kOpenTime = 1710489900u;

// The value is given already scaled by four decimals: 12500 stands for 1,25 and 1000 for 0,10.
Int96 Amount(long long tenThousandths) { return Int96(tenThousandths); }

// A printer state and the hook of one walk: each step changes the state as
// the replayed command would have and hands the command to the hook.
class XmlTape : public ::testing::Test {
 protected:
  // The hook is handed no path and no manager; what it writes reaches the file through the global
  // g_XmlManager, so the module state is reset before the file is created. A rate is held in
  // hundredths of a percent, 1800 for 18,00%, and a 1 in the second field turns the printed "T"
  // into "S".
  void SetUp() override {
    platform::ResetModuleState();
    state_ = std::make_unique<EcfState>();
    state_->taxRates[0] = {1800, 0, 0};
    state_->taxRates[1] = {700, 0, 0};
    state_->taxRates[2] = {0, 0, 0};
    state_->taxRates[3] = {10000, 0, 0};
    state_->taxRates[4] = {500, 1, 0};
    path_ = dir_.File("out.xml");
    std::string error;
    ASSERT_TRUE(g_XmlManager.CreateFile(path_, {}, &error)) << error;
  }
  // Runs before the members are destroyed, so the module state is reset while the directory still
  // exists, and the next test does not inherit this one's open file.
  void TearDown() override { platform::ResetModuleState(); }

  // The hook reads the state during the call, so a caller must change state_ first and send
  // afterwards. The record starts as a bare two-byte command, and fill may then overwrite any of
  // it. It lives only until the call returns.
  void Send(u8 code, const std::function<void(CommandRecord&)>& fill = {}) {
    auto record = std::make_unique<CommandRecord>();
    record->length = 2;
    record->command[0] = 0x1B;
    record->command[1] = code;
    record->time = EcfTime(kOpenTime);
    if (fill) fill(*record);
    hook_.Process(record.get(), state_.get());
  }
  // The payment sums are zeroed before the opening is sent, so a previous receipt that is still
  // unwritten can no longer find its sums in the state.
  void Open(u32 coo, u32 ccf) {
    state_->coo = coo;
    state_->ccf = ccf;
    state_->receiptCoo = coo;
    state_->receiptPaymentTotals.sumPaid = Amount(0);
    state_->receiptPaymentTotals.change = Amount(0);
    state_->receiptTotals.gross = Amount(0);
    Send(0);
  }
  // Quantity and price are both in ten-thousandths, and their decimal product is added to the
  // running gross: 30000 x 12500 gives 37500, or 3,75. The surcharge goes into the command only,
  // not into the gross.
  void Sell(const char* code, const char* description, u8 totalizer, long long quantity, long long price,
            long long surcharge = 0) {
    state_->receiptTotals.gross = state_->receiptTotals.gross + Amount(quantity).MultiplyDecimal(Amount(price));
    Send(kItemSaleCommandCode, [&](CommandRecord& r) {
      ItemSaleCommand item = MakeInternalCommand<ItemSaleCommand>(0x1B, kItemSaleCommandCode);
      std::strncpy(item.itemCode, code, sizeof item.itemCode - 1);
      std::strncpy(item.description, description, sizeof item.description - 1);
      item.totalizer = totalizer;
      item.quantity = Amount(quantity);
      item.unitPrice = Amount(price);
      item.surcharge = Amount(surcharge);
      StoreInternalCommand(r, item);
    });
  }
  // The start of the closing with a surcharge and a discount; the net sale
  // becomes net.
  void StartClosing(long long surcharge, long long discount, long long net) {
    // Replaces whatever the sales added up to. The expected subtotal follows from this net: 38500
    // less the surcharge of 1000 plus no discount is 37500, written 3,75. A test can therefore
    // close a receipt without selling anything.
    state_->receiptTotals.gross = Amount(net);
    Send(kSubtotalAdjustmentCommandCode, [&](CommandRecord& r) {
      SubtotalAdjustmentCommand c = MakeInternalCommand<SubtotalAdjustmentCommand>(0x1B, kSubtotalAdjustmentCommandCode);
      c.surcharge = Amount(surcharge);
      c.discount = Amount(discount);
      StoreInternalCommand(r, c);
    });
  }
  // Both arguments are the receipt's sums after this payment, not the amount of the payment
  // itself. Command 34 is 0x22, the closing of the receipt.
  void Pay(long long paid, long long change) {
    state_->receiptPaymentTotals.sumPaid = Amount(paid);
    state_->receiptPaymentTotals.change = Amount(change);
    Send(34);
  }
  // The command carries no number; the COO that is written comes from receiptCoo in the state.
  void CancelReceipt() { Send(14); }
  // Exactly four characters are copied behind the two command bytes, without a terminator, so
  // digits must hold at least four: "0001" names item 1.
  void CancelItem(const char* digits) {
    Send(31, [&](CommandRecord& r) { std::memcpy(r.command + 2, digits, 4); });
  }

  // Stands for the end of the tape. Finish must come before the footer, because it closes a
  // receipt that is still open, and those lines belong inside the root. The check is an EXPECT
  // since an ASSERT cannot return from a function with a result.
  std::string File() {
    hook_.Finish();
    std::string error;
    EXPECT_TRUE(g_XmlManager.WriteFooter(&error)) << error;
    return testsupport::ReadFileBytes(path_);
  }

  // The numbers are passed as finished text, so the expectation does not go through the formatting
  // under test.
  static std::string Item(int ordem, const std::string& code, const std::string& description, const char* quantity,
                          const char* price, const char* gross, const char* rate) {
    return "\t<venda_de_item>\n\t\t<ordem>" + std::to_string(ordem) + "</ordem>\n\t\t<codigo>" + code +
           "</codigo>\n\t\t<descricao>" + description + "</descricao>\n\t\t<quantidade>" + quantity +
           "</quantidade>\n\t\t<valor_unitario>" + price + "</valor_unitario>\n\t\t<valor_bruto>" + gross +
           "</valor_bruto>\n\t\t<aliquota>" + rate + "</aliquota>\n\t</venda_de_item>\n";
  }
  // The time is fixed because Send stamps each record with kOpenTime.
  static std::string ReceiptHead(int coo, int ccf) {
    return "<cupom_fiscal>\n\t<hora_inicio>15/03/2024 08:05:00</hora_inicio>\n\t<coo>" + std::to_string(coo) +
           "</coo>\n\t<ccf>" + std::to_string(ccf) + "</ccf>\n";
  }
  static std::string Totals(const char* subtotal, const char* surcharge, const char* discount, const char* total) {
    return std::string("\t<subtotal>") + subtotal + "</subtotal>\n\t<acrescimo>" + surcharge +
           "</acrescimo>\n\t<desconto>" + discount + "</desconto>\n\t<total>" + total + "</total>\n";
  }
  // Also closes the cupom_fiscal element, so whatever belongs to the receipt has to be appended
  // before it.
  static std::string End(const char* paid, const char* change) {
    return std::string("\t<soma_pgto>") + paid + "</soma_pgto>\n\t<troco>" + change + "</troco>\n</cupom_fiscal>\n\n";
  }
  // A sibling of the receipts under the root: it follows End and does not sit inside the receipt
  // it names.
  static std::string CancelledReceipt(int coo) {
    return "<cancelamento_de_cupom_fiscal>\n\t<coo_do_cupom_cancelado>" + std::to_string(coo) +
           "</coo_do_cupom_cancelado>\n</cancelamento_de_cupom_fiscal>\n\n";
  }
  // Unlike a cancelled receipt, this element stays inside its receipt, at the place where the
  // cancellation happened.
  static std::string CancelledItem(int item) {
    return "\t<cancelamento_de_item>\n\t\t<item_cancelado>" + std::to_string(item) +
           "</item_cancelado>\n\t</cancelamento_de_item>\n";
  }

  testsupport::TempDir dir_;
  std::string path_;
  std::unique_ptr<EcfState> state_;
  // Carries the open receipt from one Send to the next. Each test gets a new fixture and thus a
  // new hook.
  XmlReceiptHook hook_;
};

TEST_F(XmlTape, AFileWithoutReceiptsIsTheDeclarationAndAnEmptyRoot) {
  Send(0x06);  // an X reading
  EXPECT_EQ(File(), "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n\n\n<documentos>\n\n\n</documentos>\n\n");
}

TEST_F(XmlTape, AReceiptIsClosedAtTheCommandAfterItsPaymentWithThePaymentsSums) {
  Open(2, 1);
  Sell("7891234567890", "ARROZ TIPO 1 5KG", 0, 30000, 12500);  // 3 x 1,25
  StartClosing(1000, 0, 38500);
  Pay(500000, 115000);
  // The next receipt's opening clears the state's sums; the closed receipt
  // keeps the sums of its payment.
  Open(3, 2);
  // Item numbers restart at 1 in the new receipt. Totalizer 4 has the rate {500, 1, 0}, hence
  // "S05,00%".
  Sell("SRV01", "CORTE", 4, 10000, 3000);
  StartClosing(0, 500, 2500);
  Pay(2500, 0);
  Send(0x06);
  EXPECT_EQ(File(), kHead + ReceiptHead(2, 1) +
                        Item(1, "7891234567890", "ARROZ TIPO 1 5KG", "3,00", "1,25", "3,75", "T18,00%") +
                        Totals("3,75", "0,10", "0,00", "3,85") + End("50,00", "11,50") + ReceiptHead(3, 2) +
                        Item(1, "SRV01", "CORTE", "1,00", "0,30", "0,30", "S05,00%") +
                        Totals("0,30", "0,00", "0,05", "0,25") + End("0,25", "0,00") + kFoot);
}

TEST_F(XmlTape, AClosingInStepsTakesTheSubtotalSurchargeLessItsCancellation) {
  // A subtotal surcharge of 0,10 (cancelled or not), then the total
  // command of the closing in steps, then the payment.
  struct Case {
    const char* what;
    // Taken off the pending surcharge of 1000: 1000 - 0 is written as 0,10 and 1000 - 1000 as
    // 0,00.
    long long cancelled;
    long long net;
    const char* surcharge;
    const char* total;
  };
  const Case cases[] = {
      {"kept", 0, 11000, "0,10", "1,10"},
      {"cancelled", 1000, 10000, "0,00", "1,00"},
  };
  std::string want = kHead;
  u32 coo = 20;
  for (const Case& c : cases) {
    Open(coo, coo - 10);
    Sell("1", "A", 0, 10000, 10000);
    state_->pendingSubtotalSurcharge = Amount(1000);
    state_->receiptTotals.gross = Amount(11000);
    Send(0x68);
    state_->pendingSurchargeCancelled = Amount(c.cancelled);
    state_->receiptTotals.gross = Amount(c.net);
    Send(0x69);
    Send(0x6A);
    // Cleared before the payment, so the right surcharge can reach the file only if the hook took
    // it at an earlier command. It also keeps the first case out of the second, since Open leaves
    // these fields alone.
    state_->pendingSubtotalSurcharge = Amount(0);
    state_->pendingSurchargeCancelled = Amount(0);
    Pay(c.net, 0);
    want += ReceiptHead(static_cast<int>(coo), static_cast<int>(coo - 10)) +
            Item(1, "1", "A", "1,00", "1,00", "1,00", "T18,00%") + Totals("1,00", c.surcharge, "0,00", c.total) +
            End(c.net == 11000 ? "1,10" : "1,00", "0,00");
    ++coo;
  }
  EXPECT_EQ(File(), want + kFoot);
}

TEST_F(XmlTape, AReceiptCancelledAfterItsPaymentKeepsItsTotalsAndGetsTheZeroLines) {
  Open(5, 3);
  Sell("1", "A", 0, 10000, 10000);
  StartClosing(0, 0, 10000);
  Pay(10000, 0);
  // Comes directly after the payment, while the receipt is still unwritten at its end. The paid
  // 1,00 is therefore replaced by zeros, and a second set of totals follows the first.
  CancelReceipt();
  EXPECT_EQ(File(), kHead + ReceiptHead(5, 3) + Item(1, "1", "A", "1,00", "1,00", "1,00", "T18,00%") +
                        Totals("1,00", "0,00", "0,00", "1,00") + Totals("0,00", "0,00", "0,00", "0,00") +
                        End("0,00", "0,00") + CancelledReceipt(5) + kFoot);
}

TEST_F(XmlTape, ACancellationWithNoReceiptOpenWritesOnlyTheCancellation) {
  // Set by hand because no Open has run; with no receipt open, neither zero totals nor a closing
  // element is written.
  state_->receiptCoo = 9;
  CancelReceipt();
  EXPECT_EQ(File(), kHead + CancelledReceipt(9) + kFoot);
}

TEST_F(XmlTape, CancelledItemsNameTheirNumberAndTheCountGoesOn) {
  Open(2, 1);
  Sell("1", "A", 0, 10000, 10000);
  Sell("2", "B", 0, 10000, 20000);
  // Names item 2, the last one sold. The number is not used again: the next sale is item 3.
  Send(13);  // the previous item
  Sell("3", "C", 0, 10000, 30000);
  CancelItem("0001");
  // The expected total of 4,00 is this net, not a sum over the item lines and their cancellations.
  StartClosing(0, 0, 40000);
  Pay(40000, 0);
  Send(0x06);
  EXPECT_EQ(File(), kHead + ReceiptHead(2, 1) + Item(1, "1", "A", "1,00", "1,00", "1,00", "T18,00%") +
                        Item(2, "2", "B", "1,00", "2,00", "2,00", "T18,00%") + CancelledItem(2) +
                        Item(3, "3", "C", "1,00", "3,00", "3,00", "T18,00%") + CancelledItem(1) +
                        Totals("4,00", "0,00", "0,00", "4,00") + End("4,00", "0,00") + kFoot);
}

TEST_F(XmlTape, ASecondPaymentClosesTheReceiptWithItsOwnSums) {
  Open(2, 1);
  StartClosing(0, 0, 10000);
  Pay(60000, 0);
  // The sums replace those of the first payment: the file shows 10,00, neither 6,00 nor 16,00.
  Pay(100000, 0);  // closes the receipt with the sums after this one
  Send(0x06);      // nothing more
  EXPECT_EQ(File(), kHead + ReceiptHead(2, 1) + Totals("1,00", "0,00", "0,00", "1,00") + End("10,00", "0,00") + kFoot);
}

TEST_F(XmlTape, AReceiptOpenAtTheEndOrAtTheNextOpeningIsClosed) {
  Open(2, 1);
  Sell("1", "A", 0, 10000, 10000);
  state_->receiptPaymentTotals.sumPaid = Amount(5000);  // part paid, then the next receipt
  // Lets the hook see the 0,50 before Open sets the state's sum back to zero. No closing was
  // started, so this receipt ends without a totals block.
  Send(0x48);
  Open(3, 2);
  StartClosing(0, 0, 10000);
  Pay(10000, 0);  // the tape ends here
  EXPECT_EQ(File(), kHead + ReceiptHead(2, 1) + Item(1, "1", "A", "1,00", "1,00", "1,00", "T18,00%") +
                        End("0,50", "0,00") + ReceiptHead(3, 2) + Totals("1,00", "0,00", "0,00", "1,00") +
                        End("1,00", "0,00") + kFoot);
  EXPECT_EQ(g_XmlManager.ReceiptOpen(), 0u);
}

TEST_F(XmlTape, ItemTextsAreTrimmedBoundedAndEscaped) {
  Open(2, 1);
  // The code keeps its "&" in escaped form, while the description loses both "#" and "&", which
  // leaves two spaces before LEITE. Of the last bytes, 0x01 becomes a space, 0x81, which
  // windows-1252 leaves unassigned, becomes "?", and 0xC7 passes through unchanged. Blanks at the
  // end are cut from both.
  Sell("A&B<1>  ", "CAFE #1 & LEITE <2L>\x01\x81\xC7  ", 0, 10000, 10000);
  // A code that fills its field without a terminator stops at the field.
  Send(kItemSaleCommandCode, [](CommandRecord& r) {
    ItemSaleCommand item = MakeInternalCommand<ItemSaleCommand>(0x1B, kItemSaleCommandCode);
    std::memset(item.itemCode, '9', sizeof item.itemCode);
    std::memset(item.description, 'X', sizeof item.description);
    item.quantity = Amount(10000);
    StoreInternalCommand(r, item);
  });
  const std::string file = File();
  EXPECT_NE(file.find("\t\t<codigo>A&amp;B&lt;1&gt;</codigo>\n\t\t<descricao>CAFE 1  LEITE &lt;2L&gt; ?\xC7</descricao>\n"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("<codigo>" + std::string(49, '9') + "</codigo>\n\t\t<descricao>" + std::string(201, 'X') +
                      "</descricao>"),
            std::string::npos);
}

// Trailing zeros are dropped down to two decimals, so 123450 gives "12,345" but 123400 gives
// "12,34". The whole part has no thousands separator.
TEST(XmlText, AmountsHaveACommaAndTwoToFourDecimals) {
  const struct {
    long long value;
    const char* text;
  } cases[] = {{0, "0,00"}, {123400, "12,34"}, {123450, "12,345"}, {123456, "12,3456"}, {-15000, "-1,50"},
               {3500, "0,35"}, {1234567890000LL, "123456789,00"}};
  for (const auto& c : cases) EXPECT_EQ(XmlAmount(Int96(c.value)), c.text) << c.value;
}

// Totalizers 16 to 18 give the fixed names and 19 to 21 repeat them. Index 2 has no rate set here
// and 22 lies past the named ones; both give "T00,00%". A rate of 10000 widens to three digits.
TEST(XmlText, TheRateOfAnItemComesFromItsTotalizer) {
  auto state = std::make_unique<EcfState>();
  state->taxRates[0] = {1800, 0, 0};
  state->taxRates[1] = {700, 0, 0};
  state->taxRates[3] = {10000, 0, 0};
  state->taxRates[4] = {500, 1, 0};
  const struct {
    u8 totalizer;
    const char* text;
  } cases[] = {{0, "T18,00%"}, {1, "T07,00%"}, {2, "T00,00%"}, {3, "T100,00%"}, {4, "S05,00%"}, {16, "FF"},
               {17, "II"},     {18, "NN"},     {19, "FF"},      {20, "II"},       {21, "NN"},      {22, "T00,00%"}};
  // The cast prints the totalizer as a number; a u8 streamed as it is would appear as a character.
  for (const auto& c : cases) EXPECT_EQ(XmlRateText(c.totalizer, *state), c.text) << int(c.totalizer);
}

// 0,35 x 39,90 is 13,965, cut to 13,96, and with the surcharge of 0,01 it becomes 13,97. Rounding
// the product up would give 13,98, and leaving it uncut 13,975.
TEST(XmlText, ValueOfAnItemIsCutToCentsBeforeItsSurchargeIsAdded) {
  platform::ResetModuleState();
  testsupport::TempDir dir;
  std::string error;
  ASSERT_TRUE(g_XmlManager.CreateFile(dir.File("v.xml"), {}, &error));
  auto state = std::make_unique<EcfState>();
  auto record = std::make_unique<CommandRecord>();
  ItemSaleCommand item = MakeInternalCommand<ItemSaleCommand>(0x1B, kItemSaleCommandCode);
  item.quantity = Int96(3500);      // 0,35
  item.unitPrice = Int96(399000);   // 39,90 -> 13,965, cut to 13,96
  item.surcharge = Int96(100);      // 0,01
  StoreInternalCommand(*record, item);
  // Calls the writer directly, without the hook and without an open receipt, so only the item's
  // own lines stand between head and footer.
  g_XmlManager.WriteItemSale(record.get(), state.get());
  ASSERT_TRUE(g_XmlManager.WriteFooter(&error)) << error;
  EXPECT_NE(testsupport::ReadFileBytes(dir.File("v.xml")).find("<valor_bruto>13,97</valor_bruto>"), std::string::npos);
  platform::ResetModuleState();
}

}  // namespace
