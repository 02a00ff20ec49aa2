// CFiscalCmd: one command frame of the printer link.
//
// Frame (little-endian):
//
//   OFFSET  SIZE  FIELD
//   0       1     STX 0x02
//   1       2     u16 length = n + 2 (the command bytes and the checksum)
//   3       n     command bytes: ESC 0x1B, the command code, parameters
//   3 + n   2     u16 checksum: sum of the n command bytes modulo 65,536
//
// A frame is n + 5 bytes and holds at most 59 command bytes.
//
// Worked example: ESC 0x13 (synchronisation) is 02 04 00 1B 13 2E 00.
#pragma once

#include "format/Types.h"

inline constexpr u8 kStx = 0x02;
inline constexpr u8 kEsc = 0x1B;
inline constexpr u8 kAck = 0x06;
inline constexpr u8 kNak = 0x15;

class CFiscalCmd {
 public:
  static constexpr u32 kFrameBytes = 64;
  static constexpr u32 kMaxCommandBytes = kFrameBytes - 5;

  CFiscalCmd() { Reset(); }
  virtual ~CFiscalCmd() = default;

  // Length 3: room for the head.
  void Reset();
  // Copies n command bytes behind the current end. FALSE, and nothing
  // copied, when they would not fit.
  BOOL Append(const u8* bytes, u32 n);
  // Writes the head and the checksum.
  void Finish();

  const u8* GetBuffer() const { return buffer_; }
  u32 GetLength() const { return length_; }

 private:
  u8 buffer_[kFrameBytes];
  u32 length_;
};
