// The readers of the fiscal-memory areas and the record counts of the
// integrity report. Every reader checks the index against its area and the
// slot against the mapped image before it reads a byte (5 otherwise); the
// layouts are in MfRecords.h.
#include <algorithm>
#include <cstring>
#include <vector>

#include "format/DumpGeometry.h"
#include "fiscalmemory/EmulatedMf.h"

namespace {

bool AllZero(const u8* bytes, u32 length) {
  return std::all_of(bytes, bytes + length, [](u8 b) { return b == 0; });
}

u64 TailArea(u32 base) { return static_cast<u64>(GetMfTailAreaOffset()) + base; }

}  // namespace

u32 EmulatedMf::ReadSmallRecordAt(u64 areaOffset, u32 recordSize, u32 slots, i32 index,
                                  u8* out) const {
  if (index < 0 || static_cast<u32>(index) >= slots) return kMfBad;
  const u64 offset = areaOffset + static_cast<u64>(index) * recordSize;
  if (!image.Contains(offset, recordSize)) return kMfBad;
  image.ReadBytes(static_cast<u32>(offset), out, static_cast<u16>(recordSize));
  if (AllZero(out, recordSize)) return kMfEmpty;
  if (recordSize == kMfBlockSize) return VerifyCrc32(out) ? kMfRead : kMfBad;
  return VerifyCrc16(out, recordSize) ? kMfRead : kMfBad;
}

u32 EmulatedMf::ReadMfdSerialRecord(u8* out50, i16 index) const {
  return ReadSmallRecordAt(kMfSerialAreaOffset, kMfSerialRecordSize, kMfSerialSlots, index, out50);
}

u32 EmulatedMf::ReadMfdPrintRecord(u8* out23, i16 index) const {
  return ReadSmallRecordAt(TailArea(kMfPrintAreaOffset), kMfPrintRecordSize, kMfPrintSlots, index,
                           out23);
}

u32 EmulatedMf::ReadSbVersionRecord(u8* out23, i16 index) const {
  return ReadSmallRecordAt(TailArea(kMfSbVersionAreaOffset), kMfSbVersionRecordSize,
                           kMfSbVersionSlots, index, out23);
}

u32 EmulatedMf::ReadDecimalsRecord(u8* out15, i16 index) const {
  return ReadSmallRecordAt(TailArea(kMfDecimalsAreaOffset), kMfDecimalsRecordSize, kMfDecimalsSlots,
                           index, out15);
}

u32 EmulatedMf::ReadArea16Record(u8* out16, i16 index) const {
  return ReadSmallRecordAt(TailArea(kMfInitAreaOffset), kMfInitRecordSize, kMfInitSlots, index,
                           out16);
}

u32 EmulatedMf::ReadBlock(u8* out1024, i16 index) const {
  return ReadSmallRecordAt(TailArea(kMfBlockAreaOffset), kMfBlockSize, kMfBlockSlots, index,
                           out1024);
}

u32 EmulatedMf::ReadRecordAt(u64 offset, MfRecord* out) const {
  if (!image.Contains(offset, kMfRecordSize)) return kMfBad;
  u8 bytes[kMfRecordSize];
  image.ReadBytes(static_cast<u32>(offset), bytes, static_cast<u16>(kMfRecordSize));
  if (AllZero(bytes, kMfRecordSize)) return kMfEmpty;
  return DecodeRecord(out, bytes) ? kMfRead : kMfBad;
}

u32 EmulatedMf::ReadReducaoZ(MfRecord* out, u16 index) const {
  if (index >= RecordAreaSlots()) return kMfBad;
  return ReadRecordAt(kMfRecordAreaOffset + static_cast<u64>(index) * kMfRecordSize, out);
}

u32 EmulatedMf::ReadIdentificationCopy(MfRecord* out, i16 index) const {
  if (index < 0 || static_cast<u32>(index) >= kMfIdentificationCopies) return kMfBad;
  return ReadRecordAt(static_cast<u64>(index) * kMfRecordSize, out);
}

u32 EmulatedMf::ProbeReducaoZ(u8* out9, i16 index) const {
  if (index < 0 || static_cast<u32>(index) >= RecordAreaSlots()) return kMfBad;
  const u64 offset = kMfRecordAreaOffset + static_cast<u64>(index) * kMfRecordSize;
  if (!image.Contains(offset, kMfRecordSize)) return kMfBad;
  image.ReadBytes(static_cast<u32>(offset), out9, static_cast<u16>(kMfHeadSize));
  return AllZero(out9, kMfHeadSize) ? kMfEmpty : kMfRead;
}

bool EmulatedMf::ReadIdentification(u8* out89) const {
  MfRecord copy;
  for (u32 i = 0; i < kMfIdentificationCopies; ++i) {
    if (ReadIdentificationCopy(&copy, static_cast<i16>(i)) == kMfRead) {
      std::memcpy(out89, &copy.identification, sizeof copy.identification);
      return true;
    }
  }
  return false;
}

u32 EmulatedMf::FindIdentificationCopy(MfRecord* out) const {
  for (u32 i = 0; i < kMfIdentificationCopies; ++i) {
    const u32 result = ReadIdentificationCopy(out, static_cast<i16>(i));
    if (result != kMfEmpty) return result;
  }
  return kMfEmpty;
}

namespace {

// Good (read or empty), damaged and written (read or damaged) of one area.
struct AreaCount {
  u32 good = 0;
  u32 damaged = 0;
  u32 written = 0;
  void Add(u32 result) {
    if (result == kMfRead || result == kMfEmpty) ++good;
    if (result == kMfBad) ++damaged;
    if (result == kMfRead || result == kMfBad) ++written;
  }
};

u16 Clamp16(u32 value) { return static_cast<u16>(std::min<u32>(value, 0xFFFF)); }

}  // namespace

void EmulatedMf::CountRecords(u16 counts[18]) const {
  AreaCount areas[6];
  MfRecord record;

  for (u32 i = 0; i < kMfIdentificationCopies; ++i) {
    areas[0].Add(ReadIdentificationCopy(&record, static_cast<i16>(i)));
  }
  u8 small[kMfSerialRecordSize];
  for (u32 i = 0; i < kMfSerialSlots; ++i) areas[1].Add(ReadMfdSerialRecord(small, static_cast<i16>(i)));

  // Record area. A damaged Z record is held back until the next good one:
  // when that one continues the numbering of the last good Z record (the
  // same crz or the next), nothing was lost and the damaged records count as
  // good; otherwise as damaged. Those still held at the end are judged by
  // their own crz against the last good Z record. Either way they count as
  // written.
  AreaCount& area = areas[2];
  std::vector<u16> pendingCrz;
  u16 lastGoodCrz = 0;
  const u16 slots = RecordAreaSlots();
  for (u32 i = 0; i < slots; ++i) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    const u32 result = ReadReducaoZ(&record, static_cast<u16>(i));
    if (result == kMfBad && record.GetKind() == kMfKindReducaoZ) {
      pendingCrz.push_back(record.GetCrz());
      ++area.written;
      continue;
    }
    if (result == kMfRead && record.GetKind() == kMfKindReducaoZ) {
      const u16 crz = record.GetCrz();
      const bool continuous = crz == lastGoodCrz || crz == static_cast<u16>(lastGoodCrz + 1);
      (continuous ? area.good : area.damaged) += static_cast<u32>(pendingCrz.size());
      pendingCrz.clear();
      lastGoodCrz = crz;
    }
    area.Add(result);
  }
  for (u16 crz : pendingCrz) {
    const bool continuous = crz == lastGoodCrz || crz == static_cast<u16>(lastGoodCrz + 1);
    ++(continuous ? area.good : area.damaged);
  }

  u8 print[kMfPrintRecordSize];
  for (u32 i = 0; i < kMfPrintSlots; ++i) areas[3].Add(ReadMfdPrintRecord(print, static_cast<i16>(i)));
  for (u32 i = 0; i < kMfSbVersionSlots; ++i) {
    areas[4].Add(ReadSbVersionRecord(print, static_cast<i16>(i)));
  }
  u8 init[kMfInitRecordSize];
  for (u32 i = 0; i < kMfInitSlots; ++i) areas[5].Add(ReadArea16Record(init, static_cast<i16>(i)));

  for (u32 a = 0; a < 6; ++a) {
    counts[3 * a] = Clamp16(areas[a].good);
    counts[3 * a + 1] = Clamp16(areas[a].damaged);
    counts[3 * a + 2] = Clamp16(areas[a].written);
  }
}
