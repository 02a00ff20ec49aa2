// The text and RTF reports of the sample dumps that the build makes, whole and
// by a range, byte for byte: each report's MD5 is kept here. The report walk
// is tuned for speed (cached header-text validity, batched output, model
// features resolved once); any change to a single byte of any document shows
// up here first. The samples are made by running their scripts live, which
// the build does the same way every time, so their reports are fixed too.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/ModuleState.h"
#include "signing/Md5Checksum.h"
#include "support/ScopedCurrentDir.h"
#include "tavidrel.h"

namespace {

struct DigestCase {
  const char* name;    // test name
  const char* sample;  // dump in the built samples' folder
  std::function<int(const char* dump, const char* out)> report;
  const char* md5;     // of the report file
};

class SampleReportDigest : public testsupport::InTempDirTest, public ::testing::WithParamInterface<DigestCase> {
 protected:
  void SetUp() override {
    InTempDirTest::SetUp();
    platform::ResetModuleState();
  }
  void TearDown() override {
    platform::ResetModuleState();
    InTempDirTest::TearDown();
  }
};

TEST_P(SampleReportDigest, IsByteForByteTheKnownReport) {
  const DigestCase& c = GetParam();
  // A copy: a mapped dump is locked for its reader, and other tests read the
  // same samples at the same time.
  const std::string dump = dir_.File(c.sample);
  testsupport::WriteFileBytes(dump, testsupport::ReadFileBytes(std::string(TAVI_SAMPLES_BUILT) + "/" + c.sample));
  const std::string out = dir_.File("report");
  ASSERT_EQ(c.report(dump.c_str(), out.c_str()), 0);
  EXPECT_EQ(CMD5Checksum::DigestFilePath(out.c_str()), c.md5);
}

const DigestCase kCases[] = {
    {"MonthText", "month.mfd", TaviGeraTxtTotal, "1e9590710fab90499ce78584207e265b"},
    {"MonthRtf", "month.mfd", TaviGeraRtfTotal, "46a90c85426192ebe76d1c49c08bae88"},
    {"OneDayText", "one-day.mfd", TaviGeraTxtTotal, "0418141ee0e5d75eae29e8ed5574dbe7"},
    {"OneDayRtf", "one-day.mfd", TaviGeraRtfTotal, "9fc3e4f44d340a98a00c94913e8c292c"},
    {"LinearDayText", "linear-day.mfd", TaviGeraTxtTotal, "fc42afd72b740a39e98babcb66b78bc4"},
    {"LinearDayRtf", "linear-day.mfd", TaviGeraRtfTotal, "409306d392ea3a2904cfb6ed0620837d"},
    {"VariedDaysText", "varied-days.mfd", TaviGeraTxtTotal, "485a975b2960d3a6ccb354c698b8cc23"},
    {"VariedDaysRtf", "varied-days.mfd", TaviGeraRtfTotal, "7f0cf6079d3f1d62a703b0bbb962ed6f"},
    {"VariedDaysPastMidnightText", "varied-days.mfd",
     [](const char* d, const char* o) { return TaviGeraTxtPorData(d, o, "11/04/24", "12/04/24"); },
     "0347f19b6ad54cf059b27714b6013543"},
    {"MonthOneDayText", "month.mfd",
     [](const char* d, const char* o) { return TaviGeraTxtPorData(d, o, "15/03/24", "15/03/24"); },
     "0dad88c856de6912c8d52b89ecce5236"},
    {"MonthThreeDaysRtf", "month.mfd",
     [](const char* d, const char* o) { return TaviGeraRtfPorData(d, o, "10/03/24", "12/03/24"); },
     "1987541c1141c0423feb925bf22ec2d7"},
    {"MonthCooRangeText", "month.mfd",
     [](const char* d, const char* o) { return TaviGeraTxtPorCOO(d, o, 1, 100, 900); },
     "1ba7ab8f572fc7bddbc715ce1104bbb1"},
    {"MonthCooRangeRtf", "month.mfd",
     [](const char* d, const char* o) { return TaviGeraRtfPorCOO(d, o, 1, 5000, 5100); },
     "07d5c6f91e13ef5fee26fa2e226e8c37"},
};

INSTANTIATE_TEST_SUITE_P(Samples, SampleReportDigest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DigestCase>& i) { return std::string(i.param.name); });

}  // namespace
