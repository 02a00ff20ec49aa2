// Item sale: the printer's item commands 0x09, '8' and '?' are rewritten into
// the internal command 0xB0 (ItemSaleCommand, format/InternalCommands.h),
// which validates and books every item of the receipt.
//
// 0x09 and '8' (record bytes): 14..26 code (13), 27..55 description (29),
// 56..57 totalizer code, from 58 the numeric fields by length:
//   62  quantity 4 digits (whole), unit price 8, discount percentage 4
//   65  quantity 7 digits (three decimals), unit price 8, percentage 4
//   66  quantity 4, unit price 8, discount amount 8 (two decimals)
//   69  quantity 7, unit price 8, discount amount 8
// '8' gives the unit price with three decimals instead of two.
// '?': 14..15 totalizer code, 16..24 unit price (9 digits, three decimals),
//   25..31 quantity (7, three decimals), 32..41 discount, 42..51 surcharge
//   (10 each, two decimals), 74..75 unit, from 76 the code and the
//   description, each zero-terminated.
//
// Item value = quantity x unit price cut to the cent (rounded half to even
// under "CONV_29_07" unless the rounding rule is 'T'); gross = value +
// surcharge; net = gross - discount. Apply leaves gross and net at scratch
// offsets 16 and 28 for the render.
#include <cctype>
#include <cstring>

#include "state/AmountHelpers.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "emulation/ReceiptCommon.h"
#include "format/CommandRecord.h"
#include "format/FieldHelpers.h"
#include "format/InternalCommands.h"

using namespace receipt;

namespace {

constexpr u16 kSellCode = 14;
constexpr u16 kSellDescription = 27;
constexpr u16 kSellTotalizer = 56;
constexpr u16 kSellNumbers = 58;
constexpr u8 kSellItemPrice3 = '8';

constexpr u16 kExtTotalizer = 14;
constexpr u16 kExtPrice = 16;
constexpr u16 kExtQuantity = 25;
constexpr u16 kExtDiscount = 32;
constexpr u16 kExtSurcharge = 42;
constexpr u16 kExtUnit = 74;
constexpr u16 kExtTexts = 76;
constexpr u16 kExtCodeKept = 14;

constexpr u16 kScratchGross = 16;
constexpr u16 kScratchNet = 28;

const Int96 kMaxItemValue(9999999999900LL);  // 999,999,999.99

bool IsBlankField(const char* field, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (field[i] != ' ') return false;
  }
  return true;
}

Int96 Digits(const CommandRecord* record, u16 at, u16 count) {
  Int96 v(0);
  v.ParseDigits(ParamText(record, at), count);
  return v;
}

}  // namespace

// 0x09 and '8' ------------------------------------------------------------------

u32 EcfState::ValidateSellItem(CommandRecord* record) {
  if (!IsPrintableText(Param(record, kSellCode), 42)) return 97;
  ItemSaleCommand item = MakeInternalCommand<ItemSaleCommand>(record->command[0], kItemSaleCommandCode);
  std::memcpy(item.itemCode, Param(record, kSellCode), 13);
  std::memcpy(item.description, Param(record, kSellDescription), 29);
  const i8 index = TotalizerIndexFromCode(ParamText(record, kSellTotalizer));
  if (index < 0) return 14;
  item.totalizer = static_cast<u8>(index);

  const u16 length = record->length;
  u16 quantityDigits = 0;
  bool percentage = false;
  switch (length) {
    case 62: quantityDigits = 4; percentage = true; break;
    case 65: quantityDigits = 7; percentage = true; break;
    case 66: quantityDigits = 4; break;
    case 69: quantityDigits = 7; break;
    default: return 3;
  }
  const u16 lastDigits = percentage ? 4 : 8;
  const u16 digitCount = static_cast<u16>(quantityDigits + 8 + lastDigits);
  if (!IsDecimalText(ParamText(record, kSellNumbers), digitCount)) return length == 69 ? 4 : 98;

  const u16 priceAt = static_cast<u16>(kSellNumbers + quantityDigits);
  const u16 lastAt = static_cast<u16>(priceAt + 8);
  item.quantity = Digits(record, kSellNumbers, quantityDigits)
                      .Product(Int96(quantityDigits == 4 ? 10000 : 10));
  item.unitPrice = Digits(record, priceAt, 8).Product(Int96(100));
  if (record->command[1] == kSellItemPrice3) item.unitPrice = item.unitPrice.Quotient(Int96(10));
  if (percentage) {
    const Int96 p = Digits(record, lastAt, 4);
    if (!p.IsZero()) {
      item.discount = item.quantity.MultiplyDecimal(item.unitPrice).MultiplyDecimal(p);
      item.discountPercent = p;
    }
  } else {
    item.discount = Digits(record, lastAt, 8).Product(Int96(100));
  }
  item.rounding = 'T';
  if (DumpHasConv2907()) {
    item.unit[0] = 'U';
    item.unit[1] = 'N';
  }
  std::memset(record->command, 0, ItemSaleCommand::kLength);
  StoreInternalCommand(*record, item);
  return ValidateCommand(record);
}

// '?' -----------------------------------------------------------------------------

u32 EcfState::ValidateSellItemExtended(CommandRecord* record) {
  if (!IsDecimalText(ParamText(record, kExtPrice), 36)) return 98;
  const i8 index = TotalizerIndexFromCode(ParamText(record, kExtTotalizer));
  if (index < 0) return 14;

  // The code and the description lie inside the command: the scans stop at
  // its end (a text without its zero ends there).
  const u16 end = static_cast<u16>(kRecordCommandStart + ParamCount(record) + 2);
  const u16 available = end > kExtTexts ? static_cast<u16>(end - kExtTexts) : 0;
  const char* code = ParamText(record, kExtTexts);
  const u16 codeLength = static_cast<u16>(strnlen(code, available));
  if (codeLength >= sizeof(ItemSaleCommand::itemCode)) return 15;
  const u16 afterCode = codeLength < available ? static_cast<u16>(available - codeLength - 1) : 0;
  const char* description = code + codeLength + 1;
  const u16 descriptionLength = afterCode > 0 ? static_cast<u16>(strnlen(description, afterCode)) : 0;
  if (descriptionLength >= sizeof(ItemSaleCommand::description)) return 15;

  ItemSaleCommand item = MakeInternalCommand<ItemSaleCommand>(record->command[0], kItemSaleCommandCode);
  item.totalizer = static_cast<u8>(index);
  const u16 keptCode = codeLength < kExtCodeKept ? codeLength : kExtCodeKept;
  std::memcpy(item.itemCode, code, keptCode);
  BlankControlChars(reinterpret_cast<u8*>(item.itemCode), keptCode);
  if (descriptionLength > 0) std::memcpy(item.description, description, descriptionLength);
  BlankControlChars(reinterpret_cast<u8*>(item.description), descriptionLength);

  u8 unit[2] = {*Param(record, kExtUnit), *Param(record, kExtUnit + 1)};
  if (DumpHasConv2907()) {
    if (unit[0] < 32 || unit[1] < 32) return 97;
    if (unit[0] == ' ' && unit[1] == ' ') {
      unit[0] = 'U';
      unit[1] = 'N';
    }
  } else {
    if (unit[0] < 32) unit[0] = ' ';
    if (unit[1] != 0 && unit[1] < 32) unit[1] = ' ';
  }
  item.unit[0] = unit[0];
  item.unit[1] = unit[1];
  item.quantity = Digits(record, kExtQuantity, 7).Product(Int96(10));
  item.unitPrice = Digits(record, kExtPrice, 9).Product(Int96(10));
  item.discount = Digits(record, kExtDiscount, 10).Product(Int96(100));
  item.surcharge = Digits(record, kExtSurcharge, 10).Product(Int96(100));
  item.rounding = 'T';
  std::memset(record->command, 0, ItemSaleCommand::kLength);
  StoreInternalCommand(*record, item);
  return ValidateCommand(record);
}

// 0xB0 ----------------------------------------------------------------------------

namespace {

Int96 ItemValue(const ItemSaleCommand& item) {
  if (DumpHasConv2907() && item.rounding != 'T') return RoundProductHalfEven(item.quantity, item.unitPrice);
  return item.quantity.MultiplyDecimal(item.unitPrice);
}

}  // namespace

u32 EcfState::ValidateItemSale(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record); common != 0) return common;
  const ItemSaleCommand item = LoadInternalCommand<ItemSaleCommand>(*record);
  // An index beyond the partial totalizers names no totalizer.
  if (item.totalizer >= kPartialTotalizers) return 14;
  const u8 t = item.totalizer;
  if (subtotalIssued && !subtotalUnadjusted) return 170;
  if (receiptItemCount == 999) return 183;
  const bool issqn = IsIssqnTotalizer(t);
  if (replayMode == 0) {
    if (issqn && IsBlankField(identification.im, sizeof identification.im)) return 14;
    if (!issqn && IsBlankField(identification.ie, sizeof identification.ie)) return 14;
  }
  if (identification.IsBilhetePassagem()) {
    if (receiptItemCount == 0) {
      char word[7] = {};
      for (int i = 0; i < 6; ++i) word[i] = static_cast<char>(std::toupper(static_cast<u8>(item.description[i])));
      if (std::strcmp(word, "TARIFA") != 0) return 165;
    } else if (!FitsTwoTotalizerLimit(receiptTotals, t)) {
      return 185;
    }
  }
  if (!issqn && IsBlankField(item.itemCode, strnlen(item.itemCode, sizeof item.itemCode))) return 116;
  // The description needs one character from 'A' to 127 before its zero.
  bool letter = false;
  for (std::size_t i = 0; i < sizeof item.description && item.description[i] != 0 && !letter; ++i) {
    const u8 c = static_cast<u8>(item.description[i]);
    letter = c >= 65 && c <= 127;
  }
  if (!letter) return 117;
  const Int96 value = ItemValue(item);
  if (value > kMaxItemValue) return 198;
  if (value.IsZero()) return 85;
  if (item.surcharge >= value) return 118;
  if (!item.discount.IsZero()) {
    if (!IsIcmsTaxCode(t)) return 120;
    const Int96 limit = StateHasAdjustmentTreatment(*this) ? value + item.surcharge : value;
    if (item.discount >= limit) return 119;
  }
  if (unitDecimals == 2) {
    // A quantity with three decimals as the printer shows it in eight
    // columns, a unit price with more than two.
    if (FCommaInFifthColumn(item.quantity)) return 203;
    if (FShowsThreeDecimals(item.unitPrice)) return 204;
  }
  u8* unit = record->command + offsetof(ItemSaleCommand, unit);
  if (!DumpHasConv2907()) {
    if (unit[0] == ' ' && (unit[1] == ' ' || unit[1] == 0)) unit[0] = unit[1] = 0;
  } else if (replayMode == 0) {
    if (unit[0] < 32 || unit[1] < 32) return 97;
    if (unit[0] == ' ' && unit[1] == ' ') {
      unit[0] = 'U';
      unit[1] = 'N';
    }
  }
  return 0;
}

bool EcfState::ApplyItemSale(CommandRecord* record) {
  if (pendingItemText[0] != 0) {
    std::memcpy(record->command + offsetof(ItemSaleCommand, description), pendingItemText,
                sizeof pendingItemText);
    pendingItemText[0] = 0;
  }
  const ItemSaleCommand item = LoadInternalCommand<ItemSaleCommand>(*record);
  // A record that was never validated may name no totalizer: nothing is booked.
  if (item.totalizer >= kPartialTotalizers) return true;
  const u8 t = item.totalizer;
  const Int96 value = ItemValue(item);
  const Int96 gross = value + item.surcharge;
  const Int96 net = gross - item.discount;
  SetScratchAmount(kScratchGross, gross);
  SetScratchAmount(kScratchNet, net);
  receiptItemCount = static_cast<u16>((receiptItemCount + 1) % 1000);
  dayFiscalTotals.partial[t] += net;
  receiptTotals.partial[t] += net;
  receiptTotalizerUsed[t] = 1;
  if (IsIssqnTotalizer(t)) {
    dayFiscalTotals.ds += item.discount;
    receiptTotals.ds += item.discount;
    dayFiscalTotals.as += item.surcharge;
    receiptTotals.as += item.surcharge;
  } else {
    dayFiscalTotals.dt += item.discount;
    receiptTotals.dt += item.discount;
    dayFiscalTotals.at += item.surcharge;
    receiptTotals.at += item.surcharge;
  }
  grandTotal += gross;
  dayFiscalTotals.gross += gross;
  receiptTotals.gross += gross;
  AddItem(t, net, item.discount, item.surcharge);

  lastItem.Clear();
  lastItem.itemNumber = receiptItemCount;
  const std::size_t codeLength = strnlen(item.itemCode, sizeof item.itemCode - 1);
  std::memcpy(lastItem.itemCode, item.itemCode, codeLength);
  lastItem.unitPrice = item.unitPrice;
  std::memcpy(&lastItem.unit, item.unit, sizeof lastItem.unit);
  lastItem.quantity = item.quantity;
  u8 packed[kMaxPackedItem];
  lastItem.Pack(packed);
  g_ReceiptItemLog.Append(packed);

  lastDocumentMark.Set(coo, net);
  subtotalUnadjusted = 0;
  ResetPendingAdjustments(*this);
  return true;
}
