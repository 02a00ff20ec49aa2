// The USB link on a fake device whose far end is a pseudo-terminal that the
// test writes as the printer: the no-data marker, short replies, the
// receive buffer, busy and offline statuses, driver faults, the opening
// retry, ReadPacket's limits and the reader thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/FakeUsbPrinter.h"
#include "link/UsbPrinterPort.h"
#include "link/WinUSBInterface.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"

namespace {

using testsupport::FakeUsbPrinter;
using testsupport::FakeUsbState;

UsbTimings FastUsb() {
  UsbTimings t;
  t.busyWaitMs = 200;
  t.writeDeadlineMs = 2000;
  t.transferTimeoutMs = 500;
  t.requestTimeoutMs = 200;
  t.recoveryPauseMs = 1;
  t.directPollPauseMs = 1;
  t.readerPollPauseMs = 1;
  t.packetSettleMs = 8;
  t.purgeReadMs = 10;
  return t;
}

LinkTimeouts FastLink() {
  LinkTimeouts t;
  t.readIntervalMs = 20;
  return t;
}

class UsbTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    int error = 0;
    ASSERT_TRUE(printer_.Open(&error)) << error;
    state_.line = printer_.SlaveName();
    UsbPrinterPort().ReplaceDevice(std::make_unique<FakeUsbPrinter>(&state_));
    usb_ = std::make_unique<CWinUSBInterface>(FastLink(), FastUsb());
  }
  void TearDown() override {
    usb_.reset();
    UsbPrinterPort().ReplaceDevice(nullptr);
    printer_.Close();
  }
  void Send(const std::string& bytes) { ASSERT_TRUE(printer_.Write(bytes.data(), bytes.size(), 1000)); }
  std::string Received(std::size_t n, u32 ms = 500) {
    std::string out(n, '\0');
    out.resize(printer_.Read(out.data(), n, ms, 0));
    return out;
  }
  // Lets the reader fill the buffer with n bytes, then pauses it.
  bool Buffer(u32 n) {
    if (!StartUsbReader()) return false;
    const u64 until = platform::MonotonicMillis() + 2000;
    while (UsbPrinterPort().GetBufferedCount() < n && platform::MonotonicMillis() < until) platform::SleepMillis(1);
    PauseUsbReader();
    return UsbPrinterPort().GetBufferedCount() == n;
  }

  platform::PseudoTerminal printer_;
  FakeUsbState state_;
  std::unique_ptr<CWinUSBInterface> usb_;
};

TEST_F(UsbTransport, NoDevicePresentGivesDriverError33) {
  state_.present = false;
  EXPECT_FALSE(usb_->Open(9600));
  EXPECT_EQ(UsbPrinterPort().GetLastDriverError(), 33u);
  EXPECT_FALSE(usb_->Write(reinterpret_cast<const u8*>("x"), 1, 100));
}

TEST_F(UsbTransport, FailedFirstOpenIsRetriedAfterResetAndPortCycle) {
  state_.failOpens = 1;
  ASSERT_TRUE(usb_->Open(9600));
  EXPECT_EQ(state_.opens.load(), 2);
  EXPECT_EQ(state_.resets.load(), 1);
  EXPECT_EQ(state_.cycles.load(), 1);
  EXPECT_EQ(UsbPrinterPort().PipeInformation()[2], 0x02);  // the OUT endpoint's description
  // Two failures use up the attempts.
  UsbPrinterPort().Close();
  state_.failOpens = 2;
  EXPECT_FALSE(UsbPrinterPort().Open());
  EXPECT_EQ(UsbPrinterPort().GetLastDriverError(), 0xE0000005u);
}

TEST_F(UsbTransport, CommandsGoOutAndShortRepliesComeBackUnchanged) {
  ASSERT_TRUE(usb_->Open(9600));
  const std::string cmd(1300, 'c');  // three chunks of at most 512 bytes
  ASSERT_TRUE(usb_->Write(reinterpret_cast<const u8*>(cmd.data()), static_cast<u32>(cmd.size()), 100));
  EXPECT_EQ(Received(cmd.size()), cmd);
  EXPECT_EQ(state_.writes.load(), 3);

  Send("\x06\x01\x02");
  u8 reply[3] = {};
  u32 count = 0;
  ASSERT_TRUE(usb_->Read(reply, 3, 500, &count));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 3), "\x06\x01\x02");
  // Nothing more: the marker replies add nothing, the read times out.
  EXPECT_FALSE(usb_->Read(reply, 1, 50, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(UsbPrinterPort().GetBufferedCount(), 0u);
}

TEST_F(UsbTransport, ReadTakesFromTheFrontAndLeavesTheRest) {
  ASSERT_TRUE(usb_->Open(9600));
  Send("0123456789");
  ASSERT_TRUE(Buffer(10));
  u8 got[3] = {};
  ASSERT_TRUE(usb_->Read(got, 3, 200, nullptr));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 3), "012");
  EXPECT_EQ(UsbPrinterPort().GetBufferedCount(), 7u);
  // A text shorter than asked ends once nothing follows for the interval.
  u8 text[50] = {};
  u32 count = 0;
  EXPECT_FALSE(usb_->Read(text, 50, 2000, &count));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), count), "3456789");
}

TEST_F(UsbTransport, BusyPrinterDelaysAWriteAndThenItFails) {
  ASSERT_TRUE(usb_->Open(9600));
  state_.status[0] = 0x60;
  const u64 start = platform::MonotonicMillis();
  EXPECT_FALSE(usb_->Write(reinterpret_cast<const u8*>("abc"), 3, 100));
  EXPECT_GE(platform::MonotonicMillis() - start, 200u);
  EXPECT_EQ(Received(3, 50), "");
  EXPECT_GT(state_.statusRequests.load(), 5);
}

TEST_F(UsbTransport, OfflineStatusClosesTheDeviceAndTheWriteReopensIt) {
  ASSERT_TRUE(usb_->Open(9600));
  const int opens = state_.opens.load();
  state_.status[2] = 0x20;
  ASSERT_TRUE(usb_->Write(reinterpret_cast<const u8*>("abc"), 3, 100));
  EXPECT_TRUE(UsbPrinterPort().IsOffline());
  EXPECT_EQ(state_.opens.load(), opens + 1);
  EXPECT_EQ(Received(3), "abc");
  // Out of paper: offline too, and the last system error says so.
  state_.status[2] = 0;
  state_.status[1] = 0x40;
  ASSERT_TRUE(usb_->Write(reinterpret_cast<const u8*>("d"), 1, 100));
  EXPECT_EQ(UsbPrinterPort().LastSystemError(), 28u);
}

// A write to a device that keeps answering "not responding": one
// recovery, then the second such failure ends the write.
TEST_F(UsbTransport, AWriteToADeviceThatNeverRespondsFailsAfterOneRecovery) {
  ASSERT_TRUE(usb_->Open(9600));
  const int resets = state_.resets.load();
  state_.writeFaults = {0xE0000005u, 0xE0000005u, 0xE0000005u, 0xE0000005u};
  EXPECT_FALSE(usb_->Write(reinterpret_cast<const u8*>("abc"), 3, 100));
  EXPECT_EQ(state_.resets.load(), resets + 1);
  EXPECT_EQ(state_.writeFaults.size(), 2u);  // two writes were tried
  EXPECT_EQ(UsbPrinterPort().GetLastDriverError(), 0xE0000005u);
  EXPECT_EQ(Received(3, 50), "");
}

TEST_F(UsbTransport, DriverFaultsOfADirectRead) {
  ASSERT_TRUE(usb_->Open(9600));
  u8 b = 0;
  // Time-outs and overruns are polled again.
  state_.requestFaults = {0xE000100Cu, 0xE0000008u};
  Send("A");
  ASSERT_TRUE(UsbPrinterPort().ReadWithTimeout(&b, 1, nullptr, 500, true));
  EXPECT_EQ(b, 'A');
  // A removed device is closed and opened again, and the read goes on.
  const int opens = state_.opens.load();
  state_.requestFaults = {0xE000100Au};
  EXPECT_FALSE(UsbPrinterPort().ReadWithTimeout(&b, 1, nullptr, 50, true));
  EXPECT_EQ(state_.opens.load(), opens + 1);
  EXPECT_TRUE(UsbPrinterPort().IsOpen());
  EXPECT_GT(state_.dataRequests.load(), 4);
  // A device that does not respond is recovered twice; the third time fails.
  const int resets = state_.resets.load();
  state_.requestFaults = {0xE0000005u, 0xE0000005u, 0xE0000005u};
  EXPECT_FALSE(UsbPrinterPort().ReadWithTimeout(&b, 1, nullptr, 500, true));
  EXPECT_EQ(state_.resets.load(), resets + 2);
  EXPECT_EQ(UsbPrinterPort().GetLastDriverError(), 0xE0000005u);
  // Any other status fails at once and is kept.
  state_.requestFaults = {0xE0000001u};
  EXPECT_FALSE(UsbPrinterPort().ReadWithTimeout(&b, 1, nullptr, 500, true));
  EXPECT_EQ(UsbPrinterPort().GetLastDriverError(), 0xE0000001u);
}

TEST_F(UsbTransport, ReadPacketTakesAPacketAndPurgesMoreThanOne) {
  ASSERT_TRUE(usb_->Open(115200));
  std::vector<u8> packet(kMaxPacketBytes);
  std::string small(300, 's');
  Send(small);
  ASSERT_TRUE(usb_->ReadPacket(packet.data()));
  EXPECT_EQ(std::string(packet.begin(), packet.begin() + 300), small);
  EXPECT_EQ(UsbPrinterPort().GetBufferedCount(), 0u);

  // 5,000 bytes waiting: purged, nothing taken.
  Send(std::string(5000, 'x'));
  ASSERT_TRUE(Buffer(5000));
  EXPECT_FALSE(usb_->ReadPacket(packet.data()));
  EXPECT_EQ(UsbPrinterPort().GetBufferedCount(), 0u);
  // The reader is paused afterwards: no request is made while nothing asks.
  const int requests = state_.dataRequests.load();
  platform::SleepMillis(50);
  EXPECT_EQ(state_.dataRequests.load(), requests);
  EXPECT_FALSE(usb_->ReadPacket(packet.data()));  // nothing waiting
  EXPECT_EQ(state_.maxInFlight.load(), 1);
}

TEST_F(UsbTransport, DrainDropsWhatThePrinterHasAndFlushEmptiesTheBuffer) {
  ASSERT_TRUE(usb_->Open(9600));
  Send("0123456789abcdef0123");
  ASSERT_TRUE(Buffer(20));
  FlushUsbPrinter();
  EXPECT_EQ(UsbPrinterPort().GetBufferedCount(), 0u);
  Send(std::string(100, 'd'));
  DrainUsbPrinter(200, 3);
  EXPECT_EQ(UsbPrinterPort().GetBufferedCount(), 0u);
  u8 b = 0;
  EXPECT_FALSE(usb_->Read(&b, 1, 30, nullptr));  // nothing left at the printer's end
}

TEST_F(UsbTransport, ReaderEndsAtAnUnknownDriverErrorAndIsMadeAgain) {
  ASSERT_TRUE(usb_->Open(115200));
  state_.requestFaults = {0xE0000001u};
  std::vector<u8> packet(kMaxPacketBytes);
  EXPECT_FALSE(usb_->ReadPacket(packet.data()));
  const u64 until = platform::MonotonicMillis() + 1000;
  while (!UsbPrinterPort().ReaderEnded() && platform::MonotonicMillis() < until) platform::SleepMillis(1);
  EXPECT_TRUE(UsbPrinterPort().ReaderEnded());
  Send("after");
  EXPECT_TRUE(usb_->ReadPacket(packet.data()));
  EXPECT_EQ(std::string(packet.begin(), packet.begin() + 5), "after");
}

}  // namespace
