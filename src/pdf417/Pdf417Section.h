// The symbols of one section as a capture collects them: the one check of
// a symbol that both the bitmap batch and the serial scanner use, and the
// scanner frame around a symbol.
//
// The first symbol that is kept fixes the section: its total, and so the
// number of symbols n = ceil(total / 668). A symbol is then kept only when
// it belongs there:
//
//   verdict              the symbol
//   kTooShort            is shorter than its 8-byte head
//   kNoSectionData       is the first one and its total is 0
//   kOtherSection        has another total, an offset that is not a multiple
//                        of 668, or an index (offset / 668) not below n
//   kWrongSize           does not hold exactly the data of its index: 668
//                        bytes, the last one total - 668 x (n - 1)
//   kAlreadyKept         has the offset of a symbol kept before (same bytes)
//   kAlreadyKeptDiffers  the same, but with other bytes (the first is kept)
//   kKept                is kept
//
// Nothing is kept but kKept symbols, so every kept symbol is whole and has
// a place of its own in the section.
#pragma once

#include <cstddef>
#include <vector>

#include "format/Types.h"
#include "pdf417/Pdf417Image.h"

enum class PieceVerdict { kKept, kTooShort, kNoSectionData, kOtherSection, kWrongSize, kAlreadyKept, kAlreadyKeptDiffers };

// Data bytes of symbol index in a section of total bytes: 668, the rest for
// the last symbol, 0 for an index past the section.
u32 SymbolDataBytes(u32 total, u32 index);

// The index of a symbol in its section (offset / 668).
inline u32 SymbolIndex(const SymbolPiece& s) { return s.Offset() / kSymbolDataBytes; }

class SymbolSection {
 public:
  PieceVerdict Add(const SymbolPiece& symbol);
  // 0 until the first symbol is kept.
  u32 Total() const { return total_; }
  u32 Expected() const { return expected_; }
  std::size_t Count() const { return pieces_.size(); }
  bool Complete() const { return expected_ != 0 && pieces_.size() == expected_; }
  // The kept symbols in the order kept.
  const std::vector<SymbolPiece>& Pieces() const { return pieces_; }
  void Clear();

 private:
  std::vector<SymbolPiece> pieces_;
  u32 total_ = 0;
  u32 expected_ = 0;
};

// A scanner frame is a symbol followed by two bytes that are not data. The
// smallest frame that can hold a symbol head and its tail is 10 bytes.
inline constexpr std::size_t kScannerFrameMinBytes = kSymbolHeadBytes + kScannerFrameTailBytes;

// The symbol of a frame (the frame without its two last bytes); false for a
// frame under 10 bytes.
bool SymbolFromScannerFrame(const u8* frame, std::size_t length, SymbolPiece* out);

// The length of the frame whose head is at frame (8 bytes there): 8, the
// data of its index in its own section, 2. 0 when the head names no symbol
// (total 0, an offset that is not a multiple of 668, an index past its own
// section), so that no length can be known.
std::size_t ScannerFrameLength(const u8* head);
