// Text histories and the reading side of the dictionary-command entries;
// the formats are laid out in MfdDictionaryEntries.h.
#include "mfd/MfdDictionaryEntries.h"

#include <cstring>
#include <memory>
#include <new>

#include "mfd/MfdSectionReader.h"
#include "coders/RleCoder.h"

namespace {

// The caller must have checked that both length bytes lie inside the used part of the store.
// Reading byte by byte also serves entries that start at an odd offset.
u16 LengthAt(const u8* store, u16 offset) {
  return static_cast<u16>(store[offset] | static_cast<u16>(store[offset + 1]) << 8);
}

// Run-length codes n bytes (n at most 1,024) into out (kCodedCapacity
// bytes) and gives the coded size.
u16 CodeBytes(const u8* data, u16 n, u8* out) {
  // A fresh coder for each call makes the size depend on these bytes alone, so FindReference can
  // compare sizes from separate calls.
  RleCoder coder;
  coder.SetOutput(out, TextHistory::kCodedCapacity);
  coder.Encode(data, n, 0xFFFF);
  coder.Flush();
  return coder.OutputPosition();
}

}  // namespace

// The length matters only for a payment: one of 2 bytes has no text, one of 3 or more does. 0xFF
// says the code is not a dictionary command.
u8 DictionarySubKind(u8 code, u16 length) {
  switch (code) {
    case kTextLinesCode: return kSubKindTextLines;
    case kTextCode: return kSubKindText;
    case kInstallmentCode: return kSubKindInstallment;
    case kPaymentCode: return length < 3 ? kSubKindPayment : kSubKindPaymentText;
    default: return 0xFF;
  }
}

// kTextHistoryCount stands for "no history" and is one past the last valid index, so a caller must
// test for it before indexing. Plain payments and installments get it.
u8 HistoryOfSubKind(u8 subKind) {
  switch (subKind) {
    case kSubKindTextLines: return kHistoryTextLines;
    case kSubKindText: return kHistoryText;
    case kSubKindPaymentText: return kHistoryPayment;
    default: return kTextHistoryCount;
  }
}

// ------------------------------------------------------------ TextHistory

void TextHistory::Clear() {
  // Zeroes the bytes as well as the counts. DropOldest does the same with the room it frees, so
  // the store past bytesUsed_ stays 0.
  std::memset(store_, 0, sizeof store_);
  bytesUsed_ = 0;
  entryCount_ = 0;
  reserved_ = 0;
}

// There is no table of offsets: the entries lie back to back, a 2-byte length and then the text,
// and are walked from the oldest. With texts of 5 and 3 bytes, entry 0 is at offset 0, entry 1 at
// 7, and the next would be at 12.
bool TextHistory::Locate(u16 index, u16* offset, u16* length) const {
  if (index >= entryCount_ || bytesUsed_ > kStoreSize) return false;
  u32 at = 0;
  for (u16 i = 0;; ++i) {
    // Both the length bytes and the text they announce must end inside the used bytes, so a
    // damaged length gives false instead of a read past the data. The 32-bit offset keeps these
    // sums from wrapping.
    if (at + 2 > bytesUsed_) return false;
    const u16 n = LengthAt(store_, static_cast<u16>(at));
    if (at + 2 + n > bytesUsed_) return false;
    if (i == index) {
      *offset = static_cast<u16>(at);
      *length = n;
      return true;
    }
    at += 2u + n;
  }
}

// Removes entry 0 and closes the gap, so the index of each remaining entry falls by one. Writer
// and reader stay in step only if they drop at the same points, which follows when both add the
// same texts in the same order.
void TextHistory::DropOldest() {
  if (entryCount_ == 0) {
    if (bytesUsed_ != 0) Clear();
    return;
  }
  u16 offset = 0;
  u16 length = 0;
  if (!Locate(0, &offset, &length)) {
    Clear();  // a damaged store: start again
    return;
  }
  const u16 size = static_cast<u16>(length + 2);
  // The regions overlap, hence memmove. With 12 bytes in use and a first text of 5 bytes, size is
  // 7: the last 5 bytes move to the front and bytes 5..11 are zeroed.
  std::memmove(store_, store_ + size, bytesUsed_ - size);
  std::memset(store_ + bytesUsed_ - size, 0, size);
  bytesUsed_ = static_cast<u16>(bytesUsed_ - size);
  --entryCount_;
}

// Appends the text as the newest entry, dropping old ones until it and its 2 length bytes fit, and
// gives its index, or -1 for a text that is too long. Equal texts are not looked for here. The
// text must not point into the store, because dropping moves the bytes.
i32 TextHistory::Add(const u8* text, u16 length) {
  if (length > kMaxTextLength) return -1;
  if (bytesUsed_ > kStoreSize) Clear();
  while (FreeBytes() < length + 2 && entryCount_ > 0) DropOldest();
  if (FreeBytes() < length + 2) Clear();  // bytes in use without entries: damaged
  store_[bytesUsed_] = static_cast<u8>(length & 0xFF);
  store_[bytesUsed_ + 1] = static_cast<u8>(length >> 8);
  if (length != 0) std::memcpy(store_ + bytesUsed_ + 2, text, length);
  bytesUsed_ = static_cast<u16>(bytesUsed_ + length + 2);
  // Gives the count before the increment, which is the index of the entry just added.
  return entryCount_++;
}

// The pointer leads into the store itself and is good only until the next Add, DropOldest or
// Clear.
bool TextHistory::Get(u16 index, const u8** text, u16* length) const {
  u16 offset = 0;
  u16 n = 0;
  if (!Locate(index, &offset, &n)) return false;
  *text = store_ + offset + 2;
  *length = n;
  return true;
}

// Uses the const lookup, then turns the found position into an offset to reach the same byte
// through the writable store.
bool TextHistory::Get(u16 index, u8** text, u16* length) {
  const u8* found = nullptr;
  if (!static_cast<const TextHistory*>(this)->Get(index, &found, length)) return false;
  *text = store_ + (found - store_);
  return true;
}

// Differences wrap modulo 256 and AddBytes undoes them exactly: 3 - 5 gives 254, and 254 + 5 gives
// 3 again. Similar texts leave mostly zero bytes, which run-length code well.
void TextHistory::Subtract(u8* out, const u8* a, const u8* b, u16 n) {
  for (u16 k = 0; k < n; ++k) out[k] = static_cast<u8>(a[k] - b[k]);
}

// The output may be the same buffer as an input, as in Decode, since each byte is read before its
// own place is written.
void TextHistory::AddBytes(u8* out, const u8* a, const u8* b, u16 n) {
  for (u16 k = 0; k < n; ++k) out[k] = static_cast<u8>(a[k] + b[k]);
}

// Has three outcomes. An equal text gives its index and an output length of 0. A similar one gives
// its index and the coded difference. Otherwise the result is -1 with the text itself coded. The
// text joins the history in the last two cases only.
i16 TextHistory::FindReference(const u8* text, u16 length, u8* out, u16* outLength) {
  *outLength = 0;
  if (length > kStoreSize) return -1;
  u8 difference[kStoreSize];
  u8 coded[kCodedCapacity];
  i16 best = -1;
  u16 bestSize = 0;
  if (bytesUsed_ > kStoreSize) Clear();
  u32 at = 0;
  for (u16 i = 0; i < entryCount_; ++i) {
    if (at + 2 > bytesUsed_) break;
    const u16 n = LengthAt(store_, static_cast<u16>(at));
    if (at + 2 + n > bytesUsed_) break;
    const u8* entry = store_ + at + 2;
    // A difference is taken byte against byte, so only entries of the same length can serve.
    if (n == length) {
      // Returns before Add, so a repeated text neither takes room nor shifts the indexes. The
      // reader's repeat branch leaves its history alone too.
      if (std::memcmp(entry, text, n) == 0) return static_cast<i16>(i);
      Subtract(difference, text, entry, n);
      const u16 size = CodeBytes(difference, n, coded);
      // On equal sizes the older entry stays chosen, as only a smaller one replaces it.
      if (best < 0 || size < bestSize) {
        best = static_cast<i16>(i);
        bestSize = size;
        std::memcpy(out, coded, size);
      }
    }
    at += 2u + n;
  }
  const u16 plainSize = CodeBytes(text, length, coded);
  i16 result = -1;
  // The reference must be strictly smaller than the plain form: 40 bytes against 40 is sent plain.
  if (best >= 0 && bestSize < plainSize) {
    *outLength = bestSize;
    result = best;
  } else {
    std::memcpy(out, coded, plainSize);
    *outLength = plainSize;
  }
  // Add comes after the search because it may drop entries: the index returned counts the history
  // as it was before. The reader likewise looks the entry up before it adds.
  Add(text, length);
  return result;
}

// Reverses FindReference: expands the difference and adds the entry to it. The output buffer must
// hold kMaxTextLength bytes whatever the text's length, because the expansion is bounded by that
// alone. A negative index, the mark for "no reference", is refused.
bool TextHistory::Decode(i16 index, const u8* data, u16 dataLength, u8* out, u16* outLength) const {
  *outLength = 0;
  if (index < 0) return false;
  const u8* entry = nullptr;
  u16 length = 0;
  if (!Get(static_cast<u16>(index), &entry, &length)) return false;
  RleCoder coder;
  u16 produced = 0;
  if (coder.DecodeBlock(data, dataLength, out, kMaxTextLength, &produced) != CoderStatus::Ok) return false;
  // The difference covers the entry whole: a shorter or longer one is
  // damaged data, not a text.
  if (produced != length) return false;
  AddBytes(out, out, entry, length);
  *outLength = length;
  return true;
}

// ------------------------------------------------------------ reader side

u32 MfdSectionReader::DecodePlainText(u8* out, u16 capacity, u16 codedLength, u16 bitCount, u16* length) {
  *length = 0;
  // The coded form of a text that fits the command is at most 1.5 times as
  // long as the text.
  if (codedLength > TextHistory::kCodedCapacity) return kStreamBadText;
  // The extra byte takes a last partial group of bits: 17 bits need 3 bytes. 65,535 bits give
  // 8,191 + 1 bytes. The buffer starts zeroed, so bits past the count are 0.
  const u32 bufferBytes = static_cast<u32>(bitCount) / 8 + 1;  // at most 8,192
  std::unique_ptr<u8[]> bits(new (std::nothrow) u8[bufferBytes]());
  if (!bits) return kStreamBadText;
  // A result other than kStreamCommand is handed on as it is, so the caller can tell a stream that
  // stopped from a bad text.
  const u32 result = ReadBits(bits.get(), bitCount);
  if (result != kStreamCommand) return result;
  // An empty text must have both counts 0; bits without any coded bytes are refused.
  if (codedLength == 0) return bitCount == 0 ? kStreamCommand : kStreamBadText;
  u8 coded[TextHistory::kCodedCapacity];
  // The two codings come off in turn, LZW first and then run-length. The expansion must give
  // exactly the announced size; a shorter result is refused.
  if (lzw_.Expand(bits.get(), static_cast<u16>(bufferBytes), coded, codedLength) != codedLength) return kStreamBadText;
  RleCoder coder;
  u16 produced = 0;
  if (coder.DecodeBlock(coded, codedLength, out, capacity, &produced) != CoderStatus::Ok) return kStreamBadText;
  *length = produced;
  return kStreamCommand;
}

// One bit tells plain (0) from referenced (1). A referenced text has a second bit, 1 for an exact
// repeat and 0 for a difference, and then the 16-bit index; a difference follows with its length
// and bytes. Plain and difference texts join the history, repeats don't, just as FindReference
// does it.
u32 MfdSectionReader::DecodeHistoryText(u8* out, u16 capacity, u16* length, TextHistory* history) {
  *length = 0;
  u8 referenced = 0;
  u32 result = ReadBits(&referenced, 1);
  if (result != kStreamCommand) return result;
  if ((referenced & 1) == 0) {
    u16 bitCount = 0;
    u16 codedLength = 0;
    if ((result = ReadLength16(&bitCount)) != kStreamCommand) return result;
    if ((result = ReadLength16(&codedLength)) != kStreamCommand) return result;
    u16 n = 0;
    result = DecodePlainText(out, capacity, codedLength, bitCount, &n);
    if (result != kStreamCommand) return result;
    // Skipping this would leave the history one entry short, and later indexes would name the
    // wrong texts.
    if (history->Add(out, n) < 0) return kStreamBadText;
    *length = n;
    return kStreamCommand;
  }
  u8 repeat = 0;
  if ((result = ReadBits(&repeat, 1)) != kStreamCommand) return result;
  u16 index = 0;
  if ((result = ReadLength16(&index)) != kStreamCommand) return result;
  if (repeat & 1) {
    const u8* text = nullptr;
    u16 n = 0;
    if (!static_cast<const TextHistory*>(history)->Get(index, &text, &n)) return kStreamBadText;
    if (n > TextHistory::kMaxTextLength || n > capacity) return kStreamBadText;
    std::memcpy(out, text, n);
    *length = n;
    return kStreamCommand;
  }
  u16 dataLength = 0;
  if ((result = ReadLength16(&dataLength)) != kStreamCommand) return result;
  // Must come before ReadBytes, which fills a stack buffer of just this size.
  if (dataLength > kMaxDifferenceBytes) return kStreamBadText;
  u8 data[kMaxDifferenceBytes];
  if ((result = ReadBytes(data, dataLength)) != kStreamCommand) return result;
  // Decode takes a signed index; 0x8000 would turn negative in the cast.
  if (index > 0x7FFF) return kStreamBadText;
  u8 text[TextHistory::kMaxTextLength];
  u16 n = 0;
  // Decoded into a local buffer because Decode may fill kMaxTextLength bytes while the caller's
  // capacity may be smaller. The output is written only once the text is known to fit.
  if (!history->Decode(static_cast<i16>(index), data, dataLength, text, &n) || n > capacity) return kStreamBadText;
  std::memcpy(out, text, n);
  if (history->Add(out, n) < 0) return kStreamBadText;
  *length = n;
  return kStreamCommand;
}

// The delta stands before the text and moves the section clock at once, so commands without a
// delta that follow take this time.
u32 MfdSectionReader::DecodeTextLinesCommand(CommandRecord* record) {
  u32 delta = 0;
  u32 result = ReadTimeDelta(&delta);
  if (result != kStreamCommand) return result;
  record->command[1] = kTextLinesCode;
  record->time = Clock() + delta;
  SetClock(record->time);
  u16 n = 0;
  result = DecodeHistoryText(record->command + kDictionaryTextOffset, TextHistory::kMaxTextLength, &n,
                             &histories_[kHistoryTextLines]);
  if (result != kStreamCommand) return result;
  record->length = static_cast<u16>(n + kDictionaryTextOffset);
  return kStreamCommand;
}

// Carries no delta: the record takes the clock as the last timed command left it.
u32 MfdSectionReader::DecodeTextCommand(CommandRecord* record) {
  record->command[1] = kTextCode;
  record->time = Clock();
  u16 n = 0;
  const u32 result = DecodeHistoryText(record->command + kDictionaryTextOffset, TextHistory::kMaxTextLength,
                                       &n, &histories_[kHistoryText]);
  if (result != kStreamCommand) return result;
  record->length = static_cast<u16>(n + kDictionaryTextOffset);
  return kStreamCommand;
}

// Sets the document time, not the record time as the text lines do. Only the sub-kind with text
// reads on and replaces the bare length set first.
u32 MfdSectionReader::DecodePaymentCommand(CommandRecord* record, u8 subKind) {
  u32 delta = 0;
  u32 result = ReadTimeDelta(&delta);
  if (result != kStreamCommand) return result;
  record->command[1] = kPaymentCode;
  record->documentTime = Clock() + delta;
  SetClock(record->documentTime);
  record->length = kDictionaryTextOffset;
  if (subKind != kSubKindPaymentText) return kStreamCommand;
  u16 n = 0;
  result = DecodeHistoryText(record->command + kDictionaryTextOffset, TextHistory::kMaxTextLength, &n,
                             &histories_[kHistoryPayment]);
  if (result != kStreamCommand) return result;
  record->length = static_cast<u16>(n + kDictionaryTextOffset);
  return kStreamCommand;
}

// The fields follow in a fixed order: 5 bits of method, a packed amount, 5 bits of count and a
// text flag. There is no delta, so the time is the current clock, and the record length is fixed
// whether or not a text follows.
u32 MfdSectionReader::DecodeInstallmentPayment(CommandRecord* record) {
  // The first 100 command bytes are the payment's, byte 0 included (an
  // internal record, like the item text block, carries no escape byte).
  std::memset(record->command, 0, kInstallmentLength);
  record->command[1] = kInstallmentCode;
  record->length = kInstallmentLength;
  record->time = Clock();
  u32 result = ReadBits(record->command + kInstallmentMethodOffset, 5);
  if (result != kStreamCommand) return result;
  Int96 amount(0);
  if ((result = ReadPackedAmount(&amount)) != kStreamCommand) return result;
  // Read into a local value first and copied as bytes, as the place in the command need not be
  // aligned for an Int96.
  std::memcpy(record->command + kInstallmentAmountOffset, &amount, sizeof amount);
  if ((result = ReadBits(record->command + kInstallmentCountOffset, 5)) != kStreamCommand) return result;
  u8 hasText = 0;
  if ((result = ReadBits(&hasText, 1)) != kStreamCommand) return result;
  if ((hasText & 1) == 0) return kStreamCommand;
  u16 bitCount = 0;
  u16 codedLength = 0;
  if ((result = ReadLength16(&bitCount)) != kStreamCommand) return result;
  if ((result = ReadLength16(&codedLength)) != kStreamCommand) return result;
  u16 n = 0;
  // The text is in the plain form and joins no history, matching HistoryOfSubKind, which has none
  // for installments. Its room is what is left of the command buffer after the text offset.
  return DecodePlainText(record->command + kInstallmentTextOffset,
                         static_cast<u16>(CommandRecord::kCommandCapacity - kInstallmentTextOffset), codedLength,
                         bitCount, &n);
}
