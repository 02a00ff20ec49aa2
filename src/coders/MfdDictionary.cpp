// Text dictionary of the item-sale text blocks; its layout is in
// MfdDictionary.h.
#include "coders/MfdDictionary.h"

#include <cstring>

#include "format/Int96.h"

void MfdDictionary::Reset() {
  std::memset(pool_, 0xFF, sizeof(pool_));
  std::memset(entries_, 0xFF, sizeof(entries_));
  std::memset(chainHeads_, 0xFF, sizeof(chainHeads_));
  nextEntry_ = 0;
  highestEntry_ = 0;
}

u16 MfdDictionary::Hash(const u8* text, u16 length) {
  // Eight bytes at a time: the bytes added in pairs into four 16-bit lanes
  // (at most 510 each), the lanes added into the top one by a multiply (at
  // most 2,040, so no lane carries into the next).
  constexpr u64 kLowBytes = 0x00FF00FF00FF00FFull;
  constexpr u64 kLanes = 0x0001000100010001ull;
  u32 sum = 0;
  u16 i = 0;
  for (; i + 8 <= length; i = static_cast<u16>(i + 8)) {
    u64 word = 0;
    std::memcpy(&word, text + i, sizeof word);
    const u64 pairs = (word & kLowBytes) + ((word >> 8) & kLowBytes);
    sum += static_cast<u32>((pairs * kLanes) >> 48);
  }
  for (; i < length; ++i) sum += text[i];
  return static_cast<u16>(sum & 0x7FF);
}

bool MfdDictionary::IsStored(u16 index) const {
  if (index >= kEntryCount) return false;
  const U16Pair& entry = entries_[index];
  return entry.first != kNone && entry.first < entry.second && entry.second <= kPoolSize &&
         entry.Span() >= 2;
}

u16 MfdDictionary::LinkOf(u16 index) const {
  const u16 start = entries_[index].first;
  return static_cast<u16>(pool_[start] | (pool_[start + 1] << 8));
}

void MfdDictionary::SetLink(u16 index, u16 link) {
  const u16 start = entries_[index].first;
  pool_[start] = static_cast<u8>(link & 0xFF);
  pool_[start + 1] = static_cast<u8>(link >> 8);
}

bool MfdDictionary::Get(u16 index, const u8** text, u16* length) const {
  if (!IsStored(index)) return false;
  *text = pool_ + entries_[index].first + 2;
  *length = static_cast<u16>(entries_[index].Span() - 2);
  return true;
}

void MfdDictionary::Remove(u16 index) {
  if (!IsStored(index)) return;
  const U16Pair& entry = entries_[index];
  const u16 hash = Hash(pool_ + entry.first + 2, static_cast<u16>(entry.Span() - 2));
  chainHeads_[hash] = LinkOf(index);
  entries_[index].first = kNone;
}

bool MfdDictionary::Add(const u8* text, u16 length, u16* index) {
  const u32 size = static_cast<u32>(length) + 2;
  // The new item goes right after the previous entry's item.
  u32 place = nextEntry_ == 0 ? 0 : entries_[nextEntry_ - 1].second;
  u32 newEnd = place + size;
  if (newEnd > kPoolSize) {
    if (size > kPoolSize) return false;
    // Wrap: the texts at the end of the pool go, and the entry index starts
    // again at 0 with the pool.
    for (u32 i = nextEntry_; i <= highestEntry_ && i < kEntryCount; ++i) Remove(static_cast<u16>(i));
    highestEntry_ = nextEntry_ == 0 ? 0 : static_cast<u16>(nextEntry_ - 1);
    nextEntry_ = 0;
    place = 0;
    newEnd = size;
  }
  // Drop the entry taken over and every later one that the new item
  // overlaps; the first one beyond the new item ends the scan.
  Remove(nextEntry_);
  bool ranPast = true;
  for (u32 i = static_cast<u32>(nextEntry_) + 1; i <= highestEntry_ && i < kEntryCount; ++i) {
    if (entries_[i].first == kNone) continue;
    if (entries_[i].first >= newEnd) {
      ranPast = false;
      break;
    }
    Remove(static_cast<u16>(i));
  }
  if (ranPast) highestEntry_ = nextEntry_;
  pool_[place] = 0xFF;
  pool_[place + 1] = 0xFF;
  if (length != 0) std::memcpy(pool_ + place + 2, text, length);
  entries_[nextEntry_].Set(static_cast<u16>(place), static_cast<u16>(newEnd));
  if (nextEntry_ > highestEntry_) highestEntry_ = nextEntry_;
  *index = nextEntry_;
  nextEntry_ = static_cast<u16>((nextEntry_ + 1) % kEntryCount);
  return true;
}

bool MfdDictionary::FindOrAdd(const u8* text, u16 length, u16* index) {
  if (length > kMaxTextLength) {
    *index = kNone;
    return false;
  }
  const u16 hash = Hash(text, length);
  u16 last = kNone;
  u16 current = chainHeads_[hash];
  // A chain never holds more entries than the table.
  for (u16 steps = 0; current != kNone && steps < kEntryCount; ++steps) {
    if (!IsStored(current)) break;
    const U16Pair& entry = entries_[current];
    if (entry.Span() == static_cast<u32>(length) + 2 &&
        (length == 0 || std::memcmp(pool_ + entry.first + 2, text, length) == 0)) {
      *index = current;
      return true;
    }
    last = current;
    current = LinkOf(current);
  }
  u16 added = kNone;
  if (!Add(text, length, &added)) {
    *index = kNone;
    return false;
  }
  // The add may have dropped the oldest entries of this chain; when any are
  // left, the newest of them (the last visited) links to the new entry.
  if (chainHeads_[hash] != kNone && last != added && IsStored(last)) {
    SetLink(last, added);
  } else {
    chainHeads_[hash] = added;
  }
  *index = added;
  return false;
}

namespace {

// Bytes of a field up to its first NUL, at most the field's size.
u16 FieldLength(const u8* field, u16 size) {
  u16 n = 0;
  while (n < size && field[n] != 0) ++n;
  return n;
}

}  // namespace

void MfdDictionary::ItemCommandToText(const u8* command, u8* text, u16* length) {
  u16 at = 0;
  const u16 code = FieldLength(command + kCodeOffset, kCodeField);
  std::memcpy(text + at, command + kCodeOffset, code);
  at = static_cast<u16>(at + code);
  text[at++] = 0;
  const u16 description = FieldLength(command + kDescriptionOffset, kDescriptionField);
  std::memcpy(text + at, command + kDescriptionOffset, description);
  at = static_cast<u16>(at + description);
  text[at++] = 0;
  Int96 price;
  std::memcpy(&price, command + kPriceOffset, sizeof(price));
  const u32 value = price.Quotient(Int96(10)).w[0];
  const u8 n = value > 0xFFFFFF ? 4 : value > 0xFFFF ? 3 : value > 0xFF ? 2 : 1;
  text[at++] = static_cast<u8>((command[kTaxOffset] & 0x1F) | (n << 5));
  for (u8 i = 0; i < n; ++i) text[at++] = static_cast<u8>(value >> (8 * i));
  *length = at;  // at most 49 + 1 + 201 + 1 + 1 + 4 = 257 bytes
}

bool MfdDictionary::TextToItemCommand(const u8* text, u16 length, u8* command) {
  if (text == nullptr || length == 0) return false;
  const u8* end = text + length;
  const u8* codeEnd = static_cast<const u8*>(std::memchr(text, 0, length));
  if (codeEnd == nullptr) return false;
  const u8* description = codeEnd + 1;
  const u8* descriptionEnd = static_cast<const u8*>(std::memchr(description, 0, static_cast<size_t>(end - description)));
  if (descriptionEnd == nullptr || descriptionEnd + 1 >= end) return false;
  const u16 codeLength = static_cast<u16>(codeEnd - text);
  const u16 descriptionLength = static_cast<u16>(descriptionEnd - description);
  const u8 b = descriptionEnd[1];
  const u16 priceBytes = b >> 5;
  if (codeLength > kCodeField || descriptionLength > kDescriptionField ||
      static_cast<size_t>(end - (descriptionEnd + 2)) != priceBytes) {
    return false;
  }
  std::memset(command + kCodeOffset, 0, kCodeField);
  std::memcpy(command + kCodeOffset, text, codeLength);
  std::memset(command + kDescriptionOffset, 0, kDescriptionField);
  std::memcpy(command + kDescriptionOffset, description, descriptionLength);
  command[kTaxOffset] = static_cast<u8>(b & 0x1F);
  u64 value = 0;
  for (u16 i = 0; i < priceBytes; ++i) value |= static_cast<u64>(descriptionEnd[2 + i]) << (8 * i);
  // At most seven price bytes: ten times the value fits 64 bits.
  const Int96 price(static_cast<unsigned long long>(value * 10));
  std::memcpy(command + kPriceOffset, &price, sizeof(price));
  return true;
}
