/*
 * Seals a copy of the record with its CRC-32 on saving and takes a copy back only while that CRC
 * still matches; the module-wide instance is zeroed by a registered reset.
 */
#include "fiscalmemory/LmfWorkRecord.h"

#include <cstring>

#include "format/Checksums.h"
#include "format/VirtualPrinter.h"
#include "platform/ModuleState.h"

LmfWorkRecord g_LmfWorkRecord;

namespace {

constexpr u32 kCrcStart = offsetof(LmfWorkRecord, step);

void ResetLmfWorkRecord() { g_LmfWorkRecord.Clear(); }
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetLmfWorkRecord);

}  // namespace

u32 LmfWorkRecord::ComputeCrc() const {
  return Crc32(reinterpret_cast<const u8*>(this) + kCrcStart, sizeof(LmfWorkRecord) - kCrcStart);
}

void LmfWorkRecord::SaveTo(LmfWorkRecord* destination) const {
  std::memcpy(static_cast<void*>(destination), this, sizeof *this);
  destination->crc = ComputeCrc();
}

void LmfWorkRecord::LoadFrom(const LmfWorkRecord& source) {
  if (source.crc == source.ComputeCrc()) {
    std::memcpy(static_cast<void*>(this), &source, sizeof *this);
  } else {
    // The other fields keep what they held; only the step returns to 0.
    step = 0;
  }
  PrintToDocument("\x1B@");
  // The literal is split because "\x1B3" would read the 3 as another hex digit.
  PrintToDocument("\x1B" "3%c", 10);
}

void LmfWorkRecord::Clear() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
