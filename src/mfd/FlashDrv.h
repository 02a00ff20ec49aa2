// The flash memory of the detail tape, as the page layer sees it.
//
// The detail-tape memory is a flash memory addressed in 8-byte units,
// numbered from 0. Flash semantics hold for every driver:
//
//   - a byte of 0xFF is erased;
//   - a unit counts as written when bit 7 of its first byte is clear, so the
//     first byte of a written unit is always below 0x80;
//   - a unit is written once after an erase.
//
// CFlashDrv is the abstract driver: a table of operations and nothing else.
// The slot order below is the order of the operations in that table. It has
// no virtual destructor; an owner deletes a driver through its concrete type.
//
//   slot  operation    meaning
//    0    Open         opens the memory, returns its capacity in units
//    1    Reserved1    unused
//    2    Erase        erases units to 0xFF
//    3    GetCapacity  capacity in units (a multiple of 32: whole pages)
//    4    GetStatus    3 when the memory is usable, 0 when it is not
//    5    ReadUnits    reads consecutive units
//    6    ReadUnit     reads one unit (8 bytes)
//    7    WriteUnits   writes consecutive units
//    8    WriteUnit    writes one unit
//    9    Reserved9    unused
//   10    WriteRaw     raw write without the page layer (unused)
//   11    ReadBlock    reads 256 units (2,048 bytes)
//   12    Sync         completes pending writes
#pragma once

#include "format/Types.h"

// Bytes in one unit of the flash.
constexpr u32 kFlashUnitBytes = 8;
// CFlashDrv::Erase count that stands for the whole memory.
constexpr u32 kFlashEraseAll = 64;
// CFlashDrv::GetStatus of a usable memory.
constexpr u32 kFlashStatusReady = 3;

// True when a unit whose first byte is firstByte has been written.
constexpr bool IsUnitWritten(u8 firstByte) { return firstByte < 0x80; }

class CFlashDrv {
 public:
  CFlashDrv(const CFlashDrv&) = delete;
  CFlashDrv& operator=(const CFlashDrv&) = delete;

  virtual u32 Open() = 0;
  virtual u32 Reserved1(u32 a, u32 b) = 0;
  virtual bool Erase(u32 firstUnit, u32 count) = 0;
  virtual u32 GetCapacity() = 0;
  virtual u32 GetStatus() = 0;
  // buffer holds count x 8 bytes.
  virtual bool ReadUnits(u32 firstUnit, u8* buffer, u16 count) = 0;
  virtual bool ReadUnit(u32 unit, u8* buffer8) = 0;
  // buffer holds count x 8 bytes.
  virtual bool WriteUnits(u32 firstUnit, const u8* buffer, u16 count) = 0;
  virtual bool WriteUnit(u32 unit, const u8* data8) = 0;
  virtual bool Reserved9() = 0;
  virtual bool WriteRaw(u32 unit, const u8* buffer, u16 count) = 0;
  // buffer holds 2,048 bytes.
  virtual bool ReadBlock(u32 firstUnit, u8* buffer) = 0;
  virtual void Sync() = 0;

 protected:
  CFlashDrv() = default;
  // Not virtual and not public: a driver is never deleted through this type.
  ~CFlashDrv() = default;
};
