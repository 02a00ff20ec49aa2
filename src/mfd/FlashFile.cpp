/*
 * Serves the bytes behind the fiscal-memory image of a mapped dump as 8-byte flash units. Open
 * maps the file through the shared g_DumpFile, works out the unit count and publishes the start of
 * the data in g_MfdData; Close takes this back. Reads, writes and erases get their limit from
 * LiveUnits, which compares the open serial again on each call, so a mapping that other code has
 * replaced turns into an empty view and the old pointer is no longer used.
 */
#include "mfd/FlashFile.h"

#include <cstring>
#include <string>

#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "platform/FileDialog.h"

namespace {

// Units that the capacity reports beyond the last whole page of the file.
constexpr u32 kCapacitySlackUnits = 96;
// Highest unit count kept, so that the capacity still fits 32 bits.
constexpr u64 kMaxUnitCount = 0xFFFFFF80u;

constexpr const char* kDialogTitle = "Arquivo de MFD";
constexpr const char* kDialogFilter = "Arquivos de MFD (*.mfd)|*.mfd|Todos os Arquivos (*.*)|*.*||";

}  // namespace

CFlashFile::CFlashFile(FlashAccess access) : access_(access) {}

CFlashFile::~CFlashFile() {
  // Close also empties g_DumpPath, so a view that never mapped anything must not call it: that
  // would wipe a path set for somebody else.
  if (mapped_) Close();
}

u32 CFlashFile::Open() {
  if (LiveUnits() != 0) return GetCapacity();
  // Also reached after other code has closed the earlier mapping. The stale pointer, serial and
  // flags go first, so a failure below leaves a closed view.
  unitCount_ = 0;
  data_ = nullptr;
  openSerial_ = 0;
  writable_ = false;
  mapped_ = false;

  if (g_DumpPath.empty()) {
    std::string chosen;
    if (platform::AskOpenFileName(chosen, kDialogFilter, kDialogTitle)) g_DumpPath = chosen;
  }
  if (!g_DumpPath.empty()) {
    const bool readOnly = g_DumpOpenReadOnly != 0 || access_ == FlashAccess::ReadOnly;
    if (g_DumpFile.Open(g_DumpPath.c_str(), readOnly ? TRUE : FALSE)) {
      const u64 size = g_DumpFile.GetSize64();
      const u64 imageSize = GetMfImageSize();
      // The subtraction is done only when it cannot wrap. With 1,003 bytes behind the image this
      // gives 125 units, and the last 3 bytes are ignored.
      const u64 units = size > imageSize ? (size - imageSize) / kFlashUnitBytes : 0;
      if (units == 0) {
        // Nothing but (part of) a fiscal-memory image: no detail-tape area.
        g_DumpFile.Close();
      } else {
        mapped_ = true;
        openSerial_ = g_DumpFile.GetOpenSerial();
        writable_ = !readOnly;
        unitCount_ = static_cast<u32>(units < kMaxUnitCount ? units : kMaxUnitCount);
        data_ = static_cast<u8*>(g_DumpFile.GetView()) + imageSize;
        g_MfdData = data_;
      }
    }
  }
  return GetCapacity();
}

u32 CFlashFile::Reserved1(u32, u32) { return 0; }

u32 CFlashFile::LiveUnits() const { return IsOwnMapping() ? unitCount_ : 0; }

bool CFlashFile::IsOwnMapping() const {
  return mapped_ && openSerial_ != 0 && g_DumpFile.GetOpenSerial() == openSerial_;
}

bool CFlashFile::Erase(u32 firstUnit, u32 count) {
  const u32 units = LiveUnits();
  if (!writable_ || units == 0) return false;
  // A count of 64 ignores firstUnit, so a range of exactly 64 units has to be erased in two calls.
  // Other ranges are summed in 64 bits, because a 32-bit sum could wrap and pass the check.
  if (count == kFlashEraseAll) {
    firstUnit = 0;
    count = units;
  } else if (static_cast<u64>(firstUnit) + count > units) {
    return false;
  }
  std::memset(data_ + static_cast<std::size_t>(firstUnit) * kFlashUnitBytes, 0xFF,
              static_cast<std::size_t>(count) * kFlashUnitBytes);
  return true;
}

// 100 live units give 96 + 96 = 192.
u32 CFlashFile::GetCapacity() { return (LiveUnits() & ~31u) + kCapacitySlackUnits; }

u32 CFlashFile::GetStatus() { return LiveUnits() != 0 ? kFlashStatusReady : 0; }

bool CFlashFile::ReadUnits(u32 firstUnit, u8* buffer, u16 count) {
  for (u32 i = 0; i < count; ++i) {
    if (!ReadUnit(firstUnit + i, buffer + static_cast<std::size_t>(i) * kFlashUnitBytes)) {
      return false;
    }
  }
  return true;
}

bool CFlashFile::ReadUnit(u32 unit, u8* buffer8) {
  if (unit < LiveUnits()) {
    std::memcpy(buffer8, data_ + static_cast<std::size_t>(unit) * kFlashUnitBytes, kFlashUnitBytes);
  } else {
    std::memset(buffer8, 0xFF, kFlashUnitBytes);
  }
  return true;
}

bool CFlashFile::WriteUnits(u32 firstUnit, const u8* buffer, u16 count) {
  for (u32 i = 0; i < count; ++i) {
    if (!WriteUnit(firstUnit + i, buffer + static_cast<std::size_t>(i) * kFlashUnitBytes)) {
      return false;
    }
  }
  return true;
}

bool CFlashFile::WriteUnit(u32 unit, const u8* data8) {
  if (unit >= LiveUnits() || !writable_) return false;
  u8* target = data_ + static_cast<std::size_t>(unit) * kFlashUnitBytes;
  // Byte by byte, as the flash programs them: a byte that is no longer
  // erased stops the write, and the bytes before it stay written.
  for (u32 i = 0; i < kFlashUnitBytes; ++i) {
    if (target[i] != 0xFF) return false;
    // Clearing bit 7 of the first byte marks the unit as written even when the data are all 0xFF.
    // A second write therefore fails at byte 0 until the unit is erased.
    target[i] = i == 0 ? static_cast<u8>(data8[0] & 0x7F) : data8[i];
  }
  return true;
}

bool CFlashFile::Reserved9() { return true; }

bool CFlashFile::WriteRaw(u32, const u8*, u16) { return true; }

bool CFlashFile::ReadBlock(u32 firstUnit, u8* buffer) { return ReadUnits(firstUnit, buffer, 256); }

void CFlashFile::Sync() {}

void CFlashFile::Close() {
  if (mapped_) {
    // Must run while data_ is still set; a pointer that another view has published stays in place.
    if (g_MfdData == data_) g_MfdData = nullptr;
    // Only this object's own mapping is closed, never one that other code
    // has put into g_DumpFile since.
    if (IsOwnMapping()) g_DumpFile.Close();
  }
  // The reset comes last because IsOwnMapping needs mapped_ and openSerial_.
  mapped_ = false;
  writable_ = false;
  unitCount_ = 0;
  data_ = nullptr;
  openSerial_ = 0;
  g_DumpPath.clear();
}

bool CFlashFile::CreateImage() { return Erase(0, kFlashEraseAll); }
