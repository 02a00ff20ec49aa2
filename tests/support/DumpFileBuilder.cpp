/*
 * Keeps a whole dump as one byte string and writes records into its pages bit by bit. PackRecord
 * builds each 8-byte unit, copies it into place through Unit and Page, and calls SealPage when a
 * page's last unit is done. Bit 7 of a unit's first byte is clear in written units and set in
 * erased ones, which is how SealPage finds where writing stopped; page types therefore have to be
 * below 0x80.
 */
#include "support/DumpFileBuilder.h"

#include <cstring>
#include <stdexcept>

#include "format/Checksums.h"
#include "fixtures/TempDir.h"

namespace testsupport {

namespace {

constexpr u32 kPageBytes = 256;
constexpr u32 kUnitBytes = 8;
constexpr u32 kUnitsPerPage = 32;

// Units 1 to 30 have 7 + 7 x 8 = 63 slots; unit 31 has 7 + 5 x 8 = 47, since its last two bytes
// hold the page's CRC.
u32 SlotCount(u32 unitInPage) {
  if (unitInPage == 0) return 56;
  if (unitInPage == 31) return 47;
  return 63;
}

// Byte and bit (7 = most significant) of payload slot j of a unit.
void SlotOf(u32 unitInPage, u32 j, u32* byte, u32* bit) {
  // For slot 10 of unit 3, j - 7 is 3, which gives byte 1, bit 4.
  if (unitInPage == 0) {
    *byte = 1 + j / 8;
    *bit = 7 - j % 8;
  } else if (j < 7) {
    *byte = 0;
    *bit = 6 - j;
  } else {
    *byte = 1 + (j - 7) / 8;
    *bit = 7 - (j - 7) % 8;
  }
}

}  // namespace

DumpFileBuilder::DumpFileBuilder(u32 pages, u32 imageSize) : pages_(pages), imageSize_(imageSize) {
  bytes_.assign(static_cast<std::size_t>(imageSize) + static_cast<std::size_t>(pages) * kPageBytes,
                '\xFF');
  for (u32 i = 0; i < imageSize; ++i) bytes_[i] = static_cast<char>((i * 7 + 1) & 0xFF);
}

u8* DumpFileBuilder::Page(u32 page) {
  if (page >= pages_) throw std::out_of_range("page outside the dump");
  return reinterpret_cast<u8*>(bytes_.data()) + imageSize_ +
         static_cast<std::size_t>(page) * kPageBytes;
}

const u8* DumpFileBuilder::Page(u32 page) const {
  return const_cast<DumpFileBuilder*>(this)->Page(page);
}

u8* DumpFileBuilder::Unit(u32 unit) {
  return Page(unit / kUnitsPerPage) + (unit % kUnitsPerPage) * kUnitBytes;
}

void DumpFileBuilder::SealPage(u32 page) {
  u8* p = Page(page);
  u32 firstUnwritten = 0;
  while (firstUnwritten < kUnitsPerPage && p[firstUnwritten * kUnitBytes] < 0x80) ++firstUnwritten;
  std::memset(p + firstUnwritten * kUnitBytes, 0, kPageBytes - firstUnwritten * kUnitBytes);
  p[0] &= 0x7F;
  const u16 crc = Crc16Kermit(p, 254);
  p[254] = static_cast<u8>(crc & 0xFF);
  p[255] = static_cast<u8>(crc >> 8);
}

PackPosition DumpFileBuilder::PackRecord(PackPosition at, const std::vector<u8>& record) {
  const std::size_t bits = record.size() * 8;
  if (bits == 0) return at;
  std::size_t next = 0;
  PackPosition pos = at;
  bool padding = false;
  for (;;) {
    u8 unit[kUnitBytes] = {};
    if (pos.unit == 0) unit[0] = pos.pageType;
    const u32 slots = SlotCount(pos.unit);
    u32 j = 0;
    for (; !padding && j < slots && next < bits; ++j, ++next) {
      const u32 value = (record[next / 8] >> (7 - next % 8)) & 1u;
      u32 byte = 0;
      u32 bit = 0;
      SlotOf(pos.unit, j, &byte, &bit);
      unit[byte] = static_cast<u8>(unit[byte] | (value << bit));
    }
    std::memcpy(Unit(pos.page * kUnitsPerPage + pos.unit), unit, kUnitBytes);
    const bool filledExactly = !padding && j == slots;
    if (pos.unit == kUnitsPerPage - 1) {
      SealPage(pos.page);
      pos = PackPosition{pos.page + 1, 0, 4};
    } else {
      ++pos.unit;
    }
    if (padding) return pos;
    if (next == bits) {
      // A 7-byte record at unit 0 fills its 56 slots, so unit 1 is written as zeros and the next
      // position is unit 2.
      if (!filledExactly) return pos;
      padding = true;  // one all-zero unit follows a record that fills its last unit
    }
  }
}

void DumpFileBuilder::WriteSectorPage(u32 page, u8 type, const std::vector<u8>& record) {
  PackRecord(PackPosition{page, 0, type}, record);
  // PackRecord seals a page only after writing unit 31, so a shorter record needs this call.
  SealPage(page);
}

std::string DumpFileBuilder::Save(const std::string& path) const {
  WriteFileBytes(path, bytes_);
  return path;
}

}  // namespace testsupport
