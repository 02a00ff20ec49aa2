// ".rfd" files: the key stream, the header's fields, the record framing, and
// a day run live on the emulated printer, written as an ".rfd" file by the
// test-side writer and replayed by the reader, which must print the same
// documents.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulation/ReceiptTestKit.h"
#include "fixtures/LiveEmulation.h"
#include "fixtures/RfdWriter.h"
#include "fixtures/TempDir.h"
#include "format/Checksums.h"
#include "format/MapFile.h"
#include "format/TextFile.h"
#include "platform/Clock.h"
#include "reports/RfdFile.h"
#include "reports/WinLoggerRfd.h"
#include "state/EcfState.h"

namespace {

using testsupport::LiveCommand;
using testsupport::LiveEmulation;
using testsupport::RfdWriteOptions;

// The times of an .rfd file hold only what an EcfTime can: the years
// 1970-2099 (tests run with TZ=UTC).
TEST(RfdFile, ATimeOutsideTheYears1970To2099IsRefused) {
  struct Case {
    const char* name;
    u64 time;
    u32 want;
  };
  const Case cases[] = {
      {"1969-12-31 23:59:59", static_cast<u64>(-1), 0},
      {"1970-01-01 00:00:01", 1, 1},
      {"2099-12-31 23:59:59", 4102444799u, 4102444799u},
      {"2100-01-01 00:00:00", 4102444800u, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RfdTimeToPackedDateTime(c.time).value, c.want) << c.name;
}

TEST(RfdFile, TheKeyStreamFollowsItsRecurrenceFromTheBlocksOffset) {
  const RfdScrambler s{0x3B, 0x51, 0x7D};
  // Offset 0x04030201: k = 01 02 03 04.
  u8 k0 = 0x01, k1 = 0x02, k2 = 0x03, k3 = 0x04;
  std::vector<u8> want;
  for (int i = 0; i < 6; ++i) {
    want.push_back(k0);
    const u8 n0 = static_cast<u8>(k1 + k2), n1 = static_cast<u8>(k2 + 0x3B), n2 = static_cast<u8>(k3 - 0x51);
    k0 = n0;
    k1 = n1;
    k2 = n2;
    k3 = static_cast<u8>(n0 + 0x7D);
  }
  std::vector<u8> zeros(6, 0);
  DescrambleRfdBlock(zeros.data(), zeros.size(), 0x04030201, s);
  EXPECT_EQ(zeros, want);
  EXPECT_EQ(want[1], 0x05);   // k1 + k2
  EXPECT_EQ(want[2], 0xF1);   // (k2 + addend) + (k3 - subtrahend) = 3E + B3
  // The same call scrambles and descrambles.
  std::vector<u8> text = {'T', 'A', 'V', 'I', 1, 2, 3};
  const std::vector<u8> plain = text;
  DescrambleRfdBlock(text.data(), text.size(), 12256, s);
  EXPECT_NE(text, plain);
  DescrambleRfdBlock(text.data(), text.size(), 12256, s);
  EXPECT_EQ(text, plain);
}

// Commands run live; the accepted ones kept as the host sent them.
struct LiveDay {
  std::unique_ptr<LiveEmulation> printer;
  LiveEmulation::StateImage initial;
  std::vector<CommandRecord> sent;
  std::string document;

  explicit LiveDay(const std::vector<LiveCommand>& commands) : printer(std::make_unique<LiveEmulation>()) {
    // The printer holds only what an ".rfd" header carries: no code word of
    // the grand total, no character after the serial number, the item lines
    // in their full form.
    printer->Edit([](EcfState& s) {
      std::memset(s.identification.codeWord, 0, sizeof s.identification.codeWord);
      s.identification.serialNumberSuffix = 0;
      s.compactItemLines = 0;
    });
    initial = printer->Snapshot();
    for (const LiveCommand& c : commands) {
      std::unique_ptr<CommandRecord> record = testsupport::MakeRecord(c.bytes, printer->Now());
      const CommandRecord asSent = *record;
      const testsupport::LiveStep step = printer->Run(*record);
      EXPECT_TRUE(step.accepted) << "command 0x" << std::hex << int(c.bytes[1]) << " reply " << std::dec
                                 << step.reply;
      if (step.accepted) sent.push_back(asSent);
    }
    document = printer->Document();
  }
};

std::vector<LiveCommand> TwoReceipts() {
  using namespace receipttest;
  const LiveCommand close = LiveCommand::Code(0x22);
  return {Open(), Sell("7891000000017", "ARROZ 5KG", "01", 1, 2190), Sell("7891000000024", "FEIJAO 1KG", "02", 2, 780),
          StartClosing('d', 100), Pay(1, 5000), close,
          Open(), Sell("7891000000031", "CAFE 500G", "01", 1, 1450), StartClosing('a', 0), Pay(3, 1450), close};
}

// Replays an ".rfd" file through CWinLoggerRFD into a text report.
std::string ReplayRfd(const std::string& rfd, const std::string& report, u32* rendered = nullptr) {
  g_DumpPath = rfd;
  EXPECT_TRUE(g_TextFile.Open(report.c_str(), FALSE));
  CWinLoggerRFD logger;
  logger.ProcessAll();
  if (rendered != nullptr) *rendered = logger.RenderedRecords();
  EXPECT_TRUE(g_TextFile.Close());
  return testsupport::ReadFileBytes(report);
}

class RfdReplay : public ::testing::Test {
 protected:
  // The documents' end times come from the clock: it stands still here, so
  // that live and replayed documents agree to the second.
  void TearDown() override { platform::SetNowHook(nullptr); }
  void SetUp() override {
    platform::SetNowHook([] { return std::int64_t{1710500000}; });
    day_ = std::make_unique<LiveDay>(TwoReceipts());
    state_ = std::make_unique<EcfState>();
    std::memcpy(static_cast<void*>(state_.get()), day_->initial.data(), sizeof(EcfState));
    profile_ = day_->printer->Profile();
    day_->printer.reset();   // one harness at a time
    replayer_ = std::make_unique<LiveEmulation>(profile_);
  }
  std::string Write(const RfdWriteOptions& options = {}) {
    const std::string path = replayer_->Directory().File("day.rfd");
    EXPECT_TRUE(testsupport::WriteRfdFile(path, *state_, day_->sent, options));
    return path;
  }
  std::string Report() { return replayer_->Directory().File("report.txt"); }

  std::unique_ptr<LiveDay> day_;
  std::unique_ptr<EcfState> state_;
  testsupport::LivePrinterProfile profile_;
  std::unique_ptr<LiveEmulation> replayer_;
};

TEST_F(RfdReplay, ADayWrittenAsAnRfdFilePrintsTheDocumentsOfTheLiveRun) {
  u32 rendered = 0;
  EXPECT_EQ(ReplayRfd(Write(), Report(), &rendered), day_->document);
  EXPECT_EQ(rendered, day_->sent.size());
}

TEST_F(RfdReplay, ADamagedFirstHeaderAndGarbageBetweenRecordsChangeNothing) {
  RfdWriteOptions options;
  options.damageFirstHeader = true;
  options.garbageBetweenRecords = std::string("\x55\xAA\x02\x17\x99", 5);
  EXPECT_EQ(ReplayRfd(Write(options), Report()), day_->document);
}

TEST_F(RfdReplay, BothHeadersDamagedRenderNothingAndABadRecordIsSkipped) {
  RfdWriteOptions options;
  options.damageBothHeaders = true;
  u32 rendered = 99;
  EXPECT_EQ(ReplayRfd(Write(options), Report(), &rendered), "");
  EXPECT_EQ(rendered, 0u);

  RfdWriteOptions bad;
  bad.badCrcRecord = 1;   // the first item sale: blanked, then refused
  ReplayRfd(Write(bad), Report(), &rendered);
  EXPECT_EQ(rendered, day_->sent.size() - 1);
}

// A reader that notes what it rendered and what it reported as refused,
// and the counter head after each Z reduction it rendered.
class WatchingRfdLogger : public CWinLoggerRFD {
 public:
  void RenderCommand(CommandRecord* record, EcfState* state) override {
    rendered.push_back(record->command[1]);
    if (record->command[1] == 0x05) std::memcpy(head, state->identification.mfCounterHead, sizeof head);
    CWinLoggerRFD::RenderCommand(record, state);
  }
  std::vector<u8> rendered, refused;
  u16 head[11] = {};

 protected:
  void ReportRefused(u8 code) override {
    refused.push_back(code);
    CWinLoggerRFD::ReportRefused(code);
  }
};

// The reader's own rules, a row each: a Z reduction keeps the counter head
// the header gave; a refused command 71 (programming a payment method) is
// still rendered; any other refused command is reported by its line; an
// item sale whose CRC fails is replayed with its texts and figures blanked
// (and so refused), any other record with a bad CRC is skipped.
TEST_F(RfdReplay, TheReadersOwnRulesForReductionsRefusalsAndDamagedSales) {
  using namespace receipttest;
  const std::vector<CommandRecord> day = day_->sent;
  const auto extra = [](const LiveCommand& c) { return *testsupport::MakeRecord(c.bytes, EcfTime(1710500000u)); };
  struct Row {
    const char* what;
    std::vector<CommandRecord> records;
    int badCrcRecord;
    std::vector<u8> refused;   // codes reported, in order
    std::size_t rendered;      // records rendered
    const char* line;          // a line the report holds, its line ends as CR LF ("" for none)
  };
  // A Z reduction that carries a counter head of its own (its last 22
  // bytes), which its replay would take.
  std::vector<CommandRecord> withZ = day;
  withZ.push_back(extra(LiveCommand::Code(0x05, "150324200000" + std::string(22, '\x07'))));
  std::vector<CommandRecord> withG = day;
  withG.push_back(extra(LiveCommand::Code('G', "Dinheiro        1")));  // the method exists: refused
  std::vector<CommandRecord> withPay = day;
  withPay.push_back(extra(Pay(1, 100)));  // no receipt is open: refused
  const Row rows[] = {
      {"a Z reduction", withZ, -1, {}, withZ.size(), ""},
      {"a refused command 71", withG, -1, {}, withG.size(), ""},
      {"another refused command", withPay, -1, {'H'}, day.size(), "\r\n*** COMANDO NAO-EXECUTADO => ESC 48h ***\r\n\r\n"},
      {"an item sale with a bad CRC", day, 1, {0x09}, day.size() - 1, "*** COMANDO NAO-EXECUTADO => ESC 09h ***"},
      {"a payment with a bad CRC", day, 4, {}, day.size() - 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RfdWriteOptions options;
    options.badCrcRecord = row.badCrcRecord;
    const std::string path = replayer_->Directory().File("rows.rfd");
    ASSERT_TRUE(testsupport::WriteRfdFile(path, *state_, row.records, options));
    g_DumpPath = path;
    ASSERT_TRUE(g_TextFile.Open(Report().c_str(), FALSE));
    WatchingRfdLogger logger;
    logger.ProcessAll();
    ASSERT_TRUE(g_TextFile.Close());
    const std::string report = testsupport::ReadFileBytes(Report());
    EXPECT_EQ(logger.refused, row.refused);
    EXPECT_EQ(logger.rendered.size(), row.rendered);
    EXPECT_EQ(logger.RenderedRecords(), row.rendered);
    if (*row.line != '\0') {
      EXPECT_NE(report.find(row.line), std::string::npos) << testing::PrintToString(report.substr(report.size() > 120 ? report.size() - 120 : 0));
    } else {
      EXPECT_EQ(report.find("COMANDO NAO-EXECUTADO"), std::string::npos);
    }
    if (row.records.back().command[1] == 0x05) {
      // The counter head after the Z is the one the header gave.
      auto header = std::make_unique<EcfState>();
      const std::vector<u8> bytes = testsupport::RfdHeaderOf(*state_);
      ParseRfdHeader(header.get(), bytes.data());
      ASSERT_EQ(logger.rendered.back(), 0x05);
      EXPECT_EQ(std::memcmp(logger.head, header->identification.mfCounterHead, sizeof logger.head), 0);
    }
  }
}

TEST(RfdFile, TheHeaderFillsTheStateFieldsItCarries) {
  LiveEmulation printer;
  EcfState& s = printer.State();
  auto restored = std::make_unique<EcfState>();
  const std::vector<u8> header = testsupport::RfdHeaderOf(s);
  ParseRfdHeader(restored.get(), header.data());
  EXPECT_EQ(std::memcmp(restored->identification.serialNumber, s.identification.serialNumber, 20), 0);
  EXPECT_EQ(std::memcmp(restored->identification.cnpj, s.identification.cnpj, 20), 0);
  EXPECT_EQ(std::memcmp(restored->clicheText, s.clicheText, sizeof s.clicheText), 0);
  EXPECT_EQ(std::memcmp(restored->taxRates, s.taxRates, sizeof s.taxRates), 0);
  for (u32 i = 0; i < kPaymentMethodSlots; ++i) {
    EXPECT_EQ(std::memcmp(restored->paymentMethods[i].name, s.paymentMethods[i].name, 16), 0) << i;
    // A named method is marked with 1 in its last byte.
    EXPECT_EQ(restored->paymentMethods[i].linked, s.paymentMethods[i].name[0] != '\0' ? 1 : 0) << i;
  }
  EXPECT_EQ(restored->coo, s.coo);
  EXPECT_EQ(restored->grandTotal, s.grandTotal);
  EXPECT_EQ(restored->identification.mfUnitDecimals, 3);
  EXPECT_EQ(restored->checksum, restored->ComputeChecksum());
}

}  // namespace
