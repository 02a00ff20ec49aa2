// The fiscal-memory reports through their exports, on dumps whose fiscal
// memory the image builder lays out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

#include "fixtures/FiscalMemoryImageBuilder.h"
#include "fixtures/TempDir.h"
#include "platform/MappingFaults.h"
#include "platform/ModuleState.h"
#include "platform/PosixFile.h"
#include "reports/MfReports.h"
#include "tavidrel.h"

namespace {

using testsupport::FiscalMemoryImageBuilder;
using testsupport::MfZFields;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

constexpr u32 kT0 = 1704067200;   // 01/01/2024 00:00:00

class MfReportsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetModuleState(); }
  void TearDown() override { platform::ResetModuleState(); }

  // A memory of one user and two Z reductions, then a few erased tape pages.
  // more: changes to the memory before it is written.
  std::string WriteDump(const std::string& name, bool damageFirstZ = false,
                        const std::function<void(FiscalMemoryImageBuilder&)>& more = {}) {
    FiscalMemoryImageBuilder b;
    testsupport::MfIdentificationFields id;
    for (u32 copy = 0; copy < 3; ++copy) b.PutIdentification(copy, id);
    b.PutMfdSerial(0, "MFD00000000000000001", 0, kT0);
    testsupport::MfUserFields user;
    user.currency = " R";
    b.PutUser(0, user, 0, kT0);
    b.PutRestart(1, ' ', 1, 0, 0, kT0 + 60);
    MfZFields z1;
    z1.coo = 5;
    z1.cro = 1;
    z1.rates[0] = 1800;
    z1.partial[0] = 10000;
    z1.gt = 10000;
    b.PutReducaoZ(2, z1, 1, kT0 + 86400);
    MfZFields z2 = z1;
    z2.coo = 9;
    z2.gt = 30000;
    z2.partial[0] = 20000;
    b.PutReducaoZ(3, z2, 2, kT0 + 2 * 86400);
    b.PutSbVersion(0, 1, 0, 2, 0, kT0);
    if (damageFirstZ) b.FlipStoredBits(b.RecordOffset(2) + 40);
    if (more) more(b);
    const std::string path = dir_.File(name);
    EXPECT_TRUE(b.WriteDump(path, std::string(256 * 16, '\xFF')));
    return path;
  }

  TempDir dir_;
};

TEST_F(MfReportsTest, TheReadingReportPrintsTheDocumentOfTheFiscalMemory) {
  const std::string dump = WriteDump("d.mfd");
  const std::string out = dir_.File("lmf.txt");
  ASSERT_EQ(TaviRelatorioMFTxt(dump.c_str(), out.c_str(), "Z", "000001", "000002"), 0);
  const std::string text = ReadFileBytes(out);
  EXPECT_NE(text.find("LEITURA MEM\xD3RIA FISCAL"), std::string::npos);
  EXPECT_NE(text.find("              REDU\xC7\xC3O: 0001 a 0002\r\n"), std::string::npos);
  EXPECT_NE(text.find("0002  001   000009          03/01/2024 00:00:00 \r\n"), std::string::npos);
  EXPECT_NE(text.find("0001  001   000005          02/01/2024 00:00:00 \r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nTotal do per\xEDodo:\r\n"), std::string::npos);
  // The firmware of the last software-basic record is in the foot.
  EXPECT_NE(text.find("VERS\xC3O:01.00.02"), std::string::npos);

  // "c" and "d" ask the simplified reading: the totals, no daily lines.
  const std::string simplified = dir_.File("lmfs.txt");
  ASSERT_EQ(TaviRelatorioMFTxt(dump.c_str(), simplified.c_str(), "c", "000001", "000002"), 0);
  const std::string s = ReadFileBytes(simplified);
  EXPECT_NE(s.find("SIMPLIFICADA"), std::string::npos);
  EXPECT_EQ(s.find("0002  001   000009"), std::string::npos);
  EXPECT_NE(s.find("\r\nTotal do per\xEDodo:\r\n"), std::string::npos);

  const std::string rtf = dir_.File("lmf.rtf");
  ASSERT_EQ(TaviRelatorioMFRtf(dump.c_str(), rtf.c_str(), "Z", "010124", "310124"), 0);
  EXPECT_EQ(ReadFileBytes(rtf).rfind("{\\rtf1", 0), 0u);
}

// The firmware comes from the last software-basic record only when that
// record reads correctly; a damaged last record keeps the version that the
// state restored from the memory (01.00.02), neither the damaged record's
// nor the good one before it.
TEST_F(MfReportsTest, ADamagedLastSoftwareBasicRecordKeepsTheRestoredFirmware) {
  const std::string dump = WriteDump("d.mfd", false, [](FiscalMemoryImageBuilder& b) {
    b.PutSbVersion(0, 3, 4, 5, 0, kT0);
    b.PutSbVersion(1, 6, 7, 8, 1, kT0 + 86400);
    b.FlipStoredBits(b.SbVersionOffset(1) + 5);  // the CRC fails, the version bytes stay
  });
  const std::string out = dir_.File("lmf.txt");
  ASSERT_EQ(TaviRelatorioMFTxt(dump.c_str(), out.c_str(), "Z", "000001", "000002"), 0);
  const std::string text = ReadFileBytes(out);
  EXPECT_NE(text.find("VERS\xC3O:01.00.02"), std::string::npos);
  EXPECT_EQ(text.find("VERS\xC3O:06.07.08"), std::string::npos);
  EXPECT_EQ(text.find("VERS\xC3O:03.04.05"), std::string::npos);
}

// A dump cut shorter while the reading maps it: the reads past the new end
// fault, the call answers 1 and leaves no report.
TEST_F(MfReportsTest, ADumpCutWhileItIsReadGivesNoReport) {
  const std::string dump = WriteDump("d.mfd");
  const std::string out = dir_.File("cut.txt");
  bool cut = false;
  platform::SetMappedObserverForTests([&] {
    if (cut) return;
    cut = true;
    ASSERT_EQ(::truncate(dump.c_str(), 4096), 0);
  });
  EXPECT_EQ(TaviRelatorioMFTxt(dump.c_str(), out.c_str(), "Z", "000001", "000002"), 1);
  platform::SetMappedObserverForTests({});
  EXPECT_TRUE(cut);
  EXPECT_FALSE(platform::FileExists(out));
  for (const std::string& name : testsupport::ListDirectory(dir_.Path())) {
    EXPECT_EQ(name.find(".tavi-"), std::string::npos) << name;
  }
}

TEST_F(MfReportsTest, ARefusedReadingGives7AndAMissingDumpAnEmptyReport) {
  const std::string dump = WriteDump("d.mfd");
  const std::string out = dir_.File("bad.txt");
  // 31/02/24 is no date: the printer refuses the reading.
  EXPECT_EQ(TaviRelatorioMFTxt(dump.c_str(), out.c_str(), "Z", "310224", "310324"), 7);
  const std::string empty = dir_.File("empty.txt");
  EXPECT_EQ(TaviRelatorioMFTxt(dir_.File("missing.mfd").c_str(), empty.c_str(), "Z", "000001", "000002"), 0);
  EXPECT_EQ(ReadFileBytes(empty), "");
  // The output may not name the dump.
  const std::string before = ReadFileBytes(dump);
  EXPECT_EQ(TaviRelatorioMFTxt(dump.c_str(), dump.c_str(), "Z", "000001", "000002"), 1);
  EXPECT_EQ(ReadFileBytes(dump), before);
  // An output that cannot be created is the output's failure (1), not a
  // reading the printer refused (7).
  EXPECT_EQ(TaviRelatorioMFTxt(dump.c_str(), dir_.File("no/such/folder.txt").c_str(), "Z", "000001", "000002"), 1);
}

TEST_F(MfReportsTest, ARangeTextOfAnyLengthButSixIsRefusedBeforeAnythingIsWritten) {
  const std::string dump = WriteDump("d.mfd");
  const std::string out = dir_.File("range.txt");
  ASSERT_EQ(TaviRelatorioMFTxt(dump.c_str(), out.c_str(), "Z", "000001", "000002"), 0);
  std::remove(out.c_str());
  // Each text is a buffer of exactly its length, so that a read past its end
  // is seen by the sanitizers.
  for (const std::string& text : {std::string(), std::string("00000"), std::string("0000001")}) {
    SCOPED_TRACE("\"" + text + "\"");
    const std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    std::memcpy(exact.get(), text.c_str(), text.size() + 1);
    EXPECT_EQ(TaviRelatorioMFTxt(dump.c_str(), out.c_str(), "Z", exact.get(), "000002"), 7);
    EXPECT_EQ(TaviRelatorioMFRtf(dump.c_str(), out.c_str(), "Z", "000001", exact.get()), 7);
    EXPECT_FALSE(platform::FileExists(out));
  }
}

TEST_F(MfReportsTest, TheIntegrityReportInTextAndInItsBinaryForm) {
  const u16 counts[18] = {3, 0, 3, 1, 0, 1, 3, 1, 4, 0, 0, 0, 1, 0, 1, 0, 0, 0};
  EXPECT_EQ(MfIntegrityText(counts),
            "Comando:\tVerifica a integridade da mem\xF3ria fiscal completa"
            "\r\nC\xE9lulas iniciais:\r\n C\xE9lulas gravadas:\t 3\r\n C\xE9lulas OK:\t 3\r\n C\xE9lulas n\xE3o OK:\t 0\r\n"
            "\r\nC\xE9lulas de n\xFAmero de serie da MFD:\r\n C\xE9lulas gravadas:\t 1\r\n C\xE9lulas OK:\t 1\r\n C\xE9lulas n\xE3o OK:\t 0\r\n"
            "\r\nC\xE9lulas de Reducao:\r\n C\xE9lulas gravadas:\t 4\r\n C\xE9lulas OK:\t 3\r\n C\xE9lulas n\xE3o OK:\t 1\r\n"
            "\r\nC\xE9lulas de leitura da MFD:\r\n C\xE9lulas gravadas:\t 0\r\n C\xE9lulas OK:\t 0\r\n C\xE9lulas n\xE3o OK:\t 0\r\n"
            "\r\nC\xE9lulas de vers\xE3o do software b\xE1sico:\r\n C\xE9lulas gravadas:\t 1\r\n C\xE9lulas OK:\t1\r\n C\xE9lulas n\xE3o OK:\t0\r\n"
            "\r\nC\xE9lulas de Status da MFD:\r\n C\xE9lulas gravadas:\t 0\r\n C\xE9lulas OK:\t0\r\n C\xE9lulas n\xE3o OK:\t0\r\n");
  const std::string record = MfIntegrityRecord(counts);
  ASSERT_EQ(record.size(), 41u);
  EXPECT_EQ(record, std::string("\x06"
                                "\x03\x00\x03\x00\x00\x00"
                                "\x01\x00\x01\x00\x00\x00"
                                "\x04\x00\x03\x00\x01\x00"
                                "\x00\x00\x00\x00\x00\x00"
                                "\x01\x00\x01\x00\x00\x00"
                                "\x00\x00\x00\x00\x00\x00"
                                "\x00\x00\x00\x00", 41));
}

TEST_F(MfReportsTest, TheIntegrityExportCountsTheDumpsCells) {
  const std::string dump = WriteDump("d.mfd", /*damageFirstZ=*/true);
  for (int mode : {0, 2, 1}) {
    const std::string out = dir_.File("integrity" + std::to_string(mode));
    ASSERT_EQ(TaviDLLVerifyMFFileIntegrity(dump.c_str(), out.c_str(), mode), 0);
    const std::string report = ReadFileBytes(out);
    if (mode == 1) {
      ASSERT_EQ(report.size(), 41u);
      EXPECT_EQ(report[0], '\x06');
      EXPECT_EQ(report.substr(37), std::string(4, '\0'));
      EXPECT_EQ(static_cast<u8>(report[1]), 3);     // three identification copies written
      EXPECT_GE(static_cast<u8>(report[17]), 1);    // the damaged Z record is counted as damaged
    } else {
      EXPECT_EQ(report.rfind("Comando:\tVerifica", 0), 0u);
    }
  }
  EXPECT_EQ(TaviDLLVerifyMFFileIntegrity(dir_.File("missing").c_str(), dir_.File("o").c_str(), 0), 17);
  EXPECT_EQ(TaviDLLVerifyMFFileIntegrity(dump.c_str(), dump.c_str(), 0), 17);
}

// A file that holds no fiscal-memory image is no report of one: 17 and no
// output, where it used to count every cell as written and damaged.
TEST_F(MfReportsTest, TheIntegrityExportRefusesAFileThatHoldsNoFiscalMemory) {
  const std::string image = ReadFileBytes(WriteDump("d.mfd"));
  WriteFileBytes(dir_.File("one.mfd"), "x");
  WriteFileBytes(dir_.File("short.mfd"), image.substr(0, 524287));  // one byte short of the image
  WriteFileBytes(dir_.File("text.mfd"), std::string(600000, 'a'));
  // Two GiB of zeros, sparse.
  WriteFileBytes(dir_.File("zeros.mfd"), "");
  ASSERT_EQ(::truncate(dir_.File("zeros.mfd").c_str(), static_cast<off_t>(2) << 30), 0);
  const std::string out = dir_.File("o");
  for (const char* name : {"one.mfd", "short.mfd", "text.mfd", "zeros.mfd"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(TaviDLLVerifyMFFileIntegrity(dir_.File(name).c_str(), out.c_str(), 1), 17);
    EXPECT_FALSE(platform::FileExists(out));
  }
  // An erased image (every cell empty) is a memory, reported with 0.
  WriteFileBytes(dir_.File("erased.mfd"), std::string(524288 + 4096, '\xFF'));
  EXPECT_EQ(TaviDLLVerifyMFFileIntegrity(dir_.File("erased.mfd").c_str(), out.c_str(), 1), 0);
}

}  // namespace
