// Command frames, parameter texts, acknowledgements and the helpers of the
// protocol, against bytes assembled here from the wire formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "link/DataPacket.h"
#include "link/DwProtocol.h"
#include "link/FiscalCmd.h"
#include "link/LinkCommands.h"

namespace {

std::vector<u8> Frame(const std::vector<u8>& command) {
  CFiscalCmd f;
  f.Reset();
  EXPECT_TRUE(f.Append(command.data(), static_cast<u32>(command.size())));
  f.Finish();
  return std::vector<u8>(f.GetBuffer(), f.GetBuffer() + f.GetLength());
}

TEST(FiscalCmd, SyncFrameIsTheDocumentedBytes) {
  EXPECT_EQ(Frame({0x1B, 0x13}), (std::vector<u8>{0x02, 0x04, 0x00, 0x1B, 0x13, 0x2E, 0x00}));
}

TEST(FiscalCmd, LengthAndSumOfLongerFrames) {
  // The checksum is the sum of the command bytes, low byte first; the
  // length field counts them and the checksum.
  std::vector<u8> command{0x1B, 'a', 'C'};
  for (int i = 0; i < 56; ++i) command.push_back(0xF0);  // 59 bytes, the most a frame holds
  const std::vector<u8> f = Frame(command);
  ASSERT_EQ(f.size(), 64u);
  u32 sum = 0;
  for (u8 b : command) sum += b;
  EXPECT_EQ(f[1] | (f[2] << 8), 61);
  EXPECT_EQ(f[62] | (f[63] << 8), static_cast<int>(sum & 0xFFFF));

  CFiscalCmd full;
  full.Reset();
  EXPECT_TRUE(full.Append(command.data(), 59));
  const u8 one = 0;
  EXPECT_FALSE(full.Append(&one, 1));  // no room beyond 59 command bytes
  EXPECT_EQ(full.GetLength(), 62u);
}

TEST(LinkCommands, ParameterTextsHaveTheirStatedWidths) {
  const auto coo = MakeCooRangeCommand('a', 1, 25, 3);
  EXPECT_EQ(std::string(coo.begin(), coo.end()), std::string("\x1B" "aC000001000025003"));
  const std::vector<u8> f = Frame(std::vector<u8>(coo.begin(), coo.end()));
  EXPECT_EQ(f[1] | (f[2] << 8), 20);
  EXPECT_EQ(f.size(), 23u);

  const auto print = MakeCooRangeCommand('c', 999999, 1234567, 1000);
  EXPECT_EQ(std::string(print.begin() + 3, print.end()), "999999234567000");  // cut to the field

  const auto date = MakeDateRangeCommand('a', "010100", "311299");
  EXPECT_EQ(std::string(date.begin(), date.end()), std::string("\x1B" "aD010100311299"));

  const auto address = MakeAddressRangeCommand(1, 7, 0x1000, 123456789);
  EXPECT_EQ(std::string(address.begin(), address.end()), std::string("\x1B>_b1  70000409623456789"));
}

TEST(DataPacket, AcknowledgementsCarryTheirCrc) {
  for (u8 number : {0, 1, 255}) {
    for (u8 code : {kAck, kNak}) {
      u8 out[kAckBytes];
      BuildAck(number, code, out);
      EXPECT_EQ(std::vector<u8>(out, out + 5), linktest::AckBytes(number, code));
    }
  }
}

TEST(DataPacket, CheckSortsPacketsByLengthAndCrc) {
  std::vector<u8> good = linktest::Packet(7, std::vector<u8>(100, 0x41));
  good.resize(kMaxPacketBytes, 0);
  PacketView view{};
  EXPECT_EQ(CheckDataPacket(good.data(), kMaxPacketBytes, &view), PacketCheck::kGood);
  EXPECT_EQ(view.sequence, 7);
  EXPECT_EQ(view.length, 100);

  std::vector<u8> bad = linktest::Packet(7, std::vector<u8>(100, 0x41), true);
  EXPECT_EQ(CheckDataPacket(bad.data(), static_cast<u32>(bad.size()), &view), PacketCheck::kBadCrc);

  std::vector<u8> full = linktest::Packet(0, std::vector<u8>(4096, 0x00));
  EXPECT_EQ(full.size(), kMaxPacketBytes);
  EXPECT_EQ(CheckDataPacket(full.data(), kMaxPacketBytes, &view), PacketCheck::kGood);

  const u8 tooLong[6] = {0x01, 0x00, 0x01, 0x10, 0, 0};  // length 4,097
  EXPECT_EQ(CheckDataPacket(tooLong, sizeof tooLong, &view), PacketCheck::kTooLong);
  // A length that would reach past the bytes at hand is refused too, down
  // to the last byte of the CRC.
  EXPECT_EQ(CheckDataPacket(good.data(), 50, &view), PacketCheck::kTooLong);
  EXPECT_EQ(CheckDataPacket(good.data(), kPacketHeadBytes + 100 + 1, &view), PacketCheck::kTooLong);
  EXPECT_EQ(CheckDataPacket(good.data(), kPacketHeadBytes + 100 + 2, &view), PacketCheck::kGood);
}

TEST(DwHelpers, ParseDecimal10AndDates) {
  EXPECT_EQ(ParseDecimal10("0000012345"), 12345u);
  EXPECT_EQ(ParseDecimal10("4294967295"), 0xFFFFFFFFu);
  // A character other than a digit adds its code minus 48 at its place.
  EXPECT_EQ(ParseDecimal10("000000001:"), 20u);

  char text[7];
  EXPECT_STREQ(FormatDateDdmmyy(EcfTime(1704164645u), text), "020124");  // 2024-01-02
  EXPECT_STREQ(FormatDateDdmmyy(EcfTime(4102444799u), text), "311299");  // 2099-12-31
}

}  // namespace
