// The pages of the dump check: seals, section start headers, the single-bit
// fix and the rebuild of a damaged page. The layouts are described in
// DumpRepair.h.
#include <array>
#include <cstring>

#include "fiscalmemory/MfRecords.h"
#include "format/Checksums.h"
#include "signing/DumpRepair.h"

bool AllBytesAre(const u8* data, std::size_t length, u8 value) {
  // The first byte is value and every byte equals the one before it.
  return length == 0 || (data[0] == value && std::memcmp(data, data + 1, length - 1) == 0);
}

void StorePageCrc(u8* page) {
  const u16 crc = Crc16Kermit(page, kMfdPageSealOffset);
  page[kMfdPageSealOffset] = static_cast<u8>(crc & 0xFF);
  page[kMfdPageSealOffset + 1] = static_cast<u8>(crc >> 8);
}

bool IsPageCrcGood(const u8* page) {
  const u16 stored = static_cast<u16>(page[kMfdPageSealOffset] | (page[kMfdPageSealOffset + 1] << 8));
  return Crc16Kermit(page, kMfdPageSealOffset) == stored;
}

bool IsPageOpen(const u8* page) {
  return AllBytesAre(page + kMfdPageBytes - kFlashUnitBytes, kFlashUnitBytes, 0xFF);
}

bool IsPageDamaged(const u8* page) { return !IsPageCrcGood(page) && !IsPageOpen(page); }

RepairRecord ReadSectionStartHeader(const u8* page) {
  RepairRecord r;
  r.coo = MfGetU32(page + 1);
  const u8 timeByte3 = static_cast<u8>((page[8] << 1) | (page[9] >> 7));
  r.time = EcfTime(static_cast<u32>(page[5]) | (static_cast<u32>(page[6]) << 8) |
                   (static_cast<u32>(page[7]) << 16) | (static_cast<u32>(timeByte3) << 24));
  r.kind = static_cast<u8>((page[9] << 1) | (page[10] >> 7));
  r.paired = 1;
  return r;
}

void WriteSectionStartHeader(u8* page, u32 coo, EcfTime time, u8 kind) {
  MfPutU32(page + 1, coo);
  page[5] = static_cast<u8>(time.value);
  page[6] = static_cast<u8>(time.value >> 8);
  page[7] = static_cast<u8>(time.value >> 16);
  const u8 timeByte3 = static_cast<u8>(time.value >> 24);
  page[8] = static_cast<u8>(timeByte3 >> 1);
  page[9] = static_cast<u8>((kind >> 1) | ((timeByte3 & 1) != 0 ? 0x80 : 0x00));
  page[10] = static_cast<u8>((page[10] & 0x7F) | ((kind & 1) != 0 ? 0x80 : 0x00));
}

// The CRC of bytes 0..253 is linear in those bytes (initial value 0, no
// final XOR): flipping data bit j changes it by the CRC of a page holding
// only that bit, kDataBitSyndrome[j]. A copy with one flipped bit is good
// when that change equals the syndrome (computed CRC XOR stored word) for a
// data bit, or when the syndrome is the flipped bit itself for a bit of the
// stored word. This gives the same answer as testing the 2,048 flipped
// copies one by one, at the cost of one CRC.
const std::array<u16, kMfdPageSealOffset * 8>& DataBitSyndromes() {
  static const std::array<u16, kMfdPageSealOffset * 8> table = [] {
    std::array<u16, kMfdPageSealOffset * 8> t{};
    u8 unitPage[kMfdPageSealOffset] = {};
    for (u32 bit = 0; bit < t.size(); ++bit) {
      const u8 mask = static_cast<u8>(1u << (bit % 8));
      unitPage[bit / 8] = mask;
      t[bit] = Crc16Kermit(unitPage, kMfdPageSealOffset);
      unitPage[bit / 8] = 0;
    }
    return t;
  }();
  return table;
}

bool FixSingleBitError(u8* page) {
  const u16 stored = static_cast<u16>(page[kMfdPageSealOffset] | (page[kMfdPageSealOffset + 1] << 8));
  const u16 syndrome = static_cast<u16>(Crc16Kermit(page, kMfdPageSealOffset) ^ stored);
  if (syndrome == 0) return false;  // already good
  const auto& table = DataBitSyndromes();
  u32 goodFlips = 0;
  u32 goodBit = 0;
  for (u32 bit = 0; bit < table.size(); ++bit) {
    if (table[bit] == syndrome) {
      ++goodFlips;
      goodBit = bit;
    }
  }
  for (u32 bit = 0; bit < 16; ++bit) {
    if (syndrome == static_cast<u16>(1u << bit)) {
      ++goodFlips;
      goodBit = kMfdPageSealOffset * 8 + bit;
    }
  }
  if (goodFlips != 1) return false;
  page[goodBit / 8] ^= static_cast<u8>(1u << (goodBit % 8));
  return true;
}

u32 RebuildDamagedPage(const u8* page, u8 out[2][kMfdPageBytes]) {
  const u8 type = page[0];
  if (type == kMfdPageContinuation) {
    std::memcpy(out[0], page, kMfdPageBytes);
    StorePageCrc(out[0]);
    return 1;
  }
  if (type != kPageTypeContinuation127) return 0;

  const RepairRecord* z = RepairCurrentZRecord();
  if (z == nullptr) {
    // No Z record is expected here: keep the page whole with a fresh CRC.
    std::memcpy(out[0], page, kMfdPageBytes);
    StorePageCrc(out[0]);
    return 1;
  }
  if (z->paired != 0) {
    // Keep the units before the first one that was never written.
    u32 keep = kMfdPageBytes;
    for (u32 unit = 0; unit < kMfdUnitsPerPage; ++unit) {
      if ((page[unit * kFlashUnitBytes] & 0x80) != 0) {
        keep = unit * kFlashUnitBytes;
        break;
      }
    }
    std::memset(out[0], 0, kMfdPageBytes);
    std::memcpy(out[0], page, keep);
    StorePageCrc(out[0]);
    return 1;
  }

  // The tape lacks the section that this Z reduction opened: the page is
  // split where a unit follows two zero bytes, and the rest becomes a new
  // section start page for the reduction.
  u32 split = kMfdUnitsPerPage;
  for (u32 unit = 3; unit < kMfdUnitsPerPage; ++unit) {
    if (page[unit * kFlashUnitBytes - 2] == 0 && page[unit * kFlashUnitBytes - 1] == 0) {
      split = unit;
      break;
    }
  }
  const u32 splitByte = split * kFlashUnitBytes;
  std::memset(out[0], 0, kMfdPageBytes);
  std::memcpy(out[0], page, splitByte);
  StorePageCrc(out[0]);

  std::memset(out[1], 0, kMfdPageBytes);
  out[1][0] = kMfdPageSectionStart;
  WriteSectionStartHeader(out[1], z->coo, z->time, z->kind);
  if (splitByte < kMfdPageSealOffset) {
    std::memcpy(out[1] + splitByte, page + splitByte, kMfdPageSealOffset - splitByte);
  }
  StorePageCrc(out[1]);
  SetRepairCurrentZIndex(RepairCurrentZIndex() + 1);
  return 2;
}
