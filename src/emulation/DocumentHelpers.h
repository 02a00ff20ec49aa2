// Shared pieces of the handlers of the non-fiscal documents, the vouchers,
// the service queries and the day's end: the module-wide flags and sinks of
// those commands, the view of the pending subtotal adjustment, the scratch
// fields that carry values from an apply handler to its render handler, and
// small readers of the command bytes.
//
// Command bytes are named by their record byte: record byte n is
// CommandRecord::command[n - 12] (12 ESC, 13 the code, 14 the first
// parameter). RecordHolds, RecordDigits and CopyRecordField look only at
// bytes inside the record's length (a field that the length does not reach
// reads as absent); RecordNumber and RecordAmount read fields at fixed
// offsets inside the command area that the validators have checked.
#pragma once

#include <cstddef>
#include <cstring>

#include "emulation/ReceiptCommon.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "format/CommandRecord.h"
#include "format/FieldHelpers.h"
#include "format/Int96.h"
#include "format/Types.h"

// ---------------------------------------------------------------------------
// Module-wide values (defined in ServiceCommands.cpp, reset with the module).

// A second copy of the last credit/debit voucher may still be printed; also
// cleared when the close command ends a management report.
extern u8 g_CcdCopyAllowed;
// The voucher copy in hand has not been reprinted yet.
extern u8 g_CcdFirstCopyCurrent;

// Where reply fields go: kind (1 text, 2 counter, 3 date or time, 4 amount,
// 0 filler bytes with data null), the data, its length in bytes and the
// flag. The default sink is null: replies are dropped.
using ReplySink = void (*)(u8 kind, const void* data, u16 length, u8 flag);
void SetReplySink(ReplySink sink);
// Where command 0x59 sends its code-line bytes (the length byte, the data and
// a line feed); null restores the default, which writes them to standard
// output.
using CodeLineSink = void (*)(const u8* bytes, std::size_t length);
void SetCodeLineSink(CodeLineSink sink);
void EmitCodeLine(const u8* bytes, std::size_t length);

// ---------------------------------------------------------------------------
// The pending subtotal adjustment of the open document (subtotalIssued and
// the three amounts after it).
struct SubtotalAdjustment {
  const EcfState& state;

  // Surcharge given less the surcharge cancelled.
  Int96 GetNetSurcharge() const {
    return state.pendingSubtotalSurcharge - state.pendingSurchargeCancelled;
  }
  // Effective surcharge less the discount.
  Int96 GetNetAdjustment() const { return GetNetSurcharge() - state.pendingSubtotalDiscount; }
};

// ---------------------------------------------------------------------------
// g_ReceiptScratch fields (the scratch area has no alignment of its own).

using receipt::ScratchAmount;
using receipt::SetScratchAmount;
inline u16 ScratchU16(u32 offset) {
  u16 v;
  std::memcpy(&v, g_ReceiptScratch + offset, sizeof v);
  return v;
}
inline void SetScratchU16(u32 offset, u16 v) { std::memcpy(g_ReceiptScratch + offset, &v, sizeof v); }
inline u32 ScratchU32(u32 offset) {
  u32 v;
  std::memcpy(&v, g_ReceiptScratch + offset, sizeof v);
  return v;
}
inline void SetScratchU32(u32 offset, u32 v) { std::memcpy(g_ReceiptScratch + offset, &v, sizeof v); }

// ---------------------------------------------------------------------------
// Command bytes.

constexpr u8 kEscByte = 0x1B;
constexpr std::size_t kRecordCommandBase = 12;  // record byte of command[0]

// Bytes of the record's command area in use (the length, clamped to the area).
inline u16 CommandLength(const CommandRecord* r) {
  return r->length < CommandRecord::kCommandCapacity ? r->length
                                                     : static_cast<u16>(CommandRecord::kCommandCapacity);
}
// Pointer to record byte n (n >= 12).
inline const char* RecordText(const CommandRecord* r, std::size_t n) {
  return reinterpret_cast<const char*>(r->command + (n - kRecordCommandBase));
}
inline char* RecordText(CommandRecord* r, std::size_t n) {
  return reinterpret_cast<char*>(r->command + (n - kRecordCommandBase));
}
// The record holds the count bytes from record byte n.
inline bool RecordHolds(const CommandRecord* r, std::size_t n, std::size_t count) {
  return n >= kRecordCommandBase && n - kRecordCommandBase + count <= CommandLength(r);
}
// count digits from record byte n are all decimal digits (false when the
// record does not hold them).
inline bool RecordDigits(const CommandRecord* r, std::size_t n, u16 count) {
  return RecordHolds(r, n, count) && IsDecimalText(RecordText(r, n), count);
}
// The digits as a number (callers test them first).
inline Int96 RecordNumber(const CommandRecord* r, std::size_t n, u16 count) {
  Int96 v(0);
  return v.ParseDigits(RecordText(r, n), count);
}
// The 14-digit amount with two decimals in the four-decimal scale.
inline Int96 RecordAmount(const CommandRecord* r, std::size_t n, u16 count = 14) {
  Int96 v(0);
  return v.ParseDigitsTimes100(RecordText(r, n), count);
}
// Copies up to size bytes of the field at record byte n, as far as the
// length reaches, into out (zero-filled first).
inline void CopyRecordField(const CommandRecord* r, std::size_t n, char* out, std::size_t size) {
  std::memset(out, 0, size);
  const u16 length = CommandLength(r);
  const std::size_t first = n - kRecordCommandBase;
  if (n < kRecordCommandBase || first >= length) return;
  const std::size_t available = length - first;
  std::memcpy(out, r->command + first, available < size ? available : size);
}

// A printed amount: Int96::Format into a buffer of its own.
struct AmountText {
  char text[Int96::FormatBufferSize(48)];
  AmountText(const Int96& value, char style, i16 width) { value.Format(text, style, width); }
  const char* c_str() const { return text; }
};
