// Small pieces shared by the fiscal receipt commands (emulation/Receipt*.cpp).
//
// Positions. The receipt handlers address their parameters by record byte:
// record byte 12 is the ESC (command[0]), 13 the code, parameters from 14.
// Param(record, n) is record byte n; the record's length counts the command
// bytes from the ESC, so a command's parameters are ParamCount(record) bytes
// from byte 14 (never negative: a length below 2 has none).
//
// The scratch area g_ReceiptScratch carries values from a command's apply
// handler to its render handler; ScratchAmount reads and writes an Int96 at a
// byte offset of it.
#pragma once

#include <cstring>
#include <string>

#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "format/CommandRecord.h"
#include "format/FieldHelpers.h"
#include "format/Int96.h"
#include "format/Types.h"

namespace receipt {

constexpr u16 kRecordCommandStart = 12;  // record byte of command[0]
constexpr u16 kFirstParameter = 14;      // record byte of the first parameter
constexpr u8 kEscape = 0x1B;

// Record byte n (n = 12 .. 1035) of the record.
inline u8* Param(CommandRecord* record, u16 n) { return record->command + (n - kRecordCommandStart); }
inline const u8* Param(const CommandRecord* record, u16 n) {
  return record->command + (n - kRecordCommandStart);
}
inline const char* ParamText(const CommandRecord* record, u16 n) {
  return reinterpret_cast<const char*>(Param(record, n));
}

// Parameter bytes of the command (length - 2, 0 for a length below 2, at
// most the 1,022 parameter bytes a record holds).
inline u16 ParamCount(const CommandRecord* record) {
  if (record->length <= 2) return 0;
  const u16 capacity = static_cast<u16>(CommandRecord::kCommandCapacity - 2);
  return record->length - 2u > capacity ? capacity : static_cast<u16>(record->length - 2u);
}

// Zeroes the record bytes from 12 + length up to and including byte last,
// inside the record's command bytes.
inline void ZeroRecordTail(CommandRecord* record, u16 last) {
  const std::size_t from = record->length;
  const std::size_t to = static_cast<std::size_t>(last - kRecordCommandStart) + 1;
  if (from < to && to <= CommandRecord::kCommandCapacity) std::memset(record->command + from, 0, to - from);
}

// The consumer fields of 0x00, '%' and 0x0E: identification (29 bytes),
// name (30) and address (up to 80, zero-terminated).
constexpr u16 kConsumerIdLength = 29;
constexpr u16 kConsumerNameLength = 30;
constexpr u16 kConsumerAddressLength = 80;

// Blanks the control bytes of each consumer field whose first byte is set;
// the address up to its zero (at most 80 bytes).
void CleanConsumerFields(CommandRecord* record, u16 id, u16 name, u16 address);

// The consumer fields as zero-terminated texts of at most their widths.
struct ConsumerTexts {
  char id[kConsumerIdLength + 1];
  char name[kConsumerNameLength + 1];
  char address[kConsumerAddressLength + 1];

  ConsumerTexts(const CommandRecord* record, u16 idAt, u16 nameAt, u16 addressAt);
};

// Int96 at a byte offset of g_ReceiptScratch.
inline Int96 ScratchAmount(u16 offset) {
  Int96 v;
  std::memcpy(v.w, g_ReceiptScratch + offset, sizeof v.w);
  return v;
}
inline void SetScratchAmount(u16 offset, const Int96& value) {
  std::memcpy(g_ReceiptScratch + offset, value.w, sizeof value.w);
}

// The amount formatted (style, width) and moved one column right, with '+'
// just before its first digit.
std::string PlusField(const Int96& amount, char style, i16 width);

// The 10-column totalizer column of F1, I1, N1, FS1, IS1, NS1 (index 16..21).
const char* FixedTotalizerColumn(u8 index);

// count bytes from record byte at are decimal digits.
inline bool DigitsAt(const CommandRecord* record, u16 at, u16 count) {
  return IsDecimalText(ParamText(record, at), count);
}

// Decimal digits of a field with two decimals, in the four-decimal scale.
Int96 TwoDecimalAmount(const u8* digits, u16 count);

// Model behaviours: "CONV_29_07" and "REDUCED_ITEM_LINE" are asked for the
// model of the dump being read; "CONV_29_07_TRATAMENTO_ACR_DESC" for the
// state's own model and firmware.
bool DumpHasConv2907();
bool DumpHasReducedItemLine();
bool StateHasAdjustmentTreatment(const EcfState& state);

// The pending-adjustment record (subtotalIssued and the three amounts) to 0.
void ResetPendingAdjustments(EcfState& state);

// The ICMS ratio of the receipt: (net - ISSQN part) / net, four decimals,
// truncated (0 for a net of 0).
Int96 IcmsRatio(const EcfState& state);

// "%c%c" of the two currency characters.
inline char CurrencyChar(const EcfState& state, int i) { return state.identification.currencySymbol[i]; }

}  // namespace receipt
