// Classifies the bytes of a printer text stream by the printer's command
// grammar, one byte at a time: plain text, framing bytes, the bytes of ESC
// and GS sequences, and image data.
//
// The command validators use a fresh tokenizer per text to find image data
// and unfinished sequences; the register-file writer keeps only the bytes
// that arrive while the tokenizer is idle, which drops the sequences from
// the taxpayer's name and address.
//
// Tokens (PrintToken):
//   0 plain text        1 STX (0x02)      2 ETX (0x03)      3 ENQ (0x05)
//   4 ESC sequence      5 GS sequence     6 ESC image data  7 GS stored-image data
//   8, 9, 10, 12  the selector '1', 'A', 'B', 'D' after GS 0xF8
//   13 an 'L' after GS 0xFF 'B'           (11 is never given)
//
// Worked example: ESC '*' 0x21 0x02 0x00 announces 3 x 2 = 6 data bytes;
// the eleven bytes of the sequence give 4 4 6 6 6 6 6 6 6 6 6, then idle.
//
// Counts (lo + 256 x hi, or one count byte) are held in 16 bits, products
// modulo 65,536; every counted byte decreases the count and the sequence ends
// when it reaches 0, so a count of 0 covers 65,536 bytes. GS 0xFF never ends:
// every later byte of the stream belongs to it.
#pragma once

#include "format/Types.h"

enum PrintToken : u8 {
  kTokenText = 0,
  kTokenStx = 1,
  kTokenEtx = 2,
  kTokenEnq = 3,
  kTokenEsc = 4,
  kTokenGs = 5,
  kTokenEscImage = 6,
  kTokenGsImage = 7,
  kTokenGsF8One = 8,
  kTokenGsF8A = 9,
  kTokenGsF8B = 10,
  kTokenGsF8D = 12,
  kTokenGsFFBL = 13,
};

class PrintStreamTokenizer {
 public:
  PrintStreamTokenizer();

  // Runs the current state on byte and answers its token.
  u8 Feed(u8 byte);
  // No sequence is open.
  bool IsIdle() const { return state_ == State::kIdle; }
  // Feeds length bytes in order: false at the first image-data byte (token 6
  // or 7); after the last byte, true only when no sequence is open.
  bool IsPlainText(const u8* data, u16 length);

 private:
  enum class State : u8 {
    kIdle,
    kEscCode,        // the code byte after ESC
    kEscParams,      // counter parameter bytes (token 4)
    kEscImageMode,   // the mode byte of ESC '*'
    kEscImageLo,     // low byte of an image count; imageMultiplier_ applies
    kEscImageHi,     // high byte of an image count
    kEscImageData,   // counter image bytes (token 6)
    kGsCommand,      // the command byte after GS
    kGsParams,       // counter parameter bytes (token 5)
    kGsToZero,       // bytes up to and including a zero byte (token 5)
    kGsCountByte,    // one count byte, then that many bytes (token 5)
    kGsCountLo,      // low byte of a count (token 5)
    kGsCountHi,      // high byte of a count; then counter bytes (token 5)
    kGsF7Lo,         // GS 0xF7: low byte of the count
    kGsF7Hi,         // GS 0xF7: high byte of the count
    kGsF7Selector,   // GS 0xF7: the selector, then counter bytes
    kGsFByte,        // the byte after GS 'F'
    kGsFSelector,    // the selector after GS 'F' 0xFF
    kGsFData,        // counter stored-image bytes (token 7)
    kGsFDataToZero,  // stored-image bytes up to and including a zero (token 7)
    kGsKType,        // the barcode type after GS 'k'
    kGsK128Prefix,   // GS 'k' 128: four bytes, then a count
    kGsF8Selector,   // the selector after GS 0xF8
    kGsFFFirst,      // the byte after GS 0xFF, remembered
    kGsFFTail,       // every later byte of the stream
  };

  // Enters state, which takes count bytes (0 meaning 65,536).
  void StartCount(State state, u16 count);
  // One counted byte: back to idle when the count reaches 0.
  void CountDown();

  State state_ = State::kIdle;  // the routine that takes the next byte
  u8 imageMultiplier_ = 0;      // data bytes per image count unit: 3 ESC '*', 1 ESC 'K', 2 ESC '^'
  u8 gsFFFirstByte_ = 0;        // the byte after GS 0xFF ('B' makes an 'L' token 13)
  u16 counter_ = 0;             // bytes left in a counted run, or a count's low byte
};
