// The payment list: payments of the recent documents, kept so that a credit
// or debit voucher can find the payment it is linked to and count down the
// vouchers that payment may still receive.
//
// A ring of 100 entries from firstIndex up to, not including, endIndex. The
// indexes come back with every restored state: each operation first repairs
// them (an index of 100 or more empties the list), so no entry outside the
// ring is ever read or written.
#include <cstring>

#include "state/AmountHelpers.h"
#include "state/EcfState.h"

namespace {

constexpr u8 kFirstMarkCount = 25;   // voucher counts from 25 on are marks
constexpr u8 kExactMarkMinimum = 26;
constexpr u8 kCommaMark = ',';

bool SamePayment(const PaymentRecord& a, const PaymentRecord& b) {
  return a.coo == b.coo && a.methodIndex == b.methodIndex && a.amount.Equals(b.amount);
}

}  // namespace

bool PaymentRecord::Matches(const PaymentRecord& other) const {
  return methodIndex == other.methodIndex && coo == other.coo && amount.Equals(other.amount) &&
         secondAmount.Equals(other.secondAmount);
}

void PaymentList::RepairIndexes() {
  if (firstIndex >= kPaymentListSlots || endIndex >= kPaymentListSlots) {
    firstIndex = 0;
    endIndex = 0;
  }
}

void PaymentList::Push(const PaymentRecord& entry) {
  RepairIndexes();
  PaymentListEntry& slot = entries[endIndex];
  std::memset(static_cast<void*>(&slot), 0, sizeof slot);
  slot.record = entry;
  slot.pushedVoucherCount = entry.voucherCount;
  endIndex = static_cast<u16>((endIndex + 1) % kPaymentListSlots);
  if (endIndex == firstIndex) firstIndex = static_cast<u16>((firstIndex + 1) % kPaymentListSlots);
}

template <typename Accept>
i16 PaymentList::FindFirst(PaymentRecord& entry, Accept accept) {
  RepairIndexes();
  for (u16 i = firstIndex; i != endIndex; i = static_cast<u16>((i + 1) % kPaymentListSlots)) {
    const PaymentRecord& candidate = entries[i].record;
    if (SamePayment(candidate, entry) && accept(candidate)) {
      entry = candidate;
      return static_cast<i16>(i);
    }
  }
  return -1;
}

i16 PaymentList::FindOpen(PaymentRecord& entry) {
  return FindFirst(entry, [](const PaymentRecord& c) {
    return c.voucherCount >= 1 && c.voucherCount < kFirstMarkCount;
  });
}

i16 PaymentList::FindExact(PaymentRecord& entry) {
  const u8 wanted = entry.voucherCount;
  return FindFirst(entry, [wanted](const PaymentRecord& c) {
    return c.voucherCount == wanted && c.voucherCount >= kExactMarkMinimum;
  });
}

i16 PaymentList::FindAny(PaymentRecord& entry) {
  return FindFirst(entry, [](const PaymentRecord& c) { return c.voucherCount != kCommaMark; });
}

void PaymentList::UseOne(i16 slot, u16* counter) {
  if (slot < 0 || slot >= static_cast<i16>(kPaymentListSlots)) return;
  PaymentRecord& record = entries[slot].record;
  if (record.voucherCount != 0) {
    --record.voucherCount;
    --*counter;
  }
}

void PaymentList::ReleaseCoo(u32 coo, u16* counter, const EcfState& programming) {
  RepairIndexes();
  for (u16 i = firstIndex; i != endIndex; i = static_cast<u16>((i + 1) % kPaymentListSlots)) {
    PaymentRecord& record = entries[i].record;
    if (record.coo != coo) continue;
    const bool linked = record.methodIndex < kPaymentMethodSlots &&
                        programming.paymentMethods[record.methodIndex].linked == 1;
    if (linked) {
      // The day's count of vouchers not issued never goes below 0 (it would
      // wrap to 65,535 when the list owes more than the count holds).
      while (record.voucherCount != 0) {
        --record.voucherCount;
        if (*counter != 0) --*counter;
      }
    } else {
      record.voucherCount = 0;
    }
  }
}

void PaymentList::ClearPayment(const PaymentRecord& entry) {
  RepairIndexes();
  for (u16 i = firstIndex; i != endIndex; i = static_cast<u16>((i + 1) % kPaymentListSlots)) {
    PaymentRecord& record = entries[i].record;
    if (record.coo == entry.coo && record.methodIndex == entry.methodIndex &&
        record.voucherCount != 0) {
      record.voucherCount = 0;
    }
  }
}

void DocumentTotalMark::Set(u32 documentCoo, const Int96& documentAmount) {
  status = 0;
  coo = documentCoo;
  amount = documentAmount;
}
