// Dump identification: the model of the identification copies, the layout
// it selects, the block-structured dumps and the identity exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/FiscalMemoryImageBuilder.h"
#include "fixtures/TempDir.h"
#include "format/DumpGeometry.h"
#include "format/DumpModels.h"
#include "format/ModuleGlobals.h"
#include "platform/ModuleState.h"
#include "reports/DumpIdentification.h"
#include "reports/ExportContext.h"
#include "tavidrel.h"

namespace {

// The head of a dump as a printer stores it: every byte complemented, the
// rest of the image erased.
class DumpHead {
 public:
  explicit DumpHead(std::size_t size = 4096) : bytes_(size, 0xFF) {}
  void PutText(std::size_t offset, const std::string& text, std::size_t width) {
    std::string padded = text;
    padded.resize(width, ' ');
    for (std::size_t i = 0; i < width; ++i) bytes_[offset + i] = static_cast<u8>(~static_cast<u8>(padded[i]));
  }
  void PutCopy(int copy, const std::string& brand, const std::string& model, const std::string& serial,
               u8 storedLayoutByte = 0xFF) {
    const std::size_t base = 241u * static_cast<std::size_t>(copy);
    PutText(base + 9, serial, 20);
    PutText(base + 29, brand, 14);
    PutText(base + 44, model, 20);
    bytes_[base + 71] = storedLayoutByte;
  }
  std::vector<u8>& Bytes() { return bytes_; }
  std::string Write(const testsupport::TempDir& dir, const std::string& name) const {
    const std::string path = dir.File(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes_.data(), 1, bytes_.size(), f);
    std::fclose(f);
    return path;
  }

 private:
  std::vector<u8> bytes_;
};

class DumpIdentification : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetModuleState(); }
  void TearDown() override { platform::ResetModuleState(); }
  testsupport::TempDir dir_;
};

TEST_F(DumpIdentification, TheModelListGivesEachModelItsLayout) {
  struct Case {
    const char* model;
    u8 storedLayout;
    u32 imageSize, tailOffset;
    i16 extraSlots;
  } cases[] = {
      {"RQ-9800 LN KZ", 0xFE, 1048576, 407552, 1303},
      {"RQ-9600 LN KZ", 0xFE, 1048576, 407552, 1303},
      {"7193-QJ2", 0xFF, 1048576, 407552, 1303},
      {"7193-QJ2", 0xFE, 1048576, 407552, 0},
      {"7193-QJ2X", 0xFF, 524288, 0, 0},
      {"TV-1000 FI", 0xFF, 524288, 0, 0},
      {"RQ-9800 LN K", 0xFF, 524288, 0, 0},
  };
  for (const Case& c : cases) {
    DumpHead head;
    head.PutCopy(0, "TAVIMARK", c.model, "TQ1", c.storedLayout);
    const std::string path = head.Write(dir_, "m.mfd");
    // Settings of an earlier dump must not survive.
    SetMfImageSize(7);
    SetMfTailAreaOffset(9);
    SetMfExtraReducaoZSlots(11);
    ASSERT_TRUE(g_ExportContext.IdentifyDumpModel(path.c_str()));
    EXPECT_EQ(GetMfImageSize(), c.imageSize) << c.model;
    EXPECT_EQ(GetMfTailAreaOffset(), c.tailOffset) << c.model;
    EXPECT_EQ(GetMfExtraReducaoZSlots(), c.extraSlots) << c.model;
    std::string expected = c.model;
    expected.resize(20, ' ');
    EXPECT_EQ(std::string(g_CurrentDumpModel), expected);
    // The repair code reads the data offset from the same list.
    EXPECT_EQ(DumpModelImageSize(c.model, std::strlen(c.model)), c.imageSize) << c.model;
  }
}

TEST_F(DumpIdentification, TheFirstCopyWithAKnownBrandGivesTheModel) {
  DumpHead head;
  head.PutCopy(0, "OTHERBRAND", "XX-1", "TQ1");
  head.PutCopy(1, "TAVIMARK", "RQ-9800 LN KZ", "TQ1");
  head.PutCopy(2, "ZEV", "ZV-2", "ZV1");
  ASSERT_TRUE(g_ExportContext.IdentifyDumpModel(head.Write(dir_, "b.mfd").c_str()));
  EXPECT_EQ(std::string(g_CurrentDumpModel), "RQ-9800 LN KZ       ");
  EXPECT_EQ(GetMfImageSize(), 1048576u);

  DumpHead none;
  none.PutCopy(0, "A", "M0", "S");
  none.PutCopy(1, "B", "M1", "S");
  none.PutCopy(2, "C", "M2", "S");
  ASSERT_TRUE(g_ExportContext.IdentifyDumpModel(none.Write(dir_, "n.mfd").c_str()));
  EXPECT_EQ(std::string(g_CurrentDumpModel), "M2                  ");
}

TEST_F(DumpIdentification, AnUnreadableFileKeepsTheLayoutAndBlanksTheModel) {
  SetMfImageSize(1048576);
  EXPECT_FALSE(g_ExportContext.IdentifyDumpModel(dir_.File("missing.mfd").c_str()));
  EXPECT_EQ(GetMfImageSize(), 1048576u);
  EXPECT_EQ(std::string(g_CurrentDumpModel), std::string(20, ' '));
}

// A detail-tape page at 1,280 carrying a serial number as the printers pack
// it: characters 1-7 whole, 8-15 as seven bits with the low bit in bit 7
// (bit 6 for character 15) of the next byte, 16-20 as six bits with the two
// low bits in bits 6-7 of the next byte.
std::vector<u8> PackedSerialPage(const std::string& serial) {
  std::vector<u8> b(256, 0);
  const auto c = [&](int k) { return static_cast<u8>(serial[static_cast<std::size_t>(k - 1)]); };
  for (int k = 1; k <= 7; ++k) b[k] = c(k);
  for (int k = 8; k <= 15; ++k) b[k] = static_cast<u8>(b[k] | (c(k) >> 1));
  for (int k = 8; k <= 14; ++k) b[k + 1] = static_cast<u8>(b[k + 1] | ((c(k) & 1) << 7));
  b[16] = static_cast<u8>(b[16] | ((c(15) & 1) << 6));
  for (int k = 16; k <= 20; ++k) {
    b[k] = static_cast<u8>(b[k] | (c(k) >> 2));
    b[k + 1] = static_cast<u8>(b[k + 1] | ((c(k) & 3) << 6));
  }
  const u16 crc = testsupport::TestCrc16Kermit(b.data(), 254);
  b[254] = static_cast<u8>(crc);
  b[255] = static_cast<u8>(crc >> 8);
  return b;
}

TEST_F(DumpIdentification, ABlockHeaderDumpIsRecognisedAndItsSerialDecoded) {
  const std::string serial = "TQ0123456789ABCDEFGW";
  DumpHead head(4096);
  const std::vector<u8> page = PackedSerialPage(serial);
  std::memcpy(head.Bytes().data() + 1280, page.data(), 256);
  const std::string path = head.Write(dir_, "blocks.mfd");
  char decoded[20];
  ASSERT_TRUE(HasBlockHeader(path.c_str(), decoded));
  EXPECT_EQ(std::string(decoded, 20), serial);

  ASSERT_TRUE(g_ExportContext.IdentifyDumpModel(path.c_str()));
  EXPECT_EQ(g_ExportContext.blockHeaderDump, 1u);
  EXPECT_EQ(std::string(g_CurrentDumpModel), "RQ-9600 LN KZ       ");
  EXPECT_EQ(GetMfImageSize(), 0u);
  EXPECT_EQ(GetMfExtraReducaoZSlots(), 1303);

  char model[21] = {};
  char serialOut[21] = {};
  EXPECT_EQ(TaviDLLGetPrinterModelAndSerialNumber(path.c_str(), model, serialOut), 0);
  EXPECT_STREQ(model, "RQ-9600 LN KZ");
  EXPECT_EQ(std::string(serialOut), serial);

  // A damaged page, or a file too short to hold it, is not block-structured.
  head.Bytes()[1280 + 3] ^= 0x10;
  EXPECT_FALSE(HasBlockHeader(head.Write(dir_, "bad.mfd").c_str(), nullptr));
  DumpHead tiny(1400);
  EXPECT_FALSE(HasBlockHeader(tiny.Write(dir_, "tiny.mfd").c_str(), nullptr));
  EXPECT_FALSE(HasBlockHeader("", nullptr));
}

TEST_F(DumpIdentification, TheIdentityExportReadsCopyZeroAndFallsBackToTheOlderLayout) {
  DumpHead head;
  head.PutCopy(0, "TAVIMARK", "TV-1000 FI", "TQ000000000000000042");
  char model[21] = "unchanged";
  char serial[21] = "unchanged";
  ASSERT_EQ(TaviDLLGetPrinterModelAndSerialNumber(head.Write(dir_, "a.mfd").c_str(), model, serial), 0);
  EXPECT_STREQ(model, "TV-1000 FI");
  EXPECT_STREQ(serial, "TQ000000000000000042");

  // Neither "T"/"Z" first nor "Q"/"V" second: the 15 characters at 22.
  DumpHead old;
  old.PutCopy(0, "TAVIMARK", "ANY", "AB");
  old.PutText(22, "XY0000000000007", 15);
  ASSERT_EQ(TaviDLLGetPrinterModelAndSerialNumber(old.Write(dir_, "old.mfd").c_str(), model, serial), 0);
  EXPECT_STREQ(serial, "XY0000000000007");
  EXPECT_STREQ(model, "RQ-31 KZ VV");

  // A missing file leaves the outputs alone and still answers 0.
  std::strcpy(model, "keep");
  EXPECT_EQ(TaviDLLGetPrinterModelAndSerialNumber(dir_.File("none.mfd").c_str(), model, serial), 0);
  EXPECT_STREQ(model, "keep");
}

}  // namespace
