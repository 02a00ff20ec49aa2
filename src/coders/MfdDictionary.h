// MfdDictionary: the texts of the recent item-sale text blocks of a section.
//
// A text block seen again is written as a 14-bit index instead of the text.
// Every section writer and reader holds one, resets it with the section and
// runs the same find-or-add on the same texts in the same order, so that an
// index written by the writer names the same text in the reader. When the
// pool or the 512 indices run out, the oldest texts are dropped first.
//
// Layout:
//
//   pool         u8[15,360]     stored items back to back:
//                                 +0  u16  chain link (next entry of the same
//                                          hash chain, low byte first;
//                                          0xFFFF = none)
//                                 +2  ...  the text bytes
//   entries      U16Pair[512]   per entry: pool offset of its item (0xFFFF =
//                               empty) and pool offset just after it; the
//                               stored size end - start is text length + 2
//   next entry   u16            entry the next text takes (0..511, then 0)
//   highest      u16            highest entry in use in this round of the pool
//   chain heads  u16[2,048]     per hash value the first (oldest) entry of
//                               its chain; 0xFFFF = empty
//
// Hash of a text: the 16-bit sum of its bytes AND 0x7FF.
//
// Invariants: entries take pool space in index order, each right after the
// previous one, and wrap to offset 0 together with the index; a chain lists
// its entries oldest first; entries leave oldest first, so a removed entry
// is always the first of its chain.
//
// Every offset and link read back from the dictionary is checked against
// the pool and the entry table before use, and chain walks are bounded by
// the number of entries, so a damaged copy (one carried over from a reader
// to a writer) cannot lead a read outside the pool.
#pragma once

#include <type_traits>

#include "format/InternalCommands.h"
#include "format/Types.h"

struct U16Pair {
  u16 first;   // pool offset where the item starts; 0xFFFF = empty
  u16 second;  // pool offset just after the item

  void Set(u16 a, u16 b) {
    first = a;
    second = b;
  }
  u16 Span() const { return static_cast<u16>(second - first); }
};
static_assert(sizeof(U16Pair) == 4);

class MfdDictionary {
 public:
  static constexpr u16 kPoolSize = 15360;
  static constexpr u16 kEntryCount = 512;
  static constexpr u16 kChainCount = 2048;
  static constexpr u16 kNone = 0xFFFF;
  // The longest text that can ever be stored (the pool less the link).
  static constexpr u16 kMaxTextLength = kPoolSize - 2;

  // Starts empty (Reset), so that no field is ever undefined.
  MfdDictionary() { Reset(); }

  // Fills pool, entries and chain heads with 0xFF; next and highest entry 0.
  void Reset();

  static u16 Hash(const u8* text, u16 length);

  // The text of a stored entry; false for an index of 512 or more or an
  // empty entry.
  bool Get(u16 index, const u8** text, u16* length) const;
  // True with the index when the same text is stored; otherwise adds it and
  // gives false with the new index (*index is 0xFFFF when the text can never
  // fit; the dictionary is then unchanged).
  bool FindOrAdd(const u8* text, u16 length, u16* index);
  // Stores a text as a new entry, dropping the entries it overlaps; false
  // when it can never fit. The entry is not linked into its chain.
  bool Add(const u8* text, u16 length, u16* index);
  // Takes a stored entry out: its chain head becomes the entry's link, and
  // the entry is marked empty.
  void Remove(u16 index);

  // The item-sale command (internal code 0xB0, bytes counted from the
  // command's first byte) and its dictionary text:
  //
  //   command bytes                text
  //   2..50    product code, NUL   code bytes, 0
  //   51..251  description, NUL    description bytes, 0
  //   252      tax index (< 32)    B = tax index | n x 32
  //   256..267 unit price (Int96)  n bytes of price / 10 (low 32 bits), low
  //                                byte first; n = 4 above 0xFFFFFF, 3 above
  //                                0xFFFF, 2 above 0xFF, else 1
  //
  // e.g. code "789", description "ARROZ", tax 3, price 12.50 (125,000):
  //   37 38 39 00 41 52 52 4F 5A 00 43 D4 30   (12,500 = 0x30D4, n = 2)
  //
  // A field without its NUL ends at the field's end (49 code bytes, 201
  // description bytes). ItemCommandToText writes at most kItemTextSize bytes.
  // TextToItemCommand gives false, writing nothing, for a text that is not
  // of this form or whose parts do not fit their fields; it writes bytes 2
  // to 267 only (the price as B / 32 bytes, up to 7, times 10).
  static constexpr u16 kItemTextSize = ItemSaleCommand::kLength;
  static constexpr u16 kCodeOffset = offsetof(ItemSaleCommand, itemCode);
  static constexpr u16 kCodeField = sizeof(ItemSaleCommand::itemCode);
  static constexpr u16 kDescriptionOffset = offsetof(ItemSaleCommand, description);
  static constexpr u16 kDescriptionField = sizeof(ItemSaleCommand::description);
  static constexpr u16 kTaxOffset = offsetof(ItemSaleCommand, totalizer);
  static constexpr u16 kPriceOffset = offsetof(ItemSaleCommand, unitPrice);
  static void ItemCommandToText(const u8* command, u8* text, u16* length);
  static bool TextToItemCommand(const u8* text, u16 length, u8* command);

  u16 NextEntry() const { return nextEntry_; }
  u16 HighestEntry() const { return highestEntry_; }
  const U16Pair& EntryAt(u16 index) const { return entries_[index % kEntryCount]; }
  u16 ChainHead(u16 hash) const { return chainHeads_[hash % kChainCount]; }

 private:
  bool IsStored(u16 index) const;
  u16 LinkOf(u16 index) const;
  void SetLink(u16 index, u16 link);

  u8 pool_[kPoolSize];                // stored items
  U16Pair entries_[kEntryCount];      // (start, end) of each entry's item
  u16 nextEntry_;                     // entry that the next text takes
  u16 highestEntry_;                  // highest entry in use in this round
  u16 chainHeads_[kChainCount];       // first entry of each hash chain
};

// Section readers and writers copy their coders whole (backups, take-over).
static_assert(std::is_trivially_copyable_v<MfdDictionary>);
