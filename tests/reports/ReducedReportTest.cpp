// The readers of inputs that the section layer cannot read: a dump whose
// header blocks are not valid, read in its linear form by CRedZLogger, and
// an ".rfd" file; both through the report driver as a front end calls it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulation/ReceiptTestKit.h"
#include "fixtures/LiveEmulation.h"
#include "fixtures/RfdWriter.h"
#include "fixtures/TempDir.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "format/TextFile.h"
#include "platform/Clock.h"
#include "mfd/LinearMfdEncoder.h"
#include "reports/RedZLogger.h"
#include "samples/DumpImageWriter.h"
#include "state/EcfState.h"
#include "support/RecordingMessageSink.h"
#include "tavidrel.h"

namespace {

using testsupport::LiveCommand;
using testsupport::LiveEmulation;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The linear form's operation for a command, as the form keeps it.
bool WriteLinear(LinearMfdEncoder& encoder, CommandRecord* record, EcfState* state) {
  LinearMfdEncoder::Operation op = &LinearMfdEncoder::WriteRawCommand;
  switch (record->command[1]) {
    case 0x00: op = &LinearMfdEncoder::WriteTimedMark; break;
    case 0xB0: op = &LinearMfdEncoder::WriteItemSale; break;
    case 0xB1: op = &LinearMfdEncoder::HoldSubtotalAdjustment; break;
    case 0x22: op = &LinearMfdEncoder::WritePayment; break;
    case 0x05: op = &LinearMfdEncoder::WriteTimedMark; break;
    default: break;
  }
  return encoder.RunOperation(op, record, state);
}

// A receipt with a subtotal discount run live and kept
// in the linear form after three Z reductions, with raw cancellations of the
// last item before and inside it, in a dump whose header
// blocks are not valid (the linear window lies where they would be).
class ReducedDump : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace receipttest;
    printer_ = std::make_unique<LiveEmulation>();
    EcfState& s = printer_->State();
    encoder_ = std::make_unique<LinearMfdEncoder>();
    encoder_->Init(&s);
    // The first command of the stream is not replayed.
    auto first = testsupport::MakeRecord({0x1B, 0x13}, printer_->Now());
    ASSERT_TRUE(encoder_->RunOperation(&LinearMfdEncoder::WriteRawCommand, first.get(), &s));
    for (int z = 0; z < 3; ++z) {
      auto record = testsupport::MakeRecord({0x1B, 0x05}, printer_->Now());
      ASSERT_TRUE(WriteLinear(*encoder_, record.get(), &s));
      ++written_;
    }
    const LiveCommand close = LiveCommand::Code(0x22);
    for (const LiveCommand& c : {Open(), Sell("7891000000017", "ARROZ 5KG", "01", 1, 2190),
                                 Sell("7891000000024", "FEIJAO 1KG", "02", 2, 780), StartClosing('d', 100),
                                 Pay(1, 5000), close}) {
      if (c.bytes[1] == 0x20 || c.bytes[1] == 0x00) {
        // A cancellation of the last item as the host sent it, kept raw:
        // before the receipt it stays refused (and is printed as such),
        // inside it the printer turns it into the cancellation of item 2.
        auto cancel = testsupport::MakeRecord({0x1B, 0x0D}, printer_->Now());
        ASSERT_TRUE(encoder_->RunOperation(&LinearMfdEncoder::WriteRawCommand, cancel.get(), &s));
        ++written_;
      }
      auto record = testsupport::MakeRecord(c.bytes, printer_->Now());
      const testsupport::LiveStep step = printer_->Run(*record);
      ASSERT_TRUE(step.accepted) << "0x" << std::hex << int(c.bytes[1]) << " " << std::dec << step.reply;
      ASSERT_TRUE(WriteLinear(*encoder_, record.get(), &s)) << std::hex << int(record->command[1]);
      if (record->command[1] != 0xB1) ++written_;   // held, written with the closing
    }
    live_ = printer_->Document();
    path_ = printer_->Directory().File("reduced.mfd");
    DumpImageWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Create(path_, std::vector<u8>(524288, 0xFF), 256, MakeSectorRecord("MFD REDUZIDA 0000001"),
                              MakeSectorRecord("EQUIPAMENTO TESTE 01"), &error))
        << error;
    ASSERT_TRUE(writer.Finish(&s));
    std::string bytes = testsupport::ReadFileBytes(path_);
    ASSERT_GE(bytes.size(), 524288u + 1536u + kLinearWindowSize);
    std::memcpy(&bytes[524288 + 1536], encoder_->Window(), kLinearWindowSize);
    testsupport::WriteFileBytes(path_, bytes);
  }

  std::unique_ptr<LiveEmulation> printer_;
  std::unique_ptr<LinearMfdEncoder> encoder_;
  std::string path_;
  std::string live_;
  u32 written_ = 0;
};

TEST_F(ReducedDump, TheReducedReportRendersHeadingsClosingBlocksAndTheFirstZOnly) {
  testsupport::RecordingMessageSink sink;
  const std::string report = printer_->Directory().File("reduced.txt");
  ASSERT_EQ(TaviGeraTxtTotal(path_.c_str(), report.c_str()), 0);
  const std::string text = LiveEmulation::ToLf(testsupport::ReadFileBytes(report));
  // The receipt's own lines come from the printer's render step, as live.
  EXPECT_NE(text.find("      CUPOM FISCAL      \n"), std::string::npos);
  // The linear form keeps the item codes, not the descriptions.
  EXPECT_NE(text.find("001 7891000000017 "), std::string::npos);
  EXPECT_EQ(Count(text, "ITEM ANTERIOR CANCELADO\n"), 1u);
  EXPECT_NE(text.find("cancelamento de item:002"), std::string::npos);
  EXPECT_NE(text.find("TOTAL  R$"), std::string::npos);
  EXPECT_EQ(Count(text, "                 REDUCAO Z\n"), 1u);
  EXPECT_NE(text.find("------------------------------------------------\n                 REDUCAO Z\n"
                      "------------------------------------------------\nCOO: "),
            std::string::npos);
  // The walk takes model and serial number from the replayed state.
  EXPECT_EQ(std::string(g_CurrentDumpModel, 10), "TV-1000 FI");
}

TEST_F(ReducedDump, ThePrinterInfoExportReplaysTheLinearForm) {
  testsupport::RecordingMessageSink sink;
  // The walk's log goes to the harness's directory.
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(printer_->Directory().Path().c_str()), 0);
  char model[21] = {};
  char serial[21] = {};
  ASSERT_EQ(TaviDLLGetPrinterInfoFromPDFMFDFile(path_.c_str(), model, serial), 0);
  EXPECT_EQ(std::string(model, 10), "TV-1000 FI");
  // A dump whose linear window holds nothing gives 1: no identity is made up.
  std::string bytes = testsupport::ReadFileBytes(path_);
  std::memset(&bytes[524288 + 1536], 0xFF, kLinearWindowSize);
  const std::string empty = printer_->Directory().File("empty.mfd");
  testsupport::WriteFileBytes(empty, bytes);
  std::strcpy(model, "kept");
  EXPECT_EQ(TaviDLLGetPrinterInfoFromPDFMFDFile(empty.c_str(), model, serial), 1);
  EXPECT_STREQ(model, "kept");
  ASSERT_EQ(::chdir(previous), 0);
}

TEST_F(ReducedDump, EveryCommandButTheFirstIsReplayedWhateverTheRange) {
  testsupport::RecordingMessageSink sink;
  g_DumpPath = path_;
  g_DumpOpenReadOnly = 1;
  g_DumpFile.Close();
  const std::string report = printer_->Directory().File("walk.txt");
  ASSERT_TRUE(g_TextFile.Open(report.c_str(), FALSE));
  CRedZLogger logger;
  ASSERT_GE(logger.OpenMfd(), 3u);
  ASSERT_NE(g_DumpFile.GetView(), nullptr);
  logger.ProcessByRange(1, 900, 901);
  EXPECT_EQ(logger.ReplayedCommands(), written_);
  logger.Close();
  EXPECT_TRUE(g_TextFile.Close());
}

TEST(RfdThroughTheDriver, AnRfdInputIsRenderedWholeAndAMissingOneIsReported) {
  using namespace receipttest;
  testsupport::TempDir dir;
  // The documents' end times come from the clock: it stands still here.
  platform::SetNowHook([] { return std::int64_t{1710500000}; });
  struct Restore {
    ~Restore() { platform::SetNowHook(nullptr); }
  } restore;
  auto printer = std::make_unique<LiveEmulation>();
  printer->Edit([](EcfState& s) {
    std::memset(s.identification.codeWord, 0, sizeof s.identification.codeWord);
    s.identification.serialNumberSuffix = 0;
    s.compactItemLines = 0;
  });
  auto initial = std::make_unique<EcfState>(printer->State());
  std::vector<CommandRecord> sent;
  for (const LiveCommand& c : {Open(), Sell("7891000000031", "CAFE 500G", "01", 1, 1450), StartClosing('a', 0),
                               Pay(1, 1450), LiveCommand::Code(0x22)}) {
    auto record = testsupport::MakeRecord(c.bytes, printer->Now());
    const CommandRecord asSent = *record;
    ASSERT_TRUE(printer->Run(*record).accepted);
    sent.push_back(asSent);
  }
  const std::string live = printer->Document();
  const std::string rfd = dir.File("day.rfd");
  ASSERT_TRUE(testsupport::WriteRfdFile(rfd, *initial, sent));
  const std::string report = dir.File("day.txt");
  const std::string missing = dir.File("none.rfd");
  const std::string empty = dir.File("none.txt");
  printer.reset();
  LiveEmulation replayer;
  EXPECT_EQ(TaviGeraTxtPorCOO(rfd.c_str(), report.c_str(), 0, 900, 901), 0);   // the range is not used
  EXPECT_EQ(testsupport::ReadFileBytes(report), live);
  EXPECT_EQ(TaviGeraTxtTotal(missing.c_str(), empty.c_str()), 1);
}

}  // namespace
