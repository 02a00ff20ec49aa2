// The Z reduction (0x05): validation and apply. The render, which prints
// the "REDUÇÃO Z" document and clears the day, is in DayEndReport.cpp.
//
// Command bytes:
//
//   length  content
//   2       ESC 0x05
//   14      ESC 0x05 DDMMYYhhmmss   a new date and time (year 2000 + YY)
//   24, 36  the same with the 22-byte fiscal-memory counter head appended
//
// The reduction advances the COO and the CRZ, may move its own time by at
// most five minutes towards the given one (never before the printer clock),
// leaves the day's figures in the emulation context for the fiscal memory
// and, in replay mode 1, clears the day at once (in the other modes the
// render clears it after printing). After a reduction made within the day of
// its movement the next day's operation start is awaited: commands refused
// while awaiting it (the receipt opening among them) reply 63 until 0xB4.
#include "emulation/CommandTable.h"
#include "emulation/DocumentHelpers.h"
#include "emulation/ModuleObjects.h"
#include "format/CommandRecord.h"
#include "state/Counters.h"

namespace {

constexpr u32 kReplyInterventionWithoutMovement = 88;
constexpr u32 kReplyNotDigits = 98;
constexpr u32 kReplyBadDate = 100;
constexpr u32 kMaxTimeShift = 300;  // seconds
constexpr u32 kDayLength = 86399;   // 23 h 59 min 59 s

bool CarriesDate(const CommandRecord* record) { return record->length == 14 || record->length == 36; }

// DDMMYYhhmmss from record byte 14 (the caller has checked the digits).
PackedDateTime ReadDate(const CommandRecord* record) {
  const char* t = RecordText(record, 14);
  PackedDateTime when;
  when.Set(ParseTwoDigits(t + 10), ParseTwoDigits(t + 8), ParseTwoDigits(t + 6), ParseTwoDigits(t), 0,
           ParseTwoDigits(t + 2), static_cast<u16>(2000 + ParseTwoDigits(t + 4)));
  return when;
}

}  // namespace

u32 EcfState::ValidateZReduction(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (interventionMode && !interventionWithMovement) return kReplyInterventionWithoutMovement;
  if (record->length >= 37) return kReplyMalformed;
  if (CarriesDate(record)) {
    if (!IsDecimalText(RecordText(record, 14), 12)) return kReplyNotDigits;
    if (CheckNewDateTime(ReadDate(record)) == 1) return kReplyBadDate;
    return kReplyAccepted;
  }
  if (replayMode != 0 || record->length == 2 || record->length == 24) return kReplyAccepted;
  return kReplyMalformed;
}

bool EcfState::ApplyZReduction(CommandRecord* record) {
  if (CarriesDate(record) && replayMode == 0) {
    EcfTime t(ReadDate(record));
    const EcfTime r = record->time;
    if (r > t) {
      if ((r - t).value > kMaxTimeShift) t = r - kMaxTimeShift;
      if (t < clock) t = clock;
    } else if ((t - r).value > kMaxTimeShift) {
      t = r + kMaxTimeShift;
    }
    record->time = t;
  }
  IncrementSixDigitCounter(coo);
  IncrementFourDigitCounter(crz);
  lastZTime = record->time;
  if (replayMode != 0) RestoreMfCounterHead(record);
  if (dayStart.value == 0 || record->time < dayStart + kDayLength) awaitingOperationStart = 1;
  documentsSinceZ = 0;
  blockedUntilZ = 0;
  // The copy of the day's figures for the fiscal memory; its COO is the one
  // the daylight-saving switch compares. The CRC makes the copy read as
  // sound to the queries that check it.
  g_MfEmulationContext.StoreLastReducaoZ(*this);
  g_CrcBlock988.crc = g_CrcBlock988.ComputeCrc();
  if (replayMode == 1) ClearDay(record->time);
  if (interventionWithMovement) {
    interventionWithMovement = 0;
    zDoneSinceIntervention = 1;
  }
  return true;
}
