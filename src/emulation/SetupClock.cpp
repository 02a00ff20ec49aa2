// The clock, daylight saving and the internal events of the printer's day:
// validate and apply (the renders are in SetupClockRender.cpp).
//
//   code  command                        parameters (record bytes)
//   02    SetDateTime                    14..25 DDMMYYhhmmss, 26 daylight saving (odd = on)
//   BA    DateTimeChangeRecorded         the same (internal: recorded by the printer)
//   12    DaylightSavingTime             none: enters or leaves daylight saving
//   BF    DaylightSavingToggleRecorded   none
//   B4    OperationStartRecorded         none: the record time starts the operation
//   C3    OperationStartSet              16..19 the EcfTime of the operation start
//   B8    AwaitingZReductionRecorded     none: blocked until the Z reduction
//   C0    PowerFailureReturn             14.. a zero-terminated text (printed only)
//   C4    EquipmentOpened                none (printed only)
//
// An accepted 02 or BA puts the new date and time into the record's first
// time, which the replay then takes as the command time. The apply of 02
// leaves the first scratch byte at 1 when daylight saving did not change,
// for the recording of the command.
#include <cstring>

#include "emulation/SetupCommon.h"
#include "format/FieldHelpers.h"
#include "format/ModuleGlobals.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"

namespace {

constexpr u32 kReplyWrongLength = 3;
constexpr u32 kReplyNotDigits = 98;
constexpr u32 kReplyInvalidTime = 100;
constexpr u32 kReplyEarlierTime = 75;
constexpr u32 kMfdNotInitialised = 2;
constexpr u32 kDaylightShift = kSecondsPerHour;
constexpr u8 kSummerTime = 'V';

constexpr u8 kCheckAccepted = 0;
constexpr u8 kCheckInvalid = 1;
constexpr u8 kCheckEarlier = 2;

// The twelve digits DDMMYYhhmmss at record byte 14.
PackedDateTime ParseDateTime(const CommandRecord* record) {
  const char* p = reinterpret_cast<const char*>(RecordByte(record, 14));
  PackedDateTime when;
  when.Set(ParseTwoDigits(p + 10), ParseTwoDigits(p + 8), ParseTwoDigits(p + 6), ParseTwoDigits(p),
           0, ParseTwoDigits(p + 2), static_cast<u16>(2000 + ParseTwoDigits(p + 4)));
  return when;
}

}  // namespace

// 02, BA ---------------------------------------------------------------------

u32 EcfState::ValidateSetDateTime(CommandRecord* record) {
  if (record->length != 15) return kReplyWrongLength;
  if (!IsDecimalText(RecordText(record, 14), 12)) return kReplyNotDigits;
  const bool newMemory = g_MfdStatus == kMfdNotInitialised;
  if (!newMemory) {
    if (const u32 common = ValidateCommandCommon(record)) return common;
  }
  const PackedDateTime when = ParseDateTime(record);
  const u8 check = CheckNewDateTime(when);
  if (check == kCheckInvalid) return kReplyInvalidTime;
  if (check == kCheckEarlier && !newMemory) return kReplyEarlierTime;
  const EcfTime t(when);
  if (check == kCheckAccepted && t == clock) return kReplyEarlierTime;
  record->time = t;
  return 0;
}

u32 EcfState::ValidateDateTimeChangeRecorded(CommandRecord* record) {
  if (record->length != 15) return kReplyWrongLength;
  if (!IsDecimalText(RecordText(record, 14), 12)) return kReplyNotDigits;
  const PackedDateTime when = ParseDateTime(record);
  if (CheckNewDateTime(when) != kCheckAccepted) return kReplyInvalidTime;
  record->time = EcfTime(when);
  return 0;
}

bool EcfState::ApplySetDateTime(CommandRecord* record) {
  const u8 before = daylightSaving;
  daylightSaving = IsOddParameter(*RecordByte(record, 26)) ? kSummerTime : u8{' '};
  GetReceiptScratch()[0] = before == daylightSaving ? 1 : 0;
  return true;
}

// 12, BF ---------------------------------------------------------------------

u32 EcfState::ValidateDaylightSavingTime(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  if (replayMode != 0) return 0;
  if (g_CrcBlock988.coo != coo) return 156;
  if (daylightSaving == kSummerTime) {
    const u8 check = CheckNewDateTime(PackedDateTime(record->time - kDaylightShift));
    if (check == kCheckInvalid) return kReplyInvalidTime;
    if (check == kCheckEarlier) return kReplyEarlierTime;
  }
  return 0;
}

bool EcfState::ApplyDaylightSavingTime(CommandRecord* record) {
  const bool entering = daylightSaving != kSummerTime;
  clock = entering ? record->time + kDaylightShift : record->time - kDaylightShift;
  daylightSaving = entering ? kSummerTime : u8{' '};
  if (replayMode == 0) record->time = clock;
  return true;
}

bool EcfState::ApplyDaylightSavingToggleRecorded(CommandRecord* /*record*/) {
  daylightSaving = daylightSaving == kSummerTime ? u8{' '} : kSummerTime;
  return true;
}

// B4, C3, B8 -------------------------------------------------------------------

bool EcfState::ApplyOperationStartRecorded(CommandRecord* record) {
  awaitingOperationStart = 0;
  operationStart = record->time;
  return true;
}

bool EcfState::ApplyOperationStartSet(CommandRecord* record) {
  u32 start = 0;
  std::memcpy(&start, RecordByte(record, 16), sizeof start);
  operationStart = EcfTime(start);
  return true;
}

bool EcfState::ApplyAwaitingZReductionRecorded(CommandRecord* record) {
  blockedUntilZ = 1;
  g_InterventionElapsed = (record->time - operationStart).value;  // 0 when not later
  return true;
}
