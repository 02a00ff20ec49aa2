// tavidrel scanner run as a user runs it, with a simulated scanner on a
// pseudo-terminal as its port.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "fixtures/SimulatedScanner.h"
#include "fixtures/TempDir.h"
#include "platform/Clock.h"

namespace {

using testsupport::ListDirectory;
using testsupport::ReadFileBytes;
using testsupport::SimulatedScanner;
using testsupport::TempDir;

class ScannerCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scanner_.Open());
    testsupport::WriteFileBytes(config_.File("tavidrel.ini"),
                                "[Scanner]\nEventSettleMs=10\nSecondPassMs=5\nReadingLimitMs=20000\n");
  }
  clitest::RunOptions Options() const {
    clitest::RunOptions o;
    o.cwd = dir_.Path();
    o.env = {"TAVIDREL_CONFIG_DIR=" + config_.Path()};
    return o;
  }

  SimulatedScanner scanner_;
  TempDir config_;
  TempDir dir_;
};

TEST_F(ScannerCommand, ReadsThePortUntilEverySymbolIsIn) {
  std::vector<u8> section(1500);
  for (std::size_t i = 0; i < section.size(); ++i) section[i] = static_cast<u8>(i * 7 + 1);
  std::vector<u8> frames;
  for (const auto& s : testsupport::SplitIntoSymbols(section)) {
    const std::vector<u8> f = SimulatedScanner::Frame(s);
    frames.insert(frames.end(), f.begin(), f.end());
  }
  // The user scans the symbols over and over until the command is done: a
  // burst sent before the port was opened is dropped with the port's queue.
  std::atomic<bool> done{false};
  scanner_.Play({SimulatedScanner::Do([&] {
    while (!done.load()) {
      scanner_.Scan(frames, 200);
      platform::SleepMillis(100);
    }
  })});
  const std::string image = dir_.File("scan.mfd");
  const clitest::Outcome r = clitest::Run({"scanner", image, "--port", scanner_.PortName()}, Options());
  done = true;
  scanner_.Join();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string bytes = ReadFileBytes(image);
  ASSERT_EQ(bytes.size(), 524288u + 1536u + section.size() + 256u);
  EXPECT_EQ(bytes.substr(525824, section.size()), std::string(section.begin(), section.end()));
}

TEST_F(ScannerCommand, AMissingPortOrAnInterruptWritesNothing) {
  const std::string image = dir_.File("scan.mfd");
  const clitest::Outcome r = clitest::Run({"scanner", image, "--port", dir_.File("no-port")}, Options());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tavidrel scanner: no PDF417 symbol was read; the image '" + image + "' was not written"),
            std::string::npos)
      << r.err;

  // Ctrl-C while the reading waits for the scanner (the port is open): the
  // command ends by itself, with status 1.
  const pid_t pid = clitest::Start({"scanner", image, "--port", scanner_.PortName()}, dir_.Path());
  for (int i = 0; i < 1000 && scanner_.LineSpeed() != 115200; ++i) platform::SleepMillis(10);
  EXPECT_EQ(scanner_.LineSpeed(), 115200u);
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  EXPECT_EQ(clitest::Wait(pid), 1);
  for (const std::string& name : ListDirectory(dir_.Path())) EXPECT_EQ(name, "Tavidrel.log");
}

}  // namespace
