// Pages of the detail-tape memory and the cursor that reads and writes them.
//
// The memory (mfd/FlashDrv.h) is divided into pages of 256 bytes, 32 units of
// 8 bytes each; page p covers units 32p .. 32p + 31. Every page carries a type
// byte and a seal:
//
//   bytes     content
//   0         page type (bit 7 clear once unit 0 is written)
//   1..253    payload bits of the units (see record packing)
//   254..255  seal: CRC-16/KERMIT of bytes 0..253, low byte first
//
//   type  page
//   0     serial-number sector (pages 0, 1, 2: three copies)
//   1     equipment sector (pages 3, 4, 5: three copies)
//   2     ends a backward scan like 0 and 1 (never written)
//   3     first page of a section
//   4     continuation page of a section (a type byte of 127 counts as 4)
//
// Data pages begin at page 6 (unit 192). A page is erased when its first byte
// is 0x80 or more, and sealed when its unit 31 is written.
//
// Page status (GetPageStatus) of the buffered page:
//   5          erased
//   its type   the seal matches; or it does not match and the next page is
//              erased or missing (the last page, still being filled)
//   6          the seal does not match and the next page is written (damaged)
//
// Record packing. A record starts on a fresh unit; its bytes form one bit
// string, most significant bit of each byte first, laid into the payload
// slots of consecutive units:
//
//   unit in page  payload slots                                  bits
//   0             bytes 1..7 (byte 0 is the page type)            56
//   1..30         bits 6..0 of byte 0, then bytes 1..7            63
//   31            bits 6..0 of byte 0, then bytes 1..5            47
//
// Slots after the record's last bit are 0. When the last byte of a record
// ends exactly at the end of a unit's slots, one more unit is written with
// all its slots 0, and the reader steps over it the same way. After unit 31
// the page is sealed and the record goes on at byte 1 of unit 0 of the next
// page, which becomes a type-4 page.
//
// Worked example: the 9 bytes 11 22 33 44 55 66 77 88 99 written at the start
// of a page of type 3 give unit 0 = 03 11 22 33 44 55 66 77 and unit 1 =
// 44 4C 80 .. (0x88 >> 1, then its low bit and 0x99 >> 1, then 0x99 << 7).
//
// A cursor is either the writer of a memory (it keeps the end of the written
// data and is moved only by WriteRecord, StartSectionPage and SealPage) or a
// reader (moved by the selection, read and scan operations). Both work on one
// driver without coordination, so readers reload a page whenever they move.
// Every unit and page number is checked against the memory; a page outside
// it reads as erased and is never written.
#pragma once

#include "format/Types.h"
#include "mfd/FlashDrv.h"

constexpr u32 kMfdPageBytes = 256;
constexpr u32 kMfdPageSealOffset = 254;  // the seal, low byte first, in bytes 254..255
constexpr u32 kMfdUnitsPerPage = 32;
constexpr u32 kMfdFirstDataPage = 6;
constexpr u32 kMfdFirstDataUnit = kMfdFirstDataPage * kMfdUnitsPerPage;

// Page types and the two statuses that are not types.
constexpr u8 kMfdPageSerialSector = 0;
constexpr u8 kMfdPageEquipmentSector = 1;
constexpr u8 kMfdPageScanStop = 2;
constexpr u8 kMfdPageSectionStart = 3;
constexpr u8 kMfdPageContinuation = 4;
constexpr u32 kMfdPageErased = 5;
constexpr u32 kMfdPageDamaged = 6;

// Results of the record reads, AdvanceUnit and the scans.
constexpr u32 kMfdReadOk = 0;
constexpr u32 kMfdReadEnd = 2;
constexpr u32 kMfdReadDamaged = 3;
constexpr u32 kMfdReadSectionStart = 4;
constexpr u32 kMfdScanCancelled = 6;

// A scan's cancel callback: called with the caller's flag before each page;
// the scan stops with 6 when the flag is then non-zero (a flag given without
// a callback is checked as well).
using MfdCancelCallback = void (*)(u8* flag);

// Called before each page of a backward scan, so that a host can keep its
// user interface alive. SetMfdScanHook installs MfdScanIdle, which does
// nothing.
using MfdScanHook = void (*)();
extern MfdScanHook g_MfdScanHook;
void SetMfdScanHook();
void MfdScanIdle();

// True when the CRC-16/KERMIT of the data equals expected.
bool VerifyCrc16(const u8* data, u16 length, u16 expected);

class MfdPageCursor {
 public:
  MfdPageCursor();

  // Writer: keeps the known end when it is still valid (CheckEnd), else
  // searches it (FindEnd), and loads that page. Reader: page 0, stepping over
  // damaged pages, at unit 0.
  void Init(CFlashDrv* driver, bool writer);

  // Page access. The Select operations fail for a page outside the memory.
  bool SelectPage(u32 page);
  bool SelectBlankPage(u32 page);
  bool GoToPage(u32 page);
  u32 GetPageStatus();
  u32 PeekPageStatus(u32 page);
  // 0 ok, 1 the buffered page is not erased.
  u32 BeginPage(u8 type);
  // 0 ok, 1 a unit could not be written.
  u32 SealPage();
  bool StartSectionPage(u8 closePrevious);

  // Records. WriteRecord: 0 ok, 1 failed. ReadRecord and AdvanceUnit:
  // 0 ok, 2 end of data, 3 damaged page, 4 a section start.
  u32 WriteRecord(const u8* data, u16 length, u16* written);
  u32 ReadRecord(u8* data, u16 length, u16* read);
  u32 AdvanceUnit();
  bool SkipUnits(i32 units);

  // Scans: 2 nothing found, 4 at a section start (unit 0), 6 cancelled.
  u32 FindNextSection(MfdCancelCallback callback, u8* flag);
  u32 FindPreviousSection(MfdCancelCallback callback, u8* flag);
  u32 SeekSection(u32 page, MfdCancelCallback callback, u8* flag);

  // The writer's end: FindEnd searches it, CheckEnd tells whether the stored
  // position is still just past the written data.
  void FindEnd();
  bool CheckEnd();

  // Raw access by byte address, without the page layer.
  bool ReadRaw(u8* out, u32 byteAddress, u16 length, u16* read);
  bool WriteRaw(u32 unit, const u8* buffer, u16 count);

  u32 GetPage() const { return page_; }
  u16 GetUnitsUsed() const { return unitsUsed_; }
  u16 GetUnitIndex() const { return unitIndex_; }
  u8 GetBitOffset() const { return bitOffset_; }
  bool IsUnitConsumed() const { return unitConsumed_ != 0; }
  bool HasSeenDamage() const { return damagedSeen_ != 0; }
  u32 GetPageCount() const;
  // Byte address just past the writer's data.
  u32 GetByteAddress() const { return (firstUnit_ + unitsUsed_) * kFlashUnitBytes; }
  const u8* GetPageBuffer() const { return buffer_; }
  CFlashDrv* GetDriver() const { return driver_; }

 private:
  // Loads a page into the buffer (erased when it lies outside the memory)
  // and counts its written units from unit 0.
  void LoadPage(u32 page);
  // Moves the reader past the end of its current unit's slots.
  u32 StepToNextUnit();
  // Reads the next 8 payload bits one at a time into the low bits of
  // *value, stepping over unit ends; 0 or the error of the step.
  u32 ReadByteBitByBit(u32* value);
  // Puts the cursor at an absolute unit without loading anything.
  void SetPosition(u32 unit);
  bool ReadFlashUnit(u32 unit, u8* out8);

  u8 buffer_[kMfdPageBytes];  // copy of the current page
  CFlashDrv* driver_;         // the memory; not owned
  u32 firstUnit_;             // 32 x page
  u32 page_;                  // current page number
  u16 unitsUsed_;             // writer: written units of the page (0..32)
  u16 unitIndex_;             // reader: current unit (0..31)
  u8 bitOffset_;              // reader: payload bits consumed in the unit
  u8 unitConsumed_;           // reader: the last read used bits of the unit
  u8 writer_;                 // 1 for the writer cursor
  u8 damagedSeen_;            // a scan passed a damaged page
};
