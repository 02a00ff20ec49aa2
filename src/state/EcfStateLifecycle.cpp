// The life of the emulated printer: the defaults of a fresh printer and the
// resets that the emulated commands trigger (memory reset, new fiscal day,
// restart after new taxpayer data, rebuild from the fiscal memory).
//
// Which reset touches what:
//
//   reset          clears                                   renews checksum
//   ResetMemory    programming .. start of pendingItemText,  no
//                  dayStart (replayMode is kept)
//   ClearDay       day counters, receipt areas, day blocks,  yes
//                  payment totals, document times, payment
//                  list, dayStart, dayFirstDocument, the
//                  scratch area and the replay buffer
//   RestartState   everything but identification, cro, crz,  yes
//                  clock, interventionMode, replayMode; the
//                  Z copy
//   Initialize     everything (then ResetMemory)             yes
#include <cstring>

#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "format/VirtualPrinter.h"

namespace {

// Default texts, as code-page-850 bytes.
constexpr char kDefaultPaymentMethod[16] = {'D', 'i', 'n', 'h', 'e', 'i', 'r', 'o',
                                            ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
constexpr char kDefaultManagementReport[17] = {'R', 'e', 'l', 'a', 't', '\xA2', 'r', 'i', 'o',
                                               ' ', 'G', 'e', 'r', 'a', 'l', ' ', ' '};
// "CLICHÊ linha n\n" three times (45 characters) and three zero bytes.
constexpr char kDefaultCliche[48] =
    "CLICH\xD2 linha 1\nCLICH\xD2 linha 2\nCLICH\xD2 linha 3\n\0\0";
static_assert(sizeof kDefaultCliche == 48);

constexpr u8 kDefaultLineSpacing = 10;
constexpr u8 kDefaultCutFeedLines = 4;
constexpr u8 kLastRateSlot = kTaxRateSlots - 1;

}  // namespace

EcfState::EcfState() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

void EcfState::SetDefaults() {
  std::memcpy(paymentMethods[0].name, kDefaultPaymentMethod, sizeof kDefaultPaymentMethod);
  if (replayMode == 0) std::memcpy(firmwareVersion, "010002", sizeof firmwareVersion);
  std::memcpy(managementReportNames[0], kDefaultManagementReport, sizeof kDefaultManagementReport);
  replayMode = 0;
  if (ecfNumber == 0) ecfNumber = 1;
  if (storeNumber == 0) storeNumber = 1;
}

void EcfState::SetDefaultCliche() { std::memcpy(clicheText, kDefaultCliche, sizeof kDefaultCliche); }

int EcfState::ResetSession() {
  partialCutEnabled = 1;
  leftAlignmentEnabled = 0;
  compactItemLines = 1;
  lowPaperSensorEnabled = 0;
  totalCutEnabled = 0;
  std::memset(applicationText, 0, sizeof applicationText);
  g_OfflineTreatment = 0;
  autoZReductionDisabled = 1;
  serviceFlagF = 0;
  if (ComputeGuillotineTimeCrc() != g_GuillotineTimeCrc) {
    g_GuillotineTime = kDefaultGuillotineTime;
    g_GuillotineTimeCrc = ComputeGuillotineTimeCrc();
  }
  // The virtual printer's guillotine setting: GS 0xF9 '#' and the time byte.
  return PrintToDocument("\x1d\xf9#%c", static_cast<int>(static_cast<u8>(g_GuillotineTime)));
}

int EcfState::ResetMemory() {
  std::memset(reinterpret_cast<u8*>(this) + kMemoryResetStart, 0, kMemoryResetLength);
  dayStart = EcfTime(0u);
  lineSpacing = kDefaultLineSpacing;
  cutFeedLines = kDefaultCutFeedLines;
  taxRates[kLastRateSlot].issqn = 1;  // the sixteenth rate is an ISSQN rate
  // SetDefaults puts the live mode in; a reset during a replay keeps the
  // replay's mode, so that the rest of the walk is not run with live checks.
  const u16 keptReplayMode = replayMode;
  SetDefaults();
  replayMode = keptReplayMode;
  SetDefaultCliche();
  g_HeaderTextPieceCount = 0;
  const int printed = ResetSession();
  headerTextPosition = 0;
  return printed;
}

u32 EcfState::ClearDay(EcfTime now) {
  u8* const base = reinterpret_cast<u8*>(this);
  // Day counters, both receipt areas, the day blocks, both payment totals and
  // the two document times lie one after the other.
  const std::size_t end = offsetof(EcfState, codeLineCoo);
  std::memset(base + kDayCountersOffset, 0, end - kDayCountersOffset);
  std::memset(static_cast<void*>(&paymentList), 0, sizeof paymentList);
  std::memset(g_ReceiptScratch, 0, sizeof g_ReceiptScratch);
  std::memset(static_cast<void*>(&g_CommandReplayBuffer), 0, sizeof g_CommandReplayBuffer);
  dayStart = EcfTime(0u);
  std::memset(static_cast<void*>(&dayFirstDocument), 0, sizeof dayFirstDocument);
  operationStart = awaitingOperationStart ? EcfTime(0u) : now;
  checksum = ComputeChecksum();
  return checksum;
}

void EcfState::RestartState() {
  const EcfIdentification keptIdentification = identification;
  const u16 keptCro = cro;
  const u16 keptCrz = crz;
  const EcfTime keptClock = clock;
  const u8 keptIntervention = interventionMode;
  const u16 keptReplayMode = replayMode;

  std::memset(static_cast<void*>(this), 0, sizeof *this);
  g_CrcBlock988.Clear();

  identification = keptIdentification;
  cro = keptCro;
  crz = keptCrz;
  clock = keptClock;
  interventionMode = keptIntervention;
  cutFeedLines = kDefaultCutFeedLines;  // lineSpacing stays 0
  SetDefaults();  // with the zeroed mode: the firmware becomes "010002"
  replayMode = keptReplayMode;  // as in ResetMemory
  SetDefaultCliche();
  taxRates[kLastRateSlot].issqn = 1;
  g_HeaderTextPieceCount = 0;
  ResetSession();
  headerTextPosition = 0;
  if (replayMode == 0) SetGuardWords();
  checksum = ComputeChecksum();
}

void EcfState::Initialize() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  SetDefaults();
  SetDefaultCliche();
  std::memset(&g_TimeRecord, 0, sizeof g_TimeRecord);
  ResetMemory();
  checksum = ComputeChecksum();
}

void EcfState::SetGuardWords() {
  for (u32& word : g_CommandTableGuardWords) word = kGuardWordValue;
}
