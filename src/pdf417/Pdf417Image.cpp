/*
 * Reads the head fields of symbol pieces, orders pieces by offset and builds the sector pages of
 * the image.
 */
#include "pdf417/Pdf417Image.h"

#include <algorithm>
#include <cstring>

#include "format/Checksums.h"

namespace {

u32 ReadU32(const std::vector<u8>& bytes, std::size_t at) {
  if (bytes.size() < at + 4) return 0;
  u32 v;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

}  // namespace

u32 SymbolPiece::Total() const { return ReadU32(bytes, 0); }
u32 SymbolPiece::Offset() const { return ReadU32(bytes, 4); }

u32 SymbolCountForTotal(u32 total) {
  // Adding 667 before dividing would wrap for totals near the u32 limit. 1,400 bytes give 2 + 1 =
  // 3 symbols.
  return total / kSymbolDataBytes + (total % kSymbolDataBytes != 0 ? 1 : 0);
}

int CompareSymbolPieces(const SymbolPiece* a, const SymbolPiece* b) {
  if (a->IsEmpty()) return b->IsEmpty() ? 0 : 1;
  if (b->IsEmpty()) return -1;
  return a->Offset() < b->Offset() ? -1 : 1;
}

void SortSymbolPieces(std::vector<SymbolPiece>& pieces) {
  std::stable_sort(pieces.begin(), pieces.end(), [](const SymbolPiece& a, const SymbolPiece& b) {
    // Equal offsets compare as 1 both ways, so neither piece is less and the stable sort keeps
    // their order.
    return CompareSymbolPieces(&a, &b) < 0;
  });
}

std::array<u8, kSymbolImagePageBytes> SymbolImageSectorPage(u8 type) {
  std::array<u8, kSymbolImagePageBytes> page{};
  page[0] = type;
  std::memcpy(&page[1], kSymbolImageSerial, kSymbolImageSerialLength);
  // The CRC covers the type and serial, so both must be in place first.
  const u16 crc = Crc16Kermit(page.data(), kSymbolImagePageBytes - 2);
  page[254] = static_cast<u8>(crc & 0xFF);
  page[255] = static_cast<u8>(crc >> 8);
  return page;
}
