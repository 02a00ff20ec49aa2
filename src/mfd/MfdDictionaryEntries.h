// Dictionary-command entries (type 5 of the command stream) and the three
// text histories that both the section writer and the section reader keep.
//
// Four commands carry texts or amounts that repeat from document to
// document. After the entry type 5 and a 4-bit sub-kind:
//
//   sub-kind  command  payload
//   0         0x14     delta of the record time; text with history 0
//   2         0x43     text with history 1 (time = clock)
//   3         -        nothing (the record keeps only its escape byte)
//   4         0xB2     5 bits (byte 2), packed amount (bytes 4..15), 5 bits
//                      (byte 16), 1 bit: 1 = a plain text (from byte 17)
//   5         0x22     delta of the document time; text with history 2
//   6         0x22     delta of the document time; no text (length 2)
//
// Deltas count from the printer's clock, which then becomes that time. u16
// values use the length16 form (2-bit selector, then 2, 6, 8 or 16 bits).
//
// Text with history:
//
//   bits   form         followed by
//   1 1    exact repeat u16 index of the equal entry
//   1 0    difference   u16 index of the reference, u16 n, n bytes: the
//                       run-length coded byte-wise difference text - entry
//                       (modulo 256) over the entry's whole length
//   0      plain        u16 LZW bit count b, u16 coded length c, b bits of
//                       LZW output that expand to the c run-length coded
//                       bytes of the text
//
// Plain text (0xB2, no history): u16 b, u16 c, the LZW bits.
//
// TextHistory (1,030 bytes; one per text kind: 0 holds 0x14 texts, 1 holds
// 0x43 texts, 2 holds 0x22 texts):
//
//   OFFSET  SIZE  FIELD
//   0       1024  store       entries back to back, oldest first: a u16
//                             length (low byte first) and that many bytes
//   1024    2     bytesUsed   bytes of the store in use
//   1026    2     entryCount  entries stored
//   1028    2     reserved    always 0
//
// An entry's index is its place counted from the oldest (0). A text takes
// length + 2 bytes, so no text of more than 1,022 bytes is ever stored; the
// oldest entries are dropped to make room. Both sides must add the same
// texts in the same order (every text except an exact repeat) to agree on
// the indexes; the writer decides the form with FindReference, the reader
// rebuilds the text with Get or Decode and adds it with Add.
//
// Worked example: "AB" then "AC" in an empty history
//   store 02 00 41 42 02 00 41 43 ..., bytes used 8, entry count 2;
//   "AC" against entry 0 is the difference 00 01, coded as 00 01.
//
// Every length read back from the store is checked against the bytes in
// use, so a damaged copy never leads a read outside the store.
#pragma once

#include <cstddef>
#include <type_traits>

#include "format/InternalCommands.h"
#include "format/Types.h"

constexpr u8 kTextHistoryCount = 3;
constexpr u8 kHistoryTextLines = 0;  // command 0x14
constexpr u8 kHistoryText = 1;       // command 0x43
constexpr u8 kHistoryPayment = 2;    // command 0x22

// Sub-kinds of a type-5 entry (4 bits).
constexpr u8 kSubKindTextLines = 0;
constexpr u8 kSubKindText = 2;
constexpr u8 kSubKindNothing = 3;
constexpr u8 kSubKindInstallment = 4;
constexpr u8 kSubKindPaymentText = 5;
constexpr u8 kSubKindPayment = 6;

// Dictionary-command layout (command bytes counted from the ESC).
constexpr u8 kTextLinesCode = 0x14;
constexpr u8 kTextCode = 0x43;
constexpr u8 kPaymentCode = 0x22;
constexpr u8 kInstallmentCode = 0xB2;
constexpr u16 kDictionaryTextOffset = 2;      // texts of 0x14, 0x43 and 0x22
constexpr u16 kInstallmentLength = PaymentCommand::kLength;
constexpr u16 kInstallmentMethodOffset = offsetof(PaymentCommand, methodIndex);  // 5 bits coded
constexpr u16 kInstallmentAmountOffset = offsetof(PaymentCommand, amount);       // Int96
constexpr u16 kInstallmentCountOffset = offsetof(PaymentCommand, instalments);   // 5 bits coded
constexpr u16 kInstallmentTextOffset = offsetof(PaymentCommand, text);           // zero-terminated text
// The longest difference block the reader takes.
constexpr u16 kMaxDifferenceBytes = 2048;

// The sub-kind of a dictionary command, from its code and length; 0xFF for a
// code that is no dictionary command. 0x22 takes sub-kind 6 (no text) when
// its length is below 3.
u8 DictionarySubKind(u8 code, u16 length);
// The history a sub-kind uses; kTextHistoryCount for none.
u8 HistoryOfSubKind(u8 subKind);

class TextHistory {
 public:
  static constexpr u16 kStoreSize = 1024;
  // The longest text that fits (its u16 length takes two bytes).
  static constexpr u16 kMaxTextLength = kStoreSize - 2;
  // Room that FindReference's out needs: the run-length coded form of a
  // text of at most 1,024 bytes is at most 1.5 times as long.
  static constexpr u16 kCodedCapacity = 1536;

  void Clear();
  // Drops the oldest entry: the others move to the front, the freed tail is
  // zeroed. Nothing happens on an empty history.
  void DropOldest();
  // Appends a text, dropping the oldest entries until it fits; gives its
  // index (the count before the append), or -1 (nothing stored) for a text
  // longer than kMaxTextLength.
  i32 Add(const u8* text, u16 length);
  // Points at an entry's bytes inside the store; false for an index beyond
  // the entries.
  bool Get(u16 index, u8** text, u16* length);
  bool Get(u16 index, const u8** text, u16* length) const;
  u16 FreeBytes() const { return bytesUsed_ <= kStoreSize ? static_cast<u16>(kStoreSize - bytesUsed_) : 0; }
  u16 BytesUsed() const { return bytesUsed_; }
  u16 EntryCount() const { return entryCount_; }

  // out[k] = a[k] - b[k] and out[k] = a[k] + b[k], modulo 256.
  static void Subtract(u8* out, const u8* a, const u8* b, u16 n);
  static void AddBytes(u8* out, const u8* a, const u8* b, u16 n);

  // Writer side. Visits the entries from index 0: an entry equal to the
  // text gives its index at once, *outLength 0, and the history stays as
  // it is. Otherwise the smallest run-length coded difference text - entry
  // over the entries of the same length (the earlier entry on equal sizes)
  // is weighed against the coded text itself: a smaller difference gives
  // its index with the coded difference in out, anything else -1 with the
  // coded text in out; the text is then added to the history. out holds at
  // least kCodedCapacity bytes. A text longer than 1,024 bytes gives -1 and
  // *outLength 0 (no command has one).
  i16 FindReference(const u8* text, u16 length, u8* out, u16* outLength);

  // Reader side of the difference: run-length decodes dataLength bytes of
  // data and adds them byte-wise to entry index into out (room for
  // kMaxTextLength bytes). False for an entry that does not exist, data that
  // does not decode, or a decoded length other than the entry's. The history
  // does not change.
  bool Decode(i16 index, const u8* data, u16 dataLength, u8* out, u16* outLength) const;

 private:
  // Offset of the entry's length word; false when the store does not hold
  // the entry whole.
  bool Locate(u16 index, u16* offset, u16* length) const;

  u8 store_[kStoreSize] = {};  // entries back to back, oldest first
  u16 bytesUsed_ = 0;          // bytes of the store in use
  u16 entryCount_ = 0;         // entries stored
  u16 reserved_ = 0;           // always 0
};

static_assert(std::is_standard_layout_v<TextHistory>);
static_assert(std::is_trivially_copyable_v<TextHistory>);
static_assert(sizeof(TextHistory) == 1030);
