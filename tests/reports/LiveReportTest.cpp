// The strongest check of the report: receipts run live on the emulated
// printer print documents; the same accepted commands written into a dump
// and reported through the exports print the same documents, whole, by COO
// range and by date.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LiveDump.h"
#include "reports/WinLogger.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "fixtures/DumpBuilder.h"
#include "fixtures/TempDir.h"
#include "support/ScopedCurrentDir.h"
#include "format/DumpGeometry.h"
#include "platform/ModuleState.h"
#include "state/EcfState.h"
#include "reports/ExportContext.h"
#include "tavidrel.h"

namespace {


std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LiveReport : public testsupport::InTempDirTest {
 protected:
  // The live run starts from the load-time values itself.
  void TearDown() override {
    InTempDirTest::TearDown();
    platform::ResetModuleState();
  }

  reporttest::LiveDump Run() { return reporttest::MakeLiveDump(dir_.File("live.mfd"), 3); }

};

TEST_F(LiveReport, TheWholeReportPrintsTheDocumentsOfTheLiveRun) {
  const reporttest::LiveDump day = Run();
  ASSERT_FALSE(day.whole.empty());
  ASSERT_EQ(TaviGeraTxtTotal(day.path.c_str(), dir_.File("whole.txt").c_str()), 0);
  EXPECT_EQ(ReadFile(dir_.File("whole.txt")), day.whole);

  // Every recorded command is replayed once.
  CWinLogger logger;
  g_ExportContext.IdentifyDumpModel(day.path.c_str());
  g_DumpPath = day.path;
  g_DumpOpenReadOnly = 1;
  ASSERT_GE(logger.OpenMfd(), 3u);
  logger.ProcessAll();
  logger.Close();
  EXPECT_EQ(logger.ReplayedCommands(), day.recorded);
}

TEST_F(LiveReport, ACooRangeGivesThoseDocumentsOnly) {
  const reporttest::LiveDump day = Run();
  ASSERT_EQ(day.coos.size(), 3u);
  ASSERT_EQ(TaviGeraTxtPorCOO(day.path.c_str(), dir_.File("two.txt").c_str(), day.user, day.coos[1], day.coos[1]), 0);
  EXPECT_EQ(ReadFile(dir_.File("two.txt")), day.documents[1]);
  ASSERT_EQ(TaviGeraTxtPorCOO(day.path.c_str(), dir_.File("all.txt").c_str(), day.user, day.coos[0], day.coos[2]), 0);
  EXPECT_EQ(ReadFile(dir_.File("all.txt")), day.documents[0] + day.documents[1] + day.documents[2]);

}

TEST_F(LiveReport, ADateRangeOfTheDayGivesEveryDocumentAndAnotherDayNone) {
  const reporttest::LiveDump day = Run();
  ASSERT_EQ(TaviGeraTxtPorData(day.path.c_str(), dir_.File("day.txt").c_str(), "150324", "15/03/2024"), 0);
  EXPECT_EQ(ReadFile(dir_.File("day.txt")), day.whole);
  ASSERT_EQ(TaviGeraTxtPorData(day.path.c_str(), dir_.File("other.txt").c_str(), "160324", "170324"), 0);
  EXPECT_EQ(ReadFile(dir_.File("other.txt")), "");

  char first[11] = {};
  char last[11] = {};
  ASSERT_EQ(TaviFindDateDownloadCOO(day.path.c_str(), day.user, day.coos[0], day.coos[2], first, last), 0);
  EXPECT_STREQ(first, "15/03/2024");
  EXPECT_STREQ(last, "15/03/2024");
}

}  // namespace
