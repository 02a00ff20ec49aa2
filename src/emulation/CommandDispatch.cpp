// Dispatch of a command record through the command tables, the common
// precondition check and the default operations of the tables.
//
// Row selection (CommandTable.h): '>' x goes to row 80 + x for x = '0'..'_';
// any other code below 208 to its own row. Every index is checked before a
// table is touched: a code of 208 or more, a '>' selector outside '0'..'_'
// and a sub-table selector outside its table select no row at all.
#include "emulation/CommandTable.h"

#include <cstring>


#include "format/CommandRecord.h"
#include "fiscalmemory/EmulatedMf.h"

namespace {

// The fiscal memory's last Z record was unreadable when it was opened: the
// intervention requirement does not hold then.
constexpr u32 kMfStatusLastZUnreadable = 7;

// Positions in the command bytes (record byte 13 is command[1]).
constexpr int kCodeByte = 1;
constexpr int kSelectorByte = 2;     // '>' x: x
constexpr int kSubSelectorByte = 3;  // '>' 'G' x and '>' '_' x: x

bool IsExtendedSelector(u8 x) { return x >= kExtendedFirst && x <= kExtendedLast; }

// The row of the record in g_CommandTable, or null when there is none.
const CommandTableRow* SelectRow(const CommandRecord* record) {
  const u8 code = record->command[kCodeByte];
  if (code == kExtendedCommandCode) {
    const u8 x = record->command[kSelectorByte];
    return IsExtendedSelector(x) ? &g_CommandTable[kExtendedRowBase + x] : nullptr;
  }
  return code < kCommandTableRows ? &g_CommandTable[code] : nullptr;
}

// The row of a '>' 'G' x or '>' '_' x record in its sub-table, or null when x
// lies outside the table (below '0' included).
template <std::size_t N>
const CommandTableRow* SelectSubRow(const CommandTableRow (&table)[N], const CommandRecord* record) {
  const int index = static_cast<int>(record->command[kSubSelectorByte]) - '0';
  if (index < 0 || static_cast<std::size_t>(index) >= N) return nullptr;
  return &table[index];
}

}  // namespace

// Dispatch -------------------------------------------------------------------

u32 EcfState::ValidateCommand(CommandRecord* record) {
  // The command bytes behind the command's length are zero before any
  // validator reads them, so that no check sees bytes of an earlier command.
  if (record->length < CommandRecord::kCommandCapacity) {
    std::memset(record->command + record->length, 0, CommandRecord::kCommandCapacity - record->length);
  }
  if (record->command[kCodeByte] == kExtendedCommandCode &&
      !IsExtendedSelector(record->command[kSelectorByte])) {
    return kReplyMalformed;
  }
  const CommandTableRow* row = SelectRow(record);
  if (row == nullptr) return kReplyRefused;  // a code beyond the table
  return (this->*row->validate)(record);
}

bool EcfState::ApplyCommand(CommandRecord* record) {
  const CommandTableRow* row = SelectRow(record);
  if (row == nullptr) return false;
  return (this->*row->apply)(record);
}

bool EcfState::RenderCommand(CommandRecord* record) {
  const CommandTableRow* row = SelectRow(record);
  if (row == nullptr) return false;
  return (this->*row->render)(record);
}

u32 EcfState::GetCommandPreconditions(const CommandRecord* record) const {
  if (record->command[kCodeByte] == kExtendedCommandCode) {
    const u8 x = record->command[kSelectorByte];
    const CommandTableRow* row = nullptr;
    if (x == kServiceCommandG) {
      row = SelectSubRow(g_SubCommandTableG, record);
    } else if (x == kServiceCommandUnderscore) {
      row = SelectSubRow(g_SubCommandTableUnderscore, record);
    } else {
      row = SelectRow(record);
    }
    return row != nullptr ? row->preconditions : 0;
  }
  const CommandTableRow* row = SelectRow(record);
  return row != nullptr ? row->preconditions : 0;
}

// The common precondition check -------------------------------------------------

u32 EcfState::ValidateCommandCommon(CommandRecord* record) {
  if (replayMode != 0) return kReplyAccepted;
  const u32 m = GetCommandPreconditions(record);
  if ((m & kNeedsIntervention) && !interventionMode && g_LastMfStatus != kMfStatusLastZUnreadable &&
      !((m & kAllowedWithMovement) && interventionWithMovement)) {
    return 59;
  }
  if ((m & kRefusedInIntervention) && interventionMode) return 60;
  if ((m & kRefusedAwaitingStart) && awaitingOperationStart) return 63;
  if (!(m & kAllowedWhenBlocked) && blockedUntilZ) return 66;
  if ((m & kRefusedInFiscalReceipt) && fiscalReceiptOpen) return 7;
  if ((m & kNeedsFiscalReceipt) && !fiscalReceiptOpen) return 8;
  if ((m & kRefusedWithoutReading) && interventionNoReading) return 61;
  if ((m & kRefusedInNonFiscalReceipt) && nonFiscalReceiptOpen) return 33;
  if ((m & kNeedsNonFiscalReceipt) && !nonFiscalReceiptOpen) return 96;
  if ((m & kRefusedAfterTaxpayerData) && taxpayerDataPrinted) return 188;
  return kReplyAccepted;
}

// Default operations -------------------------------------------------------------

u32 EcfState::RefuseCommand(CommandRecord* /*record*/) { return kReplyRefused; }

u32 EcfState::AcceptCommand(CommandRecord* /*record*/) { return kReplyAccepted; }

bool EcfState::ApplyNothing(CommandRecord* /*record*/) { return true; }

bool EcfState::RenderNothing(CommandRecord* /*record*/) { return true; }

// '>' 'G' '6' prints nothing.
bool EcfState::RenderServiceSubcommandG6(CommandRecord* /*record*/) { return true; }

// Forwarders of '>' 'G' and '>' '_' -----------------------------------------------
// A selector outside the sub-table: refused with 1, applied as false and
// rendered as true.

u32 EcfState::ValidateServiceCommandG(CommandRecord* record) {
  const CommandTableRow* row = SelectSubRow(g_SubCommandTableG, record);
  return row != nullptr ? (this->*row->validate)(record) : kReplyRefused;
}

bool EcfState::ApplyServiceCommandG(CommandRecord* record) {
  const CommandTableRow* row = SelectSubRow(g_SubCommandTableG, record);
  return row != nullptr ? (this->*row->apply)(record) : false;
}

bool EcfState::RenderServiceCommandG(CommandRecord* record) {
  const CommandTableRow* row = SelectSubRow(g_SubCommandTableG, record);
  return row != nullptr ? (this->*row->render)(record) : true;
}

u32 EcfState::ValidateServiceCommandUnderscore(CommandRecord* record) {
  const CommandTableRow* row = SelectSubRow(g_SubCommandTableUnderscore, record);
  return row != nullptr ? (this->*row->validate)(record) : kReplyRefused;
}

bool EcfState::ApplyServiceCommandUnderscore(CommandRecord* record) {
  const CommandTableRow* row = SelectSubRow(g_SubCommandTableUnderscore, record);
  return row != nullptr ? (this->*row->apply)(record) : false;
}

bool EcfState::RenderServiceCommandUnderscore(CommandRecord* record) {
  const CommandTableRow* row = SelectSubRow(g_SubCommandTableUnderscore, record);
  return row != nullptr ? (this->*row->render)(record) : true;
}

