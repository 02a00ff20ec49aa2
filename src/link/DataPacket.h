// Data packets and acknowledgements of a block transfer.
//
// Data packet (printer to library, little-endian, at most 4,102 bytes):
//
//   OFFSET  SIZE  FIELD
//   0       1     block head byte (not examined)
//   1       1     sequence number, 0 to 255, wrapping
//   2       2     u16 data length L, at most 4,096
//   4       L     data (run-length coded unless the transfer is raw)
//   4 + L   2     u16 CRC-16/KERMIT of bytes 0 .. 3 + L
//
// Acknowledgement (library to printer, 5 bytes):
//
//   OFFSET  SIZE  FIELD
//   0       1     0x02
//   1       1     ACK: the received number + 1 (mod 256); NAK: the number
//                 expected next
//   2       1     0x06 ACK or 0x15 NAK
//   3       2     u16 CRC-16/KERMIT of bytes 0 .. 2
//
// Worked example: the ACK of block 0 is 02 01 06 followed by the CRC of
// those three bytes, low byte first.
#pragma once

#include "format/Types.h"

inline constexpr u32 kPacketHeadBytes = 4;
inline constexpr u32 kMaxPacketData = 4096;
inline constexpr u32 kAckBytes = 5;

enum class PacketCheck {
  kGood,      // the CRC matches
  kTooLong,   // the length field is above 4,096 (or the packet is cut)
  kBadCrc,    // the CRC does not match
};

struct PacketView {
  u8 sequence;      // byte 1
  u16 length;       // L
  const u8* data;   // L bytes
};

// Checks the packet in buf, of which available bytes hold data. A length
// field above 4,096, or one whose data and CRC would reach past available,
// is kTooLong; otherwise the CRC decides. out is filled for kGood and
// kBadCrc.
PacketCheck CheckDataPacket(const u8* buf, u32 available, PacketView* out);

// The five bytes of an acknowledgement with code 0x06 or 0x15.
void BuildAck(u8 number, u8 code, u8 out[kAckBytes]);
