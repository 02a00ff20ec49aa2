// The checked bit cursor; the bit order is laid out in BitStream.h.
#include "coders/BitStream.h"

#include <cstring>
#include <new>

BitStream::~BitStream() { Release(); }

// The old buffer is released before the new one is adopted, so a stream can be initialised again
// without leaking; the caller must not pass in the buffer this stream owns.
bool BitStream::Init(u16 byteSize, u8* buffer) {
  Release();
  ownsBuffer_ = 0;
  overrun_ = 0;
  if (buffer == nullptr) {
    // A size of 0 still allocates one byte, so the pointer is valid while the capacity stays 0.
    buffer = new (std::nothrow) u8[byteSize == 0 ? 1 : byteSize]();
    if (buffer == nullptr) {
      buffer_ = nullptr;
      bitCapacity_ = 0;
      bitPosition_ = 0;
      return false;
    }
    ownsBuffer_ = 1;
  }
  buffer_ = buffer;
  bitCapacity_ = static_cast<u32>(byteSize) * 8;
  bitPosition_ = 0;
  return true;
}

bool BitStream::Release() {
  if (!ownsBuffer_) return false;
  delete[] buffer_;
  buffer_ = nullptr;
  ownsBuffer_ = 0;
  bitCapacity_ = 0;
  return true;
}

// The range must not exceed eight bytes, or the shift would reach the width of u64. Bytes BC 0A
// give 0x0ABC.
u64 BitStream::GatherBytes(u32 first, u32 end) const {
  u64 gathered = 0;
  for (u32 i = first; i < end; ++i) gathered |= static_cast<u64>(buffer_[i]) << (8 * (i - first));
  return gathered;
}

bool BitStream::WriteValue(u32 value, u8 bitCount) {
  if (bitCount > 32 || bitCount > BitsLeft()) return false;
  u32 position = bitPosition_;
  u32 remaining = bitCount;
  while (remaining > 0) {
    const u32 offset = position & 7;
    const u32 take = remaining < 8 - offset ? remaining : 8 - offset;
    // Each pass stops at a byte boundary: 12 bits from bit position 5 go as 3, 8 and 1 bits, with
    // masks E0, FF and 01.
    const u32 mask = ((1u << take) - 1) << offset;
    u8& target = buffer_[position >> 3];
    // Only the masked bits change, so neighbouring bits already in the byte survive.
    target = static_cast<u8>((target & ~mask) | ((value << offset) & mask));
    value >>= take;
    position += take;
    remaining -= take;
  }
  Advance(bitCount);
  return true;
}

bool BitStream::MoveBits(u8* data, u32 bitCount, bool write) {
  // This check covers the whole move, which is why the results of the smaller reads and writes
  // below can be ignored.
  if (bitCount > BitsLeft()) return false;
  const u32 wholeBytes = bitCount / 8;
  const u32 partialBits = bitCount % 8;
  if ((bitPosition_ & 7) == 0) {
    // Byte-aligned: whole bytes move as they are.
    if (wholeBytes == 0) {
      // nothing to copy
    } else if (write) {
      std::memcpy(buffer_ + (bitPosition_ >> 3), data, wholeBytes);
    } else {
      std::memcpy(data, buffer_ + (bitPosition_ >> 3), wholeBytes);
    }
    Advance(wholeBytes * 8);
  } else if (!write) {
    // Each whole byte from the two stream bytes it straddles; the last one
    // read lies inside the capacity checked above.
    const u32 shift = bitPosition_ & 7;
    const u8* from = buffer_ + (bitPosition_ >> 3);
    for (u32 i = 0; i < wholeBytes; ++i) {
      // With shift 3, the upper five bits of one byte become the low bits and the lower three of
      // the next go on top.
      data[i] = static_cast<u8>((from[i] >> shift) | (from[i + 1] << (8 - shift)));
    }
    Advance(wholeBytes * 8);
  } else {
    for (u32 i = 0; i < wholeBytes; ++i) WriteValue(data[i], 8);
  }
  if (partialBits != 0) {
    if (write) {
      WriteValue(data[wholeBytes], static_cast<u8>(partialBits));
    } else {
      u32 bits = 0;
      ReadValue(&bits, static_cast<u8>(partialBits));
      data[wholeBytes] = static_cast<u8>(bits);
    }
  }
  return true;
}

bool BitStream::ReadWriteBytes(u8* data, u16 byteCount, bool write) {
  return MoveBits(data, static_cast<u32>(byteCount) * 8, write);
}

bool BitStream::SeekBit(u32 bitPosition) {
  if (bitPosition > bitCapacity_) return false;
  // Advance is relative, so the cursor returns to 0 first.
  bitPosition_ = 0;
  Advance(bitPosition);
  return true;
}

bool BitStream::SeekByte(u16 byteIndex) { return SeekBit(static_cast<u32>(byteIndex) * 8); }
