// The receipt item log: the packed items of the open receipt in a circular
// area of 6,144 bytes (see EcfState.h for the packed form).
//
// New items go in at writeOffset; when they would overrun the oldest item,
// the oldest items are dropped (oldestOffset moves on by their length). An
// item may wrap from the end of the area to its start; its length byte (item
// byte 2) then may lie at the start of the area.
//
// The offsets and length bytes are checked before use: offsets of 6,144 or
// more empty the log, an item whose length byte lies outside the lengths of
// packed items (6..71) ends every walk (and refuses an append that would have to drop it),
// and every walk is bounded by the size of the area.
#include <cstring>

#include "state/EcfState.h"

void ReceiptItemLog::Clear() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

void ReceiptItemLog::RepairOffsets() {
  if (writeOffset >= kReceiptItemLogSize || oldestOffset >= kReceiptItemLogSize) {
    writeOffset = 0;
    oldestOffset = 0;
  }
}

u8 ReceiptItemLog::LengthAt(u16 offset) const {
  return area[(offset + 2u) % kReceiptItemLogSize];
}

bool ReceiptItemLog::Append(const u8* packed) {
  RepairOffsets();
  const u16 length = packed[2];
  if (length < kMinPackedItem || length > kMaxPackedItem) return false;
  u16 written = 0;  // bytes of the item already copied
  auto copyRest = [&](u16 count) {
    std::memcpy(area + writeOffset, packed + written, count);
    written = static_cast<u16>(written + count);
    writeOffset = static_cast<u16>(writeOffset + count);
    if (writeOffset == kReceiptItemLogSize) writeOffset = 0;
  };
  auto dropOldest = [&]() -> bool {
    const u8 dropped = LengthAt(oldestOffset);
    if (dropped < kMinPackedItem || dropped > kMaxPackedItem) return false;  // damaged: no way past it
    oldestOffset = static_cast<u16>((oldestOffset + dropped) % kReceiptItemLogSize);
    return true;
  };

  for (int pass = 0; pass < 10; ++pass) {
    const u16 rest = static_cast<u16>(length - written);
    const u16 w = writeOffset;
    const u16 o = oldestOffset;
    if (w < o) {
      if (w + rest <= o) {
        copyRest(rest);
        return true;
      }
      if (!dropOldest()) return false;
    } else if (w == o && LengthAt(o) != 0) {
      if (!dropOldest()) return false;
    } else {
      // w > o, or w == o with no item there: the room runs to the end.
      if (w + rest <= kReceiptItemLogSize) {
        copyRest(rest);
        return true;
      }
      copyRest(static_cast<u16>(kReceiptItemLogSize - w));
    }
  }
  return false;
}

int ReceiptItemLog::Find(u16 n) const {
  if (writeOffset >= kReceiptItemLogSize || oldestOffset >= kReceiptItemLogSize) return -1;
  u16 pos = oldestOffset;
  if (pos == writeOffset && LengthAt(pos) == 0) return -1;
  u32 walked = 0;
  do {
    const u16 number = static_cast<u16>(area[pos] | (area[(pos + 1u) % kReceiptItemLogSize] << 8));
    if (number == n) return pos;
    const u8 length = LengthAt(pos);
    if (length < kMinPackedItem || length > kMaxPackedItem) return -1;
    walked += length;
    if (walked > kReceiptItemLogSize) return -1;
    pos = static_cast<u16>((pos + length) % kReceiptItemLogSize);
  } while (pos != writeOffset);
  return -1;
}

u16 ReceiptItemLog::CopyOut(u16 offset, u8* out) const {
  if (offset >= kReceiptItemLogSize) return 0;
  u16 length = LengthAt(offset);
  if (length > kMaxPackedItem) length = kMaxPackedItem;
  const u16 first = static_cast<u16>(length <= kReceiptItemLogSize - offset
                                         ? length
                                         : kReceiptItemLogSize - offset);
  std::memcpy(out, area + offset, first);
  std::memcpy(out + first, area, length - first);
  return length;
}
