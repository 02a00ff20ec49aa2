// The day walk's section search resumes where the last day's search stopped,
// and the days after the tape's last section are not replayed once they
// repeat. Neither may change a byte: each row makes a dump, writes the
// register file, the SPED file and the Sintegra file of a period with the
// resumed walk and with the walk that searches every day from the first
// section and replays every day, and compares the files and the walk logs.
// Then the two ends of the walk's day test, within the period and at the
// edges of the Sintegra month and of the SPED period.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cotepe/RegLogger.h"
#include "cotepe/RegManager.h"
#include "fixtures/FiscalMemoryImageBuilder.h"
#include "fixtures/ShopScript.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "mfd/MfdPageCursor.h"
#include "platform/Clock.h"
#include "platform/ModuleState.h"
#include "reports/DayWalk.h"
#include "reports/LoggerOpen.h"
#include "reports/WinLogger.h"
#include "sintegra/SintegraManager.h"
#include "support/ScopedCurrentDir.h"
#include "support/TaxFilesTestSupport.h"
#include "tavidrel.h"

namespace {

const char kSale[] =
    "08:00:00 open\n"
    "08:00:10 sell 7891000100103 \"ARROZ 5KG\" 01 2 12.50\n"
    "08:00:20 sell SRV01 \"CONSERTO\" 04 1 30.00 10%\n"
    "08:00:30 discount 1.00\n"
    "08:00:40 pay 01 60.00\n"
    "08:00:50 close \"CPF: 987.654.321-00\"\n"
    "08:10:00 open\n"
    "08:10:10 sell 789 \"FEIJAO\" 02 1 8.00\n"
    "08:10:15 subtotal\n"
    "08:10:17 total\n"
    "08:10:20 pay 01 8.00\n"
    "08:10:30 close\n"
    "09:00:00 x\n"
    "20:00:00 z\n";

// Days 15, 16 and 17 of March 2024, each with two receipts, an X and a Z.
std::string ThreeDays() {
  std::string s;
  for (const char* day : {"15", "16", "17"}) s += std::string("day ") + day + "/03/2024\n" + kSale;
  return s;
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

class DayWalkResume : public testsupport::InTempDirTest {
 protected:
  void SetUp() override {
    InTempDirTest::SetUp();
    platform::ResetModuleState();
    workFile_ = g_SintegraManager.workFilePath;
    g_SintegraManager.workFilePath = dir_.File("VI.dat");
    // The register file carries the time it was made: one fixed time for
    // both walks.
    previousNow_ = platform::SetNowHook([] { return std::int64_t{1711548000}; });
  }
  void TearDown() override {
    platform::SetNowHook(previousNow_);
    g_DayWalkFromFirstSection = 0;
    g_SintegraManager.workFilePath = workFile_;
    platform::ResetModuleState();
    InTempDirTest::TearDown();
  }

  // The script run live into a dump; shift moves the times of the commands
  // from command index from on by that many seconds (a clock set back).
  // unrecorded: the commands run live before the dump's first section.
  std::string Make(const std::string& script, const std::string& name, std::size_t from = 0, i64 shift = 0,
                   std::size_t unrecorded = 0) {
    std::vector<testsupport::ScriptCommand> commands;
    testsupport::ScriptError bad;
    EXPECT_TRUE(testsupport::ParseShopScript(script, &commands, &bad)) << bad.Text();
    for (std::size_t i = from; shift != 0 && i < commands.size(); ++i) {
      commands[i].time = EcfTime(static_cast<u32>(static_cast<i64>(commands[i].time.value) + shift));
    }
    testsupport::ShopRunOptions options;
    options.unrecordedCommands = unrecorded;
    testsupport::ShopRunResult result;
    std::string error;
    const std::string dump = dir_.File(name);
    EXPECT_TRUE(testsupport::RunShopScript(commands, dump, options, &result, &error)) << error;
    for (const testsupport::ShopRefusal& r : result.refusals) ADD_FAILURE() << "line " << r.line << ": " << r.reply;
    platform::ResetModuleState();
    return dump;
  }

  // The pages on which the dump's sections start.
  std::vector<u32> SectionPages(const std::string& dump) {
    std::vector<u32> pages;
    std::unique_ptr<CWinLogger> reader(new CWinLogger());
    g_DumpPath = dump;
    EXPECT_EQ(OpenLoggerMemory(*reader), kLoggerOpened);
    reader->mfdMemory.SeekSection(0, nullptr, nullptr);
    while (reader->mfdMemory.FindNextSection(nullptr, nullptr) == kMfdReadSectionStart) {
      pages.push_back(reader->mfdMemory.GetReaderPage());
    }
    reader->Close();
    ReleaseEmulationHead();
    platform::ResetModuleState();
    return pages;
  }

  // A copy of dump with byte at of page changed; resealed, the page still
  // checks out (only its contents are wrong), else it reads as damaged.
  std::string Damage(const std::string& dump, u32 page, u32 at, bool reseal, const std::string& name) {
    std::string bytes = testsupport::ReadFileBytes(dump);
    u8* p = reinterpret_cast<u8*>(&bytes[static_cast<std::size_t>(kDefaultMfImageSize) + page * 256u]);
    p[at] = static_cast<u8>(p[at] ^ 0x5A);
    if (reseal) {
      const u16 crc = testsupport::TestCrc16Kermit(p, 254);
      p[254] = static_cast<u8>(crc);
      p[255] = static_cast<u8>(crc >> 8);
    }
    const std::string path = dir_.File(name);
    testsupport::WriteFileBytes(path, bytes);
    return path;
  }

  // The three files of the period and the log of each walk, one after the
  // other, as bytes.
  std::string Files(const std::string& dump, const char* from, const char* to, int month) {
    std::string all;
    const auto take = [&](const char* what, int code) {
      all += std::string("== ") + what + " " + std::to_string(code) + "\n";
      all += testsupport::ReadFileBytes(dir_.File("out.txt")) + "\n-- log\n" + Log();
      platform::ResetModuleState();
      g_SintegraManager.workFilePath = dir_.File("VI.dat");
    };
    const std::string out = dir_.File("out.txt");
    take("register", TaviGeraRegistrosTipoE(dump.c_str(), out.c_str(), from, to, "", "", "", "2", "", "", "", "",
                                            "", "", "", "", "", "", "", "", ""));
    take("sped", TaviGeraSpedFiscalCompleto(dump.c_str(), out.c_str(), from, to, 'T', "5102", "", "65", "300",
                                            "LOJA DE TESTE", "3550308"));
    take("sintegra", TaviGeraSintegra(dump.c_str(), out.c_str(), 2024, month, "LOJA", "RUA", 1, "", "CENTRO",
                                      "01234-567", "SAO PAULO", "", "", "JOSE", 63));
    return all;
  }

  std::string workFile_;
  platform::NowHook previousNow_;
};

TEST_F(DayWalkResume, TheResumedWalkWritesWhatTheWalkFromTheFirstSectionWrites) {
  const std::string three = Make(ThreeDays(), "three.mfd");
  const std::vector<u32> pages = SectionPages(three);
  ASSERT_GE(pages.size(), 3u);
  // The commands of the third day (after the second day's Z and the record
  // that follows it) two days earlier: its section's time runs backwards.
  std::vector<testsupport::ScriptCommand> parsed;
  testsupport::ScriptError bad;
  ASSERT_TRUE(testsupport::ParseShopScript(ThreeDays(), &parsed, &bad));
  const std::size_t thirdDay = 2 * parsed.size() / 3;

  struct Case {
    const char* what;
    std::function<std::string()> dump;
    const char *from, *to;
    int month;
  } cases[] = {
      {"three days, the period around them", [&] { return three; }, "130324", "200324", 3},
      {"a clock set back: the third day's section earlier than the second's",
       [&] { return Make(ThreeDays(), "back.mfd", thirdDay, -2 * 86400); }, "130324", "200324", 3},
      {"a damaged page inside the first day's section",
       [&] { return Damage(three, pages[0] + 1, 40, false, "page.mfd"); }, "140324", "180324", 3},
      {"a damaged snapshot, rebuilt from the section before",
       [&] { return Damage(three, pages[1], 27, true, "snapshot.mfd"); }, "150324", "190324", 3},
      {"the end of the data: the period ends on the last day", [&] { return three; }, "150324", "170324", 3},
      {"a period far past the end of the data", [&] { return three; }, "160324", "150924", 3},
      {"a damaged snapshot and a period far past the end",
       [&] { return Damage(three, pages[2], 27, true, "late.mfd"); }, "150324", "150624", 3},
      {"a period that starts after the last section", [&] { return three; }, "200324", "200424", 4},
      {"the last section's header and snapshot damaged: every later day finds it and rebuilds it",
       [&] { return Damage(Damage(three, pages.back(), 8, true, "header.mfd"), pages.back(), 27, true, "header.mfd"); },
       "150324", "150624", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dump = c.dump();
    g_DayWalkFromFirstSection = 1;
    const std::string fromStart = Files(dump, c.from, c.to, c.month);
    g_DayWalkFromFirstSection = 0;
    const std::string resumed = Files(dump, c.from, c.to, c.month);
    // On a difference, where it starts (the files are long).
    std::size_t at = 0;
    while (at < resumed.size() && at < fromStart.size() && resumed[at] == fromStart[at]) ++at;
    EXPECT_TRUE(resumed == fromStart) << "they differ from byte " << at << ": resumed \""
                                      << resumed.substr(at < 200 ? 0 : at - 200, 400) << "\" from the first section \""
                                      << fromStart.substr(at < 200 ? 0 : at - 200, 400) << "\"";
    // Not a comparison of two empty files.
    EXPECT_NE(fromStart.find("E01"), std::string::npos);
    EXPECT_NE(fromStart.find("|0000|"), std::string::npos);
  }
}

// A walk by the SPED walk's rules (no stop at the end of the memory) over a
// year after the three days: the days past the end are walked, but only the
// first two of them are replayed; the rest repeat the second.
class SpedRuleLogger : public CRegLogger {
 public:
  SpedRuleLogger() : walk_(*this, kDayWalkOptions[kSpedDayWalk]) {}
  CDayWalk walk_;
};

EcfTime At(u8 day, u8 month, u16 year, u8 hour = 0, u8 minute = 0, u8 second = 0) {
  PackedDateTime p{};
  p.Set(second, minute, hour, day, 0, month, year);
  return EcfTime(p);
}

TEST_F(DayWalkResume, TheDaysPastTheEndAreWalkedWithoutReplay) {
  const std::string three = Make(ThreeDays(), "three.mfd");
  const std::vector<u32> pages = SectionPages(three);
  ASSERT_GE(pages.size(), 3u);
  struct Case {
    const char* what;
    std::string dump;
    EcfTime first, last;
    u32 days, replayed;  // walked and replayed
  } cases[] = {
      // 13 to 17 March, and each Z's day once more from after the Z.
      {"the three days and a year after them", three, At(13, 3, 2024), At(12, 3, 2025, 23, 59, 59), 367, 8},
      {"the same with a damaged snapshot", Damage(three, pages[1], 27, true, "snapshot.mfd"), At(13, 3, 2024),
       At(12, 3, 2025, 23, 59, 59), 367, 8},
      {"the last section's header and snapshot damaged", Damage(Damage(three, pages.back(), 8, true, "header.mfd"),
                                                                  pages.back(), 27, true, "header.mfd"),
       At(13, 3, 2024), At(12, 3, 2025, 23, 59, 59), 367, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (u8 fromStart : {u8{1}, u8{0}}) {
      g_DayWalkFromFirstSection = fromStart;
      std::unique_ptr<SpedRuleLogger> logger(new SpedRuleLogger());
      g_DumpPath = c.dump;
      ASSERT_EQ(OpenLoggerMemory(*logger), kLoggerOpened);
      g_RegManager.Reset();
      ASSERT_TRUE(g_RegManager.CreateWorkFiles());
      logger->walk_.ProcessDays(c.first, c.last);
      logger->Close();
      ReleaseEmulationHead();
      g_RegManager.DeleteWorkFiles();
      EXPECT_EQ(logger->walk_.daysWalked, c.days);
      EXPECT_EQ(logger->walk_.daysReplayed, fromStart ? c.days : c.replayed);
      platform::ResetModuleState();
    }
  }
}

// Both ends of the day test of the walk: a document at 23:59:59 is of its
// own day, one at 00:00:00 of the next. After the day's Z at 20:00 a second
// Z at 23:59:59 closes the same day; a Z at 00:00:00 of the next day (after
// an X at 23:59:59 that opens no movement day) is of the next day, and so is
// that X, which the next day's walk collects with it.
TEST_F(DayWalkResume, ADocumentAtTheLastSecondIsOfItsDayOneAtMidnightOfTheNext) {
  // A memory that begins with the Z of the day before (16/03 00:30, closing
  // the 15th, whose sales ran before the memory's first section).
  std::string sales = kSale;
  sales.resize(sales.size() - std::string("20:00:00 z\n").size());
  const std::string lateZ = std::string("day 15/03/2024\n") + sales + "day 16/03/2024\n00:30:00 z\n" + kSale;
  std::vector<testsupport::ScriptCommand> parsed;
  testsupport::ScriptError bad;
  ASSERT_TRUE(testsupport::ParseShopScript(lateZ, &parsed, &bad)) << bad.Text();
  std::size_t firstZ = 0;
  while (firstZ < parsed.size() && parsed[firstZ].bytes.at(1) != 0x05) ++firstZ;
  const std::string zFirst = Make(lateZ, "first.mfd", 0, 0, firstZ);
  const std::string zAtTheLastSecond =
      Make(std::string("day 15/03/2024\n") + kSale + "23:59:59 z\nday 16/03/2024\n00:00:00 z\n" + kSale, "z.mfd");
  const std::string xAtTheLastSecond =
      Make(std::string("day 15/03/2024\n") + kSale + "23:59:59 x\nday 16/03/2024\n00:00:00 z\n" + kSale, "x.mfd");
  struct Case {
    const char* what;
    const std::string* dump;
    const char *from, *to;
    std::vector<std::string> in, out;  // documents (kind and time of E16) in and not in the period's file
    std::vector<std::string> reductions;  // SPED C405: date, CRO, CRZ
  } cases[] = {
      {"a Z at 23:59:59: in its day", &zAtTheLastSecond, "150324", "150324", {"RZ20240315200000", "RZ20240315235959"},
       {"RZ20240316000000"}, {"15032024|1|000001", "15032024|1|000002"}},
      {"a Z at 00:00:00: in the next day", &zAtTheLastSecond, "160324", "160324", {"RZ20240316000000", "RZ20240316200000"},
       {"RZ20240315235959"}, {"16032024|1|000003", "16032024|1|000004"}},
      {"an X at 23:59:59 after the day's Z, a Z at 00:00:00: neither in the day", &xAtTheLastSecond, "150324",
       "150324",
       {"RZ20240315200000"}, {"LX20240315235959", "RZ20240316000000"}, {"15032024|1|000001"}},
      {"the same: both in the next day", &xAtTheLastSecond, "160324", "160324",
       {"LX20240315235959", "RZ20240316000000", "RZ20240316200000"}, {"RZ20240315200000"},
       {"16032024|1|000002", "16032024|1|000003"}},
      {"a period from before a first section that opens with the Z of the day before: that Z, once", &zFirst,
       "140324", "160324", {"RZ20240316003000", "LX20240316090000", "RZ20240316200000"}, {},
       {"15032024|1|000001", "16032024|1|000002"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir_.File("day.txt");
    ASSERT_EQ(TaviGeraRegistrosTipoE(c.dump->c_str(), out.c_str(), c.from, c.to, "", "", "", "1", "", "", "", "", "",
                                     "", "", "", "", "", "", "", ""),
              0);
    std::vector<std::string> documents;
    for (const std::string& line : Lines(testsupport::ReadFileBytes(out))) {
      if (line.rfind("E16", 0) == 0) documents.push_back(line.substr(74, 16));
    }
    for (const std::string& d : c.in) EXPECT_EQ(std::count(documents.begin(), documents.end(), d), 1) << d;
    for (const std::string& d : c.out) EXPECT_EQ(std::count(documents.begin(), documents.end(), d), 0) << d;
    platform::ResetModuleState();
    ASSERT_EQ(TaviGeraSpedFiscalCompleto(c.dump->c_str(), out.c_str(), c.from, c.to, 'T', "5102", "", "65", "300",
                                         "LOJA", "3550308"),
              0);
    std::vector<std::string> reductions;
    for (const std::string& line : Lines(testsupport::ReadFileBytes(out))) {
      if (line.rfind("|C405|", 0) == 0 && line.size() > 23) reductions.push_back(line.substr(6, 17));
    }
    EXPECT_EQ(reductions, c.reductions);
    platform::ResetModuleState();
  }
}

// A receipt of one item whose commands all carry the time t.
std::string ReceiptAt(const char* t, const char* item) {
  std::string s;
  for (const std::string& c : {std::string("open"), std::string("sell 789 \"") + item + "\" 02 1 8.00",
                               std::string("subtotal"), std::string("total"), std::string("pay 01 8.00"),
                               std::string("close")}) {
    s += std::string(t) + " " + c + "\n";
  }
  return s;
}

// The same two ends at the edges of the Sintegra month and of the SPED
// period, where each file's own rule meets the walk's day test: Sintegra
// takes a command into the month by the printer's movement date, SPED a Z
// reduction into the period by its movement date and a document under the
// Z whose COO closes it. A receipt at 23:59:59 of March 31, closed by a Z
// at 00:00:00 of April 1, is of March 31 and is taken once; a receipt at
// 00:00:00 of April 1, after that Z, is of April 1, and the walk that
// resumes after the Z still finds it.
TEST_F(DayWalkResume, AtTheMonthAndPeriodEdgesEachDocumentIsOfItsOwnDayOnce) {
  std::string withoutZ = kSale;
  withoutZ.resize(withoutZ.size() - std::string("20:00:00 z\n").size());
  const auto edge = [&](const char* before, const char* after, const std::string& first) {
    return std::string("day ") + before + "\n" + first + ReceiptAt("23:59:59", "FEIJAO") + "day " + after +
           "\n00:00:00 z\n" + ReceiptAt("00:00:00", "ARROZ") + kSale;
  };
  // COO: 1 and 2 the receipts of the day, 3 the X; after the day's Z (4)
  // the receipt at 23:59:59 is 5, the Z at midnight 6, the receipt at
  // 00:00:00 7, the next day's receipts 8 and 9, its X 10 and Z 11. Without
  // the day's Z, each from the receipt at 23:59:59 on is one less.
  const std::string afterZ = Make(edge("31/03/2024", "01/04/2024", kSale), "afterz.mfd");
  const std::string noZ = Make(edge("31/03/2024", "01/04/2024", withoutZ), "noz.mfd");
  const std::string midMonth = Make(edge("15/03/2024", "16/03/2024", withoutZ), "mid.mfd");
  // After the day's Z an X at 23:59:59 and a Z at 00:00:00 (COO 5 and 6)
  // that close no movement: neither file takes them by the walk's day.
  // Sintegra has no month for a Z without a movement date, and SPED dates
  // such a Z by its own date, April 1.
  const std::string noMovement = Make(std::string("day 31/03/2024\n") + kSale + "23:59:59 x\nday 01/04/2024\n" +
                                          "00:00:00 z\n" + kSale,
                                      "nomovement.mfd");

  struct SintegraCase {
    const char* what;
    const std::string* dump;
    int month;
    std::vector<std::string> days;   // 60M: date, first and last COO, CRZ
    std::vector<std::string> items;  // 60I: date, COO, item
  } sintegra[] = {
      {"after the day's Z: the receipt at 23:59:59 and the Z at midnight in March", &afterZ, 3,
       {"20240331|000001|000006|000002"},
       {"20240331|000001|001", "20240331|000001|002", "20240331|000002|001", "20240331|000005|001"}},
      {"after the day's Z: the receipt at 00:00:00 in April", &afterZ, 4, {"20240401|000007|000011|000003"},
       {"20240401|000007|001", "20240401|000008|001", "20240401|000008|002", "20240401|000009|001"}},
      {"without the day's Z: the receipt at 23:59:59 in March", &noZ, 3, {"20240331|000001|000005|000001"},
       {"20240331|000001|001", "20240331|000001|002", "20240331|000002|001", "20240331|000004|001"}},
      {"without the day's Z: the receipt at 00:00:00 in April", &noZ, 4, {"20240401|000006|000010|000002"},
       {"20240401|000006|001", "20240401|000007|001", "20240401|000007|002", "20240401|000008|001"}},
      {"inside the month: both days, the receipt at 00:00:00 of the second not lost", &midMonth, 3,
       {"20240315|000001|000005|000001", "20240316|000006|000010|000002"},
       {"20240315|000001|001", "20240315|000001|002", "20240315|000002|001", "20240315|000004|001",
        "20240316|000006|001", "20240316|000007|001", "20240316|000007|002", "20240316|000008|001"}},
      {"an X and a Z that close no movement: not in March", &noMovement, 3, {"20240331|000001|000004|000001"},
       {"20240331|000001|001", "20240331|000001|002", "20240331|000002|001"}},
      {"an X and a Z that close no movement: not in April", &noMovement, 4, {"20240401|000007|000010|000003"},
       {"20240401|000007|001", "20240401|000007|002", "20240401|000008|001"}},
  };
  for (const SintegraCase& c : sintegra) {
    SCOPED_TRACE(c.what);
    const std::string out = dir_.File("month.txt");
    ASSERT_EQ(TaviGeraSintegra(c.dump->c_str(), out.c_str(), 2024, c.month, "LOJA", "RUA", 1, "", "CENTRO",
                               "01234-567", "SAO PAULO", "", "", "JOSE", 63),
              0);
    std::vector<std::string> days, items;
    for (const std::string& line : Lines(testsupport::ReadFileBytes(out))) {
      if (line.rfind("60M", 0) == 0 && line.size() > 54) {
        days.push_back(line.substr(3, 8) + "|" + line.substr(36, 6) + "|" + line.substr(42, 6) + "|" +
                       line.substr(48, 6));
      }
      if (line.rfind("60I", 0) == 0 && line.size() > 42) {
        items.push_back(line.substr(3, 8) + "|" + line.substr(33, 6) + "|" + line.substr(39, 3));
      }
    }
    EXPECT_EQ(days, c.days);
    EXPECT_EQ(items, c.items);
    platform::ResetModuleState();
    g_SintegraManager.workFilePath = dir_.File("VI.dat");
  }

  struct SpedCase {
    const char* what;
    const std::string* dump;
    const char *from, *to;
    std::vector<std::string> lines;  // C405: date, CRO, CRZ, COO; C460: COO, date
  } sped[] = {
      {"after the day's Z, a period that ends on March 31: the receipt at 23:59:59 under the Z at midnight",
       &afterZ, "310324", "310324",
       {"C405|31032024|1|000001|000004", "C460|000001|31032024", "C460|000002|31032024",
        "C405|31032024|1|000002|000006", "C460|000005|31032024"}},
      {"after the day's Z, both days", &afterZ, "310324", "010424",
       {"C405|31032024|1|000001|000004", "C460|000001|31032024", "C460|000002|31032024",
        "C405|31032024|1|000002|000006", "C460|000005|31032024", "C405|01042024|1|000003|000011",
        "C460|000007|01042024", "C460|000008|01042024", "C460|000009|01042024"}},
      {"without the day's Z, a period that ends on March 31", &noZ, "310324", "310324",
       {"C405|31032024|1|000001|000005", "C460|000001|31032024", "C460|000002|31032024", "C460|000004|31032024"}},
      {"without the day's Z, both days: the receipt at 00:00:00 not lost", &noZ, "310324", "010424",
       {"C405|31032024|1|000001|000005", "C460|000001|31032024", "C460|000002|31032024", "C460|000004|31032024",
        "C405|01042024|1|000002|000010", "C460|000006|01042024", "C460|000007|01042024", "C460|000008|01042024"}},
      {"a Z that closes no movement, at 00:00:00: not in a period that ends on March 31", &noMovement, "310324",
       "310324", {"C405|31032024|1|000001|000004", "C460|000001|31032024", "C460|000002|31032024"}},
      {"the same: in a period that starts on April 1, by its own date", &noMovement, "010424", "010424",
       {"C405|01042024|1|000002|000006", "C405|01042024|1|000003|000010", "C460|000007|01042024",
        "C460|000008|01042024"}},
  };
  for (const SpedCase& c : sped) {
    SCOPED_TRACE(c.what);
    const std::string out = dir_.File("period.txt");
    ASSERT_EQ(TaviGeraSpedFiscalCompleto(c.dump->c_str(), out.c_str(), c.from, c.to, 'T', "5102", "", "65", "300",
                                         "LOJA", "3550308"),
              0);
    std::vector<std::string> lines;
    for (const std::string& line : Lines(testsupport::ReadFileBytes(out))) {
      const std::vector<std::string> f = taxtest::BarFields(line);
      if (f.size() > 4 && f[0] == "C405") lines.push_back("C405|" + f[1] + "|" + f[2] + "|" + f[3] + "|" + f[4]);
      if (f.size() > 4 && f[0] == "C460") lines.push_back("C460|" + f[3] + "|" + f[4]);
    }
    EXPECT_EQ(lines, c.lines);
    platform::ResetModuleState();
  }
}

}  // namespace
