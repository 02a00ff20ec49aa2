/*
 * Feeds byte sequences to PrintStreamTokenizer and compares the token it answers for each byte.
 * The tokenizer keeps its place in a sequence between bytes, so each case starts with a new one,
 * and IsIdle tells whether the last sequence is complete. One table serves the first two tests;
 * the others check IsPlainText and the 16-bit counts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/PrintStreamTokenizer.h"

namespace {

constexpr u8 ESC = 0x1B;
constexpr u8 GS = 0x1D;

struct TokenCase {
  const char* name;
  std::vector<u8> bytes;
  // In these rows 0 marks a byte outside any sequence, 4 the bytes of an ESC sequence and 5 those
  // of a GS sequence, while 6 and 7 mark image data. The remaining values belong to single bytes,
  // such as 13 for an 'L' after GS 0xFF 'B'.
  std::vector<u8> tokens;  // one per byte
  // False where the bytes stop inside a sequence, either cut short or, as with GS 0xFF, one that
  // does not end.
  bool idleAfter;
};

std::vector<u8> Repeat(u8 value, std::size_t n) { return std::vector<u8>(n, value); }

// Lets a row put a repeated block between literal bytes, for the tokens as well as the input.
std::vector<u8> Join(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Built once, on first use, and shared. Two-byte counts come low byte first: in ESC '*' the bytes
// 0x02 0x00 mean 2, and at three bytes each 6 data bytes follow. GS 'k' 128 has four bytes, the
// count 2, 0 and two data bytes after its first three, so 3 + 4 + 2 + 2 = 11 tokens of 5.
const std::vector<TokenCase>& Cases() {
  static const std::vector<TokenCase> cases = {
      // plain text and framing
      {"text", {'A', 'B', 'C'}, {0, 0, 0}, true},
      {"framing bytes", {0x02, 0x03, 0x05, 0x04}, {1, 2, 3, 0}, true},
      // ESC sequences
      {"ESC without parameter", {ESC, 'E', 'A'}, {4, 4, 0}, true},
      {"ESC with one parameter", {ESC, '3', 0x20, 'A'}, {4, 4, 4, 0}, true},
      {"ESC y takes a parameter", {ESC, 'y', 1, 'A'}, {4, 6, 4, 0}, true},
      {"ESC x", {ESC, 'x', 'A'}, {4, 6, 0}, true},
      {"ESC with two parameters", {ESC, '$', 1, 2, 'A'}, {4, 4, 4, 4, 0}, true},
      {"ESC two parameters unfinished", {ESC, 'c', 1}, {4, 4, 4}, false},
      {"ESC * image",
       Join({{ESC, '*', 0x21, 0x02, 0x00}, Repeat('d', 6), {'A'}}),
       Join({{4, 4, 6, 6, 6}, Repeat(6, 6), {0}}),
       true},
      {"ESC K image", {ESC, 'K', 2, 0, 'd', 'd', 'A'}, {4, 4, 6, 6, 6, 6, 0}, true},
      {"ESC ^ image", {ESC, '^', 1, 0, 'd', 'd', 'A'}, {4, 4, 6, 6, 6, 6, 0}, true},
      {"ESC | seventeen bytes", Join({{ESC, '|'}, Repeat(0x1B, 17), {'A'}}),
       Join({{4, 4}, Repeat(4, 17), {0}}), true},
      {"ESC code of 128 or more", {ESC, 0x80, 'A'}, {4, 4, 0}, true},
      {"ESC ESC", {ESC, ESC, 'A'}, {4, 4, 0}, true},
      // GS sequences
      {"GS F stored image to zero", {GS, 'F', 0xFF, '1', 'a', 'b', 0x00, 'A'}, {5, 5, 5, 5, 7, 7, 7, 0}, true},
      {"GS F one data byte", {GS, 'F', 0xFF, '0', 'd', 'A'}, {5, 5, 5, 5, 7, 0}, true},
      {"GS F counted bytes", {GS, 'F', 0xFF, '2', 2, 'a', 'b', 'A'}, {5, 5, 5, 5, 5, 5, 5, 0}, true},
      {"GS F below 0xFF", {GS, 'F', 0x10, 'A'}, {5, 5, 5, 0}, true},
      {"GS F other selector", {GS, 'F', 0xFF, 'Z', 'A'}, {5, 5, 5, 5, 0}, true},
      {"GS H", {GS, 'H', 2, 'A'}, {5, 5, 5, 0}, true},
      {"GS w", {GS, 'w', 2, 'A'}, {5, 5, 5, 0}, true},
      {"GS k to zero", {GS, 'k', 4, '1', '2', 0, 'A'}, {5, 5, 5, 5, 5, 5, 0}, true},
      {"GS k 23 to zero", {GS, 'k', 23, 0, 'A'}, {5, 5, 5, 5, 0}, true},
      {"GS k counted", {GS, 'k', 65, 2, 'a', 'b', 'A'}, {5, 5, 5, 5, 5, 5, 0}, true},
      {"GS k 131 counted", {GS, 'k', 131, 1, 'a', 'A'}, {5, 5, 5, 5, 5, 0}, true},
      {"GS k 128", {GS, 'k', 128, 'a', 'b', 'c', 'd', 2, 0, 'x', 'y', 'A'}, Join({Repeat(5, 11), {0}}), true},
      {"GS k 132", {GS, 'k', 132, 'a', 'b', 'A'}, {5, 5, 5, 5, 5, 0}, true},
      {"GS k unknown type", {GS, 'k', 7, 'A'}, {5, 5, 5, 0}, true},
      {"GS F7", {GS, 0xF7, 2, 0, 's', 'a', 'b', 'A'}, {5, 5, 5, 5, 5, 5, 5, 0}, true},
      {"GS F8 1", {GS, 0xF8, '1', 'A'}, {5, 5, 8, 0}, true},
      {"GS F8 A", {GS, 0xF8, 'A'}, {5, 5, 9}, true},
      {"GS F8 B", {GS, 0xF8, 'B'}, {5, 5, 10}, true},
      {"GS F8 D", {GS, 0xF8, 'D'}, {5, 5, 12}, true},
      {"GS F8 other", {GS, 0xF8, 'Z', 'A'}, {5, 5, 5, 0}, true},
      {"GS F9", {GS, 0xF9, '#', 10, 'A'}, {5, 5, 5, 5, 0}, true},
      {"GS FA", {GS, 0xFA, 1, 'A'}, {5, 5, 5, 0}, true},
      {"GS FB reads a command again", {GS, 0xFB, 0xFA, 1, 'A'}, {5, 5, 5, 5, 0}, true},
      {"GS FC", {GS, 0xFC, 1, 2, 'A'}, {5, 5, 5, 5, 0}, true},
      {"GS FD", {GS, 0xFD, 1, 2, 3, 4, 'A'}, {5, 5, 5, 5, 5, 5, 0}, true},
      {"GS FE", {GS, 0xFE, 1, 2, 3, 4, 'A'}, {5, 5, 5, 5, 5, 5, 0}, true},
      {"GS FF B marks L", {GS, 0xFF, 'B', 'L', 'x', 'L', ESC}, {5, 5, 5, 13, 5, 13, 5}, false},
      {"GS FF other byte", {GS, 0xFF, 'A', 'L', 'B'}, {5, 5, 5, 5, 5}, false},
      {"GS unknown command", {GS, 'Q', 'A'}, {5, 5, 0}, true},
  };
  return cases;
}

TEST(PrintStreamTokenizerTest, TokenSequences) {
  for (const TokenCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Catches a row whose two lists differ in length before the comparison blames the tokenizer.
    ASSERT_EQ(c.bytes.size(), c.tokens.size());
    PrintStreamTokenizer t;
    EXPECT_TRUE(t.IsIdle());
    std::vector<u8> got;
    // The token comes back with its own byte, so it cannot depend on bytes that follow.
    for (u8 b : c.bytes) got.push_back(t.Feed(b));
    EXPECT_EQ(got, c.tokens);
    EXPECT_EQ(t.IsIdle(), c.idleAfter);
  }
}

// Reads the expected tokens of the table and runs no tokenizer; it bears on Feed through
// TokenSequences, which requires the same values.
TEST(PrintStreamTokenizerTest, TokenElevenIsNeverGiven) {
  for (const TokenCase& c : Cases())
    for (u8 token : c.tokens) EXPECT_NE(token, 11) << c.name;
}

TEST(PrintStreamTokenizerTest, PlainTextCheck) {
  struct Case {
    const char* name;
    std::vector<u8> bytes;
    // True needs both conditions: no byte was image data, and the last sequence is complete. ESC
    // 'x' is complete yet fails for its token 6, and ESC '$' 1 has no image data but still lacks a
    // parameter.
    bool plain;
  } cases[] = {
      {"text", {'A', 'B', 'C'}, true},
      {"empty", {}, true},
      {"finished escape sequences", {'A', ESC, 'E', 'B', ESC, 'F', GS, 0xF9, '#', 10}, true},
      {"image data", {ESC, '*', 0x21, 0x02, 0x00, 1, 2, 3, 4, 5, 6}, false},
      {"ESC x is image data", {ESC, 'x'}, false},
      {"stored-image data", {GS, 'F', 0xFF, '0', 1}, false},
      {"ends inside a sequence", {'A', ESC, '$', 1}, false},
      {"GS FF never ends", {GS, 0xFF, 'A', 'B', 'C'}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrintStreamTokenizer t;
    // The length is passed as 16 bits, so one call can cover at most 65,535 bytes.
    EXPECT_EQ(t.IsPlainText(c.bytes.data(), static_cast<u16>(c.bytes.size())), c.plain);
  }
}

TEST(PrintStreamTokenizerTest, ImageDataStopsThePlainCheckAtOnce) {
  // The count bytes of ESC 'K' are already image data: the check stops at
  // the low byte and leaves the rest of the sequence unread.
  const u8 bytes[] = {ESC, 'K', 3, 0, 'd', 'd', 'd'};
  PrintStreamTokenizer t;
  EXPECT_FALSE(t.IsPlainText(bytes, sizeof bytes));
  // IsPlainText leaves the tokenizer where it stopped, and Feed goes on from there. The low byte 3
  // is already taken, and this 0 completes the count, so exactly three data bytes remain.
  EXPECT_EQ(t.Feed(0), 6);  // the high byte of the count
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.Feed('d'), 6);
  EXPECT_TRUE(t.IsIdle());
}

// Counts are 16 bits: a count of 0 covers 65,536 bytes, and products wrap.
TEST(PrintStreamTokenizerTest, CountsWrapAtSixteenBits) {
  struct Case {
    const char* name;
    // Holds everything before the counted data. For GS 0xF7 that includes the 's', which the count
    // 0x02 + 0x01 * 256 = 258 does not cover.
    std::vector<u8> head;
    u8 dataToken;
    // The products keep their low 16 bits: 3 x 0x6000 = 0x12000 leaves 0x2000, and 2 x 0x8000 =
    // 0x10000 leaves 0, which then runs as 65,536.
    std::size_t dataBytes;
  } cases[] = {
      {"ESC K count 0", {ESC, 'K', 0, 0}, 6, 65536},
      {"ESC * 3 x 0x6000 wraps to 0x2000", {ESC, '*', 0, 0x00, 0x60}, 6, 0x2000},
      {"ESC ^ 2 x 0x8000 wraps to 0", {ESC, '^', 0x00, 0x80}, 6, 65536},
      {"GS F 2 count byte 0", {GS, 'F', 0xFF, '2', 0}, 5, 65536},
      {"GS F7 count 0x0102", {GS, 0xF7, 0x02, 0x01, 's'}, 5, 0x0102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrintStreamTokenizer t;
    for (u8 b : c.head) t.Feed(b);
    for (std::size_t i = 0; i < c.dataBytes; ++i) {
      // Asked before each byte, so a count that ends early is reported with its position; one that
      // runs too long fails the idle check after the loop. ASSERT stops at the first mismatch,
      // where EXPECT could print thousands.
      ASSERT_FALSE(t.IsIdle()) << "idle after " << i << " data bytes";
      ASSERT_EQ(t.Feed('d'), c.dataToken);
    }
    EXPECT_TRUE(t.IsIdle());
    // A following letter must be ordinary text again, which shows that the sequence took no byte
    // beyond its count.
    EXPECT_EQ(t.Feed('A'), 0);
  }
}

}  // namespace
