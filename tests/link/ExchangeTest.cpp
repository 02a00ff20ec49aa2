// Command exchanges and queries against the simulated printer on a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "fixtures/SimulatedPrinter.h"
#include "link/DwProtocol.h"
#include "link/UsbPrinterPort.h"
#include "link/WinUSBInterface.h"
#include "link/LinkCommands.h"
#include "link/WinSerialInterface.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"

namespace {

using Bytes = std::vector<u8>;

class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(printer_.Start(&error)) << error;
    port_ = std::make_unique<CWinSerialInterface>(printer_.PortName().c_str(), linktest::FastTimeouts());
    protocol_ = std::make_unique<CDwProtocol>(port_.get(), &stream_, 0);
    protocol_->SetTimeouts(linktest::FastTimeouts());
  }

  // The port is free again (every exchange closes it).
  bool PortIsFree() {
    platform::SerialPort probe;
    return probe.Open(printer_.PortName(), 9600, nullptr);
  }

  testsupport::SimulatedPrinter printer_;
  linktest::MemoryStream stream_;
  std::unique_ptr<CWinSerialInterface> port_;
  std::unique_ptr<CDwProtocol> protocol_;
};

TEST_F(Exchange, SyncAndQueriesReadTheirReplies) {
  printer_.SetSerialNumber("BE091110100011223344");
  printer_.SetModelName("RQ-8300 LN KZ       ");
  printer_.SetFirmware(0x01, 0x03, 0x02);
  printer_.SetAddresses(1234567890u, 12345u);
  EXPECT_TRUE(protocol_->Sync());
  char serial[21], model[21], firmware[7];
  ASSERT_TRUE(protocol_->QuerySerialNumber(serial));
  EXPECT_STREQ(serial, "BE091110100011223344");
  ASSERT_TRUE(protocol_->QueryModelName(model));
  EXPECT_STREQ(model, "RQ-8300 LN KZ       ");  // trailing blanks kept
  ASSERT_TRUE(protocol_->QueryFirmwareVersion(firmware));
  EXPECT_STREQ(firmware, "010302");
  EXPECT_EQ(protocol_->QueryMfdWriteAddress(), 1234567890u);
  EXPECT_EQ(protocol_->QueryMfdBaseAddress(), 12345u);
  EXPECT_TRUE(PortIsFree());

  const std::vector<Bytes> frames = printer_.Frames();
  const std::vector<Bytes> want = {{0x1B, 0x13}, {0x1B, '#', '('}, {0x1B, '#', '<'}, {0x1B, '#', ')'},
                                   {0x1B, '#', '>'}, {0x1B, '#', '?'}};
  EXPECT_EQ(frames, want);
  EXPECT_EQ(printer_.WrongSpeedFrames(), 0u);
}

TEST_F(Exchange, CommandRepliesAreJudgedByAckAndStatusBit) {
  struct Case {
    Bytes reply;
    BOOL plain;  // SendCommand
    BOOL wait;   // SendCommandWaitReply: all three bytes came
  };
  const std::vector<Case> cases = {
      {{0x06, 0x00, 0x01}, FALSE, TRUE},
      {{0x06, 0xFF, 0x00}, TRUE, TRUE},
      {{0x15, 0x00, 0x00}, FALSE, TRUE},
      {{0x06, 0x00}, FALSE, FALSE},  // the third byte never comes
      {{}, FALSE, FALSE},            // no answer at all
  };
  const Bytes command{0x1B, 'd'};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.reply));
    printer_.SetScriptedReply(command, {c.reply});
    EXPECT_EQ(protocol_->SendCommand(command.data(), 2), c.plain);
    EXPECT_EQ(protocol_->SendCommandWaitReply(command.data(), 2, 300), c.wait);
    EXPECT_TRUE(PortIsFree());
  }
}

TEST_F(Exchange, SyncTriesFiveTimes) {
  printer_.SetScriptedReply({0x1B, 0x13}, {{0x15, 0x00, 0x00}});
  EXPECT_FALSE(protocol_->Sync());
  EXPECT_EQ(printer_.Frames().size(), 5u);
}

TEST_F(Exchange, QueriesFailWithoutAck) {
  printer_.SetScriptedReply({0x1B, '#', '('}, {Bytes(23, 0x15)});
  printer_.SetScriptedReply({0x1B, '#', '>'}, {{0x06, '1', '2'}});  // cut short
  char serial[21];
  EXPECT_FALSE(protocol_->QuerySerialNumber(serial));
  const u64 start = platform::MonotonicMillis();
  EXPECT_EQ(protocol_->QueryMfdWriteAddress(), 0u);
  EXPECT_LT(platform::MonotonicMillis() - start, 2000u);  // one byte's time-out, not more
}

TEST_F(Exchange, TextRepliesAreAssembledFromTheirChunks) {
  const Bytes command(kCmdReadSignature, kCmdReadSignature + 5);
  std::string text;
  for (int i = 0; i < 120; ++i) text.push_back(static_cast<char>('A' + i % 26));
  Bytes all{0x06};
  all.insert(all.end(), text.begin(), text.end());
  all.insert(all.end(), {0x00, 0x00, 0x00});  // 1 + 120 + 3 = 124 bytes
  char out[308];

  // As it comes: 50, 50 and 23 bytes after the ACK, the last one with the
  // zero and both status bytes.
  printer_.SetScriptedReply(command, {Bytes(all.begin(), all.begin() + 51), Bytes(all.begin() + 51, all.begin() + 101),
                                      Bytes(all.begin() + 101, all.end())}, 60);
  EXPECT_TRUE(protocol_->SendCommandReadText(command.data(), 5, out, sizeof out, 500));
  EXPECT_EQ(std::string(out), text);

  // A chunk that ends right after the zero: the status bytes come alone.
  Bytes head(all.begin(), all.begin() + 122);
  printer_.SetScriptedReply(command, {head, {0x00}, {0x00}}, 60);
  EXPECT_TRUE(protocol_->SendCommandReadText(command.data(), 5, out, sizeof out, 500));
  EXPECT_EQ(std::string(out), text);

  // Bit 0 of the second status byte refuses the reply.
  Bytes refused = all;
  refused.at(123) = 0x01;
  printer_.SetScriptedReply(command, {refused});
  EXPECT_FALSE(protocol_->SendCommandReadText(command.data(), 5, out, sizeof out, 500));

  // A first byte other than the ACK refuses the reply, even with a clean
  // status.
  Bytes noAck = all;
  noAck.at(0) = 0x15;
  printer_.SetScriptedReply(command, {noAck});
  EXPECT_FALSE(protocol_->SendCommandReadText(command.data(), 5, out, sizeof out, 500));

  // A text longer than the caller's buffer fails, within the buffer.
  printer_.SetScriptedReply(command, {all});
  char small[40];
  EXPECT_FALSE(protocol_->SendCommandReadText(command.data(), 5, small, sizeof small, 500));
  EXPECT_EQ(std::string(small), text.substr(0, 39));

  // Nothing after the ACK: no text.
  printer_.SetScriptedReply(command, {{0x06}});
  EXPECT_FALSE(protocol_->SendCommandReadText(command.data(), 5, out, sizeof out, 200));
  EXPECT_TRUE(PortIsFree());
}

TEST_F(Exchange, FramesAtTheWrongSpeedAreNotAnswered) {
  platform::SerialPort port;
  ASSERT_TRUE(port.Open(printer_.PortName(), 115200, nullptr));
  const u8 sync[7] = {0x02, 0x04, 0x00, 0x1B, 0x13, 0x2E, 0x00};
  ASSERT_TRUE(port.Write(sync, sizeof sync, 1000));
  u8 reply[3];
  std::size_t count = 0;
  EXPECT_FALSE(port.Read(reply, 3, 300, 0, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(printer_.WrongSpeedFrames(), 1u);
}

TEST_F(Exchange, AProtocolMadeByPortNameOwnsItsSerialPort) {
  {
    CDwProtocol byName(printer_.PortName().c_str(), &stream_, 0);
    ASSERT_NE(byName.Transport(), nullptr);
    EXPECT_EQ(byName.Transport()->PortName(), printer_.PortName());
    EXPECT_TRUE(byName.Sync());
  }
  EXPECT_TRUE(PortIsFree());
}

TEST_F(Exchange, UsbNameWithoutAConfiguredDeviceFails) {
  // The libusb device with no VendorId/ProductId setting takes no device.
  UsbPrinterPort().ReplaceDevice(nullptr);
  CDwProtocol usb("USB", &stream_, 0);
  ASSERT_NE(dynamic_cast<CWinUSBInterface*>(usb.Transport()), nullptr);
  EXPECT_FALSE(usb.Sync());
  EXPECT_EQ(UsbPrinterPort().GetLastDriverError(), 33u);
  EXPECT_EQ(usb.ReceiveBlocks(TRUE, TRUE), 0);
}

}  // namespace
