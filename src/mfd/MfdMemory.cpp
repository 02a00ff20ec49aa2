/*
 * Opens a dump as flash memory and gives access to it through two cursors, one at the end of the
 * written data and one for reading. Each way of opening runs through OpenView, which creates the
 * view, sets up both cursors and reports the status; most other methods hand their work to one
 * cursor. The identification sectors are both read and written through the reader, so reading
 * them, or asking for the status of a usable memory, moves the read position. A caller that needs
 * its place must save the reader cursor first and put it back.
 */
#include "mfd/MfdMemory.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "format/Checksums.h"
#include "format/MapFile.h"
#include "platform/ModuleState.h"

// There is one step for the whole process, so stepwise polls of different memories advance the
// same sequence.
u32 g_MfdStatusStep = 0;

namespace {

void ResetStatusStep() { g_MfdStatusStep = 0; }
// The constant exists for its initialiser, which registers the reset when the module loads; its
// value is not read.
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetStatusStep);

// The seal is a CRC-16 over bytes 0 to 253 of a page, stored in bytes 254 and 255, low byte first.
constexpr u32 kSealOffset = 254;
// Free-space thresholds of the status, in units.
constexpr u32 kCapacityShareDivisor = 33;
constexpr u32 kVeryLowSpaceUnits = 8192;
constexpr u32 kNearlyFullUnits = 4096;

u32 ClampUnits(i64 units) {
  if (units < 0) return 0;
  return units > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<u32>(units);
}

}  // namespace

MfdMemory::MfdMemory() : head_{0, nullptr, MfdPageCursor(), MfdPageCursor()} {}

MfdMemory::~MfdMemory() { Close(); }

u32 MfdMemory::OpenView(u32 mode, FlashAccess access, bool erase) {
  // Closing the view empties g_DumpPath; an open over an open memory (and
  // Reopen) maps the same dump again instead of asking for one.
  const std::string path = g_DumpPath;
  Close();
  g_DumpPath = path;
  CFlashFile* file = new (std::nothrow) CFlashFile(access);
  if (file == nullptr) return kMfdStatusClosed;
  // Ownership, driver, mode and access are stored before the file is opened, so Close can release
  // the view and Reopen can repeat the attempt even after Open fails.
  ownedFile_ = file;
  head_.driver = file;
  head_.mode = mode;
  access_ = access;
  if (file->Open() == 0) return kMfdStatusClosed;
  if (erase && !file->CreateImage()) {
    // A fresh image needs a writable view of a dump with a detail-tape part.
    Close();
    return kMfdStatusClosed;
  }
  // The cursors are set up after any erase, so that they start from the fresh image and not from
  // the old contents.
  head_.writer.Init(file, true);
  head_.reader.Init(file, false);
  return GetStatus(false);
}

u32 MfdMemory::Open(u32 mode) { return OpenView(mode, FlashAccess::ReadOnly, false); }

u32 MfdMemory::OpenWritable(u32 mode) { return OpenView(mode, FlashAccess::ReadWrite, false); }

u32 MfdMemory::CreateImage(u32 mode) { return OpenView(mode, FlashAccess::ReadWrite, true); }

// Deletes only a view that this memory made; a borrowed driver is just forgotten. The cursors keep
// their old values, so they must not be used until the next open.
void MfdMemory::Close() {
  if (ownedFile_ != nullptr) {
    ownedFile_->Close();
    delete ownedFile_;
    ownedFile_ = nullptr;
  }
  head_.driver = nullptr;
}

// A borrowed driver also counts as open here; reopening replaces it with a view that this memory
// owns.
u32 MfdMemory::Reopen() {
  if (head_.driver == nullptr) return kMfdStatusClosed;
  return OpenView(head_.mode, access_, false);
}

// Only the reader moves to the new driver. The status still asks the head's driver first, while
// the sector checks then read through the new one.
u32 MfdMemory::AttachReader(CFlashDrv* driver) {
  head_.reader.Init(driver, false);
  return GetStatus(false);
}

void MfdMemory::CopyHeadFrom(const MfdMemory& other) {
  if (&other == this) return;
  // A head that reads through this memory's own view (the copy handed back
  // after the emulation moved the reader) keeps the view open and owned.
  if (other.head_.driver != head_.driver) Close();
  // The owned view and the access mode are not part of the head, so they stay this memory's own.
  head_ = other.head_;
}

u32 MfdMemory::GetCapacity() const {
  return head_.driver != nullptr ? head_.driver->GetCapacity() : 0;
}

// Adds the whole pages after the writer's page to the rest of that page. With 1,000 pages of 32
// units and the writer on page 997 with 10 units used, that is 2 x 32 + 22 = 86. The signed 64-bit
// sum lets a writer past the end come out negative, which is clamped to 0.
u32 MfdMemory::GetFreeUnits() const {
  const MfdPageCursor& w = head_.writer;
  const i64 pages = w.GetPageCount();
  return ClampUnits((pages - static_cast<i64>(w.GetPage()) - 1) * kMfdUnitsPerPage +
                    kMfdUnitsPerPage - w.GetUnitsUsed());
}

// Counts the unit under the reader as still left, so index 31 on the last page gives 1.
u32 MfdMemory::GetReaderUnitsLeft() const {
  const MfdPageCursor& r = head_.reader;
  const i64 pages = r.GetPageCount();
  return ClampUnits((pages - static_cast<i64>(r.GetPage()) - 1) * kMfdUnitsPerPage +
                    kMfdUnitsPerPage - r.GetUnitIndex());
}

u32 MfdMemory::FreeSpaceStatus() const {
  const u32 free = GetFreeUnits();
  u32 status = kMfdStatusReady;
  // The tests run from the widest limit to the tightest, and a later one overrides. With 330,000
  // units the share is 10,000: 9,000 free gives 4, 5,000 gives 5 and 4,000 gives 6. At a capacity
  // of 270,336 units or less the share is no more than 8,192, so 4 cannot come out.
  if (free < GetCapacity() / kCapacityShareDivisor) status = kMfdStatusLowSpace;
  if (free < kVeryLowSpaceUnits) status = kMfdStatusVeryLowSpace;
  if (free < kNearlyFullUnits) status = kMfdStatusNearlyFull;
  return status;
}

u32 MfdMemory::GetStatus(bool stepwise) {
  const u32 status = head_.driver != nullptr ? head_.driver->GetStatus() : 0;
  if (status != kFlashStatusReady) return status;
  u8 probe[1];
  if (!stepwise) {
    if (!ReadSerialSector(probe, 1)) return kMfdStatusNoSerialSector;
    if (!ReadEquipmentSector(probe, 1)) return kMfdStatusNoEquipmentSector;
    return FreeSpaceStatus();
  }
  // One check per call, so that a caller polling the status spreads the work.
  switch (g_MfdStatusStep) {
    // The step moves on before the result is known, so a failed check does not hold up the
    // sequence. An unreadable serial sector gives 1 on this call, and the next call already tests
    // the equipment sector.
    case 0:
      g_MfdStatusStep = 1;
      return ReadSerialSector(probe, 1) ? kMfdStatusReady : kMfdStatusNoSerialSector;
    case 1:
      g_MfdStatusStep = 2;
      return ReadEquipmentSector(probe, 1) ? kMfdStatusReady : kMfdStatusNoEquipmentSector;
    case 2:
      g_MfdStatusStep = 0;
      return FreeSpaceStatus();
    default:
      g_MfdStatusStep = 0;
      return kMfdStatusReady;
  }
}

// Writes through the reader so that the writer stays at the end of the data. A failed copy does
// not stop the others: if only copy 1 fails the result is 2, and a record that is too long fails
// all three and gives 7.
u8 MfdMemory::WriteSector(u32 firstPage, u8 type, const u8* record, u8 length) {
  MfdPageCursor& r = head_.reader;
  u8 failed = 0;
  for (u32 i = 0; i < kMfdSectorCopies; ++i) {
    const u32 page = firstPage + i;
    u16 written = 0;
    // The order matters, because the seal covers the page and must come after the record. The page
    // is compared again to catch a record that ran on into the next copy.
    const bool ok = length <= kMfdMaxSectorRecord && r.SelectPage(page) && r.BeginPage(type) == 0 &&
                    r.WriteRecord(record, length, &written) == 0 && written == length &&
                    r.GetPage() == page && r.SealPage() == 0;
    if (!ok) failed = static_cast<u8>(failed | (1u << i));
  }
  return failed;
}

u8 MfdMemory::WriteSerialSector(const u8* record, u8 length) {
  return WriteSector(kMfdSerialSectorPage, kMfdPageSerialSector, record, length);
}

u8 MfdMemory::WriteEquipmentSector(const u8* record, u8 length) {
  return WriteSector(kMfdEquipmentSectorPage, kMfdPageEquipmentSector, record, length);
}

bool MfdMemory::ReadSector(u32 firstPage, u8 type, u8* buffer, u8 length) {
  MfdPageCursor& r = head_.reader;
  // Holds any u8 length. The caller's buffer is filled only from a copy that was read whole, so it
  // stays unchanged when all copies fail.
  u8 copy[256];
  for (u32 i = 0; i < kMfdSectorCopies; ++i) {
    if (!r.GoToPage(firstPage + i)) continue;
    if (r.GetPageStatus() != type) continue;
    u16 read = 0;
    if (r.ReadRecord(copy, length, &read) != kMfdReadOk || read != length) continue;
    std::memcpy(buffer, copy, length);
    return true;
  }
  return false;
}

bool MfdMemory::ReadSerialSector(u8* buffer, u8 length) {
  return ReadSector(kMfdSerialSectorPage, kMfdPageSerialSector, buffer, length);
}

bool MfdMemory::ReadEquipmentSector(u8* buffer, u8 length) {
  return ReadSector(kMfdEquipmentSectorPage, kMfdPageEquipmentSector, buffer, length);
}

bool MfdMemory::GetSerialNumber(u8* buffer, u8 length) { return ReadSerialSector(buffer, length); }

bool MfdMemory::GetEquipmentInfo(u8* buffer, u8 length) {
  return ReadEquipmentSector(buffer, length);
}

u32 MfdMemory::FindNextSection(MfdCancelCallback callback, u8* flag) {
  return head_.reader.FindNextSection(callback, flag);
}

u32 MfdMemory::FindPreviousSection(MfdCancelCallback callback, u8* flag) {
  return head_.reader.FindPreviousSection(callback, flag);
}

u32 MfdMemory::SeekSection(u32 page, MfdCancelCallback callback, u8* flag) {
  return head_.reader.SeekSection(page, callback, flag);
}

u32 MfdMemory::AdvanceReader() { return head_.reader.AdvanceUnit(); }

u32 MfdMemory::ReadRecord(u8* data, u16 length, u16* read) {
  return head_.reader.ReadRecord(data, length, read);
}

bool MfdMemory::SkipUnits(i32 units) { return head_.reader.SkipUnits(units); }

u32 MfdMemory::PeekReaderPageStatus(u32 page) { return head_.reader.PeekPageStatus(page); }

bool MfdMemory::SelectReaderPage(u32 page) { return head_.reader.SelectPage(page); }

u32 MfdMemory::GetReaderByteAddress() const {
  return head_.reader.GetPage() * kMfdPageBytes + head_.reader.GetUnitIndex() * kFlashUnitBytes;
}

u32 MfdMemory::WriteRecord(const u8* data, u16 length, u16* written) {
  return head_.writer.WriteRecord(data, length, written);
}

bool MfdMemory::WriteSectionStart(const u8* data, u16 length, u16* written, u8 closePrevious,
                                  u32 /*counter*/) {
  if (written != nullptr) *written = 0;
  if (!head_.writer.StartSectionPage(closePrevious)) return false;
  // The page counts as opened even if writing its first record fails afterwards.
  ++sectionsOpened_;
  lastSectionPage_ = head_.writer.GetPage();
  return head_.writer.WriteRecord(data, length, written) == 0;
}

u32 MfdMemory::ReadBack(u8* buffer, u32 byteAddress, u16 length, u16* read) {
  if (read != nullptr) *read = 0;
  const MfdPageCursor& r = head_.reader;
  // Rounds the address up to a whole unit: 1,300 becomes unit 163, which is unit 3 of page 5. The
  // move is then relative, so a reader at unit 64 skips 99 units forward, and a negative distance
  // goes back.
  const i64 target = (static_cast<i64>(byteAddress) + kFlashUnitBytes - 1) / kFlashUnitBytes;
  const i64 current = static_cast<i64>(r.GetPage()) * kMfdUnitsPerPage + r.GetUnitIndex();
  const i64 distance = target - current;
  // SkipUnits takes a signed 32-bit count, so a longer distance is refused instead of being cut to
  // a wrong one.
  if (distance < INT32_MIN || distance > INT32_MAX) return kMfdReadEnd;
  if (!SkipUnits(static_cast<i32>(distance))) return kMfdReadEnd;
  return ReadRecord(buffer, length, read);
}

void MfdMemory::GetSectionExtent(bool fromWriter, u32* size, u32* start) {
  *size = 0;
  *start = 0;
  // The search moves the reader even when the writer's section is asked for, so its position is
  // saved here and restored on the way out. If no section start is found, size and start stay 0.
  const MfdPageCursor saved = head_.reader;
  const u32 page = fromWriter ? head_.writer.GetPage() : head_.reader.GetPage();
  if (head_.reader.SeekSection(page, nullptr, nullptr) == kMfdReadSectionStart) {
    const u32 first = head_.reader.GetPage();
    *start = first * kMfdPageBytes;
    *size = kMfdPageBytes;
    // The section runs over the continuation pages that directly follow its start. A start on page
    // 10 with continuations on 11 and 12 gives start 2,560 and size 768.
    for (u32 p = first + 1; head_.reader.PeekPageStatus(p) == kMfdPageContinuation; ++p) {
      *size += kMfdPageBytes;
    }
  }
  head_.reader = saved;
}

void MfdMemory::CollectPageStatistics(u32 statistics[kStatCount]) {
  std::memset(statistics, 0, sizeof(u32) * kStatCount);
  if (head_.driver == nullptr) return;
  const u32 capacity = head_.driver->Open();
  statistics[kStatCapacity] = capacity;
  const u32 pages = capacity / kMfdUnitsPerPage;
  u8 page[kMfdPageBytes];
  bool inData = true;
  for (u32 p = 0; p < pages; ++p) {
    // A page that cannot be read is treated as if it were filled with 0xFF.
    if (!head_.driver->ReadUnits(p * kMfdUnitsPerPage, page, kMfdUnitsPerPage)) {
      std::memset(page, 0xFF, sizeof page);
    }
    const u16 seal = static_cast<u16>(page[kSealOffset] | (page[kSealOffset + 1] << 8));
    const bool sealed = VerifyCrc16(page, kSealOffset, seal);
    bool erased = true;
    for (u8 b : page) erased = erased && b == 0xFF;
    const bool written = IsUnitWritten(page[0]);
    if (p < kMfdEquipmentSectorPage) {
      // An identification page that was never written counts as good, the same as a sealed one.
      ++statistics[sealed || erased ? kStatSerialGood : kStatSerialBad];
      if (written) ++statistics[kStatSerialWritten];
      continue;
    }
    if (p < kMfdFirstDataPage) {
      ++statistics[sealed || erased ? kStatEquipmentGood : kStatEquipmentBad];
      if (written) ++statistics[kStatEquipmentWritten];
      continue;
    }
    // The data end at the first page with an unwritten seal that does not
    // match (an erased page, or one never sealed).
    if (inData && page[kSealOffset] == 0xFF && page[kSealOffset + 1] == 0xFF && !sealed) {
      inData = false;
    }
    if (inData) {
      ++statistics[sealed ? kStatDataSealed : kStatDataBadSeal];
      if (written) ++statistics[kStatDataWritten];
    } else {
      ++statistics[erased ? kStatTailErased : kStatTailNotErased];
      ++statistics[kStatTailPages];
    }
  }
}
