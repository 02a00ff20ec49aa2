// The writing side of the dictionary-command entries (type 5): the frame,
// the four payload writers and the texts with history (format in
// mfd/MfdDictionaryEntries.h).
#include <cstring>
#include <memory>
#include <new>

#include "state/EcfState.h"
#include "format/VirtualPrinter.h"
#include "format/CommandRecord.h"
#include "mfd/MfdSectionWriter.h"
#include "coders/RleCoder.h"

namespace {

// Without a state the clock counts as 0, so a delta taken from it is the full time.
EcfTime ClockOf(const EcfState* state) { return state != nullptr ? state->GetClock() : EcfTime(0u); }
void SetClockOf(EcfState* state, EcfTime t) {
  if (state != nullptr) state->clock = t;
}

// The text of a 0x14, 0x43 or 0x22 command: the command bytes from byte 2
// up to its length, bounded by the command area and by what a history can
// hold.
u16 CommandTextLength(const CommandRecord& record) {
  // The cap comes before the two leading bytes are taken off. A length of 10 gives 8 text bytes,
  // and a length of 2 or less gives 0 instead of wrapping below zero.
  u16 length = record.length > CommandRecord::kCommandCapacity
                   ? static_cast<u16>(CommandRecord::kCommandCapacity)
                   : record.length;
  if (length <= kDictionaryTextOffset) return 0;
  return static_cast<u16>(length - kDictionaryTextOffset);
}

// Copies the bytes because the amount sits inside a byte array, where reading it through an Int96
// pointer would break aliasing rules and might be misaligned.
Int96 LoadInt96(const u8* p) {
  Int96 v{};
  std::memcpy(v.w, p, sizeof v.w);
  return v;
}

}  // namespace

// Serves a text that joins no history, so the indexes of later entries do not shift.
bool MfdSectionWriter::EncodePlainText(BitStream& stream, const u8* text, u16 length) {
  // Run-length code, then LZW: the LZW output needs at most two bytes per
  // input byte and two more.
  u8 coded[TextHistory::kCodedCapacity];
  RleCoder rle;
  rle.SetOutput(coded, sizeof coded);
  // This limit keeps the run-length coded form within the 1,536 bytes of coded, since 1,024 bytes
  // grow to at most 1.5 times their size.
  if (length > TextHistory::kStoreSize) return false;
  if (!rle.Encode(text, length, 0xFFFF) || !rle.Flush()) return false;
  const u16 codedLength = rle.OutputPosition();
  u16 bits = 0;
  std::unique_ptr<u8[]> lzw;
  // An empty text skips LZW: both lengths go out as 0, and the last line returns before it would
  // use the null buffer.
  if (codedLength > 0) {
    const u16 capacity = static_cast<u16>(2u * codedLength + 2u);
    lzw.reset(new (std::nothrow) u8[capacity]());
    if (!lzw) return false;
    bits = coders_.lzw.Compress(coded, codedLength, lzw.get(), capacity);
    // There were bytes to code, so 0 bits can only mean that the compression failed.
    if (bits == 0) return false;
  }
  if (!WriteLength16(stream, bits) || !WriteLength16(stream, codedLength)) return false;
  return bits == 0 || stream.ReadWriteBits(lzw.get(), bits, true);
}

// Turns the answer of FindReference into one of the three forms. That call also adds the text to
// the history unless it is an exact repeat, so it must run once per text and in stream order, or
// the reader's indexes drift from the writer's.
bool MfdSectionWriter::EncodeDictionaryData(BitStream& stream, const u8* text, u16 length,
                                            TextHistory& history) {
  if (length > TextHistory::kMaxTextLength) return false;
  u8 out[TextHistory::kCodedCapacity];
  u16 outLength = 0;
  const i16 reference = history.FindReference(text, length, out, &outLength);
  // A reference with coded bytes is a difference. Its index counts the entries as they stood
  // before this text was added, so the reader has to resolve it before its own Add, which may drop
  // old entries and shift the numbers.
  if (reference >= 0 && outLength > 0) {
    return stream.WriteBit(1) && stream.WriteBit(0) &&
           WriteLength16(stream, static_cast<u16>(reference)) && WriteLength16(stream, outLength) &&
           WriteRawBytes(stream, out, outLength);
  }
  // No coded bytes means that the entry equals the text. The same text sent twice into an empty
  // history goes out plain first, then as bits 1 1 and index 0.
  if (reference >= 0) {
    return stream.WriteBit(1) && stream.WriteBit(1) &&
           WriteLength16(stream, static_cast<u16>(reference));
  }
  // Plain: the coded text that FindReference left in out, through LZW.
  u16 bits = 0;
  std::unique_ptr<u8[]> lzw;
  if (outLength > 0) {
    const u16 capacity = static_cast<u16>(2u * outLength + 2u);
    lzw.reset(new (std::nothrow) u8[capacity]());
    if (!lzw) return false;
    bits = coders_.lzw.Compress(out, outLength, lzw.get(), capacity);
    if (bits == 0) return false;
  }
  if (!stream.WriteBit(0) || !WriteLength16(stream, bits) || !WriteLength16(stream, outLength)) {
    return false;
  }
  return bits == 0 || stream.ReadWriteBits(lzw.get(), bits, true);
}

bool MfdSectionWriter::EncodeTextLinesCommand(BitStream& stream, CommandRecord* record, EcfState* state) {
  if (!WriteSubKind(stream, kSubKindTextLines)) return false;
  // The delta must be taken before the clock moves. With the clock at 100 and a record at 160 this
  // writes 60, and the clock then becomes 160.
  if (!WriteTimeDelta(stream, (record->time - ClockOf(state)).value)) return false;
  SetClockOf(state, record->time);
  return EncodeDictionaryData(stream, record->command + kDictionaryTextOffset, CommandTextLength(*record),
                              coders_.histories[kHistoryTextLines]);
}

bool MfdSectionWriter::EncodeTextCommand(BitStream& stream, CommandRecord* record, EcfState* /*state*/) {
  if (!WriteSubKind(stream, kSubKindText)) return false;
  return EncodeDictionaryData(stream, record->command + kDictionaryTextOffset, CommandTextLength(*record),
                              coders_.histories[kHistoryText]);
}

bool MfdSectionWriter::EncodePaymentCommand(BitStream& stream, CommandRecord* record, EcfState* state) {
  // The length includes the two bytes before the text, so below 3 there is no text. The limit has
  // to stay equal to the one DictionarySubKind uses.
  const u8 subKind = record->length < 3 ? kSubKindPayment : kSubKindPaymentText;
  if (!WriteSubKind(stream, subKind)) return false;
  if (!WriteTimeDelta(stream, (record->documentTime - ClockOf(state)).value)) return false;
  SetClockOf(state, record->documentTime);
  if (subKind == kSubKindPayment) return true;
  return EncodeDictionaryData(stream, record->command + kDictionaryTextOffset, CommandTextLength(*record),
                              coders_.histories[kHistoryPayment]);
}

bool MfdSectionWriter::EncodeInstallmentPayment(BitStream& stream, CommandRecord* record,
                                                EcfState* /*state*/) {
  const u8* c = record->command;
  // Only the low five bits of the two small fields are kept, so a byte of 33 goes out as 1.
  if (!WriteSubKind(stream, kSubKindInstallment) ||
      !stream.WriteValue(c[kInstallmentMethodOffset] & 0x1Fu, 5) ||
      !WritePackedAmount(stream, LoadInt96(c + kInstallmentAmountOffset)) ||
      !stream.WriteValue(c[kInstallmentCountOffset] & 0x1Fu, 5)) {
    return false;
  }
  if (c[kInstallmentTextOffset] == 0) return stream.WriteBit(0);
  // The search for the terminator stops at the end of the command area, so a text without one is
  // cut there. The record's length plays no part.
  const u16 length = static_cast<u16>(
      strnlen(reinterpret_cast<const char*>(c + kInstallmentTextOffset),
              CommandRecord::kCommandCapacity - kInstallmentTextOffset));
  return stream.WriteBit(1) && EncodePlainText(stream, c + kInstallmentTextOffset, length);
}

bool MfdSectionWriter::EncodeDictionaryCommand(CommandRecord* record, EcfState* state) {
  if (record == nullptr) return false;
  const u8 code = record->command[1];
  switch (code) {
    case kTextLinesCode:
      // The package has to be open before BeginEntry starts the entry below.
      if (!coders_.packageOpen) StartPackage();
      break;
    case kPaymentCode:
    case kTextCode:
    case kInstallmentCode:
      break;
    default:
      PrintToDocument("BAD DIC COMMAND\n");
      return false;
  }
  // The payload writers read a copy, so the caller's record never changes.
  CommandRecord copy = *record;
  u8 buffer[kDictionaryEntryBufferSize];
  BitStream stream;
  if (!BeginEntry(stream, buffer, sizeof buffer, kTypeDictionary)) return false;
  bool ok = false;
  switch (code) {
    case kTextLinesCode: ok = EncodeTextLinesCommand(stream, &copy, state); break;
    case kTextCode: ok = EncodeTextCommand(stream, &copy, state); break;
    case kPaymentCode: ok = EncodePaymentCommand(stream, &copy, state); break;
    default: ok = EncodeInstallmentPayment(stream, &copy, state); break;
  }
  if (!ok || !EndEntry(stream, state, record)) return false;
  // A 0x22 entry is complete before the package is flushed, and a failed flush fails the whole
  // call.
  if (code == kPaymentCode) return FlushPackage(record, state);
  return true;
}
