// Programming of tax rates, totalizers, report names and payment methods,
// sent to a live printer (and in replay where the checks differ): the reply
// codes, the tables they leave and the lines they print.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "state/EcfState.h"
#include "fixtures/LiveEmulation.h"
#include "SetupTestSupport.h"

namespace {

using namespace setuptest;
using testsupport::LiveCommand;
using testsupport::LiveEmulation;
using testsupport::LivePrinterProfile;
using testsupport::LiveStep;

// Builds a printer profile around the given rates. An empty im or ie describes a taxpayer without
// that registration, which the ISSQN and ICMS checks depend on.
LivePrinterProfile WithRates(std::vector<testsupport::LiveTaxRate> rates, std::string im = "98.765-4",
                             std::string ie = "111.222.333.444") {
  LivePrinterProfile p;
  p.taxRates = std::move(rates);
  p.im = std::move(im);
  p.ie = std::move(ie);
  return p;
}

// Gives count equal rates of 17,00%, held in hundredths as 1700 and all of one kind, to bring the
// table to its limit of 16 or just below it.
std::vector<testsupport::LiveTaxRate> Rates(std::size_t count, bool issqn) {
  return std::vector<testsupport::LiveTaxRate>(count, {1700, issqn});
}

// 07 ----------------------------------------------------------------------------

TEST(SetupTaxRatesTest, ProgramTaxRateReplies) {
  struct Case {
    const char* what;
    LivePrinterProfile profile;
    std::string parameters;
    u16 replayMode;
    u32 reply;
  };
  // The parameters are four digits of rate in hundredths of a percent and one kind digit, odd for
  // ISSQN and even for ICMS. Live, ISSQN needs an IM and ICMS an IE. The last of the 16 entries
  // may not leave the table with a single kind: after 15 ICMS rates another ICMS gives 206, while
  // an ISSQN passes. Without an IM that rule does not hold ICMS back, since a live ISSQN rate
  // would be refused with 209 anyway.
  const std::vector<Case> cases = {
      {"programmed", LivePrinterProfile(), "18000", 0, 0},
      {"four parameter bytes", LivePrinterProfile(), "1800", 0, 3},
      {"six parameter bytes", LivePrinterProfile(), "180001", 0, 3},
      {"not digits", LivePrinterProfile(), "18a00", 0, 98},
      {"ISSQN without IM", WithRates({}, ""), "05001", 0, 209},
      {"ISSQN without IM in replay", WithRates({}, ""), "05001", 1, 0},
      {"ICMS without IE", WithRates({}, "98.765-4", ""), "18000", 0, 206},
      {"full table", WithRates(Rates(16, false)), "18001", 0, 5},
      {"full table in replay", WithRates(Rates(16, false)), "18001", 1, 5},
      {"sixteenth ICMS after 15 ICMS", WithRates(Rates(15, false)), "18000", 0, 206},
      {"sixteenth ISSQN after 15 ISSQN", WithRates(Rates(15, true)), "05003", 0, 205},
      {"sixteenth of the other kind", WithRates(Rates(15, false)), "05003", 0, 0},
      {"sixteenth ICMS without IM", WithRates(Rates(15, false), ""), "18000", 0, 0},
  };
  for (const Case& c : cases) {
    LiveEmulation printer(c.profile);
    printer.SetReplayMode(c.replayMode);
    const u8 before = printer.State().taxRateCount;
    const LiveStep step = printer.Run(LiveCommand::Code(0x07, c.parameters));
    EXPECT_EQ(step.reply, c.reply) << c.what;
    // An accepted rate lengthens the table by one; a refused one must leave the count alone, so a
    // full table stays at 16.
    EXPECT_EQ(printer.State().taxRateCount, before + (c.reply == 0 ? 1 : 0)) << c.what;
    if (c.reply != 0) {
      EXPECT_EQ(step.printed, "") << c.what;
    }
  }
}

// New rates are appended after the profile's four. "18001" becomes entry 4 with rate 1800 and kind
// 1, printed as S18,00%; "02508" becomes entry 5 with rate 250 and kind 0, printed as T02,50%,
// because 8 is even.
TEST(SetupTaxRatesTest, ProgramTaxRateStoresTheRateAndPrintsItsLine) {
  LiveEmulation printer;  // four rates: T18,00 T12,00 T07,00 S05,00
  LiveStep step = printer.Run(LiveCommand::Code(0x07, "18001"));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(Lf(step), "PROGRAMADO TOTALIZADOR S18,00%\n\n");
  step = printer.Run(LiveCommand::Code(0x07, "02508"));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(Lf(step), "PROGRAMADO TOTALIZADOR T02,50%\n\n");
  const EcfState& s = printer.State();
  ASSERT_EQ(s.taxRateCount, 6);
  EXPECT_EQ(s.taxRates[4].rate, 1800);
  EXPECT_EQ(s.taxRates[4].issqn, 1);
  EXPECT_EQ(s.taxRates[5].rate, 250);
  EXPECT_EQ(s.taxRates[5].issqn, 0);
}

// 24 ----------------------------------------------------------------------------

// 24 and 26 need technical intervention (mask bit 0x1).
void EnterIntervention(LiveEmulation& printer) {
  printer.Edit([](EcfState& s) { s.interventionMode = 1; });
}

TEST(SetupTaxRatesTest, RateTableSetsTheCountAndKeepsTheKinds) {
  LiveEmulation printer;
  // Length, count and digits are valid here, so 59 comes from the missing intervention.
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x24, std::string(1, '\x03') + std::string(64, '1'))).reply,
            59u);
  EnterIntervention(printer);
  std::string table;
  // Three real rates, 1000, 1100 and 1200, are followed by thirteen fields of 9999. The fillers
  // are valid digits that must not reach the table, since the count byte is 3.
  for (int i = 0; i < 16; ++i) table += i < 3 ? std::to_string(1000 + i * 100) : "9999";
  ASSERT_EQ(table.size(), 64u);

  std::string parameters = std::string(1, '\x03') + table;
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x24, parameters.substr(0, 64))).reply, 3u);
  // A count of 0x11 is 17, one more than the table holds.
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x24, std::string(1, '\x11') + table)).reply, 98u);
  std::string badDigits = parameters;
  // Offset 10 is the second digit of the third rate, after one count byte and four digits for each
  // earlier rate, so the blank lies within the rates in use.
  badDigits[10] = ' ';
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x24, badDigits)).reply, 98u);

  const LiveStep step = printer.Run(LiveCommand::Code(0x24, parameters));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(step.printed, "");
  const EcfState& s = printer.State();
  EXPECT_EQ(s.taxRateCount, 3);
  EXPECT_EQ(s.taxRates[0].rate, 1000);
  EXPECT_EQ(s.taxRates[1].rate, 1100);
  EXPECT_EQ(s.taxRates[2].rate, 1200);
  // Entries past the count are cleared to 0 instead of taking the 9999 that was sent, while their
  // kinds are kept.
  for (int i = 3; i < 16; ++i) EXPECT_EQ(s.taxRates[i].rate, 0) << i;
  EXPECT_EQ(s.taxRates[3].issqn, 1);   // the profile's fourth rate was ISSQN
  EXPECT_EQ(s.taxRates[15].issqn, 1);  // the sixteenth is ISSQN after a reset
}

// 26 ----------------------------------------------------------------------------

TEST(SetupTaxRatesTest, RateKindsReplies) {
  struct Case {
    const char* what;
    LivePrinterProfile profile;
    std::string kinds;
    u16 replayMode;
    u32 reply;
  };
  const std::string mixed = "0101000000000000";
  const std::string allIcms(16, '0');
  const std::string allIssqn(16, '1');
  // With all 16 rates programmed, a list of a single kind is refused with 207; it passes with 15
  // rates, or when the taxpayer has no IM. The mixed list holds both kinds, so live it needs both
  // registrations. A missing IE gives 4 here, against 206 when a single rate is programmed.
  const std::vector<Case> cases = {
      {"mixed", LivePrinterProfile(), mixed, 0, 0},
      {"short", LivePrinterProfile(), mixed.substr(1), 0, 3},
      {"ISSQN without IM", WithRates({}, ""), mixed, 0, 209},
      {"ISSQN without IM in replay", WithRates({}, ""), mixed, 2, 0},
      {"ICMS without IE", WithRates({}, "98.765-4", ""), mixed, 0, 4},
      {"all of one kind with 16 rates", WithRates(Rates(16, false)), allIcms, 0, 207},
      {"all ISSQN with 16 rates", WithRates(Rates(16, false)), allIssqn, 0, 207},
      {"all of one kind with 15 rates", WithRates(Rates(15, false)), allIcms, 0, 0},
      {"all of one kind without IM", WithRates(Rates(16, false), ""), allIcms, 0, 0},
  };
  for (const Case& c : cases) {
    LiveEmulation printer(c.profile);
    printer.SetReplayMode(c.replayMode);
    EnterIntervention(printer);
    EXPECT_EQ(printer.Run(LiveCommand::Code(0x26, c.kinds)).reply, c.reply) << c.what;
  }
}

// The low bit of a digit is the kind, so 1, 0, 3, 2 give 1, 0, 1, 0. The listing groups the rates
// by kind and keeps the table order inside a group: 12,00 and 05,00 on the T line, then 18,00 and
// 07,00 on the S line.
TEST(SetupTaxRatesTest, RateKindsSetTheFlagsAndListTheTable) {
  LiveEmulation printer;  // 18,00 12,00 07,00 05,00
  EnterIntervention(printer);
  const LiveStep step = printer.Run(LiveCommand::Code(0x26, "1032000000000000"));
  ASSERT_EQ(step.reply, 0u);
  const EcfState& s = printer.State();
  EXPECT_EQ(s.taxRates[0].issqn, 1);
  EXPECT_EQ(s.taxRates[1].issqn, 0);
  EXPECT_EQ(s.taxRates[2].issqn, 1);
  EXPECT_EQ(s.taxRates[3].issqn, 0);
  EXPECT_EQ(s.taxRates[15].issqn, 1);  // beyond the programmed rates: unchanged
  EXPECT_EQ(Lf(step), "T12,00% T05,00% \nS18,00% S07,00% \n\n");
}

// 28 ----------------------------------------------------------------------------

TEST(SetupTaxRatesTest, NonFiscalTotalizerReplies) {
  // The profile holds "Recebimento" (01) and "Troca" (02).
  struct Case {
    const char* what;
    std::string parameters;
    bool intervention;
    u32 reply;
  };
  // The parameters are a two-digit number and a name of 19 or 15 bytes; a length between them,
  // such as 17, gives 3. Outside intervention an entry in use cannot be replaced. Names count as
  // equal when their first 15 characters agree, and the entry being programmed is left out of that
  // comparison, so it can be given its own name again.
  const std::vector<Case> cases = {
      {"new entry, long form", "03" + Padded("Vale Gas", 19), false, 0},
      {"new entry, short form", "03" + Padded("Vale Gas", 15), false, 0},
      {"other length", "03" + Padded("Vale Gas", 17), false, 3},
      {"number not digits", "0x" + Padded("Vale Gas", 19), false, 98},
      {"control byte in the name", "03" + Padded("Vale\x01Gas", 19), false, 97},
      {"blank name", "03" + std::string(19, ' '), false, 111},
      {"blank short name", "03" + std::string(15, ' '), false, 111},
      {"number 00", "00" + Padded("Vale Gas", 19), false, 102},
      {"number 29", "29" + Padded("Vale Gas", 19), false, 102},
      {"entry in use", "02" + Padded("Vale Gas", 19), false, 142},
      {"entry in use, intervention", "02" + Padded("Vale Gas", 19), true, 0},
      {"same name as another entry", "05" + Padded("Troca", 19), false, 6},
      {"same first 15 characters", "05" + Padded("Recebimento", 15) + "XXXX", false, 6},
      {"renaming an entry to itself", "01" + Padded("Recebimento", 19), true, 0},
  };
  for (const Case& c : cases) {
    LiveEmulation printer;
    printer.Edit([&](EcfState& s) { s.interventionMode = c.intervention ? 1 : 0; });
    EXPECT_EQ(printer.Run(LiveCommand::Code(0x28, c.parameters)).reply, c.reply) << c.what;
  }
}

// The '#' passes the digit check and counts as 0, so "#3" addresses entry 03, at index 2. The
// short form used here carries 15 name bytes, while the field has 19.
TEST(SetupTaxRatesTest, NonFiscalTotalizerHashIsStoredAsZeroAndPrinted) {
  LiveEmulation printer;
  const LiveStep step = printer.Run(LiveCommand::Code(0x28, "#3" + Padded("Vale Gas", 15)));
  ASSERT_EQ(step.reply, 0u);
  // The live printer blanks bytes 31..34 before the entry is copied.
  EXPECT_EQ(std::string(printer.State().nonFiscalTotalizerNames[2], 19), Padded("Vale Gas", 19));
  EXPECT_EQ(Lf(step), "PROGRAMADO TOTALIZADOR 03 - " + Padded("Vale Gas", 19) + "\n\n");
}

// 52 ----------------------------------------------------------------------------

TEST(SetupTaxRatesTest, ManagementReportNameReplies) {
  // The profile holds the general report (01) and "Fechamento Caixa" (02).
  struct Case {
    const char* what;
    std::string parameters;
    u16 replayMode;
    bool intervention;
    u32 reply;
  };
  // Number 01, the general report, and 31 are both refused with 105. The two rows with equal
  // beginnings differ from the stored name at the 16th character, 'X' against 'a': live the first
  // 15 characters decide and the name is a duplicate, while a replay accepts it.
  const std::vector<Case> cases = {
      {"new report", "03" + Padded("Sangrias", 17), 0, false, 0},
      {"short", "03" + Padded("Sangrias", 16), 0, false, 3},
      {"number not digits", "a3" + Padded("Sangrias", 17), 0, false, 98},
      {"control byte", "03" + Padded("San\x1fgrias", 17), 0, false, 97},
      {"blank name", "03" + std::string(17, ' '), 0, false, 111},
      {"report 01", "01" + Padded("Geral", 17), 0, false, 105},
      {"report 31", "31" + Padded("Geral", 17), 0, false, 105},
      {"renaming outside intervention", "02" + Padded("Caixa", 17), 0, false, 142},
      {"renaming in intervention", "02" + Padded("Caixa", 17), 0, true, 0},
      {"duplicate name", "04" + Padded("Fechamento Caixa", 17), 0, false, 40},
      {"first 15 equal, live", "04" + Padded("Fechamento Caix", 15) + "XY", 0, false, 40},
      {"first 15 equal, replay", "04" + Padded("Fechamento Caix", 15) + "XY", 1, false, 0},
  };
  for (const Case& c : cases) {
    LiveEmulation printer;
    printer.SetReplayMode(c.replayMode);
    printer.Edit([&](EcfState& s) { s.interventionMode = c.intervention ? 1 : 0; });
    EXPECT_EQ(printer.Run(LiveCommand::Code(0x52, c.parameters)).reply, c.reply) << c.what;
  }
}

// Report 07 is stored at index 6. The ZZ sent at positions 16 and 17 makes the blanking visible,
// in the table and in the printed line.
TEST(SetupTaxRatesTest, ManagementReportNameIsStoredAndPrinted) {
  LiveEmulation printer;
  const LiveStep step = printer.Run(LiveCommand::Code(0x52, "07" + Padded("Conferencia", 15) + "ZZ"));
  ASSERT_EQ(step.reply, 0u);
  // Live, the last two name bytes become blanks.
  EXPECT_EQ(std::string(printer.State().managementReportNames[6], 17), Padded("Conferencia", 17));
  EXPECT_EQ(Lf(step), "PROGRAMADO RELAT\xD3RIO 07 - " + Padded("Conferencia", 17) + "\n\n");
}

// 49 ----------------------------------------------------------------------------

std::string Methods17(const std::vector<std::pair<std::string, char>>& methods) {
  std::string out;
  // A record has 17 bytes: the name padded to 16 and one flag digit, whose low bit says whether
  // the method is linked.
  for (const auto& [name, flag] : methods) out += Padded(name, 16) + flag;
  return out;
}

// The form without flag digits differs from the other in its total length: two methods take 32
// bytes here and 34 with flags.
std::string Methods16(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += Padded(name, 16);
  return out;
}

TEST(SetupTaxRatesTest, PaymentMethodListReplies) {
  // The profile: "Cartao Credito" (linked) and "Cheque" after "Dinheiro".
  struct Case {
    const char* what;
    std::string list;
    bool intervention;
    u32 reply;
  };
  // Outside intervention the list may extend the present one but not alter it: the existing
  // methods have to come first, in their order and with the same linked flag, or the reply is 142.
  // The 16-byte form makes its methods linked, so it would change Cheque and is refused. Dinheiro
  // holds entry 0 by itself and may not be sent. The last row has 35 bytes, a multiple of neither
  // 16 nor 17, and runs in intervention so that 142 cannot be the answer.
  const std::vector<Case> cases = {
      {"same methods and one more",
       Methods17({{"Cartao Credito", '1'}, {"Cheque", '0'}, {"Vale", '0'}}), false, 0},
      {"a method dropped", Methods17({{"Cartao Credito", '1'}}), false, 142},
      {"a method dropped in intervention", Methods17({{"Cartao Credito", '1'}}), true, 0},
      {"a linked flag changed", Methods17({{"Cartao Credito", '0'}, {"Cheque", '0'}}), false, 142},
      {"order changed", Methods17({{"Cheque", '0'}, {"Cartao Credito", '1'}}), false, 142},
      {"16-byte form with an unlinked method", Methods16({"Cartao Credito", "Cheque"}), false, 142},
      {"Dinheiro", Methods17({{"Cartao Credito", '1'}, {"Cheque", '0'}, {"Dinheiro", '0'}}), false, 78},
      {"blank name", Methods17({{"Cartao Credito", '1'}, {"Cheque", '0'}, {"", '0'}}), false, 111},
      {"equal first 15",
       Methods17({{"Cartao Credito", '1'}, {"Cheque", '0'}, {"Vale Refeicao A1", '0'},
                  {"Vale Refeicao A2", '0'}}),
       false, 155},
      {"control byte",
       Methods17({{"Cartao Credito", '1'}, {"Cheque", '0'}, {"Va\x02le", '0'}}), false, 97},
      {"neither form", Methods17({{"Cartao Credito", '1'}, {"Cheque", '0'}}) + "X", true, 3},
  };
  for (const Case& c : cases) {
    LiveEmulation printer;
    printer.Edit([&](EcfState& s) { s.interventionMode = c.intervention ? 1 : 0; });
    EXPECT_EQ(printer.Run(LiveCommand::Code(0x49, c.list)).reply, c.reply) << c.what;
  }
}

// With no methods in the profile the list has nothing to preserve, so it is accepted outside
// intervention. Dinheiro stays at entry 0 and the methods sent follow from entry 1. Flag '3' is
// odd and gives linked 1; '2' gives 0.
TEST(SetupTaxRatesTest, PaymentMethodListReplacesTheMethods) {
  LivePrinterProfile profile;
  profile.paymentMethods = {};
  LiveEmulation printer(profile);
  LiveStep step = printer.Run(LiveCommand::Code(0x49, Methods17({{"Ticket", '3'}, {"Cheque", '2'}})));
  ASSERT_EQ(step.reply, 0u);
  const EcfState& s = printer.State();
  EXPECT_EQ(std::string(s.paymentMethods[0].name, 16), Padded("Dinheiro", 16));
  EXPECT_EQ(std::string(s.paymentMethods[1].name, 16), Padded("Ticket", 16));
  EXPECT_EQ(s.paymentMethods[1].linked, 1);
  EXPECT_EQ(std::string(s.paymentMethods[2].name, 16), Padded("Cheque", 16));
  EXPECT_EQ(s.paymentMethods[2].linked, 0);
  EXPECT_EQ(s.paymentMethods[3].name[0], 0);

  // In intervention the 16-byte form replaces the list; its methods are
  // linked, the 16th character of each name is blanked live.
  printer.Edit([](EcfState& st) { st.interventionMode = 1; });
  step = printer.Run(LiveCommand::Code(0x49, Methods16({"Cartao Debito  X"})));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(std::string(s.paymentMethods[1].name, 16), Padded("Cartao Debito", 16));
  EXPECT_EQ(s.paymentMethods[1].linked, 1);
  // The shorter list also clears entry 2, where Cheque stood. The reference s still points at the
  // printer's state, so it shows the new contents.
  EXPECT_EQ(s.paymentMethods[2].name[0], 0);
}

}  // namespace
