// The register manager's collection of a replayed Z reduction: the record
// of the reduction is found among those read from the fiscal memory (by its
// CRZ, or by its date and time) and completed from the replayed state; an
// ".rfd" replay, or a dump whose fiscal memory was not read, makes the
// record from the state instead.
#include <cstring>

#include "cotepe/RegManager.h"
#include "cotepe/RegText.h"
#include "format/CommandRecord.h"

using cotepe::PutBytes;
using cotepe::PutCents;
using cotepe::PutDigits;
using cotepe::PutNumber;

// Fills a new record from the state and leaves the movement date, the ISSQN flag and userIndex to
// the callers. The date and time come from the caller: the create path passes the record's time,
// the fallback path its document time. Null means that the list took no further record.
CotepeReducaoZRecord* CRegManager::AppendReducaoZFromState(const CommandRecord*, const EcfState* state,
                                                           EcfTime when) {
  CotepeReducaoZRecord* out = AppendLimited(reducaoZ_, RecordSlots(), "lista de redu\xC3\xA7\xC3\xB5" "es Z");
  if (out == nullptr) return nullptr;
  PutNumber(out->coo, 6, state->GetCoo());
  PutNumber(out->cro, 6, state->GetCro());
  FormatDate(&when, out->date);
  FormatTime(&when, out->time);
  Int96 gross;
  state->GetDailyGrossSale(&gross);
  PutCents(out->grossSale, 14, gross);
  // Width and digit count are both 14 here, so nothing is cut below the cent: a raw 123456 gives
  // "00000000123456", where PutCents would give "00000000001234".
  PutDigits(out->grandTotal, 14, 14, state->GetGrandTotal());
  PutNumber(out->crz, 6, state->GetCrz());
  PutNumber(out->userNumber, 2, state->GetUserNumber());
  return out;
}

// Adds what only the replayed state supplies, then appends the day's named totals. CollectReducaoZ
// calls it once at most per reduction, since a second call would append the same totals again.
void CRegManager::CompleteReducaoZ(CotepeReducaoZRecord* z, const EcfState* state, const char* movementDate) {
  std::memcpy(z->movementDate, movementDate, 9);
  // The state holds a blocking flag and the record a permission, so the sense is inverted: nonzero
  // gives 'N'.
  z->issqnDiscounts = state->issDiscountBlocked != 0 ? 'N' : 'S';
  // The record's user number and CRZ go with every named amount; taken
  // before the lists grow.
  char user[2], crz[6];
  std::memcpy(user, z->userNumber, 2);
  std::memcpy(crz, z->crz, 6);
  const u32 slots = RecordSlots();
  // A refused append drops that one amount and the rest go on. Exactly 15 bytes of the name are
  // copied, which is why the literal names below are padded with blanks to 15.
  auto add = [&](std::vector<CotepeNamedTotalRecord>& list, u32 capacity, const char* what, const char* name15,
                 const Int96& amount) {
    CotepeNamedTotalRecord* out = AppendLimited(list, capacity, what);
    if (out == nullptr) return;
    PutBytes(out->userNumber, user, 2);
    PutBytes(out->crz, crz, 6);
    PutBytes(out->name, name15, 15);
    PutCents(out->amount, 13, amount);
  };
  const u32 nonFiscalCapacity = slots * kCotepeNonFiscalTotalsPerSlot;
  const char* nonFiscalList = "lista de totalizadores n\xC3\xA3o fiscais";
  for (u16 i = 0; i < kNonFiscalTotalizers; ++i) {
    // Only an unnamed slot is skipped; a named totalizer with a zero total still gets its record.
    if (state->nonFiscalTotalizerNames[i][0] == 0) continue;
    add(nonFiscalTotals_, nonFiscalCapacity, nonFiscalList, state->nonFiscalTotalizerNames[i],
        state->dayNonFiscalTotals.total[i]);
  }
  // These two have no slot in the name table, so they are added by hand, whatever their amounts.
  add(nonFiscalTotals_, nonFiscalCapacity, nonFiscalList, "Sangria        ", state->dayNonFiscalTotals.sangria);
  add(nonFiscalTotals_, nonFiscalCapacity, nonFiscalList, "Suprimento     ", state->dayNonFiscalTotals.suprimento);
  const u32 paymentCapacity = slots * kCotepePaymentTotalsPerSlot;
  const char* paymentList = "lista de totais por meio de pagamento";
  for (u16 i = 0; i < kPaymentMethodSlots; ++i) {
    if (state->paymentMethods[i].name[0] == 0) continue;
    add(paymentTotals_, paymentCapacity, paymentList, state->paymentMethods[i].name,
        state->dayPaymentTotals.methodTotal[i]);
  }
  add(paymentTotals_, paymentCapacity, paymentList, "TROCO          ", state->dayPaymentTotals.change);
}

// Keeps the latest nonzero movement date for CollectReducaoZ, which needs it when the state no
// longer holds one. A zero date leaves the remembered day alone.
void CRegManager::NoteMovementDay(const EcfState* state) {
  if (state == nullptr) return;
  EcfTime movement;
  state->GetMovementDate(&movement);
  if (movement.value != 0) lastMovementDay_ = movement;
}

void CRegManager::CollectReducaoZ(const CommandRecord* record, const EcfState* state, bool create, bool fallback) {
  if (record == nullptr || state == nullptr) return;
  EcfTime movement;
  state->GetMovementDate(&movement);
  if (movement.value == 0) movement = lastMovementDay_;
  // Cleared only after its use above, so that a later reduction cannot inherit this one's day.
  lastMovementDay_ = EcfTime(0u);
  char movementDate[9], date[9], time[7], crz[7];
  FormatDate(&movement, movementDate);
  FormatDate(&record->time, date);
  FormatTime(&record->time, time);
  PutNumber(crz, 6, state->GetCrz());
  std::memcpy(uf_, state->identification.taxpayerUf, 2);
  uf_[2] = '\0';
  // A negative firstCrz_ means none seen yet; the first and last CRZ follow the order of the
  // calls, not the size of the numbers.
  if (firstCrz_ < 0) firstCrz_ = state->GetCrz();
  lastCrz_ = state->GetCrz();

  if (create) {
    // The result is not needed: the new record carries the same CRZ text, so the search below
    // finds and completes it.
    AppendReducaoZFromState(record, state, record->time);
    char user[3];
    PutNumber(user, 2, UserCount());
    const u32 capacity = RecordSlots() * kCotepeTotalizersPerSlot;
    auto add = [&](const char* code, std::size_t codeLength, const Int96& amount, bool dated) {
      // Zero amounts leave no totalizer record, unlike the named totals of CompleteReducaoZ.
      if (amount.IsZero()) return;
      CotepeTotalizerRecord* out = AppendLimited(totalizers_, capacity, "lista de totalizadores");
      if (out == nullptr) return;
      PutBytes(out->userNumber, user, 2);
      PutBytes(out->crz, crz, 6);
      PutBytes(out->code, code, codeLength);
      PutCents(out->value, 13, amount);
      if (dated) PutBytes(out->date, date, 9);
    };
    const TotalizerBlock& day = state->dayFiscalTotals;
    // The order must match kCotepeAdjustmentCodes, as the two are paired by index.
    const Int96* adjustments[6] = {&day.dt, &day.ds, &day.at, &day.as, &day.canT, &day.canS};
    for (int k = 0; k < 6; ++k) add(kCotepeAdjustmentCodes[k], 5, *adjustments[k], false);
    for (u8 t = 0; t < kTaxRateSlots; ++t) {
      if (state->GetTaxRate(t) == 0) continue;
      char code[8];
      // For example, slot 2 with rate 1800 and tax kind 0 gives "03T1800"; a nonzero kind gives
      // "03S1800".
      cotepe::PutTotalizerCode(code, t, state->GetTaxRate(t), state->GetTaxKind(t) != 0);
      add(code, 7, day.partial[t], true);
    }
    // The untaxed partials stand directly after the rate slots in day.partial.
    for (u8 k = 0; k < 6; ++k) add(kCotepeUntaxedCodes[k], 5, day.partial[kTaxRateSlots + k], false);

    CotepeSoftwareVersionRecord* version =
        AppendLimited(versions_, kCotepeMaxSoftwareVersions, "lista de vers\xC3\xB5" "es do software b\xC3\xA1sico");
    if (version != nullptr) {
      // The template fixes the shape and the four firmware characters go in around the point:
      // "0102" gives "VER01.02  ".
      std::memcpy(version->version, "VER00.00  ", 10);
      std::memcpy(version->version + 3, state->firmwareVersion, 2);
      std::memcpy(version->version + 6, state->firmwareVersion + 2, 2);
    }
  }

  for (CotepeReducaoZRecord& z : reducaoZ_) {
    if (std::memcmp(z.crz, crz, 6) == 0) {
      CompleteReducaoZ(&z, state, movementDate);
      return;
    }
  }
  // Without fallback, a record of the same date is accepted if its time lies from the command's
  // time to the document's time, both included. The zero-padded texts sort like the times, so
  // memcmp suffices. If none fits, nothing is completed.
  if (!fallback) {
    char until[7];
    FormatTime(&record->documentTime, until);
    for (CotepeReducaoZRecord& z : reducaoZ_) {
      if (std::memcmp(z.date, date, 8) == 0 && std::memcmp(z.time, time, 6) >= 0 &&
          std::memcmp(z.time, until, 6) <= 0) {
        CompleteReducaoZ(&z, state, movementDate);
        return;
      }
    }
    return;
  }
  CotepeReducaoZRecord* made = AppendReducaoZFromState(record, state, record->documentTime);
  if (made == nullptr) return;
  // userIndex counts from 0 and user numbers from 1.
  made->userIndex = static_cast<i32>(state->GetUserNumber()) - 1;
  CompleteReducaoZ(made, state, movementDate);
}
