// LZW coder with 9 to 12-bit codes; codes and table use are laid out in
// LzwCoder.h.
#include "coders/LzwCoder.h"

#include <cstring>

#include "coders/BitStream.h"

void LzwCoder::Reset() {
  // Every place unused with the other fields 0, in one pass over the table.
  for (LzwEntry& entry : table_) entry = LzwEntry{kUnused, 0, 0, 0};
  std::memset(decodeStack_, 0, sizeof(decodeStack_));
  nextCode_ = kFirstStringCode;
  codeWidth_ = kMinWidth;
  widthLimit_ = 511;
}

void LzwCoder::InitTable() {
  for (LzwEntry& entry : table_) entry.code = kUnused;
  nextCode_ = kFirstStringCode;
  codeWidth_ = kMinWidth;
  widthLimit_ = 511;
}

u16 LzwCoder::FindChild(u16 parentCode, u8 character) const {
  // Both operands are below 4,096, and so is the first place.
  i32 index = (static_cast<i32>(character) << 4) ^ parentCode;
  const i32 step = index == 0 ? 1 : kTableSize - index;
  // The step is below the prime table size, so the probes visit every place;
  // the table never holds more than 3,837 strings, so a free place exists.
  for (u16 probe = 0; probe < kTableSize; ++probe) {
    const LzwEntry& entry = table_[index];
    if (entry.code == kUnused) break;
    if (entry.parent == parentCode && entry.character == character) break;
    index -= step;
    if (index < 0) index += kTableSize;
  }
  return static_cast<u16>(index);
}

bool LzwCoder::WriteCode(BitStream& stream, u16 code) {
  return stream.WriteValue(code, static_cast<u8>(codeWidth_));
}

u16 LzwCoder::Compress(const u8* in, u16 length, u8* out, u16 outCapacity) {
  if (length == 0 || in == nullptr || out == nullptr) return 0;
  // The worst case is at most one 12-bit code per byte plus the control and
  // end codes: 2 x length + 2 bytes, whose bits must fit the 16-bit result.
  const u32 worstBytes = 2 * static_cast<u32>(length) + 2;
  if (outCapacity < worstBytes || worstBytes * 8 > 0xFFFF) return 0;
  BitStream stream;
  stream.Init(static_cast<u16>(worstBytes), out);
  bool ok = true;
  u16 current = in[0];
  for (u16 i = 1; ok && i < length; ++i) {
    const u8 c = in[i];
    const u16 place = FindChild(current, c);
    if (table_[place].code != kUnused) {
      current = table_[place].code;
      continue;
    }
    table_[place] = LzwEntry{nextCode_, current, c, 0};
    ++nextCode_;
    ok = WriteCode(stream, current);
    current = c;
    if (nextCode_ >= kCodeLimit) {
      ok = ok && WriteCode(stream, kFlushCode);
      InitTable();
    } else if (nextCode_ > widthLimit_) {
      ok = ok && WriteCode(stream, kWidenCode);
      ++codeWidth_;
      widthLimit_ = static_cast<u16>(widthLimit_ * 2 + 1);
    }
  }
  ok = ok && WriteCode(stream, current) && WriteCode(stream, kEndCode);
  // The worst case above always fits; a failed write restates that check.
  if (!ok) return 0;
  // The unused high bits of the last byte are written as 0.
  const u32 spare = stream.BitPosition() & 7;
  if (spare != 0) out[stream.BitPosition() >> 3] = static_cast<u8>(out[stream.BitPosition() >> 3] & ((1u << spare) - 1));
  return static_cast<u16>(stream.BitPosition());
}

u16 LzwCoder::DecodeString(u16 count, u16 code) {
  // Entries of the expander name earlier codes as parents, so the walk
  // always ends; the checks keep it inside the defined codes and the stack
  // whatever the table holds.
  while (code > 255) {
    if (code < kFirstStringCode || code >= nextCode_ || count >= kDecodeStackSize) return 0;
    decodeStack_[count++] = table_[code].character;
    code = table_[code].parent;
  }
  if (count >= kDecodeStackSize) return 0;
  decodeStack_[count++] = static_cast<u8>(code);
  return count;
}

CoderStatus LzwCoder::DecodeBlock(const u8* in, u16 inLength, u8* out, u16 capacity, u16* produced) {
  *produced = 0;
  BitStream stream;
  // The stream only reads from the input, and only up to its real length.
  stream.Init(in == nullptr ? 0 : inLength, const_cast<u8*>(in));
  u16 written = 0;
  bool first = true;
  u16 previous = 0;
  u8 lastCharacter = 0;
  for (;;) {
    u32 code = 0;
    if (!stream.ReadValue(&code, static_cast<u8>(codeWidth_))) {
      *produced = written;
      return CoderStatus::Truncated;
    }
    u16 count = 0;
    if (first) {
      // The first code of a call or after a flush defines nothing: a byte
      // or a string that is already defined.
      if (code > 255 && (code < kFirstStringCode || code >= nextCode_)) {
        *produced = written;
        return CoderStatus::Corrupt;
      }
      count = DecodeString(0, static_cast<u16>(code));
    } else if (code == kEndCode) {
      *produced = written;
      return CoderStatus::Ok;
    } else if (code == kFlushCode) {
      InitTable();
      first = true;
      continue;
    } else if (code == kWidenCode) {
      if (codeWidth_ >= kMaxWidth) {
        *produced = written;
        return CoderStatus::Corrupt;
      }
      ++codeWidth_;
      widthLimit_ = static_cast<u16>(widthLimit_ * 2 + 1);
      continue;
    } else {
      // Only the code about to be defined may be used before its
      // definition, and a full table must be flushed before the next one.
      if (code > nextCode_ || nextCode_ >= kCodeLimit) {
        *produced = written;
        return CoderStatus::Corrupt;
      }
      if (code == nextCode_) {
        decodeStack_[0] = lastCharacter;
        count = DecodeString(1, previous);
      } else {
        count = DecodeString(0, static_cast<u16>(code));
      }
    }
    if (count == 0) {
      *produced = written;
      return CoderStatus::Corrupt;
    }
    // The stack holds the string last byte first.
    lastCharacter = decodeStack_[count - 1];
    while (count > 0) {
      if (written >= capacity) {
        *produced = written;
        return CoderStatus::OutputFull;
      }
      out[written++] = decodeStack_[--count];
    }
    if (!first) {
      table_[nextCode_] = LzwEntry{kUnused, previous, lastCharacter, 0};
      ++nextCode_;
    }
    first = false;
    previous = static_cast<u16>(code);
  }
}

u16 LzwCoder::Expand(const u8* in, u16 inLength, u8* out, u16 maxOut) {
  u16 produced = 0;
  return DecodeBlock(in, inLength, out, maxOut, &produced) == CoderStatus::Ok ? produced : 0;
}

void LzwCoder::CopyFrom(const LzwCoder& expander) {
  Reset();
  const u16 end = expander.nextCode_ <= kCodeLimit ? expander.nextCode_ : kCodeLimit;
  for (u16 k = kFirstStringCode; k < end; ++k) {
    const LzwEntry& source = expander.table_[k];
    const u16 place = FindChild(source.parent, source.character);
    table_[place] = LzwEntry{k, source.parent, source.character, 0};
  }
  nextCode_ = end;
  codeWidth_ = expander.codeWidth_ >= kMinWidth && expander.codeWidth_ <= kMaxWidth ? expander.codeWidth_ : kMinWidth;
  widthLimit_ = 511;
  for (u16 width = kMinWidth; width < codeWidth_; ++width) widthLimit_ = static_cast<u16>(widthLimit_ * 2 + 1);
}
