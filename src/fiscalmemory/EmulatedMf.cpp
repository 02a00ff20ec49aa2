// The emulated fiscal memory: attaching, the counter head and its checks.
// The record readers are in MfRecordReaders.cpp, the record codec in
// MfRecords.cpp.
#include "fiscalmemory/EmulatedMf.h"

#include <algorithm>
#include <iterator>

#include "format/DumpGeometry.h"
#include "platform/ModuleState.h"

u32 g_LastMfStatus = 0;
u32 g_MfAttached = 0;

namespace {
void ResetEmulatedMfGlobals() {
  g_LastMfStatus = 0;
  g_MfAttached = 0;
}
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetEmulatedMfGlobals);

// Slots checked after a first-free candidate before it is accepted: a gap of
// fewer empty slots inside written data is not the end of the data.
constexpr u32 kLookAheadSlots = 10;
}  // namespace

void EmulationHookNoOp() {}

u16 EmulatedMf::RecordAreaSlots() {
  return static_cast<u16>(kMfRecordAreaBasicSlots + static_cast<u16>(GetMfExtraReducaoZSlots()));
}

u32 EmulatedMf::Open() {
  image.Attach();
  g_MfAttached = 1;
  Rescan();
  return GetStatus();
}

u32 EmulatedMf::GetStatus() {
  u8 identification[sizeof(MfIdentificationPayload)];
  if (!ReadIdentification(identification)) return kMfStatusNoIdentification;
  if (!VerifyCounters()) Rescan();
  if (counters[kMfRecordSlotsUsed] == RecordAreaSlots()) return kMfStatusRecordAreaFull;
  if (counters[kMfSerialSlotsUsed] == 0) return kMfStatusNoMfdSerial;
  MfRecord user;
  if (ReadReducaoZ(&user, counters[kMfLastUserRecord]) != kMfRead || user.GetKind() != kMfKindUser) {
    return kMfStatusNoUserRecord;
  }
  u8 serial[kMfSerialRecordSize];
  for (u16 i = 0; i < counters[kMfSerialSlotsUsed] && i < kMfSerialSlots; ++i) {
    if (ReadMfdSerialRecord(serial, static_cast<i16>(i)) == kMfRead) return kMfStatusReady;
  }
  return kMfStatusNoMfdSerial;
}

// The first free slot of an area that is written from slot 0 on, by binary
// search. An empty slot whose predecessor is written is a candidate; it is
// accepted when the next ten slots (as far as the area goes) are free too,
// so a short gap inside the data is passed over. Returns slots when the
// search ends on a written slot (the area is full).
template <typename SlotFree>
u32 EmulatedMf::FindFirstFreeSlot(u32 slots, SlotFree slotFree) {
  if (slots == 0) return 0;
  const u32 last = slots - 1;
  u32 low = 0;
  u32 high = last;
  u32 mid = (low + high) / 2;
  // Each turn raises low, lowers high or ends, and low <= mid <= high holds,
  // so the loop ends within about 2 x log2(slots) turns.
  for (;;) {
    const u32 previous = mid;
    if (!slotFree(mid)) {
      low = mid;
      mid = (high + low + 1) / 2;
    } else if (mid == 0 || !slotFree(mid - 1)) {
      bool accepted = true;
      const u32 end = std::min(last, mid + kLookAheadSlots);
      for (u32 k = mid + 1; k <= end && mid != last; ++k) {
        if (!slotFree(k)) {
          accepted = false;
          break;
        }
      }
      if (accepted) return mid;
      low = mid;
      mid = (high + low + 1) / 2;
    } else if (high != mid) {
      high = mid;
      mid = (low + high) / 2;
    }
    if (mid == previous) return slotFree(mid) ? mid : slots;
  }
}

bool EmulatedMf::SerialSlotFree(u32 index) const {
  u8 record[kMfSerialRecordSize];
  const u32 result = ReadMfdSerialRecord(record, static_cast<i16>(index));
  return result == kMfEmpty ||
         !image.Contains(kMfSerialAreaOffset + index * kMfSerialRecordSize, kMfSerialRecordSize);
}

bool EmulatedMf::RecordSlotFree(u32 index) const {
  u8 head[kMfHeadSize];
  // Outside the mapped image the probe gives 5: such a slot holds nothing
  // that can be read, so the written data end before it.
  return ProbeReducaoZ(head, static_cast<i16>(index)) != kMfRead;
}

bool EmulatedMf::PrintSlotFree(u32 index) const {
  u8 record[kMfPrintRecordSize];
  const u64 offset = static_cast<u64>(GetMfTailAreaOffset()) + kMfPrintAreaOffset +
                     static_cast<u64>(index) * kMfPrintRecordSize;
  return ReadMfdPrintRecord(record, static_cast<i16>(index)) == kMfEmpty ||
         !image.Contains(offset, kMfPrintRecordSize);
}

bool EmulatedMf::SbSlotFree(u32 index) const {
  u8 record[kMfSbVersionRecordSize];
  const u64 offset = static_cast<u64>(GetMfTailAreaOffset()) + kMfSbVersionAreaOffset +
                     static_cast<u64>(index) * kMfSbVersionRecordSize;
  return ReadSbVersionRecord(record, static_cast<i16>(index)) == kMfEmpty ||
         !image.Contains(offset, kMfSbVersionRecordSize);
}

void EmulatedMf::Rescan() {
  const u16 recordSlots = RecordAreaSlots();
  std::fill(std::begin(counters), std::end(counters), static_cast<u16>(0));
  counters[kMfSerialSlotsUsed] = kMfSerialSlots;
  counters[kMfRecordSlotsUsed] = recordSlots;
  counters[kMfPrintSlotsUsed] = kMfPrintSlots;
  counters[kMfSbVersionSlotsUsed] = kMfSbVersionSlots;

  u8 identification[sizeof(MfIdentificationPayload)];
  if (!ReadIdentification(identification)) return;

  // MFD serial-number area: scanned from slot 0; two free slots in a row (or
  // a free last slot) end it.
  u8 serial[kMfSerialRecordSize];
  for (u32 slot = 0; slot < kMfSerialSlots; ++slot) {
    if (ReadMfdSerialRecord(serial, static_cast<i16>(slot)) == kMfRead) {
      counters[kMfLastSerialRecord] = static_cast<u16>(slot);
    }
    if (SerialSlotFree(slot) && (slot == kMfSerialSlots - 1 || SerialSlotFree(slot + 1))) {
      counters[kMfSerialSlotsUsed] = static_cast<u16>(slot);
      break;
    }
  }

  // Record area: the first free slot, then the last record of each kind.
  counters[kMfRecordSlotsUsed] = static_cast<u16>(
      FindFirstFreeSlot(recordSlots, [this](u32 index) { return RecordSlotFree(index); }));
  u8 head[kMfHeadSize];
  for (u32 slot = 0; slot < counters[kMfRecordSlotsUsed]; ++slot) {
    if (ProbeReducaoZ(head, static_cast<i16>(slot)) != kMfRead) continue;
    switch (head[4]) {
      case kMfKindRestart:
        counters[kMfLastRestartRecord] = static_cast<u16>(slot);
        break;
      case kMfKindUser: {
        counters[kMfLastUserRecord] = static_cast<u16>(slot);
        MfRecord user;
        if (ReadReducaoZ(&user, static_cast<u16>(slot)) == kMfRead) {
          counters[kMfUserNumber] = user.user.userNumber != 0
                                        ? user.user.userNumber
                                        : static_cast<u16>(counters[kMfUserNumber] + 1);
        }
        break;
      }
      case kMfKindReducaoZ:
        counters[kMfLastReducaoZRecord] = static_cast<u16>(slot);
        break;
      default:
        break;
    }
  }

  // Detail-tape print area.
  counters[kMfPrintSlotsUsed] = static_cast<u16>(
      FindFirstFreeSlot(kMfPrintSlots, [this](u32 index) { return PrintSlotFree(index); }));
  u8 print[kMfPrintRecordSize];
  for (u32 slot = counters[kMfPrintSlotsUsed]; slot-- > 0;) {
    if (ReadMfdPrintRecord(print, static_cast<i16>(slot)) == kMfRead) {
      counters[kMfLastPrintRecord] = static_cast<u16>(slot);
      break;
    }
  }

  // Software-basic version area.
  u8 version[kMfSbVersionRecordSize];
  for (u32 slot = 0; slot < kMfSbVersionSlots; ++slot) {
    if (ReadSbVersionRecord(version, static_cast<i16>(slot)) == kMfRead) {
      counters[kMfLastSbVersionRecord] = static_cast<u16>(slot);
      if (slot < kMfSbVersionSlots - 1) counters[kMfSbVersionSlotsUsed] = static_cast<u16>(slot + 1);
    }
  }
  while (counters[kMfSbVersionSlotsUsed] < kMfSbVersionSlots &&
         !SbSlotFree(counters[kMfSbVersionSlotsUsed])) {
    ++counters[kMfSbVersionSlotsUsed];
  }
}

bool EmulatedMf::VerifyCounters() const {
  u8 small[kMfSerialRecordSize];

  // MFD serial-number area.
  const u32 serialUsed = counters[kMfSerialSlotsUsed];
  if (serialUsed > kMfSerialSlots || counters[kMfLastSerialRecord] >= kMfSerialSlots) return false;
  if (serialUsed < kMfSerialSlots) {
    if (!SerialSlotFree(serialUsed)) return false;
    if (serialUsed > 0 && SerialSlotFree(serialUsed - 1)) return false;
    if (serialUsed < kMfSerialSlots - 1 && !SerialSlotFree(serialUsed + 1)) return false;
  } else if (SerialSlotFree(kMfSerialSlots - 1)) {
    return false;
  }
  if (counters[kMfLastSerialRecord] != 0 &&
      ReadMfdSerialRecord(small, static_cast<i16>(counters[kMfLastSerialRecord])) != kMfRead) {
    return false;
  }

  // Record area.
  const u32 slots = RecordAreaSlots();
  const u32 used = counters[kMfRecordSlotsUsed];
  if (used > slots) return false;
  static constexpr struct {
    MfCounter element;
    u8 kind;
  } kLastOfKind[] = {{kMfLastReducaoZRecord, kMfKindReducaoZ},
                     {kMfLastRestartRecord, kMfKindRestart},
                     {kMfLastUserRecord, kMfKindUser}};
  u8 head[kMfHeadSize];
  for (const auto& last : kLastOfKind) {
    const u32 index = counters[last.element];
    if (index == 0) continue;
    if (index >= used) return false;
    if (ProbeReducaoZ(head, static_cast<i16>(index)) != kMfRead || head[4] != last.kind) return false;
  }
  if (used < slots) {
    if (!RecordSlotFree(used)) return false;
    if (used > 0 && RecordSlotFree(used - 1)) return false;
    if (used < slots - 1 && !RecordSlotFree(used + 1)) return false;
  } else if (slots > 0 && RecordSlotFree(slots - 1)) {
    return false;
  }

  // Detail-tape print area.
  const u32 printUsed = counters[kMfPrintSlotsUsed];
  if (printUsed > kMfPrintSlots || counters[kMfLastPrintRecord] >= kMfPrintSlots) return false;
  if (printUsed < kMfPrintSlots) {
    if (!PrintSlotFree(printUsed)) return false;
    if (printUsed > 0 && PrintSlotFree(printUsed - 1)) return false;
    if (printUsed < kMfPrintSlots - 1 && !PrintSlotFree(printUsed + 1)) return false;
  } else if (PrintSlotFree(kMfPrintSlots - 1)) {
    return false;
  }
  if (counters[kMfLastPrintRecord] != 0 &&
      ReadMfdPrintRecord(small, static_cast<i16>(counters[kMfLastPrintRecord])) != kMfRead) {
    return false;
  }

  // Software-basic version area.
  const u32 sbUsed = counters[kMfSbVersionSlotsUsed];
  if (sbUsed > kMfSbVersionSlots || counters[kMfLastSbVersionRecord] >= kMfSbVersionSlots) return false;
  if (sbUsed == kMfSbVersionSlots) {
    if (SbSlotFree(kMfSbVersionSlots - 1)) return false;
    if (counters[kMfLastSbVersionRecord] != 0 &&
        ReadSbVersionRecord(small, static_cast<i16>(counters[kMfLastSbVersionRecord])) != kMfRead) {
      return false;
    }
  } else if (!SbSlotFree(sbUsed)) {
    return false;
  }
  return true;
}

void EmulatedMf::ReadStoredBytes(u32 offset, u8* out, u16 length) const {
  for (u32 i = 0; i < length; ++i) {
    const u32 at = offset + i;
    out[i] = image.Contains(at, 1) ? image.Stored()[at] : 0xFF;
  }
}

void EmulatedMf::ReadStoredBytesMasked(u32 offset, u8* out, u16 length) const {
  if (length == 0) return;
  ReadStoredBytes(offset, out, length);
  const u64 blocksBegin = static_cast<u64>(GetMfTailAreaOffset()) + kMfBlockAreaOffset;
  const u64 blocksEnd = blocksBegin + kMfBlockSlots * kMfBlockSize;
  for (u32 i = 0; i < length; ++i) {
    const u64 at = static_cast<u64>(offset) + i;
    if (at >= blocksBegin && at < blocksEnd) out[i] = 0xFF;
  }
}

bool EmulatedMf::DumpImage(std::FILE* file, bool whole) const {
  if (file == nullptr) return false;
  const u32 total = whole ? 524288u : 32768u;
  u8 chunk[4096];
  for (u32 offset = 0; offset < total; offset += sizeof chunk) {
    ReadStoredBytes(offset, chunk, static_cast<u16>(sizeof chunk));
    if (std::fwrite(chunk, 1, sizeof chunk, file) != sizeof chunk) return false;
  }
  return true;
}
