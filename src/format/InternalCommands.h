// The internal commands of the receipt: item sale 0xB0, subtotal adjustment
// 0xB1 and payment 0xB2.
//
// The printer's own short item, subtotal and payment commands are rewritten
// by their validators into these fixed layouts, and the section reader makes
// them straight from the detail tape; the section writer and the sample
// makers read and write the same layouts. Offsets are command bytes
// (CommandRecord::command, byte 0 = ESC); record byte = command byte + 12.
//
// ItemSaleCommand (0xB0, length 324):
//
//   OFFSET  SIZE  FIELD
//   0       1     escape            ESC; the section reader leaves 0
//   1       1     code              0xB0
//   2       49    itemCode          zero-terminated
//   51      201   description       zero-terminated
//   252     1     totalizer         0..15 rates, 16 F 17 I 18 N 19 FS 20 IS 21 NS
//   253     3     unused
//   256     12    unitPrice         Int96, four implied decimals
//   268     12    quantity          Int96, four implied decimals
//   280     2     unit              two characters or zero bytes
//   282     2     reserved
//   284     12    surcharge         Int96
//   296     12    discount          Int96
//   308     12    discountPercent   Int96, 0.1000 = 10 %; 0 for an amount
//   320     1     rounding          'T' truncate the item value, else round
//   321     3     reserved
//
// SubtotalAdjustmentCommand (0xB1, length 52): ESC, 0xB1, two zero bytes,
// then surcharge (4), discount (16), surchargePercent (28) and
// discountPercent (40), each an Int96; a percentage is 0 for an amount.
//
// PaymentCommand (0xB2, length 100): ESC, 0xB2, methodIndex (2, u8 0..19),
// a zero byte, amount (4, Int96), instalments (16, u8), text (17..96,
// zero-terminated), three reserved bytes.
//
// Worked example: a payment of 12.34 in method 1 with no text is
//   1B B2 01 00 | 04 E2 01 00 00 00 00 00 00 00 00 00 | 01 | 00 ...
// (123,400 = 0x1E204; instalment count 1), length 100.
//
// The structs are read and written with memcpy (LoadInternalCommand,
// StoreInternalCommand), never through a cast of the record's bytes.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "format/CommandRecord.h"
#include "format/Int96.h"
#include "format/Types.h"

constexpr u8 kItemSaleCommandCode = 0xB0;
constexpr u8 kSubtotalAdjustmentCommandCode = 0xB1;
constexpr u8 kPaymentCommandCode = 0xB2;

struct ItemSaleCommand {
  u8 escape;              // ESC (0 from the section reader)
  u8 code;                // 0xB0
  char itemCode[49];      // zero-terminated
  char description[201];  // zero-terminated
  u8 totalizer;           // 0..21
  u8 unused[3];
  Int96 unitPrice;        // four implied decimals
  Int96 quantity;         // four implied decimals
  u8 unit[2];             // characters or zero bytes
  u8 reserved[2];
  Int96 surcharge;
  Int96 discount;
  Int96 discountPercent;  // 0.1000 = 10 %; 0 for an amount
  u8 rounding;            // 'T' truncate, other: round half to even
  u8 reservedEnd[3];

  static constexpr u16 kLength = 324;
};
static_assert(offsetof(ItemSaleCommand, escape) == 0);
static_assert(offsetof(ItemSaleCommand, code) == 1);
static_assert(offsetof(ItemSaleCommand, itemCode) == 2);
static_assert(offsetof(ItemSaleCommand, description) == 51);
static_assert(offsetof(ItemSaleCommand, totalizer) == 252);
static_assert(offsetof(ItemSaleCommand, unused) == 253);
static_assert(offsetof(ItemSaleCommand, unitPrice) == 256);
static_assert(offsetof(ItemSaleCommand, quantity) == 268);
static_assert(offsetof(ItemSaleCommand, unit) == 280);
static_assert(offsetof(ItemSaleCommand, reserved) == 282);
static_assert(offsetof(ItemSaleCommand, surcharge) == 284);
static_assert(offsetof(ItemSaleCommand, discount) == 296);
static_assert(offsetof(ItemSaleCommand, discountPercent) == 308);
static_assert(offsetof(ItemSaleCommand, rounding) == 320);
static_assert(offsetof(ItemSaleCommand, reservedEnd) == 321);
static_assert(sizeof(ItemSaleCommand) == ItemSaleCommand::kLength);

struct SubtotalAdjustmentCommand {
  u8 escape;               // ESC
  u8 code;                 // 0xB1
  u8 zero[2];
  Int96 surcharge;
  Int96 discount;
  Int96 surchargePercent;  // 0.1000 = 10 %; 0 for an amount
  Int96 discountPercent;   // 0 for an amount

  static constexpr u16 kLength = 52;
};
static_assert(offsetof(SubtotalAdjustmentCommand, escape) == 0);
static_assert(offsetof(SubtotalAdjustmentCommand, code) == 1);
static_assert(offsetof(SubtotalAdjustmentCommand, zero) == 2);
static_assert(offsetof(SubtotalAdjustmentCommand, surcharge) == 4);
static_assert(offsetof(SubtotalAdjustmentCommand, discount) == 16);
static_assert(offsetof(SubtotalAdjustmentCommand, surchargePercent) == 28);
static_assert(offsetof(SubtotalAdjustmentCommand, discountPercent) == 40);
static_assert(sizeof(SubtotalAdjustmentCommand) == SubtotalAdjustmentCommand::kLength);

struct PaymentCommand {
  u8 escape;        // ESC
  u8 code;          // 0xB2
  u8 methodIndex;   // 0..19
  u8 zero;
  Int96 amount;     // four implied decimals
  u8 instalments;   // instalment count
  char text[80];    // zero-terminated, trailing blanks cut
  u8 reserved[3];

  static constexpr u16 kLength = 100;
};
static_assert(offsetof(PaymentCommand, escape) == 0);
static_assert(offsetof(PaymentCommand, code) == 1);
static_assert(offsetof(PaymentCommand, methodIndex) == 2);
static_assert(offsetof(PaymentCommand, zero) == 3);
static_assert(offsetof(PaymentCommand, amount) == 4);
static_assert(offsetof(PaymentCommand, instalments) == 16);
static_assert(offsetof(PaymentCommand, text) == 17);
static_assert(offsetof(PaymentCommand, reserved) == 97);
static_assert(sizeof(PaymentCommand) == PaymentCommand::kLength);

static_assert(std::is_standard_layout_v<ItemSaleCommand> && std::is_trivially_copyable_v<ItemSaleCommand>);
static_assert(std::is_standard_layout_v<SubtotalAdjustmentCommand> &&
              std::is_trivially_copyable_v<SubtotalAdjustmentCommand>);
static_assert(std::is_standard_layout_v<PaymentCommand> && std::is_trivially_copyable_v<PaymentCommand>);

// The first sizeof(T) command bytes of the record as T, whatever its length.
template <typename T>
T LoadInternalCommand(const CommandRecord& record) {
  static_assert(sizeof(T) <= CommandRecord::kCommandCapacity);
  T out;
  std::memcpy(&out, record.command, sizeof out);
  return out;
}

// A zero-filled T with its escape byte and code set.
template <typename T>
T MakeInternalCommand(u8 escape, u8 code) {
  T out;
  std::memset(&out, 0, sizeof out);
  out.escape = escape;
  out.code = code;
  return out;
}

// Writes the command over the record's first bytes and sets its length to
// the command's own; the command bytes beyond it are left as they are.
template <typename T>
void StoreInternalCommand(CommandRecord& record, const T& command) {
  static_assert(sizeof(T) <= CommandRecord::kCommandCapacity);
  std::memcpy(record.command, &command, sizeof command);
  record.length = T::kLength;
}
