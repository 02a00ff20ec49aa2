#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "format/DocumentText.h"
#include "format/TextFile.h"
#include "format/VirtualPrinter.h"
#include "platform/ModuleState.h"
#include "fixtures/TempDir.h"

using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

const std::string kRtfHead =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1046{\\fonttbl{\\f0\\fnil\\fcharset0 LettrGoth12 BT;}"
    "{\\f1\\fnil\\fprq15\\fcharset0 LettrGoth12 BT;}{\\f2\\ftech\\fprq5\\fcharset0 LettrGoth12 BT;}}\n"
    "\\viewkind4\\uc1\\pard\\f0\\fs16 ";
const std::string kNormal = "\\plain\\f3\\fs20 ";
const std::string kLarge = "\\plain\\f3\\fs40 ";
const std::string kSmall = "\\plain\\f3\\fs16 ";
const std::string kTrailer = "\\par }\n";

// Each test prints into a fresh report text file and a virtual printer in
// its load-time state.
class VirtualPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_TextFile.Reset();
    g_VirtualPrinter.Reset();
  }
  void TearDown() override {
    g_TextFile.Reset();
    g_VirtualPrinter.Reset();
  }
  void Open(BOOL rtf) { ASSERT_TRUE(g_TextFile.Open(dir_.File("doc.txt").c_str(), rtf)); }
  // Closes the report and answers what it holds; in RTF mode without the
  // head and the trailer.
  std::string Output() {
    const bool rtf = g_TextFile.IsRtf() != FALSE;
    EXPECT_TRUE(g_TextFile.Close());
    std::string bytes = ReadFileBytes(dir_.File("doc.txt"));
    if (rtf) {
      EXPECT_EQ(bytes.substr(0, kRtfHead.size()), kRtfHead);
      EXPECT_EQ(bytes.substr(bytes.size() - kTrailer.size()), kTrailer);
      bytes = bytes.substr(kRtfHead.size(), bytes.size() - kRtfHead.size() - kTrailer.size());
    }
    return bytes;
  }

  TempDir dir_;
};

std::string Chars(char c, std::size_t n) { return std::string(n, c); }

// Line breaking ----------------------------------------------------------------

TEST_F(VirtualPrinterTest, FullLineThenLineFeedIsOneBreak) {
  Open(FALSE);
  PrintToDocument("%s\n", Chars('a', 48).c_str());
  EXPECT_EQ(g_VirtualPrinter.linePosition, 0);
  EXPECT_EQ(Output(), Chars('a', 48) + "\r\n");
}

TEST_F(VirtualPrinterTest, FortyNinthCharacterStartsANewLine) {
  Open(FALSE);
  PrintToDocument("%sb\n", Chars('a', 48).c_str());
  EXPECT_EQ(Output(), Chars('a', 48) + "\r\nb\r\n");
}

TEST_F(VirtualPrinterTest, LineWidthsByMode) {
  struct Case {
    const char* name;
    const char* mode;     // bytes that select the mode
    std::size_t perLine;  // characters that fill a line
  } cases[] = {
      {"normal", "", 48},
      {"condensed", "\x1b\x0f", 64},
      {"double width", "\x0e", 24},
      {"double width wins over condensed", "\x1b\x0f\x0e", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_VirtualPrinter.Reset();
    Open(FALSE);
    PrintToDocument("%s%s\n", c.mode, Chars('x', c.perLine).c_str());
    PrintToDocument("%s%sy\n", c.mode, Chars('x', c.perLine).c_str());
    EXPECT_EQ(Output(), Chars('x', c.perLine) + "\r\n" + Chars('x', c.perLine) + "\r\ny\r\n");
  }
}

TEST_F(VirtualPrinterTest, DoubleWidthEndsWithItsLine) {
  Open(TRUE);
  PrintToDocument("\x0e%s", Chars('D', 25).c_str());
  EXPECT_FALSE(g_VirtualPrinter.doubleWidth);
  EXPECT_EQ(g_VirtualPrinter.linePosition, 12);  // the 25th is a normal character
  EXPECT_EQ(Output(), kNormal + kLarge + Chars('D', 24) + "\\\n" + kNormal + "D");
}

TEST_F(VirtualPrinterTest, LineFeedEndsDoubleWidth) {
  Open(TRUE);
  PrintToDocument("\x0e" "AB\nCD");
  EXPECT_EQ(Output(), kNormal + kLarge + "AB\\\n" + kNormal + "CD");
}

// Control bytes and escape sequences ---------------------------------------------

struct OutputCase {
  const char* name;
  std::string bytes;     // printed through "%c", one byte per call
  std::string expected;  // plain-text output
};

TEST_F(VirtualPrinterTest, ControlBytesAndSequences) {
  const OutputCase cases[] = {
      {"ESC 3 skips a zero parameter", std::string("\x1b" "3\0A", 4), "A"},
      {"ESC W around a seat number", "\x1bW1" "12" "\x1bW0", "12"},
      {"ESC space and ESC - take a parameter", "\x1b xA\x1b-yB", "AB"},
      {"ESC followed by a line feed swallows it", "A\x1b\nB", "AB"},
      {"paper cuts are dropped", "A\x1bm\x1biB", "AB"},
      {"other control bytes are dropped", "A\r\t\x01\x1e" "B", "AB"},
      {"bold and italic leave no text", "\x1b" "E" "A" "\x1b" "F" "\x1b" "4BR\x1b" "5", "ABR"},
      {"GS takes two bytes, a selector and an interval", "\x1d" "F\xff" "0\x05" "A", "A"},
      {"code page 850 letters", "\x82\xc6\x87\x90", "\xe9\xe3\xe7\xc9"},
      {"grave accent and DEL become blanks", "a\x60" "b\x7f" "c", "a b c"},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_VirtualPrinter.Reset();
    Open(FALSE);
    for (char b : c.bytes) EXPECT_EQ(PrintToDocument("%c", b), 1);
    EXPECT_EQ(Output(), c.expected);
    EXPECT_EQ(g_VirtualPrinter.escapeState, 0);
  }
}

TEST_F(VirtualPrinterTest, EscapeSplitAcrossCalls) {
  Open(TRUE);
  PrintToDocument("A\x1b");
  EXPECT_EQ(g_VirtualPrinter.escapeState, 1);
  PrintToDocument("EB");
  PrintToDocument("\x1d" "F");
  PrintToDocument("\xff");
  PrintToDocument("0");
  PrintToDocument("%c", 3);
  EXPECT_EQ(g_VirtualPrinter.repeatInterval, 3);
  PrintToDocument("C");
  EXPECT_EQ(Output(), kNormal + "A\\plain\\f3\\fs20\\b BC");
}

TEST_F(VirtualPrinterTest, StylesInRtf) {
  Open(TRUE);
  PrintToDocument("\x1b\x0f" "c\x1bH" "n\x1b" "4i\x1b" "5\x1b" "Eb\x1b" "F");
  EXPECT_EQ(Output(), kNormal + kSmall + "c" + kNormal + "n" + "\\plain\\f3\\fs20\\i i" + kNormal +
                          "\\plain\\f3\\fs20\\b b" + kNormal);
}

// The font size of the RTF follows the print width: each byte that ends
// double width or condensed also ends the large or small style.
TEST_F(VirtualPrinterTest, EndOfWidthModesEndsTheRtfSize) {
  struct Case {
    const char* name;
    const char* bytes;
    std::string expected;
  } cases[] = {
      {"0x15 ends double width", "\x0e" "A\x15" "B", kNormal + kLarge + "A" + kNormal + "B"},
      {"ESC @ ends condensed", "\x1b\x0f" "A\x1b@B", kNormal + kSmall + "A" + kNormal + "B"},
      {"SO ends condensed", "\x1b\x0f" "A\x0e" "B", kNormal + kSmall + "A" + kNormal + kLarge + "B"},
      {"ESC @ keeps bold", "\x1b" "E\x1b\x0f" "A\x1b@B",
       kNormal + "\\plain\\f3\\fs20\\b " + "\\plain\\f3\\fs16\\b A" + "\\plain\\f3\\fs20\\b B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_TextFile.Reset();
    g_VirtualPrinter.Reset();
    Open(TRUE);
    PrintToDocument("%s", c.bytes);
    EXPECT_EQ(g_VirtualPrinter.doubleWidth, g_TextFile.IsLarge() != FALSE);
    EXPECT_EQ(g_VirtualPrinter.condensed, g_TextFile.IsSmall() != FALSE);
    EXPECT_EQ(Output(), c.expected);
  }
}

TEST_F(VirtualPrinterTest, RtfTextIsEscaped) {
  Open(TRUE);
  PrintToDocument("{%s}\n", "a\\b");
  EXPECT_EQ(Output(), kNormal + "\\{a\\\\b\\}\\\n");
}

TEST_F(VirtualPrinterTest, TotalRuleLeavesTheLinePosition) {
  Open(FALSE);
  PrintToDocument("AB\x1b~\x1e" "CD");
  EXPECT_EQ(g_VirtualPrinter.linePosition, 4 * 12);
  EXPECT_EQ(Output(), "AB" + Chars(' ', 30) + Chars('-', 18) + "\r\nCD");
}

// Repeat text --------------------------------------------------------------------

TEST_F(VirtualPrinterTest, RepeatTextEverySecondLineEnd) {
  Open(FALSE);
  PrintToDocument("\x1d" "ab1\x02" "AB%c", 0);
  PrintToDocument("L1\nL2\nL3\nL4\n");
  PrintToDocument("%s\n", Chars('z', 48).c_str());  // the repeat text takes no columns
  EXPECT_EQ(Output(), "L1\r\nL2\r\nABL3\r\nL4\r\nAB" + Chars('z', 48) + "\r\n");
}

TEST_F(VirtualPrinterTest, RepeatTextEndsWithTheCall) {
  Open(FALSE);
  PrintToDocument("\x1d" "ab1\x01" "R\x82");
  PrintToDocument("T\n");
  EXPECT_EQ(std::string(g_VirtualPrinter.repeatText), "R\x82");
  EXPECT_EQ(Output(), "T\r\nR\xe9");
}

TEST_F(VirtualPrinterTest, GsSequenceLeftOpenAtTheEndOfACallSwallowsNothingOfTheNext) {
  Open(FALSE);
  // The end of a document head and a session reset: complete sequences whose
  // interval would be the next call's first byte.
  PrintToDocument("\x1d" "F\xff" "2");
  PrintToDocument("\x1d\xf9#\x01");
  PrintToDocument("\x1b@NEXT DOCUMENT\n");
  EXPECT_EQ(g_VirtualPrinter.repeatText[0], '\0');
  // A GS split before its interval of selector '0' still carries over.
  PrintToDocument("\x1d" "ab");
  PrintToDocument("0");
  PrintToDocument("\x02Z");
  EXPECT_EQ(g_VirtualPrinter.repeatInterval, 2);
  EXPECT_EQ(Output(), "NEXT DOCUMENT\r\nZ");
}

TEST_F(VirtualPrinterTest, RepeatTextKeepsFortyNineCharacters) {
  Open(FALSE);
  PrintToDocument("\x1d" "ab1\x01%s%cV", Chars('r', 60).c_str(), 0);
  EXPECT_EQ(g_VirtualPrinter.repeatLength, 49);
  EXPECT_EQ(std::string(g_VirtualPrinter.repeatText), Chars('r', 49));
  EXPECT_EQ(Output(), "V");
}

TEST_F(VirtualPrinterTest, RepeatCounting) {
  Open(FALSE);
  PrintToDocument("\x1d" "ab1\x03" "X%c", 0);
  PrintToDocument("\n\n");
  EXPECT_EQ(g_VirtualPrinter.repeatCounter, 2);
  // The same interval keeps the count; selector '0' empties the text.
  PrintToDocument("\x1d" "ab0\x03");
  EXPECT_EQ(g_VirtualPrinter.repeatCounter, 2);
  EXPECT_EQ(g_VirtualPrinter.repeatLength, 0);
  PrintToDocument("\n\n\n\n\n");
  EXPECT_EQ(g_VirtualPrinter.repeatCounter, 3);  // held at the interval without a text
  // A new interval restarts the count.
  PrintToDocument("\x1d" "ab0\x04");
  EXPECT_EQ(g_VirtualPrinter.repeatCounter, 0);
  // Interval 0 switches the counting off.
  PrintToDocument("\x1d" "ab0%c\n\n", 0);
  EXPECT_EQ(g_VirtualPrinter.repeatCounter, 0);
  EXPECT_EQ(Output(), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
}

// Formatting -----------------------------------------------------------------------

TEST_F(VirtualPrinterTest, FormattedZeroBytesAreInterpreted) {
  Open(FALSE);
  EXPECT_EQ(PrintToDocument("A%cB", 0), 3);
  EXPECT_EQ(Output(), "AB");
}

TEST_F(VirtualPrinterTest, LongResultIsCutAt8191Bytes) {
  Open(FALSE);
  const std::string text(10000, 'x');
  EXPECT_EQ(PrintToDocument("%s", text.c_str()), 8191);
  std::string out = Output();
  std::string printed;
  for (char c : out)
    if (c == 'x') printed += c;
  EXPECT_EQ(printed.size(), 8191u);
  EXPECT_EQ(out.size(), 8191u + 2 * (8191 / 48));
}

// Texts go through in runs (fixed texts, "%s" and "%.*s" without
// formatting, printable bytes a line at a time); a byte at a time through
// "%c" is the reference. Random texts of printable bytes, line feeds, the
// width controls and ESC sequences (no GS: its repeat text ends with each
// call), in plain and RTF mode, must give the same file either way.
TEST_F(VirtualPrinterTest, RunsPrintWhatSingleBytesPrint) {
  const u8 pieces[] = {'\n', 0x0E, 0x15, 0x07, '\\', '{', '}', 0x80, 0xC7, 0xFF, 0x60, 0x7F};
  const char* escapes[] = {"\x1b\x0f", "\x1bH", "\x1b@", "\x1b" "E", "\x1b" "F", "\x1b" "4", "\x1b" "5",
                           "\x1b~", "\x1b" "3x", "\x1bW\x01"};
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    std::string text;
    while (text.size() < 600) {
      const u32 r = rng() % 10;
      if (r < 6) {
        text += static_cast<char>(32 + rng() % 224);
      } else if (r < 8) {
        text += static_cast<char>(pieces[rng() % sizeof pieces]);
      } else {
        text += escapes[rng() % (sizeof escapes / sizeof escapes[0])];
      }
    }
    for (const BOOL rtf : {FALSE, TRUE}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " rtf " << rtf);
      std::string outputs[4];
      for (int way = 0; way < 4; ++way) {
        g_VirtualPrinter.Reset();
        Open(rtf);
        if (way == 0) {
          for (const char c : text) PrintToDocument("%c", c);
        } else if (way == 1) {
          PrintToDocument("%s", text.c_str());
        } else if (way == 2) {
          PrintToDocument("%.*s", static_cast<int>(text.size()), (text + "tail").c_str());
        } else {
          PrintToDocument("%s%s", text.substr(0, 300).c_str(), text.substr(300).c_str());
        }
        outputs[way] = Output();
      }
      for (int way = 1; way < 4; ++way) ASSERT_EQ(outputs[way], outputs[0]) << way;
    }
  }
}

// The call is the unit of the printer: a repeat text runs to a zero byte or
// to the end of the call, so a document text printed in one call and the
// same bytes in one PrintToDocument call must agree, zero bytes included.
TEST_F(VirtualPrinterTest, DocumentTextPrintsAsOneCall) {
  const std::string lead = "\x1D" "F\xA0" "2\x01" "REPEAT";  // at every line end
  const std::string tail = "after the zero\nline two\nthree\n";
  const auto printed = [&](const std::function<void()>& print) {
    g_VirtualPrinter.Reset();
    Open(FALSE);
    print();
    return Output();
  };
  const std::string ours = printed([&] { DocumentText().Put(lead).PutChar('\0').Put(tail).Print(); });
  EXPECT_EQ(ours, printed([&] { PrintToDocument("%s%c%s", lead.c_str(), 0, tail.c_str()); }));
  EXPECT_NE(ours.find("REPEAT"), std::string::npos);
  // Without the zero byte the repeat text ends with the call in both.
  EXPECT_EQ(printed([&] {
              PrintText(lead);
              PrintText(tail);
            }),
            printed([&] {
              PrintToDocument("%s", lead.c_str());
              PrintToDocument("%s", tail.c_str());
            }));
  const std::string longText(9000, 'q');
  int answered = 0;
  printed([&] { answered = PrintText(longText); });
  EXPECT_EQ(answered, VirtualPrinter::kFormatBufferSize - 1);
}

// Runs are scanned eight or sixteen bytes a step: a control byte or a byte
// the code page changes at every position of texts of every length up to 40
// (the last step reads the bytes that end the text) must print as
// byte-by-byte calls.
TEST_F(VirtualPrinterTest, RunsOfEveryLengthPrintWhatSingleBytesPrint) {
  const u8 specials[] = {'\n', 0x07, 0x1B, 0x60, 0x7F, 0x80, 0xC7, 0xFF, '{', 'a'};
  std::vector<std::string> texts;
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const u8 special : specials) {
        std::string text(length, 'A');
        text[at] = static_cast<char>(special);
        texts.push_back(text);
      }
    }
  }
  for (const BOOL rtf : {FALSE, TRUE}) {
    std::string outputs[2];
    for (int way = 0; way < 2; ++way) {
      g_VirtualPrinter.Reset();
      Open(rtf);
      for (const std::string& text : texts) {
        if (way == 0) {
          for (const char c : text) PrintToDocument("%c", c);
        } else {
          PrintToDocument("%s", text.c_str());
        }
      }
      outputs[way] = Output();
    }
    EXPECT_EQ(outputs[1], outputs[0]) << "rtf " << rtf;
  }
}

// A fixed text and a lone string are cut where the print buffer cuts a
// formatted one; a negative precision prints the whole string.
TEST_F(VirtualPrinterTest, UnformattedTextsAreCutLikeFormattedOnes) {
  const std::string longText(9000, 'y');
  struct Case {
    const char* what;
    std::function<int()> print;
    int expected;
  };
  const Case cases[] = {
      {"fixed", [&] { return PrintToDocument(longText.c_str()); }, 8191},  // NOLINT: a text without conversions
      {"%s", [&] { return PrintToDocument("%s", longText.c_str()); }, 8191},
      {"%.*s", [&] { return PrintToDocument("%.*s", 8500, longText.c_str()); }, 8191},
      {"%.*s short", [&] { return PrintToDocument("%.*s", 5, longText.c_str()); }, 5},
      {"%.*s negative", [&] { return PrintToDocument("%.*s", -1, "abc"); }, 3},
      {"%.*s stops at the zero", [&] { return PrintToDocument("%.*s", 10, "ab"); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_VirtualPrinter.Reset();
    Open(FALSE);
    EXPECT_EQ(c.print(), c.expected);
    std::string out = Output();
    std::size_t printed = 0;
    for (const char ch : out) printed += ch != '\r' && ch != '\n';
    EXPECT_EQ(printed, static_cast<std::size_t>(c.expected));
  }
}

// PrintBlanks prints what as many one-blank calls print, from every state a
// call can start in (a sequence in progress takes blanks as its bytes), and
// across line ends in every width.
TEST_F(VirtualPrinterTest, BlanksPrintWhatOneBlankCallsPrint) {
  const char* before[] = {"", "abc", "\x1b", "\x1b" "3", "\x1d", "\x1d" "F", "\x1d" "F" "0", "\x1d" "F" "1",
                          "\x0e" "wide", "\x1b\x0f" "small", "\x1d" "F" "0\x02"};
  for (const char* start : before) {
    for (const int count : {0, 1, 2, 3, 47, 48, 49, 63, 64, 65, 130}) {
      SCOPED_TRACE(testing::Message() << "after \"" << start << "\", " << count << " blanks");
      std::string outputs[2];
      for (int way = 0; way < 2; ++way) {
        g_TextFile.Reset();  // styles outlive a report
        g_VirtualPrinter.Reset();
        Open(TRUE);
        PrintToDocument("%s", start);
        if (way == 0) {
          for (int i = 0; i < count; ++i) PrintToDocument(" ");
        } else {
          g_VirtualPrinter.PrintBlanks(count);
        }
        PrintToDocument("x\n");
        outputs[way] = Output();
      }
      EXPECT_EQ(outputs[1], outputs[0]);
    }
  }
}

TEST_F(VirtualPrinterTest, FormattingErrorPrintsNothing) {
  Open(FALSE);
  PrintToDocument("old text");
  // A wide character that the C locale cannot convert makes the formatting fail.
  const wchar_t wide[] = {0x20AC, 0};
  EXPECT_EQ(PrintToDocument("%ls", wide), 0);
  EXPECT_EQ(Output(), "old text");
}

TEST_F(VirtualPrinterTest, ClosedFileStillAdvancesThePrinter) {
  PrintToDocument("%s", Chars('a', 10).c_str());
  EXPECT_EQ(g_VirtualPrinter.linePosition, 120);
  PrintToDocument("\x1b" "E");
  EXPECT_FALSE(g_TextFile.IsBold());
  Open(FALSE);
  PrintToDocument("%s", Chars('b', 39).c_str());  // the line is full after 38
  EXPECT_EQ(Output(), Chars('b', 38) + "\r\nb");
}

TEST_F(VirtualPrinterTest, NothingToWaitFor) {
  EXPECT_TRUE(VirtualPrinter::IsReady());
  EXPECT_TRUE(PrintRingBuffer::IsEmpty());
  EXPECT_FALSE(VirtualPrinter::HasCondition11());
  EXPECT_FALSE(VirtualPrinter::HasCondition12());
}

TEST_F(VirtualPrinterTest, ModuleResetRestoresLoadState) {
  PrintToDocument("\x1b\x0f" "abc\x1d" "ab1\x02" "T");
  PrintToDocument("\x1b");
  platform::ResetModuleState();
  EXPECT_EQ(g_VirtualPrinter.escapeState, 0);
  EXPECT_EQ(g_VirtualPrinter.linePosition, 0);
  EXPECT_FALSE(g_VirtualPrinter.condensed);
  EXPECT_EQ(g_VirtualPrinter.repeatInterval, 0);
  EXPECT_EQ(g_VirtualPrinter.repeatLength, 0);
}

// Code page 850 to 1252 --------------------------------------------------------

// The characters that code page 1252 lacks, and what stands for them.
const std::set<int> kUnderscore = {176, 177, 178, 219, 220, 223, 242, 254};
const std::set<int> kBrokenBar = {179, 180, 185, 186, 204};
const std::set<int> kPlus = {187, 188, 191, 192, 195, 197, 200, 201, 206, 217, 218};
const std::set<int> kMinus = {193, 194, 196, 202, 203, 205};
const std::set<int> kBlank = {143, 159, 255};
constexpr int kDotlessI = 213;

bool IsSubstituted(int b) {
  return kUnderscore.count(b) || kBrokenBar.count(b) || kPlus.count(b) || kMinus.count(b) ||
         kBlank.count(b) || b == kDotlessI;
}

TEST(Cp850ToCp1252MapTest, MatchesIconvOutsideTheSubstitutions) {
  iconv_t cd = iconv_open("CP1252", "CP850");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "glibc has no CP850 to CP1252 conversion";
  int checked = 0;
  for (int b = 128; b <= 255; ++b) {
    if (IsSubstituted(b)) continue;
    char in = static_cast<char>(b);
    char out[4] = {};
    char* inp = &in;
    char* outp = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<std::size_t>(-1))
        << "byte " << b << " errno " << errno;
    ASSERT_EQ(sizeof out - outLeft, 1u) << "byte " << b;
    EXPECT_EQ(Cp850ToCp1252Map[b - 96], static_cast<u8>(out[0])) << "byte " << b;
    ++checked;
  }
  iconv_close(cd);
  EXPECT_EQ(checked, 128 - 34);
}

TEST(Cp850ToCp1252MapTest, Substitutions) {
  for (int b : kUnderscore) EXPECT_EQ(Cp850ToCp1252Map[b - 96], '_') << b;
  for (int b : kBrokenBar) EXPECT_EQ(Cp850ToCp1252Map[b - 96], 0xA6) << b;
  for (int b : kPlus) EXPECT_EQ(Cp850ToCp1252Map[b - 96], '+') << b;
  for (int b : kMinus) EXPECT_EQ(Cp850ToCp1252Map[b - 96], '-') << b;
  for (int b : kBlank) EXPECT_EQ(Cp850ToCp1252Map[b - 96], ' ') << b;
  EXPECT_EQ(Cp850ToCp1252Map[kDotlessI - 96], 'i');
}

TEST(Cp850ToCp1252MapTest, SubstitutedCharactersAreThoseCp1252Lacks) {
  // Apart from the three blanks, iconv refuses exactly the substituted bytes.
  iconv_t cd = iconv_open("CP1252", "CP850");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 128; b <= 255; ++b) {
    char in = static_cast<char>(b);
    char out[4];
    char* inp = &in;
    char* outp = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool converts = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1);
    if (!kBlank.count(b)) {
      EXPECT_EQ(converts, !IsSubstituted(b)) << "byte " << b;
    }
  }
  iconv_close(cd);
}

TEST(Cp850ToCp1252MapTest, LowHalf) {
  static_assert(Cp850ToCp1252Map[0] == ' ' && Cp850ToCp1252Map[127 - 96] == ' ');
  for (int b = 97; b <= 126; ++b) EXPECT_EQ(Cp850ToCp1252Map[b - 96], b);
}

}  // namespace
