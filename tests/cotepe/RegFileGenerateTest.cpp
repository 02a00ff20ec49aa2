// GenerateFile: the record order of whole files by mode, the settings of a
// call, and files that cannot be created or written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include "RegFileFixture.h"
#include "fixtures/TempDir.h"
#include "platform/ModuleState.h"

namespace cotepetest {
namespace {

class GenerateFileTest : public RegFileTest {
 protected:
  void SetUp() override {
    RegFileTest::SetUp();
    m.reducaoZ_.push_back(MakeZ(11, 2, 110, "20240301", "20240301", "230000", "00000000012345", "00000000000002"));
    m.users_.push_back(MakeUser("11222333000181", "123456789012", 1, "20230110", "090000",
                                "000000000000500000", "ABCDEFGHIJ", "01", "R$", "20230110", "090100"));
    m.SetRange(0, 0, kCotepeRangeDates);
    texts.coo = "000120";
    texts.crz = "000011";
  }

  u32 Generate(u32 mode, const char* model = "RQ-8300 LN KZ", const std::string& path = "out.txt") {
    return m.GenerateFile(path, "LOJA", "RUA A", mode, model, texts, "20240301", "20240331");
  }
  std::vector<std::string> FileLines(const std::string& path = "out.txt") {
    return TestRegManager::SplitLines(TestRegManager::ReadAll(path));
  }
  static std::vector<std::string> Names(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const std::string& line : lines) names.push_back(line.substr(0, 3));
    return names;
  }

  CotepeGenerationTexts texts;
};

TEST_F(GenerateFileTest, RecordOrderOfAWholeFileInBothLayouts) {
  ASSERT_TRUE(m.CreateWorkFiles());
  CotepeWorkFilesGuard guard(m);
  ASSERT_TRUE(m.CloseWorkFiles());
  texts.option = "B";
  for (u32 version : {1u, 2u}) {
    m.SetFileVersion(version);
    ASSERT_EQ(Generate(kCotepeModeBoth), 1u);
    const std::vector<std::string> lines = FileLines();
    // E08 has no device to list; every other record writes its line or
    // its placeholder.
    EXPECT_EQ(Names(lines), (std::vector<std::string>{"E01", "E02", "E03", "E04", "E05", "E06", "E07", "E09", "E10",
                                                      "E11", "E12", "E13", "E14", "E15", "E16", "E17", "E18", "E19",
                                                      "E20", "E21"}))
        << "version " << version;
    // No line is short: in version 1 every line has its record's length;
    // in version 2 the counters add three digits each.
    for (const std::string& line : lines) {
      const u32 record = static_cast<u32>(std::stoi(line.substr(1, 2))) - 1;
      if (version == 1) {
        EXPECT_EQ(line.size(), CotepeRecordLength(record)) << line.substr(0, 3);
      } else {
        EXPECT_GE(line.size(), CotepeRecordLength(record)) << line.substr(0, 3);
        EXPECT_EQ((line.size() - CotepeRecordLength(record)) % 3, 0u) << line.substr(0, 3);
      }
    }
    EXPECT_EQ(m.CounterWidth(), version == 2 ? 9u : 6u);
  }
  // The CAT52 flag drops the placeholders.
  m.SetFileVersion(1);
  m.SetCat52(true);
  ASSERT_EQ(Generate(kCotepeModeDetailTape), 1u);
  EXPECT_EQ(Names(FileLines()), (std::vector<std::string>{"E01", "E02"}));
  EXPECT_EQ(m.CounterWidth(), 6u);  // after a version-2 call
}

TEST_F(GenerateFileTest, RecordsOfEachMode) {
  ASSERT_TRUE(m.CreateWorkFiles());
  CotepeWorkFilesGuard guard(m);
  ASSERT_TRUE(m.CloseWorkFiles());
  const std::vector<std::string> memory = {"E01", "E02", "E04", "E05", "E06", "E07",
                                           "E09", "E10", "E11", "E12", "E13"};
  const std::vector<std::string> tape = {"E01", "E02", "E14", "E15", "E16", "E17", "E18", "E19", "E20", "E21"};
  ASSERT_EQ(Generate(kCotepeModeFiscalMemory), 1u);
  EXPECT_EQ(Names(FileLines()), memory);
  ASSERT_EQ(Generate(kCotepeModeDetailTape), 1u);
  EXPECT_EQ(Names(FileLines()), tape);
  ASSERT_EQ(Generate(7), 1u);  // an unknown mode: E01 and E02 only
  EXPECT_EQ(Names(FileLines()), (std::vector<std::string>{"E01", "E02"}));
}

TEST_F(GenerateFileTest, ScannerFilesAreDatedByTheirReceipts) {
  ASSERT_TRUE(m.CreateWorkFiles());
  CotepeWorkFilesGuard guard(m);
  std::vector<CotepeDocumentRecord> receipts(3);
  const char* dates[] = {"20240305", "20240301", "20240310"};
  for (int i = 0; i < 3; ++i) {
    receipts[i].Reset();
    PutCounter(receipts[i].coo, 200 + i);
    Put(receipts[i].date, dates[i]);
  }
  ASSERT_TRUE(m.WriteWork(kCotepeFileCF, receipts.data(), receipts.size() * sizeof(CotepeDocumentRecord)));
  ASSERT_TRUE(m.CloseWorkFiles());
  ASSERT_EQ(Generate(kCotepeModeScanner), 1u);
  const std::vector<std::string> lines = FileLines();
  EXPECT_EQ(Names(lines), (std::vector<std::string>{"E01", "E02", "E14", "E14", "E14", "E15", "E16"}));
  // "RZ ", the CRZ text twice; the first and the last receipt's dates.
  EXPECT_EQ(lines[0].substr(112, 31), "RZ 000011000011" "2024030520240310");
}

TEST_F(GenerateFileTest, AScannerFileWithoutReceiptsFileHasNoE01) {
  // No work files were made: CF.dat cannot be read.
  ASSERT_EQ(Generate(kCotepeModeScanner), 1u);
  EXPECT_EQ(Names(FileLines()), (std::vector<std::string>{"E02"}));
}

TEST_F(GenerateFileTest, TheE03RequestHoldsForOneCall) {
  struct Case {
    const char* coo;
    const char* option;
    bool e03;
  } cases[] = {
      {"000120", "Bx", true},
      {"000120", nullptr, false},  // not carried over from the call before
      {"000120", "B", true},
      {nullptr, "B", false},       // no COO text: no request either
      {"000120", "b", false},
  };
  for (const Case& c : cases) {
    texts.coo = c.coo;
    texts.option = c.option;
    ASSERT_EQ(Generate(kCotepeModeFiscalMemory), 1u);
    EXPECT_EQ(m.E03Requested(), c.e03) << (c.option ? c.option : "null");
    const std::vector<std::string> names = Names(FileLines());
    EXPECT_EQ(names.size() > 2 && names[2] == "E03", c.e03) << (c.option ? c.option : "null");
  }
}

TEST_F(GenerateFileTest, ModelNamesPickTheirRowByPrefix) {
  struct Case {
    const char* model;
    u32 index;
  } cases[] = {
      {"RQ-7300 LN KZ       ", 11},
      {"RQ-7300 LN KZ II", 11},
      {"RQ-73", 10},  // only the start of a row's name: the index stays
      // The models without a row keep the generators' index 10 (RQ-8300
      // LN KZ, a model with a detail-tape memory).
      {"RQ-9600 LN KZ", 10},
      {"RQ-9800 LN KZ", 10},
      {"RQ-8400 LN KZ", 10},
      {"RQ-5300 LN KZ", 10},
      {"", 10},
  };
  for (const Case& c : cases) {
    m.SetMode(10);
    ASSERT_EQ(Generate(kCotepeModeFiscalMemory, c.model), 1u);
    EXPECT_EQ(m.ModelIndex(), c.index) << c.model;
  }
}

TEST_F(GenerateFileTest, TextsOfTheCall) {
  char name[48] = "AB\x1bXCD\x01" "E";
  const std::string before(name);
  texts.ecfNumber = "";
  texts.grandTotal = "000000000000123456";
  ASSERT_EQ(m.GenerateFile("out.txt", name, "RUA A", kCotepeModeFiscalMemory, "RQ-8300 LN KZ", texts, "2024030",
                           "20240331"),
            1u);
  // The caller's buffer is left as it was; the texts block has the cleaned
  // name; an empty ECF number is "000"; a period text of seven characters
  // is eight blanks.
  EXPECT_EQ(std::string(name), before);
  EXPECT_STREQ(m.FileTexts().name, "AB  CD E");
  EXPECT_STREQ(m.FileTexts().ecfNumber, "000");
  EXPECT_STREQ(m.FileTexts().coo, "000120");
  EXPECT_STREQ(m.FileTexts().grandTotal, "000000000000123456");
  EXPECT_STREQ(m.PeriodStart(), "        ");
  EXPECT_STREQ(m.PeriodEnd(), "20240331");
  // The start of the period is not a date: no E01 line.
  const std::vector<std::string> lines = FileLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].substr(0, 3), "E02");
  EXPECT_EQ(lines[0].substr(72, 40), Pad("AB  CD E", 40));
}

TEST_F(GenerateFileTest, TheIdentificationTakesWhatItLacksFromTheReplay) {
  std::memset(m.mfIdentification_.serialNumber, 0, 20);
  Put(m.replayIdentification_.serialNumber, "REPLAYSERIAL");
  Put(m.replayIdentification_.model, "OTHER MODEL");
  ASSERT_EQ(Generate(kCotepeModeFiscalMemory), 1u);
  const std::string e01 = FileLines().at(0);
  EXPECT_EQ(e01.substr(3, 20), Pad("REPLAYSERIAL", 20));
  EXPECT_EQ(e01.substr(51, 20), Pad("RQ-8300 LN KZ", 20));  // had its own
}

TEST_F(GenerateFileTest, AnOutputThatCannotBeCreatedFailsAndChangesNothing) {
  ASSERT_EQ(Generate(kCotepeModeFiscalMemory), 1u);
  m.SetMode(10);
  const CotepeFileTexts previous = m.FileTexts();
  texts.coo = "000999";
  EXPECT_EQ(Generate(kCotepeModeFiscalMemory, "RQ-7300 LN KZ", "no-such-dir/out.txt"), 0u);
  EXPECT_EQ(std::memcmp(&previous, &m.FileTexts(), sizeof previous), 0);
  EXPECT_EQ(m.ModelIndex(), 10u);
  EXPECT_NE(Log().find("no-such-dir/out.txt"), std::string::npos);

  // The call's input is never replaced.
  testsupport::WriteFileBytes("input.mfd", "dump");
  m.SetInputPaths({"input.mfd"});
  EXPECT_EQ(Generate(kCotepeModeFiscalMemory, "RQ-8300 LN KZ", "input.mfd"), 0u);
  EXPECT_EQ(testsupport::ReadFileBytes("input.mfd"), "dump");
}

TEST_F(GenerateFileTest, AWriteFailureLeavesNoPartialFile) {
  testsupport::WriteFileBytes("out.txt", "old file");
  // Files of this process may not grow past 300 bytes: the third line
  // fails to be written.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 300;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const u32 result = Generate(kCotepeModeFiscalMemory);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  ::signal(SIGXFSZ, SIG_DFL);

  EXPECT_EQ(result, 0u);
  EXPECT_EQ(testsupport::ReadFileBytes("out.txt"), "old file");
  // Nothing but the old file and the log is left in the directory.
  EXPECT_EQ(testsupport::ListDirectory(dir_.Path()), (std::vector<std::string>{"Tavidrel.log", "out.txt"}));
}

TEST_F(GenerateFileTest, ResetsClearTheGenerationAndTheExportsSettings) {
  m.SetFileVersion(2);
  m.SetCat52(true);
  texts.option = "B";
  ASSERT_EQ(Generate(kCotepeModeBoth), 1u);
  m.Reset();
  EXPECT_EQ(m.GenerationMode(), 0u);
  EXPECT_FALSE(m.E03Requested());
  EXPECT_EQ(m.FileTexts().coo[0], '\0');
  EXPECT_EQ(m.RangeValue(1), -1);
  EXPECT_EQ(m.FileVersion(), 2u);  // the export restores its own setting
  platform::ResetModuleState();
  g_RegManager.SetFileVersion(2);
  g_RegManager.SetCat52(true);
  platform::ResetModuleState();
  EXPECT_EQ(g_RegManager.FileVersion(), 1u);
  EXPECT_FALSE(g_RegManager.Cat52());
}

}  // namespace
}  // namespace cotepetest
