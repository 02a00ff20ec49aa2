#include "mfd/MfdPageCursor.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "format/Checksums.h"
#include "platform/ModuleState.h"

MfdScanHook g_MfdScanHook = nullptr;

namespace {

// The last page whose seal matched, remembered by its whole contents: the
// reader asks for the status of its page after every record in it, and a
// page that is byte for byte the same needs no second checksum. A page that
// differs in any byte is checked again.
struct SealedPageMemo {
  bool known = false;
  u8 page[kMfdPageBytes] = {};
};
SealedPageMemo g_SealedPage;

void ResetScanHook() {
  g_MfdScanHook = nullptr;
  g_SealedPage = SealedPageMemo{};
}
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetScanHook);

// Page number of a cursor that has no position yet (CheckEnd fails on it).
constexpr u32 kNoPage = 0xFFFFFFFFu;
// Unit 31 of a page and its offset.
constexpr u32 kLastUnit = kMfdUnitsPerPage - 1;
constexpr u32 kLastUnitOffset = kLastUnit * kFlashUnitBytes;
// FindEnd halves its range each step; this bounds it even for a range that
// the capacity of a tiny memory leaves inverted.
constexpr u32 kFindEndMaxSteps = 64;
// Erased pages in a row that end a forward and a backward scan.
constexpr u32 kForwardScanErasedLimit = 21;
constexpr u32 kBackwardScanErasedLimit = 5;

// Payload bits of a unit by its index in the page.
constexpr u32 PayloadBits(u32 unitIndex) {
  return unitIndex == 0 ? 56 : unitIndex == kLastUnit ? 47 : 63;
}

// Payload bit b of a unit: in unit 0 bit b is byte 1 + b / 8 at b mod 8 from
// the top; in the others bits 0..6 are bits 6..0 of byte 0 and bit b >= 7 is
// byte (b + 1) / 8 at (b + 1) mod 8 from the top.
u32 PayloadBit(const u8* unit, u32 unitIndex, u32 b) {
  const u32 position = unitIndex == 0 ? b + 8 : b + 1;
  return (unit[position / 8] >> (7 - position % 8)) & 1u;
}

// A unit's payload slots as one word, payload bit 0 at the top (PayloadBit's
// order); the bits below the last slot are the unit's remaining bits.
u64 SlotBits(const u8* unit, u32 unitIndex) {
  u64 word = 0;
  std::memcpy(&word, unit, sizeof word);
  return __builtin_bswap64(word) << (unitIndex == 0 ? 8 : 1);
}

u16 StoredSeal(const u8* page) {
  return static_cast<u16>(page[kMfdPageSealOffset] | (page[kMfdPageSealOffset + 1] << 8));
}

// The CRC-16/KERMIT of bytes 0..253 equals the seal.
bool SealMatches(const u8* page) {
  if (g_SealedPage.known && std::memcmp(g_SealedPage.page, page, kMfdPageBytes) == 0) return true;
  if (Crc16Kermit(page, kMfdPageSealOffset) != StoredSeal(page)) return false;
  std::memcpy(g_SealedPage.page, page, kMfdPageBytes);
  g_SealedPage.known = true;
  return true;
}

bool IsCancelled(MfdCancelCallback callback, u8* flag) {
  if (callback != nullptr) callback(flag);
  return flag != nullptr && *flag != 0;
}

}  // namespace

void MfdScanIdle() {}

void SetMfdScanHook() { g_MfdScanHook = &MfdScanIdle; }

bool VerifyCrc16(const u8* data, u16 length, u16 expected) {
  return Crc16Kermit(data, length) == expected;
}

MfdPageCursor::MfdPageCursor()
    : driver_(nullptr),
      firstUnit_(0),
      page_(kNoPage),
      unitsUsed_(0),
      unitIndex_(0),
      bitOffset_(0),
      unitConsumed_(0),
      writer_(0),
      damagedSeen_(0) {
  std::memset(buffer_, 0xFF, sizeof buffer_);
  // The head of MfdMemory (mode, driver and two cursors) is copied whole
  // between memories, so the cursor keeps this layout.
  static_assert(std::is_standard_layout_v<MfdPageCursor>);
  static_assert(std::is_trivially_copyable_v<MfdPageCursor>);
  static_assert(offsetof(MfdPageCursor, buffer_) == 0);
  static_assert(offsetof(MfdPageCursor, driver_) == 256);
  static_assert(offsetof(MfdPageCursor, firstUnit_) == 256 + sizeof(void*));
  static_assert(offsetof(MfdPageCursor, page_) == 260 + sizeof(void*));
  static_assert(offsetof(MfdPageCursor, unitsUsed_) == 264 + sizeof(void*));
  static_assert(offsetof(MfdPageCursor, unitIndex_) == 266 + sizeof(void*));
  static_assert(offsetof(MfdPageCursor, bitOffset_) == 268 + sizeof(void*));
  static_assert(offsetof(MfdPageCursor, unitConsumed_) == 269 + sizeof(void*));
  static_assert(offsetof(MfdPageCursor, writer_) == 270 + sizeof(void*));
  static_assert(offsetof(MfdPageCursor, damagedSeen_) == 271 + sizeof(void*));
  static_assert(sizeof(MfdPageCursor) == 272 + sizeof(void*));
}

u32 MfdPageCursor::GetPageCount() const {
  return driver_ != nullptr ? driver_->GetCapacity() / kMfdUnitsPerPage : 0;
}

bool MfdPageCursor::ReadFlashUnit(u32 unit, u8* out8) {
  if (driver_ == nullptr || !driver_->ReadUnit(unit, out8)) {
    std::memset(out8, 0xFF, kFlashUnitBytes);
    return false;
  }
  return true;
}

void MfdPageCursor::LoadPage(u32 page) {
  page_ = page;
  firstUnit_ = page * kMfdUnitsPerPage;
  if (driver_ == nullptr || page >= GetPageCount() ||
      !driver_->ReadUnits(firstUnit_, buffer_, kMfdUnitsPerPage)) {
    std::memset(buffer_, 0xFF, sizeof buffer_);
  }
  unitsUsed_ = 0;
  while (unitsUsed_ < kMfdUnitsPerPage && IsUnitWritten(buffer_[unitsUsed_ * kFlashUnitBytes])) {
    ++unitsUsed_;
  }
}

void MfdPageCursor::SetPosition(u32 unit) {
  page_ = unit / kMfdUnitsPerPage;
  firstUnit_ = page_ * kMfdUnitsPerPage;
  unitsUsed_ = static_cast<u16>(unit % kMfdUnitsPerPage);
}

void MfdPageCursor::Init(CFlashDrv* driver, bool writer) {
  SetMfdScanHook();
  driver_ = driver;
  writer_ = writer ? 1 : 0;
  damagedSeen_ = 0;
  unitIndex_ = 0;
  bitOffset_ = 0;
  unitConsumed_ = 0;
  if (writer) {
    if (!CheckEnd()) FindEnd();
    // Load the end page but keep the end position that was found.
    const u16 used = unitsUsed_;
    LoadPage(page_);
    unitsUsed_ = used;
    return;
  }
  if (!SelectPage(0)) {
    LoadPage(0);
    return;
  }
  while (GetPageStatus() == kMfdPageDamaged && SelectPage(page_ + 1)) {
  }
  unitIndex_ = 0;
  bitOffset_ = 0;
  unitConsumed_ = 0;
}

bool MfdPageCursor::SelectPage(u32 page) {
  if (page >= GetPageCount()) return false;
  LoadPage(page);
  return true;
}

bool MfdPageCursor::SelectBlankPage(u32 page) {
  if (page >= GetPageCount()) return false;
  page_ = page;
  firstUnit_ = page * kMfdUnitsPerPage;
  std::memset(buffer_, 0xFF, sizeof buffer_);
  unitsUsed_ = 0;
  return true;
}

bool MfdPageCursor::GoToPage(u32 page) {
  if (!SelectPage(page)) return false;
  unitIndex_ = 0;
  bitOffset_ = 0;
  return true;
}

u32 MfdPageCursor::GetPageStatus() {
  if (!IsUnitWritten(buffer_[0])) return kMfdPageErased;
  const u32 type = buffer_[0] == 127 ? kMfdPageContinuation : buffer_[0];
  if (SealMatches(buffer_)) return type;
  const u32 current = page_;
  if (!SelectPage(current + 1)) {
    LoadPage(current);
    return type;
  }
  const bool nextErased = !IsUnitWritten(buffer_[0]);
  LoadPage(current);
  return nextErased ? type : kMfdPageDamaged;
}

u32 MfdPageCursor::PeekPageStatus(u32 page) {
  if (page >= GetPageCount()) return kMfdPageDamaged;
  const u32 former = page_;
  LoadPage(page);
  const u32 status = GetPageStatus();
  LoadPage(former);
  return status;
}

u32 MfdPageCursor::BeginPage(u8 type) {
  if (IsUnitWritten(buffer_[0])) return 1;
  unitsUsed_ = 0;
  buffer_[0] = type;
  return 0;
}

u32 MfdPageCursor::SealPage() {
  const u32 first = unitsUsed_ < kMfdUnitsPerPage ? unitsUsed_ : kMfdUnitsPerPage;
  u8 lastUnit[kFlashUnitBytes];
  std::memcpy(lastUnit, buffer_ + kLastUnitOffset, sizeof lastUnit);
  std::memset(buffer_ + first * kFlashUnitBytes, 0, kMfdPageBytes - first * kFlashUnitBytes);
  if (IsUnitWritten(lastUnit[0])) std::memcpy(buffer_ + kLastUnitOffset, lastUnit, sizeof lastUnit);
  buffer_[0] &= 0x7F;
  const u16 seal = Crc16Kermit(buffer_, kMfdPageSealOffset);
  buffer_[kMfdPageSealOffset] = static_cast<u8>(seal & 0xFF);
  buffer_[kMfdPageSealOffset + 1] = static_cast<u8>(seal >> 8);
  if (first == kMfdUnitsPerPage) return 0;
  if (driver_ == nullptr ||
      !driver_->WriteUnits(firstUnit_ + first, buffer_ + first * kFlashUnitBytes,
                           static_cast<u16>(kMfdUnitsPerPage - first))) {
    return 1;
  }
  return 0;
}

bool MfdPageCursor::StartSectionPage(u8 closePrevious) {
  if (driver_ == nullptr) return false;
  driver_->Sync();
  const u16 used = unitsUsed_;
  LoadPage(page_);
  unitsUsed_ = used;
  if (closePrevious != 0) {
    // Close the page that holds the end of the data: the current page, or
    // the one before it when the current page is still erased.
    if (!IsUnitWritten(buffer_[0])) {
      const u32 current = page_;
      if (current == 0 || !SelectPage(current - 1)) return false;
      // An erased page before it has nothing to close; sealing it would write
      // a page of type 0 into the memory. The section starts where it was.
      if (!IsUnitWritten(buffer_[0])) LoadPage(current);
    }
    if (IsUnitWritten(buffer_[0]) && !IsUnitWritten(buffer_[kLastUnitOffset])) {
      if (SealPage() != 0) return false;
    }
  }
  if (IsUnitWritten(buffer_[0])) {
    if (!SelectPage(page_ + 1)) return false;
  }
  return BeginPage(kMfdPageSectionStart) == 0;
}

// The bit-exact packer. s is the shift of the data bytes against the unit's
// byte grid; c and carry hold the low bits of the byte that crossed into the
// next unit. A byte placed in the last slot position of a unit always hands
// on a carry (possibly of no bits), which is what writes the all-zero unit
// after a record that fills its last unit exactly.
u32 MfdPageCursor::WriteRecord(const u8* data, u16 length, u16* written) {
  u16 placed = 0;
  if (written != nullptr) *written = 0;
  if (driver_ == nullptr || unitsUsed_ >= kMfdUnitsPerPage) return 1;
  u32 s = unitsUsed_ != 0 ? 1 : 0;
  u8 c = 0;
  bool carry = false;
  u32 next = 0;
  while (next < length || carry) {
    u8 t[kFlashUnitBytes] = {};
    if (unitsUsed_ == 0) {
      t[0] = buffer_[0];
      t[1] = c;
      carry = false;
      for (u32 k = 1; k <= 7 && next < length; ++k) {
        const u32 d = data[next++];
        ++placed;
        t[k] = static_cast<u8>(t[k] | (d >> s));
        if (k < 7) {
          t[k + 1] = static_cast<u8>((d << (8 - s)) & 0xFF);
        } else {
          c = static_cast<u8>((d << (7 - s)) & 0x7F);
          carry = true;
          s = (s + 1) & 7;
        }
      }
      if (written != nullptr) *written = placed;
      if (!driver_->WriteUnit(firstUnit_, t)) return 1;
      t[0] &= 0x7F;
      std::memcpy(buffer_, t, sizeof t);
      unitsUsed_ = 1;
    } else if (unitsUsed_ == kLastUnit) {
      const u32 start = (s == 0 && carry) ? 1 : 0;
      t[0] = static_cast<u8>(c & 0x7F);
      carry = false;
      for (u32 k = start; k <= 5 && next < length; ++k) {
        const u32 d = data[next++];
        ++placed;
        t[k] = static_cast<u8>(t[k] | (d >> s));
        if (k < 5) {
          t[k + 1] = static_cast<u8>((d << (8 - s)) & 0xFF);
        } else {
          c = static_cast<u8>((d << (8 - s)) & 0xFF);
          carry = true;
        }
      }
      if (written != nullptr) *written = placed;
      std::memcpy(buffer_ + kLastUnitOffset, t, sizeof t);
      if (SealPage() != 0) return 1;
      if (!SelectBlankPage(page_ + 1)) return 1;
      if (BeginPage(kMfdPageContinuation) != 0) return 1;
    } else {
      const u32 start = (s == 0 && carry) ? 1 : 0;
      t[0] = static_cast<u8>(c & 0x7F);
      carry = false;
      for (u32 k = start; k <= 7 && next < length; ++k) {
        const u32 d = data[next++];
        ++placed;
        t[k] = static_cast<u8>(t[k] | (d >> s));
        if (k < 7) {
          t[k + 1] = static_cast<u8>((d << (8 - s)) & 0xFF);
        } else {
          c = static_cast<u8>((d << (7 - s)) & 0x7F);
          carry = true;
          s = (s + 1) & 7;
        }
      }
      if (written != nullptr) *written = placed;
      std::memcpy(buffer_ + unitsUsed_ * kFlashUnitBytes, t, sizeof t);
      if (!driver_->WriteUnit(firstUnit_ + unitsUsed_, t)) return 1;
      ++unitsUsed_;
    }
  }
  return 0;
}

// Moves the reader from the end of its unit's slots to the start of the next
// unit; after unit 31 that is unit 0 of the next page, whose status decides
// whether the data go on there.
u32 MfdPageCursor::StepToNextUnit() {
  if (unitIndex_ < kLastUnit) {
    ++unitIndex_;
    bitOffset_ = 0;
    return kMfdReadOk;
  }
  if (!SelectPage(page_ + 1)) {
    bitOffset_ = static_cast<u8>(PayloadBits(kLastUnit));
    return kMfdReadEnd;
  }
  unitIndex_ = 0;
  bitOffset_ = 0;
  switch (GetPageStatus()) {
    case kMfdPageSectionStart:
      unitConsumed_ = 0;  // the reader stands at the new section's header
      return kMfdReadSectionStart;
    case kMfdPageErased:
      return kMfdReadEnd;
    case kMfdPageDamaged:
      return kMfdReadDamaged;
    default:
      return kMfdReadOk;
  }
}

u32 MfdPageCursor::ReadRecord(u8* data, u16 length, u16* read) {
  if (read != nullptr) *read = 0;
  if (length != 0) std::memset(data, 0, length);
  if (driver_ == nullptr || unitIndex_ > kLastUnit) return kMfdReadEnd;
  u32 i = 0;
  while (i < length) {
    const u8* unit = buffer_ + unitIndex_ * kFlashUnitBytes;
    const u32 payload = PayloadBits(unitIndex_);
    u32 at = bitOffset_;
    if (at >= payload || !IsUnitWritten(unit[0])) {
      // A cursor left at a unit's end by a failed step, or a unit not
      // written: bit by bit, which meets the end as each bit does.
      u32 value = 0;
      const u32 status = ReadByteBitByBit(&value);
      if (status != kMfdReadOk) return status;
      data[i++] = static_cast<u8>(value);
      if (read != nullptr) *read = static_cast<u16>(i);
      if (bitOffset_ >= PayloadBits(unitIndex_)) {
        const u32 moved = StepToNextUnit();
        if (moved != kMfdReadOk) return moved;
      }
      continue;
    }
    // The bytes inside the unit's slots, shifted out of the unit's payload
    // with its next bit at the top.
    u64 bits = SlotBits(unit, unitIndex_) << at;
    while (i < length && at + 8 <= payload) {
      data[i++] = static_cast<u8>(bits >> 56);
      bits <<= 8;
      at += 8;
    }
    bitOffset_ = static_cast<u8>(at);
    unitConsumed_ = 1;
    if (read != nullptr) *read = static_cast<u16>(i);
    // A byte that ends exactly at the end of a unit's slots takes that unit's
    // successor with it (the writer's all-zero unit after a record that fills
    // its last unit), so the reader moves on at once.
    if (at == payload) {
      const u32 moved = StepToNextUnit();
      if (moved != kMfdReadOk) return moved;
      continue;
    }
    if (i == length) break;
    // A byte across the unit's end: its high bits here, the rest from the
    // first slots of the next unit.
    const u32 high = payload - at;
    const u32 low = 8 - high;
    const u32 first = static_cast<u32>(bits >> (64 - high));
    bitOffset_ = static_cast<u8>(payload);
    const u32 moved = StepToNextUnit();
    if (moved != kMfdReadOk) return moved;
    const u8* next = buffer_ + unitIndex_ * kFlashUnitBytes;
    if (!IsUnitWritten(next[0])) return kMfdReadEnd;
    data[i++] = static_cast<u8>((first << low) | (SlotBits(next, unitIndex_) >> (64 - low)));
    bitOffset_ = static_cast<u8>(low);
    if (read != nullptr) *read = static_cast<u16>(i);
  }
  return kMfdReadOk;
}

u32 MfdPageCursor::ReadByteBitByBit(u32* value) {
  for (u32 bit = 0; bit < 8; ++bit) {
    if (bitOffset_ >= PayloadBits(unitIndex_)) {
      const u32 moved = StepToNextUnit();
      if (moved != kMfdReadOk) return moved;
    }
    const u8* unit = buffer_ + unitIndex_ * kFlashUnitBytes;
    if (!IsUnitWritten(unit[0])) return kMfdReadEnd;
    *value = (*value << 1) | PayloadBit(unit, unitIndex_, bitOffset_);
    ++bitOffset_;
    unitConsumed_ = 1;
  }
  return kMfdReadOk;
}

u32 MfdPageCursor::AdvanceUnit() {
  if (unitConsumed_ != 0) {
    unitConsumed_ = 0;
    bitOffset_ = 0;
    if (unitIndex_ < kLastUnit) {
      ++unitIndex_;
    } else {
      if (!SelectPage(page_ + 1)) return kMfdReadEnd;
      unitIndex_ = 0;
    }
  }
  const u32 status = GetPageStatus();
  if (status == kMfdPageErased) return kMfdReadEnd;
  if (status == kMfdPageDamaged) return kMfdReadDamaged;
  if (status == kMfdPageSectionStart && unitIndex_ == 0) return kMfdReadSectionStart;
  return kMfdReadOk;
}

bool MfdPageCursor::SkipUnits(i32 units) {
  const i64 target = static_cast<i64>(page_) * kMfdUnitsPerPage + unitIndex_ + units;
  if (target < 0 || target / kMfdUnitsPerPage >= GetPageCount()) return false;
  const u32 former = page_;
  LoadPage(static_cast<u32>(target / kMfdUnitsPerPage));
  const u32 status = GetPageStatus();
  if (status == kMfdPageErased || status == kMfdPageDamaged) {
    LoadPage(former);
    return false;
  }
  unitIndex_ = static_cast<u16>(target % kMfdUnitsPerPage);
  bitOffset_ = 0;
  unitConsumed_ = 0;
  return true;
}

u32 MfdPageCursor::FindNextSection(MfdCancelCallback callback, u8* flag) {
  damagedSeen_ = 0;
  u32 erased = 0;
  for (;;) {
    if (IsCancelled(callback, flag)) return kMfdScanCancelled;
    if (!SelectPage(page_ + 1)) return kMfdReadEnd;
    const u32 status = GetPageStatus();
    if (status == kMfdPageSectionStart) {
      unitIndex_ = 0;
      bitOffset_ = 0;
      unitConsumed_ = 0;
      return kMfdReadSectionStart;
    }
    if (status == kMfdPageErased) {
      if (++erased >= kForwardScanErasedLimit) return kMfdReadEnd;
    } else if (status == kMfdPageDamaged) {
      damagedSeen_ = 1;
    } else {
      erased = 0;
    }
  }
}

u32 MfdPageCursor::FindPreviousSection(MfdCancelCallback callback, u8* flag) {
  damagedSeen_ = 0;
  u32 erased = 0;
  for (;;) {
    if (g_MfdScanHook != nullptr) g_MfdScanHook();
    if (IsCancelled(callback, flag)) return kMfdScanCancelled;
    if (page_ == 0 || !SelectPage(page_ - 1)) return kMfdReadEnd;
    const u32 status = GetPageStatus();
    if (status <= kMfdPageScanStop) return kMfdReadEnd;
    if (status == kMfdPageSectionStart) {
      unitIndex_ = 0;
      bitOffset_ = 0;
      unitConsumed_ = 0;
      return kMfdReadSectionStart;
    }
    if (status == kMfdPageErased) {
      if (++erased > kBackwardScanErasedLimit) return kMfdReadEnd;
    } else if (status == kMfdPageDamaged) {
      damagedSeen_ = 1;
    } else {
      erased = 0;
    }
  }
}

u32 MfdPageCursor::SeekSection(u32 page, MfdCancelCallback callback, u8* flag) {
  damagedSeen_ = 0;
  if (IsCancelled(callback, flag)) return kMfdScanCancelled;
  if (!SelectPage(page)) return kMfdReadEnd;
  if (GetPageStatus() == kMfdPageSectionStart) {
    unitIndex_ = 0;
    bitOffset_ = 0;
    unitConsumed_ = 0;
    return kMfdReadSectionStart;
  }
  return FindPreviousSection(callback, flag);
}

void MfdPageCursor::FindEnd() {
  const u32 capacity = driver_ != nullptr ? driver_->GetCapacity() : 0;
  u32 low = kMfdFirstDataUnit;
  u32 high = capacity != 0 ? capacity - 1 : 0;
  u32 mid = 0;
  u32 previous = 0;
  u8 unit[kFlashUnitBytes];
  for (u32 step = 0; step < kFindEndMaxSteps; ++step) {
    previous = mid;
    mid = static_cast<u32>((static_cast<u64>(low) + high) / 2);
    ReadFlashUnit(mid, unit);
    if (IsUnitWritten(unit[0])) {
      low = mid;
    } else {
      SetPosition(mid);
      ReadFlashUnit(mid - 1, unit);
      if (!IsUnitWritten(unit[0])) {
        high = mid;
      } else {
        // A written unit followed by an erased one; it is the end only when
        // the next four pages are erased too (an erased unit can also be a
        // hole left by a failed write).
        bool erasedAfter = true;
        for (u32 p = 1; p <= 4 && erasedAfter; ++p) {
          erasedAfter = PeekPageStatus(mid / kMfdUnitsPerPage + p) == kMfdPageErased;
        }
        if (erasedAfter) {
          previous = mid;
        } else {
          low = mid;
        }
      }
    }
    if (mid == previous) break;
  }
  SetPosition(mid);
}

bool MfdPageCursor::CheckEnd() {
  if (page_ >= GetPageCount()) return false;
  if (firstUnit_ != page_ * kMfdUnitsPerPage || unitsUsed_ >= kMfdUnitsPerPage) return false;
  const u32 position = firstUnit_ + unitsUsed_;
  u8 unit[kFlashUnitBytes];
  ReadFlashUnit(position, unit);
  if (IsUnitWritten(unit[0])) return false;
  if (position == 0) return true;
  ReadFlashUnit(position - 1, unit);
  return IsUnitWritten(unit[0]);
}

bool MfdPageCursor::ReadRaw(u8* out, u32 byteAddress, u16 length, u16* read) {
  if (read != nullptr) *read = 0;
  if (driver_ == nullptr) return false;
  u8 unit[kFlashUnitBytes];
  u32 loaded = 0xFFFFFFFFu;
  for (u32 i = 0; i < length; ++i) {
    const u64 address = static_cast<u64>(byteAddress) + i;
    if (address > 0xFFFFFFFFu) return false;
    const u32 unitNumber = static_cast<u32>(address / kFlashUnitBytes);
    if (unitNumber != loaded) {
      ReadFlashUnit(unitNumber, unit);
      loaded = unitNumber;
    }
    out[i] = unit[address % kFlashUnitBytes];
    if (read != nullptr) *read = static_cast<u16>(i + 1);
  }
  return true;
}

bool MfdPageCursor::WriteRaw(u32 unit, const u8* buffer, u16 count) {
  return driver_ != nullptr && driver_->WriteRaw(unit, buffer, count);
}
