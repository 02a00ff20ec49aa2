// Records E01 and E02: exact lines in both layouts, the range of the file
// by mode and range kind, and the taxpayer's texts.
#include <gtest/gtest.h>

#include "RegFileFixture.h"
#include "format/LibraryVersion.h"
#include "tavidrel.h"

namespace cotepetest {
namespace {

class E01E02Test : public RegFileTest {
 protected:
  void SetUp() override {
    RegFileTest::SetUp();
    // Five reductions, CRZ 10 to 14, of 27/02 to 02/03/2024.
    const char* dates[] = {"20240227", "20240228", "20240229", "20240301", "20240302"};
    for (int i = 0; i < 5; ++i)
      m.reducaoZ_.push_back(MakeZ(10 + i, 2, 100 + 10 * i, dates[i], dates[i], "230000", "00000000012345",
                                  i == 4 ? "00000001234567" : "00000000000001"));
    m.users_.push_back(MakeUser("11222333000181", "123456789012", 1, "20230110", "090000",
                                "000000000000500000", "ABCDEFGHIJ", "01", "R$", "20230110", "090100"));
    CotepeInterventionRecord restart;
    PutCounter(restart.cro, 2);
    Put(restart.date, "20240105");
    Put(restart.time, "080000");
    restart.dataLoss = 'N';
    m.interventions_.push_back(restart);
    m.firstCrz_ = 10;
    m.lastCrz_ = 14;
    Put(m.fileTexts_.crz, "000099");
  }

  // "01.00.00" for version 1.0.0.0: the first three groups of the version
  // export's eight digits.
  static std::string VersionField() {
    char out[10];
    EXPECT_EQ(TaviVersaoDll(out), 0);
    const std::string v(out);
    return v.substr(0, 2) + "." + v.substr(2, 2) + "." + v.substr(4, 2);
  }

  static std::string E01Start() {
    return "E01" + Pad("TV1000012345", 20) + "A" + Pad("ECF-IF", 7) + Pad("TAVIMARK", 20) +
           Pad("RQ-8300 LN KZ", 20)          // fields 2 to 6
           + "01.00.03  " + "20230115" + "101500"  // 7 to 9: the identification's version
           + "001";                          // 10: ECF number
  }
};

TEST_F(E01E02Test, E01OfAFiscalMemoryPeriodInBothLayouts) {
  Period("20240301", "20240331");
  m.SetRange(0, 0, kCotepeRangeDates);
  for (u32 version : {1u, 2u}) {
    m.SetFileVersion(version);
    const std::vector<std::string> lines = m.Lines(&CRegManager::WriteE01);
    ASSERT_EQ(lines.size(), 1u);
    const std::string expected = E01Start() +
                                 "11222333000181"  // 11: CNPJ of the last user (mode 0)
                                 "MF "             // 12
                                 "000013"          // 13: CRZ of Z[3], the first of the period
                                 "000000"          // 14: Z[5] does not exist: zeros
                                 "20240301"        // 15, 16: the period
                                 "20240331" +
                                 VersionField() +  // 17
                                 (version == 2 ? "AC1704 02.00.00" : "AC1704 01.00.00");
    EXPECT_EQ(lines[0], expected) << "version " << version;
    EXPECT_EQ(lines[0].size(), 166u);
  }
  // A = 3 and B = 5 (one past the last reduction of the period).
  EXPECT_EQ(m.RangeValue(0), 3);
  EXPECT_EQ(m.RangeValue(1), 5);
  EXPECT_EQ(m.RangeValue(2), 0);
  EXPECT_EQ(m.RangeValue(3), 4);
}

TEST_F(E01E02Test, E01LibraryVersionComesFromTheBuild) {
  const std::string text = LibraryVersionText();
  EXPECT_EQ(VersionField(), text.substr(0, 2) + "." + text.substr(2, 2) + "." + text.substr(4, 2));
}

TEST_F(E01E02Test, E01RangeByModeAndRangeKind) {
  struct Case {
    const char* what;
    u32 mode, kind;
    bool partial;
    const char* start;
    const char* end;
    u32 first, last;
    const char* fields12to16;
  } cases[] = {
      {"memory, dates", 0, 0, false, "20240301", "20240331", 0, 0, "MF 000013000000" "2024030120240331"},
      // End of memory: before the first reduction there was a restart, so
      // the file runs from the restart to the last reduction.
      {"memory, dates, partial to the end", 0, 0, true, "20240101", "20221231", 0, 0,
       "MF 000000000010" "2024010520240302"},
      {"memory, CRZ numbers", 0, 1, false, "        ", "        ", 11, 13,
       "MF 000011000013" "                "},
      {"detail tape, COO numbers, partial", 1, 1, true, "        ", "        ", 110, 130,
       "MFD000011000013" "2024030120240331"},
      {"both, whole", 2, 2, false, "20240201", "20240229", 0, 0, "TDM000010000014" "2024020120240229"},
      {"both, whole, partial", 2, 2, true, "20240201", "20240229", 0, 0,
       "TDM000010000014" "2024010520240302"},
      {".rfd file", 4, 3, false, "        ", "        ", 0, 0, "RFD000099000099" "                "},
  };
  for (const Case& c : cases) {
    m.generationMode_ = c.mode;
    m.SetRange(c.first, c.last, c.kind);
    m.SetPartialRange(c.partial);
    Period(c.start, c.end);
    const std::vector<std::string> lines = m.Lines(&CRegManager::WriteE01);
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0].substr(112, 31), c.fields12to16) << c.what;
    EXPECT_EQ(lines[0].substr(151), c.mode == 4 ? "PC5207 01.00.00" : "AC1704 01.00.00") << c.what;
  }
}

TEST_F(E01E02Test, E01WithoutReductionsTakesTheCollectorsCrz) {
  m.reducaoZ_.clear();
  m.SetRange(0, 0, kCotepeRangeWhole);
  m.generationMode_ = kCotepeModeDetailTape;
  EXPECT_EQ(m.Lines(&CRegManager::WriteE01).at(0).substr(112, 15), "MFD000010000014");
  m.firstCrz_ = m.lastCrz_ = -1;
  EXPECT_EQ(m.Lines(&CRegManager::WriteE01).at(0).substr(112, 15), "MFD000000000000");
}

TEST_F(E01E02Test, E01IsNotWrittenForAnInvalidPeriod) {
  m.SetRange(0, 0, kCotepeRangeDates);
  Period("        ", "20240331");
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE01).empty());
  EXPECT_EQ(m.WriteE01(), 0u);
}

TEST_F(E01E02Test, E02OfTheLastTaxpayerWithCleanedTexts) {
  Period("20240301", "20240331");
  m.SetRange(0, 0, kCotepeRangeDates);
  m.Lines(&CRegManager::WriteE01);  // B = 5: the grand total is Z[4]'s
  // ESC '!' and its parameter disappear; 0x82 (code page 850) is 0xE9.
  Put(m.fileTexts_.name, "LOJA\x1b!\x08 CAF\x82");
  Put(m.fileTexts_.address, "RUA A, 1\r\nCENTRO");
  m.mfIdentification_.lastDocumentTime = EcfTime(1709404200u);  // 02/03/2024 18:30:00
  for (u32 version : {1u, 2u}) {
    m.SetFileVersion(version);
    const std::vector<std::string> lines = m.Lines(&CRegManager::WriteE02);
    ASSERT_EQ(lines.size(), 1u);
    const std::string expected = "E02" + Pad("TV1000012345", 20) + "A" + Pad("RQ-8300 LN KZ", 20) +
                                 "11222333000181" +                 // 5: last user's CNPJ
                                 Pad("123456789012", 14) +          // 6: its IE
                                 Pad("LOJA CAF\xE9", 40) +          // 7
                                 Pad("RUA A, 1  CENTRO", 120) +     // 8
                                 "20240302" "183000" +              // 9, 10: last document
                                 "000001" +                         // 11: CRO of the registration
                                 "000000" "000000012345" +          // 12: Z[4]'s grand total
                                 "01";                              // 13
    EXPECT_EQ(lines[0], expected) << "version " << version;
  }
}

TEST_F(E01E02Test, E02WithoutUsersOrGrandTotal) {
  m.users_.clear();
  std::memset(m.mfIdentification_.grandTotal, 0, sizeof m.mfIdentification_.grandTotal);
  Put(m.currentTaxpayer_.ie, "7654321");
  m.generationMode_ = kCotepeModeDetailTape;
  const std::string line = m.Lines(&CRegManager::WriteE02).at(0);
  ASSERT_EQ(line.size(), 272u);
  EXPECT_EQ(line.substr(44, 28), "12345678000195" + Pad("7654321", 14));
  EXPECT_EQ(line.substr(232), "        " "      " "000000" "000000000000000000" "01");
}

TEST_F(E01E02Test, E02RegistrationTimeWhenNoDocumentWasDated) {
  m.mfIdentification_.lastDocumentTime = EcfTime(0u);
  m.generationMode_ = kCotepeModeScanner;
  const std::string line = m.Lines(&CRegManager::WriteE02).at(0);
  EXPECT_EQ(line.substr(232, 14), "20230110" "090000");
  // Outside mode 0 the grand total is the identification's.
  EXPECT_EQ(line.substr(252, 18), "000000000012345600");
}

TEST_F(E01E02Test, E02CarriesOneIeTheLastUsersInBothLayouts) {
  // Mode 1 with users: the current taxpayer's IE gives way to the last
  // user's; a version-2 line has one IE field, not two.
  m.generationMode_ = kCotepeModeDetailTape;
  Put(m.currentTaxpayer_.ie, "999");
  for (u32 version : {1u, 2u}) {
    m.SetFileVersion(version);
    const std::string line = m.Lines(&CRegManager::WriteE02).at(0);
    EXPECT_EQ(line.size(), 272u) << version;
    EXPECT_EQ(line.substr(44, 28), "12345678000195" + Pad("123456789012", 14)) << version;
  }
}

}  // namespace
}  // namespace cotepetest
