/*
 * Runs the fixed-width digit and text helpers on small byte arrays and the printing helpers on a
 * real file. Several of the field tests keep bytes beyond the given length in view, so that a
 * write past the field shows. The printing tests share a fixture: Open starts a document, the
 * helper prints by way of the global g_VirtualPrinter and g_TextFile, and Output closes the file
 * and returns its bytes. Both globals outlive a test, so they are reset before and after each one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/FieldHelpers.h"
#include "format/TextFile.h"
#include "format/VirtualPrinter.h"
#include "fixtures/TempDir.h"

using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

// Takes an explicit length so that zero bytes inside a field survive into the comparison.
std::string Bytes(const u8* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Digit fields -----------------------------------------------------------------

TEST(FieldHelpersTest, FormatTwoDigits) {
  u8 out[3] = {'x', 'x', 'x'};
  FormatTwoDigits(out, 7);
  EXPECT_EQ(Bytes(out, 3), "07x");  // no terminating zero
  FormatTwoDigits(out, 99);
  EXPECT_EQ(Bytes(out, 2), "99");
  FormatTwoDigits(out, 0);
  EXPECT_EQ(Bytes(out, 2), "00");
}

TEST(FieldHelpersTest, ParseTwoDigits) {
  EXPECT_EQ(ParseTwoDigits("42"), 42);
  EXPECT_EQ(ParseTwoDigits("09"), 9);
  EXPECT_EQ(ParseTwoDigits("99"), 99);
  // No validation, modulo 256: (207 * 10 + 207) % 256.
  EXPECT_EQ(ParseTwoDigits("\xff\xff"), (207 * 10 + 207) % 256);
}

TEST(FieldHelpersTest, ParseDecimalDigits) {
  struct Case {
    const char* text;
    i8 count;
    u16 value;
  } cases[] = {
      {"00123", 8, 123},   // at most five characters
      {"12345", 3, 123},
      {"99999", 5, 34463}, // 99,999 modulo 65,536
      {"65535", 5, 65535},
      {"123", 0, 0},
      {"123", -1, 0},
      {"1:", 2, 20},       // ':' counts as 10
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseDecimalDigits(reinterpret_cast<const u8*>(c.text), c.count), c.value) << c.text;
}

TEST(FieldHelpersTest, ParseDecimalDigitsU32) {
  const u8* text = reinterpret_cast<const u8*>("1234567");
  EXPECT_EQ(ParseDecimalDigitsU32(text, 7), 123456u);  // at most six characters
  EXPECT_EQ(ParseDecimalDigitsU32(text, 4), 1234u);
  EXPECT_EQ(ParseDecimalDigitsU32(reinterpret_cast<const u8*>("999999"), 6), 999999u);
  EXPECT_EQ(ParseDecimalDigitsU32(text, 0), 0u);
}

// Text fields ------------------------------------------------------------------

TEST(FieldHelpersTest, TextTests) {
  // 0x80 and 0xFF count as printable, so bytes have to be judged as unsigned values; 0x1F lies
  // just below the blank and is refused.
  const u8 printable[] = {'A', ' ', 0x80, 0xFF};
  const u8 control[] = {'A', 0x1F};
  EXPECT_TRUE(IsPrintableText(printable, 4));
  EXPECT_FALSE(IsPrintableText(control, 2));
  EXPECT_TRUE(IsPrintableText(control, 1));
  EXPECT_TRUE(IsPrintableText(control + 1, 0));
  EXPECT_TRUE(IsDecimalText("0123456789", 10));
  EXPECT_FALSE(IsDecimalText("12a", 3));
  EXPECT_FALSE(IsDecimalText("1/", 2));
  EXPECT_TRUE(IsDecimalText("12a", 2));
  EXPECT_TRUE(IsDecimalText("", 0));
}

TEST(FieldHelpersTest, BlankControlChars) {
  u8 text[] = {'A', 0x00, 'B', 0x1F, 0x20, 0x80};
  BlankControlChars(text, 5);
  EXPECT_EQ(Bytes(text, 6), "A B  \x80");
}

TEST(FieldHelpersTest, TrimTrailingBlanks) {
  // A length of 0 means up to the terminating zero. Blanks turn into zeros from the end only, so
  // the one inside "A B " stays.
  struct Case {
    std::string text;
    u16 length;
    std::string expected;
  } cases[] = {
      {"AB  ", 0, std::string("AB\0\0", 4)},
      {"    ", 4, std::string(4, '\0')},
      {"A B ", 0, std::string("A B\0", 4)},
      {"AB  CD", 4, std::string("AB\0\0CD", 6)},  // only the given length
      {"ABCD", 4, "ABCD"},
  };
  for (Case& c : cases) {
    std::string text = c.text;
    TrimTrailingBlanks(reinterpret_cast<u8*>(text.data()), c.length);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST(FieldHelpersTest, KeepDigitsOnly) {
  // The digits move to the front and blanks fill the rest of the five bytes. The sixth byte lies
  // outside the length and stays.
  u8 text[] = {'1', 'a', '2', ' ', '3', 'z'};
  KeepDigitsOnly(text, 5);
  EXPECT_EQ(Bytes(text, 6), "123  z");
  u8 none[] = {'x', 'y'};
  KeepDigitsOnly(none, 2);
  EXPECT_EQ(Bytes(none, 2), "  ");
}

TEST(FieldHelpersTest, ClearText20) {
  u8 field[22];
  std::memset(field, 'x', sizeof field);
  ClearText20(field);
  EXPECT_EQ(Bytes(field, 22), std::string(20, '\0') + "xx");
}

// Printing -----------------------------------------------------------------------

class FieldPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_TextFile.Reset();
    g_VirtualPrinter.Reset();
  }
  void TearDown() override {
    g_TextFile.Reset();
    g_VirtualPrinter.Reset();
  }
  void Open(BOOL rtf) { ASSERT_TRUE(g_TextFile.Open(dir_.File("doc").c_str(), rtf)); }
  // Closes the document first and checks that this succeeded, because the result is read back from
  // disk.
  std::string Output() {
    EXPECT_TRUE(g_TextFile.Close());
    return ReadFileBytes(dir_.File("doc"));
  }
  // Destroyed with the fixture, after TearDown has reset the document inside it.
  TempDir dir_;
};

TEST_F(FieldPrintTest, PrintCentered) {
  // An odd column goes to the right: 10 - 3 leaves 7, split into 3 and 4.
  struct Case {
    const char* text;
    char fill;
    u16 width;
    std::string expected;
  } cases[] = {
      {"ABC", '-', 10, "---ABC----\r\n"},
      {"", '-', 48, std::string(48, '-') + "\r\n"},
      {"ABCD", '*', 4, "ABCD\r\n"},
      {"ABCDE", '*', 4, "ABCDE"},        // longer than the width: no line feed
      {"ABC", '-', 49, "ABC"},           // 49 columns or more: as it stands
      {"ABC", '\0', 9, "\r\n"},          // a zero fill ends the line's text before it
      {"", '\0', 48, "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A case such as "ABCDE" ends without a line feed and leaves the print position in mid-line,
    // which would shift the case after it.
    g_VirtualPrinter.Reset();
    Open(FALSE);
    PrintCentered(c.text, c.fill, c.width);
    EXPECT_EQ(Output(), c.expected);
  }
}

TEST_F(FieldPrintTest, PrintCenteredFiftyCharactersOver48) {
  Open(FALSE);
  const std::string text(50, 't');
  // The line breaks after column 48, so two characters are left on the second line.
  PrintCentered(text.c_str(), ' ', 48);
  EXPECT_NE(g_VirtualPrinter.linePosition, 0);  // no line feed after the text
  EXPECT_EQ(Output(), std::string(48, 't') + "\r\ntt");
}

TEST_F(FieldPrintTest, PrintCenteredExpanded) {
  Open(TRUE);
  PrintCenteredExpanded("TOTAL", ' ', 48);
  EXPECT_FALSE(g_VirtualPrinter.doubleWidth);  // ended with its line
  const std::string out = Output();
  // Double width halves 48 columns to 24, and 24 - 5 leaves 19, split into 9 and 10. In RTF \fs40
  // is twice the size of \fs20, and the switch back comes after the line end.
  const std::string expected = "\\plain\\f3\\fs40 " + std::string(9, ' ') + "TOTAL" + std::string(10, ' ') +
                               "\\\n" + "\\plain\\f3\\fs20 ";
  EXPECT_NE(out.find(expected), std::string::npos) << out;
}

TEST_F(FieldPrintTest, PrintCenteredExpandedFallsBackToNormalWidth) {
  Open(FALSE);
  // One character more than the 24 double-width columns hold, so the text is centred over 48 at
  // normal width: 23 fill characters, split into 11 and 12.
  const std::string text(25, 'w');
  PrintCenteredExpanded(text.c_str(), '=', 48);
  EXPECT_FALSE(g_VirtualPrinter.doubleWidth);
  EXPECT_EQ(Output(), std::string(11, '=') + text + std::string(12, '=') + "\r\n");
}

TEST_F(FieldPrintTest, PrintCenteredExpandedWideWidth) {
  Open(FALSE);
  // The limit is applied to the 60 columns as given, not to the 30 of double width, so the text
  // goes out without padding or a line feed.
  PrintCenteredExpanded("X", ' ', 60);
  EXPECT_EQ(Output(), "X");
}

TEST_F(FieldPrintTest, PrintNoticeBox) {
  Open(FALSE);
  // The box is 24 columns wide, and an empty second text prints no line at all.
  PrintNoticeBox("Dados danificados", "");
  const std::string stars = std::string(24, '*') + "\r\n";
  EXPECT_EQ(Output(), stars + "         Aviso          \r\n" + "   Dados danificados    \r\n" + stars);

  Open(FALSE);
  PrintNoticeBox("L1", "L2");
  EXPECT_EQ(Output(), stars + "         Aviso          \r\n" + "           L1           \r\n" +
                          "           L2           \r\n" + stars);
}

TEST_F(FieldPrintTest, PrintBlanks) {
  Open(FALSE);
  PrintBlanks(3);
  PrintBlanks(0);
  PrintToDocument("|");
  EXPECT_EQ(Output(), "   |");
}

}  // namespace
