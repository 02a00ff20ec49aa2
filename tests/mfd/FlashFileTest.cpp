#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "mfd/FlashFile.h"
#include "platform/ModuleState.h"
#include "support/DumpFileBuilder.h"
#include "support/RecordingMessageSink.h"
#include "fixtures/TempDir.h"

using testsupport::DumpFileBuilder;
using testsupport::ReadFileBytes;
using testsupport::RecordingMessageSink;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

class FlashFileTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetModuleState(); }
  void TearDown() override { platform::ResetModuleState(); }

  // Points the module at a dump file.
  void UseDump(const std::string& path, u32 readOnlyFlag) {
    g_DumpPath = path;
    g_DumpOpenReadOnly = readOnlyFlag;
  }

  TempDir dir_;
};

std::string Unit(CFlashFile& flash, u32 unit) {
  u8 bytes[8];
  EXPECT_TRUE(flash.ReadUnit(unit, bytes));
  return std::string(reinterpret_cast<char*>(bytes), 8);
}

const std::string kErasedUnit(8, '\xFF');

}  // namespace

TEST_F(FlashFileTest, GeometryFollowsTheFileSizeAndTheImageSize) {
  struct Case {
    u32 imageSize;
    std::size_t fileSize;
    u32 unitCount;
    u32 capacity;
    u32 status;
  };
  const Case cases[] = {
      {0, 1536, 192, 288, 3},            // six pages report nine
      {1024, 1024 + 1536, 192, 288, 3},  // the same after an image
      {0, 1541, 192, 288, 3},            // a partial last unit is ignored
      {0, 8 * 33, 33, 128, 3},           // a partial last page: capacity counts whole pages
      {1024, 1024, 0, 96, 0},            // only the fiscal-memory image
      {1024, 1000, 0, 96, 0},            // shorter than the image
      {1024, 1031, 0, 96, 0},            // less than one unit after the image
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "image " << c.imageSize << " file " << c.fileSize);
    platform::ResetModuleState();
    SetMfImageSize(c.imageSize);
    const std::string path = dir_.File("dump.mfd");
    WriteFileBytes(path, std::string(c.fileSize, '\xFF'));
    UseDump(path, 1);
    CFlashFile flash;
    EXPECT_EQ(flash.Open(), c.capacity);
    EXPECT_EQ(flash.GetUnitCount(), c.unitCount);
    EXPECT_EQ(flash.GetCapacity(), c.capacity);
    EXPECT_EQ(flash.GetStatus(), c.status);
    // A view without a detail-tape part counts as closed: nothing stays mapped.
    EXPECT_EQ(g_DumpFile.IsOpen() != FALSE, c.unitCount != 0);
    // Every unit of the capacity reads, whatever the file holds (under ASan
    // this proves that nothing past the mapping is touched).
    u8 all[8 * 288];
    EXPECT_TRUE(flash.ReadUnits(0, all, static_cast<u16>(c.capacity)));
    flash.Close();
  }
}

TEST_F(FlashFileTest, ReadsStopAtTheLastWholeUnit) {
  SetMfImageSize(16);
  std::string bytes(16, 'F');                                          // fiscal-memory image
  for (int i = 0; i < 20; ++i) bytes.push_back(static_cast<char>(i));  // 2 units + 4 bytes
  const std::string path = dir_.File("short.mfd");
  WriteFileBytes(path, bytes);
  UseDump(path, 1);
  CFlashFile flash;
  flash.Open();
  ASSERT_EQ(flash.GetUnitCount(), 2u);
  EXPECT_EQ(Unit(flash, 0), std::string("\x00\x01\x02\x03\x04\x05\x06\x07", 8));
  EXPECT_EQ(Unit(flash, 1), std::string("\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 8));
  EXPECT_EQ(Unit(flash, 2), kErasedUnit);  // the truncated unit reads as erased
  EXPECT_EQ(Unit(flash, 0xFFFFFFFFu), kErasedUnit);
  EXPECT_EQ(g_MfdData, static_cast<u8*>(g_DumpFile.GetView()) + 16);
  u8 block[2048];
  EXPECT_TRUE(flash.ReadBlock(0, block));
  EXPECT_EQ(block[15], 15);
  EXPECT_EQ(block[16], 0xFF);
}

TEST_F(FlashFileTest, TheViewIsReadOnlyUnlessWritingIsAskedForAndAllowed) {
  DumpFileBuilder dump(8, 64);
  dump.Page(6)[0] = 0x03;  // one written unit
  const std::string path = dump.Save(dir_.File("dump.mfd"));
  SetMfImageSize(64);
  const u8 unit[8] = {0x04, 1, 2, 3, 4, 5, 6, 7};

  struct Case {
    FlashAccess access;
    u32 readOnlyFlag;
    bool writable;
  };
  const Case cases[] = {
      {FlashAccess::ReadOnly, 0, false},  // the default, even with the flag at 0
      {FlashAccess::ReadOnly, 1, false},
      {FlashAccess::ReadWrite, 1, false},  // the module's read-only flag wins
      {FlashAccess::ReadWrite, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flag " << c.readOnlyFlag << " writable " << c.writable);
    UseDump(path, c.readOnlyFlag);
    {
      CFlashFile flash(c.access);
      flash.Open();
      ASSERT_EQ(flash.GetStatus(), 3u);
      EXPECT_EQ(flash.IsWritable(), c.writable);
      EXPECT_EQ(g_DumpFile.IsWritable(), c.writable);
      if (!c.writable) {
        EXPECT_FALSE(flash.WriteUnit(0, unit));
        EXPECT_FALSE(flash.WriteUnits(1, unit, 1));
        EXPECT_FALSE(flash.Erase(0, 8));
        EXPECT_FALSE(flash.Erase(0, kFlashEraseAll));
        EXPECT_FALSE(flash.CreateImage());
      }
      flash.Close();
    }
    // Opening, in any mode, never changes the file.
    EXPECT_EQ(ReadFileBytes(path), dump.Bytes());
  }
}

TEST_F(FlashFileTest, CreateImageErasesOnlyTheDetailTapePart) {
  DumpFileBuilder dump(6, 128);
  for (u32 p = 0; p < 6; ++p) std::memset(dump.Page(p), 0x11 * (p + 1), 256);
  const std::string path = dump.Save(dir_.File("dump.mfd"));
  SetMfImageSize(128);
  UseDump(path, 0);
  CFlashFile flash(FlashAccess::ReadWrite);
  flash.Open();
  ASSERT_TRUE(flash.IsWritable());
  EXPECT_EQ(Unit(flash, 0), std::string(8, '\x11'));
  ASSERT_TRUE(flash.CreateImage());
  for (u32 u = 0; u < 192; ++u) ASSERT_EQ(Unit(flash, u), kErasedUnit) << u;
  flash.Close();
  const std::string after = ReadFileBytes(path);
  EXPECT_EQ(after.substr(0, 128), dump.Bytes().substr(0, 128));
  EXPECT_EQ(after.substr(128), std::string(6 * 256, '\xFF'));
  EXPECT_TRUE(g_DumpPath.empty());
}

TEST_F(FlashFileTest, EraseRangesAreCheckedAgainstTheUnitCount) {
  DumpFileBuilder dump(2);  // 64 units
  std::memset(dump.Page(0), 0, 512);
  const std::string path = dump.Save(dir_.File("dump.mfd"));
  SetMfImageSize(0);
  UseDump(path, 0);
  CFlashFile flash(FlashAccess::ReadWrite);
  flash.Open();
  ASSERT_EQ(flash.GetUnitCount(), 64u);
  EXPECT_FALSE(flash.Erase(60, 5));            // one unit too far
  EXPECT_FALSE(flash.Erase(0xFFFFFFF0u, 32));  // no wrap-around
  EXPECT_EQ(Unit(flash, 60), std::string(8, '\0'));
  EXPECT_TRUE(flash.Erase(60, 4));  // up to the last unit
  EXPECT_EQ(Unit(flash, 59), std::string(8, '\0'));
  EXPECT_EQ(Unit(flash, 60), kErasedUnit);
  EXPECT_EQ(Unit(flash, 63), kErasedUnit);
  EXPECT_TRUE(flash.Erase(10, kFlashEraseAll));  // 64: the whole area, whatever the start
  EXPECT_EQ(Unit(flash, 0), kErasedUnit);
  EXPECT_EQ(Unit(flash, 59), kErasedUnit);
}

TEST_F(FlashFileTest, UnitsAreWrittenOnceByteByByte) {
  DumpFileBuilder dump(1);  // 32 units
  dump.Unit(5)[3] = 0x42;   // byte 3 of unit 5 already programmed
  const std::string path = dump.Save(dir_.File("dump.mfd"));
  SetMfImageSize(0);
  UseDump(path, 0);
  CFlashFile flash(FlashAccess::ReadWrite);
  flash.Open();
  const u8 data[8] = {0xF3, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87};

  EXPECT_TRUE(flash.WriteUnit(0, data));
  // Bit 7 of byte 0 is the written mark: always cleared.
  EXPECT_EQ(Unit(flash, 0), std::string("\x73\x81\x82\x83\x84\x85\x86\x87", 8));
  EXPECT_FALSE(flash.WriteUnit(0, data));  // written once

  EXPECT_FALSE(flash.WriteUnit(5, data));  // stops at the programmed byte 3
  EXPECT_EQ(Unit(flash, 5), std::string("\x73\x81\x82\x42\xFF\xFF\xFF\xFF", 8));

  EXPECT_FALSE(flash.WriteUnit(32, data));  // just past the last unit
  EXPECT_EQ(Unit(flash, 32), kErasedUnit);

  u8 two[16];
  std::memcpy(two, data, 8);
  std::memcpy(two + 8, data, 8);
  EXPECT_TRUE(flash.WriteUnits(30, two, 2));
  EXPECT_FALSE(flash.WriteUnits(31, two, 2));  // unit 31 is taken now
  EXPECT_TRUE(flash.WriteUnits(31, two, 0));
  flash.Close();
  const std::string after = ReadFileBytes(path);
  EXPECT_EQ(after.substr(30 * 8, 8), std::string("\x73\x81\x82\x83\x84\x85\x86\x87", 8));
}

TEST_F(FlashFileTest, ReservedOperationsDoNothing) {
  DumpFileBuilder dump(1);
  const std::string path = dump.Save(dir_.File("dump.mfd"));
  SetMfImageSize(0);
  UseDump(path, 0);
  CFlashFile flash(FlashAccess::ReadWrite);
  flash.Open();
  const u8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(flash.Reserved1(1, 2), 0u);
  EXPECT_TRUE(flash.Reserved9());
  EXPECT_TRUE(flash.WriteRaw(0, data, 1));
  flash.Sync();
  flash.Close();
  EXPECT_EQ(ReadFileBytes(path), dump.Bytes());
}

TEST_F(FlashFileTest, WithoutAPathTheDialogIsCancelledAndTheViewStaysClosed) {
  g_DumpPath.clear();
  CFlashFile flash;
  EXPECT_EQ(flash.Open(), 96u);
  EXPECT_EQ(flash.GetStatus(), 0u);
  EXPECT_FALSE(g_DumpFile.IsOpen());
  EXPECT_EQ(Unit(flash, 0), kErasedUnit);
  const u8 data[8] = {};
  EXPECT_FALSE(flash.WriteUnit(0, data));
  EXPECT_FALSE(flash.Erase(0, kFlashEraseAll));
}

TEST_F(FlashFileTest, ADumpAlreadyMappedByOtherCodeIsLeftAlone) {
  DumpFileBuilder dump(6);
  const std::string path = dump.Save(dir_.File("dump.mfd"));
  SetMfImageSize(0);
  ASSERT_TRUE(g_DumpFile.Open(path.c_str(), TRUE));  // e.g. the fiscal-memory work
  UseDump(path, 1);
  {
    CFlashFile flash;
    flash.Open();
    EXPECT_EQ(flash.GetStatus(), 0u);
    flash.Close();
  }
  // Closing the refused view does not unmap the other holder's mapping.
  EXPECT_TRUE(g_DumpFile.IsOpen());
  g_DumpFile.Close();
}

TEST_F(FlashFileTest, OpenAgainKeepsTheMappingAndCloseReleasesIt) {
  DumpFileBuilder dump(6, 32);
  const std::string path = dump.Save(dir_.File("dump.mfd"));
  SetMfImageSize(32);
  UseDump(path, 1);
  CFlashFile flash;
  EXPECT_EQ(flash.Open(), 288u);
  void* view = g_DumpFile.GetView();
  EXPECT_EQ(flash.Open(), 288u);
  EXPECT_EQ(g_DumpFile.GetView(), view);
  EXPECT_EQ(flash.GetStatus(), 3u);
  flash.Close();
  EXPECT_FALSE(g_DumpFile.IsOpen());
  EXPECT_EQ(g_MfdData, nullptr);
  EXPECT_TRUE(g_DumpPath.empty());
  EXPECT_EQ(flash.GetStatus(), 0u);
  EXPECT_EQ(flash.GetUnitCount(), 0u);
}

TEST_F(FlashFileTest, AViewWhoseMappingOtherCodeClosedReadsAsClosed) {
  DumpFileBuilder dump(6);
  std::memset(dump.Page(0), 0x00, 256);
  const std::string path = dump.Save(dir_.File("dump.mfd"));
  DumpFileBuilder other(2);
  const std::string otherPath = other.Save(dir_.File("other.mfd"));
  SetMfImageSize(0);
  UseDump(path, 0);
  CFlashFile flash(FlashAccess::ReadWrite);
  flash.Open();
  ASSERT_EQ(flash.GetStatus(), 3u);
  g_DumpFile.Close();  // e.g. a module reset
  EXPECT_EQ(flash.GetStatus(), 0u);
  EXPECT_EQ(Unit(flash, 0), kErasedUnit);  // never the unmapped bytes
  const u8 data[8] = {};
  EXPECT_FALSE(flash.WriteUnit(40, data));
  EXPECT_FALSE(flash.Erase(0, kFlashEraseAll));
  // Another mapping in g_DumpFile is neither used nor closed by this view.
  ASSERT_TRUE(g_DumpFile.Open(otherPath.c_str(), TRUE));
  EXPECT_EQ(flash.GetStatus(), 0u);
  flash.Close();
  EXPECT_TRUE(g_DumpFile.IsOpen());
  g_DumpFile.Close();
}
