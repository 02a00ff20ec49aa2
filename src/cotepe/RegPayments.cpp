// The payment collectors of the register manager: the payments of the
// open document (internal command 178), their reversal to another method
// and the cash adjustment for change.
#include <cstring>

#include "cotepe/RegCommandBytes.h"
#include "cotepe/RegManager.h"
#include "cotepe/RegText.h"
#include "format/CommandRecord.h"
#include "format/InternalCommands.h"

using cotepe::PutBytes;
using cotepe::PutCents;
using cotepe::PutNumber;
using cotepe::SameText;

namespace {

// Padded with blanks to the full 15 characters because SameText and PutBytes are both given that
// length.
constexpr char kCashName[] = "Dinheiro       ";  // method 0, 15 characters
constexpr std::size_t kNameLength = 15;

// The last method of the state's table named like name (15 characters),
// looking up to the first empty name; -1 when none is.
int FindMethod(const EcfState& state, const char* name) {
  int found = -1;
  for (int i = 0; i < kPaymentMethodSlots && state.paymentMethods[i].name[0] != 0; ++i) {
    if (SameText(state.paymentMethods[i].name, name, kNameLength)) found = i;
  }
  return found;
}

// The last payment not reversed with that method name; null when none.
CotepePaymentRecord* FindPayment(std::vector<CotepePaymentRecord>& payments, const char* name) {
  // The result points into the vector, so it must not be used after an append, which may move the
  // elements.
  CotepePaymentRecord* found = nullptr;
  for (CotepePaymentRecord& p : payments) {
    // Passing over reversed payments lets a second reversal of the same method reach an earlier
    // payment that is still open.
    if (p.reversed != 'S' && SameText(p.methodName, name, kNameLength)) found = &p;
  }
  return found;
}

// Turns the 13 digits of the record back into an Int96, so that stored payments can be summed and
// compared with the state's totals.
Int96 PaymentAmount(const CotepePaymentRecord& p) {
  Int96 v(0);
  v.ParseDigitsTimes100(p.amount, 13);
  return v;
}

}  // namespace

// Adds one payment and returns it, or null when AppendLimited gives no element. The COO is a
// parameter because a reversal passes the one of the source payment instead of the state's current
// one.
CotepePaymentRecord* CRegManager::AppendPayment(const EcfState* state, u32 coo, const char* name15,
                                                const Int96& amount) {
  CotepePaymentRecord* p = AppendLimited(payments_, paymentCapacity_, paymentsFiscal_
                                                                          ? "lista de pagamentos do cupom"
                                                                          : "lista de pagamentos n\xC3\xA3o fiscais");
  if (p == nullptr) return nullptr;
  PutNumber(p->coo, 6, coo);
  // Just one of CCF and GNF is taken from the state, depending on paymentsFiscal_; the other is
  // written as six zeros.
  if (paymentsFiscal_) {
    PutNumber(p->ccf, 6, state->GetCcf());
    PutBytes(p->gnf, "000000", 6);
  } else {
    PutBytes(p->ccf, "000000", 6);
    PutNumber(p->gnf, 6, state->GetGnf());
  }
  PutNumber(p->userNumber, 2, state->GetUserNumber());
  // Each payment starts unreversed with a zero reversed amount; CollectPaymentReversal changes
  // both later.
  p->reversed = 'N';
  PutBytes(p->reversedAmount, "0000000000000", 13);
  PutBytes(p->methodName, name15, kNameLength);
  PutCents(p->amount, 13, amount);
  return p;
}

void CRegManager::CollectPayment(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr || (!fiscalOpen_ && !nonFiscalOpen_)) return;
  const PaymentCommand payment = LoadInternalCommand<PaymentCommand>(*record);
  // The index comes from the command bytes, so it has to be checked before it selects an entry of
  // the table.
  if (payment.methodIndex >= kPaymentMethodSlots) return;
  const PaymentMethodEntry& method = state->paymentMethods[payment.methodIndex];
  if (method.name[0] == 0) return;
  AppendPayment(state, state->GetCoo(), method.name, payment.amount);
}

// Moves a payment to another method: the source payment is marked reversed and the target method's
// payment is updated or created. Both methods must be in the state's table and an open source
// payment must exist, otherwise the list is left untouched.
void CRegManager::CollectPaymentReversal(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr || (!fiscalOpen_ && !nonFiscalOpen_)) return;
  const char* sourceName = cotepe::TextAt(record, 14);
  const char* targetName = cotepe::TextAt(record, 30);
  const Int96 reversed = cotepe::CentsAt(record, 46, 14);
  const int sourceMethod = FindMethod(*state, sourceName);
  const int targetMethod = FindMethod(*state, targetName);
  if (sourceMethod < 0 || targetMethod < 0) return;
  CotepePaymentRecord* source = FindPayment(payments_, sourceName);
  if (source == nullptr) return;
  CotepePaymentRecord* target = FindPayment(payments_, targetName);
  PutCents(source->reversedAmount, 13, reversed);
  source->reversed = 'S';
  // The target payment receives the method's whole total from the state, not the reversed amount.
  // If that total is 80.00 after a reversal of 30.00, the record shows 80.00.
  const Int96 targetAmount = state->receiptPaymentTotals.methodTotal[targetMethod];
  if (target != nullptr) {
    PutCents(target->amount, 13, targetAmount);
    return;
  }
  // The new payment belongs to the source's document, so its COO is read back from the digits:
  // "000123" gives 123. This comes before the append, which could invalidate source.
  u32 coo = 0;
  for (int i = 0; i < 6; ++i) coo = coo * 10 + static_cast<u32>(source->coo[i] - '0');
  AppendPayment(state, coo, state->paymentMethods[targetMethod].name, targetAmount);
}

// Compares the cash total of the state, method 0, with the unreversed cash payments in the list. A
// zero total ends the work without touching any payment.
void CRegManager::ApplyChange(const CommandRecord*, const EcfState* state) {
  if (state == nullptr || (!fiscalOpen_ && !nonFiscalOpen_)) return;
  const Int96 cash = state->receiptPaymentTotals.methodTotal[0];
  if (cash.IsZero()) return;
  Int96 paid(0);
  CotepePaymentRecord* last = nullptr;
  for (CotepePaymentRecord& p : payments_) {
    if (p.reversed == 'S' || !SameText(p.methodName, kCashName, kNameLength)) continue;
    paid += PaymentAmount(p);
    last = &p;
  }
  // With no open cash payment to adjust, the whole cash total becomes a payment of its own.
  if (last == nullptr) {
    AppendPayment(state, state->GetCoo(), kCashName, cash);
    return;
  }
  const Int96 difference = cash - paid;
  // The missing part goes entirely to the last cash payment. With payments of 30.00 and 15.00 and
  // a total of 50.00, the difference of 5.00 turns the second into 20.00.
  if (difference > Int96(0)) PutCents(last->amount, 13, PaymentAmount(*last) + difference);
}
