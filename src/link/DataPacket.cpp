// Data packets and acknowledgements (DataPacket.h).
#include "link/DataPacket.h"

#include "format/Checksums.h"

// The length is checked before any byte past the head is read, so both CRC bytes lie within
// available: with L = 0 they are bytes 4 and 5, and 6 bytes must be there.
PacketCheck CheckDataPacket(const u8* buf, u32 available, PacketView* out) {
  if (buf == nullptr || available < kPacketHeadBytes) return PacketCheck::kTooLong;
  const u32 length = static_cast<u32>(buf[2]) | (static_cast<u32>(buf[3]) << 8);
  if (length > kMaxPacketData || kPacketHeadBytes + length + 2 > available) return PacketCheck::kTooLong;
  PacketView view{buf[1], static_cast<u16>(length), buf + kPacketHeadBytes};
  // The view points into buf, so its data lasts only until the caller puts the next packet there.
  if (out != nullptr) *out = view;
  const u16 stored = static_cast<u16>(buf[kPacketHeadBytes + length] |
                                      (buf[kPacketHeadBytes + length + 1] << 8));
  return Crc16Kermit(buf, kPacketHeadBytes + length) == stored ? PacketCheck::kGood
                                                                : PacketCheck::kBadCrc;
}

void BuildAck(u8 number, u8 code, u8 out[kAckBytes]) {
  out[0] = 0x02;
  out[1] = number;
  out[2] = code;
  // The three bytes must be in place before the CRC is taken over them.
  const u16 crc = Crc16Kermit(out, 3);
  out[3] = static_cast<u8>(crc & 0xFF);
  out[4] = static_cast<u8>(crc >> 8);
}
