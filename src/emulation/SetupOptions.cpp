// The printer's options and the guarded commands: validate and apply (the
// renders are in SetupOptionsRender.cpp).
//
//   code     command               parameter          option
//   3C       ProgramLineSpacing    14 n (a byte)      lineSpacing = 10 + n
//   3D       ProgramCutFeedLines   14 n (a byte)      cutFeedLines = n
//   54       AutoZReduction        14, lowest bit     autoZReductionDisabled (replay only)
//   65       ResetSettings         none               every programmed setting
//   79       PartialCut            14, lowest bit 0   partialCutEnabled
//   7B       IssDiscount           14, lowest bit 1   issDiscountBlocked = 0
//   '>' '9'  OfflineTreatment      15 even            g_OfflineTreatment
//   '>' ';'  LeftAlignment         15 even            leftAlignmentEnabled
//   '>' '<'  CompactItemLines      15..22 code, 23    compactItemLines (odd: 0)
//   '>' '='  LowPaperSensor        15 even            lowPaperSensorEnabled
//   '>' '>'  ProgramGuardedMode    15..18 code, 19    guardedModeBytes
//   '>' '?'  TotalCut              15 even            totalCutEnabled
//   '>' 'F'  ProgramServiceFlag    15 odd             serviceFlagF
//   '>' 'H'  GuillotineTime        15 t, 16 action    g_GuillotineTime
//   '>' 'K'  FeedAndCut            15 lines, 16 cut   (printed only)
//
// The two access codes are settings (SetupCommon.h).
#include <cstring>

#include "emulation/SetupCommon.h"
#include "format/VirtualPrinter.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"

namespace {

constexpr u32 kReplyWrongLength = 3;
constexpr u32 kReplyUnchanged = 18;
constexpr u8 kLineSpacingBase = 10;
constexpr u8 kDefaultCutFeedLines = 4;

constexpr std::size_t kSettingsSpan = 1704;  // managementReportNames .. the day counters

// The shape of the simple switches: the common check, then the exact length.
u32 ValidateSwitch(EcfState& state, CommandRecord* record, u16 length) {
  if (const u32 common = state.ValidateCommandCommon(record)) return common;
  return record->length == length ? 0 : kReplyWrongLength;
}

bool IsProgramAction(u8 action) { return action == 1 || action == '1'; }

}  // namespace

// The simple switches.

u32 EcfState::ValidatePartialCut(CommandRecord* record) { return ValidateSwitch(*this, record, 3); }

bool EcfState::ApplyPartialCut(CommandRecord* record) {
  partialCutEnabled = LowestBit(record) ? 0 : 1;
  return true;
}

u32 EcfState::ValidateIssDiscount(CommandRecord* record) { return ValidateSwitch(*this, record, 3); }

bool EcfState::ApplyIssDiscount(CommandRecord* record) {
  issDiscountBlocked = LowestBit(record) ? 0 : 1;
  return true;
}

u32 EcfState::ValidateOfflineTreatment(CommandRecord* record) { return ValidateSwitch(*this, record, 4); }

bool EcfState::ApplyOfflineTreatment(CommandRecord* record) {
  g_OfflineTreatment = ExtendedEven(record) ? 1 : 0;
  return true;
}

u32 EcfState::ValidateLeftAlignment(CommandRecord* record) { return ValidateSwitch(*this, record, 4); }

bool EcfState::ApplyLeftAlignment(CommandRecord* record) {
  leftAlignmentEnabled = ExtendedEven(record) ? 1 : 0;
  return true;
}

bool EcfState::ApplyLowPaperSensor(CommandRecord* record) {
  lowPaperSensorEnabled = ExtendedEven(record) ? 1 : 0;
  return true;
}

u32 EcfState::ValidateTotalCut(CommandRecord* record) { return ValidateSwitch(*this, record, 4); }

bool EcfState::ApplyTotalCut(CommandRecord* record) {
  totalCutEnabled = ExtendedEven(record) ? 1 : 0;
  return true;
}

u32 EcfState::ValidateProgramServiceFlag(CommandRecord* record) { return ValidateSwitch(*this, record, 4); }

bool EcfState::ApplyProgramServiceFlag(CommandRecord* record) {
  serviceFlagF = IsOddParameter(*RecordByte(record, 15)) ? 1 : 0;
  return true;
}

// 3C, 3D ---------------------------------------------------------------------

u32 EcfState::ValidateProgramLineSpacing(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  const u8 n = *RecordByte(record, 14);
  if (replayMode == 0 && static_cast<u8>(lineSpacing - kLineSpacingBase) == n) return kReplyUnchanged;
  return 0;
}

bool EcfState::ApplyProgramLineSpacing(CommandRecord* record) {
  lineSpacing = static_cast<u8>(*RecordByte(record, 14) + kLineSpacingBase);
  return true;
}

u32 EcfState::ValidateProgramCutFeedLines(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  return cutFeedLines == *RecordByte(record, 14) ? kReplyUnchanged : 0;
}

bool EcfState::ApplyProgramCutFeedLines(CommandRecord* record) {
  cutFeedLines = *RecordByte(record, 14);
  return true;
}

// 54 -------------------------------------------------------------------------

u32 EcfState::ValidateAutoZReduction(CommandRecord* record) {
  if (replayMode == 0) return 1;  // refused by a live printer
  if (const u32 common = ValidateCommandCommon(record)) return common;
  return record->length == 3 ? 0 : kReplyWrongLength;
}

bool EcfState::ApplyAutoZReduction(CommandRecord* record) {
  autoZReductionDisabled = LowestBit(record) ? 1 : 0;
  return true;
}

// 65 -------------------------------------------------------------------------

bool EcfState::ApplyResetSettings(CommandRecord* /*record*/) {
  std::memset(reinterpret_cast<u8*>(this) + offsetof(EcfState, managementReportNames), 0,
              kSettingsSpan);
  const u16 keptReplayMode = replayMode;  // SetDefaults puts the live mode in
  SetDefaults();
  replayMode = keptReplayMode;
  SetDefaultCliche();
  lineSpacing = kLineSpacingBase;
  cutFeedLines = kDefaultCutFeedLines;
  const bool imBlank = IsBlankField(identification.im, sizeof identification.im);
  if (!(CurrentModelHas(*this, "CONV_29_07") && imBlank)) taxRates[kTaxRateSlots - 1].issqn = 1;
  ResetSession();
  return true;
}

// '>' '<', '>' '>' -------------------------------------------------------------

u32 EcfState::ValidateCompactItemLines(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  // The code is checked in replay too.
  if (record->length == 12 && MatchesCompactItemLinesCode(RecordByte(record, 15))) return 0;
  return kReplyWrongLength;
}

bool EcfState::ApplyCompactItemLines(CommandRecord* record) {
  compactItemLines = IsOddParameter(*RecordByte(record, 23)) ? 0 : 1;
  return true;
}

u32 EcfState::ValidateProgramGuardedMode(CommandRecord* record) {
  if (replayMode != 0) return 0;
  if (const u32 common = ValidateCommandCommon(record)) return common;
  if (record->length != 8) return kReplyWrongLength;
  return MatchesGuardedModeCode(RecordByte(record, 15)) ? 0 : 1;
}

bool EcfState::ApplyProgramGuardedMode(CommandRecord* record) {
  const u8 v = MatchesGuardedModeCode(RecordByte(record, 15)) ? *RecordByte(record, 19) : u8{'0'};
  guardedModeBytes[0] = v;
  guardedModeBytes[1] = static_cast<u8>(v ^ 0xFF);
  guardedModeBytes[2] = static_cast<u8>(v & 0x55);
  guardedModeBytes[3] = static_cast<u8>(v & 0xAA);
  return true;
}

// '>' 'H', '>' 'K' -------------------------------------------------------------

u32 EcfState::ValidateGuillotineTime(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  if (record->length != 5) return kReplyWrongLength;
  const u8 t = *RecordByte(record, 15);
  const u8 action = *RecordByte(record, 16);
  if (t < 255 && (action == 0 || action == '0')) return 4;
  return 0;
}

bool EcfState::ApplyGuillotineTime(CommandRecord* record) {
  const u8 t = *RecordByte(record, 15);
  if (t >= 1 && t <= 254 && IsProgramAction(*RecordByte(record, 16))) {
    g_GuillotineTime = t;
    g_GuillotineTimeCrc = ComputeGuillotineTimeCrc();
    PrintToDocument("\x1d\xf9#%c", static_cast<int>(t));  // the virtual printer's setting
  }
  return true;
}

u32 EcfState::ValidateFeedAndCut(CommandRecord* record) { return ValidateSwitch(*this, record, 5); }
