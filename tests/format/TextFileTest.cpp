/*
 * Checks CTextFile by the exact bytes it leaves on disk, in plain mode and in RTF mode. A typical
 * test opens a report, feeds it characters, texts or style calls, closes it and compares the whole
 * file with a literal. The close has to come before that comparison, because the report takes its
 * final name only then. Other tests cover refused opens, a write that fails in a child process,
 * and the global writer that the module reset clears.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "format/TextFile.h"
#include "platform/ModuleState.h"
#include "fixtures/TempDir.h"

using testsupport::ListDirectory;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// The head of every RTF report, written out as the documents expect it: the
// font table line, a line feed, and the view settings ending in a blank.
const std::string kRtfHead =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1046{\\fonttbl{\\f0\\fnil\\fcharset0 LettrGoth12 BT;}"
    "{\\f1\\fnil\\fprq15\\fcharset0 LettrGoth12 BT;}{\\f2\\ftech\\fprq5\\fcharset0 LettrGoth12 BT;}}\n"
    "\\viewkind4\\uc1\\pard\\f0\\fs16 ";
// The run for text without styles. A style change writes a whole run that starts again from
// \plain, not just the difference, so bold gives "\plain\f3\fs20\b ".
const std::string kPlainRun = "\\plain\\f3\\fs20 ";
// The brace here closes the group that the first brace of kRtfHead opens; the font table's own
// braces already balance inside the head.
const std::string kTrailer = "\\par }\n";

class TextFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("report.txt"); }
  // Reads the disk, not the writer, so while a report is open this still answers the earlier file
  // of that name.
  std::string Contents() const { return ReadFileBytes(Path()); }

  // Declared before file_, so file_ is destroyed first: a report that a failed assertion leaves
  // open is dropped before the directory object goes.
  TempDir dir_;
  CTextFile file_;
};

// Guards the expected text itself. The RTF tests compare against kRtfHead, so a slip that changes
// its length shows up here by name.
TEST_F(TextFileTest, RtfHeadIs202Bytes) { EXPECT_EQ(kRtfHead.size(), 202u); }

TEST_F(TextFileTest, PlainLineEndsAreCrLf) {
  ASSERT_TRUE(file_.Open(Path().c_str(), FALSE));
  file_.PutChar('A');
  file_.PutChar('\n');
  file_.PutChar('B');
  EXPECT_TRUE(file_.Close());
  EXPECT_EQ(Contents(), "A\r\nB");
}

TEST_F(TextFileTest, RtfLineEndIsBackslashLineFeed) {
  ASSERT_TRUE(file_.Open(Path().c_str(), TRUE));
  file_.PutChar('A');
  // In RTF a backslash before a line feed ends the paragraph; a bare line feed would be ignored by
  // readers.
  file_.PutChar('\n');
  file_.PutChar('B');
  EXPECT_TRUE(file_.Close());
  EXPECT_EQ(Contents(), kRtfHead + kPlainRun + "A\\\nB" + kTrailer);
}

TEST_F(TextFileTest, EmptyRtfHoldsHeadOneRunAndTrailer) {
  ASSERT_TRUE(file_.Open(Path().c_str(), TRUE));
  EXPECT_TRUE(file_.Close());
  EXPECT_EQ(Contents(), kRtfHead + kPlainRun + kTrailer);
}

TEST_F(TextFileTest, FileAppearsOnlyAtClose) {
  WriteFileBytes(Path(), "old report");
  ASSERT_TRUE(file_.Open(Path().c_str(), FALSE));
  file_.PutChar('N');
  // The old report stays readable until the close puts the new one in its place.
  EXPECT_EQ(Contents(), "old report");
  EXPECT_TRUE(file_.Close());
  EXPECT_EQ(Contents(), "N");
  EXPECT_EQ(ListDirectory(dir_.Path()), std::vector<std::string>{"report.txt"});
}

// Each row: the style calls made in order, and the RTF written after the head.
struct StyleCase {
  const char* name;
  // Member pointers keep each row pure data; the loop below applies them in order to one writer.
  std::vector<void (CTextFile::*)()> calls;
  std::string expected;
};

TEST_F(TextFileTest, StyleRuns) {
  // Each expected text begins with the run written for the styles in force at the open. Small
  // gives fs16 whatever large says, otherwise large gives fs40, otherwise fs20. Small on, large
  // on, small off therefore gives 16, 16, 40: the second run repeats the first because a style
  // changed, even though the size did not.
  const std::vector<StyleCase> cases = {
      {"bold then italic",
       {&CTextFile::BoldOn, &CTextFile::ItalicOn},
       kPlainRun + "\\plain\\f3\\fs20\\b " + "\\plain\\f3\\fs20\\i\\b "},
      {"large", {&CTextFile::LargeOn}, kPlainRun + "\\plain\\f3\\fs40 "},
      {"small wins over large",
       {&CTextFile::SmallOn, &CTextFile::LargeOn},
       kPlainRun + "\\plain\\f3\\fs16 " + "\\plain\\f3\\fs16 "},
      {"large stays after small ends",
       {&CTextFile::SmallOn, &CTextFile::LargeOn, &CTextFile::SmallOff},
       kPlainRun + "\\plain\\f3\\fs16 " + "\\plain\\f3\\fs16 " + "\\plain\\f3\\fs40 "},
      {"a style already in the asked state adds no run",
       {&CTextFile::BoldOff, &CTextFile::ItalicOn, &CTextFile::ItalicOn, &CTextFile::LargeOff},
       kPlainRun + "\\plain\\f3\\fs20\\i "},
      {"on and off",
       {&CTextFile::BoldOn, &CTextFile::BoldOff},
       kPlainRun + "\\plain\\f3\\fs20\\b " + kPlainRun},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new writer for each row, because styles outlive a close: with file_, the bold and italic
    // of the first row would still be on in the second.
    CTextFile file;
    ASSERT_TRUE(file.Open(Path().c_str(), TRUE));
    for (auto call : c.calls) (file.*call)();
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(Contents(), kRtfHead + c.expected + kTrailer);
  }
}

TEST_F(TextFileTest, StylesWriteNothingInPlainMode) {
  ASSERT_TRUE(file_.Open(Path().c_str(), FALSE));
  file_.BoldOn();
  file_.PutChar('x');
  file_.LargeOn();
  EXPECT_TRUE(file_.Close());
  EXPECT_EQ(Contents(), "x");
  // Plain mode keeps the style state although it writes no run, and the state can still be asked
  // after the close.
  EXPECT_TRUE(file_.IsBold());
}

TEST_F(TextFileTest, StylesSurviveCloseAndOpen) {
  ASSERT_TRUE(file_.Open(Path().c_str(), TRUE));
  file_.BoldOn();
  file_.LargeOn();
  EXPECT_TRUE(file_.Close());
  ASSERT_TRUE(file_.Open(Path().c_str(), TRUE));
  EXPECT_TRUE(file_.Close());
  // The second report opens directly with the large bold run; no unstyled run comes before it.
  EXPECT_EQ(Contents(), kRtfHead + "\\plain\\f3\\fs40\\b " + kTrailer);
}

// Style calls made before an open are dropped, not remembered for the next report.
TEST_F(TextFileTest, StylesNeedAnOpenFile) {
  file_.BoldOn();
  file_.SmallOn();
  EXPECT_FALSE(file_.IsBold());
  EXPECT_FALSE(file_.IsSmall());
}

TEST_F(TextFileTest, RtfEscapesStructureCharacters) {
  ASSERT_TRUE(file_.Open(Path().c_str(), TRUE));
  for (char c : std::string("{a\\b}")) file_.PutChar(c);
  EXPECT_TRUE(file_.Close());
  EXPECT_EQ(Contents(), kRtfHead + kPlainRun + "\\{a\\\\b\\}" + kTrailer);

  // The mode belongs to each open, so the same writer now leaves the five bytes unescaped.
  ASSERT_TRUE(file_.Open(Path().c_str(), FALSE));
  for (char c : std::string("{a\\b}")) file_.PutChar(c);
  EXPECT_TRUE(file_.Close());
  EXPECT_EQ(Contents(), "{a\\b}");
}

TEST_F(TextFileTest, AppendTextIsWrittenAsItStands) {
  ASSERT_TRUE(file_.Open(Path().c_str(), FALSE));
  // Unlike PutChar, AppendText does not turn the line feed into CR LF.
  file_.AppendText("1;DAV;{x}\n");
  file_.Flush();
  file_.AppendText("2;DAV\n");
  EXPECT_TRUE(file_.Close());  // the close writes what is still queued
  EXPECT_EQ(Contents(), "1;DAV;{x}\n2;DAV\n");
}

TEST_F(TextFileTest, QueueOverflowKeepsOrder) {
  // The first text must fit in kBufferSize and 1000 + 30 = 1030 bytes must not, or the steps below
  // take other paths than their comments name. The file would come out the same, so the test would
  // pass without covering them.
  const std::string a(1000, 'a');
  const std::string b(30, 'b');
  const std::string c(5000, 'c');
  ASSERT_TRUE(file_.Open(Path().c_str(), FALSE));
  file_.AppendText(a.c_str());
  file_.AppendText(b.c_str());  // does not fit beside a: a is written first
  file_.AppendText(c.c_str());  // longer than the buffer: straight to the file
  file_.PutChar('d');
  file_.AppendText(a.c_str());
  EXPECT_TRUE(file_.Close());
  EXPECT_EQ(Contents(), a + b + c + "d" + a);
}

// A character or a line end at every fill of the queue near its end, in
// both modes: nothing lost, nothing doubled, the order kept.
TEST_F(TextFileTest, CharactersAtTheEndOfTheQueue) {
  for (const BOOL rtf : {FALSE, TRUE}) {
    // Eight fills, from six bytes short of the buffer size to one byte past it, so a two-byte
    // output such as CR LF meets the end of the queue at different offsets.
    for (std::size_t fill = CTextFile::kBufferSize - 6; fill < CTextFile::kBufferSize + 2; ++fill) {
      for (const char c : {'x', '\n', '{'}) {
        SCOPED_TRACE(testing::Message() << "rtf " << rtf << " fill " << fill << " char " << static_cast<int>(c));
        const std::string lead(fill, 'a');
        ASSERT_TRUE(file_.Open(Path().c_str(), rtf));
        file_.AppendText(lead.c_str());
        file_.PutChar(c);
        file_.PutChar('y');
        EXPECT_TRUE(file_.Close());
        // A line feed changes in both modes, a brace only in RTF, and 'x' in neither.
        const std::string shown = c == '\n' ? (rtf ? "\\\n" : "\r\n") : c == '{' && rtf ? "\\{" : std::string(1, c);
        const std::string body = lead + shown + "y";
        EXPECT_EQ(Contents(), rtf ? kRtfHead + kPlainRun + body + kTrailer : body);
      }
    }
  }
}

TEST_F(TextFileTest, CallsAfterCloseWriteNothing) {
  ASSERT_TRUE(file_.Open(Path().c_str(), TRUE));
  file_.PutChar('A');
  EXPECT_TRUE(file_.Close());
  const std::string closed = Contents();
  file_.PutChar('B');
  file_.AppendText("text");
  file_.Flush();
  file_.BoldOn();
  EXPECT_FALSE(file_.IsBold());
  // With no report open, Close answers FALSE; that is no sign that the first close failed.
  EXPECT_FALSE(file_.Close());
  EXPECT_EQ(Contents(), closed);
  EXPECT_EQ(ListDirectory(dir_.Path()), std::vector<std::string>{"report.txt"});
}

TEST_F(TextFileTest, OpenWhileOpenClosesTheFirstFile) {
  const std::string second = dir_.File("second.txt");
  ASSERT_TRUE(file_.Open(Path().c_str(), FALSE));
  file_.PutChar('1');
  // Opening again completes the first report as Close would, whereas destroying an open writer
  // discards it.
  ASSERT_TRUE(file_.Open(second.c_str(), FALSE));
  file_.PutChar('2');
  EXPECT_TRUE(file_.Close());
  EXPECT_EQ(Contents(), "1");
  EXPECT_EQ(ReadFileBytes(second), "2");
}

TEST_F(TextFileTest, FailedOpenLeavesEverythingClosed) {
  // The parent directory does not exist, so the open cannot succeed.
  const std::string path = dir_.File("missing/report.txt");
  EXPECT_FALSE(file_.Open(path.c_str(), TRUE));
  EXPECT_FALSE(file_.IsOpen());
  EXPECT_TRUE(file_.Failed());
  EXPECT_FALSE(file_.LastError().empty());
  file_.PutChar('A');
  file_.BoldOn();
  EXPECT_FALSE(file_.Close());
  EXPECT_TRUE(ListDirectory(dir_.Path()).empty());
}

TEST_F(TextFileTest, SymbolicLinkTargetIsRefused) {
  const std::string real = dir_.File("real.txt");
  const std::string link = dir_.File("link.txt");
  WriteFileBytes(real, "keep");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  EXPECT_FALSE(file_.Open(link.c_str(), FALSE));
  file_.PutChar('X');
  EXPECT_FALSE(file_.Close());
  EXPECT_EQ(ReadFileBytes(real), "keep");
  // The outer parentheses are needed: the preprocessor would split the braced list at its comma
  // into two macro arguments.
  EXPECT_EQ(ListDirectory(dir_.Path()), (std::vector<std::string>{"link.txt", "real.txt"}));
}

TEST_F(TextFileTest, DeclaredInputIsNotReplaced) {
  WriteFileBytes(Path(), "input");
  // The third argument lists paths that the report must not replace; here it names the target
  // itself.
  EXPECT_FALSE(file_.Open(Path().c_str(), FALSE, {Path()}));
  EXPECT_EQ(Contents(), "input");
}

// A write that fails (the file-size limit stands in for a full disk) makes
// Close report failure and leaves neither a partial report nor a temporary,
// and an earlier file of that name is kept.
TEST_F(TextFileTest, FailedWriteLeavesNoPartialFile) {
  WriteFileBytes(Path(), "previous");
  // The size limit applies to a whole process, so it is lowered in a child and the test runner
  // keeps its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves only through _exit, which skips destructors; a normal return would run the
  // fixture's cleanup a second time, on the parent's directory.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // With SIGXFSZ ignored, a write past this limit returns an error instead of killing the child.
    limit.rlim_cur = 4096;
    // The codes 10, 11 and 12 tell the parent which step went wrong.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    CTextFile file;
    if (!file.Open(Path().c_str(), TRUE)) ::_exit(11);
    // 200,000 characters run far past 4096 bytes. The loop checks nothing along the way, so the
    // writer has to hold the failure until Close.
    for (int i = 0; i < 200000; ++i) file.PutChar(static_cast<char>('a' + i % 26));
    const BOOL closed = file.Close();
    ::_exit(closed == FALSE && file.Failed() && !file.LastError().empty() ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Separates a child killed by a signal from one that exited, as only the latter has an exit
  // code.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Contents(), "previous");
  EXPECT_EQ(ListDirectory(dir_.Path()), std::vector<std::string>{"report.txt"});
}

TEST_F(TextFileTest, DestroyedWhileOpenLeavesNoFile) {
  {
    // A local writer, because file_ would live until after the directory check.
    CTextFile file;
    ASSERT_TRUE(file.Open(Path().c_str(), FALSE));
    file.PutChar('A');
  }
  EXPECT_TRUE(ListDirectory(dir_.Path()).empty());
}

TEST_F(TextFileTest, ModuleResetDropsTheOpenReportAndStyles) {
  ASSERT_TRUE(g_TextFile.Open(Path().c_str(), TRUE));
  g_TextFile.BoldOn();
  g_TextFile.PutChar('A');
  // The reset discards the open report instead of completing it, so the directory stays empty.
  platform::ResetModuleState();
  EXPECT_FALSE(g_TextFile.IsOpen());
  EXPECT_FALSE(g_TextFile.IsBold());
  EXPECT_FALSE(g_TextFile.IsRtf());
  EXPECT_TRUE(ListDirectory(dir_.Path()).empty());
}

}  // namespace
