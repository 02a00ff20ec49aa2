// The tavidrel command run as a user runs it: its exit statuses and the
// first words of its messages for each kind of command line, its help and
// version, its progress bar on a terminal, and what an interrupted report
// leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "fixtures/TempDir.h"
#include "support/SampleFiles.h"

namespace {

using clitest::Outcome;
using clitest::RunOptions;
using testsupport::ListDirectory;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

bool StartsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

// What the command itself wrote on standard error: from its first line that
// starts with "tavidrel" (the library's message boxes come as "[caption]
// text" lines before it).
std::string OwnMessages(const std::string& err) {
  for (std::size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
    if (StartsWith(err.substr(at), "tavidrel")) return err.substr(at);
    if (err.find('\n', at) == std::string::npos) break;
  }
  return err;
}

// A copy of the built sample dump `name` in dir: the library opens its
// inputs for itself alone, so tests that run at the same time never share
// one dump file.
std::string CopySample(const std::string& name, const TempDir& dir) {
  return testsupport::CopySampleFile(dir, clitest::SampleDumps(), name);
}

// A white 16 x 16 bitmap, 24 bits a pixel: no symbol to decode.
std::string BlankBitmap() {
  const int side = 16;
  const int row = side * 3;  // already a multiple of 4
  const int data = row * side;
  std::string bmp = "BM";
  auto u16 = [&](int v) { bmp += static_cast<char>(v & 0xFF); bmp += static_cast<char>((v >> 8) & 0xFF); };
  auto u32 = [&](int v) { u16(v & 0xFFFF); u16((v >> 16) & 0xFFFF); };
  u32(54 + data); u32(0); u32(54);                // file size, reserved, offset of the pixels
  u32(40); u32(side); u32(side); u16(1); u16(24);  // info header: size, width, height, planes, bits
  u32(0); u32(data); u32(2835); u32(2835); u32(0); u32(0);
  bmp.append(static_cast<std::size_t>(data), '\xFF');
  return bmp;
}

// Each command line runs in a fresh directory holding:
//   locked.mfd   a dump that its owner may not read (mode 000)
//   adir/        a directory
//   blank.bmp    a bitmap without a symbol
//   notadump.mfd a text file (that anyone may write: a port is opened for
//                writing too)
//   empty.mfd, onebyte.mfd  files of 0 and 1 byte
//   link.txt     a symbolic link to a missing file
//   rodir/       a directory that nobody may write (binding for the
//                unprivileged user only)
//   one-day.mfd, linear-day.mfd  copies of the built sample dumps
// "@" in an argument stands for that directory (as an absolute path).
struct Row {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* errStart;   // the first words of the command's own messages ("" : no standard error at all)
  const char* outStart;   // the first words on standard output (nullptr : not checked)
  const char* report;     // a text the report o.txt holds (nullptr : not checked; "-" : no report file)
};

const Row kRows[] = {
    // Inputs the command line checks before the library is called.
    {"MissingInput", {"txt", "missing.mfd", "o.txt"}, 1,
     "tavidrel txt: cannot open dump 'missing.mfd': No such file or directory\n", "", "-"},
    {"UnreadableInput", {"txt", "locked.mfd", "o.txt"}, 1,
     "tavidrel txt: cannot open dump 'locked.mfd': Permission denied\n", "", "-"},
    {"DirectoryAsInput", {"rtf", "adir", "o.txt"}, 1, "tavidrel rtf: cannot open dump 'adir': Is a directory\n", "",
     "-"},
    {"ReadingOfAMissingDump", {"lmf", "missing.mfd", "o.txt", "d", "010124", "311224"}, 1,
     "tavidrel lmf: cannot open dump 'missing.mfd': No such file or directory\n", "", "-"},
    {"MissingKeyFile", {"validate", "notadump.mfd", "no.key"}, 1,
     "tavidrel validate: cannot open key file 'no.key': No such file or directory\n", "", nullptr},
    {"OutputInAMissingDirectory", {"txt", "@/one-day.mfd", "nowhere/o.txt"}, 1,
     "tavidrel txt: cannot write report 'nowhere/o.txt': No such file or directory\n", "", nullptr},
    {"ReversedCooRange", {"txt", "@/one-day.mfd", "o.txt", "--coo", "5", "2"}, 2,
     "tavidrel txt: the COO range is reversed: 5 comes after 2\nusage: tavidrel txt", "", "-"},
    {"ReversedDateRange", {"rtf", "@/one-day.mfd", "o.txt", "--date", "16/03/2024", "15032024"}, 2,
     "tavidrel rtf: the date range is reversed: 16/03/2024 comes after 15032024\n", "", "-"},
    {"ReversedSearchRange", {"find-dates-coo", "@/one-day.mfd", "9", "3"}, 2, "tavidrel find-dates-coo: the range is reversed",
     "", nullptr},
    {"ReversedDownloadDates", {"download-mfd", "/nonexistent-port", "o.txt", "--date", "020124", "010124"}, 2,
     "tavidrel download-mfd: the date range is reversed", "", "-"},
    {"DateThatIsNoDay", {"txt", "@/one-day.mfd", "o.txt", "--date", "310424", "010524"}, 2,
     "tavidrel txt: '310424' is not a date", "", "-"},
    {"UserOutOfRange", {"txt", "@/one-day.mfd", "o.txt", "--coo", "2", "5", "--user", "256"}, 2,
     "tavidrel txt: --user must be a number from 0 to 255, not '256'", "", "-"},

    // What the library found.
    {"EmptySelection", {"txt", "@/one-day.mfd", "o.txt", "--coo", "900", "999"}, 3,
     "tavidrel txt: no document of COO 900 to 999 of user 1 in ", "", ""},
    {"EmptyDateSelection", {"txt", "@/one-day.mfd", "o.txt", "--date", "010124", "020124"}, 3,
     "tavidrel txt: no document of the days 010124 to 020124", "", ""},
    {"OtherUserIsEmpty", {"txt", "@/one-day.mfd", "o.txt", "--coo", "2", "5", "--user", "0"}, 3,
     "tavidrel txt: no document of COO 2 to 5 of user 0", "", ""},
    {"NoDavDocument", {"dav", "@/one-day.mfd", "010124", "311224"}, 3,
     "tavidrel dav: no DAV document of the days 010124 to 311224 in ", "", nullptr},
    {"DefaultUserIsTheDumps", {"txt", "@/one-day.mfd", "o.txt", "--coo", "2", "5"}, 0, "", "", "COO:000005"},
    {"LinearDumpWithARange", {"txt", "@/linear-day.mfd", "o.txt", "--coo", "2", "5"}, 0,
     "tavidrel txt: '", "", "COO:000099"},
    {"NotADump", {"identify", "notadump.mfd"}, 3, "tavidrel identify: 'notadump.mfd' is not a dump", "", nullptr},
    {"NoSymbolDecoded", {"pdf417", "o.txt", "blank.bmp"}, 3,
     "tavidrel pdf417: no PDF417 symbol of the bitmaps was decoded into the image 'o.txt'", "", nullptr},
    {"DateSearchFindsTheDay", {"find-dates-coo", "@/one-day.mfd", "2", "5"}, 0, "", "15/03/2024 15/03/2024\n",
     nullptr},
    {"DateSearchFindsNothing", {"find-dates-coo", "@/one-day.mfd", "900", "999"}, 3,
     "tavidrel find-dates-coo: no date was found for COO 900 to 999 in ", "", nullptr},
    {"ReportDatabase", {"mdb", "@/one-day.mfd", "o.mdb", "--coo", "2", "5"}, 0, "", "", nullptr},
    {"EmptyReportDatabase", {"mdb", "@/one-day.mfd", "o.mdb", "--date", "010124", "020124"}, 3,
     "tavidrel mdb: no command of the selection in ", "", nullptr},
    {"ReportDatabaseOfALinearDump", {"mdb", "@/linear-day.mfd", "o.mdb"}, 1,
     "tavidrel mdb: '", "", nullptr},
    {"ReportDatabaseOfNotADump", {"mdb", "notadump.mfd", "o.mdb"}, 3, "tavidrel mdb: 'notadump.mfd' is not a dump",
     "", nullptr},

    {"RangeOfOneDocument", {"txt", "@/one-day.mfd", "o.txt", "--coo", "5", "5"}, 0, "", "", "COO:000005"},
    {"IsoDates", {"txt", "@/one-day.mfd", "o.txt", "--date", "2024-03-15", "2024-03-15"}, 0, "", "", "COO:000005"},
    {"PrinterInfoUnpadded", {"printer-info", "@/one-day.mfd"}, 0, "", "TV-1000 FI\nTV", nullptr},

    // Every command answers alike for a file that is not a dump.
    {"TextOfNotADump", {"txt", "notadump.mfd", "o.txt"}, 3, "tavidrel txt: 'notadump.mfd' is not a dump", "", "-"},
    {"RtfOfAnEmptyFile", {"rtf", "empty.mfd", "o.txt"}, 3, "tavidrel rtf: 'empty.mfd' is not a dump: it holds 0 bytes",
     "", "-"},
    {"DatabaseOfOneByte", {"mdb", "onebyte.mfd", "o.mdb"}, 3,
     "tavidrel mdb: 'onebyte.mfd' is not a dump: it holds 1 byte", "", nullptr},
    {"XmlOfNotADump", {"xml", "notadump.mfd", "o.txt"}, 3, "tavidrel xml: 'notadump.mfd' is not a dump", "", "-"},
    {"SpedOfNotADump", {"sped", "notadump.mfd", "o.txt", "150324", "150324"}, 3,
     "tavidrel sped: 'notadump.mfd' is not a dump", "", "-"},
    {"SintegraOfNotADump", {"sintegra", "notadump.mfd", "o.txt", "03/2024"}, 3,
     "tavidrel sintegra: 'notadump.mfd' is not a dump", "", "-"},
    {"RegistersOfNotADump", {"tipo-e", "notadump.mfd", "o.txt", "150324", "150324"}, 3,
     "tavidrel tipo-e: 'notadump.mfd' is not a dump", "", "-"},

    // The register files and the fiscal-memory reading check their command
    // line, inputs and outputs before the library is called.
    {"RegistersReversedRange", {"tipo-e", "@/one-day.mfd", "o.txt", "310324", "010324"}, 2,
     "tavidrel tipo-e: the date range is reversed: 310324 comes after 010324\nusage: tavidrel tipo-e", "", "-"},
    {"RegistersIsoRange", {"tipo-e", "@/one-day.mfd", "o.txt", "2024-03-01", "2024-03-31"}, 0, "", "", "E01TV"},
    {"RegistersGroupOutOfList", {"tipo-e", "@/one-day.mfd", "o.txt", "010324", "310324", "--group", "5"}, 2,
     "tavidrel tipo-e: --group takes a register group from 0 to 4, not '5'", "", "-"},
    {"RegistersIdSlotOutOfRange", {"tipo-e", "@/one-day.mfd", "o.txt", "010324", "310324", "--id", "14", "X"}, 2,
     "tavidrel tipo-e: --id takes a slot K from 1 to 13, not '14'", "", "-"},
    {"RegistersMissingDump", {"tipo-e", "missing.mfd", "o.txt", "010324", "310324"}, 1,
     "tavidrel tipo-e: cannot open dump 'missing.mfd': No such file or directory\n", "", "-"},
    {"RegistersDirectoryAsDump", {"tipo-e", "adir", "o.txt", "010324", "310324"}, 1,
     "tavidrel tipo-e: cannot open dump 'adir': Is a directory\n", "", "-"},
    {"UnreadableRegistersDump", {"tipo-e", "locked.mfd", "o.txt", "010324", "310324"}, 1,
     "tavidrel tipo-e: cannot open dump 'locked.mfd': Permission denied\n", "", "-"},
    {"RegistersOutputInAMissingDirectory", {"tipo-e", "one-day.mfd", "nowhere/o.txt", "010324", "310324"}, 1,
     "tavidrel tipo-e: cannot write register file 'nowhere/o.txt': No such file or directory\n", "", nullptr},
    {"UnreadableRegistersOutputDirectory", {"tipo-e", "one-day.mfd", "rodir/o.txt", "010324", "310324"}, 1,
     "tavidrel tipo-e: cannot write register file 'rodir/o.txt': Permission denied\n", "", nullptr},
    {"RegistersOutputIsTheDump", {"tipo-e", "one-day.mfd", "one-day.mfd", "010324", "310324"}, 1,
     "tavidrel tipo-e: cannot write register file 'one-day.mfd': it is the input 'one-day.mfd'\n", "", nullptr},
    {"ReportOutputIsALink", {"txt", "@/one-day.mfd", "link.txt"}, 1,
     "tavidrel txt: cannot write report 'link.txt': not a regular file\n", "", nullptr},
    {"RegistersOutputIsALink", {"tipo-e", "@/one-day.mfd", "link.txt", "150324", "150324"}, 1,
     "tavidrel tipo-e: cannot write register file 'link.txt': not a regular file\n", "", nullptr},
    {"RegistersOfAMonthWithoutZ", {"tipo-e", "@/one-day.mfd", "o.txt", "010224", "290224"}, 3,
     "tavidrel tipo-e: no document and no Z reduction of the days 010224 to 290224", "", "E01TV"},
    {"PartialSelectorOutOfList", {"tipo-e-partial", "@/one-day.mfd", "o.txt", "7", "1", "2"}, 2,
     "tavidrel tipo-e-partial: the selector is 0 or 4 (dates) or 1 (document numbers), not '7'", "", "-"},
    {"PartialReversedDates", {"tipo-e-partial", "@/one-day.mfd", "o.txt", "0", "050324", "010324"}, 2,
     "tavidrel tipo-e-partial: the date range is reversed: 050324 comes after 010324", "", "-"},
    {"PartialByDateOption", {"tipo-e-partial", "@/one-day.mfd", "o.txt", "--date", "15/03/2024", "2024-03-15"}, 0, "",
     "", "E14TV"},
    {"PartialByCooOption", {"tipo-e-partial", "@/one-day.mfd", "o.txt", "--coo", "2", "5"}, 0, "", "", "E14TV"},
    {"PartialTwoSelections", {"tipo-e-partial", "@/one-day.mfd", "o.txt", "1", "2", "5", "--coo", "2", "5"}, 2,
     "tavidrel tipo-e-partial: give one selection", "", "-"},
    {"PartialNoDocument", {"tipo-e-partial", "@/one-day.mfd", "o.txt", "--coo", "900", "905"}, 3,
     "tavidrel tipo-e-partial: no document of the numbers 900 to 905", "", "E01TV"},
    {"SituationDateThatIsNoDay", {"fiscal-situation", "@/one-day.mfd", "o.txt", "320324"}, 2,
     "tavidrel fiscal-situation: '320324' is not a date", "", "-"},
    {"SituationMissingDump", {"fiscal-situation", "missing.mfd", "o.txt", "150324"}, 1,
     "tavidrel fiscal-situation: cannot open dump 'missing.mfd': No such file or directory\n", "", "-"},
    {"SituationBeforeTheFirstDay", {"fiscal-situation", "@/one-day.mfd", "o.txt", "010324"}, 3,
     "tavidrel fiscal-situation: '", "", "-"},
    {"SituationOfTheDay", {"fiscal-situation", "@/one-day.mfd", "o.txt", "2024-03-15"}, 0, "", "", "CNPJ"},
    {"ReadingReversedRange", {"lmf", "@/one-day.mfd", "o.txt", "d", "310324", "010324"}, 2,
     "tavidrel lmf: the date range is reversed: 310324 comes after 010324", "", "-"},
    {"ReadingTypeOutOfList", {"lmf", "@/one-day.mfd", "o.txt", "x", "010324", "310324"}, 2,
     "tavidrel lmf: the reading type is c or d (simplified) or C or D (complete), not 'x'", "", "-"},
    {"ReadingOfMixedLimits", {"lmf", "@/one-day.mfd", "o.txt", "d", "010324", "000009"}, 2,
     "tavidrel lmf: the two limits are both dates or both reduction numbers", "", "-"},
    {"ReadingOfAnEmptyPeriod", {"lmf", "@/one-day.mfd", "o.txt", "d", "010224", "290224"}, 3,
     "tavidrel lmf: no Z reduction of 010224 to 290224", "", nullptr},
    {"ReadingOfTheMonth", {"lmf", "@/one-day.mfd", "o.txt", "D", "2024-03-01", "31/03/2024"}, 0, "", "", "Total do m"},
    {"SpedOfAMonthWithoutZ", {"sped", "@/one-day.mfd", "o.txt", "010224", "290224"}, 3,
     "tavidrel sped: no Z reduction of the days 010224 to 290224", "", "|C400|"},
    {"SpedFragmentSaysSo", {"sped", "@/one-day.mfd", "o.txt", "2024-03-15", "150324"}, 0,
     "tavidrel sped: 'o.txt' holds the ECF registers C400 to C495 only", "", "|C405|"},
    {"SpedCompleteNamesItsBlanks", {"sped", "@/one-day.mfd", "o.txt", "150324", "150324", "--complete"}, 0,
     "tavidrel sped: 'o.txt': the address (0005) and the accountant (0100) hold zeros, the name is blank", "",
     "|9999|"},
    {"SpedProfileOutOfList", {"sped", "@/one-day.mfd", "o.txt", "150324", "150324", "--profile", "X"}, 2,
     "tavidrel sped: --profile takes one letter A, B, C or T, not 'X'", "", "-"},
    {"SintegraNamesItsBlanks", {"sintegra", "@/one-day.mfd", "o.txt", "03/2024", "--name", "LOJA"}, 0,
     "tavidrel sintegra: 'o.txt': records 10 and 11 hold blanks or zeros for the fields not given (--street,", "",
     "LOJA"},
    {"EadWithoutAKey", {"ead", "notadump.mfd"}, 1,
     "tavidrel ead: no private key is set: the key file '", "", nullptr},

    // The parser.
    {"UnknownOption", {"txt", "@/one-day.mfd", "o.txt", "--frobnicate"}, 2,
     "tavidrel txt: unknown option '--frobnicate'\nusage: tavidrel txt", "", "-"},
    {"UnknownShortOption", {"txt", "-x", "@/one-day.mfd", "o.txt"}, 2, "tavidrel txt: unknown option '-x'", "", "-"},
    {"OptionMissingItsValues", {"txt", "@/one-day.mfd", "o.txt", "--coo", "2"}, 2,
     "tavidrel txt: option --coo takes FIRST LAST", "", "-"},
    {"FlagGivenAValue", {"txt", "@/one-day.mfd", "o.txt", "--print-flash=yes"}, 2,
     "tavidrel txt: option --print-flash takes no value", "", "-"},
    {"OptionsBeforePositionals", {"txt", "--coo", "2", "5", "@/one-day.mfd", "o.txt"}, 0, "", "", "COO:000005"},
    {"OptionsBetweenPositionals", {"txt", "@/one-day.mfd", "--coo", "2", "5", "o.txt"}, 0, "", "", "COO:000005"},
    {"OptionWithEquals", {"txt", "@/one-day.mfd", "o.txt", "--coo=2", "5", "--user=1"}, 0, "", "", "COO:000005"},
    {"DoubleDashEndsOptions", {"txt", "--", "-odd.mfd", "o.txt"}, 1, "tavidrel txt: cannot open dump '-odd.mfd'", "",
     "-"},
    {"TooManyArguments", {"txt", "@/one-day.mfd", "o.txt", "extra"}, 2,
     "tavidrel txt: expects <dump> <out> (3 given)", "", "-"},
    {"PrintFlashIsNoRtf", {"rtf", "@/one-day.mfd", "o.txt", "--print-flash"}, 2,
     "tavidrel rtf: unknown option '--print-flash'", "", "-"},
    {"UnknownCommand", {"frobnicate"}, 2, "tavidrel: unknown command 'frobnicate'", "", nullptr},
    {"Version", {"--version"}, 0, "", "tavidrel 1.", nullptr},
    {"CommandHelp", {"txt", "--help"}, 0, "", "usage: tavidrel txt [--coo FIRST LAST]", "-"},
    {"HelpCommand", {"help", "lmf"}, 0, "", "usage: tavidrel lmf [--rtf] <dump> <out> <type> <from> <to>", nullptr},

    // The links say why they cannot be opened.
    {"SerialPortMissing", {"download-mf", "/dev/nonexistent-port", "o.txt"}, 1,
     "tavidrel download-mf: cannot open serial port '/dev/nonexistent-port': No such file or directory\n", "", "-"},
    {"SerialPortNotATerminal", {"print-tape", "notadump.mfd"}, 1,
     "tavidrel print-tape: cannot open serial port 'notadump.mfd': not a terminal", "", nullptr},
    {"UsbNotConfigured", {"download-mf", "USB", "o.txt"}, 1,
     "tavidrel download-mf: cannot open the USB printer: no USB device is configured: set VendorId and ProductId",
     "", "-"},
};

// gtest names a failing row by its arguments.
void PrintTo(const Row& row, std::ostream* os) {
  for (const std::string& a : row.args) *os << a << ' ';
}

class CommandLines : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    // Open to the unprivileged user too, so that only locked.mfd is refused.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0777), 0);
    WriteFileBytes(dir_.File("locked.mfd"), "not for reading");
    ASSERT_EQ(::chmod(dir_.File("locked.mfd").c_str(), 0), 0);
    ASSERT_EQ(::mkdir(dir_.File("adir").c_str(), 0755), 0);
    WriteFileBytes(dir_.File("notadump.mfd"), std::string(4096, 'x'));
    ASSERT_EQ(::chmod(dir_.File("notadump.mfd").c_str(), 0666), 0);
    WriteFileBytes(dir_.File("blank.bmp"), BlankBitmap());
    WriteFileBytes(dir_.File("empty.mfd"), "");
    WriteFileBytes(dir_.File("onebyte.mfd"), "x");
    ASSERT_EQ(::symlink(dir_.File("gone").c_str(), dir_.File("link.txt").c_str()), 0);
    ASSERT_EQ(::mkdir(dir_.File("rodir").c_str(), 0555), 0);
    CopySample("one-day.mfd", dir_);
    CopySample("linear-day.mfd", dir_);
  }

  TempDir dir_;
};

TEST_P(CommandLines, GiveTheirStatusAndMessage) {
  const Row& row = GetParam();
  std::vector<std::string> args;
  for (std::string a : row.args) {
    if (StartsWith(a, "@")) a = dir_.Path() + a.substr(1);
    args.push_back(a);
  }
  RunOptions options;
  options.cwd = dir_.Path();
  // Only the unreadable input needs a user whom the file's mode binds.
  options.asUnprivileged = StartsWith(row.name, "Unreadable");
  // An empty settings directory: no USB device configured.
  options.env = {"TAVIDREL_CONFIG_DIR=" + dir_.File("adir"), "TZ=UTC"};
  const Outcome o = clitest::Run(args, options);
  if (options.asUnprivileged && o.status == clitest::kUnreachableBinary && ::geteuid() == 0) {
    GTEST_SKIP() << "the unprivileged user cannot reach the built command";
  }
  EXPECT_EQ(o.status, row.status) << o.err;
  if (row.errStart[0] == '\0') {
    EXPECT_EQ(o.err, "");
  } else {
    EXPECT_TRUE(StartsWith(OwnMessages(o.err), row.errStart)) << o.err;
  }
  if (row.outStart != nullptr) {
    if (row.outStart[0] == '\0') {
      EXPECT_EQ(o.out, "");
    } else {
      EXPECT_TRUE(StartsWith(o.out, row.outStart)) << o.out;
    }
  }
  if (row.report != nullptr) {
    struct stat st;
    const bool written = ::stat(dir_.File("o.txt").c_str(), &st) == 0;
    if (std::string(row.report) == "-") {
      EXPECT_FALSE(written) << "a refused command line wrote its report";
    } else {
      ASSERT_TRUE(written);
      EXPECT_NE(ReadFileBytes(dir_.File("o.txt")).find(row.report), std::string::npos);
    }
  }
  // Nothing hidden is left beside the outputs.
  for (const std::string& name : ListDirectory(dir_.Path())) EXPECT_FALSE(StartsWith(name, ".tavi-")) << name;
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLines, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

// A range given in any place of the line selects the same documents, and
// the default user is the one the sample's sections carry: the report of
// COO 2 to 5 holds exactly those four documents.
TEST(CommandLine, DefaultUserReportsTheRangeOfTheSample) {
  TempDir dir;
  const std::string dump = CopySample("one-day.mfd", dir);
  const Outcome after = clitest::Run({"txt", dump, dir.File("after.txt"), "--coo", "2", "5"});
  const Outcome before = clitest::Run({"txt", "--coo=2", "5", "--user", "1", dump, dir.File("before.txt")});
  // A user who asks the C library for strict option order gets the same.
  RunOptions strict;
  strict.env = {"POSIXLY_CORRECT=1"};
  const Outcome posix = clitest::Run({"txt", dump, dir.File("posix.txt"), "--coo", "2", "5"}, strict);
  ASSERT_EQ(after.status, 0) << after.err;
  ASSERT_EQ(before.status, 0) << before.err;
  ASSERT_EQ(posix.status, 0) << posix.err;
  const std::string report = ReadFileBytes(dir.File("after.txt"));
  EXPECT_EQ(report, ReadFileBytes(dir.File("before.txt")));
  EXPECT_EQ(report, ReadFileBytes(dir.File("posix.txt")));
  for (const char* coo : {"COO:000002", "COO:000003", "COO:000004", "COO:000005"})
    EXPECT_NE(report.find(coo), std::string::npos) << coo;
  for (const char* coo : {"COO:000001", "COO:000006"}) EXPECT_EQ(report.find(coo), std::string::npos) << coo;
}

// --records writes the record types asked for and no other: 60M and 75
// beside the records 10, 11 and 90 that every file holds.
TEST(CommandLine, SintegraWritesTheRecordTypesAskedFor) {
  TempDir dir;
  const std::string dump = CopySample("one-day.mfd", dir);
  RunOptions options;
  options.cwd = dir.Path();  // the scratch files of Sintegra are made there
  const Outcome o = clitest::Run({"sintegra", dump, dir.File("s.txt"), "03/2024", "--records", "60M,75"}, options);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string file = ReadFileBytes(dir.File("s.txt"));
  std::set<std::string> types;
  for (std::size_t at = 0; at + 3 <= file.size(); at = file.find("\r\n", at) + 2) {
    const std::string type = file.substr(at, 2);
    types.insert(type == "60" ? file.substr(at, 3) : type);
    if (file.find("\r\n", at) == std::string::npos) break;
  }
  EXPECT_EQ(types, (std::set<std::string>{"10", "11", "60M", "75", "90"}));
}

// Texts typed on a UTF-8 terminal reach the files in code page 1252, the
// code page the files declare; a character that code page cannot hold is
// refused, naming the option, and no file is written.
TEST(CommandLine, TextArgumentsAreWrittenInCodePage1252) {
  TempDir dir;
  const std::string dump = CopySample("one-day.mfd", dir);
  RunOptions utf8;
  utf8.env = {"LC_ALL=C.UTF-8"};
  utf8.cwd = dir.Path();
  const std::string typed = "JOS\xC3\x89 A\xC3\x87\xC3\x9A" "CAR";  // JOSÉ AÇÚCAR
  const std::string cp1252 = "JOS\xC9 A\xC7\xDA" "CAR";
  const Outcome sintegra = clitest::Run({"sintegra", dump, dir.File("s.txt"), "03/2024", "--name", typed}, utf8);
  ASSERT_EQ(sintegra.status, 0) << sintegra.err;
  const std::string s = ReadFileBytes(dir.File("s.txt"));
  EXPECT_NE(s.find(cp1252), std::string::npos);
  EXPECT_EQ(s.find("\xC3"), std::string::npos);
  const Outcome sped = clitest::Run(
      {"sped", dump, dir.File("p.txt"), "150324", "150324", "--complete", "--name", typed}, utf8);
  ASSERT_EQ(sped.status, 0) << sped.err;
  EXPECT_NE(ReadFileBytes(dir.File("p.txt")).find("|" + cp1252 + "|"), std::string::npos);
  const Outcome registers = clitest::Run(
      {"tipo-e", dump, dir.File("e.txt"), "150324", "150324", "--id", "13", "B" + typed}, utf8);
  EXPECT_EQ(registers.status, 0) << registers.err;
  // Group 0 (the fiscal memory's records only) replays nothing, so the
  // identification texts of the call fill the E11 counters that the fiscal
  // memory does not give: GNF (slot 4) and CCF (slot 5), six characters each.
  const Outcome group0 = clitest::Run({"tipo-e", dump, dir.File("g0.txt"), "010324", "310324", "--group", "0", "--id",
                                       "4", "JOS\xC3\x89", "--id", "5", "A\xC3\x87\xC3\x9A" "CAR"},
                                      utf8);
  ASSERT_EQ(group0.status, 0) << group0.err;
  const std::string registerFile = ReadFileBytes(dir.File("g0.txt"));
  const std::size_t e11 = registerFile.find("\r\nE11");
  ASSERT_NE(e11, std::string::npos) << registerFile;
  const std::string e11Line = registerFile.substr(e11 + 2, registerFile.find("\r\n", e11 + 2) - e11 - 2);
  EXPECT_NE(e11Line.find("00JOS\xC9" "A\xC7\xDA" "CAR"), std::string::npos) << e11Line;
  EXPECT_EQ(registerFile.find("\xC3"), std::string::npos);

  const std::string arrow = "A \xE2\x86\x92 B";  // no character of code page 1252
  struct Refused {
    std::vector<std::string> args;
    const char* message;
  };
  const Refused refused[] = {
      {{"sintegra", dump, dir.File("r1.txt"), "03/2024", "--street", arrow}, "tavidrel sintegra: --street holds '"},
      {{"sped", dump, dir.File("r2.txt"), "150324", "150324", "--complete", "--name", arrow},
       "tavidrel sped: --name holds '"},
      {{"tipo-e", dump, dir.File("r3.txt"), "150324", "150324", "--id", "12", arrow},
       "tavidrel tipo-e: --id 12 (ECF number) holds '"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.message);
    const Outcome o = clitest::Run(r.args, utf8);
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(StartsWith(o.err, std::string(r.message) + "\xE2\x86\x92', a character that code page 1252 cannot hold"))
        << o.err;
  }
  for (const char* name : {"r1.txt", "r2.txt", "r3.txt"}) {
    struct stat st;
    EXPECT_NE(::stat(dir.File(name).c_str(), &st), 0) << name;
  }
}

// A missing dump is told once, by the command, before the library runs.
TEST(CommandLine, AMissingDumpIsToldInOneLine) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.Path();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"fiscal-situation", "missing.mfd", "o.txt", "150324"},
        std::vector<std::string>{"tipo-e-partial", "missing.mfd", "o.txt", "--coo", "1", "2"}}) {
    const Outcome o = clitest::Run(args, options);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "tavidrel " + args[0] + ": cannot open dump 'missing.mfd': No such file or directory\n");
  }
}

// The linear form has no sections: the whole tape is written, and the note
// says so (the text report and the XML file select alike).
TEST(CommandLine, LinearDumpWithARangeSaysTheWholeTapeIsWritten) {
  TempDir dir;
  const std::string dump = CopySample("linear-day.mfd", dir);
  for (const std::string command : {"txt", "xml"}) {
    SCOPED_TRACE(command);
    const Outcome ranged = clitest::Run({command, dump, dir.File("ranged." + command), "--coo", "2", "5"});
    const Outcome whole = clitest::Run({command, dump, dir.File("whole." + command)});
    ASSERT_EQ(ranged.status, 0);
    EXPECT_NE(ranged.err.find("holds the linear form of the tape"), std::string::npos) << ranged.err;
    EXPECT_NE(ranged.err.find("the whole tape is written, not the range"), std::string::npos) << ranged.err;
    EXPECT_EQ(whole.err, "");
    EXPECT_EQ(ReadFileBytes(dir.File("ranged." + command)), ReadFileBytes(dir.File("whole." + command)));
  }
}

// Each command's help names the formats of its arguments, and help COMMAND
// says the same as COMMAND --help.
TEST(CommandLine, HelpOfACommandGivesTheFormatsOfItsArguments) {
  const Outcome viaOption = clitest::Run({"rtf", "--help"});
  const Outcome viaHelp = clitest::Run({"help", "rtf"});
  ASSERT_EQ(viaOption.status, 0);
  EXPECT_EQ(viaOption.out, viaHelp.out);
  for (const char* text : {"DDMMYY", "0 to 255", "exit status", "--date START END"})
    EXPECT_NE(viaOption.out.find(text), std::string::npos) << text;
  const Outcome top = clitest::Run({"--help"});
  for (const char* command : {"lmf", "integrity", "pdf417", "validate", "validate-pdf417", "ead", "genkeys", "version"})
    EXPECT_NE(top.out.find(std::string("  ") + command + " "), std::string::npos) << command;
  EXPECT_NE(top.out.find("3 done, but nothing matched"), std::string::npos);
}

// The help of the tax files says what each file is for, what it leaves
// blank, the lists of the options' values and the date forms.
TEST(CommandLine, HelpOfTheTaxFilesTellsTheirUseAndValues) {
  const struct {
    const char* command;
    std::vector<std::string> texts;
  } kHelps[] = {
      {"sped", {"fragment of block C", "--complete", "0005 (address) and 0100 (accountant)", "YYYY-MM-DD"}},
      {"sintegra", {"state tax authority", "blank (texts) or zero (numbers)", "code\npage 1252"}},
      {"tipo-e", {"4 an .rfd file", "13 the option text", "--cat52 is the form", "YYYY-MM-DD", "status 3"}},
      {"tipo-e-partial", {"--date START END", "--coo FIRST LAST", "0 or 4", "1 CRZ, 2 CRO"}},
      {"fiscal-situation", {"YYYY-MM-DD", "status 3"}},
      {"lmf", {"c or d: the simplified reading; C or D: the complete one", "00NNNN", "status 3"}},
      {"ead", {"[Signing] PrivateKeyFile", "privatkey"}},
  };
  for (const auto& h : kHelps) {
    const Outcome o = clitest::Run({h.command, "--help"});
    ASSERT_EQ(o.status, 0) << h.command;
    for (const std::string& text : h.texts) EXPECT_NE(o.out.find(text), std::string::npos) << h.command << ": " << text;
  }
}

// --version names the program and the library's file version.
TEST(CommandLine, VersionNamesProgramAndLibrary) {
  const Outcome version = clitest::Run({"--version"});
  const Outcome library = clitest::Run({"version"});
  ASSERT_EQ(version.status, 0);
  ASSERT_EQ(library.status, 0);
  ASSERT_EQ(library.out.size(), 9u) << library.out;  // eight digits and a line end
  EXPECT_NE(version.out.find(library.out.substr(0, 8)), std::string::npos) << version.out;
}

// A log that an earlier command left is restarted, so that a failure is
// never read in the previous run's log.
TEST(CommandLine, AFailureDoesNotLeaveTheEarlierLog) {
  TempDir dir;
  WriteFileBytes(dir.File("Tavidrel.log"), "left by an earlier run\r\n");
  RunOptions options;
  options.cwd = dir.Path();
  const Outcome o = clitest::Run({"txt", "missing.mfd", "o.txt"}, options);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(ReadFileBytes(dir.File("Tavidrel.log")).find("earlier"), std::string::npos);
}

// Runs in dir with standard error on a terminal of the given TERM.
RunOptions OnTerminal(const TempDir& dir, const std::string& term) {
  RunOptions options;
  options.cwd = dir.Path();
  options.onTerminal = true;
  options.env = {term};
  return options;
}

// On a terminal the progress bar is drawn while the walk runs and its line
// is cleared before the result or the message is printed.
TEST(ProgressBar, ClearsItsLineBeforeTheResult) {
  TempDir dir;
  const RunOptions options = OnTerminal(dir, "TERM=xterm");
  const std::string dump = CopySample("one-day.mfd", dir);

  const Outcome found = clitest::Run({"find-dates-coo", dump, "2", "5"}, options);
  ASSERT_EQ(found.status, 0);
  const std::size_t result = found.out.find("15/03/2024 15/03/2024");
  ASSERT_NE(result, std::string::npos) << found.out;
  EXPECT_NE(found.out.find("] COO "), std::string::npos) << "no bar was drawn";
  EXPECT_EQ(found.out.substr(0, result).substr(result >= 4 ? result - 4 : 0), "\r\033[K") << found.out;

  const Outcome empty = clitest::Run({"txt", dump, "o.txt", "--coo", "900", "999"}, options);
  ASSERT_EQ(empty.status, 3);
  const std::size_t message = empty.out.find("tavidrel txt: no document");
  ASSERT_NE(message, std::string::npos) << empty.out;
  EXPECT_EQ(empty.out.substr(message - 4, 4), "\r\033[K") << empty.out;
}

// The whole tape has a measure, the COOs of its first and last section: a
// bar with its percentage up to 100 %; a date range has none: a spinner
// beside the COO reached.
TEST(ProgressBar, ShowsThePercentageWhereTheTotalIsKnown) {
  TempDir dir;
  const RunOptions options = OnTerminal(dir, "TERM=xterm");
  const std::string dump = CopySample("month.mfd", dir);
  const Outcome whole = clitest::Run({"txt", dump, "whole.txt"}, options);
  ASSERT_EQ(whole.status, 0) << whole.out;
  EXPECT_NE(whole.out.find("[..............................] COO "), std::string::npos) << whole.out;
  EXPECT_NE(whole.out.find("##############################] COO "), std::string::npos) << whole.out;
  EXPECT_NE(whole.out.find(" 100%"), std::string::npos) << whole.out;
  const Outcome days = clitest::Run({"txt", dump, "days.txt", "--date", "010324", "310324"}, options);
  ASSERT_EQ(days.status, 0) << days.out;
  EXPECT_NE(days.out.find("[|] COO "), std::string::npos) << days.out;
  EXPECT_EQ(days.out.find('%'), std::string::npos) << days.out;
}

// A dumb terminal gets no bar: only the result.
TEST(ProgressBar, StaysOffOnADumbTerminal) {
  TempDir dir;
  const RunOptions options = OnTerminal(dir, "TERM=dumb");
  const Outcome o = clitest::Run({"find-dates-coo", CopySample("one-day.mfd", dir), "2", "5"}, options);
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "15/03/2024 15/03/2024\r\n");
}

// A report stopped by SIGTERM (or SIGINT) ends as killed by the signal and
// leaves neither its report nor the temporary it was writing.
class Interrupted : public ::testing::TestWithParam<int> {};

TEST_P(Interrupted, ReportLeavesNoTemporary) {
  TempDir dir;
  const pid_t pid = clitest::Start({"txt", CopySample("month.mfd", dir), "month.txt"}, dir.Path());
  ASSERT_GT(pid, 0);
  // Wait until the report's temporary has grown past the log's small one:
  // the walk is then writing the report.
  bool writing = false;
  for (int i = 0; i < 20000 && !writing; ++i) {
    for (const std::string& name : ListDirectory(dir.Path())) {
      struct stat st;
      writing = writing || (StartsWith(name, ".tavi-") && ::stat(dir.File(name).c_str(), &st) == 0 &&
                            st.st_size > 100000);
    }
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(writing) << "the report's temporary never grew";
  ASSERT_EQ(::kill(pid, GetParam()), 0);
  EXPECT_EQ(clitest::Wait(pid), 128 + GetParam());
  bool dumpKept = false;
  for (const std::string& name : ListDirectory(dir.Path())) {
    EXPECT_FALSE(StartsWith(name, ".tavi-")) << name;
    EXPECT_NE(name, "month.txt");
    dumpKept = dumpKept || name == "month.mfd";
  }
  EXPECT_TRUE(dumpKept);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string(signal.param == SIGTERM ? "Sigterm" : "Sigint");
                         });

}  // namespace
