// The collectors on commands made field by field, over the state of a
// printer of the default shop: the item fields, the apportionment of the
// closing's adjustments (one table), payments, change and reversals,
// subtotal adjustments, vouchers, other documents, capacities and failed
// work files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cotepe/RegManager.h"
#include "cotepe/RegReplay.h"
#include "emulation/ModuleObjects.h"
#include "fixtures/LiveEmulation.h"
#include "format/CommandRecord.h"
#include "format/InternalCommands.h"
#include "platform/ModuleState.h"
#include "state/EcfStateModuleValues.h"
#include "support/ScopedCurrentDir.h"

namespace {

using cotepetest::ReadRecords;
using cotepetest::Text;
using testsupport::LiveEmulation;
using testsupport::LivePrinterProfile;

constexpr u32 kTime = 1710489600u;  // 2024-03-15 08:00:00

// An amount in cents as an Int96 of four decimals.
Int96 Cents(long long cents) { return Int96(cents * 100); }

// Builds a record from raw command bytes: ESC, the code, then the parameters as text. The bytes
// are copied by length, so a code of 0x00 does not end the command.
CommandRecord Command(u8 code, const std::string& parameters, u32 time = kTime) {
  const std::string all = std::string(1, '\x1B') + static_cast<char>(code) + parameters;
  const std::vector<u8> bytes(all.begin(), all.end());
  return *testsupport::MakeRecord(bytes, EcfTime(time));
}

// Wraps an already parsed command structure in a record, for collectors that read fields instead
// of parameter text. It carries the same time as the default of Command.
template <typename T>
CommandRecord Internal(const T& command) {
  CommandRecord r;
  StoreInternalCommand(r, command);
  r.time = EcfTime(kTime);
  return r;
}

// A sale of quantity 1.0000 without adjustments of its own. The price does not decide the item's
// net amount in these tests; Sell supplies that separately.
ItemSaleCommand Item(u8 totalizer, const Int96& price, const char* code = "123", const char* description = "ITEM") {
  ItemSaleCommand c = MakeInternalCommand<ItemSaleCommand>(0x1B, kItemSaleCommandCode);
  std::strncpy(c.itemCode, code, sizeof c.itemCode - 1);
  std::strncpy(c.description, description, sizeof c.description - 1);
  c.totalizer = totalizer;
  c.unitPrice = price;
  c.quantity = Int96(10000);
  c.surcharge = Int96(0);
  c.discount = Int96(0);
  c.discountPercent = Int96(0);
  c.rounding = 'T';
  return c;
}

// Joins a printer whose state the tests edit directly with the manager under test. A test first
// puts the state where the printer would have it once a command has run, and then hands that
// command to a collector. The manager's records thus come from two sources, the command and the
// state, and an edit left out shows up as a wrong total.
class RegCollectors : public testsupport::InTempDirTest {
 protected:
  void SetUp() override {
    InTempDirTest::SetUp();
    LivePrinterProfile profile;
    // The position in this list is the totalizer number given to Sell: 0 is 18 %, 1 is 12 %, 2 is
    // 7 %, 3 is the 5 % ISSQN rate. Position 4 repeats 18 % on purpose, for the case of two
    // totalizers that share a rate.
    profile.taxRates = {{1800, false}, {1200, false}, {700, false}, {500, true}, {1800, false}};
    printer_ = std::make_unique<LiveEmulation>(profile);
    // The work files are made only after the base class has set up the temporary directory.
    ASSERT_TRUE(manager_.CreateWorkFiles());
  }
  // Takes things down in the reverse order of SetUp: the work files go first, and the base class
  // comes last.
  void TearDown() override {
    manager_.DeleteWorkFiles();
    printer_.reset();
    platform::ResetModuleState();
    InTempDirTest::TearDown();
  }
  EcfState& State() { return printer_->State(); }

  // Called while a receipt is open, this also makes the manager write the open one and start with
  // an empty item list. Some tests use that to begin a second receipt.
  void OpenReceipt() {
    CommandRecord open = Command(0x00, "");
    manager_.OpenFiscalDocument(&open, &State());
  }
  // An item sold for net (what the printer leaves in its scratch area).
  void Sell(u8 totalizer, const Int96& net, const Int96& price = Int96(10000)) {
    // The net amount is copied as a raw Int96 to the place where the sale collector looks for it,
    // so this has to come before CollectItemSale. Net and price are independent: a sale can have a
    // net of 1.23 and a price of 1.2345.
    std::memcpy(g_ReceiptScratch + 28, &net, sizeof net);
    CommandRecord r = Internal(Item(totalizer, price));
    manager_.CollectItemSale(&r, &State());
  }
  // Amounts have four decimals and are best made with Cents, whereas percentages are in
  // hundredths: Int96(1000) is 10.00 %.
  CommandRecord Closing(const Int96& surcharge, const Int96& discount, const Int96& surchargePercent = Int96(0),
                        const Int96& discountPercent = Int96(0)) {
    SubtotalAdjustmentCommand c = MakeInternalCommand<SubtotalAdjustmentCommand>(0x1B, kSubtotalAdjustmentCommandCode);
    c.surcharge = surcharge;
    c.discount = discount;
    c.surchargePercent = surchargePercent;
    c.discountPercent = discountPercent;
    return Internal(c);
  }
  // The method is an index into the printer's payment methods; the tests use 0 for Dinheiro
  // (cash), 1 for Cartao Credito and 2 for Cheque.
  CommandRecord Payment(u8 method, const Int96& amount) {
    PaymentCommand c = MakeInternalCommand<PaymentCommand>(0x1B, kPaymentCommandCode);
    c.methodIndex = method;
    c.amount = amount;
    c.instalments = 1;
    return Internal(c);
  }

  std::unique_ptr<LiveEmulation> printer_;
  CRegManager manager_;
};

TEST_F(RegCollectors, AnItemKeepsItsPriceInThousandthsOrInTenThousandthsWhenItHasThem) {
  OpenReceipt();
  Sell(0, Cents(123), Int96(12345));  // 1.2345
  Sell(0, Cents(250), Int96(25000));  // 2.50
  Sell(22, Cents(100));                // no such totalizer
  ASSERT_EQ(manager_.Items().size(), 3u);
  // 12345 does not end in zero, so all four decimals are kept; 25000 does, and its last digit is
  // dropped to give 2500.
  EXPECT_EQ(Text(manager_.Items()[0].unitPrice, 9), "000012345");
  EXPECT_EQ(manager_.Items()[0].priceDecimals, '3');
  EXPECT_EQ(Text(manager_.Items()[1].unitPrice, 9), "000002500");
  EXPECT_EQ(manager_.Items()[1].priceDecimals, '2');
  // An unknown totalizer does not lose the item: it is recorded with an empty totalizer and no
  // tax.
  EXPECT_EQ(Text(manager_.Items()[2].totalizer), "");
  EXPECT_EQ(manager_.Items()[2].tax, Int96(0));
}

TEST_F(RegCollectors, ItemCodesAndDescriptionsStopAtTheirFirstZeroAndLoseTrailingBlanks) {
  OpenReceipt();
  // Three trailing blanks in the code, which the record must not keep.
  ItemSaleCommand c = Item(3, Int96(10000), "ABC   ", "");
  std::memset(c.description, 'D', 150);  // longer than the record's 100 characters
  c.description[150] = 0;
  c.rounding = 'A';
  std::memcpy(c.unit, "KG", 2);
  CommandRecord r = Internal(c);
  // 5 % of 19.99 is 0.9995, so this amount tells cutting (0.99) from rounding (1.00).
  const Int96 net = Cents(1999);
  std::memcpy(g_ReceiptScratch + 28, &net, sizeof net);
  manager_.CollectItemSale(&r, &State());
  const CotepeItemRecord& item = manager_.Items().at(0);
  EXPECT_EQ(Text(item.code), "ABC");
  EXPECT_EQ(Text(item.description), std::string(100, 'D'));
  EXPECT_EQ(Text(item.unit), "KG");
  EXPECT_EQ(item.rounding, 'A');
  // Totalizer 3 is written as 04, counted from one, and its rate of 5.00 % as 0500.
  EXPECT_EQ(Text(item.totalizer), "04S0500");
  EXPECT_EQ(item.tax, Cents(99));  // 5 % of 19.99, cut
}

// The apportionment of the closing's surcharge or discount over the items:
// per totalizer the printer's partial total P against the items' sum.
struct ApportionCase {
  const char* name;
  // An item sold; a cancelled one is cancelled right after its sale.
  struct Sold {
    u8 totalizer;
    long long cents;
    bool cancelled;
  };
  std::vector<Sold> items;
  std::vector<std::pair<u8, long long>> partials;  // P of each totalizer, in cents
  std::vector<long long> amounts;                  // the items afterwards, in cents
  // Taxes follow from the adjusted amounts and are cut to the cent: 18 % of 9.34 is 1.6812, so
  // 168, and 18 % of 4.66 is 0.8388, so 83.
  std::vector<long long> taxes;
};

TEST_F(RegCollectors, TheClosingSpreadsTheAdjustmentsOverTheItemsOfEachTotalizer) {
  // The factor is P divided by the sum of the totalizer's items that are not cancelled, cut to
  // four decimals. In the F1 case 500 / 600 gives 0.8333, so each 3.00 becomes 2.49; the two cents
  // that 4.98 lacks go to one item, 2.51. Of equal items the first one takes the difference.
  const ApportionCase cases[] = {
      // f = 0.9333: 9.33 and 4.66 take 1.01; the cent too many goes back to
      // the larger item.
      {"discount over one ICMS rate", {{0, 1000, false}, {0, 500, false}}, {{0, 1400}}, {934, 466}, {168, 83}},
      // f = 1.0666: 10.66 and 5.33 leave a cent, which the larger item takes.
      {"surcharge over one ICMS rate", {{0, 1000, false}, {0, 500, false}}, {{0, 1600}}, {1067, 533}, {192, 95}},
      {"ISSQN rate", {{3, 2000, false}}, {{3, 1800}}, {1800}, {90}},
      // Untaxed: the first item is the chosen one; no tax.
      {"F1 discount", {{16, 300, false}, {16, 300, false}}, {{16, 500}}, {251, 249}, {0, 0}},
      {"cancelled item left alone", {{1, 1000, true}, {1, 1000, false}}, {{1, 900}}, {1000, 900}, {120, 108}},
      {"no difference", {{2, 1000, false}}, {{2, 1000}}, {1000}, {70}},
      // Surcharge of 0.10: 1.03 and 2.06, the rest to the largest (second).
      {"largest item chosen", {{1, 100, false}, {1, 200, false}}, {{1, 310}}, {103, 207}, {12, 24}},
      // Rates 01 and 05 are both 18.00 %: with a factor of 0 their items
      // are not spread.
      {"shared rate, nothing booked", {{0, 500, false}}, {{0, 0}}, {500}, {90}},
      {"own rate, nothing booked", {{2, 500, false}}, {{2, 0}}, {0}, {0}},
      {"two totalizers at once", {{0, 1000, false}, {3, 1000, false}}, {{0, 950}, {3, 950}}, {950, 950}, {171, 47}},
  };
  for (const ApportionCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenReceipt();
    for (const auto& s : c.items) {
      Sell(s.totalizer, Cents(s.cents));
      // The command cancels whatever was sold last, so it must run before the next item is sold.
      if (s.cancelled) {
        CommandRecord cancel = Command(0x0D, "");
        manager_.CancelLastItem(&cancel, &State());
      }
    }
    // Clearing all totals keeps the partials of the previous case out of this one; totalizers not
    // listed in the case stay at 0.
    printer_->Edit([&](EcfState& s) {
      std::memset(static_cast<void*>(&s.receiptTotals), 0, sizeof s.receiptTotals);
      for (const auto& [t, cents] : c.partials) s.receiptTotals.partial[t] = Cents(cents);
    });
    // Both amounts are zero although the items change: the spreading depends on the partial totals
    // in the state and not on the command.
    CommandRecord closing = Closing(Int96(0), Int96(0));
    manager_.CollectFiscalClosing(&closing, &State());
    ASSERT_EQ(manager_.Items().size(), c.amounts.size());
    for (std::size_t i = 0; i < c.amounts.size(); ++i) {
      EXPECT_EQ(manager_.Items()[i].amount, Cents(c.amounts[i])) << "item " << i;
      EXPECT_EQ(manager_.Items()[i].tax, Cents(c.taxes[i])) << "item " << i;
    }
    // Ends the receipt, so the next case opens its own with no items left over.
    manager_.FlushFiscalDocument(nullptr, nullptr, nullptr);
  }
}

TEST_F(RegCollectors, TheClosingWritesItsAmountsOrItsPercentages) {
  OpenReceipt();
  Sell(0, Cents(10000));
  // The state already holds the net value after the discount, 90.00, against an item of 100.00.
  printer_->Edit([](EcfState& s) { s.receiptTotals.partial[0] = Cents(9000); s.receiptTotals.gross = Cents(9000); });
  // A discount of 10.00 % (10.00) is written as the percentage.
  CommandRecord closing = Closing(Int96(0), Cents(1000), Int96(0), Int96(1000));
  manager_.CollectFiscalClosing(&closing, &State());
  const CotepeDocumentRecord& d = manager_.FiscalDocument();
  // The digits are the same for 10.00 % and for 10.00 in money, so only the kind tells a reader
  // which one the field holds.
  EXPECT_EQ(d.discountKind, 'P');
  EXPECT_EQ(Text(d.discount), "0000000001000");
  EXPECT_EQ(Text(d.surcharge), "0000000000000");
  // The order names the adjustment that was made: D after a discount, A after a surcharge as in
  // the second receipt below.
  EXPECT_EQ(d.adjustmentOrder, 'D');
  EXPECT_EQ(Text(d.subtotal), "00000000010000");  // net + discount
  EXPECT_EQ(Text(d.netTotal), "00000000009000");
  EXPECT_EQ(manager_.Items()[0].amount, Cents(9000));

  // The same amounts unapplied (the reduced walk): subtotal = net, total =
  // net - discount; the items keep their amounts.
  OpenReceipt();
  // The state is not edited again, so gross is still 90.00. The surcharge of 5.00 is added on top
  // of it, which gives the total of 95.00.
  Sell(0, Cents(10000));
  CommandRecord unapplied = Closing(Cents(500), Int96(0));
  manager_.CollectFiscalClosingUnapplied(&unapplied, &State());
  EXPECT_EQ(Text(manager_.FiscalDocument().subtotal), "00000000009000");
  EXPECT_EQ(Text(manager_.FiscalDocument().netTotal), "00000000009500");
  EXPECT_EQ(manager_.FiscalDocument().surchargeKind, 'V');
  EXPECT_EQ(manager_.FiscalDocument().adjustmentOrder, 'A');
  // The partial of 90.00 would have reduced this item in a normal closing; here it must stay at
  // 100.00.
  EXPECT_EQ(manager_.Items()[0].amount, Cents(10000));
}

TEST_F(RegCollectors, SubtotalAdjustmentsInStepsAndTheirCancellation) {
  OpenReceipt();
  printer_->Edit([](EcfState& s) {
    s.receiptTotals.gross = Cents(5000);  // net 45.00 after the discount
    s.receiptTotals.dt = Cents(500);
    s.receiptTotals.partial[0] = Cents(4500);
  });
  // Four digits behind the letter are a percentage in hundredths; the fourteen digits of the next
  // command are an amount in cents. The kind written to the record, P or V, follows the form.
  CommandRecord percent = Command(0x68, "D1000");  // 10.00 %
  manager_.CollectFiscalSubtotalAdjustment(&percent, &State());
  EXPECT_EQ(manager_.FiscalDocument().discountKind, 'P');
  EXPECT_EQ(Text(manager_.FiscalDocument().discount), "0000000001000");
  EXPECT_EQ(manager_.FiscalDocument().adjustmentOrder, 'D');
  // The total comes from the state, gross 50.00 less the discount of 5.00, and not from applying
  // the 10 % to a recorded amount.
  EXPECT_EQ(Text(manager_.FiscalDocument().netTotal), "00000000004500");

  CommandRecord amount = Command(0x68, "a00000000000250");  // 2.50
  manager_.CollectFiscalSubtotalAdjustment(&amount, &State());
  EXPECT_EQ(manager_.FiscalDocument().surchargeKind, 'V');
  EXPECT_EQ(Text(manager_.FiscalDocument().surcharge), "0000000000250");

  // A length that fits neither form changes the total only.
  CommandRecord bad = Command(0x68, "D10");
  manager_.CollectFiscalSubtotalAdjustment(&bad, &State());
  EXPECT_EQ(Text(manager_.FiscalDocument().discount), "0000000001000");

  // The state provides the amount that was cancelled, so it is set before the cancellation is
  // collected.
  printer_->Edit([](EcfState& s) { s.pendingSurchargeCancelled = Cents(250); });
  CommandRecord cancelSurcharge = Command(0x69, "a");
  manager_.CollectFiscalAdjustmentCancellation(&cancelSurcharge, &State());
  EXPECT_EQ(Text(manager_.FiscalDocument().cancelledSurcharge), "0000000000250");
  EXPECT_EQ(Text(manager_.FiscalDocument().surcharge), "0000000000000");
  CommandRecord cancelDiscount = Command(0x69, "d");
  manager_.CollectFiscalAdjustmentCancellation(&cancelDiscount, &State());
  EXPECT_EQ(Text(manager_.FiscalDocument().discount), "0000000000000");
  // Cancelling puts the kind back to V as well, so the zeros left in the field do not read as a
  // percentage.
  EXPECT_EQ(manager_.FiscalDocument().discountKind, 'V');
}

TEST_F(RegCollectors, AnItemsCancelledSurchargesAddUp) {
  // One item of 10.00: a surcharge of 1.00, its cancellation, a surcharge
  // of 2.50 and its cancellation. The item record keeps both cancelled
  // surcharges, 3.50, and no surcharge.
  OpenReceipt();
  Sell(0, Cents(1000));
  u16 slot = 0;
  // Sell feeds only the manager. The adjustment collectors also look at the printer's own item, so
  // it is added to the state here and found again as item 1 to get its slot.
  printer_->Edit([&slot](EcfState& s) {
    s.AddItem(0, Cents(1000), Int96(0), Int96(0));
    s.receiptItemCount = 1;
    u8 totalizer = 0;
    Int96 total(0), discount(0), surcharge(0);
    slot = s.GetItem(1, 1, &totalizer, &total, &discount, &surcharge);
  });
  ASSERT_NE(slot, kNoItemSlot);
  // Two rounds are needed: with one alone, overwriting the cancelled surcharge would look the same
  // as adding to it.
  for (const long long cents : {100LL, 250LL}) {
    // The item total includes the surcharge: 11.00 in the first round and 12.50 in the second.
    printer_->Edit([&](EcfState& s) { s.SetItemAdjustment(slot, 'A', Cents(1000 + cents), Cents(cents)); });
    CommandRecord surcharge = Command(0x71, "A001");
    manager_.CollectItemAdjustment(&surcharge, &State());
    // The current surcharge is replaced and not added up: the second round shows 2.50, not 3.50.
    EXPECT_EQ(Text(manager_.Items()[0].surcharge, 8), cents == 100 ? "00000100" : "00000250");
    // The slot goes back to 10.00 without a surcharge before the cancellation is collected, as if
    // the printer had already run the command.
    printer_->Edit([&](EcfState& s) { s.SetItemAdjustment(slot, 'A', Cents(1000), Int96(0)); });
    CommandRecord cancel = Command(0x72, "A001");
    manager_.CancelItemAdjustment(&cancel, &State());
  }
  const CotepeItemRecord& item = manager_.Items()[0];
  EXPECT_EQ(Text(item.cancelledSurcharge, 13), "0000000000350");
  EXPECT_EQ(Text(item.surcharge, 8), "00000000");
  EXPECT_EQ(Text(item.netTotal, 14), "00000000001000");
}

TEST_F(RegCollectors, ChangeAndReversalsAdjustThePaymentsOfTheOpenDocument) {
  OpenReceipt();
  // Two cash payments of 10.00 and 5.00; the printer's cash running amount
  // is 20.00: the 5.00 of difference goes to the last cash payment.
  CommandRecord cash1 = Payment(0, Cents(1000));
  CommandRecord cash2 = Payment(0, Cents(500));
  CommandRecord card = Payment(1, Cents(700));
  manager_.CollectPayment(&cash1, &State());
  manager_.CollectPayment(&cash2, &State());
  manager_.CollectPayment(&card, &State());
  CommandRecord unknown = Payment(7, Cents(100));  // no such method
  manager_.CollectPayment(&unknown, &State());
  // The payment with the unknown method is not recorded, so three of the four remain.
  ASSERT_EQ(manager_.Payments().size(), 3u);
  // The recorded cash is 15.00 against 20.00 here; the second cash payment grows from 5.00 to
  // 10.00 and the first stays as it was.
  printer_->Edit([](EcfState& s) { s.receiptPaymentTotals.methodTotal[0] = Cents(2000); });
  CommandRecord close = Command(0x22, "");
  manager_.ApplyChange(&close, &State());
  EXPECT_EQ(Text(manager_.Payments()[0].amount), "0000000001000");
  EXPECT_EQ(Text(manager_.Payments()[1].amount), "0000000001000");

  // A reversal of the card to a method without a payment: the card
  // payment is marked and a payment of the target method is appended with
  // the printer's running amount of that method.
  printer_->Edit([](EcfState& s) { s.receiptPaymentTotals.methodTotal[2] = Cents(700); });
  // Two names padded to 15 characters, each followed by the byte 01, then 14 digits in cents. The
  // string is joined from pieces because a hex escape takes in all hex digits behind it: written
  // together, the C of Cheque would become part of the escape.
  CommandRecord reversal = Command(0x4A, std::string("Cartao Credito ") + "\x01" + "Cheque         " + "\x01" + "00000000000700");
  manager_.CollectPaymentReversal(&reversal, &State());
  ASSERT_EQ(manager_.Payments().size(), 4u);
  EXPECT_EQ(manager_.Payments()[2].reversed, 'S');
  EXPECT_EQ(Text(manager_.Payments()[2].reversedAmount), "0000000000700");
  EXPECT_EQ(Text(manager_.Payments()[3].methodName), "Cheque         ");
  EXPECT_EQ(Text(manager_.Payments()[3].amount), "0000000000700");
  // The appended payment takes its document number from the reversed one, so both belong to the
  // same receipt.
  EXPECT_EQ(Text(manager_.Payments()[3].coo), Text(manager_.Payments()[2].coo));
  EXPECT_EQ(manager_.Payments()[3].reversed, 'N');

  // From the last cash payment to the cheque, which now has one: the
  // cheque's amount becomes the printer's running amount.
  printer_->Edit([](EcfState& s) { s.receiptPaymentTotals.methodTotal[2] = Cents(1700); });
  CommandRecord second = Command(0x4A, std::string("Dinheiro       ") + "\x01" + "Cheque         " + "\x01" + "00000000001000");
  manager_.CollectPaymentReversal(&second, &State());
  ASSERT_EQ(manager_.Payments().size(), 4u);
  // With two cash payments the search has to pick the last one; the first must stay unmarked.
  EXPECT_EQ(manager_.Payments()[1].reversed, 'S');
  EXPECT_EQ(manager_.Payments()[0].reversed, 'N');
  EXPECT_EQ(Text(manager_.Payments()[3].amount), "0000000001700");

  // A method that the printer does not know: nothing.
  CommandRecord none = Command(0x4A, std::string("Vale           ") + "\x01" + "Cheque         " + "\x01" + "00000000001000");
  manager_.CollectPaymentReversal(&none, &State());
  EXPECT_EQ(manager_.Payments().size(), 4u);
}

TEST_F(RegCollectors, WithoutACashPaymentTheChangeBecomesOne) {
  OpenReceipt();
  CommandRecord card = Payment(1, Cents(700));
  manager_.CollectPayment(&card, &State());
  printer_->Edit([](EcfState& s) { s.receiptPaymentTotals.methodTotal[0] = Cents(300); });
  // The command record may be null here: the change is taken from the cash total of 3.00 in the
  // state.
  manager_.ApplyChange(nullptr, &State());
  ASSERT_EQ(manager_.Payments().size(), 2u);
  EXPECT_EQ(Text(manager_.Payments()[1].methodName), "Dinheiro       ");
  EXPECT_EQ(Text(manager_.Payments()[1].amount), "0000000000300");
}

TEST_F(RegCollectors, AVoucherIsANonFiscalDocumentWithItsOneEntry) {
  printer_->Edit([](EcfState& s) { s.receiptNonFiscalTotals.sangria = Cents(4000); });
  CommandRecord sangria = Command(0x19, "SA00000000004000");
  // A single call opens the document and adds its entry, so no CollectNonFiscalItem is needed for
  // the voucher itself.
  manager_.OpenVoucherDocument(&sangria, &State());
  ASSERT_EQ(manager_.Entries().size(), 1u);
  const CotepeNonFiscalItemRecord& e = manager_.Entries()[0];
  EXPECT_EQ(Text(e.totalizerName), "Sangria        ");
  EXPECT_EQ(Text(e.value), "0000000004000");
  EXPECT_EQ(Text(e.netValue), "0000000004000");
  EXPECT_EQ(Text(e.discount), "0000000000000");
  EXPECT_EQ(e.cancelled, 'N');
  EXPECT_EQ(Text(manager_.NonFiscalDocument().subtotal), "00000000004000");
  // A totalizer number outside 1 to 30 gives an entry without a name; 02 is
  // the state's second non-fiscal totalizer.
  CommandRecord other = Command(0x4E, "4500000000000100");
  CommandRecord troca = Command(0x4E, "0200000000000100");
  manager_.CollectNonFiscalItem(&other, &State());
  manager_.CollectNonFiscalItem(&troca, &State());
  EXPECT_EQ(Text(manager_.Entries()[1].totalizerName), "");
  EXPECT_EQ(Text(manager_.Entries()[2].totalizerName), "Troca          ");
  // Entries are counted from one and the voucher's own entry is the first, so 0002 is the one at
  // index 1.
  CommandRecord cancel = Command(0x74, "0002");
  manager_.CancelNonFiscalItem(&cancel, &State());
  EXPECT_EQ(manager_.Entries()[1].cancelled, 'S');
  ASSERT_TRUE(manager_.FlushNonFiscalDocument(nullptr, nullptr));
  // The files are closed before they are read back, so that what was written is complete on disk.
  ASSERT_TRUE(manager_.CloseWorkFiles());
  // The cancelled entry is written too, marked S, which makes three entries for one document.
  EXPECT_EQ(ReadRecords<CotepeNonFiscalItemRecord>(manager_.WorkFilePath(kCotepeFileVINF)).size(), 3u);
  EXPECT_EQ(ReadRecords<CotepeDocumentRecord>(manager_.WorkFilePath(kCotepeFileCNF)).size(), 1u);
}

TEST_F(RegCollectors, AManagementReportIsACreditVoucherWhenItsCooIsTheLastVouchers) {
  printer_->Edit([](EcfState& s) {
    s.coo = 41;
    s.gnf = 7;
    s.grg = 3;
    s.cdc = 2;
  });
  CommandRecord end = Command(0x15, "");
  // 3,661 seconds are one hour, one minute and one second, so 08:00:00 becomes 09:01:01. The
  // record must show this time and not the time of the command.
  end.documentTime = EcfTime(kTime + 3661);
  // The same command and the same counters are collected twice; only this global differs. Equal to
  // the state's coo of 41 it gives CC, and with 40 it gives RG.
  g_LastCcdCoo = 41;
  ASSERT_TRUE(manager_.CollectOtherDocument(&end, &State()));
  g_LastCcdCoo = 40;
  ASSERT_TRUE(manager_.CollectOtherDocument(&end, &State()));
  ASSERT_TRUE(manager_.CloseWorkFiles());
  const auto od = ReadRecords<CotepeOtherDocumentRecord>(manager_.WorkFilePath(kCotepeFileOD));
  ASSERT_EQ(od.size(), 2u);
  EXPECT_EQ(Text(od[0].kind), "CC");
  EXPECT_EQ(Text(od[0].cdc), "0002");
  EXPECT_EQ(Text(od[0].gnf), "000007");
  // Each kind fills only its own counter: the credit voucher leaves grg at zeros, and the
  // management report below leaves cdc at zeros, although the state has values for both.
  EXPECT_EQ(Text(od[0].grg, 7), "0000000");
  EXPECT_EQ(Text(od[0].time), "090101");
  EXPECT_EQ(Text(od[1].kind), "RG");
  EXPECT_EQ(Text(od[1].gnf), "000007");
  EXPECT_EQ(Text(od[1].grg), "000003");
  EXPECT_EQ(Text(od[1].cdc, 5), "00000");
}

TEST_F(RegCollectors, AFullItemArrayDropsTheRestAndSaysSo) {
  OpenReceipt();
  // Two sales more than fit: 999 items are kept and the last two are counted as dropped.
  for (u32 i = 0; i < kCotepeMaxItems + 2; ++i) Sell(0, Cents(1));
  EXPECT_EQ(manager_.Items().size(), kCotepeMaxItems);
  EXPECT_EQ(manager_.DroppedRecords(), 2u);
  EXPECT_NE(Log().find("lista de itens do cupom cheia (999 registros)"), std::string::npos) << Log();
  // The kept items are all written.
  ASSERT_TRUE(manager_.FlushFiscalDocument(nullptr, nullptr, nullptr));
  ASSERT_TRUE(manager_.CloseWorkFiles());
  // The file is a plain sequence of 284-byte records, so its size alone proves that all 999 were
  // written and no dropped one.
  EXPECT_EQ(testsupport::ReadFileBytes(manager_.WorkFilePath(kCotepeFileVI)).size(), kCotepeMaxItems * 284u);
}

TEST_F(RegCollectors, CollectorsWithoutAnOpenDocumentDoNothing) {
  CommandRecord item = Internal(Item(0, Int96(10000)));
  CommandRecord pay = Payment(0, Cents(100));
  manager_.CollectItemSale(&item, &State());
  manager_.CollectPayment(&pay, &State());
  // Null arguments are accepted here because there is no open document to apply them to.
  manager_.CancelLastItem(nullptr, nullptr);
  manager_.ApplyChange(nullptr, &State());
  EXPECT_TRUE(manager_.Items().empty());
  EXPECT_TRUE(manager_.Payments().empty());
  // Flushing or cancelling when nothing is open counts as success, so a caller need not ask first.
  EXPECT_TRUE(manager_.FlushFiscalDocument(nullptr, nullptr, nullptr));
  EXPECT_TRUE(manager_.CancelNonFiscalDocument(nullptr, nullptr));
  ASSERT_TRUE(manager_.CloseWorkFiles());
  // The files exist from SetUp on, but no record may have reached them.
  EXPECT_EQ(testsupport::ReadFileBytes(manager_.WorkFilePath(kCotepeFileCF)), "");
  EXPECT_EQ(testsupport::ReadFileBytes(manager_.WorkFilePath(kCotepeFileMP)), "");
}

TEST_F(RegCollectors, AReceiptThatOpensOverAnOpenOneWritesTheOpenOneFirst) {
  OpenReceipt();
  Sell(0, Cents(100));
  CommandRecord pay = Payment(0, Cents(100));
  manager_.CollectPayment(&pay, &State());
  // The new number is set before the second receipt opens, so the two records can be told apart by
  // their coo.
  printer_->Edit([](EcfState& s) { s.coo = 2; });
  OpenReceipt();
  EXPECT_TRUE(manager_.Items().empty());
  Sell(0, Cents(200));
  // Only the second receipt is written by this call; the first one went out when the second was
  // opened.
  ASSERT_TRUE(manager_.FlushFiscalDocument(nullptr, nullptr, nullptr));
  ASSERT_TRUE(manager_.CloseWorkFiles());
  const auto cf = ReadRecords<CotepeDocumentRecord>(manager_.WorkFilePath(kCotepeFileCF));
  const auto vi = ReadRecords<CotepeItemRecord>(manager_.WorkFilePath(kCotepeFileVI));
  ASSERT_EQ(cf.size(), 2u);
  ASSERT_EQ(vi.size(), 2u);
  EXPECT_EQ(Text(cf[1].coo), "000002");
  EXPECT_EQ(Text(vi[0].netTotal), "00000000000100");
  // The only payment belongs to the first receipt, which shows that payments are written along
  // with the items when a receipt is pushed out.
  EXPECT_EQ(ReadRecords<CotepePaymentRecord>(manager_.WorkFilePath(kCotepeFileMP)).size(), 1u);
}

TEST_F(RegCollectors, TheBuyerOfTheDriverGoesIntoAReceiptThatHasNone) {
  OpenReceipt();
  // The third argument is the buyer's number. Its 11 digits are filled up with zeros on the left
  // to the 14 of the field.
  ASSERT_TRUE(manager_.FlushFiscalDocument(nullptr, nullptr, "12345678909"));
  ASSERT_TRUE(manager_.CloseWorkFiles());
  const auto cf = ReadRecords<CotepeDocumentRecord>(manager_.WorkFilePath(kCotepeFileCF));
  ASSERT_EQ(cf.size(), 1u);
  EXPECT_EQ(Text(cf[0].buyerId), "00012345678909");
  // Empty adjustments are written as zeros.
  EXPECT_EQ(Text(cf[0].discount), "0000000000000");
  EXPECT_EQ(Text(cf[0].surcharge), "0000000000000");
}

TEST_F(RegCollectors, AWriteThatFailsIsReportedAndLogged) {
  OpenReceipt();
  Sell(0, Cents(100));
  // The files are closed: nothing can be written any more.
  ASSERT_TRUE(manager_.CloseWorkFiles());
  EXPECT_FALSE(manager_.FlushFiscalDocument(nullptr, nullptr, nullptr));
  // The receipt is closed in spite of the failed write, so the next one does not meet a leftover
  // document.
  EXPECT_FALSE(manager_.IsFiscalDocumentOpen());
  CommandRecord x = Command(0x06, "");
  EXPECT_FALSE(manager_.CollectOtherDocument(&x, &State()));
  EXPECT_TRUE(manager_.WorkFilesFailed());
  // The first close succeeded; this one reports the writes that failed since then.
  EXPECT_FALSE(manager_.CloseWorkFiles());
  // Each failure is logged with the name of its own file, so the later one for OD.dat does not
  // hide this one.
  EXPECT_NE(Log().find("falha ao gravar CF.dat"), std::string::npos) << Log();
  EXPECT_NE(Log().find("falha ao gravar OD.dat"), std::string::npos) << Log();
}

}  // namespace
