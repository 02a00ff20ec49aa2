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
    {"ReportDatabase", {"mdb", "@/one-day.mfd", "o.mdb", "--coo", "2", "5"}, 0, "", "o.mdb\n", nullptr},
    {"EmptyReportDatabase", {"mdb", "@/one-day.mfd", "o.mdb", "--date", "010124", "020124"}, 3,
     "tavidrel mdb: no command of the selection in ", "", nullptr},
    {"ReportDatabaseOfALinearDump", {"mdb", "@/linear-day.mfd", "o.mdb"}, 1,
     "tavidrel mdb: '", "", nullptr},
    {"ReportDatabaseOfNotADump", {"mdb", "notadump.mfd", "o.mdb"}, 3, "tavidrel mdb: 'notadump.mfd' is not a dump",
     "", nullptr},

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
  options.asUnprivileged = std::string(row.name) == "UnreadableInput";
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

// On a terminal the progress bar is drawn while the walk runs and its line
// is cleared before the result or the message is printed.
TEST(ProgressBar, ClearsItsLineBeforeTheResult) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.Path();
  options.onTerminal = true;
  options.env = {"TERM=xterm"};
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

// A dumb terminal gets no bar: only the result.
TEST(ProgressBar, StaysOffOnADumbTerminal) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.Path();
  options.onTerminal = true;
  options.env = {"TERM=dumb"};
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
