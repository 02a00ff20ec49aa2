/*
 * Drives the log and progress writers and compares the bytes they leave on disk with the exact
 * text expected. The fixture resets the module state around each test and restores the working
 * directory afterwards. Log messages need no preparation, but a progress file appears only once
 * MakeProgressFolder has run; without it the title, time and observer still work.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fixtures/TempDir.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/ModuleState.h"
#include "reports/LogFiles.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;

// The log and progress files are named relative to the current directory:
// each test runs in a fresh one.
class LogFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetModuleState();
    // Must come before chdir: TearDown returns to the directory saved here.
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
  }
  void TearDown() override {
    // TearDown runs before the members are destroyed, so the process has left the directory by the
    // time dir_ goes.
    ASSERT_EQ(chdir(previous_), 0);
    platform::ResetModuleState();
  }
  void MakeProgressFolder() { ASSERT_EQ(mkdir("Arquivos de Trabalho", 0755), 0); }
  static std::string ProgressFile() { return ReadFileBytes(kProgressFileName); }

  TempDir dir_;
  char previous_[4096];
};

TEST_F(LogFilesTest, MessagesGetCrLfLineEndsAndThreeEmptyLinesInCodePage1252) {
  // The inner LF becomes CR LF, and three CR LF pairs follow the text: the first ends its line,
  // the other two leave blank lines.
  AppendLogMessage("A\nB");
  EXPECT_EQ(ReadFileBytes(kLogFileName), "A\r\nB\r\n\r\n\r\n");
  AppendLogMessage("Setor danificado: p\xC3\xA1gina 12");   // UTF-8 "á"
  // E7 opens a three-byte UTF-8 sequence but E3 cannot continue one, so the text is not UTF-8 and
  // its bytes pass unchanged.
  AppendLogMessage("MFD \xE7\xE3o");   // already code page 1252
  EXPECT_EQ(ReadFileBytes(kLogFileName),
            "A\r\nB\r\n\r\n\r\n"
            "Setor danificado: p\xE1gina 12\r\n\r\n\r\n"
            "MFD \xE7\xE3o\r\n\r\n\r\n");
}

TEST_F(LogFilesTest, AWalkStartsTheLogAfreshWithItsFirstText) {
  AppendLogMessage("old message");
  StartWalkLog();
  EXPECT_EQ(ReadFileBytes(kLogFileName), "Recupera\xE7\xE3o dos dados da MFD\r\n\r\n");
  AppendLogMessage("x");
  EXPECT_EQ(ReadFileBytes(kLogFileName), "Recupera\xE7\xE3o dos dados da MFD\r\n\r\nx\r\n\r\n\r\n");
}

TEST_F(LogFilesTest, TheLogNeverFollowsASymbolicLink) {
  testsupport::WriteFileBytes("target", "keep");
  ASSERT_EQ(symlink("target", kLogFileName), 0);
  AppendLogMessage("x");
  EXPECT_EQ(ReadFileBytes("target"), "keep");
}

TEST_F(LogFilesTest, MarksGrowTheLineUpTo35CharactersThenItRestartsAsTheTitle) {
  MakeProgressFolder();
  BeginProgress("MFD ");
  EXPECT_EQ(ProgressFile(), "MFD ");
  // 4 title characters and 31 marks make exactly 35, which still fits; the next mark would make
  // 36, so it is dropped and the line returns to the title.
  for (int i = 0; i < 31; ++i) AddProgressMark(".");
  EXPECT_EQ(GetProgressLine(), "MFD " + std::string(31, '.'));
  EXPECT_EQ(ProgressFile().size(), 35u);
  AddProgressMark(".");
  EXPECT_EQ(GetProgressLine(), "MFD ");
  EXPECT_EQ(ProgressFile(), "MFD ");
  AddProgressMark("..");
  EXPECT_EQ(ProgressFile(), "MFD ..");
}

TEST_F(LogFilesTest, WithoutTheFolderNoProgressFileIsWrittenButTheTitleAndTimeAreKept) {
  std::string seen;
  SetProgressObserver([&](const std::string& line) { seen = line; });
  platform::SleepMillis(3);
  BeginProgress("Lendo MFD");
  EXPECT_EQ(GetProgressTitle(), "Lendo MFD");
  EXPECT_EQ(seen, "Lendo MFD");
  EXPECT_GT(GetLastProgressTime(), 0u);
  struct stat st;
  EXPECT_NE(stat("Arquivos de Trabalho", &st), 0);
  EXPECT_TRUE(testsupport::ListDirectory(".").empty());
}

TEST_F(LogFilesTest, ProgressRunsTheFrontEndsMessagePumpAndCutsLongTitles) {
  // The pump runs after the progress file is written, so the folder has to exist for the two calls
  // counted below.
  MakeProgressFolder();
  int pumped = 0;
  SetMessagePump([&] { ++pumped; });
  BeginProgress(std::string(2000, 'T').c_str());
  EXPECT_EQ(GetProgressTitle().size(), kProgressTitleMax);
  AddProgressMark("x");
  EXPECT_EQ(pumped, 2);
}

TEST_F(LogFilesTest, MessageBoxesAreCopiedIntoTheLog) {
  // The log entry is the caption, a colon and the text, converted like other messages: C3 B3
  // becomes F3.
  platform::MessageBox("Mem\xC3\xB3ria fiscal ausente", "Tavidrel", platform::MB_OK);
  EXPECT_EQ(ReadFileBytes(kLogFileName), "Tavidrel: Mem\xF3ria fiscal ausente\r\n\r\n\r\n");
}

}  // namespace
