// The detail-tape flash memory of a downloaded dump file.
//
// A dump file starts with the fiscal-memory image (GetMfImageSize bytes, see
// format/DumpGeometry.h); the detail-tape data follow it up to the end of the
// file. CFlashFile maps the whole dump through the module-wide g_DumpFile and
// serves the data part as flash units:
//
//   file offset                          content
//   0 .. image size - 1                  fiscal-memory image (never touched)
//   image size + 8u .. image size + 8u+7 unit u, for u < unit count
//   past the last whole unit             a partial unit: ignored
//
//   unit count = (file size - image size) / 8, rounded down; 0 when the file
//                is not longer than the image (the view then counts as closed)
//   capacity   = (unit count rounded down to a multiple of 32) + 96
//
// Units at or past the unit count (the three pages that the capacity reports
// beyond the last whole page, or any unit of a closed view) read as erased
// and refuse writes. Every access is checked against the unit count, so a
// short or truncated dump is never read or written past its end.
//
// Access. The view is read-only unless the object was made with
// FlashAccess::ReadWrite and g_DumpOpenReadOnly is 0: writes and erases of a
// read-only view are refused (false), never attempted on the read-only
// mapping. Opening never changes the file; erasing the data part to make a
// fresh image is the explicit CreateImage.
//
// Only one CFlashFile can be open at a time, because all share g_DumpFile;
// while other code has g_DumpFile open, Open leaves the view closed, and when
// other code closes g_DumpFile under an open view, the view reads as closed.
#pragma once

#include "mfd/FlashDrv.h"

enum class FlashAccess : u8 {
  ReadOnly,   // never writes the file
  ReadWrite,  // writable when g_DumpOpenReadOnly is 0
};

class CFlashFile : public CFlashDrv {
 public:
  explicit CFlashFile(FlashAccess access = FlashAccess::ReadOnly);
  virtual ~CFlashFile();

  // Maps the dump named by g_DumpPath (asking for a file when it is empty).
  // Returns the capacity in units, also on failure (then 96); GetStatus tells
  // whether the view is usable. On a view that this object already has open
  // it only returns the capacity (the mapping is kept).
  u32 Open() override;
  u32 Reserved1(u32 a, u32 b) override;
  // Count kFlashEraseAll erases the whole data area.
  bool Erase(u32 firstUnit, u32 count) override;
  u32 GetCapacity() override;
  u32 GetStatus() override;
  bool ReadUnits(u32 firstUnit, u8* buffer, u16 count) override;
  bool ReadUnit(u32 unit, u8* buffer8) override;
  bool WriteUnits(u32 firstUnit, const u8* buffer, u16 count) override;
  bool WriteUnit(u32 unit, const u8* data8) override;
  bool Reserved9() override;
  bool WriteRaw(u32 unit, const u8* buffer, u16 count) override;
  bool ReadBlock(u32 firstUnit, u8* buffer) override;
  void Sync() override;

  // Unmaps the dump (when this object mapped it) and empties g_DumpPath.
  void Close();

  // Makes a fresh image: erases the whole data area to 0xFF, leaving the
  // fiscal-memory image in front of it alone. Needs an open writable view.
  bool CreateImage();

  bool IsWritable() const { return writable_ && IsOwnMapping(); }
  u32 GetUnitCount() const { return LiveUnits(); }

 private:
  // The unit count while this object's mapping is still the one in
  // g_DumpFile; 0 once other code has closed or replaced it (a mapping is
  // recognised by the open serial of g_DumpFile).
  u32 LiveUnits() const;
  bool IsOwnMapping() const;

  u32 unitCount_ = 0;      // whole 8-byte units in the data area; 0 when closed
  u8* data_ = nullptr;     // first data byte in the mapped dump; null when closed
  u64 openSerial_ = 0;     // the mapping of g_DumpFile that data_ points into
  FlashAccess access_;     // what the owner asked for
  bool writable_ = false;  // the mapping is writable
  bool mapped_ = false;    // this object opened g_DumpFile
};
