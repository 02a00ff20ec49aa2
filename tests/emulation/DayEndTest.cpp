// The end of the day on the live printer: the X reading and the Z reduction
// with their exact printed text (written out line by line below from the
// report's formats), the effects of the reduction on the state, its date
// adjustment, its length rules, the remaining-reductions warning and the
// readings of technical intervention.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "emulation/CommandTable.h"
#include "emulation/DocumentHelpers.h"
#include "emulation/ModuleObjects.h"
#include "fixtures/LiveEmulation.h"
#include "format/ModelFeatures.h"
#include "platform/Clock.h"
#include "state/EcfStateModuleValues.h"
#include "support/Calendar.h"
#include "emulation/ReceiptTestKit.h"

namespace {

using testsupport::LiveCommand;
using testsupport::LiveEmulation;
using testsupport::LiveStep;

const std::string kEnd = "\r\n";
const std::string kRule(48, '-');
// The separator ESC '~' 0x1E as the virtual printer prints it.
const std::string kTotalRule = std::string(30, ' ') + std::string(18, '-') + kEnd;

u32 At(int day, int month, int year, int hour, int minute, int second) {
  return testsupport::CalendarSeconds(year, month, day, hour, minute, second);
}

std::string Right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Left(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string Centered(const std::string& text, char fill, std::size_t width) {
  const std::size_t left = (width - text.size()) / 2;
  return std::string(left, fill) + text + std::string(width - text.size() - left, fill) + kEnd;
}

Int96 Money(long long cents) { return Int96(cents * 100); }

// The head of a reading or reduction of the default shop: cliché, taxpayer,
// rule, date line with the COO, the title at double width.
std::string Head(const std::string& when, u32 coo, const std::string& title) {
  char cooText[8];
  std::snprintf(cooText, sizeof cooText, "%06u", coo);
  return "SUPERMERCADO EXEMPLO LTDA" + kEnd + "RUA DAS FLORES, 100 - CENTRO" + kEnd +
         "SAO PAULO - SP" + kEnd + "CNPJ:12.345.678/0001-95  " + kEnd + "IE:111.222.333.444     " +
         kEnd + "IM:98.765-4            " + kEnd + kRule + kEnd + when + " " + std::string(18, ' ') +
         "COO:" + cooText + kEnd + Centered(title, ' ', 24);
}

// The foot of the default shop with the logo, the grand total coded with
// "QWERTYUIOP" and four feed lines.
std::string Foot(const std::string& when, const std::string& codedGrandTotal) {
  return kRule + kEnd + "TAVIDREL TV-1000 FI    ECF-IF" + kEnd + "VERS\xC3O:01.01.01 ECF:001 LJ:0001" +
         kEnd + codedGrandTotal + " " + when + " " + kEnd + "FAB:TV000000000000000001 " +
         std::string(20, ' ') + "BR" + kEnd + kEnd + kEnd + kEnd + kEnd;
}

std::string Amount(const std::string& text, std::size_t width) { return Right(text, width); }

// The counters and totals block of the default shop, in CP 1252 as the
// report file holds it. `a` gives each amount line's text.
struct NonFiscalRow {
  std::string name;
  u16 con;
  std::string total;
};
struct ReportRow {
  std::string name;
  u16 cer;
};
struct MethodRow {
  std::string name;
  bool linked;
  std::string total;
};

// Every amount starts at "0,00" and every counter at 0: a case names what
// its day changed.
struct Figures {
  std::string grandTotal = "0,00", gross = "0,00", canT = "0,00", dt = "0,00", issqn = "0,00",
              canS = "0,00", ds = "0,00", icms = "0,00", at = "0,00", as = "0,00";
  std::string rates[4][2] = {{"0,00", "0,00"}, {"0,00", "0,00"}, {"0,00", "0,00"}, {"0,00", "0,00"}};
  std::string icmsBase = "0,00", icmsTax = "0,00", issqnBase = "0,00", issqnTax = "0,00";
  std::string f = "0,00", i = "0,00", n = "0,00", fs = "0,00", is = "0,00", ns = "0,00";
  // The programmed non-fiscal totalizers, reports and methods of the shop.
  std::vector<NonFiscalRow> nonFiscal = {{"Recebimento", 0, "0,00"}, {"Troca", 0, "0,00"}};
  std::string nonFiscalSum = "0,00";
  std::string nonFiscalSurcharges = "0,00", nonFiscalDiscounts = "0,00", nonFiscalCancellations = "0,00";
  std::vector<ReportRow> reports = {{"Relat\xF3rio Geral", 0}, {"Fechamento Caixa", 0}};
  std::vector<MethodRow> methods = {{"Dinheiro", false, "0,00"}, {"Cartao Credito", true, "0,00"},
                                    {"Cheque", false, "0,00"}};
  u16 notIssued = 0;
  u16 remaining = 0;
  // GNF, CRO, CRZ, CCF, CFD, CDC, GRG, cancelled non-fiscal, CFC.
  std::string counters[9] = {"000000", "000", "0000", "000000", "000000", "0000", "000000", "0000", "0000"};
};

std::string Four(u16 value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04u", value);
  return text;
}

std::string Block(const Figures& v) {
  std::string out;
  out += Centered("CONTADORES", ' ', 48);
  out += "Geral de Opera\xE7\xE3o N\xE3o-Fiscal:             " + v.counters[0] + kEnd;
  out += "Contador de Rein\xED" "cio de Opera\xE7\xE3o:            " + v.counters[1] + kEnd;
  out += "Contador de Redu\xE7\xF5" "es Z:                     " + v.counters[2] + kEnd;
  out += "Contador de Cupom Fiscal:                 " + v.counters[3] + kEnd;
  out += "Contador de Fita-Detalhe:                 " + v.counters[4] + kEnd;
  out += "Comprovante de Cr\xE9" "dito ou D\xE9" "bito:           " + v.counters[5] + kEnd;
  out += "Geral de Relat\xF3rio Gerencial:             " + v.counters[6] + kEnd;
  out += "Geral Oper. N\xE3o-Fiscal Canc.:               " + v.counters[7] + kEnd;
  out += "Cupom Fiscal Cancelado:                     " + v.counters[8] + kEnd;
  out += Centered("TOTALIZADORES", ' ', 48);
  out += "TOTALIZADOR GERAL:      " + Amount(v.grandTotal, 24) + kEnd;
  out += "VENDA BRUTA DI\xC1RIA:           " + Amount(v.gross, 18) + kEnd;
  out += "CANCELAMENTO ICMS:             " + Amount(v.canT, 17) + kEnd;
  out += "DESCONTO ICMS:                 " + Amount(v.dt, 17) + kEnd;
  out += "Total de ISSQN:               " + Amount(v.issqn, 18) + kEnd;
  out += "CANCELAMENTO ISSQN:            " + Amount(v.canS, 17) + kEnd;
  out += "DESCONTO ISSQN:                " + Amount(v.ds, 17) + kEnd;
  out += kTotalRule;
  out += "VENDA L\xCDQUIDA:                " + Amount(v.icms, 18) + kEnd;
  out += "ACR\xC9SCIMO ICMS:                " + Amount(v.at, 17) + kEnd;
  out += "ACR\xC9SCIMO ISSQN:               " + Amount(v.as, 17) + kEnd;
  const std::string untaxed = "N\xE3o Tributados             Valor Acumulado( R$)" + kEnd;
  const std::string taxHead = "Totalizador Base C\xE1lculo( R$)       Imposto( R$)" + kEnd;
  // ICMS: rates 18,00 12,00 07,00; ISSQN: 05,00.
  out += Centered("ICMS", ' ', 48) + taxHead;
  const char* icmsRates[3] = {"18,00%", "12,00%", "07,00%"};
  for (int r = 0; r < 3; ++r) {
    out += std::string("T") + icmsRates[r] + "    " + " " + Amount(v.rates[r][0], 17) + "  " +
           Amount(v.rates[r][1], 17) + kEnd;
  }
  out += kTotalRule + "Total ICMS: " + Amount(v.icmsBase, 17) + "  " + Amount(v.icmsTax, 17) + kEnd;
  out += untaxed;
  out += "F1 =                           " + Amount(v.f, 17) + kEnd;
  out += "I1 =                           " + Amount(v.i, 17) + kEnd;
  out += "N1 =                           " + Amount(v.n, 17) + kEnd;
  out += Centered("ISSQN", ' ', 48) + taxHead;
  out += "S05,00%    " + std::string(" ") + Amount(v.rates[3][0], 17) + "  " + Amount(v.rates[3][1], 17) + kEnd;
  out += kTotalRule + "Total ISSQN:" + Amount(v.issqnBase, 17) + "  " + Amount(v.issqnTax, 17) + kEnd;
  out += untaxed;
  out += "FS1 =                          " + Amount(v.fs, 17) + kEnd;
  out += "IS1 =                          " + Amount(v.is, 17) + kEnd;
  out += "NS1 =                          " + Amount(v.ns, 17) + kEnd;
  out += Centered("TOTALIZADORES N\xC3O FISCAIS", ' ', 48);
  out += "N\xBA Opera\xE7\xE3o             CON Valor Acumulado( R$)" + kEnd;
  for (std::size_t k = 0; k < v.nonFiscal.size(); ++k) {
    char number[24];
    std::snprintf(number, sizeof number, "%02zu", k + 1);
    out += std::string(number) + " " + Left(v.nonFiscal[k].name, 19) + ": " + Four(v.nonFiscal[k].con) + "   " +
           Amount(v.nonFiscal[k].total, 17) + kEnd;
  }
  out += "29 Sangria            : 0000   " + Amount("0,00", 17) + kEnd;
  out += "30 Suprimento         : 0000   " + Amount("0,00", 17) + kEnd;
  out += kTotalRule;
  out += "Total Oper N\xE3o-Fiscais         " + Amount(v.nonFiscalSum, 17) + kEnd;
  out += "ACRE N\xC3O-FISC                  " + Amount(v.nonFiscalSurcharges, 17) + kEnd;
  out += "DESC N\xC3O-FISC                  " + Amount(v.nonFiscalDiscounts, 17) + kEnd;
  out += "CANC N\xC3O-FISC                  " + Amount(v.nonFiscalCancellations, 17) + kEnd;
  out += Centered("RELAT\xD3RIO GERENCIAL", ' ', 48);
  out += "N\xBA Relat\xF3rio                                CER" + kEnd;
  for (std::size_t k = 0; k < v.reports.size(); ++k) {
    char number[24];
    std::snprintf(number, sizeof number, "%02zu", k + 1);
    out += std::string(number) + " " + Left(v.reports[k].name, 17) + std::string(24, ' ') + Four(v.reports[k].cer) + kEnd;
  }
  out += Centered("MEIOS DE PAGAMENTO", ' ', 48);
  out += "N\xBA   Meio Pagamento        Valor Acumulado ( R$)" + kEnd;
  for (std::size_t k = 0; k < v.methods.size(); ++k) {
    char number[24];
    std::snprintf(number, sizeof number, "%02zu", k + 1);
    out += std::string(number) + "    " + Left(v.methods[k].name, 16) + (v.methods[k].linked ? " (V)" : "    ") +
           Amount(v.methods[k].total, 22) + kEnd;
  }
  out += "Comprovante N\xE3o Emitido:                    " + Four(v.notIssued) + kEnd;
  out += "Tempo Emitindo Doc. Fiscal:" + std::string(13, ' ') + "00:00:00" + kEnd;
  out += "Tempo Operacional:" + std::string(22, ' ') + "00:00:00" + kEnd;
  char remaining[8];
  std::snprintf(remaining, sizeof remaining, "%04u", v.remaining);
  out += "Qtd. Redu\xE7\xF5" "es Restantes:                    " + std::string(remaining) + kEnd;
  out += "N\xFAmero s\xE9rie MFD:MFD00000000000000001" + kEnd;
  if (v.remaining < 61) out += "MEM\xD3RIA EM ESGOTAMENTO - INFORMAR AO CREDENCIADO" + kEnd;
  return out;
}

class DayEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const u32 now = printer_.Now().value;
    platform::SetNowHook([now] { return static_cast<std::int64_t>(now); });
    // The rate lines are unnumbered for this model.
    ASSERT_FALSE(ModelHasFeature("CONV_29_07", "                    ", ""));
  }
  void TearDown() override { platform::SetNowHook({}); }

  LiveEmulation printer_;
};

const std::string kWhen = "15/03/2024 08:00:00";
const std::string kCodedZero(18, 'Q');

}  // namespace

TEST_F(DayEndTest, XReadingPrintsTheDaysCountersAndTotals) {
  printer_.Edit([](EcfState& s) {
    s.grandTotal = Money(123456);
    s.dayFiscalTotals.gross = Money(10000);
    s.dayFiscalTotals.partial[0] = Money(6000);            // 18 % ICMS
    s.dayFiscalTotals.partial[3] = Money(3000);            // 5 % ISSQN
    s.dayFiscalTotals.partial[kTotalizerF] = Money(1000);
    s.dayNonFiscalTotals.total[0] = Money(2500);
    s.conCounts[0] = 1;
    s.dayPaymentTotals.methodTotal[0] = Money(12500);
    s.coo = 41;
    s.gnf = 7;
    s.cro = 1;
    s.crz = 12;
    s.ccf = 30;
  });
  const LiveStep step = printer_.Run(LiveCommand::Code(0x06));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(printer_.State().coo, 42u);

  Figures v;
  v.counters[0] = "000007";
  v.counters[1] = "001";
  v.counters[2] = "0012";
  v.counters[3] = "000030";
  v.grandTotal = "1.234,56";
  v.gross = "100,00";
  v.issqn = "30,00";
  v.icms = "70,00";
  v.rates[0][0] = "60,00";
  v.rates[0][1] = "10,80";  // 60,00 x 18 %
  v.rates[3][0] = "30,00";
  v.rates[3][1] = "1,50";  // 30,00 x 5 %
  v.icmsBase = "60,00";
  v.icmsTax = "10,80";
  v.issqnBase = "30,00";
  v.issqnTax = "1,50";
  v.f = "10,00";
  v.nonFiscal[0] = {"Recebimento", 1, "25,00"};
  v.nonFiscalSum = "25,00";
  v.methods[0].total = "125,00";
  v.remaining = printer_.State().identification.GetRemainingReductions();

  // 1.234,56 is 12345600 ten-thousandths: 00000000000012345600, coded.
  const std::string coded = "QQQQQQQQQQQQWERTYU";
  const std::string expected = Head(kWhen, 42, "LEITURA X") + Block(v) + Foot(kWhen, coded);
  EXPECT_EQ(step.printed, expected);
}

TEST_F(DayEndTest, ZReductionOfADayWithoutSalesMasksItsAmountsAndClearsTheDay) {
  printer_.Edit([](EcfState& s) {
    s.coo = 9;
    s.dayNonFiscalTotals.total[1] = Money(500);  // a non-fiscal total is never masked
    s.conCounts[1] = 2;
    s.dayStart = EcfTime(At(15, 3, 2024, 0, 0, 0));
  });
  const LiveStep step = printer_.Run(LiveCommand::Code(0x05));
  ASSERT_EQ(step.reply, 0u);

  Figures v;
  const std::string m17 = "**.***.***.***,**";
  const std::string m18 = "***.***.***.***,**";
  v.counters[2] = "0001";  // printed after the apply
  v.grandTotal = "*.***.***.***.***.***,**";
  v.canT = v.dt = v.canS = v.ds = v.at = v.as = m17;
  v.issqn = v.icms = m18;
  for (auto& rate : v.rates) rate[0] = rate[1] = m17;
  v.icmsBase = v.icmsTax = v.issqnBase = v.issqnTax = m17;
  v.f = v.i = v.n = v.fs = v.is = v.ns = m17;
  v.nonFiscal[1] = {"Troca", 2, "5,00"};
  v.nonFiscalSum = "5,00";
  v.remaining = printer_.State().identification.GetRemainingReductions();

  std::string body = Block(v);
  // The gross line of an empty day is one fixed text.
  const std::string grossLine = "VENDA BRUTA DI\xC1RIA:           " + Right("0,00", 18) + kEnd;
  const std::size_t at = body.find(grossLine);
  ASSERT_NE(at, std::string::npos);
  body.replace(at, grossLine.size(), "VENDA BRUTA DI\xC1RIA:           ***.***.***.***,**" + kEnd);

  const std::string expected = Head(kWhen, 10, "REDU\xC7\xC3O Z") + "MOVIMENTO DO DIA: 15/03/2024" + kEnd +
                               Centered("SEM MOVIMENTO FISCAL", ' ', 24) + body + Foot(kWhen, kCodedZero);
  EXPECT_EQ(step.printed, expected);

  const EcfState& s = printer_.State();
  EXPECT_EQ(s.coo, 10u);
  EXPECT_EQ(s.crz, 1u);
  EXPECT_EQ(s.lastZTime.value, printer_.Now().value);
  EXPECT_EQ(s.awaitingOperationStart, 1);  // within the day of its movement
  // The render cleared the day.
  EXPECT_TRUE(s.dayNonFiscalTotals.total[1].IsZero());
  EXPECT_EQ(s.conCounts[1], 0u);
  EXPECT_EQ(s.dayStart.value, 0u);
  // The copy of the day's figures carries the reduction's COO, guarded by
  // its CRC.
  EXPECT_EQ(g_CrcBlock988.coo, 10u);
  EXPECT_EQ(g_CrcBlock988.crz, 1u);
  EXPECT_TRUE(g_CrcBlock988.IsValid());
  EXPECT_EQ(g_CrcBlock988.dayNonFiscalTotals.total[1], Money(500));
}

TEST_F(DayEndTest, AfterAReductionTheReceiptOpeningWaitsForTheOperationStart) {
  ASSERT_EQ(printer_.Run(LiveCommand::Code(0x05)).reply, 0u);
  EXPECT_EQ(printer_.State().awaitingOperationStart, 1);
  EXPECT_EQ(printer_.Run(LiveCommand::Code(0x00)).reply, 63u);
  EXPECT_EQ(printer_.Run(LiveCommand::Code(0xB4)).reply, 0u);
  EXPECT_EQ(printer_.State().awaitingOperationStart, 0);
  EXPECT_EQ(printer_.Run(LiveCommand::Code(0x00)).reply, 0u);
}

TEST(DayEndCases, ReductionLengthsLiveAndInReplay) {
  struct Case {
    u16 replayMode;
    std::string parameters;
    u32 reply;
  };
  const std::string head22(22, '\0');
  const Case cases[] = {
      {0, "", 0},
      {0, head22, 0},                      // length 24: the counter head appended
      {0, head22 + "X", 3},                // length 25 live
      {1, head22 + "X", 0},                // accepted in replay
      {0, std::string(35, '0'), 3},        // length 37 and more
      {0, "15032408000A", 98},             // a date that is not digits
      {0, "320324080000", 100},            // day 32
      {0, "150324075900", 0},              // earlier than the clock: still accepted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters.size());
    LiveEmulation printer;
    printer.SetReplayMode(c.replayMode);
    printer.SetRendering(false);
    EXPECT_EQ(printer.Run(LiveCommand::Code(0x05, c.parameters)).reply, c.reply);
  }
}

TEST(DayEndCases, ACommandDateMovesTheReductionByAtMostFiveMinutes) {
  struct Case {
    const char* date;      // DDMMYYhhmmss
    u32 clockOffset;       // printer clock before the record time (seconds)
    i32 expectedOffset;    // reduction time - record time
  };
  const Case cases[] = {
      {"150324100600", 0, 300},      // six minutes after: + 5 min
      {"150324100200", 0, 120},      // two minutes after: taken as given
      {"150324095400", 3600, -300},  // six minutes before: - 5 min
      {"150324095400", 120, -120},   // but never before the printer clock
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    LiveEmulation printer;
    printer.SetRendering(false);
    const EcfTime recordTime(At(15, 3, 2024, 10, 0, 0));
    printer.SetClock(recordTime);
    printer.Edit([&](EcfState& s) { s.clock = EcfTime(recordTime.value - c.clockOffset); });
    std::unique_ptr<CommandRecord> record = testsupport::MakeRecord(
        LiveCommand::Code(0x05, c.date).bytes, recordTime);
    ASSERT_EQ(printer.Run(*record).reply, 0u);
    EXPECT_EQ(static_cast<i64>(record->time.value) - recordTime.value, c.expectedOffset);
    EXPECT_EQ(printer.State().lastZTime.value, record->time.value);
  }
}

TEST(DayEndCases, RemainingReductionsWarning) {
  // The warning line follows the slots left in the fiscal memory's record
  // area: 60 left print it, 61 do not.
  for (u16 remaining : {u16{60}, u16{61}}) {
    SCOPED_TRACE(remaining);
    LiveEmulation printer;
    const u16 slots = EmulatedMf::RecordAreaSlots();
    printer.Edit([&](EcfState& s) {
      s.identification.mfCounterHead[7] = static_cast<u16>(slots - remaining);
    });
    ASSERT_EQ(printer.State().identification.GetRemainingReductions(), remaining);
    const std::string text = printer.Run(LiveCommand::Code(0x06)).printed;
    char line[64];
    std::snprintf(line, sizeof line, "Qtd. Redu\xE7\xF5" "es Restantes:                    %04u", remaining);
    EXPECT_NE(text.find(line), std::string::npos);
    EXPECT_EQ(text.find("MEM\xD3RIA EM ESGOTAMENTO") != std::string::npos, remaining == 60);
  }
}

TEST_F(DayEndTest, ReplayModeOneClearsTheDayInTheApplyAndPrintsNoDocument) {
  printer_.SetReplayMode(1);
  printer_.Edit([](EcfState& s) { s.dayFiscalTotals.gross = Money(100); });
  printer_.SetRendering(false);
  ASSERT_EQ(printer_.Run(LiveCommand::Code(0x05)).reply, 0u);
  EXPECT_TRUE(printer_.State().dayFiscalTotals.gross.IsZero());
  printer_.SetRendering(true);
  EXPECT_EQ(printer_.Run(LiveCommand::Code(0x05)).printed, "");
}

TEST(DayEndCases, InterventionEntryNeedsReductionSlots) {
  struct Case {
    u16 crz;
    u16 remaining;
    u32 reply;
  };
  for (const Case& c : {Case{1800, 25, 157}, Case{1800, 26, 0}, Case{1825, 0, 0}}) {
    SCOPED_TRACE(c.remaining);
    LiveEmulation printer;
    printer.SetRendering(false);
    const u16 slots = EmulatedMf::RecordAreaSlots();
    printer.Edit([&](EcfState& s) {
      s.crz = c.crz;
      s.identification.mfCounterHead[7] = static_cast<u16>(slots - c.remaining);
    });
    EXPECT_EQ(printer.Run(LiveCommand::Code(0xB5)).reply, c.reply);
  }
}

TEST_F(DayEndTest, InterventionWithoutReadingPrintsOnlyTheBanner) {
  printer_.Edit([](EcfState& s) {
    s.interventionNoReading = 1;
    s.coo = 5;
  });
  const LiveStep step = printer_.Run(LiveCommand::Code(0xB5));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(printer_.State().coo, 5u);
  EXPECT_EQ(printer_.State().interventionMode, 1);
  EXPECT_EQ(step.printed, "*ENTRADA EM INTERVEN\xC7\xC3O*" + kEnd + kWhen + " " + kEnd + kEnd + kEnd);
}

TEST_F(DayEndTest, LeavingInterventionRestartsTheOperation) {
  // Same day: the time spent in intervention is taken out of the operation.
  const EcfTime start(At(15, 3, 2024, 8, 0, 0));
  printer_.SetRendering(false);
  printer_.Edit([&](EcfState& s) { s.operationStart = start; });
  printer_.SetClock(EcfTime(start.value + 3600));
  ASSERT_EQ(printer_.Run(LiveCommand::Code(0xB5)).reply, 0u);
  EXPECT_EQ(g_InterventionElapsed, 3600u);
  printer_.SetClock(EcfTime(start.value + 5400));
  ASSERT_EQ(printer_.Run(LiveCommand::Code(0xB6)).reply, 0u);
  const EcfState& s = printer_.State();
  EXPECT_EQ(s.interventionMode, 0);
  EXPECT_EQ(s.cro, 1u);
  EXPECT_EQ(s.operationStart.value, start.value + 5400 - 3600);

  // Another day: the operation restarts at the record's time.
  const EcfTime nextDay(At(16, 3, 2024, 9, 0, 0));
  printer_.SetClock(nextDay);
  ASSERT_EQ(printer_.Run(LiveCommand::Code(0xB5)).reply, 0u);
  printer_.SetClock(EcfTime(nextDay.value + 86400));
  ASSERT_EQ(printer_.Run(LiveCommand::Code(0xB6)).reply, 0u);
  EXPECT_EQ(printer_.State().operationStart.value, nextDay.value + 86400);
}

// A whole shop day -------------------------------------------------------------------
// Programming, two receipts (one paid with a card that takes vouchers), the
// voucher with its reprint and second copy, a non-fiscal receipt with a
// subtotal discount, a management report, an X reading and the Z reduction,
// run live; the X and Z texts exactly as their formats give them; then the
// same day written into a dump by the section writer, read back by the
// section reader and replayed prints the same documents.

namespace {

std::string Padded(const std::string& text, std::size_t width) { return Left(text.substr(0, width), width); }

std::string Cents(long long value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", width, value);
  return text;
}

}  // namespace

TEST_F(DayEndTest, WholeDayLiveAndReplayedPrintsTheSameDocuments) {
  using receipttest::RecordingRun;
  RecordingRun run;
  const u32 now = run.Printer().Now().value;
  platform::SetNowHook([now] { return static_cast<std::int64_t>(now); });
  const auto accepted = [&](const LiveCommand& command) {
    const LiveStep step = run.Run(command);
    EXPECT_EQ(step.reply, 0u) << "command 0x" << std::hex << int(command.bytes[1]);
    EXPECT_TRUE(step.totalsOk) << "command 0x" << std::hex << int(command.bytes[1]);
    return step;
  };
  // Programming: a third non-fiscal totalizer and a third report.
  accepted(LiveCommand::Code(0x28, "03" + Padded("Vale Gas", 19)));
  accepted(LiveCommand::Code(0x52, "03" + Padded("Sangrias", 17)));
  // Receipt 1: 2 x 10,00 at 18 %, paid in cash.
  accepted(receipttest::Open());
  accepted(receipttest::Sell("1", "ARROZ", "01", 2, 1000));
  accepted(receipttest::StartClosing('d', 0));
  accepted(receipttest::Pay(1, 2000));
  accepted(LiveCommand::Code(0x22));
  // Receipt 2: a 5,00 service at 5 % ISSQN, paid by card, with its voucher.
  accepted(receipttest::Open());
  accepted(receipttest::Sell("2", "SERVICO", "04", 1, 500));
  accepted(receipttest::StartClosing('d', 0));
  accepted(receipttest::Pay(2, 500));
  accepted(LiveCommand::Code(0x22));
  accepted(LiveCommand::Code('B', Padded("Cartao Credito", 16)));
  accepted(LiveCommand::Code('C', "Assinatura do cliente\n"));
  accepted(LiveCommand::Code(0x15));
  accepted(LiveCommand::Code(0x5C));
  accepted(LiveCommand::Code(0x5B));
  // A non-fiscal receipt: 10,00 received, 1,00 off, paid in cash.
  accepted(LiveCommand::Code('M'));
  accepted(LiveCommand::Code('N', "01" + Cents(1000, 14)));
  accepted(LiveCommand::Code('k'));
  accepted(LiveCommand::Code('l', "d" + Cents(100, 14)));
  accepted(LiveCommand::Code('n'));
  accepted(receipttest::Pay(1, 900));
  accepted(LiveCommand::Code(0x22));
  // A management report.
  accepted(LiveCommand::Code('S', "02"));
  accepted(LiveCommand::Code('C', "Caixa conferido\n"));
  accepted(LiveCommand::Code(0x15));
  const u32 cooBeforeX = run.Printer().State().coo;
  const LiveStep x = accepted(LiveCommand::Code(0x06));
  const LiveStep z = accepted(LiveCommand::Code(0x05));
  // After the reduction the next receipt waits for the operation start.
  EXPECT_EQ(run.Printer().Run(receipttest::Open()).reply, 63u);

  Figures v;
  v.counters[0] = "000003";  // GNF: the voucher, the non-fiscal receipt, the report
  v.counters[3] = "000002";  // two receipts
  v.counters[5] = "0001";    // one voucher
  v.counters[6] = "000001";  // one report
  v.grandTotal = "25,00";
  v.gross = "25,00";
  v.issqn = "5,00";
  v.icms = "20,00";
  v.rates[0][0] = "20,00";
  v.rates[0][1] = "3,60";   // 20,00 x 18 %
  v.rates[3][0] = "5,00";
  v.rates[3][1] = "0,25";   // 5,00 x 5 %
  v.icmsBase = "20,00";
  v.icmsTax = "3,60";
  v.issqnBase = "5,00";
  v.issqnTax = "0,25";
  v.nonFiscal = {{"Recebimento", 1, "9,00"}, {"Troca", 0, "0,00"}, {"Vale Gas", 0, "0,00"}};
  v.nonFiscalSum = "9,00";
  v.nonFiscalDiscounts = "1,00";
  v.reports = {{"Relat\xF3rio Geral", 0}, {"Fechamento Caixa", 1}, {"Sangrias", 0}};
  v.methods = {{"Dinheiro", false, "29,00"}, {"Cartao Credito", true, "5,00"}, {"Cheque", false, "0,00"}};
  v.notIssued = 0;  // the card payment's voucher was issued
  v.remaining = run.Printer().State().identification.GetRemainingReductions();

  // 25,00 of grand total: 250000 ten-thousandths, 00000000000000250000,
  // of which the first 18 digits are coded.
  const std::string coded = "QQQQQQQQQQQQQQEYQQ";
  EXPECT_EQ(x.printed, Head(kWhen, cooBeforeX + 1, "LEITURA X") + Block(v) + Foot(kWhen, coded));
  v.counters[2] = "0001";
  EXPECT_EQ(z.printed, Head(kWhen, cooBeforeX + 2, "REDU\xC7\xC3O Z") + "MOVIMENTO DO DIA: 15/03/2024" + kEnd +
                           Block(v) + Foot(kWhen, coded));

  const std::string live = run.Document();
  const testsupport::LivePrinterProfile profile = run.Profile();
  const auto initial = run.Initial();
  const auto recorded = run.Recorded();
  run.End();
  // Replay mode 2 prints the reduction too.
  EXPECT_EQ(receipttest::ReplayThroughDump(profile, initial, recorded, 2), live);
}

TEST(DayEndCases, CountersWrapAtTheirWidths) {
  struct Case {
    const char* what;
    std::function<void(EcfState&)> before;
    LiveCommand command;
    std::function<u32(const EcfState&)> counter;
    u32 expected;
  };
  const Case cases[] = {
      {"COO of an X reading", [](EcfState& s) { s.coo = 999999; }, LiveCommand::Code(0x06),
       [](const EcfState& s) { return s.coo; }, 0},
      {"CRZ of a reduction", [](EcfState& s) { s.crz = 9999; }, LiveCommand::Code(0x05),
       [](const EcfState& s) { return u32{s.crz}; }, 0},
      {"COO of a reduction", [](EcfState& s) { s.coo = 999999; }, LiveCommand::Code(0x05),
       [](const EcfState& s) { return s.coo; }, 0},
      {"GRG of a report", [](EcfState& s) { s.grg = 999999; }, LiveCommand::Code('S', "01"),
       [](const EcfState& s) { return s.grg; }, 0},
      {"CER of a report", [](EcfState& s) { s.cerCounts[0] = 9999; }, LiveCommand::Code('S', "01"),
       [](const EcfState& s) { return u32{s.cerCounts[0]}; }, 0},
      {"GNF of a non-fiscal receipt", [](EcfState& s) { s.gnf = 999999; }, LiveCommand::Code('M'),
       [](const EcfState& s) { return s.gnf; }, 0},
      {"CRO leaving intervention", [](EcfState& s) { s.cro = 9999; }, LiveCommand::Code(0xB6),
       [](const EcfState& s) { return u32{s.cro}; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LiveEmulation printer;
    printer.SetRendering(false);
    printer.Edit(c.before);
    ASSERT_EQ(printer.Run(c.command).reply, 0u);
    EXPECT_EQ(c.counter(printer.State()), c.expected);
  }
}

TEST_F(DayEndTest, DaylightSavingSwitchFollowsTheReduction) {
  // The switch is taken only right after a reduction: the COO of the
  // reduction's copy must be the printer's.
  printer_.SetRendering(false);
  printer_.Edit([](EcfState& s) { s.coo = 5; });
  EXPECT_EQ(printer_.Run(LiveCommand::Code(0x12)).reply, 156u);
  ASSERT_EQ(printer_.Run(LiveCommand::Code(0x05)).reply, 0u);
  EXPECT_EQ(printer_.Run(LiveCommand::Code(0x12)).reply, 0u);
}

TEST(DayEndCases, RateLinesAreNumberedForModelsOfTheTaxAgreement) {
  testsupport::LivePrinterProfile profile;
  profile.model = "RQ-9600 LN KZ";
  LiveEmulation printer(profile);
  ASSERT_TRUE(ModelHasFeature("CONV_29_07", "                    ", ""));
  printer.Edit([](EcfState& s) {
    s.dayFiscalTotals.gross = Money(1000);
    s.dayFiscalTotals.partial[3] = Money(1000);  // 5 % ISSQN
  });
  const std::string text = printer.Run(LiveCommand::Code(0x06)).printed;
  EXPECT_NE(text.find("01T18,00%   " + Right("0,00", 17) + "  " + Right("0,00", 17) + kEnd), std::string::npos);
  EXPECT_NE(text.find("03T07,00%   " + Right("0,00", 17) + "  " + Right("0,00", 17) + kEnd), std::string::npos);
  EXPECT_NE(text.find("04S05,00%   " + Right("10,00", 17) + "  " + Right("0,50", 17) + kEnd), std::string::npos);
}
