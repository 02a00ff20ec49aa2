// The fiscal receipt commands one by one: the reply codes of their
// validators (a table of cases: a short receipt to start from, the command,
// the reply; a refusal leaves the state as it was), the bookings that the
// worked examples give, and the mends: no record tail read stale, no item
// booked that the ring does not hold.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "emulation/CommandTable.h"
#include "state/EcfState.h"
#include "format/Int96.h"
#include "format/InternalCommands.h"
#include "ReceiptTestKit.h"

namespace {

using namespace receipttest;

// Int96 amounts carry four decimals, so one cent is 100 units: Cents(2500) is 250,000, which
// stands for 25.00. Expected totals must go through this helper, or they are a hundred times too
// small.
Int96 Cents(long long cents) { return Int96(cents * 100); }

// Without a message the command is just its code, which is how most tests close a receipt.
LiveCommand Close(const std::string& message = "") { return LiveCommand::Code(0x22, message); }
// The two standard items book on different sides: "01" goes to partial[0] with the ICMS rates,
// "04" to partial[3] with the ISSQN rates. Tests that need both kinds of totals on one receipt
// sell one of each.
LiveCommand Arroz() { return Sell("7891234567890", "ARROZ TIPO 1", "01", 2, 1250); }   // 25.00, T18
LiveCommand Servico() { return Sell("SRV01", "CORTE CABELO", "04", 1, 300); }          // 3.00, S05

// The cases are written as positional initializers, so the order of the fields matters: a case
// that sets printerKind must also give edit, as nullptr when there is nothing to change.
struct ReplyCase {
  const char* name;
  std::vector<LiveCommand> setup;            // each must be accepted
  LiveCommand command;
  u32 reply;
  std::function<void(EcfState&)> edit = nullptr;  // applied to the state before the command
  // 'B' makes the printer a ticket printer, which refuses an ordinary opening with 94; the default
  // refuses the ticket command '%' with 95.
  char printerKind = 'F';
};

// The test library finds this overload through the argument's type and prints the name in a
// failure message instead of the raw bytes of the struct.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }
// The name becomes part of the test's name, so it must be unique within its suite and hold letters
// and digits, without blanks or punctuation.
std::string CaseName(const ::testing::TestParamInfo<ReplyCase>& param) { return param.param.name; }

class ReceiptReplies : public ::testing::TestWithParam<ReplyCase> {};

// The order is setup, edit, snapshot, command. The snapshot comes after the edit so that the edit
// itself does not count as a change. A refusal must then leave every byte of the image equal and
// print nothing; an accepted command is held to the consistency of its totals, while its bookings
// are checked by the separate tests further down.
TEST_P(ReceiptReplies, AnswerTheirCodeAndARefusalChangesNothing) {
  const ReplyCase& c = GetParam();
  LivePrinterProfile profile;
  profile.printerKind = static_cast<u8>(c.printerKind);
  LiveEmulation printer(profile);
  // A refused setup command ends the case here, because the reply of the tested command would mean
  // nothing on a receipt that was not built as described.
  for (const LiveCommand& setup : c.setup) ASSERT_EQ(printer.Run(setup).reply, 0u) << "setup";
  if (c.edit) printer.Edit(c.edit);
  const LiveEmulation::StateImage before = printer.Bytes();
  const LiveStep step = printer.Run(c.command);
  EXPECT_EQ(step.reply, c.reply);
  if (c.reply != 0) {
    EXPECT_TRUE(printer.Bytes() == before) << "a refused command changed the state";
    EXPECT_EQ(step.printed, "");
  } else {
    EXPECT_TRUE(step.totalsOk);
  }
}

// One item of 25.00 is the base of the limits in the tables below: an adjustment of 2500 cents
// equals the net and is refused, and a payment of 2500 settles the receipt.
const std::vector<LiveCommand> kOpenWithItem = {Open(), Arroz()};
// A surcharge of zero starts the closing without changing the amount due, which stays 25.00.
const std::vector<LiveCommand> kClosing = {Open(), Arroz(), StartClosing('a', 0)};

// The identification field is 29 bytes wide; padding it fully keeps the consumer's name, which
// would follow, out of the command.
std::string Id(const std::string& text) { return Pad(text, 29); }

// A command's length is its parameters plus two, so 140 parameter bytes make 142, past the longest
// opening. The ticket case has 263 bytes and thus the valid length 265, so it is the printer kind
// that refuses it. The last case sets the state directly, because blocking the day by commands
// would take a whole day's closing.
INSTANTIATE_TEST_SUITE_P(
    Open, ReceiptReplies,
    ::testing::Values(
        ReplyCase{"OnATicketPrinter", {}, Open(), 94, nullptr, 'B'},
        ReplyCase{"WhileAReceiptIsOpen", {Open()}, Open(), 7},
        ReplyCase{"TooLong", {}, LiveCommand::Code(0x00, std::string(140, 'A')), 3},
        ReplyCase{"ControlByteInTheConsumer", {}, LiveCommand::Code(0x00, Id("123\x01")), 97},
        ReplyCase{"TicketOnAnOrdinaryPrinter", {}, LiveCommand::Code('%', std::string(263, ' ')), 95},
        ReplyCase{"WhileBlockedUntilZ", {}, Open(), 66, [](EcfState& s) { s.blockedUntilZ = 1; }}),
    CaseName);

// A ticket command of the given length (262..): trip date, seat, platform,
// trip type and destination UF where the length holds them.
LiveCommand Ticket(u16 length, const std::string& tripTime, char tripType, const std::string& uf) {
  // The fields add up to 3 + 40 + 40 + 160 + 12 + 2 + 3 = 260 bytes, followed by one byte of trip
  // type and two of UF, 263 in all.
  std::string p = std::string(3, ' ') + Pad("SAO PAULO", 40) + Pad("RIO DE JANEIRO", 40) + Pad("VIA DUTRA", 160) +
                  tripTime + "12" + "007" + std::string(1, tripType) + uf;
  // The cut decides which fields the command still has. Length 265 keeps all 263 bytes, 264 keeps
  // one letter of the UF, 263 ends with the trip type, 262 ends before it and 261 already cuts the
  // field in front of it. An empty UF at 265 would be filled with blanks.
  p.resize(length - 2, ' ');
  return LiveCommand::Code('%', p);
}

// The length decides which tests apply: the letter 'X' as trip type is refused at 265 but passes
// at 264. Types '3' and '4' need a UF other than the printer's own SP, while '1' needs the own
// one; at 263 there is no UF, so '3' is refused. The setups use length 262, where the '0' is cut
// off. The first item's description must start with TARIFA in either case, and items may use two
// totalizers: after "01" and "N " a third is refused, but "N " again is accepted.
INSTANTIATE_TEST_SUITE_P(
    PassengerTicket, ReceiptReplies,
    ::testing::Values(
        ReplyCase{"TooShort", {}, Ticket(261, "150324093000", '3', "RJ"), 3, nullptr, 'B'},
        ReplyCase{"TripTimeNeitherDigitsNorBlanks", {}, Ticket(265, "1503240930AB", '3', "RJ"), 98, nullptr, 'B'},
        ReplyCase{"TripTimeOfBlanks", {}, Ticket(265, std::string(12, ' '), '3', "RJ"), 0, nullptr, 'B'},
        ReplyCase{"TripTypeOutOfRangeAt265", {}, Ticket(265, "150324093000", '9', "RJ"), 99, nullptr, 'B'},
        ReplyCase{"TripTypeNotTestedAt264", {}, Ticket(264, "150324093000", 'X', "RJ"), 0, nullptr, 'B'},
        ReplyCase{"InterstateToTheOwnState", {}, Ticket(265, "150324093000", '4', "SP"), 164, nullptr, 'B'},
        ReplyCase{"IntercityToAnotherState", {}, Ticket(265, "150324093000", '1', "RJ"), 164, nullptr, 'B'},
        ReplyCase{"InterstateWithoutAUfAt263", {}, Ticket(263, "150324093000", '3', ""), 164, nullptr, 'B'},
        ReplyCase{"ControlByteInTheUf", {}, Ticket(265, "150324093000", '3', std::string("R\x01", 2)), 163, nullptr, 'B'},
        ReplyCase{"FirstItemNotAFare", {Ticket(262, "150324093000", '0', "")},
                  Sell("1", "TAXA", "01", 1, 500), 165, nullptr, 'B'},
        ReplyCase{"FirstItemAFareInLowerCase", {Ticket(262, "150324093000", '0', "")},
                  Sell("1", "tarifa sp", "01", 1, 500), 0, nullptr, 'B'},
        ReplyCase{"AThirdTotalizer",
                  {Ticket(262, "150324093000", '0', ""), Sell("1", "TARIFA", "01", 1, 500), Sell("2", "TAXA", "N ", 1, 100)},
                  Sell("3", "SEGURO", "I ", 1, 100), 185, nullptr, 'B'},
        ReplyCase{"ASecondItemOnAUsedTotalizer",
                  {Ticket(262, "150324093000", '0', ""), Sell("1", "TARIFA", "01", 1, 500), Sell("2", "TAXA", "N ", 1, 100)},
                  Sell("3", "TAXA 2", "N ", 1, 100), 0, nullptr, 'B'}),
    CaseName);

// '?' with a code and description ended by zeros; the unit price is 12,50,
// the discount and surcharge are in cents.
LiveCommand Extended(const std::string& code, const std::string& description, const std::string& quantity = "0001000",
                     unsigned long discountCents = 0, unsigned long surchargeCents = 0) {
  // The fixed fields take 2 + 9 + 7 + 10 + 10 + 22 + 2 = 62 bytes, and the code starts right
  // behind them. Price and quantity have three implied decimals: 12500 is 12.500 and "0001000" is
  // one unit, so the item is worth 12.50 by default.
  std::string p = "01" + Digits(12500, 9) + quantity + Digits(discountCents, 10) + Digits(surchargeCents, 10) +
                  std::string(22, ' ') + "UN" + code;
  // The terminator is pushed as a single character, since appending the literal "\0" would add
  // nothing and the code would run into the description.
  p.push_back('\0');
  p += description;
  p.push_back('\0');
  return LiveCommand::Code('?', p);
}

// Several pairs pin a limit from both sides. On 1 x 12.50 a surcharge of 12.50 is refused and
// 12.49 accepted. The 69-byte form answers 4 for a bad digit where the shorter form answers 98. A
// byte above 127 does not count as a letter, so "123\xC7" is a description without letters. An
// item after a subtotal is accepted, but not once an adjustment is pending on it. The count is set
// to 999 by hand to avoid 999 sales, and the next item would be the thousandth.
INSTANTIATE_TEST_SUITE_P(
    ItemSale, ReceiptReplies,
    ::testing::Values(
        ReplyCase{"NoReceiptOpen", {}, Arroz(), 8},
        ReplyCase{"WrongLength", {Open()}, LiveCommand::Code(0x09, Pad("1", 13) + Pad("ARROZ", 29) + "01" + "00010"), 3},
        ReplyCase{"NotDigits", {Open()}, LiveCommand::Code(0x09, Pad("1", 13) + Pad("ARROZ", 29) + "01" + "00A1" + "00000100" + "0000"), 98},
        ReplyCase{"NotDigitsAt69", {Open()}, LiveCommand::Code(0x09, Pad("1", 13) + Pad("ARROZ", 29) + "01" + "000100X" + "00000100" + "00000000"), 4},
        ReplyCase{"UnprogrammedRate", {Open()}, Sell("1", "ARROZ", "09", 1, 100), 14},
        ReplyCase{"UnknownTotalizer", {Open()}, Sell("1", "ARROZ", "XX", 1, 100), 14},
        ReplyCase{"ControlByte", {Open()}, Sell("1", "ARR\x02Z", "01", 1, 100), 97},
        ReplyCase{"IcmsItemWithoutCode", {Open()}, Sell("", "ARROZ", "01", 1, 100), 116},
        ReplyCase{"IssqnItemWithoutCode", {Open()}, Sell("", "CORTE", "04", 1, 100), 0},
        ReplyCase{"DescriptionWithoutLetters", {Open()}, Sell("1", "12345", "01", 1, 100), 117},
        ReplyCase{"LetterAfterDigits", {Open()}, Sell("1", "12345 X", "01", 1, 100), 0},
        ReplyCase{"OnlyCharacterAbove127", {Open()}, Sell("1", "123\xC7", "01", 1, 100), 117},
        ReplyCase{"ValueZero", {Open()}, Sell("1", "ARROZ", "01", 0, 100), 85},
        ReplyCase{"DiscountNotBelowTheValue", {Open()}, SellWithDiscount("1", "ARROZ", "01", 1, 100, 100), 119},
        ReplyCase{"SurchargeEqualToTheValue", {Open()}, Extended("7", "ARROZ", "0001000", 0, 1250), 118},
        ReplyCase{"SurchargeJustBelowTheValue", {Open()}, Extended("7", "ARROZ", "0001000", 0, 1249), 0},
        ReplyCase{"IssqnDiscountWhileBlocked", {Open()}, SellWithDiscount("1", "CORTE", "04", 1, 300, 10), 120,
                  [](EcfState& s) { s.issDiscountBlocked = 1; }},
        ReplyCase{"ThreeDecimalsOfQuantity", {Open()}, LiveCommand::Code(0x09, Pad("1", 13) + Pad("ARROZ", 29) + "01" + "0001234" + "00000100" + "0000"), 203},
        ReplyCase{"TheThousandthItem", {Open()}, Arroz(), 183, [](EcfState& s) { s.receiptItemCount = 999; }},
        ReplyCase{"AfterTheSubtotal", {Open(), Arroz(), LiveCommand::Code('g')}, Arroz(), 0},
        ReplyCase{"AfterASubtotalAdjustment", {Open(), Arroz(), LiveCommand::Code('g'), LiveCommand::Code('h', "A1000")}, Arroz(), 170},
        ReplyCase{"IssqnItemWithoutIm", {Open()}, Servico(), 14, [](EcfState& s) { std::memset(s.identification.im, ' ', 20); }},
        ReplyCase{"ExtendedCodeOf49", {Open()}, Extended(std::string(49, '7'), "ARROZ"), 15},
        ReplyCase{"ExtendedDescriptionOf201", {Open()}, Extended("7", std::string(201, 'A')), 15},
        ReplyCase{"ExtendedNotDigits", {Open()}, Extended("7", "ARROZ", "00010X0"), 98}),
    CaseName);

// The parameters of ']' are a letter, three digits of item number and either four digits of
// percent or eight of cents: "D0011000" is 10.00 % on item 1, "D00100002500" is 25.00, which
// equals the net and is refused. Ten percent of 0.05 is half a cent, cut to nothing, and gets the
// same reply as zero percent. A count of 301 pushes item 1 out of the ring, so it can no longer be
// cancelled. ']' takes capital letters, while 'r' also accepts small ones.
INSTANTIATE_TEST_SUITE_P(
    ItemChanges, ReceiptReplies,
    ::testing::Values(
        ReplyCase{"CancelNotDigits", kOpenWithItem, LiveCommand::Code(0x1F, "00A1"), 98},
        ReplyCase{"CancelItemZero", kOpenWithItem, CancelItem(0), 115},
        ReplyCase{"CancelBeyondTheCount", kOpenWithItem, CancelItem(2), 114},
        ReplyCase{"CancelTwice", {Open(), Arroz(), CancelItem(1)}, CancelItem(1), 115},
        ReplyCase{"CancelOutOfTheRing", kOpenWithItem, CancelItem(1), 114, [](EcfState& s) { s.receiptItemCount = 301; }},
        ReplyCase{"CancelAfterTheSubtotal", {Open(), Arroz(), LiveCommand::Code('g')}, CancelItem(1), 170},
        ReplyCase{"CancelLastWithoutItems", {Open()}, LiveCommand::Code(0x0D), 17},
        ReplyCase{"AdjustWrongLength", kOpenWithItem, LiveCommand::Code(']', "D0011000X"), 3},
        ReplyCase{"AdjustUnknownLetter", kOpenWithItem, LiveCommand::Code(']', "X0011000"), 113},
        ReplyCase{"AdjustLowerCaseLetter", kOpenWithItem, LiveCommand::Code(']', "d0011000"), 113},
        ReplyCase{"AdjustPercentZero", kOpenWithItem, LiveCommand::Code(']', "D0010000"), 113},
        ReplyCase{"AdjustSecondDiscount", {Open(), Arroz(), LiveCommand::Code(']', "D0011000")}, LiveCommand::Code(']', "D0010500"), 122},
        ReplyCase{"AdjustSecondSurcharge", {Open(), Arroz(), LiveCommand::Code(']', "A0011000")}, LiveCommand::Code(']', "A0010500"), 121},
        ReplyCase{"AdjustAmountNotBelowTheNet", kOpenWithItem, LiveCommand::Code(']', "D00100002500"), 91},
        ReplyCase{"AdjustTenPercentOfFiveCents", {Open(), Sell("1", "BALA", "01", 1, 5)}, LiveCommand::Code(']', "D0011000"), 113},
        ReplyCase{"AdjustIssqnDiscountWhileBlocked", {Open(), Servico()}, LiveCommand::Code(']', "D0011000"), 120,
                  [](EcfState& s) { s.issDiscountBlocked = 1; }},
        ReplyCase{"CancelAdjustmentWithoutOne", kOpenWithItem, LiveCommand::Code('r', "D001"), 182},
        ReplyCase{"CancelAdjustmentWithoutItems", {Open()}, LiveCommand::Code('r', "D001"), 184},
        ReplyCase{"CancelAdjustmentLowerCase", {Open(), Arroz(), LiveCommand::Code(']', "A0011000")}, LiveCommand::Code('r', "a001"), 0},
        ReplyCase{"CancelAdjustmentUnknownLetter", kOpenWithItem, LiveCommand::Code('r', "X001"), 113}),
    CaseName);

// 'h' leaves one surcharge and one discount pending on a subtotal, and both spellings share a
// place: after "D1000" the amount form "d..." is refused as a second discount. 'i' frees the place
// again, so "A0500" is accepted once "a" has cancelled "A1000". Capital letters carry four digits
// of percent, small ones fourteen digits of cents. A receipt without items is not refused by 0x20
// but cancelled, hence the reply 0.
INSTANTIATE_TEST_SUITE_P(
    Subtotal, ReceiptReplies,
    ::testing::Values(
        ReplyCase{"StartClosingWithoutItemsCancels", {Open()}, StartClosing('a', 0), 0},
        ReplyCase{"AdjustmentWithoutItems", {Open()}, LiveCommand::Code(0xB1), 17},
        ReplyCase{"StartClosingWrongLength", kOpenWithItem, LiveCommand::Code(0x20, "A00001"), 3},
        ReplyCase{"StartClosingWrongLetter", kOpenWithItem, LiveCommand::Code(0x20, "X1000"), 113},
        ReplyCase{"StartClosingNotDigits", kOpenWithItem, LiveCommand::Code(0x20, "A10X0"), 98},
        ReplyCase{"StartClosingDiscountNotBelowTheNet", kOpenWithItem, StartClosing('d', 2500), 16},
        ReplyCase{"StartClosingSurchargeNotBelowTheNet", kOpenWithItem, StartClosing('a', 2500), 16},
        ReplyCase{"SubtotalWithParameters", kOpenWithItem, LiveCommand::Code('g', "1"), 3},
        ReplyCase{"SubtotalTwice", {Open(), Arroz(), LiveCommand::Code('g')}, LiveCommand::Code('g'), 170},
        ReplyCase{"PendingWithoutSubtotal", kOpenWithItem, LiveCommand::Code('h', "A1000"), 171},
        ReplyCase{"PendingSurchargeTwice", {Open(), Arroz(), LiveCommand::Code('g'), LiveCommand::Code('h', "A1000")},
                  LiveCommand::Code('h', "A0500"), 172},
        ReplyCase{"PendingSurchargeAfterItsCancellation",
                  {Open(), Arroz(), LiveCommand::Code('g'), LiveCommand::Code('h', "A1000"), LiveCommand::Code('i', "a")},
                  LiveCommand::Code('h', "A0500"), 0},
        ReplyCase{"PendingDiscountTwice", {Open(), Arroz(), LiveCommand::Code('g'), LiveCommand::Code('h', "D1000")},
                  LiveCommand::Code('h', "d00000000000100"), 173},
        ReplyCase{"PendingDiscountOfZeroPercent", {Open(), Arroz(), LiveCommand::Code('g')}, LiveCommand::Code('h', "D0000"), 175},
        ReplyCase{"PendingSurchargeOfZero", {Open(), Arroz(), LiveCommand::Code('g')}, LiveCommand::Code('h', "a00000000000000"), 174},
        ReplyCase{"PendingDiscountNotBelowTheNet", {Open(), Arroz(), LiveCommand::Code('g')}, LiveCommand::Code('h', "d00000000002500"), 16},
        ReplyCase{"CancelPendingUnknownLetter", {Open(), Arroz(), LiveCommand::Code('g')}, LiveCommand::Code('i', "X"), 4},
        ReplyCase{"CancelPendingNothingPending", {Open(), Arroz(), LiveCommand::Code('g')}, LiveCommand::Code('i', "A"), 176},
        ReplyCase{"TotalWithoutSubtotal", kOpenWithItem, LiveCommand::Code('j'), 171}),
    CaseName);

// The method table has twenty entries: number 21 lies outside it, number 5 is inside but has no
// name, and naming entry 19 by hand makes the table count as full. Method zero answers 162 to 'H'
// and 21 to 'Z'. Once the 25.00 is paid, even a further 1.00 is refused. The image case gives the
// length of its string explicitly, because it holds a zero byte that would otherwise end it.
INSTANTIATE_TEST_SUITE_P(
    Payment, ReceiptReplies,
    ::testing::Values(
        ReplyCase{"BeforeTheClosingStarted", kOpenWithItem, Pay(1, 2500), 23},
        ReplyCase{"TooShort", kClosing, LiveCommand::Code('H', "0100000000002"), 3},
        ReplyCase{"NotDigits", kClosing, LiveCommand::Code('H', "01000000000025X0"), 98},
        ReplyCase{"MethodZero", kClosing, Pay(0, 2500), 162},
        ReplyCase{"MethodTwentyOne", kClosing, Pay(21, 2500), 21},
        ReplyCase{"MethodWithoutAName", kClosing, Pay(5, 2500), 20},
        ReplyCase{"AmountZero", kClosing, Pay(1, 0), 90},
        ReplyCase{"ControlByteInTheText", kClosing, Pay(1, 2500, "A\x01"), 97},
        ReplyCase{"AfterTheAmountIsPaid", {Open(), Arroz(), StartClosing('a', 0), Pay(1, 2500)}, Pay(1, 100), 22},
        ReplyCase{"InstalmentsMethodZero", kClosing, LiveCommand::Code('Z', "00" + Digits(2500, 14) + "01"), 21},
        ReplyCase{"CloseBeforeTheClosingStarted", kOpenWithItem, Close(), 23},
        ReplyCase{"CloseWithoutClosingStarted", {}, Close(), 23},
        ReplyCase{"CloseWithAnImage", kClosing, Close(std::string("\x1B*\x21\x02\x00", 5) + "abcdef"), 83},
        ReplyCase{"CloseInsideASequence", kClosing, Close("OK\x1B$A"), 84},
        ReplyCase{"ProgramMethodWrongLength", {}, LiveCommand::Code('G', "VALE"), 3},
        ReplyCase{"ProgramMethodThatExists", {}, LiveCommand::Code('G', Pad("Cheque", 16)), 18},
        ReplyCase{"ProgramMethodWithAControlByte", {}, LiveCommand::Code('G', Pad("Va\x01le", 16)), 97},
        ReplyCase{"ProgramMethodTableFull", {}, LiveCommand::Code('G', Pad("Vale", 16)), 19,
                  [](EcfState& s) { std::memcpy(s.paymentMethods[19].name, "Ultimo          ", 16); }}),
    CaseName);

// A closed receipt can be cancelled while no other document has followed it, which is judged by
// the counter: coo moved by one is refused, but moved by two with ccdPairsAfterReceipt at two is
// accepted. The copied totals must also have a net above zero. The additional copy 'U' follows the
// same rule and is refused after a cancellation too. The edits move the counters directly, so that
// no further documents have to be run.
INSTANTIATE_TEST_SUITE_P(
    Cancellation, ReceiptReplies,
    ::testing::Values(
        ReplyCase{"TooLong", kOpenWithItem, LiveCommand::Code(0x0E, std::string(140, 'A')), 3},
        ReplyCase{"AfterAnotherDocument", {Open(), Arroz(), StartClosing('a', 0), Pay(1, 2500), Close()},
                  LiveCommand::Code(0x0E), 26, [](EcfState& s) { s.coo += 1; }},
        ReplyCase{"AfterTwoReversedVouchers", {Open(), Arroz(), StartClosing('a', 0), Pay(1, 2500), Close()},
                  LiveCommand::Code(0x0E), 0, [](EcfState& s) { s.coo += 2; s.ccdPairsAfterReceipt = 2; }},
        ReplyCase{"LastReceiptWithANetOfZero", {Open(), Arroz(), StartClosing('a', 0), Pay(1, 2500), Close()},
                  LiveCommand::Code(0x0E), 27,
                  [](EcfState& s) { std::memset(static_cast<void*>(&s.receiptTotals), 0, sizeof s.receiptTotals); }},
        ReplyCase{"AdditionalWhileAReceiptIsOpen", kOpenWithItem, LiveCommand::Code('U'), 7},
        ReplyCase{"AdditionalAfterTheCancellation",
                  {Open(), Arroz(), StartClosing('a', 0), Pay(1, 2500), Close(), LiveCommand::Code(0x0E)},
                  LiveCommand::Code('U'), 68},
        ReplyCase{"AdditionalAfterAnotherDocument", {Open(), Arroz(), StartClosing('a', 0), Pay(1, 2500), Close()},
                  LiveCommand::Code('U'), 68, [](EcfState& s) { s.coo += 1; }}),
    CaseName);

}  // namespace

namespace {

// Bookings and printed lines ---------------------------------------------------

// A printer with a receipt of the given commands; every one accepted.
struct Receipt {
  LiveEmulation printer;
  // Built with the same commands as a live receipt would get, so a test starts from a state that
  // the emulation itself has booked.
  explicit Receipt(const std::vector<LiveCommand>& commands, const LivePrinterProfile& profile = LivePrinterProfile())
      : printer(profile) {
    for (const LiveCommand& c : commands) {
      const LiveStep step = printer.Run(c);
      // Fatal assertions return from the function and cannot be used in a constructor, so a
      // refused command is reported here and the remaining ones still run.
      EXPECT_EQ(step.reply, 0u);
      EXPECT_TRUE(step.totalsOk);
    }
  }
  // Nothing is checked here, unlike in the constructor: the caller judges the reply, which may be
  // an expected refusal.
  LiveStep Run(const LiveCommand& c) { return printer.Run(c); }
  // The record is passed by reference because running it can rewrite it, and some tests look at
  // the record afterwards.
  LiveStep Run(CommandRecord& record) { return printer.Run(record); }
  // This is the live state, not a snapshot, so it shows the bookings of the latest command.
  EcfState& S() { return printer.State(); }
};

TEST(ReceiptItemChanges, CancellingAnOlderItemReprintsItFromTheItemLog) {
  // A second item is sold so that item 1 is no longer the last one, and its line has to come from
  // stored data.
  Receipt r({Open(), Arroz(), Sell("7890000000026", "FEIJAO", "02", 1, 800)});
  const LiveStep step = r.Run(CancelItem(1));
  ASSERT_EQ(step.reply, 0u);
  // quantity (8), " X ", price, the column with a blank before the rate, the
  // amount ending at column 47.
  EXPECT_EQ(step.printed, "cancelamento item:001 7891234567890" + kEnd + "       2 X 12,50 T18,00%   " +
                              Right("-25,00", 20) + kEnd);
  EXPECT_EQ(r.S().receiptTotals.partial[0], Cents(0));
  // The 25.00 leaves the rate's partial totalizer and goes to canT, while the grand total keeps
  // 25.00 + 8.00 = 33.00.
  EXPECT_EQ(r.S().receiptTotals.canT, Cents(2500));
  EXPECT_EQ(r.S().grandTotal, Cents(3300));  // the grand total is not reduced
  // The first cancellation has marked the item, so repeating it is refused and the 25.00 cannot be
  // booked twice.
  EXPECT_EQ(r.Run(CancelItem(1)).reply, 115u);
}

TEST(ReceiptItemChanges, CancelLastItemBecomesACancellationOfThatItem) {
  Receipt r({Open(), Arroz(), Servico()});
  // The command names no item; it takes the latest one, item 2. As that item was sold at an ISSQN
  // rate, its 3.00 goes to canS and leaves partial[3], not to canT.
  const LiveStep step = r.Run(LiveCommand::Code(0x0D));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(step.printed, "cancelamento de item:002" + Right("-3,00", 23) + kEnd);
  EXPECT_EQ(r.S().receiptTotals.canS, Cents(300));
  EXPECT_EQ(r.S().receiptTotals.partial[3], Cents(0));
}

TEST(ReceiptItemChanges, DiscountSurchargeAndTheirCancellationMoveBetweenTheTotals) {
  Receipt r({Open(), Arroz()});
  // 10 % of 25.00 is 2.50, so dt takes 2.50 and the partial totalizer falls to 22.50.
  LiveStep step = r.Run(LiveCommand::Code(']', "D0011000"));  // 10 % of 25.00
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(step.printed, "desconto item  001 10,00%  " + Right("-2,50", 20) + kEnd);
  EXPECT_EQ(r.S().receiptTotals.dt, Cents(250));
  EXPECT_EQ(r.S().receiptTotals.partial[0], Cents(2250));

  step = r.Run(LiveCommand::Code(']', "A00100000100"));  // 1.00
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(step.printed, "acr\xE9scimo item 001       " + Right("1,00", 22) + "G" + kEnd);
  EXPECT_EQ(r.S().receiptTotals.at, Cents(100));
  // A surcharge raises the grand total, 25.00 + 1.00, but the discount before it has not lowered
  // it.
  EXPECT_EQ(r.S().grandTotal, Cents(2600));

  // A cancelled surcharge goes to the cancellations; a cancelled discount
  // only goes back to the partial totalizer.
  step = r.Run(LiveCommand::Code('r', "a001"));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(step.printed, "canc acr\xE9scimo item         001" + Right("-1,00", 16) + kEnd);
  EXPECT_EQ(r.S().receiptTotals.at, Cents(0));
  EXPECT_EQ(r.S().receiptTotals.canT, Cents(100));
  step = r.Run(LiveCommand::Code('r', "D001"));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(step.printed, "canc desconto item          001" + Right("2,50", 16) + kEnd);
  EXPECT_EQ(r.S().receiptTotals.dt, Cents(0));
  // canT still holds the 1.00 of the surcharge alone: the 2.50 returned by the discount has gone
  // straight to the partial totalizer, 22.50 + 2.50 = 25.00.
  EXPECT_EQ(r.S().receiptTotals.canT, Cents(100));
  EXPECT_EQ(r.S().receiptTotals.partial[0], Cents(2500));
  EXPECT_EQ(r.S().receiptTotals.GetNetSales(), Cents(2500));
}

TEST(ReceiptSubtotal, TotalWithoutTreatmentSpreadsTheBalanceAndBooksTheWholeAdjustments) {
  // 10.00 surcharge and 3.00 discount pending: 7.00 is spread as a
  // surcharge; DT and AT carry the whole 3.00 and 10.00.
  Receipt r({Open(), Sell("1", "CAIXA", "01", 1, 10000), LiveCommand::Code('g'),
             LiveCommand::Code('h', "a" + Digits(1000, 14)), LiveCommand::Code('h', "d" + Digits(300, 14))});
  // 100.00 + 10.00 - 3.00 gives the printed total of 107.00, which is also the partial totalizer
  // and the amount due. The gross and the grand total count the surcharge but not the discount,
  // 110.00, so gross less dt comes back to 107.00.
  const LiveStep step = r.Run(LiveCommand::Code('j'));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_TRUE(step.totalsOk);
  EXPECT_EQ(step.printed, kTotalRule + "TOTAL  R$" + std::string(20, ' ') + Right("107,00", 18) + kEnd);
  const TotalizerBlock& t = r.S().receiptTotals;
  EXPECT_EQ(t.at, Cents(1000));
  EXPECT_EQ(t.dt, Cents(300));
  EXPECT_EQ(t.partial[0], Cents(10700));
  EXPECT_EQ(t.gross, Cents(11000));
  EXPECT_EQ(r.S().grandTotal, Cents(11000));
  EXPECT_EQ(r.S().receiptPaymentTotals.amountDue, Cents(10700));
  // The subtotal phase ends as the closing starts; from here payments are accepted, and
  // adjustments of the subtotal are over.
  EXPECT_EQ(r.S().subtotalIssued, 0);
  EXPECT_EQ(r.S().receiptClosingStarted, 1);
}

TEST(ReceiptSubtotal, SubtotalOfAReceiptWithNothingLeftCancelsIt) {
  // The one item is cancelled again, so the receipt is open with items counted but a net of zero.
  Receipt r({Open(), Arroz(), CancelItem(1)});
  const LiveStep step = r.Run(LiveCommand::Code('g'));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(r.S().fiscalReceiptOpen, 0);
  // The cancellation is counted in cfc although it was the subtotal command that caused it.
  EXPECT_EQ(r.S().cfc, 1);
  EXPECT_EQ(r.S().coo, 1u);  // an open receipt's cancellation is no document of its own
}

TEST(ReceiptCancel, AnOpenReceiptWithAPendingSurchargeIsTotalledFirst) {
  // The surcharge is pending when the cancellation comes: it has been accepted but not booked yet.
  Receipt r({Open(), Arroz(), LiveCommand::Code('g'), LiveCommand::Code('h', "a" + Digits(100, 14))});
  const LiveStep step = r.Run(LiveCommand::Code(0x0E));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_TRUE(step.totalsOk);
  EXPECT_EQ(step.printed, std::string("\x1B") == "" ? "" : std::string(13, '-') + "CUPOM FISCAL CANCELADO" +
                                                                std::string(13, '-') + kEnd +
                                                                step.printed.substr(50));
  // The line has 13 + 22 + 13 = 48 columns and kEnd adds two characters, which makes the 50
  // compared here.
  EXPECT_EQ(step.printed.substr(0, 50), std::string(13, '-') + "CUPOM FISCAL CANCELADO" + std::string(13, '-') + kEnd);
  // The pending 1.00 is booked before the receipt is cancelled, so the day's gross and its
  // cancellations both hold 25.00 + 1.00 and cancel each other out. Dropping the surcharge instead
  // would leave 25.00 in both and in the grand total.
  EXPECT_EQ(r.S().dayFiscalTotals.gross, Cents(2600));
  EXPECT_EQ(r.S().dayFiscalTotals.canT + r.S().dayFiscalTotals.canS, Cents(2600));
  EXPECT_EQ(r.S().grandTotal, Cents(2600));
  EXPECT_EQ(r.S().fiscalReceiptOpen, 0);
  EXPECT_EQ(r.S().coo, 1u);
}

TEST(ReceiptPayments, AShortPaymentIsCompletedInCashAtTheClose) {
  // Method 2 pays 7.00 of the 10.00, which leaves 3.00 open at the close.
  Receipt r({Open(), Sell("1", "CAIXA", "01", 1, 1000), StartClosing('a', 0), Pay(2, 700)});
  const LiveStep step = r.Run(Close());
  ASSERT_EQ(step.reply, 0u);
  EXPECT_TRUE(step.totalsOk);
  // Each of these lines has 47 columns and the two characters of kEnd, hence the pieces of 49. The
  // missing 3.00 is printed as a payment before the sum, since the sum must already include it.
  EXPECT_EQ(step.printed.substr(0, 49), "Dinheiro        " + std::string(14, ' ') + Right("3,00", 17) + kEnd);
  EXPECT_EQ(step.printed.substr(49, 49), "SOMA" + Right("10,00", 43) + kEnd);
  // Methods are numbered from one in the commands and from zero in the tables, so the cash
  // completion is found at index 0.
  EXPECT_EQ(r.S().receiptPaymentTotals.methodTotal[0], Cents(300));
  EXPECT_EQ(r.S().receiptPaymentTotals.sumPaid, Cents(1000));
}

TEST(ReceiptPayments, InstalmentsAreCountedAndLinkedMethodsAwaitTheirVouchers) {
  Receipt r({Open(), Sell("1", "CAIXA", "01", 1, 1000), StartClosing('a', 0)});
  // "Cartao Credito" admits linked vouchers: one awaited per instalment.
  const LiveStep step = r.Run(LiveCommand::Code('Z', "02" + Digits(1000, 14) + "30" + "CARTAO X   "));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(step.printed, "Cartao Credito  " + std::string(14, ' ') + Right("10,00", 17) + kEnd + "CARTAO X" + kEnd +
                              "Parcelamento em 24 vezes" + kEnd);
  EXPECT_EQ(r.S().ccdNotIssuedCount, 24);
  // The list is entered at firstIndex and not at index 0, because that is where the receipt's
  // first payment lies.
  const PaymentListEntry& entry = r.S().paymentList.entries[r.S().paymentList.firstIndex];
  EXPECT_EQ(entry.record.voucherCount, 24);
  EXPECT_EQ(entry.record.methodIndex, 1);
  EXPECT_EQ(entry.record.amount, Cents(1000));
}

TEST(ReceiptPayments, InstalmentCountZeroIsOneLive) {
  Receipt r({Open(), Sell("1", "CAIXA", "01", 1, 1000), StartClosing('a', 0)});
  // A count of zero is accepted as a single payment: no line about instalments follows the amount.
  const LiveStep step = r.Run(LiveCommand::Code('Z', "01" + Digits(1000, 14) + "00"));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(step.printed, "Dinheiro        " + std::string(14, ' ') + Right("10,00", 17) + kEnd);
}

// The closing message between its two GS sequences (which print nothing).
std::string MessagePart(const LiveStep& close) {
  // The rule opens the foot of the receipt, so what stands before it is the message alone. The
  // tests using this pay in full beforehand, so no cash completion or sum is printed at the close
  // ahead of the message.
  const std::size_t foot = close.printed.find(kRule);
  return foot == std::string::npos ? close.printed : close.printed.substr(0, foot);
}

TEST(ReceiptClose, TheMessageStopsAfterEightLinesAndOneByte255PrintsNothing) {
  std::string nine;
  // Each line ends in a line feed of its own, which makes nine complete lines and puts the limit
  // between the eighth and the ninth.
  for (int i = 1; i <= 9; ++i) nine += "LINHA " + std::to_string(i) + "\n";
  Receipt a({Open(), Arroz(), StartClosing('a', 0), Pay(1, 2500)});
  LiveStep step = a.Run(Close(nine));
  ASSERT_EQ(step.reply, 0u);
  std::string eight;
  for (int i = 1; i <= 8; ++i) eight += "LINHA " + std::to_string(i) + kEnd;
  // Comparing the whole part shows both that the eight lines are complete and that nothing of the
  // ninth is left. The command is still accepted: the excess is dropped, not refused.
  EXPECT_EQ(MessagePart(step), eight);

  Receipt b({Open(), Arroz(), StartClosing('a', 0), Pay(1, 2500)});
  // The string constructor with a count is used to make a message of exactly one byte, 255.
  step = b.Run(Close(std::string(1, '\xFF')));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(MessagePart(step), "");
}

TEST(ReceiptProgramming, APaymentMethodIsAddedWithItsFlag) {
  LiveEmulation printer;
  // The name takes 16 bytes and the seventeenth is the flag, here "0" for a method without linked
  // vouchers.
  const LiveStep step = printer.Run(LiveCommand::Code('G', Pad("Vale Refeicao", 16) + "0"));
  ASSERT_EQ(step.reply, 0u);
  // The new method lands in entry 3, which commands address as method 4. The name is compared over
  // its full 16 bytes with the blanks that fill it, so its length is given instead of relying on a
  // terminator.
  EXPECT_EQ(std::string(printer.State().paymentMethods[3].name, 16), Pad("Vale Refeicao", 16));
  EXPECT_EQ(printer.State().paymentMethods[3].linked, 0);
}

TEST(ReceiptOpen, CountersWrapFrom999998ToZero) {
  LiveEmulation printer;
  printer.Edit([](EcfState& s) {
    // One below the six-digit maximum is enough: the next number is 0 and 999999 is not used. coo
    // and ccf wrap by the same rule, and receiptCoo takes the number after the wrap.
    s.coo = 999998;
    s.ccf = 999998;
  });
  ASSERT_EQ(printer.Run(Open()).reply, 0u);
  EXPECT_EQ(printer.State().coo, 0u);
  EXPECT_EQ(printer.State().ccf, 0u);
  EXPECT_EQ(printer.State().receiptCoo, 0u);
}

TEST(ReceiptOpen, TheFirstReceiptOfTheDayTakesTheOpeningGrandTotal) {
  // The second opening is needed to tell the two ends of the day apart: firstCoo stays at 1 while
  // lastCoo moves on to 2.
  Receipt r({Open(), Arroz(), StartClosing('a', 0), Pay(1, 2500), Close(), Open()});
  EXPECT_EQ(r.S().dayFirstDocument.firstCoo, 1u);
  EXPECT_EQ(r.S().dayFirstDocument.lastCoo, 2u);
  // The value is taken before the first sale and not refreshed by the second opening, when the
  // grand total is already 25.00.
  EXPECT_EQ(r.S().dayFirstDocument.grandTotal, Cents(0));
}

TEST(ReceiptOpen, AnEmptyIdentificationDropsTheConsumerAndAGivenOnePrintsIt) {
  LiveEmulation a;
  // The identification is 29 zero bytes, followed by a full name and an address. As it is empty,
  // the two other fields are left out of the print as well, though the command is accepted.
  std::string fields = std::string(29, '\0') + Pad("FULANO", 30) + "RUA A";
  LiveStep step = a.Run(LiveCommand::Code(0x00, fields));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(step.printed.find("NOME:"), std::string::npos);

  LiveEmulation b;
  fields = Pad("123.456.789-00", 29) + Pad("FULANO", 30) + "RUA A";
  step = b.Run(LiveCommand::Code(0x00, fields));
  ASSERT_EQ(step.reply, 0u);
  // The three parts are looked for as one string, which also proves their order and that no other
  // line stands between them.
  EXPECT_NE(step.printed.find("CNPJ/CPF consumidor:" + Pad("123.456.789-00", 28) + kEnd + "NOME:" + Pad("FULANO", 30) +
                              kEnd + "END:RUA A" + kEnd),
            std::string::npos);
}

// Mends ---------------------------------------------------------------------------

TEST(ReceiptMends, BytesBehindTheLengthAreZeroBeforeValidation) {
  // An opening of length 2 whose record still holds bytes of an earlier
  // command: they are neither refused (97) nor printed as a consumer.
  LiveEmulation printer;
  std::unique_ptr<CommandRecord> record = testsupport::MakeRecord(Open().bytes, printer.Now());
  // The 16 bytes are put behind a length of two without changing the length, as if the record had
  // been used before. The sixth is a control byte, so validating them would give 97.
  std::memcpy(record->command + 2, "12345\x01 OLD BYTES", 16);
  const LiveStep step = printer.Run(*record);
  EXPECT_EQ(step.reply, 0u);
  EXPECT_EQ(step.printed.find("consumidor"), std::string::npos);
  // The bytes are cleared in the caller's own record, so later steps that read fixed fields find
  // zeros there too.
  EXPECT_EQ(record->command[2], 0);
}

// An internal item sale as the section reader makes it.
std::unique_ptr<CommandRecord> ItemRecord(u8 totalizer, EcfTime when) {
  SampleItem item;
  item.taxIndex = 0;
  // The record is first made from a valid item with tax index 0, so everything except the
  // totalizer is well formed.
  CommandRecord made = MakeItemSaleCommand(item);
  // The byte is overwritten at its offset afterwards, which allows a number that names no
  // totalizer, such as 30.
  made.command[offsetof(ItemSaleCommand, totalizer)] = totalizer;
  made.time = when;
  return std::make_unique<CommandRecord>(made);
}

TEST(ReceiptMends, AnItemNamingNoTotalizerIsRefusedAndNeverBooked) {
  LiveEmulation printer;
  ASSERT_EQ(printer.Run(Open()).reply, 0u);
  printer.SetReplayMode(1);
  auto record = ItemRecord(30, printer.Now());
  EXPECT_EQ(printer.Run(*record).reply, 14u);
  // Applied and rendered without its validation, as some callers do.
  const LiveEmulation::StateImage before = printer.Bytes();
  // Both steps report success while doing nothing. They can be reached without the validation, so
  // each has to ignore the unknown totalizer itself; otherwise 30 would be used as an index for
  // the booking.
  EXPECT_TRUE(printer.State().ApplyCommand(record.get()));
  EXPECT_TRUE(printer.State().RenderCommand(record.get()));
  // The snapshot was taken after the refused run, so this compares just the two direct calls.
  EXPECT_TRUE(printer.Bytes() == before);
}

TEST(ReceiptMends, AnItemWhoseRingEntryNamesNoTotalizerCannotBeCancelledOrAdjusted) {
  Receipt r({Open(), Arroz()});
  // Item 1 of the receipt lies in the first ring entry. The sale itself was valid and is booked;
  // it is the stored entry that is changed to a totalizer that does not exist.
  r.printer.Edit([](EcfState& s) { s.itemRing.entries[0].totalizer = 30; });
  const LiveEmulation::StateImage before = r.printer.Bytes();
  EXPECT_EQ(r.Run(CancelItem(1)).reply, 115u);
  EXPECT_EQ(r.Run(LiveCommand::Code(']', "D0011000")).reply, 115u);
  EXPECT_EQ(r.Run(LiveCommand::Code('r', "D001")).reply, 115u);
  // One snapshot serves all three commands: none of them may leave a trace, even though item 1
  // exists and has a value.
  EXPECT_TRUE(r.printer.Bytes() == before);
}

TEST(ReceiptCut, TheToggleTwiceLeavesTheCutAsItWas) {
  LiveEmulation printer;
  printer.Edit([](EcfState& s) { s.blockedUntilZ = 1; });  // accepted without any check
  // Extended commands are '>' followed by a selector, here ':'. Each run flips the flag, 0 to 1
  // and back to 0, so a repeated command undoes itself.
  ASSERT_EQ(printer.Run(LiveCommand::Extended(':')).reply, 0u);
  EXPECT_EQ(printer.State().cutSuppressed, 1);
  ASSERT_EQ(printer.Run(LiveCommand::Extended(':')).reply, 0u);
  EXPECT_EQ(printer.State().cutSuppressed, 0);
}

// The rows accepted without any check answer 0 in every state that the
// common check refuses; their neighbours with a mask still refuse.
TEST(AcceptedRows, AnswerZeroWhereTheCommonCheckWouldRefuse) {
  struct Row {
    u8 code;
    u8 selector;  // '>' selector, 0 for a plain code
  };
  // The first seven rows are plain codes and the last two are selectors of '>', which is why a
  // selector of zero can mark a plain code.
  const Row accepted[] = {{0xBB, 0}, {0xBD, 0}, {0xBE, 0}, {0xBF, 0}, {0xC0, 0}, {0xC1, 0}, {0xC2, 0},
                          {'>', ':'}, {'>', '='}};
  LiveEmulation printer;
  printer.Edit([](EcfState& s) { s.blockedUntilZ = 1; });
  printer.SetRendering(false);
  for (const Row& row : accepted) {
    auto record = testsupport::MakeRecord(row.selector ? LiveCommand::Extended(row.selector).bytes
                                                       : LiveCommand::Code(row.code).bytes,
                                          printer.Now());
    // The rows are validated but not applied, so the state stays blocked and one printer serves
    // them all. The codes are turned into int for the message, since a u8 would be printed as a
    // character.
    EXPECT_EQ(printer.State().ValidateCommand(record.get()), 0u) << std::hex << int(row.code) << int(row.selector);
  }
  // '>' ';' keeps its mask: refused while the day is blocked.
  auto masked = testsupport::MakeRecord(LiveCommand::Extended(';').bytes, printer.Now());
  // The same blocked state gives 66 here, which proves that the zeros above come from the rows and
  // not from a state that would accept anything.
  EXPECT_EQ(printer.State().ValidateCommand(masked.get()), 66u);
}

}  // namespace

namespace {

// Item values and the two forms of the item line -----------------------------------

LivePrinterProfile Model(const std::string& model, u8 unitDecimals = 2) {
  // The model name decides which behaviours the printer has, and unitDecimals how many decimals a
  // unit price may show. Everything else keeps the profile's defaults.
  LivePrinterProfile profile;
  profile.model = model;
  profile.unitDecimals = unitDecimals;
  return profile;
}

// An internal item sale of 3 x 0.3333 with a rounding rule.
std::unique_ptr<CommandRecord> ThirdsItem(u8 rounding, EcfTime when) {
  SampleItem item;
  item.taxIndex = 0;
  // With four implied decimals 3333 is 0.3333 and 30000 is 3, so the exact value is 0.9999:
  // rounding gives 1.00 and cutting 0.99. The two rules differ by one cent that the totals can
  // show.
  item.unitPrice = Int96(3333);
  item.quantity = Int96(30000);
  item.rounding = rounding;
  CommandRecord made = MakeItemSaleCommand(item);
  made.command[0] = 0x1B;
  made.time = when;
  return std::make_unique<CommandRecord>(made);
}

TEST(ReceiptItemSale, WithConv2907TheRoundingRuleDecidesTheValue) {
  struct Case {
    u8 rounding;
    long long cents;
  };
  for (const Case& c : {Case{'A', 100}, Case{'T', 99}}) {
    // Three unit decimals are set because a price such as 0.3333 shows more than the default of
    // two and would be refused.
    Receipt r({Open()}, Model("RQ-9600 LN KZ", 3));
    auto record = ThirdsItem(c.rounding, r.printer.Now());
    ASSERT_EQ(r.Run(*record).reply, 0u);
    EXPECT_EQ(r.S().receiptTotals.partial[0], Cents(c.cents)) << c.rounding;
  }
  // Without the behaviour the value is always cut.
  Receipt plain({Open()}, Model("TV-1000 FI", 3));
  // The item asks for rounding with 'A', yet this model gives 0.99, so the rule in the record
  // counts only where the model knows it.
  auto record = ThirdsItem('A', plain.printer.Now());
  ASSERT_EQ(plain.Run(*record).reply, 0u);
  EXPECT_EQ(plain.S().receiptTotals.partial[0], Cents(99));
}

TEST(ReceiptItemSale, AnExtendedItemKeepsFourteenCodeCharactersAndThreePriceDecimalsNeedThreeUnitDecimals) {
  Receipt r({Open(), Extended(std::string(20, '7'), "ARROZ")});
  // The code of 20 characters is accepted and printed from, but the state keeps the first 14 with
  // a terminator.
  EXPECT_EQ(std::string(r.S().lastItem.itemCode), std::string(14, '7'));
  // 1.2345 shows four decimals: refused while the printer has two.
  std::string p = "01" + Digits(1234, 9) + "0001000" + Digits(0, 10) + Digits(0, 10) + std::string(22, ' ') + "UN7";
  p.push_back('\0');
  p += "ARROZ";
  p.push_back('\0');
  EXPECT_EQ(r.Run(LiveCommand::Code('?', p)).reply, 204u);
}

TEST(ReceiptItemLine, ALineThatWouldNeedFiftySevenColumnsTakesTwoLines) {
  // "001 " + 13 + " " + 29 + " " + "1" + " T18,00% " is 58 columns: too long.
  Receipt r({Open()});
  const LiveStep step = r.Run(Sell("7891234567890", std::string(29, 'A'), "01", 1, 100));
  ASSERT_EQ(step.reply, 0u);
  // The first line: code, blanks up to the description ending at column 48.
  EXPECT_EQ(step.printed, "001 7891234567890  " + std::string(29, 'A') + kEnd +
                              "         1 X 1,00       T18,00%   " + Right("1,00", 13) + "G" + kEnd);
}

TEST(ReceiptItemLine, LeftAlignmentEndsTheFirstLineAfterTheDescription) {
  Receipt r({Open()});
  // With these two settings the short item, which would fit on one line, takes two, and a single
  // blank stands between code and description instead of the blanks that push it to the right
  // edge. The second line is the same as in the test before.
  r.printer.Edit([](EcfState& s) {
    s.leftAlignmentEnabled = 1;
    s.compactItemLines = 0;
  });
  const LiveStep step = r.Run(Sell("789", "ARROZ", "01", 1, 100));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(step.printed, "001 789 ARROZ" + kEnd + "         1 X 1,00       T18,00%   " + Right("1,00", 13) + "G" + kEnd);
}

}  // namespace

namespace {

// The four forms of 0x20 and the 0xB1 record each becomes, on a net of 25.00.
TEST(ReceiptSubtotal, StartClosingBecomesTheSubtotalAdjustmentOfItsForm) {
  struct Case {
    const char* parameters;
    long long surcharge, discount;  // cents
    int surchargePercent, discountPercent;
  };
  // Percents have two decimals, so 1000 is 10 % and gives 2.50 on 25.00. In the third form the 5 %
  // is taken on 25.00 and gives 1.25; on the raised 27.50 it would be 1.375. The two-amount form
  // holds fourteen digits of surcharge and then fourteen of discount. Amount forms leave both
  // percents at zero.
  const Case cases[] = {
      {"A1000", 250, 0, 1000, 0},                                  // 10 % surcharge
      {"D0500", 0, 125, 0, 500},                                   // 5 % discount
      {" 10000500", 250, 125, 1000, 500},                          // both, the discount on the subtotal alone
      {"a00000000000123", 123, 0, 0, 0},                           // amounts
      {"d00000000000045", 0, 45, 0, 0},
      {" 0000000000010000000000000020", 100, 20, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    Receipt r({Open(), Arroz()});
    // The record is kept by the test because running it rewrites it in place: 0x20 goes in and the
    // internal 0xB1 of 52 bytes comes out, which is then read back.
    auto record = testsupport::MakeRecord(LiveCommand::Code(0x20, c.parameters).bytes, r.printer.Now());
    ASSERT_EQ(r.Run(*record).reply, 0u);
    EXPECT_EQ(record->length, 52);
    const SubtotalAdjustmentCommand b1 = LoadInternalCommand<SubtotalAdjustmentCommand>(*record);
    EXPECT_EQ(b1.code, 0xB1);
    EXPECT_EQ(b1.surcharge, Cents(c.surcharge));
    EXPECT_EQ(b1.discount, Cents(c.discount));
    EXPECT_EQ(b1.surchargePercent, Int96(c.surchargePercent));
    EXPECT_EQ(b1.discountPercent, Int96(c.discountPercent));
    // For the third form this is 25.00 + 2.50 - 1.25 = 26.25. Starting the closing fixes this
    // amount, and the payments are measured against it.
    EXPECT_EQ(r.S().receiptPaymentTotals.amountDue, Cents(2500 + c.surcharge - c.discount));
    EXPECT_EQ(r.S().receiptClosingStarted, 1);
  }
}

TEST(ReceiptSubtotal, ADiscountWhileIssqnDiscountsAreBlockedStaysOnTheIcmsPart) {
  // 25.00 ICMS and 3.00 ISSQN: a discount of 25.00 or more is refused (69).
  Receipt r({Open(), Arroz(), Servico()});
  r.printer.Edit([](EcfState& s) { s.issDiscountBlocked = 1; });
  // The receipt's net is 28.00, but with ISSQN discounts blocked the limit is the ICMS part of
  // 25.00, and a discount equal to it is already too large.
  EXPECT_EQ(r.Run(StartClosing('d', 2500)).reply, 69u);
  const LiveStep step = r.Run(StartClosing('d', 100));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_NE(step.printed.find("DESCONTO-ICMS                " + Right("-1,00", 18) + kEnd), std::string::npos);
  EXPECT_EQ(r.S().receiptTotals.dt, Cents(100));
  // The whole 1.00 falls on the ICMS side: dt takes it, ds stays at zero and the service keeps its
  // 3.00, where an ordinary spreading would touch both items.
  EXPECT_EQ(r.S().receiptTotals.ds, Cents(0));
  EXPECT_EQ(r.S().receiptTotals.partial[3], Cents(300));
}

}  // namespace
