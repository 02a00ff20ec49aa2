// The printer's memories: initialising the detail-tape memory, printing a
// stretch of the detail tape and its record in the fiscal memory, the range
// checks of the download and reading commands, the software-basic version
// and technical intervention: validate and apply (the renders are in
// SetupMemoryEventsRender.cpp).
//
//   code            parameters (record bytes)
//   56              none
//   63              14 kind ('D' dates, else COOs), 15..26 two dates DDMMYY
//                   (length 15) or two six-digit COOs and three digits (18)
//   BB, BE          15..20 and 21..26 the COO range printed
//   61              14 kind ('C' COOs, 'D' dates, other: the whole memory), then
//                   the range
//   '>' 'C', '>' '['  the same with the kind at 15
//   '>' 'E'         15 kind, 16..27 the range
//   B7, BC, BD      none
//
// A date range runs from the first date at 00:00:00 to the second at
// 23:59:59: an invalid first date gives 52, an invalid second 53, a start
// after the end 214. A number range whose first number is above the second
// gives 214.
#include <cstring>

#include "emulation/ModuleObjects.h"
#include "emulation/SetupCommon.h"
#include "fiscalmemory/MfRecords.h"
#include "format/FieldHelpers.h"
#include "format/ModuleGlobals.h"
#include "format/VirtualPrinter.h"
#include "state/Counters.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"

namespace {

constexpr u32 kReplyWrongLength = 3;
constexpr u32 kReplyNotDigits = 98;
constexpr u32 kReplyBadRange = 214;
constexpr u32 kMfdPrintSlots = 1000;
constexpr u32 kSbVersionSlots = 44;
constexpr u32 kMfdSerialSlots = 26;
constexpr u16 kReductionsBeforeIntervention = 1825;
constexpr u32 kEquipmentInfoLength = 62;  // serial 20, brand 15, model 20, type 7

// The range of twelve digits at p: two dates DDMMYY or two six-digit numbers.
u32 CheckDateRange(const u8* p) {
  const auto date = [](const u8* d) {
    PackedDateTime t;
    t.Set(0, 0, 0, ParseTwoDigits(reinterpret_cast<const char*>(d)), 0,
          ParseTwoDigits(reinterpret_cast<const char*>(d + 2)),
          static_cast<u16>(2000 + ParseTwoDigits(reinterpret_cast<const char*>(d + 4))));
    return t;
  };
  const PackedDateTime first = date(p);
  PackedDateTime last = date(p + 6);
  if (!first.IsValid()) return 52;
  if (!last.IsValid()) return 53;
  last.hour = 23;
  last.minute = 59;
  last.second = 59;
  return EcfTime(first) > EcfTime(last) ? kReplyBadRange : 0;
}

u32 CheckNumberRange(const u8* p) {
  return ParseDecimalDigitsU32(p, 6) > ParseDecimalDigitsU32(p + 6, 6) ? kReplyBadRange : 0;
}

bool Digits(const u8* p, u16 count) { return IsDecimalText(reinterpret_cast<const char*>(p), count); }

u16 Element(const EcfState& state, MfCounter element) {
  return state.identification.mfCounterHead[element];
}

}  // namespace

// 56 -------------------------------------------------------------------------

u32 EcfState::ValidateInitializeMfd(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  MfdMemory& tape = g_MfEmulationContext.logger.mfdMemory;
  EmulatedMf& mf = EmulationFiscalMemory();
  g_MfdStatus = tape.GetStatus(false);
  g_LastMfStatus = mf.Open();

  switch (g_MfdStatus) {
    case kMfdStatusNoSerialSector: return 45;
    case kMfdStatusNoEquipmentSector: break;  // a new memory
    case kMfdStatusReady:
    case kMfdStatusLowSpace:
    case kMfdStatusVeryLowSpace:
      if (g_LastMfStatus != kMfStatusNoMfdSerial) return 46;
      break;
    case kMfdStatusNearlyFull: return 47;
    default: return 44;
  }
  if (g_LastMfStatus == kMfStatusNoIdentification) return 49;
  if ((g_LastMfStatus == kMfStatusReady || g_LastMfStatus == kMfStatusNoUserRecord) &&
      mf.counters[kMfSerialSlotsUsed] >= kMfdSerialSlots) {
    return 72;
  }
  if (g_LastMfStatus == kMfStatusRecordAreaFull) return 51;

  u8 mfIdentification[sizeof(MfIdentificationPayload)];
  if (!mf.ReadIdentification(mfIdentification)) {
    g_LastMfStatus = kMfStatusNoIdentification;
    return 49;
  }
  u8 serial[kMfdSectorTextLength];
  if (!tape.GetSerialNumber(serial)) {
    g_MfdStatus = kMfdStatusNoSerialSector;
    return 45;
  }
  std::memcpy(identification.mfdSerialNumber, serial, sizeof identification.mfdSerialNumber);

  u8 equipment[kEquipmentInfoLength];
  if (tape.ReadEquipmentSector(equipment, kEquipmentInfoLength)) {
    return std::memcmp(equipment, mfIdentification, kEquipmentInfoLength) == 0 ? 0 : 146;
  }

  // A new memory: its equipment information, then the fiscal memory's record
  // of its serial number.
  if (tape.WriteEquipmentSector(mfIdentification, kEquipmentInfoLength) != 0) return 74;
  MfMfdSerialRecord serialRecord = {};
  std::memcpy(serialRecord.serialNumber, serial, sizeof serialRecord.serialNumber);
  const EcfTime keptClock = clock;
  clock = record->time;
  EmulationHookNoOp();
  const u32 written = mf.AppendMfdSerialRecord(reinterpret_cast<const u8*>(&serialRecord), this);
  clock = keptClock;
  if (written != kMfRead) return 73;
  mf.FillIdentification(&identification);
  tape.StartNewSection(this, record, 1);
  g_MfdStatus = tape.GetStatus(false);
  checksum = ComputeChecksum();
  char when[PackedDateTime::kTextSize];
  PrintToDocument("MFD Inicializada com sucesso\n%s\n", GetCommandTime(record).Format(when));
  PrintLineFeeds(8);
  g_UserDataJustInitialized = 1;
  return 0;
}

// 63, BB, BE -------------------------------------------------------------------

u32 EcfState::ValidatePrintDetailTape(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  const bool dates = *RecordByte(record, 14) == 'D';
  if (record->length != (dates ? 15 : 18)) return kReplyWrongLength;
  if (Element(*this, kMfPrintSlotsUsed) >= kMfdPrintSlots) return 76;
  const u8* range = RecordByte(record, 15);
  if (!Digits(range, 12)) return kReplyNotDigits;
  if (const u32 bad = dates ? CheckDateRange(range) : CheckNumberRange(range)) return bad;
  if (replayMode == 0 && g_TimeRecord.IsValid()) return 124;
  return 0;
}

bool EcfState::ApplyDetailTapePrintRecorded(CommandRecord* record) {
  if (replayMode == 3) {
    const u32 first = ParseDecimalDigitsU32(RecordByte(record, 15), 6);
    const u32 last = ParseDecimalDigitsU32(RecordByte(record, 21), 6);
    const bool written = WriteFiscalMemory(*this, [&] {
      return EmulationFiscalMemory().AppendMfdPrintRecord(first, last, this, record->time);
    });
    if (!written) return false;
  } else if (replayMode != 0) {
    RestoreMfCounterHead(record);
  } else {
    AppendMfCounterHead(record);
    ++detailTapePrintsSinceIntervention;
  }
  IncrementSixDigitCounter(cfd);
  return true;
}

// 61, '>' 'C', '>' '[', '>' 'E' --------------------------------------------------

u32 EcfState::ValidateMfdRange(CommandRecord* record) {
  // The '>' forms carry their kind one byte later, and so are one byte longer.
  const int extended = record->command[1] == '>' ? 1 : 0;
  const u8 kind = *RecordByte(record, 14 + extended);
  const u8* range = RecordByte(record, 15 + extended);
  if (kind == 'D') {
    if (record->length != 15 + extended) return kReplyWrongLength;
    if (!Digits(range, 12)) return kReplyNotDigits;
    return CheckDateRange(range);
  }
  if (kind == 'C') {
    if (record->length != 18 + extended) return kReplyWrongLength;
    if (!Digits(range, 15)) return kReplyNotDigits;
    return CheckNumberRange(range);
  }
  return 0;  // the whole memory
}

u32 EcfState::ValidateReadMfdRange(CommandRecord* record) {
  record->extra1 = 0;
  if (const u32 common = ValidateCommandCommon(record)) return common;
  const bool dates = *RecordByte(record, 15) == 'D';
  if (record->length != (dates ? 16 : 19)) return kReplyWrongLength;
  const u8* range = RecordByte(record, 16);
  if (!Digits(range, 12)) return kReplyNotDigits;
  return dates ? CheckDateRange(range) : CheckNumberRange(range);
}

// B7 -------------------------------------------------------------------------

u32 EcfState::ValidateSoftwareBasicVersionRecorded(CommandRecord* /*record*/) {
  if (!WritesFiscalMemory()) return 0;
  EmulatedMf& mf = EmulationFiscalMemory();
  if (mf.counters[kMfSbVersionSlotsUsed] >= kSbVersionSlots) return 77;
  if (!mf.VerifyCounters()) {
    mf.Rescan();
    if (!mf.VerifyCounters()) return 2;
  }
  MfSbVersionRecord last;
  const i16 index = static_cast<i16>(mf.counters[kMfLastSbVersionRecord]);
  if (mf.ReadSbVersionRecord(reinterpret_cast<u8*>(&last), index) != kMfEmpty) {
    bool same = true;
    for (int part = 0; part < 3; ++part) {
      if (last.version[part] != ParseTwoDigits(firmwareVersion + 2 * part)) same = false;
    }
    if (same) return 126;
  }
  return 0;
}

bool EcfState::ApplySoftwareBasicVersionRecorded(CommandRecord* record) {
  u8* written = GetReceiptScratch();  // tells the render whether the version went in
  written[0] = 0;
  if (!WritesFiscalMemory()) {
    RestoreMfCounterHead(record);
    record->documentTime = record->time;
    return true;
  }
  EmulatedMf& mf = EmulationFiscalMemory();
  const u16 slot = mf.counters[kMfSbVersionSlotsUsed];
  u8 probe[sizeof(MfSbVersionRecord)];
  if (mf.ReadSbVersionRecord(probe, static_cast<i16>(slot)) != kMfEmpty) {
    mfWriteFailed = 1;
    PrintMfWriteErrorBox();
    return false;
  }
  if (!WriteFiscalMemory(*this, [&] {
        return mf.AppendSbVersionRecord(this, static_cast<i16>(slot), record->time);
      })) {
    return false;
  }
  AppendMfCounterHead(record);
  written[0] = 1;
  g_InterventionElapsed = 0;
  if (ComputeGuillotineTimeCrc() != g_GuillotineTimeCrc) {
    g_GuillotineTime = kDefaultGuillotineTime;
    g_GuillotineTimeCrc = ComputeGuillotineTimeCrc();
  }
  PrintToDocument("\x1d\xf9#%c", static_cast<int>(static_cast<u8>(g_GuillotineTime)));
  partialCutEnabled = 1;
  totalCutEnabled = 0;
  record->documentTime = record->time;
  return true;
}

// BC, BD ---------------------------------------------------------------------

u32 EcfState::ValidateInterventionEntry(CommandRecord* /*record*/) {
  if (crz >= kReductionsBeforeIntervention) return 0;
  const u16 needed = static_cast<u16>(kReductionsBeforeIntervention - crz);
  return needed < identification.GetRemainingReductions() ? 0 : 157;
}

bool EcfState::ApplyInterventionEntry(CommandRecord* /*record*/) {
  g_PendingUserData.Clear();
  interventionMode = 1;
  detailTapePrintsSinceIntervention = 0;
  return true;
}

bool EcfState::ApplyInterventionExit(CommandRecord* record) {
  interventionMode = 0;
  // The restart counter runs 0..9,998: the step that reaches 9,999 gives 0.
  cro = NextFourDigitCount(cro);
  if (cro == kFourDigitCounterTop) cro = 0;
  RestoreMfCounterHead(record);
  if (awaitingOperationStart) {
    operationStart = record->time;
    awaitingOperationStart = 0;
  }
  if (replayMode == 0) SetGuardWords();
  return true;
}
