// The checked bit cursor; the bit order is laid out in BitStream.h.
#include "coders/BitStream.h"

#include <cstring>
#include <new>

BitStream::~BitStream() { Release(); }

bool BitStream::Init(u16 byteSize, u8* buffer) {
  Release();
  ownsBuffer_ = 0;
  overrun_ = 0;
  if (buffer == nullptr) {
    buffer = new (std::nothrow) u8[byteSize == 0 ? 1 : byteSize]();
    if (buffer == nullptr) {
      buffer_ = nullptr;
      currentByte_ = nullptr;
      bitCapacity_ = 0;
      byteIndex_ = 0;
      bitMask_ = 1;
      bitPosition_ = 0;
      return false;
    }
    ownsBuffer_ = 1;
  }
  buffer_ = buffer;
  bitCapacity_ = static_cast<u32>(byteSize) * 8;
  bitMask_ = 1;
  byteIndex_ = 0;
  currentByte_ = buffer_;
  bitPosition_ = 0;
  return true;
}

bool BitStream::Release() {
  if (!ownsBuffer_) return false;
  delete[] buffer_;
  buffer_ = nullptr;
  currentByte_ = nullptr;
  ownsBuffer_ = 0;
  bitCapacity_ = 0;
  return true;
}

void BitStream::Advance(u32 n) {
  bitPosition_ += n;
  byteIndex_ = static_cast<u16>(bitPosition_ >> 3);
  bitMask_ = static_cast<u8>(1u << (bitPosition_ & 7));
  currentByte_ = buffer_ + byteIndex_;
}

bool BitStream::ReadValue(u32* value, u8 bitCount) {
  if (bitCount > 32 || bitCount > BitsLeft()) return false;
  if (bitCount == 0) {
    *value = 0;
    return true;
  }
  // At most 32 bits starting anywhere in a byte span at most 5 bytes, all of
  // them inside the capacity checked above.
  const u32 first = bitPosition_ >> 3;
  const u32 last = (bitPosition_ + bitCount - 1) >> 3;
  u64 gathered = 0;
  if (first + 8 <= bitCapacity_ / 8) {
    // Eight bytes lie inside the buffer: one little-endian load.
    std::memcpy(&gathered, buffer_ + first, sizeof gathered);
  } else {
    for (u32 i = first; i <= last; ++i) gathered |= static_cast<u64>(buffer_[i]) << (8 * (i - first));
  }
  gathered >>= (bitPosition_ & 7);
  *value = static_cast<u32>(gathered & ((u64{1} << bitCount) - 1));
  Advance(bitCount);
  return true;
}

bool BitStream::WriteValue(u32 value, u8 bitCount) {
  if (bitCount > 32 || bitCount > BitsLeft()) return false;
  u32 position = bitPosition_;
  u32 remaining = bitCount;
  while (remaining > 0) {
    const u32 offset = position & 7;
    const u32 take = remaining < 8 - offset ? remaining : 8 - offset;
    const u32 mask = ((1u << take) - 1) << offset;
    u8& target = buffer_[position >> 3];
    target = static_cast<u8>((target & ~mask) | ((value << offset) & mask));
    value >>= take;
    position += take;
    remaining -= take;
  }
  Advance(bitCount);
  return true;
}

bool BitStream::MoveBits(u8* data, u32 bitCount, bool write) {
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

bool BitStream::ReadWriteBits(u8* data, u16 bitCount, bool write) {
  return MoveBits(data, bitCount, write);
}

bool BitStream::ReadWriteBytes(u8* data, u16 byteCount, bool write) {
  return MoveBits(data, static_cast<u32>(byteCount) * 8, write);
}

bool BitStream::SeekBit(u32 bitPosition) {
  if (bitPosition > bitCapacity_) return false;
  bitPosition_ = 0;
  Advance(bitPosition);
  return true;
}

bool BitStream::SeekByte(u16 byteIndex) { return SeekBit(static_cast<u32>(byteIndex) * 8); }
