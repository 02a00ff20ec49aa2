/*
 * Accepts the symbols of one section one at a time and works out frame lengths from a symbol's
 * head. Both paths share the same size rule, so a frame's length agrees with what the section
 * later demands of its symbol.
 */
#include "pdf417/Pdf417Section.h"

#include <cstring>

u32 SymbolDataBytes(u32 total, u32 index) {
  const u32 n = SymbolCountForTotal(total);
  if (index >= n) return 0;
  // For a total of 1500 there are 3 symbols: indexes 0 and 1 hold 668 bytes, index 2 holds 1500 -
  // 1336 = 164.
  return index + 1 < n ? kSymbolDataBytes : total - kSymbolDataBytes * index;
}

PieceVerdict SymbolSection::Add(const SymbolPiece& s) {
  if (s.bytes.size() < kSymbolHeadBytes) return PieceVerdict::kTooShort;
  if (expected_ == 0) {
    if (s.Total() == 0) return PieceVerdict::kNoSectionData;
    // The section is fixed only once its first symbol is kept below.
  }
  // Until a symbol is kept, the candidate is checked against its own total, so a rejected one
  // leaves the section open.
  const u32 total = expected_ == 0 ? s.Total() : total_;
  const u32 expected = expected_ == 0 ? SymbolCountForTotal(total) : expected_;
  const u32 index = SymbolIndex(s);
  if (s.Total() != total || s.Offset() % kSymbolDataBytes != 0 || index >= expected) {
    return PieceVerdict::kOtherSection;
  }
  if (s.bytes.size() != kSymbolHeadBytes + SymbolDataBytes(total, index)) return PieceVerdict::kWrongSize;
  for (const SymbolPiece& p : pieces_) {
    if (p.Offset() != s.Offset()) continue;
    return p.bytes == s.bytes ? PieceVerdict::kAlreadyKept : PieceVerdict::kAlreadyKeptDiffers;
  }
  if (expected_ == 0) {
    // Nothing is reserved for the n symbols: n comes from outside bytes.
    total_ = total;
    expected_ = expected;
  }
  pieces_.push_back(s);
  return PieceVerdict::kKept;
}

void SymbolSection::Clear() {
  pieces_.clear();
  total_ = 0;
  expected_ = 0;
}

bool SymbolFromScannerFrame(const u8* frame, std::size_t length, SymbolPiece* out) {
  if (frame == nullptr || length < kScannerFrameMinBytes) return false;
  out->bytes.assign(frame, frame + (length - kScannerFrameTailBytes));
  return true;
}

std::size_t ScannerFrameLength(const u8* head) {
  u32 total;
  u32 offset;
  // Copying the fields avoids any alignment demand on head; they are read in the machine's byte
  // order.
  std::memcpy(&total, head, 4);
  std::memcpy(&offset, head + 4, 4);
  if (total == 0 || offset % kSymbolDataBytes != 0) return 0;
  const u32 data = SymbolDataBytes(total, offset / kSymbolDataBytes);
  if (data == 0) return 0;
  return kSymbolHeadBytes + data + kScannerFrameTailBytes;
}
