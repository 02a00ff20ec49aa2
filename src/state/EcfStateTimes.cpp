// Clocks of the fiscal day: new dates and times, the day start, the time
// spent on fiscal documents and the operational time of the day.
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "format/CommandRecord.h"

namespace {

constexpr u32 kOperationalLimit = 26 * kSecondsPerHour;  // up to 02:00 of the next day

}  // namespace

PackedDateTime EcfState::GetCommandTime(const CommandRecord* record) const {
  return PackedDateTime(record->time);
}

u8 EcfState::CheckNewDateTime(const PackedDateTime& when) const {
  // Fields out of range are refused before any conversion: the calendar
  // conversion is only defined for real months and the years 1970-2099.
  if (when.day >= 32 || when.day == 0 || when.month >= 13 || when.month == 0 ||
      when.year < 1970 || when.year > 2099) {
    return 1;
  }
  const EcfTime t(when);
  const PackedDateTime back(t);
  if (back.second != when.second || back.minute != when.minute || back.hour != when.hour ||
      back.day != when.day || back.month != when.month || back.year != when.year) {
    return 1;
  }
  if (t < clock) return 2;
  if (t.value == 0) return 1;
  return 0;
}

bool EcfState::SetDayStartIfUnset(EcfTime t) {
  g_UserDataJustInitialized = 0;
  if (dayStart.value != 0) return false;
  dayStart = MidnightOf(t);
  return true;
}

void EcfState::AddFiscalDocumentTime(const CommandRecord* record) {
  if (fiscalDocumentStart.value == 0 || record->documentTime.value == 0) return;
  const EcfTime spent = record->documentTime - fiscalDocumentStart;
  fiscalDocumentSeconds = (EcfTime(fiscalDocumentSeconds) + spent).value;
  fiscalDocumentStart = EcfTime(0u);
}

u32 EcfState::GetOperationalTime(const CommandRecord* record) const {
  if (operationStart.value == 0) return 0;
  const EcfTime base = MidnightOf(dayStart.value != 0 ? dayStart : operationStart);
  const EcfTime limit = base + kOperationalLimit;
  if (interventionMode) return g_InterventionElapsed;
  const EcfTime start = operationStart;
  if (blockedUntilZ) return (limit - start).value;
  const EcfTime t = record->time;
  if (t > start) return ((t < limit ? t : limit) - start).value;
  return 0;
}

u32* EcfState::GetOperationalTime(u32* out, const CommandRecord* record) const {
  *out = GetOperationalTime(record);
  return out;
}
