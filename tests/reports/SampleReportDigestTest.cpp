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
    {"MonthText", "month.mfd", TaviGeraTxtTotal, "a340658e23ecfc22f1c01ebaa4ac0e62"},
    {"MonthRtf", "month.mfd", TaviGeraRtfTotal, "90fa6c2a418e35193376bc4ff64033e9"},
    {"OneDayText", "one-day.mfd", TaviGeraTxtTotal, "192199849a50b19bbbfe461f2c9270b2"},
    {"OneDayRtf", "one-day.mfd", TaviGeraRtfTotal, "f8959b1f6a00c1c11f3e90263208c7d5"},
    {"LinearDayText", "linear-day.mfd", TaviGeraTxtTotal, "fc42afd72b740a39e98babcb66b78bc4"},
    {"LinearDayRtf", "linear-day.mfd", TaviGeraRtfTotal, "409306d392ea3a2904cfb6ed0620837d"},
    {"MonthOneDayText", "month.mfd",
     [](const char* d, const char* o) { return TaviGeraTxtPorData(d, o, "15/03/24", "15/03/24"); },
     "61daf60d7d69d59d389d9de3c0f68e5a"},
    {"MonthThreeDaysRtf", "month.mfd",
     [](const char* d, const char* o) { return TaviGeraRtfPorData(d, o, "10/03/24", "12/03/24"); },
     "981ec060acb4439bd7d025fd679869aa"},
    {"MonthCooRangeText", "month.mfd",
     [](const char* d, const char* o) { return TaviGeraTxtPorCOO(d, o, 0, 100, 900); },
     "f73eac88c1eb0b8159d6caf93ca00658"},
    {"MonthCooRangeRtf", "month.mfd",
     [](const char* d, const char* o) { return TaviGeraRtfPorCOO(d, o, 0, 5000, 5100); },
     "07d5c6f91e13ef5fee26fa2e226e8c37"},
};

INSTANTIATE_TEST_SUITE_P(Samples, SampleReportDigest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DigestCase>& i) { return std::string(i.param.name); });

}  // namespace
