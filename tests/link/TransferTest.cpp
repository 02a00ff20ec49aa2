// Whole block transfers from the simulated printer through the serial port
// into a download file, with every fault the printer can inject.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "fixtures/SimulatedPrinter.h"
#include "fixtures/TempDir.h"
#include "link/DownloadRegistry.h"
#include "link/DwProtocol.h"
#include "link/LinkCommands.h"
#include "link/OutputStream.h"
#include "link/WinSerialInterface.h"
#include "platform/Clock.h"
#include "platform/PosixFile.h"

namespace {

using testsupport::TransferFault;

std::vector<u8> Mixed(u32 n, u32 seed) {
  std::vector<u8> v(n);
  u32 x = seed;
  for (u32 i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Runs and plain bytes, escapes included.
    v[i] = (i / 97) % 3 == 0 ? 0x00 : static_cast<u8>(x >> 24);
  }
  return v;
}

class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    printer_.SetAckTimeoutMs(250);
    ASSERT_TRUE(printer_.Start(&error)) << error;
    port_ = std::make_unique<CWinSerialInterface>(printer_.PortName().c_str(), linktest::FastTimeouts());
  }

  std::string Download(const std::string& name) { return dir_.File(name); }

  // ESC 'd', then the acknowledged receive into the file.
  int DownloadSoftwareBasic(const std::string& path, int raw, const LinkTimeouts& t) {
    CWinOutputStream stream(path.c_str());
    CDwProtocol protocol(port_.get(), &stream, raw);
    protocol.SetTimeouts(t);
    if (!protocol.SendCommand(kCmdDownloadSb, sizeof kCmdDownloadSb)) return -100;
    return protocol.ReceiveBlocks(TRUE, TRUE);
  }

  testsupport::TempDir dir_;
  testsupport::SimulatedPrinter printer_;
  std::unique_ptr<CWinSerialInterface> port_;
};

TEST_F(Transfer, SampleDumpPassesWholeThroughTheLink) {
  const std::vector<u8> dump = linktest::MakeSampleDump(dir_.File("sample.mfd"), 2, 6);
  ASSERT_GT(dump.size(), 524288u);
  printer_.SetDump(dump, 524288);

  // The fiscal memory and then the detail tape into one file, as a
  // detail-tape download does.
  const std::string path = Download("download.mfd");
  CWinOutputStream stream(path.c_str());
  CDwProtocol protocol(port_.get(), &stream, 0);
  protocol.SetTimeouts(linktest::FastTimeouts());
  ASSERT_TRUE(protocol.Sync());
  ASSERT_TRUE(protocol.SendCommand(kCmdDownloadMf, sizeof kCmdDownloadMf));
  ASSERT_EQ(protocol.ReceiveBlocks(TRUE, FALSE), 1);
  EXPECT_EQ(protocol.ExpandedByteCount(), 524288u);
  EXPECT_FALSE(platform::FileExists(path));  // not in place until the end
  ASSERT_TRUE(protocol.SendCommand(kCmdDownloadMfdAll, sizeof kCmdDownloadMfdAll));
  ASSERT_EQ(protocol.ReceiveBlocks(FALSE, TRUE), 1);

  const std::string got = testsupport::ReadFileBytes(path);
  ASSERT_EQ(got.size(), dump.size());
  EXPECT_TRUE(std::equal(dump.begin(), dump.end(), reinterpret_cast<const u8*>(got.data())));
  EXPECT_EQ(printer_.TransfersDone(), 2u);
  EXPECT_EQ(printer_.WrongSpeedFrames(), 0u);
  // Every acknowledgement the printer read was a well-formed ACK.
  for (const auto& ack : printer_.Acks()) {
    EXPECT_EQ(ack[0], 0x02);
    EXPECT_EQ(ack[2], 0x06);
  }
}

TEST_F(Transfer, EveryFaultEndsInItsResult) {
  // Three full packets and a short one of raw data after block 0; the fault
  // strikes packet 2 (the second data packet).
  const std::vector<u8> data = Mixed(3 * 4096 + 1000, 7);
  const std::string old = "an earlier download";
  LinkTimeouts t = linktest::FastTimeouts();
  t.silenceLimitMs = 700;
  struct Case {
    TransferFault fault;
    int result;
  };
  const std::vector<Case> cases = {
      {TransferFault::kNone, 1},          {TransferFault::kBadCrc, 1},
      {TransferFault::kLostAck, 1},       {TransferFault::kTooLong, 1},
      {TransferFault::kSequenceJump, 0},  {TransferFault::kSilence, 0},
      {TransferFault::kEarlyStop, 0},     {TransferFault::kFullLastBlock, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    printer_.SetSoftwareBasic(data);
    printer_.SetRawTransfers(true);
    printer_.SetFault(c.fault, 2);
    const std::string path = Download("sb" + std::to_string(static_cast<int>(c.fault)) + ".bin");
    testsupport::WriteFileBytes(path, old);
    const std::size_t acksBefore = printer_.Acks().size();
    EXPECT_EQ(DownloadSoftwareBasic(path, 1, t), c.result);
    const auto acks = printer_.Acks();
    auto count = [&](u8 number, u8 code) {
      std::size_t n = 0;
      for (std::size_t i = acksBefore; i < acks.size(); ++i) n += acks[i][1] == number && acks[i][2] == code;
      return n;
    };
    // The NAK carries the number expected next: that of the bad packet.
    if (c.fault == TransferFault::kBadCrc) {
      EXPECT_GE(count(2, 0x15), 1u);
    }
    // The repeat after a lost ACK is acknowledged again with the same number.
    if (c.fault == TransferFault::kLostAck) {
      EXPECT_GE(count(3, 0x06), 2u);
    }
    if (c.fault == TransferFault::kNone) {
      EXPECT_EQ(count(2, 0x15), 0u);
    }
    const std::string got = testsupport::ReadFileBytes(path);
    if (c.result == 1) {
      EXPECT_EQ(got, std::string(data.begin(), data.end()));
    } else {
      EXPECT_EQ(got, old);  // the failed download left the old file alone
    }
    platform::SleepMillis(100);  // let the printer finish its side
  }
  EXPECT_EQ(testsupport::ListDirectory(dir_.Path()).size(), cases.size());  // no temporaries left
}

TEST_F(Transfer, ExpandedTransferOfRunsAcrossPackets) {
  // Long runs, escapes and plain bytes, coded by the printer and cut into
  // packets wherever 4,096 bytes end.
  std::vector<u8> data;
  for (u32 i = 0; i < 40; ++i) {
    data.insert(data.end(), 300 + i * 37, static_cast<u8>(i));
    data.insert(data.end(), {0xFE, 0xFE, 0x01, 0xFE});
    const std::vector<u8> mixed = Mixed(500, i);
    data.insert(data.end(), mixed.begin(), mixed.end());
  }
  printer_.SetSoftwareBasic(data);
  const std::string path = Download("expanded.bin");
  EXPECT_EQ(DownloadSoftwareBasic(path, 0, linktest::FastTimeouts()), 1);
  EXPECT_EQ(testsupport::ReadFileBytes(path), std::string(data.begin(), data.end()));
}

TEST_F(Transfer, AddressDownloadWithoutAcknowledgements) {
  const std::vector<u8> dump = linktest::MakeSampleDump(dir_.File("sample.mfd"), 1, 4, 64);
  printer_.SetDump(dump, 524288);
  printer_.SetRawTransfers(true);
  const std::string path = Download("range.bin");
  CWinOutputStream stream(path.c_str());
  CDwProtocol protocol(port_.get(), &stream, 1);
  protocol.SetTimeouts(linktest::FastTimeouts());
  const auto command = MakeAddressRangeCommand(1, 1, 1536, 1536 + 3 * 4096 + 512);
  ASSERT_TRUE(protocol.SendCommand(command.data(), static_cast<u32>(command.size())));
  ASSERT_EQ(protocol.ReceiveBlocksNoAck(TRUE, TRUE), 1);
  const std::vector<u8> tape = printer_.DetailTape();
  EXPECT_EQ(testsupport::ReadFileBytes(path), std::string(tape.begin() + 1536, tape.begin() + 1536 + 3 * 4096 + 512));
  EXPECT_TRUE(printer_.Acks().empty());
}

TEST_F(Transfer, RangeRequestsSendTheSectionsOfTheRange) {
  const std::string dumpPath = dir_.File("sample.mfd");
  const std::vector<u8> dump = linktest::MakeSampleDump(dumpPath, 4, 3, 400);
  printer_.SetDump(dump, 524288);
  // The sections, as the registry finds them in the dump.
  CDownloadRegistry sections(dir_.File("sorvak.bin"));
  ASSERT_TRUE(sections.Rebuild("TV000000000000000001", dumpPath.c_str()));
  ASSERT_TRUE(sections.LoadUnchecked());
  ASSERT_GE(sections.GetRecordCount(), 4);
  std::vector<DownloadRegistryRecord> r;
  for (sections.MoveFirst();; sections.MoveNext()) {
    r.push_back(sections.GetCurrentRecord());
    if (sections.IsAtLast()) break;
  }
  const std::vector<u8> tape = printer_.DetailTape();
  auto receive = [&](const u8* command, u32 n, const std::string& name) {
    const std::string path = Download(name);
    CWinOutputStream stream(path.c_str());
    CDwProtocol protocol(port_.get(), &stream, 0);
    protocol.SetTimeouts(linktest::FastTimeouts());
    EXPECT_TRUE(protocol.SendCommand(command, n));
    EXPECT_EQ(protocol.ReceiveBlocks(TRUE, TRUE), 1);
    return testsupport::ReadFileBytes(path);
  };
  // From a COO inside section 1 to the one that opens section 2: sections 1
  // and 2 (section 1 is the last that begins below the first COO).
  ASSERT_LT(r[1].coo + 1, r[2].coo);
  const auto byCoo = MakeCooRangeCommand('a', r[1].coo + 1, r[2].coo, r[1].user);
  EXPECT_EQ(receive(byCoo.data(), 18, "coo.bin"), std::string(tape.begin() + r[1].address, tape.begin() + r[3].address));
  // The day of section 1 to the end of time: from the last section before
  // that day to the end of the part.
  char day[7];
  FormatDateDdmmyy(r[1].GetDateTime(), day);
  const auto byDate = MakeDateRangeCommand('a', day, "311299");
  const std::string got = receive(byDate.data(), 15, "date.bin");
  u32 from = r[0].address;
  for (const auto& rec : r) {
    if (rec.dateTime < r[1].dateTime - r[1].dateTime % 86400) from = rec.address;
  }
  EXPECT_EQ(got, std::string(tape.begin() + from, tape.end()));
}

TEST_F(Transfer, AtTheRealTimeLimitsTheEndComesSevenSecondsAfterTheShortBlock) {
  const std::vector<u8> data = Mixed(2 * 4096 + 1808, 3);
  printer_.SetSoftwareBasic(data);
  const std::string path = Download("real.bin");
  const u64 start = platform::MonotonicMillis();
  EXPECT_EQ(DownloadSoftwareBasic(path, 0, LinkTimeouts{}), 1);
  const u64 took = platform::MonotonicMillis() - start;
  EXPECT_GE(took, 7000u);
  EXPECT_LT(took, 9500u);
  EXPECT_EQ(testsupport::ReadFileBytes(path), std::string(data.begin(), data.end()));
}

}  // namespace
