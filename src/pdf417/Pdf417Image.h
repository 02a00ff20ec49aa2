// The content of a PDF417 symbol of the detail tape, and the detail-tape image
// that the library rebuilds from the symbols of one section.
//
// A symbol (little-endian):
//
//   BYTES        FIELD   MEANING
//   0-3          total   data bytes of the whole section (the same in every
//                        symbol of the section)
//   4-7          offset  position of this symbol's data in the section's data,
//                        a multiple of 668
//   8..end       data    668 bytes; the last symbol holds the rest
//
// A section of `total` bytes takes ceil(total / 668) symbols; a symbol's index
// is offset / 668. A scanner frame is a symbol followed by two bytes that are
// not data.
//
// The image file:
//
//   OFFSET    SIZE     CONTENT
//   0         524,288  0xFF: the fiscal-memory area, erased
//   524,288   768      the serial-number sector page, three copies
//   525,056   768      the equipment sector page, three copies
//   525,824   ...      the data of every piece, in the order of their offsets
//   after     256      0xFF: one erased page
//
// A sector page: byte 0 the page type (0 serial number, 1 equipment), bytes
// 1-7 "PDF-417", bytes 8-253 zero, bytes 254-255 the CRC-16/KERMIT of bytes
// 0-253, low byte first. The report exports recognise an image made from
// symbols by the serial number "PDF-417".
#pragma once

#include <array>
#include <vector>

#include "format/Types.h"

constexpr u32 kSymbolDataBytes = 668;
constexpr u32 kSymbolHeadBytes = 8;
constexpr u32 kScannerFrameTailBytes = 2;
constexpr u32 kSymbolImageMfSize = 524288;
constexpr u32 kSymbolImageSectorBytes = 1536;
constexpr u32 kSymbolImageDataOffset = kSymbolImageMfSize + kSymbolImageSectorBytes;
constexpr u32 kSymbolImageClosingPage = 256;
constexpr u32 kSymbolImagePageBytes = 256;
inline constexpr char kSymbolImageSerial[] = "PDF-417";
constexpr u8 kSymbolImageSerialLength = 7;

// One symbol as the library keeps it: a copy of its bytes. A piece without
// bytes is an empty slot.
struct SymbolPiece {
  std::vector<u8> bytes;

  bool IsEmpty() const { return bytes.empty(); }
  // The header fields; 0 when the piece is too short to hold them.
  u32 Total() const;
  u32 Offset() const;
};

// Number of symbols of a section of `total` data bytes: ceil(total / 668).
u32 SymbolCountForTotal(u32 total);

// The order of pieces by offset: -1 when a comes before b, 1 otherwise. An
// empty piece goes after every filled one (two empty pieces give 0); two
// pieces with the same offset never compare equal.
int CompareSymbolPieces(const SymbolPiece* a, const SymbolPiece* b);

// Sorts the pieces by offset, empty pieces last; pieces of the same offset
// keep their order (stable).
void SortSymbolPieces(std::vector<SymbolPiece>& pieces);

// The 256-byte sector page of the given type (0 serial number, 1 equipment).
std::array<u8, kSymbolImagePageBytes> SymbolImageSectorPage(u8 type);
