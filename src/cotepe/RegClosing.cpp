// The closing of a document in the register manager: the subtotal
// surcharge and discount of the closing (internal command 177) and their
// apportionment over the items of the receipt.
//
// Apportionment. After the closing, the printer's partial totalizers of the
// receipt (P per totalizer) hold the items' amounts with the subtotal
// adjustments spread over them; the items' own amounts (A summed over the
// items of a totalizer) do not. For every totalizer whose A differs from P
// the items are scaled by f = P / A (four decimals), each product cut to the
// cent, until the difference |A - P| is spread; what the cuts leave over (a
// surcharge) or took too much (a discount) goes to one chosen item, the
// first of the totalizer with the largest amount. Every scaled item of a
// taxed totalizer gets its tax again. ISSQN totalizers are spread exactly as
// ICMS ones.
#include <cstring>

#include "cotepe/RegManager.h"
#include "cotepe/RegText.h"
#include "format/CommandRecord.h"
#include "format/InternalCommands.h"

using cotepe::PutCents;
using cotepe::PutPercent;

namespace {

struct ClosingAmounts {
  Int96 surcharge;
  Int96 discount;
  Int96 surchargePercent;
  Int96 discountPercent;
};

ClosingAmounts ReadClosing(const CommandRecord* record) {
  const SubtotalAdjustmentCommand c = LoadInternalCommand<SubtotalAdjustmentCommand>(*record);
  return {c.surcharge, c.discount, c.surchargePercent, c.discountPercent};
}

// Steps shared by the three closings: the adjustment fields, their kinds
// and the order byte, then the subtotal and the total given.
void PutClosing(CotepeDocumentRecord& document, const ClosingAmounts& a, const Int96& subtotal,
                const Int96& total) {
  const Int96 zero(0);
  PutCents(document.surcharge, 13, a.surcharge);
  PutCents(document.discount, 13, a.discount);
  PutCents(document.subtotal, 14, subtotal);
  PutCents(document.netTotal, 14, total);
  if (a.surcharge > zero) {
    document.adjustmentOrder = 'A';
  } else if (a.discount > zero) {
    document.adjustmentOrder = 'D';
  }
  if (a.surcharge > zero) {
    document.surchargeKind = 'V';
    if (a.surchargePercent > zero) {
      document.surchargeKind = 'P';
      PutPercent(document.surcharge, a.surchargePercent);
    }
  }
  if (a.discount > zero) {
    document.discountKind = 'V';
    if (a.discountPercent > zero) {
      document.discountKind = 'P';
      PutPercent(document.discount, a.discountPercent);
    }
  }
}

// Another programmed rate of the table has the same value.
bool RateShared(const EcfState& state, u8 t) {
  const u16 rate = state.GetTaxRate(t);
  if (rate == 0) return false;
  for (u8 other = 0; other < kTaxRateSlots; ++other) {
    if (other != t && state.GetTaxRate(other) == rate) return true;
  }
  return false;
}

}  // namespace

void CRegManager::CollectFiscalClosing(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr || !fiscalOpen_) return;
  const ClosingAmounts a = ReadClosing(record);
  const Int96 net = state->GetNetSale();
  PutClosing(fiscalDocument_, a, net - a.surcharge + a.discount, net);
  ApportionAdjustments(state);
}

void CRegManager::CollectFiscalClosingUnapplied(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr || !fiscalOpen_) return;
  const ClosingAmounts a = ReadClosing(record);
  const Int96 net = state->GetNetSale();
  PutClosing(fiscalDocument_, a, net, net + a.surcharge - a.discount);
}

void CRegManager::CollectNonFiscalClosing(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr || !nonFiscalOpen_) return;
  const ClosingAmounts a = ReadClosing(record);
  const Int96 total = state->receiptNonFiscalTotals.GetTotal();
  PutClosing(nonFiscalDocument_, a, total - a.surcharge + a.discount, total);
}

void CRegManager::ApportionAdjustments(const EcfState* state) {
  for (u8 t = 0; t < kPartialTotalizers; ++t) {
    const bool taxed = t < kTaxRateSlots;
    char code[8];
    cotepe::PutTotalizerCode(code, t, state->GetTaxRate(t), state->GetTaxKind(t) != 0);
    const bool shared = taxed && RateShared(*state, t);
    const Int96 rate(static_cast<u32>(taxed ? state->GetTaxRate(t) : 0));

    // The items of t, their sum and the chosen item.
    std::vector<CotepeItemRecord*> matching;
    Int96 sum(0);
    CotepeItemRecord* chosen = nullptr;
    for (CotepeItemRecord& item : items_) {
      if (item.cancelled == 'S' || std::memcmp(item.totalizer, code, sizeof code) != 0) continue;
      matching.push_back(&item);
      sum += item.amount;
      if (chosen == nullptr || (taxed && item.amount > chosen->amount)) chosen = &item;
    }
    const Int96 partial = state->receiptTotals.partial[t];
    if (matching.empty() || sum == partial) continue;

    const Int96 factor = partial.DivideDecimal(sum);
    const bool discount = sum >= partial;
    const Int96 difference = discount ? sum - partial : partial - sum;
    Int96 spread(0);
    for (CotepeItemRecord* item : matching) {
      if (!(spread < difference)) break;
      if (shared && factor.IsZero()) continue;
      const Int96 scaled = item->amount.MultiplyDecimal(factor);
      spread += discount ? item->amount - scaled : scaled - item->amount;
      item->amount = scaled;
      if (taxed) item->tax = scaled.MultiplyDecimal(rate);
    }
    if (!discount && spread < difference) chosen->amount += difference - spread;
    if (discount && spread > difference) chosen->amount += spread - difference;
    chosen->tax = taxed ? chosen->amount.MultiplyDecimal(rate) : Int96(0);
  }
}
