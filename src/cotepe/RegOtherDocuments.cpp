// The other documents of the register manager (Z reductions, X readings,
// fiscal-memory readings, management reports, vouchers and cancellations),
// written to OD.dat one by one, the identification taken from the replay,
// and the period that the replayed commands cover.
#include <cstdlib>
#include <cstring>

#include "cotepe/RegManager.h"
#include "cotepe/RegText.h"
#include "emulation/ModuleObjects.h"
#include "format/CommandRecord.h"

using cotepe::PutBytes;
using cotepe::PutNumber;

// The copy lengths come from the state's own fields. With withIe false, the IE stored by an
// earlier call stays as it was.
void CRegManager::RefreshCurrentTaxpayer(const EcfState* state, bool withIe) {
  cotepe::PutRegistration(currentTaxpayer_.cnpj, state->identification.cnpj, sizeof state->identification.cnpj);
  if (withIe) cotepe::PutRegistration(currentTaxpayer_.ie, state->identification.ie, sizeof state->identification.ie);
}

// Overwrites the identification with the state at this point of the replay, deriving the memory
// letter from the serial number, and finishes by bringing currentTaxpayer_ up to date, IE
// included.
void CRegManager::RefreshReplayIdentification(const EcfState* state) {
  const EcfIdentification& id = state->identification;
  CotepeIdentificationRecord& out = replayIdentification_;
  PutBytes(out.serialNumber, id.serialNumber, sizeof out.serialNumber);
  out.memoryLetter = cotepe::MemoryLetter(id.serialNumber);
  PutBytes(out.ecfType, id.ecfType, sizeof id.ecfType);
  // The brand copy is only as long as the state's field, so these blanks remain in any part of the
  // record's field that it does not reach.
  std::memset(out.brand, ' ', sizeof out.brand);
  PutBytes(out.brand, id.brand, sizeof id.brand);
  PutBytes(out.model, id.model, sizeof out.model);
  RefreshCurrentTaxpayer(state, true);
}

// Fills the reused member otherDocument_ and returns the result of WriteWork. A null record or
// state writes nothing but still returns true, so the caller does not see it as a failed write.
bool CRegManager::CollectOtherDocument(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr) return true;
  CotepeOtherDocumentRecord& out = otherDocument_;
  // The cases below fill only the counters that belong to their kind, so the record must start
  // fresh or values of the preceding document would carry over.
  out.Reset();
  RefreshReplayIdentification(state);
  PutNumber(out.userNumber, 2, state->GetUserNumber());
  PutNumber(out.coo, 6, state->GetCoo());
  FormatDate(&record->documentTime, out.date);
  FormatTime(&record->documentTime, out.time);
  const u8 code = record->command[1];
  const char* kind = nullptr;
  switch (code) {
    case 5:
      kind = "RZ";
      PutNumber(out.crz, 6, state->GetCrz());
      break;
    case 6:
    case 181:
    case 182:
      kind = "LX";
      break;
    case 8:
      kind = "MF";
      break;
    case 21:
      // One command code gives two kinds, told apart by the COO. With g_LastCcdCoo at 120, a
      // document with COO 120 becomes CC and carries the CDC, while one with COO 121 becomes RG
      // and carries the GRG.
      if (state->GetCoo() == g_LastCcdCoo) {
        kind = "CC";
        PutNumber(out.cdc, 4, state->GetCdc());
        PutNumber(out.gnf, 6, state->GetGnf());
      } else {
        kind = "RG";
        PutNumber(out.gnf, 6, state->GetGnf());
        PutNumber(out.grg, 6, state->GetGrg());
      }
      break;
    case 25:
    case 34:
    case 74:
      kind = "CN";
      PutNumber(out.gnf, 6, state->GetGnf());
      break;
    case 81:
      kind = "NC";
      PutNumber(out.gnf, 6, state->GetGnf());
      break;
    case 193:
      kind = "RG";
      PutNumber(out.gnf, 6, state->GetGnf());
      PutNumber(out.grg, 6, state->GetGrg());
      break;
    // A code without a case still produces a record, holding the common fields and the kind that
    // Reset left.
    default:
      break;
  }
  if (kind != nullptr) std::memcpy(out.kind, kind, 3);
  return WriteWork(kCotepeFileOD, &out, sizeof out);
}

// Commands with a zero time are ignored, so they cannot become either end of the period. The first
// date is set once, while the last date follows each timed command and therefore relies on replay
// order.
void CRegManager::TrackCommandPeriod(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr || record->time.value == 0) return;
  CotepeIdentificationRecord& id = mfIdentification_;
  if (id.firstDate[0] == 0) FormatDate(&record->time, id.firstDate);
  FormatDate(&record->time, id.lastDate);
  const u32 crz = state->GetCrz();
  if (id.firstCrz[0] == 0) {
    PutNumber(id.firstCrz, 6, crz + 1);
    PutNumber(id.lastCrz, 6, crz + 1);
  } else if (static_cast<u32>(std::atoi(id.lastCrz)) < crz) {
    PutNumber(id.lastCrz, 6, crz);
  }
}
