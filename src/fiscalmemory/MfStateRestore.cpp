// From the fiscal memory to the printer state: the identification block,
// the state rebuilt from the fiscal memory alone, and the currency symbol.
#include <cstring>

#include "state/EcfState.h"
#include "fiscalmemory/EmulatedMf.h"

namespace {

constexpr u32 kWalkPoints = 4;  // the rebuild walk stops after this many points

bool Printable(char c) {
  const u8 b = static_cast<u8>(c);
  return b >= 0x20 && b < 0x7F;
}

}  // namespace

// The decimals that the last decimal-places record gives: 3 when its quantity
// decimals are not 2, 2 when quantity and price decimals are both 2, else the
// value passed in. *index becomes that record's index (0 without a record).
static u8 DecimalsFromLastRecord(const EmulatedMf& mf, u8 decimals, u8* index) {
  MfDecimalsRecord record;
  u32 firstEmpty = kMfDecimalsSlots;
  for (u32 i = 0; i < kMfDecimalsSlots; ++i) {
    if (mf.ReadDecimalsRecord(reinterpret_cast<u8*>(&record), static_cast<i16>(i)) == kMfEmpty) {
      firstEmpty = i;
      break;
    }
  }
  if (firstEmpty == 0) {
    *index = 0;
    return decimals;
  }
  if (mf.ReadDecimalsRecord(reinterpret_cast<u8*>(&record), static_cast<i16>(firstEmpty - 1)) !=
      kMfRead) {
    return decimals;
  }
  *index = static_cast<u8>(firstEmpty - 1);
  if (record.quantityDecimals != 2) return 3;
  if (record.priceDecimals == 2) return 2;
  return decimals;
}

u32 EmulatedMf::FillIdentification(EcfIdentification* out) {
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  const u32 status = GetStatus();
  if (status == kMfStatusNoIdentification) return status;

  static_assert(sizeof out->mfCounterHead == sizeof counters);
  std::memcpy(out->mfCounterHead, counters, sizeof counters);
  MfIdentificationPayload identification;
  if (!ReadIdentification(reinterpret_cast<u8*>(&identification))) {
    std::memset(static_cast<void*>(&identification), 0, sizeof identification);
  }
  std::memcpy(out->serialNumber, identification.serialNumber, sizeof out->serialNumber);
  std::memcpy(out->brand, identification.brand, sizeof out->brand);
  std::memcpy(out->model, identification.model, sizeof out->model);
  std::memcpy(out->ecfType, identification.ecfType, sizeof out->ecfType);
  std::memcpy(out->identificationText, identification.field15, sizeof out->identificationText);
  out->serialNumberSuffix = identification.serialSuffix < 32 ? ' ' : identification.serialSuffix;

  if (status != kMfStatusNoMfdSerial) {
    MfMfdSerialRecord serial;
    if (ReadMfdSerialRecord(reinterpret_cast<u8*>(&serial),
                            static_cast<i16>(counters[kMfLastSerialRecord])) != kMfRead) {
      return kMfStatusNoMfdSerial;
    }
    std::memcpy(out->mfdSerialNumber, serial.serialNumber, sizeof out->mfdSerialNumber);
  }

  if (status != kMfStatusNoUserRecord) {
    MfRecord user;
    if (ReadReducaoZ(&user, counters[kMfLastUserRecord]) != kMfRead) return kMfStatusNoUserRecord;
    std::memcpy(out->cnpj, user.user.cnpj, sizeof out->cnpj);
    std::memcpy(out->ie, user.user.ie, sizeof out->ie);
    std::memcpy(out->im, user.user.im, sizeof out->im);
    std::memcpy(out->codeWord, user.user.codeWord, sizeof out->codeWord);
    out->printerKind = user.user.printerKind;
    std::memcpy(out->taxpayerUf, user.user.uf, sizeof out->taxpayerUf);
    std::memcpy(out->currencySymbol, user.user.currencySymbol, sizeof out->currencySymbol);
    out->mfUnitDecimals = user.user.decimals;
  }

  out->mfUnitDecimals = DecimalsFromLastRecord(*this, out->mfUnitDecimals, &out->decimalsRecordIndex);
  return status;
}

u32 EmulatedMf::RestoreEcfState(EcfState* state) {
  state->Initialize();
  Rescan();
  const u32 status = FillIdentification(&state->identification);

  MfRecord record;
  if (ReadReducaoZ(&record, counters[kMfLastUserRecord]) == kMfRead &&
      record.GetKind() == kMfKindUser) {
    const char* symbol = record.user.currencySymbol;
    if (Printable(symbol[0]) && Printable(symbol[1])) {
      std::memcpy(state->identification.currencySymbol, symbol, 2);
    } else {
      std::memcpy(state->identification.currencySymbol, " R", 2);
    }
    state->unitDecimals = (record.user.decimals == 2 || record.user.decimals == 3)
                              ? record.user.decimals
                              : static_cast<u8>(3);
  }
  u8 decimalsIndex = 0;
  state->unitDecimals = DecimalsFromLastRecord(*this, state->unitDecimals, &decimalsIndex);

  if (status == kMfStatusNoIdentification || status == kMfStatusNoMfdSerial ||
      status == kMfStatusNoUserRecord) {
    return status;
  }

  // Walk back from the last written slot of the record area. An unreadable
  // or empty slot is one point; a user or Z record gives three points (four
  // once the CRO is known). The newest user or Z record gives the counters:
  // when its CRO is 0 the walk goes on, and an older record may then give
  // the CRO but never its older counters.
  u32 points = 0;
  u32 lastResult = status;
  bool clockTaken = false;
  bool countersTaken = false;
  for (u32 slot = counters[kMfRecordSlotsUsed]; slot-- > 0 && points < kWalkPoints;) {
    lastResult = ReadReducaoZ(&record, static_cast<u16>(slot));
    if (lastResult != kMfRead) {
      ++points;
      continue;
    }
    if (!clockTaken) {
      clockTaken = true;
      if (state->clock.value == 0) state->clock = record.GetTime();
    }
    switch (record.GetKind()) {
      case kMfKindRestart:
        if (points == 0) state->cro = record.restart.GetCro();
        break;
      case kMfKindUser:
        if (!countersTaken) {
          state->crz = record.GetCrz();
          state->coo = 0;
          state->grandTotal = Int96(0);
          countersTaken = true;
        }
        if (state->cro == 0) state->cro = record.user.GetCro();
        points += 3 + (state->cro != 0 ? 1 : 0);
        break;
      case kMfKindReducaoZ:
        if (!countersTaken) {
          state->crz = record.GetCrz();
          state->coo = record.coo;
          state->grandTotal = record.gt;
          countersTaken = true;
        }
        if (state->cro == 0) state->cro = static_cast<u16>(record.cro);
        points += 3 + (state->cro != 0 ? 1 : 0);
        break;
      default:
        break;
    }
  }
  state->cfd = counters[kMfPrintSlotsUsed];
  state->checksum = state->ComputeChecksum();
  return lastResult;
}

u32 EmulatedMf::LoadCurrencySymbol(EcfState* state) {
  const u32 status = Open();
  if (status == kMfStatusNoIdentification || status == kMfStatusNoMfdSerial ||
      status == kMfStatusNoUserRecord) {
    return status;
  }
  MfRecord user;
  if (ReadReducaoZ(&user, counters[kMfLastUserRecord]) == kMfRead) {
    std::memcpy(state->identification.currencySymbol, user.user.currencySymbol, 2);
  }
  return status;
}
