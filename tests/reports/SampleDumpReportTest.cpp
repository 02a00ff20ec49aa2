// The report exports on the scripted sample day: the script run live prints
// its documents; the dump that recorded them, reported whole and by the date
// of the day, prints the same documents (up to the losses of the detail-tape
// format, which NormalizeReplayedText takes out of both texts), and a COO
// date search names the day.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/ShopScript.h"
#include "platform/ModuleState.h"
#include "reports/WinLogger.h"
#include "support/ScopedCurrentDir.h"
#include "support/SampleFiles.h"
#include "tavidrel.h"

namespace {

class SampleDumpReport : public testsupport::InTempDirTest {
 protected:
  void TearDown() override {
    InTempDirTest::TearDown();
    platform::ResetModuleState();
  }

  // Runs the one-day script live into a dump of the temporary directory.
  std::string RunOneDay() {
    testsupport::ShopRunOptions options;
    options.keepDocuments = true;
    const std::string dump = dir_.File("one-day.mfd");
    testsupport::RunScriptFile(std::string(TAVI_SAMPLES_SOURCE) + "/one-day.tvs", dump, options, &result_);
    return dump;
  }

  std::string Report(const std::string& name) {
    return testsupport::NormalizeReplayedText(testsupport::ReadFileBytes(dir_.File(name)));
  }

  testsupport::ShopRunResult result_;
};

TEST_F(SampleDumpReport, WholeAndByDateTheReportPrintsTheLiveDocuments) {
  const std::string dump = RunOneDay();
  const std::string live = testsupport::NormalizeReplayedText(result_.document);
  ASSERT_FALSE(live.empty());
  ASSERT_GE(result_.reductions, 1u);

  ASSERT_EQ(TaviGeraTxtTotal(dump.c_str(), dir_.File("whole.txt").c_str()), 0);
  const std::string whole = Report("whole.txt");
  std::size_t at = 0;
  while (at < live.size() && at < whole.size() && live[at] == whole[at]) ++at;
  EXPECT_TRUE(whole == live) << "live " << live.size() << " bytes, report " << whole.size()
                             << " bytes; first difference at " << at << ":\nlive:   "
                             << live.substr(at > 200 ? at - 200 : 0, 400) << "\nreport: "
                             << whole.substr(at > 200 ? at - 200 : 0, 400);

  // The walk replays every command that the live run recorded.
  EXPECT_NE(testsupport::ReadFileBytes(dir_.File("Tavidrel.log")).find("Fim dos dados"), std::string::npos);

  // The script's day: the same report; the day after: nothing.
  ASSERT_EQ(TaviGeraTxtPorData(dump.c_str(), dir_.File("day.txt").c_str(), "15/03/2024", "15032024"), 0);
  EXPECT_EQ(Report("day.txt"), whole);
  ASSERT_EQ(TaviGeraTxtPorData(dump.c_str(), dir_.File("after.txt").c_str(), "160324", "160324"), 0);
  EXPECT_EQ(Report("after.txt"), "");

  // A COO range gives a run of the whole report: from the head of its first
  // document on, holding its documents and not the ones after.
  ASSERT_EQ(TaviGeraTxtPorCOO(dump.c_str(), dir_.File("coo.txt").c_str(), 1, 2, 3), 0);
  const std::string range = Report("coo.txt");
  ASSERT_FALSE(range.empty());
  const std::size_t from = whole.find(range);
  EXPECT_NE(from, std::string::npos);
  EXPECT_EQ(range.rfind("SUPERMERCADO EXEMPLO LTDA", 0), 0u);
  EXPECT_NE(range.find("COO:000002"), std::string::npos);
  EXPECT_NE(range.find("COO:000003"), std::string::npos);
  EXPECT_EQ(range.find("COO:000001"), std::string::npos);
  EXPECT_EQ(range.find("COO:000004"), std::string::npos);
  EXPECT_LT(range.size(), whole.size());

  // The same dump as RTF holds the head and the closing text.
  ASSERT_EQ(TaviGeraRtfTotal(dump.c_str(), dir_.File("whole.rtf").c_str()), 0);
  const std::string rtf = testsupport::ReadFileBytes(dir_.File("whole.rtf"));
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  EXPECT_EQ(rtf.substr(rtf.size() - 7), "\\par }\n");
}

TEST_F(SampleDumpReport, TheDatesOfTheDaysDocumentsAreFound) {
  const std::string dump = RunOneDay();
  char first[11] = {};
  char last[11] = {};
  char model[21] = {};
  char serial[21] = {};
  ASSERT_EQ(TaviDLLGetPrinterInfoFromPDFMFDFile(dump.c_str(), model, serial), 0);
  model[10] = '\0';  // the 20-character model, blank-padded
  // The first documents of the day (the sample printer's user number is 1);
  // another user has none.
  ASSERT_EQ(TaviFindDateDownloadCOO(dump.c_str(), 1, 1, 3, first, last), 0);
  EXPECT_STREQ(first, "15/03/2024");
  EXPECT_STREQ(last, "15/03/2024");
  EXPECT_EQ(TaviFindDateDownloadCOO(dump.c_str(), 0, 1, 3, first, last), 7);
  EXPECT_STREQ(model, "TV-1000 FI");
}

}  // namespace
