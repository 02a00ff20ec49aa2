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
    if (bit) {
      *currentByte_ = static_cast<u8>(*currentByte_ | bitMask_);
    } else {
      *currentByte_ = static_cast<u8>(*currentByte_ & ~bitMask_);
    }
    Step();
    return true;
  }
  u8 ReadBit() {
    if (bitPosition_ >= bitCapacity_) {
      overrun_ = 1;
      return 0;
    }
    const u8 bit = (*currentByte_ & bitMask_) ? 0x80 : 0;
    Step();
    return bit;
  }

  // Moves bitCount bits between data and the stream. Refused whole (false,
  // nothing moved) when bitCount exceeds BitsLeft. A write takes bitCount / 8
  // whole bytes of data and then the low bitCount % 8 bits of the next byte.
  // A read fills bitCount / 8 whole bytes and, when bitCount % 8 is not 0,
  // one more byte whose low bits receive the bits read and whose high bits
  // become 0; data beyond the filled bytes is not touched.
  bool ReadWriteBits(u8* data, u16 bitCount, bool write);
  // ReadWriteBits over byteCount x 8 bits (the bit count is not truncated).
  bool ReadWriteBytes(u8* data, u16 byteCount, bool write);

  // A value of up to 32 bits, least significant bit first; refused whole
  // (false, *value untouched) when it does not fit.
  bool ReadValue(u32* value, u8 bitCount);
  bool WriteValue(u32 value, u8 bitCount);

  // Puts the cursor at a bit position, or at bit 0 of byte byteIndex; false
  // (cursor unchanged) when that is beyond the end of the buffer. Seeking to
  // the very end is allowed. A stream laid over a copy of its bytes goes on
  // from where the original stood with Init and SeekBit.
  bool SeekBit(u32 bitPosition);
  bool SeekByte(u16 byteIndex);

  u8* Buffer() const { return buffer_; }
  u16 ByteIndex() const { return byteIndex_; }
  u32 BitCapacity() const { return bitCapacity_; }
  u32 BitPosition() const { return bitPosition_; }
  bool OwnsBuffer() const { return ownsBuffer_ != 0; }
  // A single bit was read or written past the end since Init.
  bool Overrun() const { return overrun_ != 0; }

 private:
  void Step() {
    ++bitPosition_;
    if (bitMask_ == 0x80) {
      bitMask_ = 1;
      ++byteIndex_;
      ++currentByte_;
    } else {
      bitMask_ = static_cast<u8>(bitMask_ << 1);
    }
  }
  // Moves the cursor on by n bits (already checked against the capacity).
  void Advance(u32 n);
  bool MoveBits(u8* data, u32 bitCount, bool write);

  u8* buffer_ = nullptr;       // the bytes; owned or borrowed
  u16 byteIndex_ = 0;          // index of the current byte
  u8 bitMask_ = 1;             // mask of the current bit: 1, 2, 4 ... 128
  u32 bitCapacity_ = 0;        // 8 x the buffer size in bytes
  u8* currentByte_ = nullptr;  // buffer + byte index
  u8 ownsBuffer_ = 0;          // 1 when Init allocated the buffer
  u32 bitPosition_ = 0;        // bits read or written so far
  u8 overrun_ = 0;             // 1 once a single bit met the end
};
