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

// ---------------------------------------------------------------------------
// EcfIdentification

u16 EcfIdentification::GetRemainingReductions() const {
  const i32 capacity = kBasicMfRecordSlots + GetMfExtraReducaoZSlots();
  const i32 remaining = capacity - static_cast<i32>(GetFirstFreeRecordSlot());
  return remaining > 0 ? static_cast<u16>(remaining) : 0;
}

UserIdentity EcfIdentification::GetUserIdentity() const { return UserIdentity{cnpj, ie, im}; }

namespace {

constexpr u16 kIdentityField = 20;

struct DigitsField {
  u8 text[kIdentityField];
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

u16 ReducaoZTotals::GetRateEntryCount() const {
  const u16 count = static_cast<u16>(rateEntryCount & 0xFFFF);
  return count < kReducaoZRateEntries ? count : kReducaoZRateEntries;
}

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
  std::stable_sort(entries, entries + count,
                   [](const ReducaoZRateEntry& a, const ReducaoZRateEntry& b) {
                     return CompareRateEntries(&a, &b) < 0;
                   });
}
