// The register manager's reading of the fiscal memory: the taxpayer
// registrations, Z reductions with their totalizers, restarts of
// operation, software-basic versions, detail-tape memory devices and prints
// of the detail tape recorded in the emulated fiscal memory of the dump.
//
// The record area is read slot by slot to its end; an empty or damaged slot
// is passed over. A Z reduction's gross sale is the growth of the grand
// total since the reduction before it (the running grand total, which a
// registration that restarts the grand total sets back to 0). Nothing of
// the record area is kept before the first taxpayer registration.
#include <cstdio>
#include <cstring>
#include <memory>

#include "cotepe/RegManager.h"
#include "cotepe/RegText.h"
#include "emulation/ModuleObjects.h"
#include "fiscalmemory/EmulatedMf.h"
#include "fiscalmemory/MfRecords.h"

using cotepe::PutBytes;
using cotepe::PutCents;
using cotepe::PutDigits;
using cotepe::PutNumber;

namespace {

// The restart record that follows a registration: the first slot after it
// whose record reads as a restart.
bool FindFollowingRestart(const EmulatedMf& mf, u16 after, MfRecord* out) {
  // The search does not stop at another registration: with registrations in slots 3 and 4 and a
  // restart in slot 5, both take the restart of slot 5.
  const u32 slots = EmulatedMf::RecordAreaSlots();
  for (u32 j = static_cast<u32>(after) + 1; j < slots; ++j) {
    u8 head[9];
    // The short head is probed first, so the whole record is read just for slots whose head
    // already gives the restart kind.
    if (mf.ProbeReducaoZ(head, static_cast<i16>(j)) != kMfRead || head[4] != kMfKindRestart) continue;
    if (mf.ReadReducaoZ(out, static_cast<u16>(j)) == kMfRead && out->GetKind() == kMfKindRestart) return true;
  }
  return false;
}

// "YYYYMMDDhhmmss" of a date field and a time field, to compare moments.
void Moment(char out[15], const char* date8, const char* time6) {
  // Both fields have a fixed width with the largest unit first, so strcmp orders moments by time:
  // "20200131235959" sorts before "20200201000000".
  std::memcpy(out, date8, 8);
  std::memcpy(out + 8, time6, 6);
  out[14] = '\0';
}

}  // namespace

// Clears the identification and the running total but appends to the lists, so the drivers call
// Reset first. The slots are read in ascending order because each reduction is tied to the last
// registration seen and to the total left by the reduction before it.
void CRegManager::CollectFiscalMemory() {
  EmulatedMf& mf = g_MfEmulationContext.mf;
  mfIdentification_.Clear();
  MfIdentificationPayload id;
  if (mf.ReadIdentification(reinterpret_cast<u8*>(&id))) {
    std::memset(mfIdentification_.brand, ' ', sizeof mfIdentification_.brand);
    PutBytes(mfIdentification_.serialNumber, id.serialNumber, sizeof id.serialNumber);
    mfIdentification_.memoryLetter = cotepe::MemoryLetter(id.serialNumber);
    PutBytes(mfIdentification_.ecfType, id.ecfType, sizeof id.ecfType);
    PutBytes(mfIdentification_.brand, id.brand, sizeof id.brand);
    PutBytes(mfIdentification_.model, id.model, sizeof id.model);
  }
  runningGrandTotal_ = Int96(0);

  const u32 slots = EmulatedMf::RecordAreaSlots();
  auto record = std::make_unique<MfRecord>();
  auto restart = std::make_unique<MfRecord>();
  for (u32 i = 0; i < slots; ++i) {
    if (mf.ReadReducaoZ(record.get(), static_cast<u16>(i)) != kMfRead) continue;
    switch (record->GetKind()) {
      case kMfKindRestart:
        CollectMfIntervention(*record);
        break;
      case kMfKindUser: {
        // Without a restart after it, the registration's own CRO and time
        // stand for those of the restart.
        PackedDateTime when(record->GetTime());
        u16 cro = record->user.GetCro();
        if (FindFollowingRestart(mf, static_cast<u16>(i), restart.get())) {
          when = PackedDateTime(restart->GetTime());
          cro = restart->restart.GetCro();
        }
        // This call comes before the running total can go back to 0, because it writes that total
        // into the earlier taxpayer's record.
        CollectMfUserRecord(*record, when, cro);
        // After a reduction at 500.00, a next one at 620.00 has a gross sale of 120.00 when byte90
        // is nonzero. When byte90 is 0 the count starts again and the gross sale is the full grand
        // total.
        if (record->user.byte90 == 0) runningGrandTotal_ = Int96(0);
        break;
      }
      case kMfKindReducaoZ:
        // The running total still belongs to the reduction before while this call computes the
        // gross sale, so it may move on only afterwards. It moves on even when no taxpayer is
        // registered yet and the reduction itself is dropped.
        CollectMfReducaoZ(*record);
        CollectMfTotalizers(*record);
        runningGrandTotal_ = record->gt;
        break;
      default:
        break;
    }
  }

  // No later registration closes the last taxpayer's grand total, so it is filled in here.
  if (!users_.empty()) PutCents(users_.back().grandTotal, 18, runningGrandTotal_);
  PutCents(mfIdentification_.grandTotal, 18, runningGrandTotal_);
  // Without a registration the three small record lists are not read and mfCollected_ is not set
  // here.
  if (users_.empty()) return;

  u8 small[kMfSerialRecordSize];
  for (i16 i = 0; i < static_cast<i16>(kMfSbVersionSlots); ++i) {
    const u32 r = mf.ReadSbVersionRecord(small, i);
    // Here an empty slot ends the list, unlike in the record area, while a slot that is neither
    // empty nor readable is skipped.
    if (r == kMfEmpty) break;
    if (r == kMfRead) CollectMfSoftwareVersion(small);
  }
  // The devices look up their taxpayer through reducaoZ_ and the prints through users_, so both
  // lists must be complete before these loops.
  for (i16 i = 0; i < static_cast<i16>(kMfSerialSlots); ++i) {
    const u32 r = mf.ReadMfdSerialRecord(small, i);
    if (r == kMfEmpty) break;
    if (r == kMfRead) CollectMfdDevice(small);
  }
  for (i16 i = 0; i < static_cast<i16>(kMfPrintSlots); ++i) {
    const u32 r = mf.ReadMfdPrintRecord(small, i);
    if (r == kMfEmpty) break;
    if (r == kMfRead) CollectMfdPrintRecord(small);
  }
  mfCollected_ = 1;
}

void CRegManager::CollectMfUserRecord(const MfRecord& registration, const PackedDateTime& restartTime, u16 cro) {
  // The grand total at the end of the earlier taxpayer's time.
  if (!users_.empty()) PutCents(users_.back().grandTotal, 18, runningGrandTotal_);
  // Counted before the append, so the first registration gets 1. It stands in below when the
  // registration's own user number is 0.
  const u32 ordinal = static_cast<u32>(users_.size()) + 1;
  CotepeUserRecord* out = AppendLimited(users_, RecordSlots(), "lista de contribuintes");
  if (out == nullptr) return;
  const MfUserPayload& user = registration.user;
  // Stays at zeros until the next registration, or the end of the collection, writes the real
  // total.
  std::memset(out->grandTotal, '0', 18);
  cotepe::PutUserCnpj(out->cnpj, user.cnpj);
  cotepe::PutRegistration(out->ie, user.ie, sizeof user.ie);
  PutNumber(out->cro, 6, cro);
  // The date and time fields hold the restart's moment, which CollectMfdPrintRecord compares with
  // that of a print; the registration's own moment goes to recordDate and recordTime.
  const EcfTime restartAt(restartTime);
  FormatDate(&restartAt, out->date);
  FormatTime(&restartAt, out->time);
  PutBytes(out->codeWord, user.codeWord, sizeof user.codeWord);
  out->codeWord[10] = '\0';
  PutBytes(out->currency, user.currencySymbol, sizeof user.currencySymbol);
  std::memcpy(out->blanks, "  ", 2);
  const EcfTime own = registration.GetTime();
  FormatDate(&own, out->recordDate);
  FormatTime(&own, out->recordTime);
  PutNumber(out->userNumber, 2, user.userNumber != 0 ? user.userNumber : ordinal);
}

void CRegManager::CollectMfReducaoZ(const MfRecord& reduction) {
  if (users_.empty()) return;
  CotepeReducaoZRecord* out = AppendLimited(reducaoZ_, RecordSlots(), "lista de redu\xC3\xA7\xC3\xB5" "es Z");
  if (out == nullptr) return;
  PutNumber(out->crz, 6, reduction.GetCrz());
  PutNumber(out->cro, 6, reduction.cro);
  PutNumber(out->coo, 6, reduction.coo);
  const EcfTime when = reduction.GetTime();
  FormatDate(&when, out->date);
  FormatTime(&when, out->time);
  // With 1200.00 at the reduction before and 1500.00 now, the gross sale is 300.00.
  PutCents(out->grossSale, 14, reduction.gt - runningGrandTotal_);
  PutDigits(out->grandTotal, 14, 14, reduction.gt);
  PutBytes(out->userNumber, users_.back().userNumber, 3);
  // An index stays valid when users_ grows; CollectMfdDevice uses it to find the CNPJ.
  out->userIndex = static_cast<i32>(users_.size()) - 1;
}

// Appends one record per nonzero amount, in a fixed order: the seven adjustments, the rates in
// use, then the six untaxed totals. The taxpayer is the one registered last.
void CRegManager::CollectMfTotalizers(const MfRecord& reduction) {
  if (users_.empty()) return;
  const EcfTime when = reduction.GetTime();
  const CotepeUserRecord& user = users_.back();
  auto add = [&](const char* code, std::size_t codeLength, const Int96& amount) {
    if (amount.IsZero()) return;
    CotepeTotalizerRecord* out =
        AppendLimited(totalizers_, RecordSlots() * kCotepeTotalizersPerSlot, "lista de totalizadores");
    if (out == nullptr) return;
    PutBytes(out->userNumber, user.userNumber, 2);
    PutNumber(out->crz, 6, reduction.GetCrz());
    PutBytes(out->code, code, codeLength);
    PutCents(out->value, 13, amount);
    FormatDate(&when, out->date);
  };
  // The order must match kCotepeAdjustmentCodes, since amount and code are paired by index.
  const Int96* further[7] = {&reduction.dt, &reduction.ds, &reduction.at, &reduction.as,
                             &reduction.ct, &reduction.cs, &reduction.on};
  for (int k = 0; k < 7; ++k) add(kCotepeAdjustmentCodes[k], 5, *further[k]);
  for (u8 t = 0; t < kMfZRateCount; ++t) {
    // A rate of 0 marks an unused position; its partial total is not looked at.
    if (reduction.rates[t] == 0) continue;
    char code[8];
    cotepe::PutTotalizerCode(code, t, reduction.rates[t], reduction.ratesIssqn[t] != 0);
    add(code, 7, reduction.partial[t]);
  }
  // The untaxed totals follow the rates in the same array, so index k here is
  // partial[kMfZRateCount + k].
  for (u8 k = 0; k < 6; ++k) add(kCotepeUntaxedCodes[k], 5, reduction.partial[kMfZRateCount + k]);
}

// Unlike reductions, restarts are kept whether or not a taxpayer is registered yet.
void CRegManager::CollectMfIntervention(const MfRecord& restart) {
  CotepeInterventionRecord* out = AppendLimited(interventions_, RecordSlots(), "lista de interven\xC3\xA7\xC3\xB5" "es");
  if (out == nullptr) return;
  PutNumber(out->cro, 6, restart.restart.GetCro());
  const EcfTime when = restart.GetTime();
  FormatDate(&when, out->date);
  FormatTime(&when, out->time);
  out->dataLoss = restart.restart.flag != 0 ? 'S' : 'N';
}

void CRegManager::CollectMfSoftwareVersion(const u8* record23) {
  CotepeSoftwareVersionRecord* out =
      AppendLimited(versions_, kCotepeMaxSoftwareVersions, "lista de vers\xC3\xB5" "es do software b\xC3\xA1sico");
  if (out == nullptr) return;
  char text[16];
  // The remainder by 100 holds each part to two digits, so the text always has 8 characters and
  // two blanks: bytes 1, 2 and 3 give "01.02.03  ".
  std::snprintf(text, sizeof text, "%02u.%02u.%02u  ", static_cast<unsigned>(record23[10] % 100),
                static_cast<unsigned>(record23[11] % 100), static_cast<unsigned>(record23[12] % 100));
  std::memcpy(out->version, text, 10);
  const EcfTime when(MfGetU32(record23 + 5));
  FormatDate(&when, out->date);
  FormatTime(&when, out->time);
}

// Adds at most one device record, and none when no collected reduction is later than the device.
void CRegManager::CollectMfdDevice(const u8* record50) {
  const EcfTime when(MfGetU32(record50 + 5));
  char date[9], time[7], device[15];
  FormatDate(&when, date);
  FormatTime(&when, time);
  Moment(device, date, time);
  // The taxpayer of the first reduction after the device came in.
  for (const CotepeReducaoZRecord& z : reducaoZ_) {
    char moment[15];
    Moment(moment, z.date, z.time);
    // A reduction at the very moment of the device does not count; it must be later.
    if (std::strcmp(moment, device) <= 0) continue;
    CotepeMfdDeviceRecord* out = AppendLimited(devices_, kCotepeMaxMfdDevices, "lista de MFD");
    if (out == nullptr) return;
    std::memcpy(out->serialNumber, record50 + 10, sizeof out->serialNumber);
    // A reduction without a valid taxpayer index still yields the device record, with a blank
    // CNPJ.
    if (z.userIndex < 0 || static_cast<std::size_t>(z.userIndex) >= users_.size()) {
      std::memset(out->cnpj, ' ', sizeof out->cnpj);
    } else {
      std::memcpy(out->cnpj, users_[static_cast<std::size_t>(z.userIndex)].cnpj, sizeof out->cnpj);
    }
    return;
  }
}

void CRegManager::CollectMfdPrintRecord(const u8* record23) {
  // Taken before the append, so sequence numbers start at 1 and follow the order of the print
  // slots.
  const u32 sequence = static_cast<u32>(prints_.size()) + 1;
  CotepeMfdPrintRecord* out = AppendLimited(prints_, kCotepeMaxMfdPrints, "lista de impress\xC3\xB5" "es da MFD");
  if (out == nullptr) return;
  const EcfTime when(MfGetU32(record23 + 5));
  char time[7], printed[15];
  PutNumber(out->sequence, 6, sequence);
  FormatDate(&when, out->date);
  FormatTime(&when, time);
  Moment(printed, out->date, time);
  PutNumber(out->firstCoo, 6, MfGetU32(record23 + 10));
  PutNumber(out->lastCoo, 6, MfGetU32(record23 + 14));
  // The taxpayer registered last before the print.
  const CotepeUserRecord* inForce = nullptr;
  for (const CotepeUserRecord& user : users_) {
    char registered[15];
    Moment(registered, user.date, user.time);
    // Stopping at the first later registration relies on users_ being in order of time. A
    // registration at the same moment as the print counts as in force.
    if (std::strcmp(registered, printed) > 0) break;
    inForce = &user;
  }
  // A print older than the first registration is kept with a blank CNPJ.
  if (inForce == nullptr) {
    std::memset(out->cnpj, ' ', sizeof out->cnpj);
  } else {
    std::memcpy(out->cnpj, inForce->cnpj, sizeof out->cnpj);
  }
}
