// Section-header blocks of a download (MfdBlock.h).
#include "link/MfdBlock.h"

#include "format/Checksums.h"

u32 MfdBlock::GetCoo() const {
  // Each byte is widened to u32 before its shift; as a promoted int, the top byte could be shifted
  // into the sign bit.
  return static_cast<u32>(bytes_[1]) | (static_cast<u32>(bytes_[2]) << 8) |
         (static_cast<u32>(bytes_[3]) << 16) | (static_cast<u32>(bytes_[4]) << 24);
}

EcfTime MfdBlock::GetDateTime() const {
  // The sum is an int and the cast takes it modulo 256: bytes 0x81 and 0x80 give 0x103, of which 3
  // remains.
  const u32 top = static_cast<u8>(bytes_[8] * 2 + bytes_[9] / 128);
  return EcfTime(static_cast<u32>(bytes_[5]) | (static_cast<u32>(bytes_[6]) << 8) |
                 (static_cast<u32>(bytes_[7]) << 16) | (top << 24));
}

u32 MfdBlock::GetUser() const { return static_cast<u8>(bytes_[9] * 2 + bytes_[10] / 128); }

bool MfdBlock::IsCrcValid() const {
  const u16 stored = static_cast<u16>(bytes_[254] | (bytes_[255] << 8));
  return Crc16Kermit(bytes_, 254) == stored;
}

char* MfdBlock::GetDate(char* out) const { return PackedDateTime(GetDateTime()).Format(out); }
