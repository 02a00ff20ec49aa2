// MfdBlock: one 256-byte block of the detail-tape part of a download, seen
// as the download registry sees it.
//
// A section-header block is a page whose first byte is 3. Its first record,
// the 9-byte section header (coo u32, time u32, user u8), is packed into the
// page's units (mfd/MfdPageCursor.h): unit 0 carries header bytes 0..6 at
// block bytes 1..7, unit 1 the remaining bits from byte 8 on, seven bits to
// its first byte. So:
//
//   field       block bytes
//   COO         1..4, little-endian
//   date-time   bits 0..23 in bytes 5..7; bits 24..31 are
//               (byte 8 x 2 + byte 9 / 128) mod 256
//   user        (byte 9 x 2 + byte 10 / 128) mod 256
//   seal        u16 at 254: CRC-16/KERMIT of bytes 0..253
//
// Worked example: bytes 5..10 = 10 20 30 81 80 80 give the date-time bytes
// 10 20 30 03 (low byte first) and the user 1.
#pragma once

#include "format/EcfTime.h"
#include "format/Types.h"

class MfdBlock {
 public:
  static constexpr u32 kBytes = 256;
  static constexpr u8 kSectionHeaderType = 3;

  explicit MfdBlock(const u8* bytes) : bytes_(bytes) {}

  bool IsSectionHeader() const { return bytes_[0] == kSectionHeaderType; }
  u32 GetCoo() const;
  EcfTime GetDateTime() const;
  u32 GetUser() const;
  bool IsCrcValid() const;
  // "dd/mm/yyyy hh:mm:ss"; out needs PackedDateTime::kTextSize bytes.
  char* GetDate(char* out) const;

 private:
  const u8* bytes_;  // kBytes bytes
};
