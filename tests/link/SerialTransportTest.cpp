// The serial transport on a pseudo-terminal: open and lock, time-outs,
// packet reads by layout, and the release of the port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "link/WinSerialInterface.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"

namespace {

class SerialTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    int error = 0;
    ASSERT_TRUE(pty_.Open(&error)) << error;
  }
  platform::PseudoTerminal pty_;
};

TEST_F(SerialTransport, PortNamesAreKeptWhole) {
  CWinSerialInterface eleven("/dev/ttyS10");
  EXPECT_EQ(eleven.PortName(), "/dev/ttyS10");
  const std::string longName = "/dev/serial/by-id/usb-Printer_Fiscal_0001-if00-port0";
  CWinSerialInterface longer(longName.c_str());
  EXPECT_EQ(longer.PortName(), longName);
}

TEST_F(SerialTransport, OpenSetsTheSpeedAndLocksThePort) {
  CWinSerialInterface port(pty_.SlaveName().c_str(), linktest::FastTimeouts());
  ASSERT_TRUE(port.Open(9600));
  EXPECT_EQ(pty_.LineSpeed(), 9600u);
  // Another holder is refused while the port is open.
  CWinSerialInterface other(pty_.SlaveName().c_str(), linktest::FastTimeouts());
  EXPECT_FALSE(other.Open(9600));
  EXPECT_FALSE(other.IsOpen());
  ASSERT_TRUE(port.Open(115200));  // reopened at the data speed
  EXPECT_EQ(pty_.LineSpeed(), 115200u);
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(other.Open(9600));  // released by Close
  other.Close();
}

TEST_F(SerialTransport, FailedOpensHoldNothing) {
  CWinSerialInterface missing("/nonexistent/tty", linktest::FastTimeouts());
  EXPECT_FALSE(missing.Open(9600));
  missing.Close();  // harmless
  EXPECT_FALSE(missing.IsOpen());
  CWinSerialInterface notATerminal("/dev/null", linktest::FastTimeouts());
  EXPECT_FALSE(notATerminal.Open(9600));
  CWinSerialInterface badSpeed(pty_.SlaveName().c_str(), linktest::FastTimeouts());
  EXPECT_FALSE(badSpeed.Open(12345));
  // The refused opens left no lock behind.
  CWinSerialInterface port(pty_.SlaveName().c_str(), linktest::FastTimeouts());
  EXPECT_TRUE(port.Open(9600));
}

TEST_F(SerialTransport, ReadAndWriteHonourTheirTimeouts) {
  CWinSerialInterface port(pty_.SlaveName().c_str(), linktest::FastTimeouts());
  ASSERT_TRUE(port.Open(9600));
  const u8 out[3] = {1, 2, 3};
  ASSERT_TRUE(port.Write(out, 3, 1000));
  u8 seen[3] = {};
  EXPECT_EQ(pty_.Read(seen, 3, 1000, 0), 3u);
  EXPECT_EQ(std::vector<u8>(seen, seen + 3), std::vector<u8>(out, out + 3));

  pty_.Write("ab", 2, 1000);
  u8 in[5] = {};
  u32 count = 99;
  const u64 start = platform::MonotonicMillis();
  EXPECT_FALSE(port.Read(in, 5, 300, &count));  // only two came
  const u64 took = platform::MonotonicMillis() - start;
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(in[0], 'a');
  EXPECT_LT(took, 1500u);  // ended by the interval, long before the byte count would allow

  const u64 quietStart = platform::MonotonicMillis();
  EXPECT_FALSE(port.Read(in, 1, 120, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_GE(platform::MonotonicMillis() - quietStart, 110u);
}

TEST_F(SerialTransport, ReadPacketTakesPacketsByTheirLayout) {
  CWinSerialInterface port(pty_.SlaveName().c_str(), linktest::FastTimeouts());
  ASSERT_TRUE(port.Open(115200));
  std::vector<u8> buf(kMaxPacketBytes, 0xAA);
  const u64 start = platform::MonotonicMillis();
  EXPECT_FALSE(port.ReadPacket(buf.data()));  // nothing waiting: at once
  EXPECT_LT(platform::MonotonicMillis() - start, 50u);

  // A whole packet of 4,102 bytes, more than the pseudo-terminal reports.
  std::vector<u8> data(4096);
  for (u32 i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 13);
  const std::vector<u8> packet = linktest::Packet(5, data);
  std::vector<u8> twoPackets = packet;
  const std::vector<u8> next = linktest::Packet(6, {1, 2, 3});
  twoPackets.insert(twoPackets.end(), next.begin(), next.end());
  ASSERT_TRUE(pty_.Write(twoPackets.data(), twoPackets.size(), 2000));
  platform::SleepMillis(20);  // the line delivers a moment later
  ASSERT_TRUE(port.ReadPacket(buf.data()));
  EXPECT_EQ(buf, packet);
  platform::SleepMillis(20);
  ASSERT_TRUE(port.ReadPacket(buf.data()));  // what followed stayed queued
  EXPECT_TRUE(std::equal(next.begin(), next.end(), buf.begin()));

  // A head whose length is above 4,096 is handed on for the receiver to drop.
  const u8 head[4] = {0x01, 0x07, 0x88, 0x13};
  pty_.Write(head, 4, 1000);
  platform::SleepMillis(20);
  ASSERT_TRUE(port.ReadPacket(buf.data()));
  EXPECT_EQ(buf[2] | (buf[3] << 8), 5000);

  // A packet that stalls before its end is dropped whole.
  const std::vector<u8> cut(packet.begin(), packet.begin() + 100);
  pty_.Write(cut.data(), cut.size(), 1000);
  platform::SleepMillis(20);
  EXPECT_FALSE(port.ReadPacket(buf.data()));
  EXPECT_EQ(port.GetInputCount(nullptr), 0u);
}

TEST_F(SerialTransport, PurgeDropsWaitingInput) {
  CWinSerialInterface port(pty_.SlaveName().c_str(), linktest::FastTimeouts());
  ASSERT_TRUE(port.Open(115200));
  pty_.Write("0123456789", 10, 1000);
  platform::SleepMillis(20);
  BOOL error = TRUE;
  EXPECT_EQ(port.GetInputCount(&error), 10u);
  EXPECT_FALSE(error);
  EXPECT_TRUE(port.Purge());
  EXPECT_EQ(port.GetInputCount(nullptr), 0u);
  port.Close();
  EXPECT_EQ(port.GetInputCount(&error), 0u);
  EXPECT_TRUE(error);
  EXPECT_FALSE(port.Purge());
}

}  // namespace
