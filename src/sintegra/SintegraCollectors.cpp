// The collectors of the Sintegra manager: what the replayed commands of the
// month leave for the Sintegra file.
//
// Every command first passes IsInPeriod (which keeps the day table and the
// last COO); the commands of the month then reach the collector of their
// code: 0 and 37 BeginReceipt, 176 AddItemSale, 177 SetReceiptTotals, 13
// CancelPreviousItem, 31 CancelItem, 14 CancelReceipt, 5 AddReducaoZ;
// EndReceipt once the receipt's totals are given and a command follows that
// is not one of its trailing commands. A stored receipt's items go to table
// "Itens" of the item database, every Z reduction to a Z entry and to the
// day's totals by rate in "Totalizadores".
//
// Rate texts (four characters) name a tax position: a programmed ICMS rate
// as four digits ("1800"), "F   " substitution, "I   " exempt, "N   "
// non-incidence, "ISS " every ISSQN position, "CANC" cancellations, "DESC"
// discounts.
//
// The tables have fixed sizes; an item beyond the 999th, a cancellation of
// an item the receipt does not have, a 41st day or a Z entry beyond the
// capacity is ignored with a log line, never written outside the tables.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "format/FieldHelpers.h"
#include "format/InternalCommands.h"
#include "format/OleConversions.h"
#include "reports/LogFiles.h"
#include "state/EcfState.h"
#include "sintegra/AuxDatabase.h"
#include "sintegra/SintegraManager.h"
#include "sintegra/TaxFieldHelpers.h"

namespace {

constexpr char kRateF[] = "F   ";
constexpr char kRateI[] = "I   ";
constexpr char kRateN[] = "N   ";
constexpr char kRateIss[] = "ISS ";

void LogIgnored(const std::string& what) { AppendLogMessage("Sintegra: " + what + " ignorado."); }

bool SameRate(const char* a, const char* b) { return std::memcmp(a, b, 4) == 0; }

// The taxpayer's number as the record writers want it: the identification
// field (up to 20 characters) without the separators "./ -,".
void CopyTaxpayerNumber(char out[21], const char* field) {
  std::memset(out, 0, 21);
  std::memcpy(out, field, BoundedLength(field, 20));
  StripCharacters(out, "./ -,");
}

}  // namespace

bool CSintegraManager::IsInPeriod(const CommandRecord* command, EcfState* state) {
  EcfTime movement;
  state->GetMovementDate(&movement);
  char dayText[9];
  EcfTimeToDateText(&movement, dayText);
  // The text of the period's start, made once for every command of the walk.
  if (!periodStartTextMade_ || periodStartTextOf_ != periodStart) {
    periodStartText_ = SintegraDateText(periodStart);
    periodStartTextOf_ = periodStart;
    periodStartTextMade_ = true;
  }
  const std::string& start = periodStartText_;
  if (start.size() == 8 && std::memcmp(dayText, start.data(), 6) == 0) {
    const u32 coo = state->GetCoo();
    if (coo != lastCoo) {
      if (dayCount == 0) {
        EcfTimeToDateText(&command->time, dayTable[0].date);
        dayTable[0].firstCoo = coo;
        dayCount = 1;
      }
      if (std::memcmp(dayText, dayTable[dayCount - 1].date, 8) != 0) {
        if (dayCount < kSintegraDayEntries) {
          std::memcpy(dayTable[dayCount].date, dayText, 9);
          dayTable[dayCount].firstCoo = coo;
          ++dayCount;
        } else {
          LogIgnored(std::string("o dia ") + dayText + " (a tabela de dias est\xC3\xA1 cheia)");
        }
      }
    }
    lastCoo = coo;
    return true;
  }
  // Another month: the document in progress at the turn of the month is
  // still collected.
  return state->GetCoo() == lastCoo;
}

void CSintegraManager::BeginReceipt(const CommandRecord* command, EcfState* state) {
  receiptOpen = 0;
  // The array of 999 items is made once and its used items cleared for each
  // receipt: a new receipt starts with every item as a new one is.
  if (receiptItems) {
    std::fill(receiptItems.get(), receiptItems.get() + itemCount, SintegraItem());
  }
  itemCount = 0;
  nextItemNumber = 1;
  if (!receiptItems) {
    try {
      receiptItems.reset(new SintegraItem[kSintegraReceiptItems]);
    } catch (const std::bad_alloc&) {
      AppendLogMessage("Sintegra: mem\xC3\xB3ria insuficiente para os itens do cupom " +
                       std::to_string(state->GetCoo()) + ".");
      return;
    }
  }
  receiptOpen = 1;
  receiptCoo = state->GetCoo();
  receiptTime = EcfTimeToOleDateTime(command->time);
}

void CSintegraManager::AddItemSale(const CommandRecord* command, EcfState* state) {
  if (!receiptItems) return;
  ItemSaleCommand sale = LoadInternalCommand<ItemSaleCommand>(*command);
  if (itemCount >= kSintegraReceiptItems) {
    LogIgnored("o item " + std::to_string(itemCount + 1) + " do cupom " + std::to_string(receiptCoo) +
               " (mais de 999 itens)");
    return;
  }
  if (sale.totalizer >= kPartialTotalizers) {
    LogIgnored("o item " + std::to_string(itemCount + 1) + " do cupom " + std::to_string(receiptCoo) +
               " (totalizador " + std::to_string(sale.totalizer) + " desconhecido)");
    return;
  }
  // The texts without their trailing blanks, within their own fields.
  sale.itemCode[sizeof sale.itemCode - 1] = '\0';
  sale.description[sizeof sale.description - 1] = '\0';
  TrimTrailingBlanks(reinterpret_cast<u8*>(sale.itemCode), 0);
  TrimTrailingBlanks(reinterpret_cast<u8*>(sale.description), 0);

  SintegraItem& item = receiptItems[itemCount];
  item = SintegraItem();
  item.cancelMark = 'N';
  item.coo = receiptCoo;
  item.time = receiptTime;
  // The item keeps at most 200 characters of the description and 14 of the
  // code (its arrays are zero-filled, so the copies stay terminated).
  std::memcpy(item.description, sale.description,
              BoundedLength(sale.description, sizeof item.description - 1));
  std::memcpy(item.productCode, sale.itemCode, BoundedLength(sale.itemCode, sizeof item.productCode - 1));
  std::snprintf(item.userNumber, sizeof item.userNumber, "%02u", state->GetUserNumber() % 100u);
  std::memcpy(item.unit, "      ", 7);
  if (sale.unit[0] != 0) {
    item.unit[0] = static_cast<char>(sale.unit[0]);
    item.unit[1] = sale.unit[1] != 0 ? static_cast<char>(sale.unit[1]) : ' ';
  }
  item.quantity = sale.quantity;
  item.unitPrice = sale.unitPrice;
  item.itemNumber = nextItemNumber++;
  item.grossValue = sale.quantity.MultiplyDecimal(sale.unitPrice) + sale.surcharge;
  item.icmsBase = item.grossValue - sale.discount;
  item.icmsValue = Int96(0);

  const u8 t = sale.totalizer;
  const char* fixed = t == kTotalizerF ? kRateF : t == kTotalizerI ? kRateI : t == kTotalizerN ? kRateN : nullptr;
  if (fixed != nullptr) {
    std::memcpy(item.rateText, fixed, 5);
    item.rateKind = 'T';
  } else if (t >= kTaxRateSlots || state->GetTaxKindAt(t) != 0) {
    std::memcpy(item.rateText, kRateIss, 5);
    item.rateKind = 'S';
  } else {
    const u16 rate = state->GetTaxRateAt(t);
    SintegraRateText(rate, item.rateText);
    item.rateKind = 'T';
    item.icmsValue = RoundProductHalfEven(item.icmsBase, Int96(rate));
  }
  ++itemCount;
}

void CSintegraManager::SetReceiptTotals(const CommandRecord* command, EcfState* state) {
  (void)command;
  if (!receiptItems) return;
  const TotalizerBlock& totals = *state->GetReceiptTotalizers();
  for (u8 t = 0; t <= kTotalizerN; ++t) {
    char key[5];
    bool duplicated = false;
    u16 rate = 0;
    if (t < kTaxRateSlots) {
      if (state->GetTaxKindAt(t) != 0) continue;
      rate = state->GetTaxRateAt(t);
      SintegraRateText(rate, key);
      for (u8 u = 0; u < kTaxRateSlots; ++u) {
        if (u != t && state->GetTaxKindAt(u) == 0 && state->GetTaxRateAt(u) == rate) duplicated = true;
      }
    } else {
      std::memcpy(key, t == kTotalizerF ? kRateF : t == kTotalizerI ? kRateI : kRateN, 5);
    }

    auto takesShare = [&](const SintegraItem& item) {
      return SameRate(item.rateText, key) && item.cancelMark != 'S';
    };
    Int96 sum(0);
    SintegraItem* largest = nullptr;
    for (u32 i = 0; i < itemCount; ++i) {
      SintegraItem& item = receiptItems[i];
      if (!takesShare(item)) continue;
      sum += item.icmsBase;
      if (largest == nullptr || (t < kTaxRateSlots && item.icmsBase > largest->icmsBase)) largest = &item;
    }
    const Int96 target = totals.partial[t];
    if (target == sum) continue;

    const Int96 factor = target.DivideDecimal(sum);
    const bool discount = sum >= target;
    const Int96 wanted = discount ? sum - target : target - sum;
    Int96 applied(0);
    if (!(factor.IsZero() && duplicated)) {
      for (u32 i = 0; i < itemCount && wanted > applied; ++i) {
        SintegraItem& item = receiptItems[i];
        if (!takesShare(item)) continue;
        const Int96 base = item.icmsBase.MultiplyDecimal(factor);
        applied += discount ? item.icmsBase - base : base - item.icmsBase;
        item.icmsBase = base;
        if (t < kTaxRateSlots) item.icmsValue = base.MultiplyDecimal(Int96(rate));
      }
    }
    if (largest == nullptr) continue;
    // What the cut left over (or took too much) goes to one item.
    if (!discount && wanted > applied) largest->icmsBase += wanted - applied;
    if (discount && applied > wanted) largest->icmsBase += applied - wanted;
    for (u8 u = 0; u < kTaxRateSlots; ++u) {
      char text[5];
      SintegraRateText(state->GetTaxRateAt(u), text);
      if (SameRate(text, largest->rateText)) {
        largest->icmsValue = largest->icmsBase.MultiplyDecimal(Int96(state->GetTaxRateAt(u)));
        break;
      }
    }
  }
}

void CSintegraManager::CancelPreviousItem(const CommandRecord* command, EcfState* state) {
  (void)command;
  (void)state;
  if (!receiptItems || itemCount == 0) {
    LogIgnored("o cancelamento do item anterior (o cupom n\xC3\xA3o tem itens)");
    return;
  }
  receiptItems[itemCount - 1].cancelMark = 'S';
}

void CSintegraManager::CancelItem(const CommandRecord* command, EcfState* state) {
  (void)state;
  u32 n = ParseDecimalDigits(command->command + 2, 4);
  if (n == 0) n = 1;
  if (!receiptItems || n > itemCount) {
    LogIgnored("o cancelamento do item " + std::to_string(n) + " (o cupom tem " + std::to_string(itemCount) +
               " itens)");
    return;
  }
  receiptItems[n - 1].cancelMark = 'S';
}

void CSintegraManager::StoreReceipt(EcfState* state) {
  EcfTime movement;
  state->GetMovementDate(&movement);
  if (!g_AuxFileManager.AddItems(receiptItems.get(), static_cast<int>(itemCount),
                                 EcfTimeToOleDateTime(movement))) {
    StoreFailed("o item do cupom " + std::to_string(receiptCoo));
  }
  receiptOpen = 0;
}

void CSintegraManager::CancelReceipt(const CommandRecord* command, EcfState* state) {
  (void)command;
  if (receiptOpen == 0) return;
  for (u32 i = 0; i < itemCount; ++i) receiptItems[i].cancelMark = 'S';
  StoreReceipt(state);
}

void CSintegraManager::EndReceipt(const CommandRecord* command, EcfState* state) {
  (void)command;
  if (receiptOpen == 0) return;
  StoreReceipt(state);
}

void CSintegraManager::AddReducaoZ(const CommandRecord* command, EcfState* state) {
  (void)command;
  EcfTime movement;
  state->GetMovementDate(&movement);
  if (movement < OleDateTimeToEcfTime(periodStart)) return;
  char day[9];
  EcfTimeToDateText(&movement, day);
  const std::string start = SintegraDateText(periodStart);
  if (start.size() != 8 || std::memcmp(day, start.data(), 6) != 0) return;

  CopyTaxpayerNumber(taxpayerCnpj, state->identification.cnpj);
  CopyTaxpayerNumber(taxpayerIe, state->identification.ie);
  uf[0] = state->identification.taxpayerUf[0];
  uf[1] = state->identification.taxpayerUf[1];
  uf[2] = '\0';

  SintegraReducaoZEntry* entry = nullptr;
  for (auto& e : zEntries) {
    if (std::memcmp(e->movementDate, day, 8) == 0) entry = e.get();
  }
  Int96 previous(0);
  const bool isNew = entry == nullptr;
  std::unique_ptr<SintegraReducaoZEntry> made;
  if (isNew) {
    if (zEntries.size() >= zEntryCapacity) {
      LogIgnored(std::string("a redu\xC3\xA7\xC3\xA3o Z do dia ") + day + " (sem lugar para mais dias)");
      return;
    }
    try {
      made = std::make_unique<SintegraReducaoZEntry>();
      zEntries.reserve(zEntries.size() + 1);
    } catch (const std::bad_alloc&) {
      AppendLogMessage(std::string("Sintegra: mem\xC3\xB3ria insuficiente para a redu\xC3\xA7\xC3\xA3o Z do dia ") +
                       day + ".");
      return;
    }
    entry = made.get();
  } else {
    previous = entry->grossSale;
  }

  entry->coo = state->GetCoo();
  entry->cro = state->GetCro();
  entry->crz = state->GetCrz();
  Int96 gross;
  state->GetDailyGrossSale(&gross);
  // The same reduction met again is not counted twice.
  entry->grossSale = gross == previous ? gross : gross + previous;
  entry->grandTotal = state->GetGrandTotal();
  if (state->GetEcfNumber() > 999) {
    LogSintegraFieldMisfit(std::to_string(state->GetEcfNumber()), 3, "n\xC3\xBAmero do ECF");
  }
  std::snprintf(entry->ecfNumber, sizeof entry->ecfNumber, "%03u", state->GetEcfNumber() % 1000u);
  std::memcpy(entry->movementDate, day, 9);

  const COleDateTime movementDay = EcfTimeToOleDateTime(movement);
  auto add = [&](const char* rateText, const Int96& value) {
    if (!g_AuxFileManager.AddToTotal(movementDay, MakeOleCurrency(value), rateText)) {
      StoreFailed(std::string("o total \"") + rateText + "\" do dia " + day);
    }
  };
  const u8 rates = state->GetRateCount() < kTaxRateSlots ? state->GetRateCount() : kTaxRateSlots;
  for (u8 i = 0; i < rates; ++i) {
    if (state->GetTaxKindAt(i) != 0) continue;
    char rateText[5];
    SintegraRateText(state->GetTaxRateAt(i), rateText);
    Int96 partial;
    add(rateText, *state->GetPartialTotal(&partial, i));
  }
  Int96 value;
  add(kRateF, *state->GetTotalF1(&value));
  add(kRateI, *state->GetTotalI1(&value));
  add(kRateN, *state->GetTotalN1(&value));
  add("CANC", *state->GetTotalCanT(&value));
  add("DESC", *state->GetTotalDT(&value));
  Int96 canS;
  Int96 ds;
  add(kRateIss, state->GetIssqnSalesTotal() + *state->GetTotalCanS(&canS) + *state->GetTotalDS(&ds));

  if (isNew) zEntries.push_back(std::move(made));
}
