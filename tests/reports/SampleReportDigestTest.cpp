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
    // The tax files of the three samples: register file, Sintegra, SPED and
    // XML. The linear form has no Sintegra or SPED file (it is refused).
    // The varied-days sample's tax files cover its month, April 2024.
    TAVI_REGISTER_ROWS("OneDay", "one-day.mfd", "150324", "150324",
                       "426dc26e57ec58dac148fa68a440ecf7", "764fe3b185f454a63e71583c5bac1207",
                       "d1585ae6e25ca289e54410d149028c7d", "859ff3900e0ffde1de94da86b1849058"),
    TAVI_REGISTER_ROWS("Month", "month.mfd", "010324", "300324",
                       "ad184e1e6ed19e80a04cdbf70c7a666d", "e8849874236ad27e9dbeb8c9d1c3b2e4",
                       "edd347ec101d1226a05a056231b250be", "1af5e67c60343ffb6d76564fa837b190"),
    TAVI_REGISTER_ROWS("LinearDay", "linear-day.mfd", "180324", "180324",
                       "1f585112ef6ace786fb0614a2ce32ef4", "e4cc34270db3571f3fe9393e8b8274cb",
                       "181a8a64f7753794005304c989991670", "035613d1f13ead44bf357c1ae2be4fd1"),
    TAVI_REGISTER_ROWS("VariedDays", "varied-days.mfd", "010424", "300424",
                       "1e58244ac16462935e4d829a0c55961c", "882fd341139aa73a4e711dacae98f75f",
                       "ab2e3d963efdf2033aae6470a9e3f1e9", "6b3ec5b35051c9fe583faabbc2a61818"),
    {"VariedDaysSintegra", "varied-days.mfd", [](const char* d, const char* o) { return SintegraOf(d, o, 4); },
     "342c8a976c20041d095538fd97085395"},
    {"VariedDaysSped", "varied-days.mfd",
     [](const char* d, const char* o) { return SpedOf(d, o, "010424", "300424"); },
     "4281613b27a897ca622eec20f0f3568a"},
    {"VariedDaysXml", "varied-days.mfd", TaviGeraXmlTotal, "75f0675028739892434001ef273cdddd"},
    {"OneDaySintegra", "one-day.mfd", [](const char* d, const char* o) { return SintegraOf(d, o, 3); },
     "8611c07481d0a869d9fed2e8aff40abd"},
    {"MonthSintegra", "month.mfd", [](const char* d, const char* o) { return SintegraOf(d, o, 3); },
     "45aeb369ae6e721626aa1e24e8f69e44"},
    {"OneDaySped", "one-day.mfd", [](const char* d, const char* o) { return SpedOf(d, o, "150324", "150324"); },
     "5c2eda0c3fb42f2c9c4fb76f689b32e7"},
    {"MonthSped", "month.mfd", [](const char* d, const char* o) { return SpedOf(d, o, "010324", "300324"); },
     "c5febaafeaa492255debc2e13942a4d4"},
    {"OneDayXml", "one-day.mfd", TaviGeraXmlTotal, "c35cc37aa998071fbd9889f19322126e"},
    {"MonthXml", "month.mfd", TaviGeraXmlTotal, "66d559c33ae1f4a19c60fed6e1c53a94"},
    {"LinearDayXml", "linear-day.mfd", TaviGeraXmlTotal, "5fb1598a02a6a4b90c7f8ab15b11aed9"},
};

INSTANTIATE_TEST_SUITE_P(Samples, SampleReportDigest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DigestCase>& i) { return std::string(i.param.name); });

}  // namespace
