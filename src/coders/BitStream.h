// BitStream: the checked bit cursor of the section coders.
//
// Bits are moved least significant bit first. The first bit of the stream is
// bit 0 (mask 1) of byte 0, the eighth bit 7 of byte 0, the ninth bit 0 of
// byte 1. A value of n bits occupies the next n stream bits in the order
// bit 0, bit 1 ... bit n-1 of the value, the value's bytes taken low byte
// first:
//
//   write the 12-bit value 0x0ABC into an empty stream
//     byte 0 = 0xBC              (value bits 0..7)
//     byte 1 = 0x?A              (value bits 8..11 in the low nibble)
//   read 3 bits from a stream whose first byte is 0xFD (1111 1101)
//     bits read 1, 0, 1          -> value 0x05
//
// Every read and write is checked against the bit capacity (8 x the buffer
// size): a multi-bit read or write that does not fit is refused whole and
// leaves the stream as it was; a single bit past the end reads as 0, writes
// nothing, and raises the sticky overrun flag. Nothing here reads or writes a
// byte outside the buffer given to Init.
//
// A stream either borrows the caller's buffer or owns one that Init
// allocated (zero-filled); an owned buffer is freed by Release or by the
// destructor. Streams are not copyable.
#pragma once

#include <cstring>

#include "format/Types.h"

class BitStream {
 public:
  BitStream() = default;
  ~BitStream();
  BitStream(const BitStream&) = delete;
  BitStream& operator=(const BitStream&) = delete;

  // With a buffer: borrows it. Without (null): allocates byteSize zeroed
  // bytes and owns them; false when the allocation fails (the stream then has
  // no buffer and a capacity of 0). Either way the cursor is at bit 0.
  bool Init(u16 byteSize, u8* buffer);
  // Frees an owned buffer (true); a borrowed one is left alone (false).
  bool Release();

  u32 BitsLeft() const { return bitCapacity_ - bitPosition_; }
  // Bits read or written so far, rounded up to whole bytes.
  u16 BytesUsed() const { return static_cast<u16>((bitPosition_ + 7) / 8); }

  // Single bits. WriteBit gives false (and writes nothing) at the end of the
  // capacity; ReadBit gives 0x80 for a set bit, 0 for a clear one or past the
  // end. Both raise the overrun flag when they meet the end.
  bool WriteBit(u8 bit) {
    if (bitPosition_ >= bitCapacity_) {
      overrun_ = 1;
      return false;
    }
    u8& target = buffer_[bitPosition_ >> 3];
    const u8 mask = static_cast<u8>(1u << (bitPosition_ & 7));
    target = static_cast<u8>(bit ? target | mask : target & ~mask);
    ++bitPosition_;
    return true;
  }
  u8 ReadBit() {
    if (bitPosition_ >= bitCapacity_) {
      overrun_ = 1;
      return 0;
    }
    const u8 bit = ((buffer_[bitPosition_ >> 3] >> (bitPosition_ & 7)) & 1) ? 0x80 : 0;
    ++bitPosition_;
    return bit;
  }

  // Moves bitCount bits between data and the stream. Refused whole (false,
  // nothing moved) when bitCount exceeds BitsLeft. A write takes bitCount / 8
  // whole bytes of data and then the low bitCount % 8 bits of the next byte.
  // A read fills bitCount / 8 whole bytes and, when bitCount % 8 is not 0,
  // one more byte whose low bits receive the bits read and whose high bits
  // become 0; data beyond the filled bytes is not touched.
  // Reads of up to 32 bits take the value read and lay it out low byte
  // first, which is the same bytes.
  bool ReadWriteBits(u8* data, u16 bitCount, bool write) {
    if (write || bitCount > 32) return MoveBits(data, bitCount, write);
    u32 value = 0;
    if (!ReadValue(&value, static_cast<u8>(bitCount))) return false;
    for (u32 i = 0; i * 8 < bitCount; ++i) data[i] = static_cast<u8>(value >> (8 * i));
    return true;
  }
  // ReadWriteBits over byteCount x 8 bits (the bit count is not truncated).
  bool ReadWriteBytes(u8* data, u16 byteCount, bool write);

  // A value of up to 32 bits, least significant bit first; refused whole
  // (false, *value untouched) when it does not fit.
  bool ReadValue(u32* value, u8 bitCount) {
    if (bitCount > 32 || bitCount > BitsLeft()) return false;
    const u32 first = bitPosition_ >> 3;
    u64 gathered = 0;
    if (first + 8 <= bitCapacity_ / 8) {
      // Eight bytes lie inside the buffer: one little-endian load.
      std::memcpy(&gathered, buffer_ + first, sizeof gathered);
    } else {
      // At most 32 bits from anywhere in a byte span at most 5 bytes, all of
      // them inside the capacity checked above.
      gathered = GatherBytes(first, (bitPosition_ + bitCount + 7) >> 3);
    }
    gathered >>= (bitPosition_ & 7);
    *value = static_cast<u32>(gathered & ((u64{1} << bitCount) - 1));
    Advance(bitCount);
    return true;
  }
  bool WriteValue(u32 value, u8 bitCount);

  // The stream's next bits without moving the cursor, the next bit in bit 0:
  // the lowest min(57, BitsLeft()) bits are the stream's, bits past the end
  // of the buffer read as 0. Reads no byte outside the buffer.
  u64 PeekBits() const {
    const u32 first = bitPosition_ >> 3;
    u64 gathered = 0;
    if (first + 8 <= bitCapacity_ / 8) {
      std::memcpy(&gathered, buffer_ + first, sizeof gathered);
    } else {
      gathered = GatherBytes(first, bitCapacity_ / 8);
    }
    return gathered >> (bitPosition_ & 7);
  }
  // Moves the cursor on by n bits; refused (false, cursor unchanged) when
  // n exceeds BitsLeft.
  bool SkipBits(u32 n) {
    if (n > BitsLeft()) return false;
    Advance(n);
    return true;
  }

  // Puts the cursor at a bit position, or at bit 0 of byte byteIndex; false
  // (cursor unchanged) when that is beyond the end of the buffer. Seeking to
  // the very end is allowed. A stream laid over a copy of its bytes goes on
  // from where the original stood with Init and SeekBit.
  bool SeekBit(u32 bitPosition);
  bool SeekByte(u16 byteIndex);

  u8* Buffer() const { return buffer_; }
  u16 ByteIndex() const { return static_cast<u16>(bitPosition_ >> 3); }
  u32 BitCapacity() const { return bitCapacity_; }
  u32 BitPosition() const { return bitPosition_; }
  bool OwnsBuffer() const { return ownsBuffer_ != 0; }
  // A single bit was read or written past the end since Init.
  bool Overrun() const { return overrun_ != 0; }

 private:
  // Moves the cursor on by n bits (already checked against the capacity).
  void Advance(u32 n) { bitPosition_ += n; }
  bool MoveBits(u8* data, u32 bitCount, bool write);
  // Bytes first .. end - 1 (at most 8, inside the buffer), the first in the
  // low byte.
  u64 GatherBytes(u32 first, u32 end) const;

  u8* buffer_ = nullptr;       // the bytes; owned or borrowed
  u32 bitCapacity_ = 0;        // 8 x the buffer size in bytes
  u32 bitPosition_ = 0;        // bits read or written so far; the current
                               // bit is bit position % 8 of byte position / 8
  u8 ownsBuffer_ = 0;          // 1 when Init allocated the buffer
  u8 overrun_ = 0;             // 1 once a single bit met the end
};
