// The fiscal-memory and reduced reports of the sample dumps that the build
// makes from the scripts in samples/: the reading document lists the Z
// records that the fiscal memory holds, with the period's gross sale, and
// the linear sample is rendered in its reduced form.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fiscalmemory/EmulatedMf.h"
#include "fiscalmemory/MfRecords.h"
#include "fixtures/TempDir.h"
#include "format/DumpGeometry.h"
#include "format/EcfTime.h"
#include "format/Int96.h"
#include "format/MapFile.h"
#include "platform/ModuleState.h"
#include "support/RecordingMessageSink.h"
#include "tavidrel.h"

namespace {

using testsupport::ReadFileBytes;

std::string BuiltSample(const std::string& name) { return std::string(TAVI_SAMPLES_BUILT) + "/" + name; }

struct ZLine {
  u16 crz;
  u32 cro;
  u32 coo;
  u32 time;
  Int96 gt;
};

// The Z records of a dump's fiscal memory, read slot by slot.
std::vector<ZLine> ZRecords(const std::string& dump) {
  std::vector<ZLine> out;
  g_DumpPath = dump;
  g_DumpFile.Close();
  if (!g_DumpFile.Open(dump.c_str(), TRUE)) return out;
  EmulatedMf mf;
  mf.Open();
  for (u16 i = 0; i < EmulatedMf::RecordAreaSlots(); ++i) {
    MfRecord r;
    const u32 result = mf.ReadReducaoZ(&r, i);
    if (result == kMfEmpty) break;
    if (result == kMfRead && r.GetKind() == kMfKindReducaoZ) {
      out.push_back({r.GetCrz(), r.cro, r.coo, r.GetTimeSeconds(), r.gt});
    }
  }
  mf.image.Detach();
  g_DumpFile.Close();
  return out;
}

std::string ZLineText(const ZLine& z) {
  char when[PackedDateTime::kTextSize];
  PackedDateTime(EcfTime(z.time)).Format(when);
  char line[96];
  std::snprintf(line, sizeof line, "%.4d  %.3d   %06lu          %s", z.crz, static_cast<int>(z.cro),
                static_cast<unsigned long>(z.coo), when);
  return line;
}

// The period's gross sale line holds gross (whatever the currency symbol).
bool HasPeriodGross(const std::string& text, const Int96& gross) {
  const std::string head = "\r\nTotal do per\xEDodo:\r\nVenda Bruta (";
  const std::size_t at = text.find(head);
  if (at == std::string::npos) return false;
  char amount[Int96::FormatBufferSize(18)];
  const std::string tail = std::string("$)             ") + gross.Format(amount, '.', 18) + "\r\n";
  return text.compare(at + head.size() + 2, tail.size(), tail) == 0;
}

class SampleReports : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetModuleState(); }
  void TearDown() override { platform::ResetModuleState(); }
  // A copy of a built sample: a mapped dump is locked for its reader, and
  // other tests read the same samples at the same time.
  std::string Sample(const std::string& name) {
    const std::string copy = dir_.File(name);
    if (copies_.insert(name).second) testsupport::WriteFileBytes(copy, ReadFileBytes(BuiltSample(name)));
    return copy;
  }
  testsupport::TempDir dir_;
  std::set<std::string> copies_;
};

TEST_F(SampleReports, TheReadingOfTheMonthByZRangeListsEveryReductionWithThePeriodsGrossSale) {
  const std::vector<ZLine> z = ZRecords(Sample("month.mfd"));
  ASSERT_EQ(z.size(), 30u);
  const std::string out = dir_.File("month-lmf.txt");
  char last[16];
  std::snprintf(last, sizeof last, "00%04u", static_cast<unsigned>(z.back().crz));
  ASSERT_EQ(TaviRelatorioMFTxt(Sample("month.mfd").c_str(), out.c_str(), "Z", "000001", last), 0);
  const std::string text = ReadFileBytes(out);
  for (const ZLine& r : z) EXPECT_NE(text.find(ZLineText(r)), std::string::npos) << r.crz;
  // Newest first.
  EXPECT_LT(text.find(ZLineText(z.back())), text.find(ZLineText(z.front())));
  // The period's gross sale is the last grand total: the first reduction
  // follows the registration of the user.
  EXPECT_TRUE(HasPeriodGross(text, z.back().gt));
}

TEST_F(SampleReports, TheReadingByDateCoversTheDaysOfThePeriodOnly) {
  const std::vector<ZLine> z = ZRecords(Sample("month.mfd"));
  ASSERT_EQ(z.size(), 30u);
  // Days 10 to 19 of the month: the reductions of those days.
  char from[16], to[16];
  const PackedDateTime first(EcfTime(z[9].time)), lastDay(EcfTime(z[18].time));
  std::snprintf(from, sizeof from, "%02u%02u%02u", first.day, first.month, first.year % 100);
  std::snprintf(to, sizeof to, "%02u%02u%02u", lastDay.day, lastDay.month, lastDay.year % 100);
  const std::string out = dir_.File("days.txt");
  ASSERT_EQ(TaviRelatorioMFTxt(Sample("month.mfd").c_str(), out.c_str(), "Z", from, to), 0);
  const std::string text = ReadFileBytes(out);
  for (std::size_t i = 0; i < z.size(); ++i) {
    const bool inside = i >= 9 && i <= 18;
    EXPECT_EQ(text.find(ZLineText(z[i])) != std::string::npos, inside) << i;
  }
  EXPECT_TRUE(HasPeriodGross(text, z[18].gt - z[8].gt));
}

TEST_F(SampleReports, TheLinearSampleIsRenderedInItsReducedForm) {
  testsupport::RecordingMessageSink sink;
  const std::string out = dir_.File("linear.txt");
  ASSERT_EQ(TaviGeraTxtTotal(Sample("linear-day.mfd").c_str(), out.c_str()), 0);
  const std::string text = ReadFileBytes(out);
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("      CUPOM FISCAL      \r\n"), 120u);
  // The window's first command (the morning X reading) opens the stream
  // and is not replayed.
  EXPECT_EQ(count("                 LEITURA X\r\n"), 0u);
  EXPECT_EQ(count("                 REDUCAO Z\r\n"), 1u);
  EXPECT_EQ(count("            COMPROVANTE NAO-FISCAL\r\n"), 1u);
}

}  // namespace
