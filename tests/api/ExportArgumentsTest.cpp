// The register-file, Sintegra and SPED exports under the caller's
// arguments, through the C boundary: the codes of the arguments they
// refuse (each refusal leaves no file), and the caller's texts with
// control characters and separators, which never split or shift a record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cotepe/RegManager.h"
#include "platform/PosixFile.h"
#include "platform/ModuleState.h"
#include "reports/LiveDump.h"
#include "support/ScopedCurrentDir.h"
#include "tavidrel.h"

namespace {

using testsupport::ListDirectory;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// The lines of a file, without their CR LF; false when a line does not end
// with CR LF or a lone CR or LF is inside one.
bool CrLfLines(const std::string& bytes, std::vector<std::string>* lines) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Each pass cuts at the next CR LF, so a last line without one ends in false. The lines found
    // before a failure stay in *lines. Empty input gives true and no lines, which is why
    // ExpectSameShape also asserts that there are some.
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) return false;
    const std::string line = bytes.substr(at, end - at);
    // Catches a lone CR or LF before the pair: in "a\r\r\n" the pair is found at 2, and the line
    // "a\r" still holds a CR.
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    lines->push_back(line);
    at = end + 2;
  }
  return true;
}

std::size_t Count(const std::string& text, char c) {
  std::size_t n = 0;
  for (char x : text) n += x == c ? 1 : 0;
  return n;
}

// Gives each test a live dump of its own in the temporary directory, and dates derived from that
// dump, so the periods asked for match its contents whatever day it was made for.
class ExportArguments : public testsupport::InTempDirTest {
 protected:
  void SetUp() override {
    InTempDirTest::SetUp();
    platform::ResetModuleState();
    live_ = reporttest::MakeLiveDump(dir_.File("d.mfd"), 3);
    const EcfTime first(live_.times.front());
    char ymd[9] = {};
    CRegManager::FormatDate(&first, ymd);
    // FormatDate gives YYYYMMDD, and the pieces are put in the order DDMMYY: "20240102" becomes
    // "02" + "01" + "24" = "020124".
    day_ = std::string(ymd + 6, 2) + std::string(ymd + 4, 2) + std::string(ymd + 2, 2);
    // The 20th and the 10th exist in every month, so later_ to earlier_ is a valid pair of dates
    // in reversed order whatever the dump's day is.
    later_ = "20" + std::string(ymd + 4, 2) + std::string(ymd + 2, 2);
    earlier_ = "10" + std::string(ymd + 4, 2) + std::string(ymd + 2, 2);
    // The four digits are copied out first, because atoi on the buffer itself would read on
    // through month and day.
    year_ = std::atoi(std::string(ymd, 4).c_str());
    month_ = std::atoi(std::string(ymd + 4, 2).c_str());
    // Making the dump works in this same process, so the state is reset again and the export under
    // test does not start from what that left behind.
    platform::ResetModuleState();
  }
  void TearDown() override {
    // Reverse order of SetUp: the module state is reset while the base fixture still stands.
    platform::ResetModuleState();
    InTempDirTest::TearDown();
  }

  std::string Dump() const { return live_.path; }
  // The one output path of the refusal test, shared by its cases; a case that makes the file must
  // remove it before the next one checks.
  std::string Out() const { return dir_.File("out.txt"); }

  reporttest::LiveDump live_;
  std::string day_;       // the day of the live dump, DDMMYY
  std::string later_;     // the 20th and the 10th of its month, DDMMYY
  std::string earlier_;
  int year_ = 0;
  int month_ = 0;
};

// The 21 arguments of the register-file exports: the period, the register
// group and the thirteen identification texts.
struct TipoEArgs {
  std::string start, end, group = "2";
  // TipoE() reads indexes 0 to 12 without a check, so the vector must keep at least thirteen
  // entries; they start as empty texts.
  std::vector<std::string> ids = std::vector<std::string>(13);
};

int TipoE(const std::string& dump, const std::string& out, const TipoEArgs& a) {
  // The pointers belong to the strings in a, which outlive the call.
  const auto id = [&a](int i) { return a.ids[static_cast<std::size_t>(i)].c_str(); };
  return TaviGeraRegistrosTipoE(dump.c_str(), out.c_str(), a.start.c_str(), a.end.c_str(), "", "", "",
                                a.group.c_str(), id(0), id(1), id(2), id(3), id(4), id(5), id(6), id(7), id(8), id(9),
                                id(10), id(11), id(12));
}

// The selector decides how first and last are read: the cases below pass dates with "0" and "4",
// and numbers with "1". The identification texts stay empty.
int Partial(const std::string& dump, const std::string& out, const char* selector, const std::string& first,
            const std::string& last, const char* group) {
  return TaviGeraRegistrosParciaisTipoE(dump.c_str(), out.c_str(), selector, first.c_str(), last.c_str(), "", "", "",
                                        group, "", "", "", "", "", "", "", "", "", "", "", "", "");
}

// The defaults are values the exports accept, so a case that changes one field is refused for that
// field alone. The period has no default and must be filled in.
struct SpedArgs {
  std::string start, end;
  char profile = 'T';
  std::string cfop = "5102", observation, pis = "65", cofins = "300", name = "LOJA", municipality = "3550308";
};

// The profile crosses the C boundary as a byte, so a case can pass any value, 0 included.
int SpedEcf(const std::string& dump, const std::string& out, const SpedArgs& a) {
  return TaviGeraSpedFiscalECF(dump.c_str(), out.c_str(), a.start.c_str(), a.end.c_str(),
                               static_cast<uint8_t>(a.profile), a.cfop.c_str(), a.observation.c_str(), a.pis.c_str(),
                               a.cofins.c_str());
}

// Takes the same values as SpedEcf plus name and municipality, so one SpedArgs can drive both
// exports and their codes can be compared.
int SpedComplete(const std::string& dump, const std::string& out, const SpedArgs& a) {
  return TaviGeraSpedFiscalCompleto(dump.c_str(), out.c_str(), a.start.c_str(), a.end.c_str(),
                                    static_cast<uint8_t>(a.profile), a.cfop.c_str(), a.observation.c_str(),
                                    a.pis.c_str(), a.cofins.c_str(), a.name.c_str(), a.municipality.c_str());
}

// ---- The codes of the arguments the exports refuse ----------------------------

TEST_F(ExportArguments, EachRefusedArgumentGivesItsListedCodeAndLeavesNoFile) {
  // Dumps that hold no detail tape: all zeros, and a sparse one of 2 GB.
  const std::string zeros = dir_.File("zeros.mfd");
  WriteFileBytes(zeros, std::string(std::size_t{2} << 20, '\0'));
  const std::string sparse = dir_.File("sparse.mfd");
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Extends the file without writing data; the hole reads as zeros. 2 << 30 is 2,147,483,648
    // bytes, one more than a signed 32-bit size can hold.
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
    ::close(fd);
  }
  TipoEArgs day;
  day.start = day.end = day_;
  // Returns a change for tipoE() or spedBoth()-style use: it is applied later to a copy of the
  // arguments. Only the group's pointer is kept, so it must be a literal or otherwise outlive the
  // cases.
  const auto reversed = [this](const char* group) {
    return [this, group](TipoEArgs& a) {
      a.start = later_;
      a.end = earlier_;
      a.group = group;
    };
  };
  SpedArgs sped;
  sped.start = sped.end = day_;
  // Builds a call to be run later from the table. The inner lambda copies change, dump and day:
  // the default dump is a temporary that is gone by the time the case runs. An empty change leaves
  // the valid one-day call as it is, and an empty dump name means the live dump.
  const auto tipoE = [&](std::function<void(TipoEArgs&)> change, const std::string& dump = {}) {
    return [=, this] {
      TipoEArgs a = day;
      if (change) change(a);
      return TipoE(dump.empty() ? Dump() : dump, Out(), a);
    };
  };
  // Runs both SPED exports with equal arguments on the same output path and returns the code of
  // the first; a different code from the second is reported here, so each table row covers both.
  const auto spedBoth = [&](std::function<void(SpedArgs&)> change, const std::string& dump = {}) {
    return [=, this] {
      SpedArgs a = sped;
      if (change) change(a);
      const std::string in = dump.empty() ? Dump() : dump;
      const int ecf = SpedEcf(in, Out(), a);
      const int complete = SpedComplete(in, Out(), a);
      EXPECT_EQ(ecf, complete) << "the two SPED exports differ";
      return ecf;
    };
  };
  // The label goes into the trace of a failure; run is called once per case, inside this test, so
  // its references to locals stay valid.
  struct Case {
    const char* what;
    std::function<int()> run;
    int expected;
  };
  // Codes in this table: 3 for a reversed period or bounds that are not numbers, -1 for a group,
  // profile or rate that is not taken, 1 for group 4 on a dump of another kind, 2 for a dump
  // without a detail tape. Apart from the dump rows, each case starts from a call that works and
  // spoils one thing.
  const std::vector<Case> cases = {
      // The register file, whole: a reversed period for every group.
      {"tipo E, group 2, reversed period", tipoE(reversed("2")), 3},
      {"tipo E, group 1, reversed period", tipoE(reversed("1")), 3},
      {"tipo E, group 0, reversed period", tipoE(reversed("0")), 3},
      {"tipo E, group x", tipoE([](TipoEArgs& a) { a.group = "x"; }), -1},
      {"tipo E, empty group", tipoE([](TipoEArgs& a) { a.group = ""; }), -1},
      {"tipo E, group 7", tipoE([](TipoEArgs& a) { a.group = "7"; }), -1},
      {"tipo E, group 4 on a dump that is no .rfd file", tipoE([](TipoEArgs& a) { a.group = "4"; }), 1},
      {"tipo E over a dump of zeros", tipoE({}, zeros), 2},
      {"tipo E over a sparse dump of 2 GB", tipoE({}, sparse), 2},
      {"tipo E v2, group x",
       [&] {
         return TaviGeraRegistrosTipoE_V2(Dump().c_str(), Out().c_str(), day_.c_str(), day_.c_str(), "", "", "", "x",
                                          "", "", "", "", "", "", "", "", "", "", "", "", "");
       },
       -1},
      // The register file, partial.
      {"partial, numbers abc to def", [&] { return Partial(Dump(), Out(), "1", "abc", "def", "1"); }, 3},
      {"partial, numbers 1 to def", [&] { return Partial(Dump(), Out(), "1", "1", "def", "1"); }, 3},
      {"partial, dates reversed", [&] { return Partial(Dump(), Out(), "0", later_, earlier_, "2"); }, 3},
      {"partial, second date form reversed", [&] { return Partial(Dump(), Out(), "4", later_, earlier_, "1"); }, 3},
      {"partial, group x", [&] { return Partial(Dump(), Out(), "0", day_, day_, "x"); }, -1},
      {"partial, group 4 on a dump that is no .rfd file", [&] { return Partial(Dump(), Out(), "0", day_, day_, "4"); },
       1},
      // SPED, the ECF registers and the complete file alike.
      {"SPED, profile X", spedBoth([](SpedArgs& a) { a.profile = 'X'; }), -1},
      {"SPED, profile a", spedBoth([](SpedArgs& a) { a.profile = 'a'; }), -1},
      {"SPED, profile byte 0", spedBoth([](SpedArgs& a) { a.profile = '\0'; }), -1},
      {"SPED, PIS abc", spedBoth([](SpedArgs& a) { a.pis = "abc"; }), -1},
      {"SPED, PIS -5", spedBoth([](SpedArgs& a) { a.pis = "-5"; }), -1},
      {"SPED, PIS 10001", spedBoth([](SpedArgs& a) { a.pis = "10001"; }), -1},
      {"SPED, PIS 65x", spedBoth([](SpedArgs& a) { a.pis = "65x"; }), -1},
      {"SPED, COFINS abc", spedBoth([](SpedArgs& a) { a.cofins = "abc"; }), -1},
      {"SPED, COFINS -5", spedBoth([](SpedArgs& a) { a.cofins = "-5"; }), -1},
      {"SPED, COFINS 10001", spedBoth([](SpedArgs& a) { a.cofins = "10001"; }), -1},
      {"SPED, COFINS 10000.5", spedBoth([](SpedArgs& a) { a.cofins = "10000.5"; }), -1},
      {"SPED over a dump of zeros", spedBoth({}, zeros), 2},
      {"SPED over a sparse dump of 2 GB", spedBoth({}, sparse), 2},
  };
  // Compared after the loop, to show that no refused call wrote to its input.
  const std::string before = ReadFileBytes(Dump());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(), c.expected);
    EXPECT_FALSE(platform::FileExists(Out()));
    // Looks beyond the output path: a work file left under another name fails here. Only the three
    // dumps and the library's log may be present.
    for (const std::string& name : ListDirectory(dir_.Path())) {
      EXPECT_TRUE(name == "d.mfd" || name == "zeros.mfd" || name == "sparse.mfd" || name == "Tavidrel.log") << name;
    }
    // The manager is global and outlives each call, so a refused call, the V2 one included, must
    // leave the version at 1 for the next.
    EXPECT_EQ(g_RegManager.FileVersion(), 1u);
  }
  EXPECT_EQ(ReadFileBytes(Dump()), before);

  // The bounds that are still taken: rates 0 (empty), 10,000 and 0.65,
  // profile A; a period of one day.
  const std::vector<Case> taken = {
      {"SPED, PIS empty, COFINS 10000", spedBoth([](SpedArgs& a) { a.pis = ""; a.cofins = "10000"; }), 0},
      {"SPED, PIS 0.65, profile A", spedBoth([](SpedArgs& a) { a.pis = "0.65"; a.profile = 'A'; }), 0},
      {"tipo E, group 1, one day", tipoE([](TipoEArgs& a) { a.group = "1"; }), 0},
      {"partial, one day", [&] { return Partial(Dump(), Out(), "0", day_, day_, "2"); }, 0},
  };
  // These rows show that the refusals above stop at the right place: 10000 is taken where 10001
  // and 10000.5 are refused.
  for (const Case& c : taken) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(), c.expected);
    EXPECT_TRUE(platform::FileExists(Out()));
    // Without this, the next case's FileExists check could pass on the file of the case before.
    std::remove(Out().c_str());
  }
}

// ---- The caller's texts --------------------------------------------------------

// A text with CR LF, other control characters and the separators of the
// files.
const std::string kDirty = "LOJA\r\nDO|ZE\t\x01\x7F;";

// The files of the same call with clean texts and with dirty ones: the
// same number of lines, every one ended by CR LF alone, line by line the
// same length (fixed-width files) or the same number of fields (SPED).
void ExpectSameShape(const std::string& clean, const std::string& dirty, bool delimited) {
  std::vector<std::string> a, b;
  // A failed ASSERT leaves only this function; the caller goes on to its log checks.
  ASSERT_TRUE(CrLfLines(clean, &a));
  ASSERT_TRUE(CrLfLines(dirty, &b)) << "a line was split";
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (delimited) {
      // A '|' from a caller's text that reached the file would add a field, so equal counts show
      // it was kept out. The first six characters are the register code with its bars, such as
      // "|C490|".
      EXPECT_EQ(Count(b[i], '|'), Count(a[i], '|')) << b[i];
      EXPECT_EQ(b[i].substr(0, 6), a[i].substr(0, 6)) << b[i];
    } else {
      // The dirty texts are often longer than the clean ones, so equal lengths show that each
      // record keeps its fixed width. The equal first three characters show that the records come
      // in the same order.
      EXPECT_EQ(b[i].size(), a[i].size()) << b[i];
      EXPECT_EQ(b[i].substr(0, 3), a[i].substr(0, 3)) << b[i];
    }
    // CR and LF are already ruled out by CrLfLines; this finds the others, such as the tab, 0x01
    // and 0x7F. The cast matters where char is signed: an accented letter such as 0xE7 would be
    // negative and count as below 0x20.
    for (char c : b[i]) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << b[i];
  }
}

// Each case runs the same export twice, with clean and then with dirty texts, and compares the two
// files by shape, not by content. The log must name each listed field whose control characters
// were replaced, and must say nothing of the kind for the clean run.
TEST_F(ExportArguments, ControlCharactersInTheCallersTextsNeverSplitOrShiftARecord) {
  const std::string cleanOut = dir_.File("clean.txt");
  const std::string dirtyOut = dir_.File("dirty.txt");
  const auto dirty = [](const std::string& text) { return text + kDirty; };
  struct Case {
    const char* what;
    std::function<int(const std::string& out, bool dirty)> run;
    bool delimited;
    // Matched as a substring, so an entry needs only the end of a field's name: "pio (registro
    // 10)" is found whatever comes before it.
    std::vector<std::string> logged;   // the fields the log names (their ends)
  };
  const std::vector<Case> cases = {
      {"Sintegra, records 10 and 11",
       [&](const std::string& out, bool d) {
         // Returns a string by value; each temporary lives until the export call ends, so the
         // c_str() pointers stay valid during it.
         const auto t = [&](const char* text) { return d ? dirty(text) : std::string(text); };
         return TaviGeraSintegra(Dump().c_str(), out.c_str(), year_, month_, t("LOJA").c_str(), t("RUA").c_str(), 12,
                                 t("FUNDOS").c_str(), t("CENTRO").c_str(), t("01234-567").c_str(),
                                 t("SAO PAULO").c_str(), t("1133334444").c_str(), t("1133335555").c_str(),
                                 t("JOSE").c_str(), 63);
       },
       false,
       {"nome (registro 10)", "logradouro (registro 11)", "complemento (registro 11)", "bairro (registro 11)",
        "CEP (registro 11)", "pio (registro 10)", "telefone (registro 11)", "fax (registro 10)",
        "contato (registro 11)"}},
      {"SPED, blocks 0 and C",
       [&](const std::string& out, bool d) {
         SpedArgs a;
         a.start = a.end = day_;
         a.cfop = d ? "51\r\n" : "51";
         a.observation = d ? dirty("OB") : "OB";
         if (d) a.name = dirty(a.name);
         // The clean text has two spaces where the dirty one has CR LF, so both are nine
         // characters long and differ only in what is to be replaced.
         a.municipality = d ? "355\r\n0308" : "355  0308";
         return SpedComplete(Dump(), out, a);
       },
       true, {"NOME (0000, 0005)", "COD_MUN (0000)", "CFOP (C470, C490)", "COD_OBS (C490)"}},
      {"register file, fiscal-memory group: the counters record",
       [&](const std::string& out, bool d) {
         TipoEArgs a;
         a.start = a.end = day_;
         a.group = "0";
         for (std::string& id : a.ids) id = d ? "12\r\n" : "12";
         // The '|' stands in both texts: these records have fixed widths and no separators, so it
         // is ordinary text here, and only CR LF differs.
         a.ids[10] = d ? "1234\r\n5|" : "1234  5|";
         return TipoE(Dump(), out, a);
       },
       false, {"GNF", "CCF", "GRG", "GT"}},
      {"register file, both groups",
       [&](const std::string& out, bool d) {
         TipoEArgs a;
         a.start = a.end = day_;
         // Puts a control character at each end of the text, where the other cases have it in the
         // middle or at the end; the group stays at the default "2".
         for (std::string& id : a.ids) id = d ? "\n3\r" : " 3 ";
         return TipoE(Dump(), out, a);
       },
       false, {"o 6", "o 9"}},   // the two texts that the replay does not provide
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is removed before each case, so a message from an earlier case cannot satisfy this
    // one's checks.
    std::remove(dir_.File("Tavidrel.log").c_str());
    ASSERT_EQ(c.run(cleanOut, false), 0);
    // Must come before the dirty run, which writes this very message. The relative name relies on
    // the fixture having made the temporary directory the current one; without a log file the test
    // is short-circuited and Log() is not read.
    EXPECT_FALSE(platform::FileExists("Tavidrel.log") && Log().find("Caracteres de controle") != std::string::npos);
    ASSERT_EQ(c.run(dirtyOut, true), 0);
    ExpectSameShape(ReadFileBytes(cleanOut), ReadFileBytes(dirtyOut), c.delimited);
    for (const std::string& field : c.logged) {
      // The field's name must stand directly before the message, so a message about another field
      // does not count.
      EXPECT_NE(Log().find(field + " gravados como espa"), std::string::npos) << field;
    }
  }
}

}  // namespace
