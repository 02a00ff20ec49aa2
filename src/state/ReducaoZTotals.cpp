// Identification counters and totals records: the counter head of the
// identification block, the taxpayer comparison, and ReducaoZTotals, in
// which the fiscal-memory reading and the reports sum the Z reductions of a
// period, with the order of its rate entries.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "state/EcfState.h"
#include "format/DumpGeometry.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"

// ---------------------------------------------------------------------------
// EcfIdentification

u16 EcfIdentification::GetRemainingReductions() const {
  // The subtraction is signed, so a first free slot past the capacity gives 0 and not a wrapped
  // count: capacity 100 and slot 102 give -2, returned as 0.
  const i32 capacity = kBasicMfRecordSlots + GetMfExtraReducaoZSlots();
  const i32 remaining = capacity - static_cast<i32>(GetFirstFreeRecordSlot());
  return remaining > 0 ? static_cast<u16>(remaining) : 0;
}

UserIdentity EcfIdentification::GetUserIdentity() const { return UserIdentity{cnpj, ie, im}; }

namespace {

constexpr u16 kIdentityField = 20;

struct DigitsField {
  u8 text[kIdentityField];
  // Takes its own 20-byte copy, so the source keeps its bytes when KeepDigitsOnly rewrites the
  // text. The source needs no terminator.
  explicit DigitsField(const void* field) {
    std::memcpy(text, field, sizeof text);
    KeepDigitsOnly(text, sizeof text);
  }
  bool IsBlank() const {
    return std::all_of(std::begin(text), std::end(text), [](u8 c) { return c == ' '; });
  }
  bool operator==(const DigitsField& other) const {
    return std::memcmp(text, other.text, sizeof text) == 0;
  }
};

}  // namespace

// The record's three fields lie back to back at 3, 23 and 43, so userRecord needs at least 63
// readable bytes. When the state has a CNPJ, it and the IE must both match and the IM is not
// consulted.
bool UserIdentity::DiffersFrom(const u8* userRecord) const {
  const DigitsField stateCnpj(cnpj), stateIe(ie), stateIm(im);
  const DigitsField recordCnpj(userRecord + 3), recordIe(userRecord + 23), recordIm(userRecord + 43);
  if (!stateCnpj.IsBlank()) return !(stateCnpj == recordCnpj && stateIe == recordIe);
  if (!stateIe.IsBlank()) return false;
  return !(stateIm == recordIm);
}

// ---------------------------------------------------------------------------
// ReducaoZTotals

void ReducaoZTotals::Clear() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

// Uses the low 16 bits and caps them at the table size, so the result can bound a loop over
// rateEntries whatever the field holds.
u16 ReducaoZTotals::GetRateEntryCount() const {
  const u16 count = static_cast<u16>(rateEntryCount & 0xFFFF);
  return count < kReducaoZRateEntries ? count : kReducaoZRateEntries;
}

// The pointer leads into the record itself: writing through it changes the total, and a later sort
// may put another entry in that slot. Unused slots inside the table also give a pointer.
Int96* ReducaoZTotals::GetRateTotal(i16 index) {
  if (index < 0 || index >= static_cast<i16>(kReducaoZRateEntries)) return nullptr;
  return &rateEntries[index].amount;
}

const Int96* ReducaoZTotals::GetRateTotal(i16 index) const {
  if (index < 0 || index >= static_cast<i16>(kReducaoZRateEntries)) return nullptr;
  return &rateEntries[index].amount;
}

u16 ReducaoZTotals::GetRateValue(i16 index) const {
  if (index < 0 || index >= static_cast<i16>(kReducaoZRateEntries)) return 0;
  return rateEntries[index].rate;
}

u8 ReducaoZTotals::GetRateKind(i16 index) const {
  if (index < 0 || index >= static_cast<i16>(kReducaoZRateEntries)) return 0;
  return rateEntries[index].kind;
}

// Orders by rate, then kind; as rate/kind for example 1200/0, 1200/1, 1800/0, 0/0. The amount
// plays no part, so adding to one cannot break the order.
int CompareRateEntries(const ReducaoZRateEntry* a, const ReducaoZRateEntry* b) {
  // Rate 0 (no rate) after every real rate; two of them are equivalent.
  if (a->rate == 0 || b->rate == 0) {
    if (a->rate == b->rate) return 0;
    return a->rate == 0 ? 1 : -1;
  }
  if (a->rate != b->rate) return a->rate < b->rate ? -1 : 1;
  // Equal rates: kind 0 (ICMS) first; two non-zero kinds are equivalent.
  const bool aIcms = a->kind == 0;
  const bool bIcms = b->kind == 0;
  if (aIcms == bIcms) return 0;
  return aIcms ? -1 : 1;
}

void SortRateEntries(ReducaoZRateEntry* entries, u16 count) {
  // Kinds 1 and 2 at one rate compare as equal, so it takes a stable sort to keep their order of
  // arrival.
  std::stable_sort(entries, entries + count,
                   [](const ReducaoZRateEntry& a, const ReducaoZRateEntry& b) {
                     return CompareRateEntries(&a, &b) < 0;
                   });
}

namespace {

// An entry with a rate but a zero amount is not empty: the rate keeps its slot.
bool IsEmptyEntry(const ReducaoZRateEntry& e) { return e.rate == 0 && e.amount.IsZero(); }
bool IsRateZeroEntry(const ReducaoZRateEntry& e) { return e.rate == 0 && !e.amount.IsZero(); }

}  // namespace

// Adds e to the entry of the same rate and kind, or appends it. The caller starts position at 0
// and carries it from one entry to the next: when both lists are sorted alike, the match is found
// there and the scan is skipped. Merging 1200, 1800 into a table of 1200, 1800 moves it from 0 to
// 1 to 2.
void ReducaoZTotals::Merge(const ReducaoZRateEntry& e, u16* position) {
  if (IsEmptyEntry(e)) return;
  const u16 j = *position;
  if (j < kReducaoZRateEntries) {
    ReducaoZRateEntry& t = rateEntries[j];
    // An unused slot reads as rate 0, kind 0. Without the last test a rate 0 amount could be added
    // to such a slot beyond rateEntryCount and not be counted.
    if (t.rate == e.rate && t.kind == e.kind && (e.rate != 0 || IsRateZeroEntry(t))) {
      t.amount += e.amount;
      *position = static_cast<u16>(j + 1);
      return;
    }
  }
  i32 match = -1;
  for (u16 i = 0; i < kReducaoZRateEntries; ++i) {
    const ReducaoZRateEntry& t = rateEntries[i];
    if (IsEmptyEntry(t)) continue;
    if (t.rate == e.rate && t.kind == e.kind) match = i;
  }
  if (match >= 0) {
    rateEntries[match].amount += e.amount;
    *position = static_cast<u16>(match + 1);
    return;
  }
  const u16 count = GetRateEntryCount();
  if (count >= kReducaoZRateEntries) return;   // the table is full: the amount is dropped
  // The new entry goes to the end, out of order. The callers sort after their last Merge, since
  // sorting in between would shift the slots position refers to.
  rateEntries[count] = e;
  rateEntries[count].spare = 0;
  rateEntryCount = static_cast<u32>(count + 1);
}

ReducaoZTotals ReducaoZTotals::AddReducaoZ(const Int96 partial[22], const Int96 fixed[8],
                                           const u16 rates[16], const u8 issqn[16]) {
  ReducaoZRateEntry source[16] = {};
  for (u16 i = 0; i < 16; ++i) {
    // A slot skipped here stays zeroed, sorts to the end and is ignored by Merge. A rate without
    // sales still gets an entry.
    if (rates[i] == 0 && partial[i].IsZero()) continue;
    source[i].rate = rates[i];
    source[i].kind = issqn[i];
    source[i].amount = partial[i];
  }
  SortRateEntries(source, 16);
  const u16 before = GetRateEntryCount();
  u16 position = 0;
  for (const ReducaoZRateEntry& e : source) Merge(e, &position);
  for (u8 i = 0; i < 6; ++i) fixedTotals[kZTotalF + i] += partial[16 + i];
  for (u8 i = 0; i < 6; ++i) fixedTotals[kZDescontosIcms + i] += fixed[i];
  fixedTotals[kZOperacoesNf] += fixed[6];
  // The gross sale grows by the difference between fixed[7] and the kZPeriodGrandTotal slot, which
  // must hold its value before the call: 1500 against 1000 adds 500.
  fixedTotals[kZVendaBruta] += fixed[7] - fixedTotals[kZPeriodGrandTotal];
  if (GetRateEntryCount() > before) SortRateEntries(rateEntries, GetRateEntryCount());
  return *this;
}

ReducaoZTotals ReducaoZTotals::Add(const ReducaoZTotals& other) {
  const u16 before = GetRateEntryCount();
  u16 position = 0;
  // Walks the whole table of other, not just its counted entries; Merge passes over the empty
  // slots.
  for (const ReducaoZRateEntry& e : other.rateEntries) Merge(e, &position);
  for (u8 i = 0; i <= kZVendaBruta; ++i) fixedTotals[i] += other.fixedTotals[i];
  if (GetRateEntryCount() > before) SortRateEntries(rateEntries, GetRateEntryCount());
  return *this;
}

// The gross sale is printed even when zero, the other totals only when set. The short labels share
// one line, which the last newline closes.
void ReducaoZTotals::Print(const char* title, char currency1, char currency2) const {
  PrintToDocument("\n");
  PrintToDocument("%s", title);
  PrintToDocument("Venda Bruta (%c%c$)             %s\n", currency1, currency2,
                  Formatted(fixedTotals[kZVendaBruta], '.', 18).c_str());
  auto printIfSet = [](const char* format, const Int96& v) {
    if (!v.IsZero()) PrintToDocument(format, Formatted(v, 'f', 0).c_str());
  };
  static const char* const kAdjustments[] = {"DT=%s ", "DS=%s ", "AT=%s ", "AS=%s ", "CT=%s ", "CS=%s "};
  for (u8 i = 0; i < 6; ++i) printIfSet(kAdjustments[i], fixedTotals[kZDescontosIcms + i]);
  auto printRates = [&](bool issqn, const char* format) {
    for (const ReducaoZRateEntry& e : rateEntries) {
      if (IsEmptyEntry(e) || (e.kind != 0) != issqn || e.amount.IsZero()) continue;
      PrintToDocument(format, Formatted(Int96(static_cast<i32>(e.rate)), '%', 6).c_str(),
                      Formatted(e.amount, 'f', 0).c_str());
    }
  };
  printRates(false, "T%s=%s ");
  static const char* const kFixed[] = {"F1=%s ", "I1=%s ", "N1=%s "};
  for (u8 i = 0; i < 3; ++i) printIfSet(kFixed[i], fixedTotals[kZTotalF + i]);
  printRates(true, "S%s=%s ");
  static const char* const kService[] = {"FS1=%s ", "IS1=%s ", "NS1=%s "};
  for (u8 i = 0; i < 3; ++i) printIfSet(kService[i], fixedTotals[kZTotalFS + i]);
  printIfSet("ON=%s ", fixedTotals[kZOperacoesNf]);
  PrintToDocument("\n");
}
