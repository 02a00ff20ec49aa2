// The module-wide emulation objects: the header text block, the replay
// buffer's text areas and the section backup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "state/EcfStateModuleValues.h"
#include "emulation/ModuleObjects.h"
#include "platform/ModuleState.h"

namespace {

// These tests write to module-wide objects such as g_CommandReplayBuffer and g_SectionBackup,
// which outlive a single test. Resetting the module state on both sides of each test keeps fill
// positions, texts and marks from leaking into the next one, whatever the order they run in.
class ModuleObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetModuleState(); }
  void TearDown() override { platform::ResetModuleState(); }
};

// CRC-32/ISO-HDLC one bit at a time, independent of the library's table.
u32 BitwiseCrc32(const u8* p, std::size_t n) {
  u32 crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
    // is mixed in without a branch.
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace

TEST_F(ModuleObjectsTest, HeaderTextBlockCrcCoversLengthAndText) {
  HeaderTextBlock& block = GetHeaderTextBlock();
  block.Clear();
  // A cleared block is not valid: the CRC of 12,292 zero bytes is not 0.
  EXPECT_FALSE(block.IsValid());
  const std::string zeros(12292, '\0');
  EXPECT_EQ(block.ComputeCrc(), BitwiseCrc32(reinterpret_cast<const u8*>(zeros.data()), zeros.size()));

  block.length = 3;
  std::memcpy(block.text, "ABC", 3);
  block.crc = block.ComputeCrc();
  EXPECT_TRUE(block.IsValid());
  const u8* bytes = reinterpret_cast<const u8*>(&block);
  // The CRC takes the first four bytes and is not part of its own sum; the covered bytes start
  // behind it, with the length ahead of the text.
  EXPECT_EQ(block.crc, BitwiseCrc32(bytes + 4, 12292));
  block.text[12289] = 1;  // the last byte is covered
  EXPECT_FALSE(block.IsValid());
  block.Clear();
  EXPECT_EQ(block.crc, 0u);
  EXPECT_EQ(block.length, 0u);
}

TEST_F(ModuleObjectsTest, VoucherNamesLieAtTheirBufferOffsets) {
  CommandReplayBuffer& buffer = GetCommandReplayBuffer();
  EXPECT_EQ(&buffer, &g_CommandReplayBuffer);
  const u8* bytes = reinterpret_cast<const u8*>(&g_CommandReplayBuffer);
  // The global is a name for bytes inside the buffer, not a copy: the write shows up at bytes 184
  // to 187, lowest byte first.
  g_LastCcdCoo = 0x01020304;
  EXPECT_EQ(bytes[184], 0x04);
  EXPECT_EQ(bytes[187], 0x01);
  g_LastCcdEndTime = EcfTime(5u);
  EXPECT_EQ(bytes[192], 5);
}

TEST_F(ModuleObjectsTest, AppendTextBytesStopsBelowTheLimit) {
  CommandReplayBuffer& buffer = GetCommandReplayBuffer();
  u8 data[30];
  for (u8 i = 0; i < 30; ++i) data[i] = static_cast<u8>('a' + i % 26);
  buffer.textFill = 20469;
  // The return value counts the bytes left over: 20,479 - 20,469 leaves room for 10, so 20 of 30
  // come back and byte 20,479 stays zero.
  EXPECT_EQ(buffer.AppendTextBytes(data, 30), 20);  // 10 stored
  EXPECT_EQ(buffer.textFill, 20479u);
  EXPECT_EQ(std::memcmp(buffer.text + 20469, data, 10), 0);
  EXPECT_EQ(buffer.text[20479], 0);
  EXPECT_EQ(buffer.AppendTextBytes(data, 5), 5);  // full: nothing
  // A fill position beyond the area is treated as full, not written through.
  buffer.textFill = 0xFFFFFFF0u;
  EXPECT_EQ(buffer.AppendTextBytes(data, 30), 30);
  buffer.textFill = 0;
  EXPECT_EQ(buffer.AppendTextBytes(data, 30), 0);
  EXPECT_EQ(buffer.textFill, 30u);
}

TEST_F(ModuleObjectsTest, AppendTextAddsZeroTerminatedPiecesWhileTheyFit) {
  CommandReplayBuffer& buffer = GetCommandReplayBuffer();
  // The length bounds the piece, so the "xx" behind the eighth byte is not taken.
  buffer.AppendText("LINHA 1\nxx", 8);
  buffer.AppendText("LINHA 2\n", 8);
  EXPECT_STREQ(buffer.text, "LINHA 1\nLINHA 2\n");
  const std::string big(20460, 'x');
  std::memcpy(buffer.text, big.data(), big.size());
  buffer.text[big.size()] = '\0';
  buffer.AppendText("0123456789012345678", 19);  // 20,460 + 19 reaches 20,479: nothing
  EXPECT_EQ(strnlen(buffer.text, sizeof buffer.text), 20460u);
  // 20,460 + 18 = 20,478 still fits. A piece goes in whole or not at all, unlike AppendTextBytes,
  // which stores what it can.
  buffer.AppendText("012345678901234567", 18);
  EXPECT_EQ(strnlen(buffer.text, sizeof buffer.text), 20478u);
}

TEST_F(ModuleObjectsTest, SectionBackupMarkerAndTakes) {
  g_SectionBackup.Mark();
  EXPECT_TRUE(g_SectionBackup.IsMarked());
  EXPECT_EQ(std::memcmp(g_SectionBackup.marker, "BACK", 4), 0);
  g_SectionBackup.head = 9;
  // Taking hands out the address inside the backup itself and drops the mark and the head, so a
  // backup must be marked again before it counts as present.
  EcfState* state = g_SectionBackup.TakeState();
  EXPECT_EQ(state, &g_SectionBackup.state);
  EXPECT_FALSE(g_SectionBackup.IsMarked());
  EXPECT_EQ(g_SectionBackup.head, 0u);
  g_SectionBackup.Mark();
  EXPECT_EQ(static_cast<void*>(g_SectionBackup.TakeReader()),
            static_cast<void*>(g_SectionBackup.codecStorage));
  EXPECT_FALSE(g_SectionBackup.IsMarked());
}
