// MfImage: the complemented, read-only view of the fiscal-memory image at the
// head of the mapped dump (g_DumpFile).
//
// Reads give the complement of the stored bytes. The view is bounded: Attach
// takes the mapped view and its length, the smaller of the geometry's image
// size and the file's size, so an image cut short (or a geometry that names
// more than the file holds) can never be read past its end. Bytes outside the
// view read as they do without any image: ReadByte gives 0, ReadBytes gives
// 0xFF. The record readers test Contains before they read a slot and answer
// 5 (bad index) for a slot that does not lie wholly inside the view.
//
// Writes are refused: the emulation never changes a fiscal memory. Each
// refused call shows one message box (no owner, caption "Atenção", error icon)
// with the destination offset.
#pragma once

#include "format/Types.h"

class MfImage {
 public:
  // image = the view of g_DumpFile when it is open, else none.
  void Attach();
  // Attaches to a caller's bytes (stored form) without a dump file.
  void AttachBytes(const u8* stored, u32 length);
  void Detach();

  bool IsAttached() const { return stored_ != nullptr; }
  u32 Length() const { return length_; }
  const u8* Stored() const { return stored_; }
  // Whether [offset, offset + length) lies inside the view.
  bool Contains(u64 offset, u64 length) const {
    return stored_ != nullptr && offset <= length_ && length <= length_ - offset;
  }

  // Complement of the stored byte; 0 outside the view or without an image.
  void ReadByte(u32 offset, u8* out) const;
  // ReadByte for each byte; without an image, length bytes of 0xFF (the same
  // for each byte outside the view).
  void ReadBytes(u32 offset, u8* out, u16 length) const;
  // Never writes: shows the refusal box and gives false.
  bool WriteByte(u32 offset, u8 value) const;
  // WriteByte per byte, stopping at the first refusal; *written counts the
  // bytes written (0 for any length > 0). True only for length 0.
  bool WriteBytes(u32 offset, const u8* data, u16 length, u16* written) const;

 private:
  const u8* stored_ = nullptr;  // first stored byte of the image; null when none
  u32 length_ = 0;              // bytes of the image inside the mapped view
};
