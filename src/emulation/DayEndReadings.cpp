// X readings: validation and apply of the reading 0x06 and of the readings
// that the detail tape records when the printer enters (0xB5) or leaves
// (0xB6) technical intervention. Their renders, like the body that every
// reading prints, are in DayEndReport.cpp.
//
// A reading changes no totals; 0x06 and the readings of intervention are
// documents of their own and advance the COO (0xB5 without a reading does
// not). Leaving intervention restarts the operation (CRO) and takes the time
// spent in intervention out of the day's operational time.
#include "emulation/CommandTable.h"
#include "emulation/DocumentHelpers.h"
#include "emulation/SetupCommon.h"
#include "format/CommandRecord.h"
#include "state/Counters.h"
#include "state/EcfStateModuleValues.h"

namespace {

constexpr u16 kReductionSlotsOfIntervention = 1825;
constexpr u32 kReplyMemoryNearlyFull = 157;

bool SameDayOfMonth(EcfTime a, EcfTime b) { return PackedDateTime(a).day == PackedDateTime(b).day; }

}  // namespace

bool EcfState::ApplyXReading(CommandRecord* /*record*/) {
  IncrementSixDigitCounter(coo);
  return true;
}

u32 EcfState::ValidateInterventionEntryReading(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (crz < kReductionSlotsOfIntervention &&
      kReductionSlotsOfIntervention - crz >= identification.GetRemainingReductions()) {
    return kReplyMemoryNearlyFull;
  }
  return kReplyAccepted;
}

bool EcfState::ApplyInterventionEntryReading(CommandRecord* record) {
  if (interventionNoReading) {
    interventionMode = 1;
  } else {
    IncrementSixDigitCounter(coo);
    interventionMode = 1;
    zDoneSinceIntervention = 0;
    interventionWithMovement = 0;
  }
  detailTapePrintsSinceIntervention = 0;
  g_InterventionElapsed = awaitingOperationStart ? 0u : (record->time - operationStart).value;
  // The taxpayer data prepared for the exit of an earlier intervention.
  g_PendingUserData.Clear();
  return true;
}

bool EcfState::ApplyInterventionExitReading(CommandRecord* record) {
  interventionMode = 0;
  IncrementFourDigitCounter(cro);
  RestoreMfCounterHead(record);
  IncrementSixDigitCounter(coo);
  if (!awaitingOperationStart && operationStart.value != 0) {
    operationStart = SameDayOfMonth(record->time, operationStart) ? record->time - g_InterventionElapsed
                                                                  : record->time;
  } else {
    operationStart = record->time;
    awaitingOperationStart = 0;
  }
  if (replayMode == 0) SetGuardWords();
  return true;
}
