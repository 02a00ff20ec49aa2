// The virtual printer: turns the printer's text, control codes and escape
// sequences, as the render handlers print them, into the characters and
// print styles of the report text file (TextFile.h).
//
// PrintToDocument is the whole interface of the render handlers. The printer
// keeps the position on the 48-column line in twelfths of a normal character
// and breaks lines that run past 576 twelfths:
//
//   mode           width   characters per line
//   normal         12      48
//   condensed       9      64
//   double width   24      24      (double width wins over condensed)
//
// Bytes of a call, by escape state (escapeState):
//   0  plain text: LF ends the line; SO double width on (condensed off);
//      0x15 double width off; ESC -> 1; GS -> 50; other bytes below 32 are
//      dropped; 32-95 are printed; 96-255 are printed through
//      Cp850ToCp1252Map.
//   1  after ESC: SI condensed on, 'H' and '@' condensed off, 'E'/'F' bold
//      on/off, '4'/'5' italic on/off, '~' the total rule, ' ' '-' '3' 'W'
//      take one parameter byte (state 2); anything else is dropped.
//   2  the parameter byte, skipped.
//   50, 51  the two bytes after GS, skipped.
//   52  the GS selector: '0' then an interval byte and no repeat text; any
//      other selector then an interval byte and a repeat text that runs to a
//      zero byte or to the end of the call's formatted text (at most 49
//      characters kept).
//   53, 54  the interval byte (after '0'; after any other selector).
//   55  the repeat text.
// The state persists between calls, so a sequence may be split over two.
//
// Each time double width or condensed ends, the text file's large or small
// style is switched off with it, so the RTF font size always follows what is
// printed.
#pragma once

#include <array>

#include "format/Types.h"

// Code page 850 -> code page 1252: for every byte from 96 to 255 (index
// byte - 96), the byte written to the report. 96 (the grave accent) and
// 127 become a blank; 97-126 stay. From 128 on, the character that code page
// 850 gives the byte, in code page 1252, except for what 1252 lacks:
//   shade, block and line characters 176 177 178 219 220 223 242 254  -> '_'
//   vertical lines 179 180 185 186 204                               -> 0xA6 (broken bar)
//   corners and crossings 187 188 191 192 195 197 200 201 206 217 218 -> '+'
//   horizontal lines 193 194 196 202 203 205                         -> '-'
//   213 (dotless i)                                                  -> 'i'
//   143, 159 and 255                                                 -> blank
inline constexpr std::array<u8, 160> Cp850ToCp1252Map = {
    0x20, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,  // 0x60
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x20,  // 0x70
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0x20,  // 0x80
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x20,  // 0x90
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,  // 0xA0
    0x5F, 0x5F, 0x5F, 0xA6, 0xA6, 0xC1, 0xC2, 0xC0, 0xA9, 0xA6, 0xA6, 0x2B, 0x2B, 0xA2, 0xA5, 0x2B,  // 0xB0
    0x2B, 0x2D, 0x2D, 0x2B, 0x2D, 0x2B, 0xE3, 0xC3, 0x2B, 0x2B, 0x2D, 0x2D, 0xA6, 0x2D, 0x2B, 0xA4,  // 0xC0
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x69, 0xCD, 0xCE, 0xCF, 0x2B, 0x2B, 0x5F, 0x5F, 0xA6, 0xCC, 0x5F,  // 0xD0
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4,  // 0xE0
    0xAD, 0xB1, 0x5F, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x5F, 0x20,  // 0xF0
};

// printf-style text into the document: formats into the print buffer (a
// result of more than 8,191 bytes is cut there; a formatting error prints
// nothing), interprets every formatted byte, zero bytes from "%c" included,
// and answers the number of bytes interpreted.
int PrintToDocument(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct VirtualPrinter {
  static constexpr int kFormatBufferSize = 8192;
  static constexpr int kLineWidth = 576;       // twelfths of a normal character
  static constexpr int kRepeatTextMax = 49;    // characters of the repeat text

  char formatBuffer[kFormatBufferSize];  // the current call's formatted text
  int escapeState;       // 0 text; 1 after ESC; 2 skip one; 50-55 GS sequence
  int linePosition;      // twelfths from the start of the line; full at 576
  bool doubleWidth;      // set by SO, cleared at line end and by 0x15
  bool condensed;        // set by ESC SI, cleared by ESC 'H', ESC '@' and SO
  u8 repeatInterval;     // line ends between two prints of the repeat text; 0 off
  u8 repeatCounter;      // line ends since the repeat text was last printed
  u8 repeatLength;       // characters in repeatText
  char repeatText[kRepeatTextMax + 1];  // zero-terminated

  // Every field zero: the state at load.
  void Reset();
  // Interprets count bytes of one call.
  void Interpret(const u8* bytes, int count);
  // count blanks, as count calls that print one blank each.
  void PrintBlanks(int count);
  // Runs at every line end: counts it and prints the repeat text when due.
  void EmitRepeatText();
  // ESC '~': 30 blanks, 18 '-' and a line end straight to the text file,
  // outside the line position.
  void PrintTotalRule();

  // The virtual printer has no paper, queue or mechanism.
  static bool IsReady() { return true; }
  static bool HasCondition11() { return false; }
  static bool HasCondition12() { return false; }

 private:
  // Puts length printable bytes on the line (mapped: the code page changes
  // some of them), a line's worth per call of the text file.
  void EmitRun(const u8* bytes, int length, bool mapped);
  // The same for a run that does not fit the line as it stands.
  void EmitBrokenRun(const u8* bytes, int length, bool mapped);
  int CharacterWidth() const;
  void EndLine();
  void EndDoubleWidth();
  void TakeInterval(u8 interval);
  // The escape state after the byte that follows ESC.
  int AfterEscape(u8 b);
  // The escape state after byte b of a sequence in progress.
  int SequenceStep(int state, u8 b);
};

// Whether everything sent to the print stream is printed: always, since the
// virtual printer prints each byte as it comes.
struct PrintRingBuffer {
  static bool IsEmpty() { return true; }
};

// The virtual printer of the library.
extern VirtualPrinter g_VirtualPrinter;
