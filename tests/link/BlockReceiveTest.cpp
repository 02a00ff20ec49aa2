// The block receive over a scripted transport: the acknowledgements, the
// stored data and the result of each kind of packet sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "fixtures/TempDir.h"
#include "platform/Settings.h"
#include "link/DwProtocol.h"
#include "link/FiscalCmd.h"
#include "reports/LogFiles.h"

namespace {

using linktest::AckBytes;
using linktest::Packet;

// Values run from 0 to 250 and the pattern repeats every 251 bytes. Blocks in one test get
// different seeds, so a swapped, dropped or doubly stored block shows up when the stream is
// compared.
std::vector<u8> Filled(u32 n, u8 seed) {
  std::vector<u8> v(n);
  for (u32 i = 0; i < n; ++i) v[i] = static_cast<u8>((i * 7 + seed) % 251);  // no 0xFE
  return v;
}

// Holds a protocol wired to a scripted transport and an in-memory stream. Tests that expect runs
// to be expanded build their own protocol with 0 as the third argument instead of this fixture's
// 1.
class BlockReceive : public ::testing::Test {
 protected:
  BlockReceive() : protocol_(&transport_, &stream_, 1) {
    // The default wait after a short block is 7000 ms, so zero waits and a 50 ms silence limit let
    // the cases that end by timing out finish quickly.
    LinkTimeouts t = linktest::FastTimeouts();
    t.shortBlockEndMs = 0;
    t.silenceLimitMs = 50;
    t.ackByteGapMs = 0;
    protocol_.SetTimeouts(t);
  }

  // Joins the five-byte answers in sending order. Each pair is a block number and a code. The
  // number names the block wanted next: an ACK for block 1 carries 2, while a NAK for block 1
  // still carries 1.
  std::vector<u8> Acks(std::initializer_list<std::pair<u8, u8>> list) {
    std::vector<u8> all;
    for (const auto& [n, c] : list) {
      const std::vector<u8> a = AckBytes(n, c);
      all.insert(all.end(), a.begin(), a.end());
    }
    return all;
  }

  // The transport and stream must stay declared before the protocol, which is given their
  // addresses: members are built in this order and destroyed in reverse.
  linktest::ScriptedTransport transport_;
  linktest::MemoryStream stream_;
  CDwProtocol protocol_;
};

TEST_F(BlockReceive, FirstBlockZeroIsPassedOverAndTheRestStored) {
  const std::vector<u8> a = Filled(4096, 1), b = Filled(4096, 2), c = Filled(1808, 3);
  // Block 0 has its own seed, so storing it by mistake would change the result. It is still
  // acknowledged, which makes four ACKs for three stored blocks. The 1,808-byte block, being
  // shorter than 4,096, marks the end.
  transport_.packets = {Packet(0, Filled(4096, 9)), Packet(1, a), Packet(2, b), Packet(3, c)};
  EXPECT_EQ(protocol_.ReceiveBlocks(TRUE, FALSE), 1);
  std::vector<u8> want = a;
  want.insert(want.end(), b.begin(), b.end());
  want.insert(want.end(), c.begin(), c.end());
  EXPECT_EQ(stream_.data, want);
  EXPECT_EQ(transport_.written, Acks({{1, kAck}, {2, kAck}, {3, kAck}, {4, kAck}}));
  EXPECT_EQ(transport_.opens, std::vector<u32>{115200});
  EXPECT_TRUE(stream_.isOpen);  // closeStream not set: it stays open
  EXPECT_FALSE(transport_.open);
  EXPECT_EQ(transport_.purges, 4);  // after every packet
}

TEST_F(BlockReceive, BadCrcIsAnsweredWithTheExpectedNumberAndStoredOnceWhenRepeated) {
  const std::vector<u8> a = Filled(100, 4);
  // The third argument of Packet spoils the CRC. The bad copy must leave the expected number at 1,
  // so that the good copy is taken as new data.
  transport_.packets = {Packet(0, Filled(4096, 9)), Packet(1, a, true), Packet(1, a)};
  EXPECT_EQ(protocol_.ReceiveBlocks(TRUE, TRUE), 1);
  EXPECT_EQ(stream_.data, a);
  EXPECT_EQ(transport_.written, Acks({{1, kAck}, {1, kNak}, {2, kAck}}));
  EXPECT_FALSE(stream_.isOpen);
  EXPECT_EQ(stream_.closes, 1);
}

TEST_F(BlockReceive, RepeatAfterALostAckIsAcknowledgedAgainNotStored) {
  const std::vector<u8> a = Filled(4096, 5), b = Filled(10, 6);
  // The second packet 1 arrives when 2 is expected. It gets the same ACK as before, carrying 2, so
  // the sender can move on, and its data must not reach the stream again.
  transport_.packets = {Packet(0, Filled(4096, 9)), Packet(1, a), Packet(1, a), Packet(2, b)};
  EXPECT_EQ(protocol_.ReceiveBlocks(TRUE, TRUE), 1);
  std::vector<u8> want = a;
  want.insert(want.end(), b.begin(), b.end());
  EXPECT_EQ(stream_.data, want);
  EXPECT_EQ(transport_.written, Acks({{1, kAck}, {2, kAck}, {2, kAck}, {3, kAck}}));
}

TEST_F(BlockReceive, NumbersWrapAfter255AndTheSecondBlockZeroIsStored) {
  std::vector<u8> want;
  transport_.packets.push_back(Packet(0, Filled(4096, 9)));
  // The cast wraps the count: 256 is sent as number 0, 257 as 1 and 258 as 2. The 33-byte block
  // 258 ends the transfer. Being passed over is thus tied to the first packet, not to the number
  // 0.
  for (u32 i = 1; i <= 258; ++i) {
    const std::vector<u8> d = Filled(i == 258 ? 33 : 4096, static_cast<u8>(i));
    transport_.packets.push_back(Packet(static_cast<u8>(i), d));
    want.insert(want.end(), d.begin(), d.end());
  }
  EXPECT_EQ(protocol_.ReceiveBlocks(TRUE, TRUE), 1);
  EXPECT_EQ(stream_.data.size(), want.size());
  // Compared as a plain truth value, so a mismatch does not print more than a million bytes.
  EXPECT_TRUE(stream_.data == want);
  // The ACK of block 255 carries 0, the one of the new block 0 carries 1.
  const std::vector<u8> ack255 = AckBytes(0, kAck), ack0 = AckBytes(1, kAck);
  // The opening block 0 has answer 0, so block n has answer n, at offset n * 5. The ACK of block
  // 255 starts at byte 1275 and that of the second block 0 at 1280.
  EXPECT_TRUE(std::equal(ack255.begin(), ack255.end(), transport_.written.begin() + 255 * 5));
  EXPECT_TRUE(std::equal(ack0.begin(), ack0.end(), transport_.written.begin() + 256 * 5));
}

TEST_F(BlockReceive, FaultsEndInFailureAndAbandonTheStream) {
  struct Case {
    const char* name;
    std::vector<std::vector<u8>> packets;
    bool failWrites;
    int failStreamAfter;
  };
  const std::vector<u8> full = Filled(4096, 1);
  // Bytes 2 and 3 hold the length, low byte first, so 01 10 reads as 0x1001. The packet still
  // carries just ten data bytes.
  std::vector<u8> tooLong = Packet(1, Filled(10, 1));
  tooLong[2] = 0x01;
  tooLong[3] = 0x10;  // 4,097
  // A block of 4,096 bytes does not mark the end, so a transfer whose last block is full runs into
  // silence and fails like a broken one. In the last column -1 stands for no stream fault, and 0
  // is used where the write must fail.
  const std::vector<Case> cases = {
      {"sequence two ahead", {Packet(0, full), Packet(1, full), Packet(3, full)}, false, -1},
      {"silence after full blocks", {Packet(0, full), Packet(1, full)}, false, -1},
      {"a last block of exactly 4,096 bytes", {Packet(0, full), Packet(1, full), Packet(2, full)}, false, -1},
      {"only a length above 4,096", {Packet(0, full), tooLong}, false, -1},
      {"the ACK cannot be written", {Packet(0, full)}, true, -1},
      {"the NAK cannot be written", {Packet(0, full, true)}, true, -1},
      {"a stream write fails", {Packet(0, full), Packet(1, full), Packet(2, Filled(5, 1))}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh transport, stream and protocol, so leftover packets, flags or counts
    // from one fault cannot affect the next.
    linktest::ScriptedTransport transport;
    linktest::MemoryStream stream;
    transport.packets.assign(c.packets.begin(), c.packets.end());
    transport.failWrites = c.failWrites;
    stream.failAfterWrites = c.failStreamAfter;
    CDwProtocol protocol(&transport, &stream, 1);
    protocol.SetTimeouts(protocol_.Timeouts());
    EXPECT_EQ(protocol.ReceiveBlocks(TRUE, TRUE), 0);
    EXPECT_TRUE(stream.abandoned);
    EXPECT_EQ(stream.closes, 0);  // never closed as if complete
    EXPECT_FALSE(transport.open);
  }
}

TEST_F(BlockReceive, LengthAboveTheLimitIsDroppedWithoutAnswer) {
  std::vector<u8> tooLong = Packet(1, Filled(10, 1));
  // Low byte first this is 0x1388, or 5,000. The dropped packet draws neither ACK nor NAK and
  // leaves the expected number alone, so the following packet 1 is accepted.
  tooLong[2] = 0x88;
  tooLong[3] = 0x13;
  const std::vector<u8> a = Filled(20, 2);
  transport_.packets = {Packet(0, Filled(4096, 9)), tooLong, Packet(1, a)};
  EXPECT_EQ(protocol_.ReceiveBlocks(TRUE, TRUE), 1);
  EXPECT_EQ(stream_.data, a);
  EXPECT_EQ(transport_.written, Acks({{1, kAck}, {2, kAck}}));
}

// The stream is opened before the transport, which is why the two failures differ: -8 with no
// transport opened, then 0 with an already opened stream that has to be abandoned.
TEST_F(BlockReceive, StreamAndTransportFailuresBeforeTheFirstPacket) {
  stream_.failOpen = true;
  EXPECT_EQ(protocol_.ReceiveBlocks(TRUE, TRUE), -8);
  EXPECT_TRUE(transport_.opens.empty());  // transport untouched

  stream_.failOpen = false;
  transport_.openResult = FALSE;
  EXPECT_EQ(protocol_.ReceiveBlocks(TRUE, TRUE), 0);
  EXPECT_TRUE(stream_.abandoned);
}

TEST_F(BlockReceive, WithoutAcknowledgementsBlockZeroIsStoredAndTheShortBlockEndsAtOnce) {
  const std::vector<u8> a = Filled(4096, 1), b = Filled(7, 2);
  // The third packet is bait: it must still be queued after the 7-byte block ends the receive.
  transport_.packets = {Packet(0, a), Packet(1, b), Packet(2, Filled(50, 3))};
  EXPECT_EQ(protocol_.ReceiveBlocksNoAck(TRUE, TRUE), 1);
  std::vector<u8> want = a;
  want.insert(want.end(), b.begin(), b.end());
  EXPECT_EQ(stream_.data, want);
  EXPECT_TRUE(transport_.written.empty());
  EXPECT_EQ(transport_.packets.size(), 1u);  // the receive ended at the short block

  linktest::ScriptedTransport transport;
  linktest::MemoryStream stream;
  transport.packets = {Packet(0, a), Packet(1, b, true)};
  CDwProtocol protocol(&transport, &stream, 1);
  protocol.SetTimeouts(protocol_.Timeouts());
  EXPECT_EQ(protocol.ReceiveBlocksNoAck(TRUE, TRUE), 0);  // a wrong CRC ends it
  EXPECT_TRUE(stream.abandoned);
  // Nothing is answered (no NAK), and the transport is closed.
  EXPECT_TRUE(transport.written.empty());
  EXPECT_FALSE(transport.open);
  EXPECT_EQ(transport.closes, 1);
}

TEST_F(BlockReceive, RunsOpenAcrossPacketsAreExpandedWhole) {
  // With 0 as the third argument, FE starts a run: a count byte, then the value, giving count + 1
  // copies. A count byte of 00 means a two-byte count follows, low byte first, so 2B 01 is 299 and
  // yields 300 copies. FE FE is one plain FE.
  CDwProtocol expanded(&transport_, &stream_, 0);
  expanded.SetTimeouts(protocol_.Timeouts());
  // Packet 1 ends inside a long run (FE 00 2B | 01 41: 300 x 0x41), packet 2
  // right after an escape (FE | 04 42: 5 x 0x42); packet 3 ends with an
  // escaped FE and a plain byte.
  std::vector<u8> p1(4093, 0x30);
  // Packets 1 and 2 are filled to exactly 4,096 bytes (4093 + 3 and 2 + 4093 + 1), so neither ends
  // the transfer. The half-read run must therefore be remembered from one packet to the next.
  p1.insert(p1.end(), {0xFE, 0x00, 0x2B});
  std::vector<u8> p2{0x01, 0x41};
  p2.insert(p2.end(), 4093, 0x31);
  p2.push_back(0xFE);
  std::vector<u8> p3{0x04, 0x42, 0xFE, 0xFE, 0x32};
  transport_.packets = {Packet(0, Filled(4096, 9)), Packet(1, p1), Packet(2, p2), Packet(3, p3)};
  EXPECT_EQ(expanded.ReceiveBlocks(TRUE, TRUE), 1);
  std::vector<u8> want(4093, 0x30);
  want.insert(want.end(), 300, 0x41);
  want.insert(want.end(), 4093, 0x31);
  want.insert(want.end(), 5, 0x42);
  want.insert(want.end(), {0xFE, 0x32});
  EXPECT_EQ(stream_.data, want);
  EXPECT_EQ(expanded.ExpandedByteCount(), want.size());
}

TEST_F(BlockReceive, LongRunsExpandThroughSeveralWrites) {
  CDwProtocol expanded(&transport_, &stream_, 0);
  expanded.SetTimeouts(protocol_.Timeouts());
  // 65,536 copies from five bytes: far more than twice the packet's data.
  transport_.packets = {Packet(0, Filled(4096, 9)), Packet(1, {0xFE, 0x00, 0xFF, 0xFF, 0x55, 0x56})};
  EXPECT_EQ(expanded.ReceiveBlocks(TRUE, TRUE), 1);
  std::vector<u8> want(65536, 0x55);
  want.push_back(0x56);
  EXPECT_EQ(stream_.data, want);
  // Output goes out in pieces of about twice the packet's data, here 12 bytes, so some 5,400
  // writes are expected. The bound just proves that the run was split.
  EXPECT_GT(stream_.writes, 1000);
}

}  // namespace


namespace {

TEST(BlockReceiveProgress, ExpandedBytesAndMarksReachTheProgressLine) {
  std::vector<std::string> lines;
  // The observer refers to the local list of lines, so the previous one must be put back before
  // this test returns.
  const ProgressObserver previous = SetProgressObserver([&](const std::string& line) { lines.push_back(line); });
  linktest::ScriptedTransport transport;
  linktest::MemoryStream stream;
  CDwProtocol protocol(&transport, &stream, 0);
  LinkTimeouts t = linktest::FastTimeouts();
  t.shortBlockEndMs = 0;
  t.ackByteGapMs = 0;
  t.progressMarkMs = 0;  // a mark at every turn of the loop
  protocol.SetTimeouts(t);
  // Block 0 is passed over and does not count. Packet 1 gives 4,096 bytes and the run in packet 2
  // gives 0x270F + 1 = 10,000 copies of 0x42, for a total of 14,096.
  transport.packets = {linktest::Packet(0, std::vector<u8>(4096, 1)), linktest::Packet(1, std::vector<u8>(4096, 0x41)),
                       linktest::Packet(2, {0xFE, 0x00, 0x0F, 0x27, 0x42})};
  EXPECT_EQ(protocol.ReceiveBlocks(TRUE, TRUE), 1);
  SetProgressObserver(previous);
  EXPECT_EQ(stream.data.size(), 14096u);
  auto seen = [&](const char* line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  // The first packet expands in one write; its count is the title, and the
  // loop's marks follow it.
  EXPECT_TRUE(seen("4096 bytes recebidos..."));
  // The title ends in three dots and a mark adds one more, so the fourth dot shows that a mark was
  // drawn.
  EXPECT_TRUE(seen("4096 bytes recebidos...."));
  // 10,000 copies fit in twice the packet's 5 bytes ten at a time: the count
  // grows by 10 a write, each shown as the new title.
  EXPECT_TRUE(seen("4106 bytes recebidos..."));
  EXPECT_TRUE(seen("14096 bytes recebidos..."));
}

TEST(LinkSettings, TimeLimitsComeFromTheSettingsFile) {
  testsupport::TempDir dir;
  const char* old = std::getenv("TAVIDREL_CONFIG_DIR");
  // Copied into a string because changing the environment can invalidate the pointer from getenv,
  // and the old value is needed again at the end.
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TAVIDREL_CONFIG_DIR", dir.Path().c_str(), 1);
  ASSERT_TRUE(platform::SetSetting("Link", "SilenceLimitMs", "500"));
  ASSERT_TRUE(platform::SetSetting("Link", "ShortBlockEndMs", "-3"));
  // Covers three sources of a limit: a valid setting is used, a negative one falls back to 7000,
  // and one that was not set here keeps 3000.
  const LinkTimeouts t = LinkTimeouts::FromSettings();
  EXPECT_EQ(t.silenceLimitMs, 500u);
  EXPECT_EQ(t.shortBlockEndMs, 7000u);  // a bad value keeps the default
  EXPECT_EQ(t.replyByteMs, 3000u);
  if (old != nullptr) {
    ::setenv("TAVIDREL_CONFIG_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TAVIDREL_CONFIG_DIR");
  }
}

}  // namespace
