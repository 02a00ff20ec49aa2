// The item collectors of the register manager: the items of a fiscal
// receipt (from the internal item-sale command), their cancellations and
// adjustments, and the entries of a non-fiscal document.
#include <cstdio>
#include <cstring>

#include "cotepe/RegCommandBytes.h"
#include "cotepe/RegManager.h"
#include "cotepe/RegText.h"
#include "format/CommandRecord.h"
#include "format/FieldHelpers.h"
#include "format/InternalCommands.h"

using cotepe::PutCents;
using cotepe::PutDigits;
using cotepe::PutNumber;

namespace {

constexpr u16 kScratchItemNet = 28;  // the item's net value after an item sale

// A rate code's third character marks a taxed totalizer; its rate is the
// four digits after it.
bool IsTaxedCode(const char* code) { return code[2] == 'T' || code[2] == 'S'; }
Int96 CodeRate(const char* code) {
  Int96 rate(0);
  rate.ParseDigits(code + 3, 4);
  return rate;
}

// The tax of an amount at a rate in hundredths of a percent (1800 =
// 18.00 %, read as the four-decimal fraction 0.1800), cut to the cent.
Int96 TaxAt(const Int96& amount, const Int96& rate) { return amount.MultiplyDecimal(rate); }

// n digits at byte 14 as an item number; 0 counts as 1.
u32 ItemNumber(const CommandRecord* record, u16 at, i8 digits) {
  const u32 n = ParseDecimalDigits(cotepe::At(record, at), digits);
  return n == 0 ? 1 : n;
}

// Copies a zero-filled text of at most limit bytes without its trailing
// blanks, at most max characters.
void PutTrimmed(char* out, const char* text, std::size_t limit, std::size_t max) {
  std::size_t n = cotepe::TrimmedLength(text, limit);
  if (n > max) n = max;
  std::memcpy(out, text, n);
}

}  // namespace

void CRegManager::CollectItemSale(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr || !fiscalOpen_) return;
  CotepeItemRecord* out = AppendLimited(items_, kCotepeMaxItems, "lista de itens do cupom");
  if (out == nullptr) return;
  const ItemSaleCommand item = LoadInternalCommand<ItemSaleCommand>(*record);
  PutNumber(out->coo, 6, state->GetCoo());
  PutNumber(out->ccf, 6, state->GetCcf());
  PutTrimmed(out->description, item.description, sizeof item.description, 100);
  PutNumber(out->userNumber, 2, state->GetUserNumber());
  PutTrimmed(out->code, item.itemCode, sizeof item.itemCode, sizeof out->code - 1);
  std::memcpy(out->unit, item.unit, sizeof item.unit);
  PutDigits(out->quantity, 7, 8, item.quantity);

  // A price with digits below the cent is kept in ten-thousandths ('3'),
  // any other in thousandths ('2').
  const Int96 hundred(100);
  const Int96 belowCent = item.unitPrice - item.unitPrice.Quotient(hundred).Product(hundred);
  if (belowCent.IsNonZero()) {
    PutDigits(out->unitPrice, 9, 9, item.unitPrice);
    out->priceDecimals = '3';
  } else {
    PutDigits(out->unitPrice, 9, 10, item.unitPrice);
    out->priceDecimals = '2';
  }
  PutCents(out->discount, 8, item.discount);
  PutCents(out->surcharge, 8, item.surcharge);
  cotepe::PutTotalizerCode(out->totalizer, item.totalizer, state->GetTaxRate(item.totalizer),
                           state->GetTaxKind(item.totalizer) != 0);

  Int96 net;
  std::memcpy(&net, state->GetReceiptScratch() + kScratchItemNet, sizeof net);
  PutCents(out->netTotal, 14, net);
  out->amount = net;
  out->tax = IsTaxedCode(out->totalizer) ? TaxAt(net, CodeRate(out->totalizer)) : Int96(0);
  out->cancelled = 'N';
  out->rounding = item.rounding == 'A' ? 'A' : 'T';
}

void CRegManager::CancelLastItem(const CommandRecord*, const EcfState*) {
  if (!fiscalOpen_ || items_.empty()) return;
  items_.back().cancelled = 'S';
}

void CRegManager::CancelItem(const CommandRecord* record, const EcfState*) {
  if (record == nullptr || !fiscalOpen_) return;
  const u32 n = ItemNumber(record, 14, 4);
  if (n > items_.size()) return;
  items_[n - 1].cancelled = 'S';
}

void CRegManager::CancelNonFiscalItem(const CommandRecord* record, const EcfState*) {
  if (record == nullptr || !nonFiscalOpen_) return;
  const u32 n = ItemNumber(record, 14, 4);
  if (n > entries_.size()) return;
  entries_[n - 1].cancelled = 'S';
}

// ---------------------------------------------------------------------------
// Item adjustments: the kind at byte 14, the item number in 3 digits at 15;
// the amounts are the item's as the printer holds them after the command.

namespace {

struct RingItem {
  u8 totalizer;
  Int96 total, discount, surcharge;
};

RingItem ReadRingItem(const EcfState& state, u16 count, u16 n) {
  RingItem item{};
  state.GetItem(count, n, &item.totalizer, &item.total, &item.discount, &item.surcharge);
  return item;
}

}  // namespace

void CRegManager::CollectItemAdjustment(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr || !fiscalOpen_) return;
  const u32 n = ItemNumber(record, 15, 3);
  if (n > items_.size()) return;
  CotepeItemRecord& out = items_[n - 1];
  const RingItem item = ReadRingItem(*state, state->receiptItemCount, static_cast<u16>(n));
  if (*cotepe::At(record, 14) == 'D') {
    PutCents(out.discount, 8, item.discount);
  } else {
    PutCents(out.surcharge, 8, item.surcharge);
  }
  PutCents(out.netTotal, 14, item.total);
  if (IsTaxedCode(out.totalizer)) {
    out.amount = item.total;
    out.tax = TaxAt(item.total, CodeRate(out.totalizer));
  }
}

void CRegManager::CancelItemAdjustment(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr || !fiscalOpen_) return;
  const u32 n = ItemNumber(record, 15, 3);
  if (n > items_.size()) return;
  CotepeItemRecord& out = items_[n - 1];
  const RingItem item = ReadRingItem(*state, state->receiptItemCount, static_cast<u16>(n));
  if (cotepe::Upper(*cotepe::At(record, 14)) != 'A') {
    PutCents(out.discount, 8, item.discount);
  } else {
    // The surcharge moves to the cancelled surcharge, added to what an
    // earlier cancellation left there.
    Int96 before(0), surcharge(0);
    before.ParseDigits(out.cancelledSurcharge + 5, 8);
    surcharge.ParseDigits(out.surcharge, 8);
    std::memcpy(out.cancelledSurcharge, "00000", 5);
    PutDigits(out.cancelledSurcharge + 5, 8, 8, before + surcharge);
    std::memcpy(out.surcharge, "00000000", 8);
  }
  PutCents(out.netTotal, 14, item.total);
}

void CRegManager::CollectNonFiscalItemAdjustment(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr || !nonFiscalOpen_) return;
  const u32 n = ItemNumber(record, 15, 3);
  if (n > entries_.size()) return;
  CotepeNonFiscalItemRecord& out = entries_[n - 1];
  const RingItem item = ReadRingItem(*state, state->nonFiscalItemCount, static_cast<u16>(n));
  if (*cotepe::At(record, 14) == 'D') {
    PutCents(out.discount, 13, item.discount);
  } else {
    PutCents(out.surcharge, 13, item.surcharge);
  }
  PutCents(out.netValue, 13, item.total);
}

void CRegManager::CancelNonFiscalItemAdjustment(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr || !nonFiscalOpen_) return;
  const u32 n = ItemNumber(record, 15, 3);
  if (n > entries_.size()) return;
  CotepeNonFiscalItemRecord& out = entries_[n - 1];
  const RingItem item = ReadRingItem(*state, state->nonFiscalItemCount, static_cast<u16>(n));
  if (cotepe::Upper(*cotepe::At(record, 14)) != 'A') {
    PutCents(out.discount, 13, item.discount);
  } else {
    std::memcpy(out.cancelledSurcharge, out.surcharge, 13);
    std::memcpy(out.surcharge, "0000000000000", 13);
  }
  PutCents(out.netValue, 13, item.total);
}
