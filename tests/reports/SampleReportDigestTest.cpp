// The text and RTF reports of the sample dumps that the build makes, whole and
// by a range, and their tax files (the register file in both layouts and
// groups, Sintegra, SPED, XML), byte for byte: each file's MD5 is kept here.
// A mismatch prints the row's actual digest. The report walk
// is tuned for speed (cached header-text validity, batched output, model
// features resolved once); any change to a single byte of any document shows
// up here first. The samples are made by running their scripts live, which
// the build does the same way every time, so their reports are fixed too.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/Clock.h"
#include "platform/ModuleState.h"
#include "signing/Md5Checksum.h"
#include "sintegra/SintegraManager.h"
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
    // The Sintegra scratch file lies in this test's own directory: other
    // tests write theirs at the same time.
    workFile_ = g_SintegraManager.workFilePath;
    g_SintegraManager.workFilePath = dir_.File("VI.dat");
    // The register file carries the time it was made (E11): a fixed one.
    previousNow_ = platform::SetNowHook([] { return std::int64_t{1711548000}; });  // 27/03/2024 14:00:00 UTC
  }
  void TearDown() override {
    platform::SetNowHook(previousNow_);
    g_SintegraManager.workFilePath = workFile_;
    platform::ResetModuleState();
    InTempDirTest::TearDown();
  }
  std::string workFile_;
  platform::NowHook previousNow_;
};

TEST_P(SampleReportDigest, IsByteForByteTheKnownReport) {
  const DigestCase& c = GetParam();
  // A copy: a mapped dump is locked for its reader, and other tests read the
  // same samples at the same time.
  const std::string dump = dir_.File(c.sample);
  testsupport::WriteFileBytes(dump, testsupport::ReadFileBytes(std::string(TAVI_SAMPLES_BUILT) + "/" + c.sample));
  const std::string out = dir_.File("report");
  ASSERT_EQ(c.report(dump.c_str(), out.c_str()), 0);
  // On a mismatch the message names the row and its actual digest, so that
  // a change meant to alter the samples can take the new value at once.
  const std::string actual = CMD5Checksum::DigestFilePath(out.c_str());
  EXPECT_EQ(actual, c.md5) << "row " << c.name << ": actual digest \"" << actual << "\"";
}

// The register file of a period with the identification texts left empty
// (the replay's values stand), in the fixed and the appended layout.
template <auto Export>
int RegisterFile(const char* dump, const char* out, const char* from, const char* to, const char* group) {
  return Export(dump, out, from, to, "", "", "", group, "", "", "", "", "", "", "", "", "", "", "", "", "");
}

int SintegraOf(const char* dump, const char* out, int month) {
  return TaviGeraSintegra(dump, out, 2024, month, "LOJA EXEMPLO", "RUA DAS FLORES", 42, "", "CENTRO", "01234-567",
                          "SAO PAULO", "(11) 5555-1234", "", "JOSE", 63);
}

int SpedOf(const char* dump, const char* out, const char* from, const char* to) {
  return TaviGeraSpedFiscalCompleto(dump, out, from, to, 'T', "5102", "", "65", "300", "LOJA DE TESTE", "3550308");
}

#define TAVI_REGISTER_ROWS(prefix, sample, from, to, fixed1, fixed2, appended1, appended2)                       \
  {prefix "RegisterGroup1", sample,                                                                             \
   [](const char* d, const char* o) { return RegisterFile<TaviGeraRegistrosTipoE>(d, o, from, to, "1"); }, fixed1}, \
  {prefix "RegisterGroup2", sample,                                                                             \
   [](const char* d, const char* o) { return RegisterFile<TaviGeraRegistrosTipoE>(d, o, from, to, "2"); }, fixed2}, \
  {prefix "RegisterV2Group1", sample,                                                                           \
   [](const char* d, const char* o) { return RegisterFile<TaviGeraRegistrosTipoE_V2>(d, o, from, to, "1"); },     \
   appended1},                                                                                                  \
  {prefix "RegisterV2Group2", sample,                                                                           \
   [](const char* d, const char* o) { return RegisterFile<TaviGeraRegistrosTipoE_V2>(d, o, from, to, "2"); },     \
   appended2}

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
    // The tax files of the three samples: register file, Sintegra, SPED and
    // XML. The linear form has no Sintegra or SPED file (it is refused).
    TAVI_REGISTER_ROWS("OneDay", "one-day.mfd", "150324", "150324",
                       "de3b7061db1c7f58e0526add53c1f105", "d95e5b0f07a0a67a7e5425176d072a56",
                       "1a4081eb8227fc6ecb0c8728532d0fc7", "86a57009a6b8defa4ad7960a91d9c11a"),
    TAVI_REGISTER_ROWS("Month", "month.mfd", "010324", "300324",
                       "ec92a766a561a0e409e1561e85e94e3c", "a212b0c18f89fe9a3d2cb77acff8ace0",
                       "664438bf98333b23a894260e2337c970", "b48614025a8e42123f68af7a6479071c"),
    TAVI_REGISTER_ROWS("LinearDay", "linear-day.mfd", "180324", "180324",
                       "3065012862a3b5d3e94bae94ee5be075", "986208e7e9ec55b207fce5578b0e3ae3",
                       "ded3fbade5f71959bf1cfd9d48531a6d", "4d804163b3380250bcd1e387dfcbe7b5"),
    {"OneDaySintegra", "one-day.mfd", [](const char* d, const char* o) { return SintegraOf(d, o, 3); },
     "993b9bf68f6af07271d205911e864b07"},
    {"MonthSintegra", "month.mfd", [](const char* d, const char* o) { return SintegraOf(d, o, 3); },
     "6c57f061d7219af356bfb2f43238036c"},
    {"OneDaySped", "one-day.mfd", [](const char* d, const char* o) { return SpedOf(d, o, "150324", "150324"); },
     "04c2495334a2d4fbcd8b2e9b9188291c"},
    {"MonthSped", "month.mfd", [](const char* d, const char* o) { return SpedOf(d, o, "010324", "300324"); },
     "6e9f46ff365f39a215e1f2153a6b1d6b"},
    {"OneDayXml", "one-day.mfd", TaviGeraXmlTotal, "c35cc37aa998071fbd9889f19322126e"},
    {"MonthXml", "month.mfd", TaviGeraXmlTotal, "66d559c33ae1f4a19c60fed6e1c53a94"},
    {"LinearDayXml", "linear-day.mfd", TaviGeraXmlTotal, "5fb1598a02a6a4b90c7f8ab15b11aed9"},
};

INSTANTIATE_TEST_SUITE_P(Samples, SampleReportDigest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DigestCase>& i) { return std::string(i.param.name); });

}  // namespace
