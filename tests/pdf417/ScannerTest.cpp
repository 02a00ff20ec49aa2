// The scanner reading: the reading dialog and its scanner on a
// pseudo-terminal, with a simulated scanner on the far end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SymbolBitmaps.h"
#include "fixtures/SimulatedScanner.h"
#include "fixtures/TempDir.h"
#include "pdf417/Pdf417Frames.h"
#include "pdf417/Pdf417Reader.h"
#include "pdf417/Pdf417Scanner.h"
#include "pdf417/Pdf417Section.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/ModuleState.h"
#include "platform/Settings.h"
#include "support/RecordingMessageSink.h"
#include "tavidrel.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::RecordingMessageSink;
using testsupport::SimulatedScanner;
using testsupport::SplitIntoSymbols;
using testsupport::TempDir;

// The literals are cut after a hex escape where the next letter is itself a hex digit: without the
// cut, \xAD followed by "cio" would be taken as one longer escape. Scripts of the simulated
// scanner wait for this text before they send, so a change of wording in the dialog stalls them.
const char kStartLine[] = "In\xC3\xAD" "cio de leitura de Bitmap\r\nLeia o c\xC3\xB3" "digo 1.\r\n";
const char kComplete[] = "Leitura conclu\xC3\xAD" "da com sucesso.";
const char kAlreadyRead[] = "S\xC3\xADmbolo j\xC3\xA1 foi lido";

// The i / 251 term breaks the pattern that i * 31 alone would repeat every 256 bytes, so bytes 256
// or 668 places apart differ. A symbol put at the wrong offset therefore shows up when images are
// compared.
std::vector<u8> Section(std::size_t size, u8 seed) {
  std::vector<u8> s(size);
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<u8>(i * 31 + seed + i / 251);
  return s;
}

// A symbol made by hand: the section's total in bytes 0 to 3, the symbol's offset in bytes 4 to 7,
// then dataBytes filler bytes. The values are not checked, so tests can build heads that fit no
// section; with 0 data bytes the result is the bare 8-byte head.
std::vector<u8> Head(u32 total, u32 offset, std::size_t dataBytes) {
  std::vector<u8> s(8 + dataBytes, 0x5A);
  std::memcpy(s.data(), &total, 4);
  std::memcpy(s.data() + 4, &offset, 4);
  return s;
}

// With an odd length the extra byte goes to the second half, so the two halves put together always
// give the frame again. A full frame of 678 bytes is cut into 339 and 339.
std::vector<u8> Half(const std::vector<u8>& frame, bool first) {
  const std::size_t half = frame.size() / 2;
  return first ? std::vector<u8>(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(half))
               : std::vector<u8>(frame.begin() + static_cast<std::ptrdiff_t>(half), frame.end());
}

// The search goes on one byte after each hit, so overlapping hits count as well.
std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Fixture for readings that run on two sides at once: the test's own thread sits in the dialog
// call while the simulated scanner plays its script and watches the dialog's log to know when to
// go on. Hence the usual order in a test: open the port and store its name, start the script, run
// the dialog, join the scanner, then check log and files.
class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, because the pointer from getenv may no longer hold the old value after
    // the setenv below.
    if (const char* old = std::getenv("TAVIDREL_CONFIG_DIR")) previousConfig_ = old;
    ::setenv("TAVIDREL_CONFIG_DIR", config_.Path().c_str(), 1);
    platform::ResetModuleState();
    // Installed before any scanner thread looks at its log.
    reader_ = &ReadingDialog();
    // Short pauses, so that a reading takes milliseconds.
    Set("Scanner", "EventSettleMs", "10");
    Set("Scanner", "SecondPassMs", "5");
    // Has to stay well above the 60 ms pause that one test puts between the two halves of a frame;
    // otherwise the first half would be dropped as incomplete before the second arrives.
    Set("Scanner", "PartialFrameMs", "300");
    // A backstop against a script that stalls. The time-limit case lowers it to 400 ms for itself.
    Set("Scanner", "ReadingLimitMs", "30000");
  }
  // An old value that was empty is treated like one that was not set: the variable is removed.
  void TearDown() override {
    platform::ResetModuleState();
    if (previousConfig_.empty()) {
      ::unsetenv("TAVIDREL_CONFIG_DIR");
    } else {
      ::setenv("TAVIDREL_CONFIG_DIR", previousConfig_.c_str(), 1);
    }
  }

  // ASSERT_TRUE leaves only this function when it fails; the calling test is marked as failed but
  // runs on.
  static void Set(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_TRUE(platform::SetSetting(section, key, value));
  }

  // A simulated scanner whose port is the profile's scanner port.
  void UseScanner(SimulatedScanner& scanner) {
    // The port name is stored only once the port is open. The caller owns the scanner and must
    // keep it alive until the reading is over.
    ASSERT_TRUE(scanner.Open());
    Set("Scanner Port", "Port name", scanner.PortName());
  }

  CPDFReader& Reader() { return *reader_; }
  bool LogHas(const std::string& text) { return Reader().LogText().find(text) != std::string::npos; }
  // The text is captured by value because the step is evaluated later, when the argument may be
  // gone. The fixture itself is captured by pointer, so the script must be joined before the test
  // ends.
  SimulatedScanner::Step WaitForLog(const std::string& text) {
    return SimulatedScanner::WaitFor([this, text] { return LogHas(text); });
  }
  // For a message that is expected more than once, where WaitForLog would already be satisfied by
  // the first one. The count must match exactly: a log that has gone past n does not satisfy the
  // step.
  SimulatedScanner::Step LogCount(const std::string& text, std::size_t n) {
    return SimulatedScanner::WaitFor([this, text, n] { return Occurrences(Reader().LogText(), text) == n; });
  }
  // A whole reading: every symbol in order, each once the one before is in.
  std::vector<SimulatedScanner::Step> ReadAll(const std::vector<std::vector<u8>>& symbols) {
    // Waiting for the total after each frame keeps two frames from running together in one burst.
    // When the same reader is used again, clear its log before playing these steps, since a start
    // line left from the reading before would satisfy the first wait at once.
    std::vector<SimulatedScanner::Step> steps = {WaitForLog(kStartLine)};
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      steps.push_back(SimulatedScanner::Send(SimulatedScanner::Frame(symbols[i])));
      steps.push_back(WaitForLog(TotalLine(static_cast<int>(i + 1))));
    }
    return steps;
  }
  // The line end is part of the text so that a total of 1 is not found inside a total of 10.
  std::string TotalLine(int n) { return "Total de s\xC3\xADmbolos lidos:" + std::to_string(n) + "\r\n"; }

  // The image that the bitmap batch makes of the same symbols.
  std::string BatchImage(const std::vector<std::vector<u8>>& symbols) {
    // The reference for the scanner's images: each symbol is drawn as a bitmap and decoded again,
    // so the symbols arrive by a path that uses no scanner code. It leaves batch.mfd and the
    // bitmaps in dir_, so a check that dir_ is empty has to come before it. The checks are EXPECT_
    // because a function that returns a value cannot use ASSERT_.
    const std::string image = dir_.File("batch.mfd");
    EXPECT_EQ(TaviOpenPdf417ToMfd(image.c_str()), 0);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      const std::string bmp = dir_.File("s" + std::to_string(i) + ".bmp");
      testsupport::WriteFileBytes(bmp, testsupport::EncodeBmp(testsupport::RenderPdf417(symbols[i]), {}));
      EXPECT_EQ(TaviAddBmpFile(bmp.c_str()), 0);
    }
    EXPECT_EQ(TaviClosePdf417ToMfd(), 0);
    return ReadFileBytes(image);
  }

  // Not owned: it points at the dialog that ReadingDialog() returned in SetUp, so several readings
  // in one test share its log and state.
  CPDFReader* reader_ = nullptr;
  // Kept apart from dir_, so that configuration files cannot upset the tests that expect dir_ to
  // be empty.
  TempDir config_;
  TempDir dir_;
  std::string previousConfig_;
};

// ---- the shared piece check and the frames ------------------------------------

TEST_F(ScannerTest, TheSharedCheckKeepsOnlySymbolsThatHaveAPlaceInTheSection) {
  // A section of 1,500 bytes: symbols of 668, 668 and 164 data bytes.
  struct Case { const char* what; std::vector<u8> symbol; PieceVerdict verdict; };
  // Byte 20 lies past the 8-byte head, so total and offset stay the same and only the data differ.
  std::vector<u8> otherBytes = Head(1500, 0, 668);
  otherBytes[20] ^= 1;
  // The order of the rows matters, as they all go to one section. The symbol with total 0 comes
  // while nothing is kept yet; the first symbol kept then fixes the total at 1,500, and the later
  // rows are judged against it. The last symbol must hold 1500 - 1336 = 164 data bytes, and offset
  // 2004 = 3 x 668 would be a fourth symbol of three.
  const std::vector<Case> cases = {
      {"under the head", {1, 2, 3, 4, 5, 6, 7}, PieceVerdict::kTooShort},
      {"first with total 0", Head(0, 0, 4), PieceVerdict::kNoSectionData},
      {"first symbol", Head(1500, 0, 668), PieceVerdict::kKept},
      {"the same again", Head(1500, 0, 668), PieceVerdict::kAlreadyKept},
      {"same offset, other bytes", otherBytes, PieceVerdict::kAlreadyKeptDiffers},
      {"other total", Head(1400, 668, 668), PieceVerdict::kOtherSection},
      {"offset not a multiple of 668", Head(1500, 600, 668), PieceVerdict::kOtherSection},
      {"index past the section", Head(1500, 2004, 164), PieceVerdict::kOtherSection},
      {"last symbol too long", Head(1500, 1336, 668), PieceVerdict::kWrongSize},
      {"middle symbol too short", Head(1500, 668, 164), PieceVerdict::kWrongSize},
      {"last symbol", Head(1500, 1336, 164), PieceVerdict::kKept},
  };
  SymbolSection section;
  for (const Case& c : cases) EXPECT_EQ(section.Add(SymbolPiece{c.symbol}), c.verdict) << c.what;
  // 1,500 bytes need three symbols, as two hold only 1,336. The count stays at 2 because the
  // refused symbols and the repeated ones add nothing; the middle symbol is still open and
  // completes the section below.
  EXPECT_EQ(section.Expected(), 3u);
  EXPECT_EQ(section.Count(), 2u);
  EXPECT_FALSE(section.Complete());
  EXPECT_EQ(section.Add(SymbolPiece{Head(1500, 668, 668)}), PieceVerdict::kKept);
  EXPECT_TRUE(section.Complete());

  // Frames: a symbol and two bytes; under 10 bytes there is no symbol.
  SymbolPiece s;
  // One byte under the smallest frame: a head of 8 bytes and a tail of 2.
  const std::vector<u8> nine(9, 1);
  EXPECT_FALSE(SymbolFromScannerFrame(nine.data(), nine.size(), &s));
  const std::vector<u8> frame = SimulatedScanner::Frame(Head(1500, 1336, 164));
  ASSERT_TRUE(SymbolFromScannerFrame(frame.data(), frame.size(), &s));
  EXPECT_EQ(s.bytes, Head(1500, 1336, 164));
  struct Length { u32 total; u32 offset; std::size_t length; };
  // Head, data and tail add up to 8 + 668 + 2 = 678 for a full symbol, 8 + 164 + 2 = 174 for the
  // last of 1,500 bytes and 8 + 500 + 2 = 510 for a section of one symbol. The answer is 0 where
  // the head names no place in a section: an offset past the end, one that is no multiple of 668,
  // or a total of 0.
  for (const Length& l : {Length{1500, 0, 678}, {1500, 1336, 174}, {500, 0, 510}, {1500, 2004, 0},
                          {1500, 100, 0}, {0, 0, 0}}) {
    // Only the 8 bytes of the head are passed, so the length has to come from them alone.
    EXPECT_EQ(ScannerFrameLength(Head(l.total, l.offset, 0).data()), l.length) << l.total << " " << l.offset;
  }
}

// The burst of the frames of symbols, frame `tailless` without its two tail
// bytes, fed to a receive buffer as the reader feeds it (at most `chunk`
// bytes at a time, never more than there is room for, the frames taken
// after each), then dropped as after a pause: the symbols kept.
SymbolSection TakeBurst(const std::vector<std::vector<u8>>& symbols, std::size_t tailless, std::size_t chunk) {
  std::vector<u8> burst;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    std::vector<u8> frame = SimulatedScanner::Frame(symbols[i]);
    // Only the tail goes; head and data stay whole, so the symbol can still be recovered. An index
    // past the last symbol would leave every frame complete.
    if (i == tailless) frame.resize(frame.size() - kScannerFrameTailBytes);
    burst.insert(burst.end(), frame.begin(), frame.end());
  }
  SymbolSection section;
  // Verdicts are ignored here: a piece that the section refuses simply does not count, and the
  // caller sees the loss in Complete().
  const auto handle = [&section](ScannerFrameBuffer::Piece piece, const u8* bytes, std::size_t length) {
    SymbolPiece s;
    if (piece == ScannerFrameBuffer::Piece::kFrame) {
      SymbolFromScannerFrame(bytes, length, &s);
    } else if (piece == ScannerFrameBuffer::Piece::kBrokenScan) {
      s.bytes.assign(bytes, bytes + length);   // the reader checks a broken scan as it came
    } else {
      return;
    }
    section.Add(s);
  };
  const auto done = [&section] { return section.Complete(); };
  ScannerFrameBuffer buffer(kScannerBufferBytes);
  for (std::size_t at = 0; at < burst.size();) {
    // A chunk larger than the free room is cut to fit and the rest goes in on the next round,
    // after frames have been taken out.
    const std::size_t n = std::min({chunk, buffer.Room(), burst.size() - at});
    EXPECT_NE(n, 0u) << "the buffer stays full";
    // Without this exit a buffer that frees no room would keep the loop running for ever, as `at`
    // would no longer move.
    if (n == 0) break;
    std::memcpy(buffer.Free(), burst.data() + at, n);
    // Called after the copy, since it makes the n bytes part of what TakeFrames looks at.
    buffer.Added(n);
    at += n;
    buffer.TakeFrames(handle, done);
  }
  // Needed when the last frame is the one without its tail: it ends two bytes short of the length
  // in its head, 308 of 310 for 300 data bytes, and nothing follows it that would show it to be
  // broken.
  buffer.DropAll(handle, done);
  return section;
}

TEST_F(ScannerTest, AFrameWithoutItsTailLosesNoSymbolOfItsBurst) {
  // Bursts of 2 to 8 symbols (the last one 300 bytes), each frame in turn
  // without its tail, fed whole, byte by byte and in pieces of other sizes
  // (so that the buffer ends at every place of a head).
  for (std::size_t count = 2; count <= 8; ++count) {
    // The size gives exactly `count` symbols: for 2, one full symbol and one of 300 bytes. The
    // count as seed makes the data differ from burst to burst.
    const std::vector<std::vector<u8>> symbols =
        SplitIntoSymbols(Section((count - 1) * kSymbolDataBytes + 300, static_cast<u8>(count)));
    ASSERT_EQ(symbols.size(), count);
    for (std::size_t tailless = 0; tailless < count; ++tailless) {
      // 677 and 679 are one under and one over a full frame of 678 bytes, so the cut moves along
      // by one byte with each frame.
      for (const std::size_t chunk : {kScannerBufferBytes, std::size_t{1}, std::size_t{3}, std::size_t{677},
                                      std::size_t{679}}) {
        SCOPED_TRACE(std::to_string(count) + " symbols, frame " + std::to_string(tailless + 1) +
                     " without its tail, " + std::to_string(chunk) + " bytes at a time");
        const SymbolSection section = TakeBurst(symbols, tailless, chunk);
        ASSERT_TRUE(section.Complete());
        std::vector<std::vector<u8>> kept(count);
        // Sorted by index because the order in which the section holds its pieces is not what is
        // tested here. The index stays below `count`, as the section refuses symbols past its end.
        for (const SymbolPiece& piece : section.Pieces()) kept[SymbolIndex(piece)] = piece.bytes;
        EXPECT_EQ(kept, symbols);
      }
    }
  }
}

TEST_F(ScannerTest, PortNamesOfTheComFormNameTheSerialDevices) {
  struct Case { const char* name; const char* device; };
  // A row per digit count of the port number.
  for (const Case& c : {Case{"COM1", "/dev/ttyS0"}, {"COM9", "/dev/ttyS8"}, {"COM2:", "/dev/ttyS1"},
                        {"com10", "/dev/ttyS9"}, {"COM100", "/dev/ttyS99"}, {"COM100:", "/dev/ttyS99"},
                        {"COM0", "COM0"}, {"COMX", "COMX"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"", ""}}) {
    EXPECT_EQ(SerialDevicePath(c.name), c.device) << c.name;
  }
}

// ---- the reading export ------------------------------------------------------

TEST_F(ScannerTest, PiecesInAnyOrderWithDuplicatesAndASplitFrameGiveTheImageOfTheBitmapBatch) {
  const std::vector<u8> section = Section(1700, 3);
  const std::vector<std::vector<u8>> symbols = SplitIntoSymbols(section);   // 668, 668, 364
  ASSERT_EQ(symbols.size(), 3u);
  std::vector<std::vector<u8>> frames;
  for (const auto& s : symbols) frames.push_back(SimulatedScanner::Frame(s));
  // The same frame two times without a pause, so the copy has to be split off by its length and
  // then recognised as already read.
  std::vector<u8> twice = frames[0];
  twice.insert(twice.end(), frames[0].begin(), frames[0].end());

  SimulatedScanner scanner;
  UseScanner(scanner);
  // The script must be playing before the export is called, as that call returns only when the
  // reading is over. The symbols go out in the order 3, 1, 1 again, 2, the last one in two halves
  // with a pause shorter than PartialFrameMs.
  scanner.Play({WaitForLog(kStartLine),
                SimulatedScanner::Send(frames[2]), WaitForLog(TotalLine(1)),
                SimulatedScanner::Send(twice),      // two frames in one burst, the second a copy
                WaitForLog(kAlreadyRead),
                SimulatedScanner::Send(Half(frames[1], true)), SimulatedScanner::Pause(60),
                SimulatedScanner::Send(Half(frames[1], false))});
  const std::string image = dir_.File("scan.mfd");
  RecordingMessageSink sink;
  EXPECT_EQ(TaviLeituraPDF417Dlg(0, image.c_str()), 0);
  EXPECT_TRUE(scanner.Join());
  EXPECT_TRUE(sink.Shown().empty());
  EXPECT_FALSE(Reader().Scanner().IsOpen());

  const std::string log = Reader().LogText();
  // The copy is reported once and not counted: the log goes from total 1 after symbol 3/3 to total
  // 3 after symbol 2/3, although four frames were sent.
  EXPECT_EQ(Occurrences(log, kAlreadyRead), 1u);
  EXPECT_NE(log.find("S\xC3\xADmbolo lido: 3/3\r\n" + TotalLine(1)), std::string::npos) << log;
  EXPECT_NE(log.find("S\xC3\xADmbolo lido: 2/3\r\n" + TotalLine(3) + kComplete), std::string::npos) << log;

  const std::string bytes = ReadFileBytes(image);
  // 524,288 bytes of erased fiscal memory, six sector pages of 256 bytes, the 1,700 data bytes and
  // a closing page of 256 give 527,780.
  EXPECT_EQ(bytes.size(), 524288u + 1536u + section.size() + 256u);
  EXPECT_EQ(bytes.substr(524288 + 1536, section.size()), std::string(section.begin(), section.end()));
  EXPECT_EQ(bytes, BatchImage(symbols));
}

// The logs are compared whole, so an extra line, a missing one or a changed order fails the test,
// which the searches for single lines elsewhere would not notice.
TEST_F(ScannerTest, ACompleteReadingEndsByItselfAndLogsEveryStep) {
  struct Case { std::size_t total; std::string log; };
  const std::string s = "S\xC3\xADmbolo lido: ";
  const std::vector<Case> cases = {
      {1336, std::string(kStartLine) + s + "1/2\r\n" + TotalLine(1) + s + "2/2\r\n" + TotalLine(2) + kComplete + "\r\n"},
      // 500 data bytes: one frame of 510 bytes, complete at once.
      {500, std::string(kStartLine) + s + "1/1\r\n" + TotalLine(1) + kComplete + "\r\n"},
  };
  for (const Case& c : cases) {
    // Both cases use the same dialog. A start line left from the first would let the second script
    // send too early, and the comparison of the whole log would fail.
    Reader().ClearLog();
    const std::vector<std::vector<u8>> symbols = SplitIntoSymbols(Section(c.total, 9));
    SimulatedScanner scanner;
    UseScanner(scanner);
    scanner.Play(ReadAll(symbols));
    const std::string image = dir_.File("complete.mfd");
    EXPECT_EQ(TaviLeituraPDF417Dlg(0, image.c_str()), 0) << c.total;
    EXPECT_TRUE(scanner.Join());
    EXPECT_EQ(Reader().LogText(), c.log) << c.total;
    EXPECT_EQ(ReadFileBytes(image).size(), 524288u + 1536u + c.total + 256u);
  }
}

// The reading itself succeeds with both symbols (668 and 232 bytes); only the writing fails, as
// the folder does not exist. The port must still be closed and no temporary file may stay behind.
TEST_F(ScannerTest, AnImageThatCannotBeCreatedIsReportedAndTheExportReturns7) {
  const std::vector<std::vector<u8>> symbols = SplitIntoSymbols(Section(900, 2));
  SimulatedScanner scanner;
  UseScanner(scanner);
  scanner.Play(ReadAll(symbols));
  const std::string image = dir_.File("missing-folder/i.mfd");
  RecordingMessageSink sink;
  EXPECT_EQ(TaviLeituraPDF417Dlg(0, image.c_str()), 7);
  EXPECT_TRUE(scanner.Join());
  ASSERT_EQ(sink.Shown().size(), 1u);
  EXPECT_NE(sink.Shown()[0].text.find("\nArquivo: " + image), std::string::npos) << sink.Shown()[0].text;
  EXPECT_EQ(sink.Shown()[0].caption, "Erro");
  EXPECT_FALSE(Reader().Scanner().IsOpen());
  EXPECT_TRUE(testsupport::ListDirectory(dir_.Path()).empty());
}

TEST_F(ScannerTest, BrokenScansAndForeignSymbolsAreDroppedAndTheReadingGoesOn) {
  const std::vector<u8> section = Section(1500, 5);
  const std::vector<std::vector<u8>> symbols = SplitIntoSymbols(section);   // 668, 668, 164
  std::vector<std::vector<u8>> frames;
  for (const auto& s : symbols) frames.push_back(SimulatedScanner::Frame(s));
  // A broken scan of symbol 2 and, in the same burst, symbols 2 and 3 whole:
  // 339 + 678 + 174 bytes, more than the receive buffer holds.
  std::vector<u8> lastTwo = Half(frames[1], true);
  // The half frame holds a valid head of symbol 2 followed at once by the same symbol whole.
  // Trusting the length in the first head would swallow the start of the good frame.
  lastTwo.insert(lastTwo.end(), frames[1].begin(), frames[1].end());
  lastTwo.insert(lastTwo.end(), frames[2].begin(), frames[2].end());
  const char kPartial[] = "S\xC3\xADmbolo incompleto descartado";
  const char kNoSymbol[] = "Dados do scanner sem s\xC3\xADmbolo descartados";
  using S = SimulatedScanner;

  SimulatedScanner scanner;
  UseScanner(scanner);
  // The two foreign heads come before any symbol is kept, so their offsets alone rule them out.
  // Head(1336, 668, 668) is a sound second symbol of two; it is refused only because the section's
  // total is 1,500 by then. Each wait makes sure that a piece has been dealt with before the next
  // one is sent.
  scanner.Play({WaitForLog(kStartLine),
                S::Send({1, 2, 3, 4, 5}), WaitForLog(std::string(kPartial) + " (5 bytes)"),   // a first frame under 8 bytes
                S::Send(S::Frame(Head(1500, 100, 20))), LogCount(kNoSymbol, 1),   // offset not a multiple of 668
                S::Send(S::Frame(Head(1500, 2004, 20))), LogCount(kNoSymbol, 2),  // index past the section
                S::Send(frames[0]), WaitForLog(TotalLine(1)),
                S::Send(S::Frame(Head(1336, 668, 668))),                     // a symbol of another section
                WaitForLog("S\xC3\xADmbolo PDF417 2 n\xC3\xA3o pertence"),
                S::Send(lastTwo)});
  const std::string image = dir_.File("scan.mfd");
  EXPECT_EQ(TaviLeituraPDF417Dlg(0, image.c_str()), 0);
  EXPECT_TRUE(scanner.Join()) << Reader().LogText();
  const std::string log = Reader().LogText();
  EXPECT_EQ(Occurrences(log, kNoSymbol), 2u);
  // A broken scan is first tried as a symbol, so the reason for refusing it stands in the log
  // directly before the line that says it was dropped. The 339 bytes below are a head and 331 data
  // bytes, where symbol 2 needs 668.
  EXPECT_NE(log.find("S\xC3\xADmbolo PDF417 com menos de 8 bytes ignorado.\r\n" + std::string(kPartial) + " (5 bytes)"),
            std::string::npos) << log;
  EXPECT_NE(log.find("S\xC3\xADmbolo PDF417 2 com tamanho incorreto ignorado.\r\n" + std::string(kPartial) + " (339 bytes)"),
            std::string::npos) << log;
  // The number in the message is offset / 668 + 1: 100 gives 1, 2004 gives 4 and 668 gives 2.
  for (const char* number : {"1", "4", "2"}) {   // offset 100, index 3 of 3, the other section's
    EXPECT_NE(log.find("S\xC3\xADmbolo PDF417 " + std::string(number) + " n\xC3\xA3o pertence \xC3\xA0 se\xC3\xA7\xC3\xA3o lida"),
              std::string::npos) << log;
  }
  EXPECT_EQ(ReadFileBytes(image), BatchImage(symbols));
}

TEST_F(ScannerTest, ABurstWhoseFirstFrameLostItsTailGivesTheImageOfTheBitmapBatch) {
  // Three symbols in one burst of 2,012 bytes, the first frame without its
  // two tail bytes: every symbol is kept and the reading completes.
  const std::vector<std::vector<u8>> symbols = SplitIntoSymbols(Section(1700, 11));
  // The first symbol goes in bare, 676 bytes where its head calls for a frame of 678, so the head
  // of the second symbol begins where the tail should be.
  std::vector<u8> burst(symbols[0]);
  for (std::size_t i = 1; i < symbols.size(); ++i) {
    const std::vector<u8> frame = SimulatedScanner::Frame(symbols[i]);
    burst.insert(burst.end(), frame.begin(), frame.end());
  }
  SimulatedScanner scanner;
  UseScanner(scanner);
  // Sent in one go without waits, so the bytes of the later symbols are already there when the
  // first frame turns out short.
  scanner.Play({WaitForLog(kStartLine), SimulatedScanner::Send(burst)});
  const std::string image = dir_.File("burst.mfd");
  EXPECT_EQ(TaviLeituraPDF417Dlg(0, image.c_str()), 0);
  EXPECT_TRUE(scanner.Join()) << Reader().LogText();
  EXPECT_TRUE(LogHas(TotalLine(3))) << Reader().LogText();
  EXPECT_EQ(ReadFileBytes(image), BatchImage(symbols));
}

TEST_F(ScannerTest, APartialCaptureThatIsStoppedReturns7WritesNothingAndFreesThePort) {
  const std::vector<std::vector<u8>> symbols = SplitIntoSymbols(Section(1700, 7));
  const std::vector<u8> first = SimulatedScanner::Frame(symbols[0]);
  struct Case { const char* how; std::vector<SimulatedScanner::Step> then; const char* limit; const char* logged; };
  // Each case sends one symbol of three and then ends the reading in its own way. An empty `then`
  // leaves the end to the time limit; a null `logged` means that no particular log line is
  // expected.
  const std::vector<Case> cases = {
      {"stop request", {SimulatedScanner::Do([this] { Reader().RequestClose(); })}, "30000", nullptr},
      {"end of the port's input", {SimulatedScanner::HangUp()}, "30000", "Fim da entrada da porta serial"},
      {"time limit", {}, "400", "Tempo de leitura esgotado."},
  };
  for (const Case& c : cases) {
    Reader().ClearLog();
    Set("Scanner", "ReadingLimitMs", c.limit);
    SimulatedScanner scanner;
    UseScanner(scanner);
    std::vector<SimulatedScanner::Step> steps = {WaitForLog(kStartLine), SimulatedScanner::Send(first),
                                                 WaitForLog(TotalLine(1))};
    steps.insert(steps.end(), c.then.begin(), c.then.end());
    scanner.Play(steps);
    const std::string image = dir_.File("partial.mfd");
    RecordingMessageSink sink;
    EXPECT_EQ(TaviLeituraPDF417Dlg(0, image.c_str()), 7) << c.how;
    EXPECT_TRUE(scanner.Join()) << c.how;
    EXPECT_TRUE(sink.Shown().empty()) << c.how;
    EXPECT_FALSE(Reader().Scanner().IsOpen()) << c.how;
    // The symbol already read must not end up in an image, not even in a temporary file.
    EXPECT_TRUE(testsupport::ListDirectory(dir_.Path()).empty()) << c.how;
    if (c.logged != nullptr) {
      EXPECT_TRUE(LogHas(c.logged)) << c.how << ": " << Reader().LogText();
    }
    EXPECT_FALSE(LogHas(kComplete)) << c.how;
    // The empty list has to be ruled out before then[0] is looked at. After a hang-up the script
    // cannot use the port again, so only the stop request goes on to the second reading.
    if (c.then.empty()) continue;
    if (c.then[0].kind == SimulatedScanner::Step::kHangUp) continue;

    // The port was released: a new reading on it runs to its end.
    Set("Scanner", "ReadingLimitMs", "30000");
    Reader().ClearLog();
    scanner.Play(ReadAll(symbols));
    const std::string again = dir_.File("again.mfd");
    EXPECT_EQ(TaviLeituraPDF417Dlg(0, again.c_str()), 0) << c.how;
    EXPECT_TRUE(scanner.Join());
    // The next case expects an empty directory, so the image has to go.
    EXPECT_EQ(std::remove(again.c_str()), 0);
  }
}

TEST_F(ScannerTest, APortThatCannotBeOpenedIsReportedAndTheReadingEndsWith7) {
  const std::string port = dir_.File("no-such-port");
  Set("Scanner Port", "Port name", port);
  RecordingMessageSink sink;
  // Each attempt shows an error box and then a question. The two answers queued cover the first
  // attempt, OK and then retry; the second attempt finds no queued answer, and the reading gives
  // up. That makes four messages, the even indexes errors and the odd ones questions.
  sink.QueueAnswer(platform::IDOK);
  sink.QueueAnswer(platform::IDRETRY);   // the first question: try again
  EXPECT_EQ(TaviLeituraPDF417Dlg(0, dir_.File("i.mfd").c_str()), 7);
  ASSERT_EQ(sink.Shown().size(), 4u);
  for (std::size_t i : {0u, 2u}) {
    EXPECT_EQ(sink.Shown()[i].caption, "Erro na porta " + port);
    EXPECT_EQ(sink.Shown()[i].text, std::strerror(ENOENT));
  }
  for (std::size_t i : {1u, 3u}) {
    EXPECT_EQ(sink.Shown()[i].text, "Porta serial " + port + " pode n\xC3\xA3o ter\nsido corretamente inicializada.");
    EXPECT_EQ(sink.Shown()[i].caption, "Aten\xC3\xA7\xC3\xA3o");
    EXPECT_EQ(sink.Shown()[i].flags, platform::MB_RETRYCANCEL | platform::MB_ICONQUESTION);
  }
  // No start line either: it is logged only once the port is open.
  EXPECT_EQ(Reader().LogText(), "");
  EXPECT_TRUE(testsupport::ListDirectory(dir_.Path()).empty());
  EXPECT_EQ(TaviLeituraPDF417Dlg(0, nullptr), 7);
}

// ---- the dialog driven by its events ----------------------------------------

TEST_F(ScannerTest, CancelarLeituraAfterPartOfTheSymbolsKeepsTheDialogOpenAndBeforeAnyWritesAnEmptyImage) {
  const std::vector<std::vector<u8>> symbols = SplitIntoSymbols(Section(1700, 11));
  const char kPartialCapture[] =
      "Alguns s\xC3\xADmbolos impressos n\xC3\xA3o foram capturados.\nIsso significa que apenas uma parcela das "
      "informa\xC3\xA7\xC3\xB5" "es\nda se\xC3\xA7\xC3\xA3o estar\xC3\xA1 dispon\xC3\xADvel para recupera\xC3\xA7\xC3\xA3o.\n\n";
  using S = SimulatedScanner;
  // The pass with a symbol comes first because it checks that dir_ is empty, while the pass
  // without one leaves empty.mfd there.
  for (bool anySymbol : {true, false}) {
    SimulatedScanner scanner;
    UseScanner(scanner);
    CPDFReader& reader = Reader();
    const std::string image = dir_.File(anySymbol ? "partial.mfd" : "empty.mfd");
    reader.SetImagePath(image);
    // Posted before DoModal runs; the dialog takes it up when it handles its events.
    reader.PostCommand(CPDFReader::kStartButton);
    std::vector<S::Step> steps = {WaitForLog(kStartLine)};
    if (anySymbol) {
      steps.push_back(S::Send(S::Frame(symbols[1])));
      steps.push_back(WaitForLog(TotalLine(1)));
    }
    steps.push_back(S::Do([&reader] { reader.PostCommand(CPDFReader::kStopButton); }));
    if (anySymbol) {
      steps.push_back(S::Pause(100));   // the dialog stays open after the message
      // After the warning the dialog stays open, so it takes this request to end DoModal. It then
      // answers IDCANCEL, where the stop button without any symbol ends it with IDOK.
      steps.push_back(S::Do([&reader] { reader.RequestClose(); }));
    }
    scanner.Play(steps);
    RecordingMessageSink sink;
    const int ended = reader.DoModal();
    EXPECT_TRUE(scanner.Join());
    EXPECT_FALSE(reader.Scanner().IsOpen());
    if (anySymbol) {
      EXPECT_EQ(ended, platform::IDCANCEL);
      EXPECT_EQ(reader.Result(), 7);
      ASSERT_EQ(sink.Shown().size(), 1u);
      EXPECT_EQ(sink.Shown()[0].text, kPartialCapture);
      EXPECT_TRUE(testsupport::ListDirectory(dir_.Path()).empty());
    } else {
      EXPECT_EQ(ended, platform::IDOK);
      EXPECT_EQ(reader.Result(), 0);
      EXPECT_TRUE(sink.Shown().empty());
      const std::string bytes = ReadFileBytes(image);
      // The closing page is there although there are no data, unlike in the image of a bitmap
      // batch without bitmaps, which ends after the sector pages at 525,824 bytes.
      ASSERT_EQ(bytes.size(), 524288u + 1536u + 256u);
      EXPECT_EQ(bytes.find_first_not_of('\xFF', 525824), std::string::npos);
      const auto page = SymbolImageSectorPage(0);
      EXPECT_EQ(bytes.substr(524288, 256), std::string(page.begin(), page.end()));
    }
  }
}

TEST_F(ScannerTest, TheSetUpDialogStoresThePortChosenOrTypedAndCancelStoresNothing) {
  struct Case { const char* what; const char* typed; int button; const char* stored; };
  const Case cases[] = {
      {"OK without a change", nullptr, platform::IDOK, "COM1"},   // the list opens on COM1
      {"a typed name", "/dev/ttyUSB3", platform::IDOK, "/dev/ttyUSB3"},
      {"Cancelar", "/dev/ttyUSB3", platform::IDCANCEL, "COM3"},
  };
  for (const Case& c : cases) {
    // Stored again for every case, so that a port saved by the case before cannot pass for the
    // result. It also shows that OK without a change stores COM1, not the port set here.
    Set("Scanner Port", "Port name", "COM3");
    CPDFReader& reader = Reader();
    CDlgPDFScannerConfig& setup = reader.SetupDialog();
    // Text and button are queued before the set-up dialog opens, because its call does not return
    // to the test until it is closed.
    if (c.typed != nullptr) setup.PostControlText(CDlgPDFScannerConfig::kPortBox, c.typed);
    setup.PostCommand(c.button);
    reader.PostCommand(CPDFReader::kSetupButton);
    // Queued behind the set-up button, so it closes the reading dialog once the set-up dialog has
    // ended.
    reader.PostCommand(platform::IDCANCEL);
    EXPECT_EQ(reader.DoModal(), platform::IDCANCEL) << c.what;
    EXPECT_EQ(platform::GetSetting("Scanner Port", "Port name", ""), c.stored) << c.what;
    if (c.button != platform::IDOK) continue;
    EXPECT_EQ(setup.modelText, "PSC IMAGER 8000");
    EXPECT_EQ(setup.speedText, "115200");
    EXPECT_EQ(setup.dataBitsText, "8");
    EXPECT_EQ(setup.parityText, "Nenhuma");
    EXPECT_EQ(setup.stopBitsText, "1");
  }
}

TEST_F(ScannerTest, TheHiddenSaveWritesTheImageAndItsRegisterFile) {
  const std::vector<u8> tape = testsupport::SampleDaySection(dir_.File("day.mfd"), /*firstOnly=*/false);
  const std::vector<std::vector<u8>> symbols = SplitIntoSymbols(tape);
  // One symbol is held back below, so at least one more is needed for the image to hold data.
  ASSERT_GE(symbols.size(), 2u);
  const std::string image = dir_.File("saved.mfd");
  const std::string registers = dir_.File("registers.txt");
  std::vector<std::string> filters;
  const platform::FileDialogSink previous =
      platform::SetFileDialogSink([&](bool save, std::string& path, const char* filter, const char*) {
        EXPECT_TRUE(save);
        filters.push_back(filter);
        // Told apart by order: the first dialog asks for the image, the second for the register
        // file.
        path = filters.size() == 1 ? image : registers;
        return true;
      });

  SimulatedScanner scanner;
  UseScanner(scanner);
  CPDFReader& reader = Reader();
  reader.SetImagePath(dir_.File("unused.mfd"));
  reader.PostCommand(CPDFReader::kStartButton);
  // Every symbol but the last, from the end backwards; then the save button:
  // the section is saved as far as it was read.
  const std::size_t sent = symbols.size() - 1;
  std::vector<SimulatedScanner::Step> steps = {WaitForLog(kStartLine)};
  for (std::size_t i = 0; i < sent; ++i) {
    // Sent backwards to show that the image is put in offset order: with three symbols, sent is 2
    // and the frames are symbols[1], then symbols[0].
    steps.push_back(SimulatedScanner::Send(SimulatedScanner::Frame(symbols[sent - 1 - i])));
    steps.push_back(WaitForLog(TotalLine(static_cast<int>(i + 1))));
  }
  steps.push_back(SimulatedScanner::Do([&reader] { reader.PostCommand(CPDFReader::kSaveButton); }));
  scanner.Play(steps);
  RecordingMessageSink sink;
  EXPECT_EQ(reader.DoModal(), platform::IDOK);
  EXPECT_TRUE(scanner.Join());
  // The sink refers to local variables of this test, so it must be replaced before they go out of
  // scope.
  platform::SetFileDialogSink(previous);

  EXPECT_FALSE(reader.Scanner().IsOpen());
  EXPECT_EQ(reader.Result(), 0);
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0], "Arquivos de MFD (*.mfd)|*.mfd|Todos os Arquivos (*.*)|*.*||");
  EXPECT_EQ(filters[1], "Arquivos txt (*.txt)|*.txt|Todos os Arquivos (*.*)|*.*||");
  ASSERT_EQ(sink.Shown().size(), 2u);
  EXPECT_EQ(sink.Shown()[0].text, "FORAM DECODIFICADOS (" + std::to_string(symbols.size() - 1) +
                                      ") S\xC3\x8DMBOLOS PDF-417.\n\nArquivo " + image + " criado com sucesso.\n");
  EXPECT_EQ(sink.Shown()[1].text, "Registro criado com sucesso.");
  // The image holds the data of every symbol read, in offset order.
  const std::string bytes = ReadFileBytes(image);
  // Each symbol sent is a full one of 668 data bytes, as only the last can be shorter and that one
  // was left out. The data are therefore the first 668 x sent bytes of the tape.
  EXPECT_EQ(bytes.size(), 525824u + 668u * sent + 256u);
  EXPECT_EQ(bytes.substr(525824, 668 * sent), std::string(tape.begin(), tape.begin() + static_cast<std::ptrdiff_t>(668 * sent)));
  EXPECT_NE(ReadFileBytes(registers).find("E14"), std::string::npos);
}

// The image dialog is cancelled, but a path for the register file is still on offer. If the dialog
// asked for it all the same, the file would turn up in dir_ and fail the last check.
TEST_F(ScannerTest, TheHiddenSaveWithoutAnImageWritesNoRegisterFile) {
  const std::string registers = dir_.File("registers.txt");
  const platform::FileDialogSink previous =
      platform::SetFileDialogSink([&](bool, std::string& path, const char* filter, const char*) {
        if (std::string(filter).find("*.mfd") != std::string::npos) return false;   // the image: cancelled
        path = registers;
        return true;
      });
  SimulatedScanner scanner;
  UseScanner(scanner);
  CPDFReader& reader = Reader();
  reader.PostCommand(CPDFReader::kStartButton);
  scanner.Play({WaitForLog(kStartLine), SimulatedScanner::Do([&reader] { reader.PostCommand(CPDFReader::kSaveButton); })});
  RecordingMessageSink sink;
  // How the dialog ended and what the reading achieved are separate: the save button closes it
  // with IDOK even when the cancelled image leaves Result() at 7.
  EXPECT_EQ(reader.DoModal(), platform::IDOK);
  EXPECT_TRUE(scanner.Join());
  platform::SetFileDialogSink(previous);
  EXPECT_EQ(reader.Result(), 7);
  EXPECT_TRUE(sink.Shown().empty());
  EXPECT_FALSE(reader.Scanner().IsOpen());
  EXPECT_TRUE(testsupport::ListDirectory(dir_.Path()).empty());
}

}  // namespace
