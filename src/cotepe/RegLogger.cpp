// CRegLogger: the register logger of sectioned dumps.
#include "cotepe/RegLogger.h"

#include "cotepe/RegManager.h"
#include "format/CommandRecord.h"

namespace {
constexpr u8 kReportEndCode = 182;
}

CRegLogger::CRegLogger() : days_(*this, kDayWalkOptions[kRegisterDayWalk]) {
  registerLogger = 1;
  lastReplayedTime = EcfTime(0u);
  // Empties the pending buyer id as a day begins, so that one left by an earlier day cannot reach
  // a later receipt.
  days_.beginDay = [this] { pending.buyerId[0] = '\0'; };
}

CRegLogger::~CRegLogger() = default;

bool CRegLogger::ProcessHeader(EcfState* /*state*/) { return true; }

bool CRegLogger::ProcessCommand(CommandRecord* record, EcfState* state) {
  DispatchRegisterCommand(g_RegManager, kDetailTapeRules, pending, record, state, blockHeaderDump != 0);
  // Checked after the dispatch, so the collectors get the report's end before the resume flag
  // drops.
  if (record->command[1] == kReportEndCode) days_.resume = false;
  return true;
}
