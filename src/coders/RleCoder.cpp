// Run-length coder with the escape byte 0xFE; the format is laid out in
// RleCoder.h.
#include "coders/RleCoder.h"

#include <bit>
#include <cstring>

u16 CountRun(const u8* data, u8 value, u16 limit) {
  u16 count = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: the first byte that differs is the lowest
    // non-zero byte of the word XOR the value in every byte.
    const u64 pattern = 0x0101010101010101ull * value;
    for (; count + 8 <= limit; count = static_cast<u16>(count + 8)) {
      u64 word = 0;
      std::memcpy(&word, data + count, sizeof word);
      if (const u64 differs = word ^ pattern; differs != 0)
        return static_cast<u16>(count + std::countr_zero(differs) / 8);
    }
  }
  while (count < limit && data[count] == value) ++count;
  return count;
}

void RleCoder::SetOutput(u8* buffer, u16 capacity) {
  output_ = buffer;
  outputPosition_ = 0;
  outputCapacity_ = capacity;
  state_ = 0;
  overflow_ = 0;
}

void RleCoder::SetInput(const u8* data, u16 length) {
  input_ = data;
  inputLength_ = data == nullptr ? 0 : length;
  inputPosition_ = 0;
}

bool RleCoder::RestoreState(u16 state) {
  if (state > kDecodeCopies) return false;
  state_ = state;
  return true;
}

// ---------------------------------------------------------------- encoder

bool RleCoder::Put(const u8* bytes, u16 count) {
  // Without a capacity the output position's own range is the limit.
  const u32 limit = outputCapacity_ != 0 ? outputCapacity_ : 0xFFFF;
  if (output_ == nullptr || static_cast<u32>(outputPosition_) + count > limit) {
    overflow_ = 1;
    return false;
  }
  std::memcpy(output_ + outputPosition_, bytes, count);
  outputPosition_ = static_cast<u16>(outputPosition_ + count);
  return true;
}

// A run of `value` repeated `count` times beyond its first occurrence.
bool RleCoder::PutRun(u8 value, u16 count) {
  if (count >= 254) {
    const u8 coded[5] = {kEscape, 0x00, static_cast<u8>(count & 0xFF), static_cast<u8>(count >> 8), value};
    return Put(coded, 5);
  }
  if (count >= 2 || (value == kEscape && count == 1)) {
    const u8 coded[3] = {kEscape, static_cast<u8>(count), value};
    return Put(coded, 3);
  }
  if (value == kEscape) {  // count 0
    const u8 coded[2] = {kEscape, kEscape};
    return Put(coded, 2);
  }
  const u8 coded[2] = {value, value};
  return Put(coded, static_cast<u16>(count + 1));
}

bool RleCoder::Encode(const u8* data, u16 length, u16 maxRun) {
  if (length == 0) return overflow_ == 0;
  u32 i = 0;
  if (state_ != kEncodePending) {
    runByte_ = data[0];
    runCount_ = 0;
    state_ = kEncodePending;
    i = 1;
  }
  while (i < length) {
    const u8 c = data[i];
    if (c == runByte_) {
      // runCount_ is below maxRun here (a run that reached it was written),
      // unless maxRun was lowered since the last call.
      ++runCount_;
      ++i;
      const u32 room = runCount_ < maxRun ? static_cast<u32>(maxRun - runCount_) : 0;
      const u32 available = length - i;
      const u16 more = CountRun(data + i, c, static_cast<u16>(room < available ? room : available));
      runCount_ = static_cast<u16>(runCount_ + more);
      i += more;
      if (runCount_ >= maxRun) {
        // A full run is always written in the long form.
        const u8 coded[5] = {kEscape, 0x00, static_cast<u8>(runCount_ & 0xFF), static_cast<u8>(runCount_ >> 8), c};
        Put(coded, 5);
        if (i < length) {
          runByte_ = data[i];
          runCount_ = 0;
          ++i;
        } else {
          state_ = kEncodeIdle;
        }
      }
    } else {
      PutRun(runByte_, runCount_);
      // A literal stretch (bytes other than the escape, each different from
      // the next) is copied in one move; the pending run starts at its end.
      u32 k = i;
      while (k + 1 < length && data[k] != kEscape && data[k] != data[k + 1]) ++k;
      if (k > i) Put(data + i, static_cast<u16>(k - i));
      runByte_ = data[k];
      runCount_ = 0;
      i = k + 1;
    }
  }
  return overflow_ == 0;
}

bool RleCoder::Flush() {
  if (state_ == kEncodePending) PutRun(runByte_, runCount_);
  state_ = kEncodeIdle;
  runCount_ = 0;
  return overflow_ == 0;
}

// ---------------------------------------------------------------- decoder

bool RleCoder::Decode(bool resetOutput) {
  if (inputPosition_ >= inputLength_ && state_ != kDecodeCopies) return false;
  if (resetOutput) outputPosition_ = 0;
  // No room: nothing is consumed and nothing written.
  if (output_ == nullptr || outputPosition_ >= outputCapacity_) return false;
  for (;;) {
    if (state_ == kDecodeCopies) {
      const u16 room = static_cast<u16>(outputCapacity_ - outputPosition_);
      const u16 copies = runCount_ <= room ? runCount_ : room;
      std::memset(output_ + outputPosition_, runByte_, copies);
      outputPosition_ = static_cast<u16>(outputPosition_ + copies);
      runCount_ = static_cast<u16>(runCount_ - copies);
      if (runCount_ == 0) state_ = kDecodePlain;
    } else if (state_ == kDecodePlain && input_[inputPosition_] != kEscape) {
      // Plain bytes up to the next escape byte, the end of the input or the
      // end of the room, whichever comes first: the steps below one by one.
      const u16 inputLeft = static_cast<u16>(inputLength_ - inputPosition_);
      const u16 room = static_cast<u16>(outputCapacity_ - outputPosition_);
      const u16 limit = inputLeft < room ? inputLeft : room;
      const u8* from = input_ + inputPosition_;
      u8* to = output_ + outputPosition_;
      const void* escape = std::memchr(from, kEscape, limit);
      const u16 count = escape == nullptr ? limit : static_cast<u16>(static_cast<const u8*>(escape) - from);
      std::memcpy(to, from, count);
      inputPosition_ = static_cast<u16>(inputPosition_ + count);
      outputPosition_ = static_cast<u16>(outputPosition_ + count);
    } else {
      const u8 b = input_[inputPosition_++];
      switch (state_) {
        case kDecodePlain:
          if (b == kEscape) {
            state_ = kDecodeEscape;
          } else {
            output_[outputPosition_++] = b;
          }
          break;
        case kDecodeEscape:
          if (b == 0x00) {
            state_ = kDecodeCountLow;
          } else if (b == kEscape) {
            output_[outputPosition_++] = kEscape;
            state_ = kDecodePlain;
          } else {
            runCount_ = b;
            state_ = kDecodeRunByte;
          }
          break;
        case kDecodeCountLow:
          runCount_ = b;
          state_ = kDecodeCountHigh;
          break;
        case kDecodeCountHigh:
          runCount_ = static_cast<u16>(runCount_ | (b << 8));
          state_ = kDecodeRunByte;
          break;
        default:  // kDecodeRunByte
          runByte_ = b;
          output_[outputPosition_++] = b;
          // A long count of 0 is one copy in all: nothing stays pending.
          state_ = runCount_ != 0 ? kDecodeCopies : kDecodePlain;
          break;
      }
    }
    // Every step above writes at most the room that was left, so the output
    // never passes its capacity. Pending copies need no input: they are
    // produced before the call stops for want of input.
    if (outputPosition_ >= outputCapacity_) break;
    if (inputPosition_ >= inputLength_ && state_ != kDecodeCopies) break;
  }
  return true;
}

CoderStatus RleCoder::DecodeBlock(const u8* in, u16 inLength, u8* out, u16 capacity, u16* produced) {
  SetOutput(out, capacity);
  SetInput(in, inLength);
  runCount_ = 0;
  while (Decode(false)) {
  }
  *produced = outputPosition_;
  CoderStatus status = CoderStatus::Ok;
  if (!InputUsedUp() || state_ == kDecodeCopies) {
    status = CoderStatus::OutputFull;
  } else if (state_ != kDecodePlain) {
    status = CoderStatus::Truncated;
  }
  state_ = kDecodePlain;
  runCount_ = 0;
  return status;
}
