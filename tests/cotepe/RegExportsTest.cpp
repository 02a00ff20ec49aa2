// The register-file exports over dumps: a scripted shop day run live and
// recorded; its register file holds the documents, items, payments and Z
// reduction that the live run booked; the return codes of every export;
// the day walk's options; a clock set back; a damaged snapshot; the sample
// dumps built by the build.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cotepe/RegGenerators.h"
#include "cotepe/RegLogger.h"
#include "cotepe/RegManager.h"
#include "cotepe/RegReplay.h"
#include "fixtures/DumpWalk.h"
#include "fixtures/FiscalMemoryImageBuilder.h"
#include "fixtures/LiveEmulation.h"
#include "fixtures/RfdWriter.h"
#include "mfd/MfdPageCursor.h"
#include "reports/ExportContext.h"
#include "signing/SignatureTrailer.h"
#include "format/CommandRecord.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "reports/LoggerOpen.h"
#include "sintegra/SintegraLogger.h"
#include "sped/SpedLogger.h"
#include "state/EcfState.h"
#include "fixtures/ShopScript.h"
#include "fixtures/TempDir.h"
#include "platform/ModuleState.h"
#include "support/SampleFiles.h"
#include "support/ScopedCurrentDir.h"
#include "tavidrel.h"

namespace {

const char kDay[] =
    "day 15/03/2024\n"
    "08:00:00 open 123.456.789-09 \"FULANO DE TAL\"\n"
    "08:00:10 sell 7891000100103 \"ARROZ 5KG\" 01 2 12.50\n"
    "08:00:20 sell SRV01 \"CONSERTO\" 04 1 30.00 10%\n"
    "08:00:30 discount 1.00\n"
    "08:00:40 pay 01 20.00\n"
    "08:00:50 pay 02 40.00\n"
    "08:01:00 close\n"
    "08:10:00 open\n"
    "08:10:10 sell 789 \"FEIJAO\" 02 1 8.00\n"
    "08:10:20 sell 790 \"OLEO\" 03 3 6.50\n"
    "08:10:30 surcharge 10%\n"
    "08:10:40 pay 01 30.00\n"
    "08:10:50 close \"CPF: 987.654.321-00\"\n"
    "08:20:00 open\n"
    "08:20:10 sell 791 \"SABAO\" 01 1 5.00\n"
    "08:20:15 subtotal\n"
    "08:20:17 total\n"
    "08:20:20 pay 01 5.00\n"
    "08:20:30 close\n"
    "08:20:40 cancel\n"
    "09:00:00 x\n"
    "20:00:00 z\n";

// The firmware version that the last generation took from its replay.
std::string ReplayVersion() {
  const CotepeIdentificationRecord& id = g_RegManager.GeneratorIdentification();
  return std::string(id.softwareVersion, sizeof id.softwareVersion);
}

// The lines of a register file by record name.
std::map<std::string, std::vector<std::string>> RecordsOf(const std::string& path) {
  std::map<std::string, std::vector<std::string>> out;
  const std::string bytes = testsupport::ReadFileBytes(path);
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(at, end - at);
    if (line.size() >= 3) out[line.substr(0, 3)].push_back(line);
    at = end + 2;
  }
  return out;
}

bool Exists(const std::string& path) {
  std::ifstream f(path);
  return f.good();
}

// Every text argument of the 21-argument exports, filled for a group.
struct TipoECall {
  std::string dump, out, start = "150324", end = "150324", model = "", group = "1";
  std::string ids[13] = {"", "", "", "", "", "", "", "", "", "", "", "", ""};
};

using TipoEExport = int (*)(const char*, const char*, const char*, const char*, const char*, const char*,
                            const char*, const char*, const char*, const char*, const char*, const char*,
                            const char*, const char*, const char*, const char*, const char*, const char*,
                            const char*, const char*, const char*);

int Export(TipoEExport fn, const TipoECall& c) {
  return fn(c.dump.c_str(), c.out.c_str(), c.start.c_str(), c.end.c_str(), "", "", c.model.c_str(), c.group.c_str(),
            c.ids[0].c_str(), c.ids[1].c_str(), c.ids[2].c_str(), c.ids[3].c_str(), c.ids[4].c_str(),
            c.ids[5].c_str(), c.ids[6].c_str(), c.ids[7].c_str(), c.ids[8].c_str(), c.ids[9].c_str(),
            c.ids[10].c_str(), c.ids[11].c_str(), c.ids[12].c_str());
}

int RunPartial(const TipoECall& c, const char* selector, const char* first, const char* last) {
  return TaviGeraRegistrosParciaisTipoE(c.dump.c_str(), c.out.c_str(), selector, first, last, "", "",
                                        c.model.c_str(), c.group.c_str(), "", "", "", "", "", "", "", "", "", "",
                                        "", "", "");
}

class RegExports : public testsupport::InTempDirTest {
 protected:
  void TearDown() override {
    InTempDirTest::TearDown();
    platform::ResetModuleState();
  }

  std::string RunScript(const std::string& script, const std::string& name,
                        const testsupport::ShopRunOptions& options = testsupport::ShopRunOptions()) {
    std::vector<testsupport::ScriptCommand> commands;
    testsupport::ScriptError bad;
    EXPECT_TRUE(testsupport::ParseShopScript(script, &commands, &bad)) << bad.Text();
    std::string error;
    const std::string dump = dir_.File(name);
    EXPECT_TRUE(testsupport::RunShopScript(commands, dump, options, &result_, &error)) << error;
    EXPECT_TRUE(result_.refusals.empty()) << "line " << result_.refusals[0].line << " refused with "
                                          << result_.refusals[0].reply;
    platform::ResetModuleState();
    return dump;
  }

  // No work file and no temporary is left in the directory.
  void ExpectOnly(const std::vector<std::string>& names) {
    const std::vector<std::string> left = testsupport::ListDirectory(dir_.Path());
    for (const std::string& name : left) {
      bool expected = name == "Tavidrel.log";
      for (const std::string& n : names) expected = expected || name == n;
      EXPECT_TRUE(expected) << "left behind: " << name;
    }
  }

  testsupport::ShopRunResult result_;
};

TEST_F(RegExports, TheDayBecomesItsDocumentItemPaymentAndReductionRecords) {
  TipoECall call;
  call.dump = RunScript(kDay, "day.mfd");
  call.out = dir_.File("day.txt");
  call.group = "2";
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);
  auto records = RecordsOf(call.out);
  ASSERT_EQ(records["E01"].size(), 1u);
  ASSERT_EQ(records["E02"].size(), 1u);
  // The three receipts (the third cancelled after it closed), their five
  // items and four payments, as the live run booked them.
  ASSERT_EQ(records["E14"].size(), 3u);
  EXPECT_EQ(records["E15"].size(), 5u);
  EXPECT_EQ(records["E21"].size(), 4u);
  // The one Z reduction of the day, from the fiscal memory.
  EXPECT_EQ(records["E12"].size(), 1u);
  // Receipt 1: COO 1, 20240315, the buyer's CPF; receipt 3 cancelled.
  EXPECT_NE(records["E14"][0].find("20240315"), std::string::npos);
  EXPECT_NE(records["E14"][0].find("12345678909"), std::string::npos);
  // Receipt 2 names its buyer only in its closing message: the CPF's
  // digits, as the receipt was written after its payment.
  EXPECT_NE(records["E14"][1].find("98765432100"), std::string::npos) << records["E14"][1];
  EXPECT_NE(records["E15"][0].find("ARROZ 5KG"), std::string::npos);
  EXPECT_NE(records["E15"][1].find("CONSERTO"), std::string::npos);
  // The serial number of the printer heads every record from E02 on.
  const std::string serial = records["E01"][0].substr(3, 20);
  for (const std::string& line : records["E14"]) EXPECT_EQ(line.substr(3, 20), serial);
  // The firmware version of the replay's identity as the register file
  // writes it (E01 field 7 when the fiscal memory names no version).
  EXPECT_EQ(ReplayVersion(), "01.01.01  ");
  ExpectOnly({"day.mfd", "day.txt"});

  // Group 1 without the fiscal-memory records; the period of a day before
  // holds none of the day's documents.
  call.group = "1";
  call.out = dir_.File("mfd.txt");
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);
  records = RecordsOf(call.out);
  EXPECT_EQ(records["E14"].size(), 3u);
  EXPECT_EQ(records["E12"].size(), 0u);
  EXPECT_EQ(ReplayVersion(), "01.01.01  ");
  call.start = call.end = "140324";
  call.out = dir_.File("before.txt");
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);
  records = RecordsOf(call.out);
  for (const std::string& line : records["E14"]) EXPECT_EQ(line.find("20240315"), std::string::npos) << line;
  for (const std::string& line : records["E15"]) EXPECT_EQ(line.find("ARROZ"), std::string::npos) << line;
}

TEST_F(RegExports, TheVariantsWriteTheirLayoutAndLeaveTheSettingsAsLoaded) {
  TipoECall call;
  call.dump = RunScript(kDay, "day.mfd");
  call.group = "1";
  struct Case {
    const char* name;
    TipoEExport fn;
  } cases[] = {{"plain", TaviGeraRegistrosTipoE},
               {"cat52", TaviGeraRegistrosTipoE_CAT52},
               {"v2", TaviGeraRegistrosTipoE_V2},
               {"cat52v2", TaviGeraRegistrosTipoE_CAT52_V2}};
  std::map<std::string, std::string> files;
  for (const Case& c : cases) {
    call.out = dir_.File(std::string(c.name) + ".txt");
    ASSERT_EQ(Export(c.fn, call), 0) << c.name;
    EXPECT_EQ(g_RegManager.FileVersion(), 1u) << c.name;
    EXPECT_FALSE(g_RegManager.Cat52()) << c.name;
    files[c.name] = testsupport::ReadFileBytes(call.out);
    EXPECT_EQ(RecordsOf(call.out)["E14"].size(), 3u) << c.name;
  }
  // Version 2 appends its fields with wider counters: other lines.
  EXPECT_NE(files["plain"], files["v2"]);
  EXPECT_NE(files["cat52"], files["cat52v2"]);
  // The same call again, after a partial export, gives the same file (the
  // partial range does not carry over).
  call.out = dir_.File("partial.txt");
  call.group = "0";
  ASSERT_EQ(RunPartial(call, "0", "150324", "150324"), 0);
  call.group = "1";
  call.out = dir_.File("again.txt");
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(call.out), files["plain"]);
}

TEST_F(RegExports, ReturnCodesOfTheExports) {
  const std::string dump = RunScript(kDay, "day.mfd");
  TipoECall good;
  good.dump = dump;
  struct Case {
    const char* what;
    std::string dumpPath, outPath, start, end, group;
    int expected;
  } cases[] = {
      {"a missing dump", dir_.File("none.mfd"), dir_.File("a.txt"), "150324", "150324", "1", 1},
      {"an empty dump name", "", dir_.File("a.txt"), "150324", "150324", "1", 1},
      {"a start that is no date", dump, dir_.File("a.txt"), "321324", "150324", "1", 3},
      {"an end that is no date", dump, dir_.File("a.txt"), "150324", "x", "1", 3},
      {"an end before the start", dump, dir_.File("a.txt"), "160324", "150324", "1", 3},
      {"a group outside 0 to 4", dump, dir_.File("a.txt"), "150324", "150324", "7", -1},
      {"the output names the input", dump, dump, "150324", "150324", "1", 1},
      {"the output is the log file", dump, "Tavidrel.log", "150324", "150324", "1", 1},
      {"an empty output name", dump, "", "150324", "150324", "1", 1},
      {"the output is the repaired copy", dump, dump + ".tvmrkfix", "150324", "150324", "1", 1},
      {"the output cannot be written", dump, dir_.File("no/such/dir/a.txt"), "150324", "150324", "1", 1},
      {"the output cannot be written (fiscal memory)", dump, dir_.File("no/such/dir/a.txt"), "150324", "150324", "0",
       1},
  };
  const std::string before = testsupport::ReadFileBytes(dump);
  for (const Case& c : cases) {
    TipoECall call;
    call.dump = c.dumpPath;
    call.out = c.outPath;
    call.start = c.start;
    call.end = c.end;
    call.group = c.group;
    EXPECT_EQ(Export(TaviGeraRegistrosTipoE, call), c.expected) << c.what;
    EXPECT_EQ(Export(TaviGeraRegistrosTipoE_CAT52_V2, call), c.expected) << c.what;
    EXPECT_FALSE(Exists(dir_.File("a.txt"))) << c.what;
    EXPECT_EQ(g_RegManager.FileVersion(), 1u);
    EXPECT_FALSE(g_RegManager.Cat52());
  }
  EXPECT_EQ(testsupport::ReadFileBytes(dump), before) << "the input changed";
  ExpectOnly({"day.mfd"});
}

TEST_F(RegExports, ReturnCodesOfThePartialExport) {
  TipoECall call;
  call.dump = RunScript(kDay, "day.mfd");
  call.out = dir_.File("part.txt");
  struct Case {
    const char* selector;
    const char* first;
    const char* last;
    const char* group;
    int expected;
  } cases[] = {
      {"1", "10", "5", "1", 3},   {"1", "-1", "5", "1", 3}, {"2", "1", "5", "1", 3},
      {"", "1", "5", "1", -1},    {"1", "1", "5", "", -1},  {"0", "xx", "150324", "1", 3},
      {"4", "150324", "99", "1", 3},
  };
  for (const Case& c : cases) {
    call.group = c.group;
    EXPECT_EQ(RunPartial(call, c.selector, c.first, c.last), c.expected)
        << c.selector << " " << c.first << " " << c.last << " group '" << c.group << "'";
    EXPECT_FALSE(Exists(call.out));
  }
  // A number range: the documents of COO 1 to 2, and the partial flag for
  // this call only.
  call.group = "1";
  ASSERT_EQ(RunPartial(call, "1", "1", "2"), 0);
  auto records = RecordsOf(call.out);
  ASSERT_EQ(records["E14"].size(), 2u);
  EXPECT_EQ(records["E15"].size(), 4u);  // ARROZ, CONSERTO, FEIJAO, OLEO
  EXPECT_NE(records["E15"][3].find("OLEO"), std::string::npos);
  // A date range by selector "0".
  call.out = dir_.File("dates.txt");
  ASSERT_EQ(RunPartial(call, "0", "150324", "150324"), 0);
  EXPECT_EQ(RecordsOf(call.out)["E14"].size(), 3u);
  ExpectOnly({"day.mfd", "part.txt", "dates.txt"});
}

TEST_F(RegExports, TheFiscalSituationIsTheXReadingOfTheDayAndLeavesNoWorkFiles) {
  const std::string dump = RunScript(kDay, "day.mfd");
  const std::string out = dir_.File("situacao.txt");
  EXPECT_EQ(TaviRecuperaSituacaoFiscal(dump.c_str(), out.c_str(), "991399"), 3);
  EXPECT_EQ(TaviRecuperaSituacaoFiscal(dir_.File("none").c_str(), out.c_str(), "150324"), 1);
  EXPECT_EQ(TaviRecuperaSituacaoFiscal(dump.c_str(), dump.c_str(), "150324"), 1);
  EXPECT_FALSE(Exists(out));
  ASSERT_EQ(TaviRecuperaSituacaoFiscal(dump.c_str(), out.c_str(), "150324"), 0);
  const std::string text = testsupport::ReadFileBytes(out);
  EXPECT_NE(text.find("LEITURA X"), std::string::npos) << text.substr(0, 400);
  ExpectOnly({"day.mfd", "situacao.txt"});
}

TEST_F(RegExports, TheFiscalSituationOfADayIsTheXReadingThatTheDayPrintsLast) {
  // A day that ends with an X reading: the recovered situation is that
  // reading as the live printer printed it, but for its times (the recovered
  // reading is made from no command, at time 0).
  const std::string script =
      "day 15/03/2024\n08:00:00 open\n08:00:10 sell 789 \"FEIJAO\" 02 1 8.00\n08:00:15 subtotal\n"
      "08:00:17 total\n08:00:20 pay 01 8.00\n08:00:30 close\n09:00:00 x\n";
  std::vector<testsupport::ScriptCommand> commands;
  testsupport::ScriptError bad;
  ASSERT_TRUE(testsupport::ParseShopScript(script, &commands, &bad)) << bad.Text();
  testsupport::ShopRunOptions options;
  options.keepDocuments = true;
  std::string error;
  const std::string dump = dir_.File("x.mfd");
  ASSERT_TRUE(testsupport::RunShopScript(commands, dump, options, &result_, &error)) << error;
  platform::ResetModuleState();
  const std::string out = dir_.File("x.txt");
  ASSERT_EQ(TaviRecuperaSituacaoFiscal(dump.c_str(), out.c_str(), "150324"), 0);

  const std::string live = testsupport::NormalizeReplayedText(result_.document);
  const std::size_t reading = live.rfind("LEITURA X");
  ASSERT_NE(reading, std::string::npos);
  const std::size_t head = live.rfind("SUPERMERCADO EXEMPLO LTDA", reading);
  ASSERT_NE(head, std::string::npos);
  std::string expected = live.substr(head);
  const std::string when = "15/03/2024 09:00:00";
  const std::size_t at = expected.find(when);
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, when.size(), "01/01/1970 00:00:00");
  // The counters, totals and payments; the operating time and the foot
  // depend on the time of the reading.
  const std::string recovered = testsupport::NormalizeReplayedText(testsupport::ReadFileBytes(out));
  const std::size_t timed = expected.find("Tempo Operacional");
  ASSERT_NE(timed, std::string::npos);
  EXPECT_EQ(recovered.substr(0, timed), expected.substr(0, timed));
  EXPECT_NE(expected.find("VENDA BRUTA DI\xC1RIA:                         8,00"), std::string::npos);
}

TEST_F(RegExports, ASignedDumpIsReadThroughItsUnpackedData) {
  const std::string dump = RunScript(kDay, "day.mfd");
  // The signed form: the dump run-length packed (0xFE doubled), then the
  // trailer.
  std::string packed;
  for (char c : testsupport::ReadFileBytes(dump)) {
    packed.push_back(c);
    if (static_cast<u8>(c) == 0xFE) packed.push_back(c);
  }
  const std::string signedPath = dir_.File("signed.mfd");
  testsupport::WriteFileBytes(signedPath, packed);
  ASSERT_EQ(AppendSignatureTrailer(signedPath.c_str(), "ABCDEF", nullptr), 0);
  TipoECall call;
  call.dump = dump;
  call.out = dir_.File("plain.txt");
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);
  call.dump = signedPath;
  call.out = dir_.File("signed.txt");
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);
  EXPECT_EQ(RecordsOf(call.out)["E14"], RecordsOf(dir_.File("plain.txt"))["E14"]);
  // The unpacked data is an input of the call: no output may name it.
  call.out = signedPath + "temp";
  EXPECT_EQ(Export(TaviGeraRegistrosTipoE, call), 1);
  ASSERT_EQ(TaviRecuperaSituacaoFiscal(signedPath.c_str(), dir_.File("x.txt").c_str(), "150324"), 0);
  ExpectOnly({"day.mfd", "signed.mfd", "plain.txt", "signed.txt", "x.txt"});
}

// A register logger that counts the days and commands its day walk hands
// on, with one option of the register row changed.
class CountingLogger : public CRegLogger {
 public:
  explicit CountingLogger(const DayWalkOptions& options) : walk_(*this, options) {
    walk_.beginDay = [this] { ++dayStarts; };
  }
  bool ProcessCommand(CommandRecord* record, EcfState* state) override {
    ++commands;
    return CRegLogger::ProcessCommand(record, state);
  }
  bool Walk(EcfTime first, EcfTime last) { return walk_.ProcessDays(first, last); }
  CDayWalk walk_;
  u32 commands = 0;
  u32 dayStarts = 0;  // the buyer identification cleared
};

EcfTime At(u8 day, u8 month, u16 year, u8 hour = 0, u8 minute = 0, u8 second = 0) {
  PackedDateTime p{};
  p.Set(second, minute, hour, day, 0, month, year);
  return EcfTime(p);
}

TEST_F(RegExports, TheDayWalkOptionsChangeWhereTheWalkStartsAndStops) {
  const std::string dump = RunScript(std::string(kDay) + "day 16/03/2024\n08:00:00 open\n08:00:10 sell 1 \"A\" 01 1 1.00\n"
                                     "08:00:15 subtotal\n08:00:17 total\n08:00:20 pay 01 1.00\n08:00:30 close\n20:00:00 z\n", "two.mfd");
  struct Case {
    const char* what;
    void (*change)(DayWalkOptions&);
    EcfTime first, last;
    u32 days;      // ProcessDay calls
    bool someCommands;
  } cases[] = {
      {"the register row: from the day before the first section, stops after the memory",
       [](DayWalkOptions&) {}, At(1, 3, 2024), At(30, 4, 2024, 23, 59, 59), 0, true},
      {"without the move to the first section: every day of the period",
       [](DayWalkOptions& o) { o.startBeforeFirstSection = 0; o.stopAtEndOfMemory = 0; }, At(1, 3, 2024),
       At(20, 3, 2024, 23, 59, 59), 22, true},  // 20 days, and each Z's day resumes once after it
      {"without the end-of-memory stop: up to the last day",
       [](DayWalkOptions& o) { o.stopAtEndOfMemory = 0; }, At(15, 3, 2024), At(25, 3, 2024, 23, 59, 59), 0, true},
      {"a period after the memory collects nothing",
       [](DayWalkOptions&) {}, At(1, 5, 2024), At(3, 5, 2024, 23, 59, 59), 1, false},
      {"without the buyer's clearing: no day starts with it",
       [](DayWalkOptions& o) { o.clearBuyerEachDay = 0; }, At(15, 3, 2024), At(16, 3, 2024, 23, 59, 59), 0, true},
  };
  u32 registerDays = 0;
  for (const Case& c : cases) {
    DayWalkOptions options = kDayWalkOptions[kRegisterDayWalk];
    c.change(options);
    std::unique_ptr<CountingLogger> logger(new CountingLogger(options));
    g_DumpPath = dump;
    ASSERT_EQ(OpenLoggerMemory(*logger), kLoggerOpened) << c.what;
    g_RegManager.Reset();
    ASSERT_TRUE(g_RegManager.CreateWorkFiles());
    logger->Walk(c.first, c.last);
    logger->Close();
    ReleaseEmulationHead();
    g_RegManager.DeleteWorkFiles();
    if (c.days != 0) {
      EXPECT_EQ(logger->walk_.daysWalked, c.days) << c.what;
    }
    EXPECT_EQ(logger->commands > 0, c.someCommands) << c.what;
    EXPECT_EQ(logger->dayStarts, options.clearBuyerEachDay ? logger->walk_.daysWalked : 0u) << c.what;
    if (&c == &cases[0]) registerDays = logger->walk_.daysWalked;
    if (&c == &cases[2]) {
      EXPECT_GT(logger->walk_.daysWalked, registerDays) << c.what;
    }
  }
  // The register row starts the day before the first section and ends at
  // the memory's end: a few days, not the sixty of the period.
  EXPECT_LE(registerDays, 6u);
  EXPECT_GE(registerDays, 2u);
}

// Every logger's own row of the day-walk options, run over the same two-day
// dump from a period that starts two weeks before its first section: the
// register and SPED rows start the walk the day before the first section
// and clear the buyer before each day, the Sintegra row walks every day of
// the period; every walk starts the log afresh with its heading and ends
// each day with the end text.
TEST_F(RegExports, EachLoggersRowOfTheWalkOptionsStartsAndEndsItsWalk) {
  const std::string dump = RunScript(std::string(kDay) + "day 16/03/2024\n08:00:00 open\n08:00:10 sell 1 \"A\" 01 1 1.00\n"
                                     "08:00:15 subtotal\n08:00:17 total\n08:00:20 pay 01 1.00\n08:00:30 close\n20:00:00 z\n", "two.mfd");
  // Each logger walks with its own row.
  EXPECT_STREQ(std::unique_ptr<CRegLogger>(new CRegLogger())->DayWalk().Options().name, "register");
  EXPECT_STREQ(std::unique_ptr<CSintegraLogger>(new CSintegraLogger())->DayWalk().Options().name, "sintegra");
  EXPECT_STREQ(std::unique_ptr<CSpedLogger>(new CSpedLogger())->DayWalk().Options().name, "sped");
  const char kHeading[] = "Recupera\xE7\xE3o dos dados da MFD\r\n\r\n";
  const char kEnd[] = "Fim dos dados contidos na regi";
  const struct Row {
    DayWalkKind kind;
    bool dayBeforeFirstSection;
    bool clearsBuyer;
  } rows[] = {
      {kRegisterDayWalk, true, true},
      {kSintegraDayWalk, false, false},
      {kSpedDayWalk, true, true},
  };
  for (const Row& row : rows) {
    const DayWalkOptions& options = kDayWalkOptions[row.kind];
    SCOPED_TRACE(options.name);
    EXPECT_EQ(options.startBeforeFirstSection != 0, row.dayBeforeFirstSection);
    EXPECT_EQ(options.clearBuyerEachDay != 0, row.clearsBuyer);
    testsupport::WriteFileBytes(dir_.File("Tavidrel.log"), "an older log\r\n");
    std::unique_ptr<CountingLogger> logger(new CountingLogger(options));
    g_DumpPath = dump;
    ASSERT_EQ(OpenLoggerMemory(*logger), kLoggerOpened);
    g_RegManager.Reset();
    ASSERT_TRUE(g_RegManager.CreateWorkFiles());
    logger->Walk(At(1, 3, 2024), At(16, 3, 2024, 23, 59, 59));
    logger->Close();
    ReleaseEmulationHead();
    g_RegManager.DeleteWorkFiles();
    // From 14 March (the day before the first section) a few days; from 1
    // March all sixteen and the days the Z reductions resume.
    if (row.dayBeforeFirstSection) {
      EXPECT_GE(logger->walk_.daysWalked, 3u);
      EXPECT_LE(logger->walk_.daysWalked, 5u);
    } else {
      EXPECT_GE(logger->walk_.daysWalked, 16u);
    }
    EXPECT_GT(logger->commands, 0u);
    EXPECT_EQ(logger->dayStarts, row.clearsBuyer ? logger->walk_.daysWalked : 0u);
    const std::string log = Log();
    EXPECT_EQ(log.rfind(kHeading, 0), 0u) << log.substr(0, 80);
    EXPECT_EQ(log.find("an older log"), std::string::npos);
    EXPECT_NE(log.find(kEnd), std::string::npos);
    // The log ends with the end text of the last day and its line ends.
    const std::size_t last = log.rfind(kEnd);
    ASSERT_NE(last, std::string::npos);
    const std::size_t after = log.find("MFD.", last);
    ASSERT_NE(after, std::string::npos);
    EXPECT_EQ(log.find_first_not_of("\r\n", after + 4), std::string::npos) << log.substr(last);
  }
}

TEST_F(RegExports, AClockSetBackDoesNotHoldTheWalk) {
  // The day's Z at 20:00, then a technical intervention sets the clock
  // (command 0x02 is refused outside it) and the shop goes on.
  const std::string script = std::string(kDay) +
                             "20:10:00 raw 0xBC\n"
                             "20:10:05 clock 15/03/2024 21:00:00\n"
                             "20:10:10 raw 0xBD\n";
  std::vector<testsupport::ScriptCommand> commands;
  testsupport::ScriptError bad;
  ASSERT_TRUE(testsupport::ParseShopScript(script, &commands, &bad)) << bad.Text();
  TipoECall call;
  call.dump = RunScript(script, "clock.mfd");
  call.out = dir_.File("clock.txt");
  call.start = "150324";
  call.end = "170324";
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);
  EXPECT_EQ(RecordsOf(call.out)["E14"].size(), 3u);
}

TEST_F(RegExports, ADamagedSnapshotPageLosesItsSectionAndNotTheFile) {
  const std::string dump = RunScript(std::string(kDay) + "day 16/03/2024\n08:00:00 open\n08:00:10 sell 1 \"A\" 01 1 1.00\n"
                                     "08:00:15 subtotal\n08:00:17 total\n08:00:20 pay 01 1.00\n08:00:30 close\n20:00:00 z\n", "two.mfd");
  // A byte inside the snapshot of the second section (opened by the first
  // day's Z), on the section's first page: the page no longer checks out.
  std::vector<u32> pages;
  {
    std::unique_ptr<CWinLogger> reader(new CWinLogger());
    g_DumpPath = dump;
    ASSERT_EQ(OpenLoggerMemory(*reader), kLoggerOpened);
    reader->mfdMemory.SeekSection(0, nullptr, nullptr);
    while (pages.size() < 2 && reader->mfdMemory.FindNextSection(nullptr, nullptr) == kMfdReadSectionStart) {
      pages.push_back(reader->mfdMemory.GetReaderPage());
    }
    reader->Close();
    ReleaseEmulationHead();
    platform::ResetModuleState();
  }
  ASSERT_GE(pages.size(), 2u);
  std::string bytes = testsupport::ReadFileBytes(dump);
  const std::size_t at = static_cast<std::size_t>(kDefaultMfImageSize) + pages[1] * 256u + 24;
  ASSERT_LT(at, bytes.size());
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  const std::string damaged = dir_.File("damaged.mfd");
  testsupport::WriteFileBytes(damaged, bytes);
  TipoECall call;
  call.dump = damaged;
  call.out = dir_.File("damaged.txt");
  call.start = "150324";
  call.end = "160324";
  call.group = "1";
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);
  const auto records = RecordsOf(call.out);
  // The first day stands whole; the second day's one receipt lay on the
  // damaged page and is lost with it.
  EXPECT_EQ(records.at("E14").size(), 3u);
  EXPECT_EQ(records.at("E15").size(), 5u);
  EXPECT_EQ(testsupport::ReadFileBytes(damaged), bytes);
  // The repaired copy and the work files are gone.
  ExpectOnly({"two.mfd", "damaged.mfd", "damaged.txt"});
}

}  // namespace

namespace {

std::string CopyOfBuiltSample(const testsupport::TempDir& dir, const std::string& name) {
  return testsupport::CopySampleFile(dir, TAVI_SAMPLES_BUILT, name);
}

TEST_F(RegExports, TheSampleMonthGivesEveryReceiptItemAndPaymentItsScriptBooked) {
  // Thirty days of 300 receipts, each of four items paid once.
  TipoECall call;
  call.dump = CopyOfBuiltSample(dir_, "month.mfd");
  call.out = dir_.File("month.txt");
  call.start = "010324";
  call.end = "300324";
  call.group = "1";
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);
  const auto records = RecordsOf(call.out);
  EXPECT_EQ(records.at("E14").size(), 9000u);
  EXPECT_EQ(records.at("E15").size(), 36000u);
  EXPECT_EQ(records.at("E21").size(), 9000u);
  // Each Z reduction's payment totals: 300 receipts of 200.00 in cash a day,
  // the day's own (read when the Z is replayed, not carried over).
  u32 cash = 0;
  for (const std::string& line : records.at("E18")) {
    if (line.find("Dinheiro") == std::string::npos) continue;
    ++cash;
    EXPECT_EQ(line.substr(line.size() - 13), "0000006000000") << line;
  }
  EXPECT_EQ(cash, 30u);
  // One day of it: its 300 receipts.
  call.out = dir_.File("day.txt");
  call.start = call.end = "100324";
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);
  EXPECT_EQ(RecordsOf(call.out).at("E14").size(), 300u);
  // COO 1 to 603: the receipts of the first day (COO 2 to 301) and of the
  // second up to COO 603 (from 305), the X readings, reports and Z between.
  call.out = dir_.File("coo.txt");
  ASSERT_EQ(RunPartial(call, "1", "1", "603"), 0);
  const auto range = RecordsOf(call.out);
  EXPECT_EQ(range.at("E14").size(), 599u);
  EXPECT_EQ(range.at("E15").size(), 4u * 599u);
}

TEST_F(RegExports, TheLinearSampleGivesItsReceiptsAndItems) {
  // 120 receipts of two items each; the linear form keeps neither the
  // payments nor the item descriptions (the text report shows the same).
  TipoECall call;
  call.dump = CopyOfBuiltSample(dir_, "linear-day.mfd");
  call.out = dir_.File("linear.txt");
  call.start = call.end = "180324";
  call.group = "1";
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);
  const auto records = RecordsOf(call.out);
  EXPECT_EQ(records.at("E14").size(), 120u);
  EXPECT_EQ(records.at("E15").size(), 240u);
  EXPECT_NE(records.at("E15")[1].find("2000000000029"), std::string::npos);
  ExpectOnly({"linear-day.mfd", "linear.txt"});
}

// The linear-form register logger's own rules, a row each, on a day
// recorded into the linear form: its items carry no unit and are collected
// with "UN"; a cancellation (14) reaches the collectors after a made-up
// start of closing (177), which closes the receipt with its subtotal before
// it is cancelled. (The closing amounts that only this logger takes from
// the closing command are rows of the dispatch test.)
TEST_F(RegExports, TheLinearFormLoggersOwnRules) {
  const std::string script =
      "day 18/03/2024\n"
      "08:00:00 x\n"
      "08:20:00 open\n"
      "08:20:10 sell 7891000000035 \"CAFE\" 01 1 7.00\n"
      "08:20:12 sell 7891000000042 \"ACUCAR\" 02 2 4.50\n"
      "08:20:15 subtotal\n"
      "08:20:17 total\n"
      "08:20:20 pay 01 20.00\n"
      "08:20:30 close\n"
      "08:30:00 open\n"
      "08:30:10 sell 7891000000059 \"SAL\" 03 1 2.00\n"
      "08:30:20 cancel\n"
      "20:00:00 z\n";
  testsupport::WriteFileBytes(dir_.File("linear.tvs"), script);
  testsupport::ShopRunOptions options;
  options.form = testsupport::ShopDumpForm::kLinear;
  testsupport::ShopRunResult result;
  ASSERT_TRUE(testsupport::RunScriptFile(dir_.File("linear.tvs"), dir_.File("linear.mfd"), options, &result));
  TipoECall call;
  call.dump = dir_.File("linear.mfd");
  call.out = dir_.File("linear.txt");
  call.start = call.end = "180324";
  call.group = "1";
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);
  const auto lines = RecordsOf(call.out);
  ASSERT_EQ(lines.at("E14").size(), 2u);
  ASSERT_EQ(lines.at("E15").size(), 3u);
  const std::string& closed = lines.at("E14")[0];
  const std::string& cancelled = lines.at("E14")[1];
  const struct Row {
    const char* what;
    std::string want, got;
  } rows[] = {
      {"item 1 unit", "UN ", lines.at("E15")[0].substr(182, 3)},
      {"item 2 unit", "UN ", lines.at("E15")[1].substr(182, 3)},
      {"item of the cancelled receipt unit", "UN ", lines.at("E15")[2].substr(182, 3)},
      {"closed in steps: subtotal", "00000000001600", closed.substr(66, 14)},
      {"closed in steps: total", "00000000001600", closed.substr(108, 14)},
      {"closed in steps: not cancelled", "N", closed.substr(122, 1)},
      {"cancelled: subtotal of its closing", "00000000000200", cancelled.substr(66, 14)},
      {"cancelled: total of its closing", "00000000000200", cancelled.substr(108, 14)},
      {"cancelled", "S", cancelled.substr(122, 1)},
  };
  for (const Row& row : rows) EXPECT_EQ(row.got, row.want) << row.what;
}

// A day of the linear form whose window a section opened late in the day:
// its snapshot holds the day's non-fiscal operations, supply, withdrawal
// and payments; the window's first command (the evening X reading) opens
// the stream, the Z reduction follows.
const char kLinearLateWindow[] =
    "day 18/03/2024\n"
    "08:00:00 x\n"
    "08:10:00 open\n"
    "08:10:10 sell 7891000100103 \"ARROZ 5KG\" 01 2 12.50\n"
    "08:10:15 subtotal\n"
    "08:10:17 total\n"
    "08:10:20 pay 01 10.00\n"
    "08:10:30 pay 03 20.00\n"
    "08:10:40 close\n"
    "09:00:00 nonfiscal-open\n"
    "09:00:05 nonfiscal-entry 01 50.00\n"
    "09:00:08 nonfiscal-subtotal\n"
    "09:00:10 nonfiscal-total\n"
    "09:00:15 pay 02 50.00\n"
    "09:00:20 close\n"
    "10:00:00 nonfiscal-open\n"
    "10:00:05 nonfiscal-entry 30 100.00\n"
    "10:00:08 nonfiscal-subtotal\n"
    "10:00:10 nonfiscal-total\n"
    "10:00:15 pay 01 100.00\n"
    "10:00:20 close\n"
    "11:00:00 nonfiscal-open\n"
    "11:00:05 nonfiscal-entry 29 40.00\n"
    "11:00:08 nonfiscal-subtotal\n"
    "11:00:10 nonfiscal-total\n"
    "11:00:15 pay 01 40.00\n"
    "11:00:20 close\n"
    "19:00:00 x\n"
    "20:00:00 z\n";

// "1.841,92" -> 184192.
long long PrintedCents(const std::string& text) {
  long long v = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  }
  return v;
}

std::string TrimmedText(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The non-fiscal totals and the payment totals (with the change as
// "TROCO") of the last Z reduction of a printed text, by name.
void PrintedZTotals(const std::string& printed, std::map<std::string, long long>* nonFiscal,
                    std::map<std::string, long long>* payments) {
  const std::string text = testsupport::LiveEmulation::ToLf(printed);
  const std::size_t z = text.rfind("REDU\xC7\xC3O Z");
  ASSERT_NE(z, std::string::npos);
  enum { kNone, kNonFiscal, kPayments } part = kNone;
  std::size_t at = text.find('\n', z);
  while (at != std::string::npos && at + 1 < text.size()) {
    const std::size_t end = text.find('\n', at + 1);
    const std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    at = end;
    if (line.find("TOTALIZADORES N\xC3O FISCAIS") != std::string::npos) part = kNonFiscal;
    if (line.find("RELAT\xD3RIO GERENCIAL") != std::string::npos) part = kNone;
    if (line.find("MEIOS DE PAGAMENTO") != std::string::npos) part = kPayments;
    if (line.rfind("Comprovante N", 0) == 0) break;
    const bool numbered = line.size() > 30 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                          std::isdigit(static_cast<unsigned char>(line[1]));
    if (part == kNonFiscal && numbered && line[22] == ':') {
      (*nonFiscal)[TrimmedText(line.substr(3, 19))] = PrintedCents(line.substr(30));
    } else if (part == kPayments && numbered) {
      (*payments)[TrimmedText(line.substr(6, 16))] = PrintedCents(line.substr(26));
    } else if (part == kPayments && line.rfind("TROCO", 0) == 0) {
      (*payments)["TROCO"] = PrintedCents(line.substr(5));
    }
  }
}

// E17 or E18 lines by name (field 7), with their CRZ (field 6).
std::map<std::string, long long> NamedTotals(const std::vector<std::string>& lines, const std::string& crz) {
  std::map<std::string, long long> out;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.substr(46, 6), crz) << line;
    out[TrimmedText(line.substr(52, 15))] = std::stoll(line.substr(67, 13));
  }
  return out;
}

TEST_F(RegExports, TheLinearFormsReductionGivesTheTotalsItPrinted) {
  // The register logger of the linear form replays in the collecting mode:
  // a Z reduction leaves its day to the collectors, so E17 and E18 hold
  // the non-fiscal and payment totals that the live Z printed.
  testsupport::ShopRunOptions options;
  options.form = testsupport::ShopDumpForm::kLinear;
  options.keepDocuments = true;
  options.linearWindowLine = 28;  // the evening X reading
  TipoECall call;
  call.dump = RunScript(kLinearLateWindow, "late.mfd", options);
  ASSERT_EQ(result_.reductions, 1u);
  std::map<std::string, long long> nonFiscal, payments;
  PrintedZTotals(result_.document, &nonFiscal, &payments);
  ASSERT_EQ(nonFiscal.size(), 4u);  // Recebimento, Troca, Sangria, Suprimento
  EXPECT_EQ(nonFiscal.at("Recebimento"), 5000);
  EXPECT_EQ(nonFiscal.at("Suprimento"), 10000);
  EXPECT_EQ(nonFiscal.at("Sangria"), 4000);
  EXPECT_EQ(payments.at("Cartao Credito"), 5000);
  EXPECT_EQ(payments.at("Cheque"), 2000);
  EXPECT_EQ(payments.at("TROCO"), 500);  // 30,00 paid for 25,00

  call.out = dir_.File("late.txt");
  call.start = call.end = "180324";
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);
  auto records = RecordsOf(call.out);
  EXPECT_EQ(NamedTotals(records["E17"], "000001"), nonFiscal);
  EXPECT_EQ(NamedTotals(records["E18"], "000001"), payments);
  // The identity of the replay names its firmware dotted.
  EXPECT_EQ(ReplayVersion(), "01.01.01  ");
  ExpectOnly({"late.mfd", "late.txt"});
}

TEST_F(RegExports, EachReductionOfALinearFormWindowGivesItsOwnDay) {
  // A window opened late on the first day holds that day's non-fiscal
  // operation in its snapshot; the second day has none, and its Z
  // reduction printed none: the first day's total is not counted again.
  testsupport::ShopRunOptions options;
  options.form = testsupport::ShopDumpForm::kLinear;
  options.linearWindowLine = 9;  // the evening X reading
  options.keepDocuments = true;
  TipoECall call;
  call.dump = RunScript(
      "day 18/03/2024\n"
      "08:10:00 nonfiscal-open\n"
      "08:10:05 nonfiscal-entry 01 10.00\n"
      "08:10:08 nonfiscal-subtotal\n"
      "08:10:10 nonfiscal-total\n"
      "08:10:15 pay 01 10.00\n"
      "08:10:20 close\n"
      "# the window opens at the next line\n"
      "19:00:00 x\n"
      "20:00:00 z\n"
      "day 19/03/2024\n"
      "08:00:00 x\n"
      "20:00:00 z\n",
      "two.mfd", options);
  ASSERT_EQ(result_.reductions, 2u);
  std::map<std::string, long long> nonFiscal, payments;
  PrintedZTotals(result_.document, &nonFiscal, &payments);
  EXPECT_EQ(nonFiscal.at("Recebimento"), 0);  // the second day's
  call.out = dir_.File("two.txt");
  call.start = "180324";
  call.end = "190324";
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);
  std::map<std::string, long long> byCrz;
  const auto records = RecordsOf(call.out);
  for (const std::string& line : records.at("E17")) {
    if (TrimmedText(line.substr(52, 15)) == "Recebimento") byCrz[line.substr(46, 6)] = std::stoll(line.substr(67, 13));
  }
  const std::map<std::string, long long> want = {{"000001", 1000}, {"000002", 0}};
  EXPECT_EQ(byCrz, want);
}

}  // namespace

namespace {

// The scripted day's recorded commands, as the dump's walk decodes them,
// and the state at the start of the tape: the content of an ".rfd" file of
// the same day.
bool RecordedDay(const std::string& dump, EcfState* initial, std::vector<CommandRecord>* records) {
  testsupport::LiveEmulation replay;
  replay.SetCapturing(false);
  replay.SetRendering(false);
  replay.SetReplayMode(2);
  std::unique_ptr<EcfState> restored(new EcfState());
  bool first = true;
  g_ItemThirdAmount = 1;
  testsupport::DumpWalk walk;
  std::string error;
  const bool ok = walk.Run(
      dump, kDefaultMfImageSize, restored.get(),
      [&](const testsupport::DumpWalkSection&) {
        if (first) *initial = *restored;
        first = false;
        const u8* b = reinterpret_cast<const u8*>(restored.get());
        replay.Restore(testsupport::LiveEmulation::StateImage(b, b + sizeof(EcfState)));
      },
      [&](CommandRecord& r) {
        g_ItemThirdAmount = 1;
        const CommandRecord asRead = r;
        if (replay.Run(r).accepted) records->push_back(asRead);
      },
      &error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

TEST_F(RegExports, AnRfdFileOfTheDayGivesItsDocumentsWithoutTheCounters) {
  const std::string dump = RunScript(kDay, "day.mfd");
  std::unique_ptr<EcfState> initial(new EcfState());
  std::vector<CommandRecord> records;
  ASSERT_TRUE(RecordedDay(dump, initial.get(), &records));
  platform::ResetModuleState();
  const std::string rfd = dir_.File("day.rfd");
  ASSERT_TRUE(testsupport::WriteRfdFile(rfd, *initial, records));
  TipoECall call;
  call.dump = rfd;
  call.out = dir_.File("rfd.txt");
  call.group = "4";
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);
  auto lines = RecordsOf(call.out);
  EXPECT_EQ(lines["E14"].size(), 3u);
  EXPECT_EQ(lines["E15"].size(), 5u);
  EXPECT_EQ(lines["E21"].size(), 4u);
  EXPECT_EQ(g_RegManager.FileTexts().coo, std::string("000000"));
  EXPECT_EQ(g_RegManager.FileTexts().ccf, std::string("000000"));
  // The ".rfd" reader keeps the six digits of the firmware version.
  EXPECT_EQ(ReplayVersion(), "010101    ");
  // The dates do not restrict an ".rfd" file, but a reversed period is
  // refused as for every group: no file.
  call.out = dir_.File("reversed.txt");
  call.start = "160324";
  call.end = "150324";
  EXPECT_EQ(Export(TaviGeraRegistrosTipoE, call), 3);
  EXPECT_FALSE(Exists(call.out));
  ExpectOnly({"day.mfd", "day.rfd", "rfd.txt"});
}

TEST_F(RegExports, AScannerMadeDumpGivesTheDocumentRecordsOnly) {
  const std::string dump = RunScript(kDay, "day.mfd");
  // The tag that the PDF417 reader leaves at the fiscal-memory size.
  std::string bytes = testsupport::ReadFileBytes(dump);
  bytes.replace(kDefaultMfImageSize + 1, 7, "PDF-417");
  const std::string scanned = dir_.File("scanned.mfd");
  testsupport::WriteFileBytes(scanned, bytes);
  TipoECall call;
  call.dump = scanned;
  call.out = dir_.File("scan.txt");
  call.group = "3";
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);
  const auto lines = RecordsOf(call.out);
  EXPECT_EQ(lines.at("E14").size(), 3u);
  EXPECT_EQ(lines.at("E15").size(), 5u);
  for (const char* absent : {"E03", "E12", "E17", "E21"}) EXPECT_EQ(lines.count(absent), 0u) << absent;

  // The PDF417 dialog's call: the whole century.
  COleDateTime from, to;
  from.SetDateTime(2000, 1, 1, 0, 0, 0);
  to.SetDateTime(2099, 1, 1, 0, 0, 0);
  const std::string out = dir_.File("dialog.txt");
  CotepeCallTexts texts;
  for (const char*& t : texts.id) t = "";
  ASSERT_EQ(GenerateCotepeFromScan(&g_ExportContext, scanned.c_str(), out.c_str(), 0, 0, 0, from, to, texts), 0);
  g_RegManager.DeleteWorkFiles();
  EXPECT_EQ(RecordsOf(out).at("E14").size(), 3u);
}

// Where the scanner's tag is looked for: at the fiscal-memory size of the
// model the caller names, 1 MiB for the large models and 512 KiB for the
// others. The fiscal memory of a scanner-made dump is not collected: E01
// has no registration date.
TEST_F(RegExports, TheScannerTagIsLookedForAtTheFiscalMemorySizeOfTheModel) {
  const std::string month = testsupport::ReadFileBytes(std::string(TAVI_SAMPLES_BUILT) + "/month.mfd");
  ASSERT_GT(month.size(), 1048576u + 8u);
  const struct Case {
    const char* model;
    u32 tagAt;  // the byte before "PDF-417"
    bool scanner;
  } cases[] = {
      {"", kDefaultMfImageSize, true},
      {"TV-1000 FI", kDefaultMfImageSize, true},
      {"RQ-9600 LN KZ", 1048576, true},
      {"RQ-9800 LN KZ", 1048576, true},
      {"7193-QJ2", 1048576, true},
      {"RQ-9600 LN KZ", kDefaultMfImageSize, false},  // a large model's tag is not at 512 KiB
      {"", 1048576, false},                           // nor another model's at 1 MiB
  };
  for (const Case& c : cases) {
    std::string bytes = month;
    bytes.replace(c.tagAt + 1, 7, "PDF-417");
    const std::string tagged = dir_.File("tagged.mfd");
    testsupport::WriteFileBytes(tagged, bytes);
    TipoECall call;
    call.dump = tagged;
    call.out = dir_.File("tagged.txt");
    call.start = call.end = "100324";
    call.model = c.model;
    call.group = "3";
    ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0) << c.model << " " << c.tagAt;
    const auto lines = RecordsOf(call.out);
    ASSERT_EQ(lines.count("E01"), 1u);
    EXPECT_EQ(lines.at("E01")[0].substr(81, 8), c.scanner ? std::string(8, ' ') : "20240301")
        << c.model << " with the tag at " << c.tagAt;
    EXPECT_GT(lines.count("E14"), 0u) << c.model;
    platform::ResetModuleState();
  }
}

}  // namespace

namespace {

// The two-day dump of the scripted day and one more receipt on the next day,
// and the page of the second section (opened by the first day's Z).
class RegDamagedSection : public RegExports {
 protected:
  void Make() {
    dump_ = RunScript(std::string(kDay) +
                          "day 16/03/2024\n08:00:00 open\n08:00:10 sell 1 \"A\" 01 1 1.00\n"
                          "08:00:15 subtotal\n08:00:17 total\n08:00:20 pay 01 1.00\n08:00:30 close\n20:00:00 z\n",
                      "two.mfd");
    std::unique_ptr<CWinLogger> reader(new CWinLogger());
    g_DumpPath = dump_;
    ASSERT_EQ(OpenLoggerMemory(*reader), kLoggerOpened);
    reader->mfdMemory.SeekSection(0, nullptr, nullptr);
    std::vector<u32> pages;
    while (pages.size() < 2 && reader->mfdMemory.FindNextSection(nullptr, nullptr) == kMfdReadSectionStart) {
      pages.push_back(reader->mfdMemory.GetReaderPage());
    }
    reader->Close();
    ReleaseEmulationHead();
    platform::ResetModuleState();
    ASSERT_EQ(pages.size(), 2u);
    bytes_ = testsupport::ReadFileBytes(dump_);
    page_ = reinterpret_cast<u8*>(&bytes_[static_cast<std::size_t>(kDefaultMfImageSize) + pages[1] * 256u]);
  }
  // The page sealed again, so that it checks out as a page; written as a copy.
  std::string Write(const char* name) {
    const u16 crc = testsupport::TestCrc16Kermit(page_, 254);
    page_[254] = static_cast<u8>(crc);
    page_[255] = static_cast<u8>(crc >> 8);
    const std::string path = dir_.File(name);
    testsupport::WriteFileBytes(path, bytes_);
    return path;
  }
  std::map<std::string, std::vector<std::string>> Export(const std::string& path) {
    TipoECall call;
    call.dump = path;
    call.out = dir_.File("out.txt");
    call.start = "150324";
    call.end = "160324";
    call.group = "1";
    EXPECT_EQ(::Export(TaviGeraRegistrosTipoE, call), 0);
    return RecordsOf(call.out);
  }

  std::string dump_;
  std::string bytes_;
  u8* page_ = nullptr;
};

TEST_F(RegDamagedSection, ASnapshotThatFailsIsRebuiltFromTheSectionBefore) {
  Make();
  // A byte of the snapshot's code (unit 3 of the page), the page resealed:
  // the page reads, the snapshot does not.
  page_[27] = static_cast<u8>(page_[27] ^ 0x5A);
  const auto records = Export(Write("bad-snapshot.mfd"));
  // Both days, the second one's receipt from the rebuilt state.
  ASSERT_EQ(records.at("E14").size(), 4u);
  EXPECT_NE(records.at("E14")[3].find("20240316"), std::string::npos) << records.at("E14")[3];
  EXPECT_EQ(records.at("E15").size(), 6u);
}

TEST_F(RegDamagedSection, ASnapshotStoredWithoutItsLengthDoesNotLoseItsDay) {
  Make();
  // The stored length (the 16 bits that start unit 2) cleared: the walk
  // guesses a length around the size of a state it codes itself; a guess
  // that does not decode is rebuilt from the section before.
  u8* unit = page_ + 16;
  unit[0] = static_cast<u8>(unit[0] & 0x80);
  unit[1] = 0;
  unit[2] = static_cast<u8>(unit[2] & 0x7F);
  const auto records = Export(Write("no-length.mfd"));
  ASSERT_EQ(records.at("E14").size(), 4u);
  EXPECT_NE(records.at("E14")[3].find("20240316"), std::string::npos) << records.at("E14")[3];
}

// The Z reductions that the day walk collects carry the day they close,
// not the date they were made: the first Z is made after midnight for the
// day before; the second closes a day of its own; a third, on a day with no
// sale, has no movement day (and does not take the day before's).
TEST_F(RegExports, TheWalksZReductionsCarryTheDayTheyClose) {
  const std::string day = kDay;
  const std::string lastZ = "20:00:00 z\n";
  ASSERT_EQ(day.substr(day.size() - lastZ.size()), lastZ);
  TipoECall call;
  call.dump = RunScript(day.substr(0, day.size() - lastZ.size()) +
                            "day 16/03/2024\n00:30:00 z\n08:00:00 open\n08:00:10 sell 1 \"A\" 01 1 1.00\n"
                            "08:00:15 subtotal\n08:00:17 total\n08:00:20 pay 01 1.00\n08:00:30 close\n20:00:00 z\n"
                            "day 17/03/2024\n09:00:00 x\n20:00:00 z\n",
                        "late.mfd");
  call.out = dir_.File("late.txt");
  call.group = "2";
  call.start = "150324";
  call.end = "170324";
  ASSERT_EQ(Export(TaviGeraRegistrosTipoE, call), 0);

  // CRZ, movement day, date of the reduction.
  std::vector<std::string> collected;
  for (const CotepeReducaoZRecord& z : g_RegManager.ReducaoZRecords()) {
    collected.push_back(std::string(z.crz, 6) + " " + std::string(z.movementDate, 8) + " " + std::string(z.date, 8));
  }
  ASSERT_EQ(collected.size(), 3u);
  EXPECT_EQ(collected[0].substr(7), "20240315 20240316");
  EXPECT_EQ(collected[1].substr(7), "20240316 20240316");
  // No movement: the writer dates it by the reduction itself.
  EXPECT_EQ(collected[2].substr(7), "19700101 20240317");

  // The register file names the day closed beside the reduction's date.
  const auto e12 = RecordsOf(call.out)["E12"];
  ASSERT_EQ(e12.size(), 3u);
  EXPECT_NE(e12[0].find("2024031520240316"), std::string::npos) << e12[0];
  EXPECT_NE(e12[1].find("2024031620240316"), std::string::npos) << e12[1];
  EXPECT_NE(e12[2].find("2024031720240317"), std::string::npos) << e12[2];

  // The SPED file's days are the same days (C405 DT_DOC), the collector's
  // and not a date of its own.
  const std::string sped = dir_.File("sped.txt");
  ASSERT_EQ(TaviGeraSpedFiscalECF(call.dump.c_str(), sped.c_str(), "150324", "170324", 'T', "5102", "", "65", "300"),
            0);
  const std::string text = testsupport::ReadFileBytes(sped);
  std::vector<std::string> c405;
  for (std::size_t at = text.find("\n|C405|"); at != std::string::npos; at = text.find("\n|C405|", at + 1)) {
    c405.push_back(text.substr(at + 7, 8));
  }
  EXPECT_EQ(c405, (std::vector<std::string>{"15032024", "16032024", "17032024"})) << text;
}

// The sample day walked as the register export walks it, in both replay
// modes: the reduction's collector gets the day it closes also when the
// apply step has already cleared the day from the state (mode 1).
TEST_F(RegExports, TheSampleDaysReductionIsCollectedWithItsMovementDate) {
  const std::string dump = dir_.File("one.mfd");
  testsupport::WriteFileBytes(dump, testsupport::ReadFileBytes(std::string(TAVI_SAMPLES_BUILT) + "/one-day.mfd"));
  for (const u16 mode : {u16{1}, u16{2}}) {
    SCOPED_TRACE("replay mode " + std::to_string(mode));
    DayWalkOptions options = kDayWalkOptions[kRegisterDayWalk];
    options.replayMode = mode;
    g_RegManager.Reset();
    ASSERT_TRUE(cotepetest::CollectFiscalMemoryOf(g_RegManager, dump));
    ASSERT_EQ(g_RegManager.ReducaoZCount(), 1u);
    ASSERT_EQ(std::string(g_RegManager.ReducaoZRecords()[0].movementDate, 8), "        ");
    std::unique_ptr<CountingLogger> logger(new CountingLogger(options));
    g_DumpPath = dump;
    ASSERT_EQ(OpenLoggerMemory(*logger), kLoggerOpened);
    ASSERT_TRUE(g_RegManager.CreateWorkFiles());
    logger->Walk(At(15, 3, 2024), At(15, 3, 2024, 23, 59, 59));
    logger->Close();
    ReleaseEmulationHead();
    g_RegManager.DeleteWorkFiles();
    ASSERT_EQ(g_RegManager.ReducaoZCount(), 1u);
    const CotepeReducaoZRecord& z = g_RegManager.ReducaoZRecords()[0];
    EXPECT_EQ(std::string(z.movementDate, 8), "20240315");
    EXPECT_EQ(std::string(z.date, 8), "20240315");
  }
}

}  // namespace
