// CSintegraLogger: the detail-tape logger of the Sintegra file. It walks the
// month day by day (the shared day walk, reports/DayWalk.h, with the
// Sintegra row of its options) and hands every replayed command of the
// month to the collectors of g_SintegraManager instead of rendering it.
//
// The hook, per command (the code is byte 1 of the command, the byte after
// it byte 2):
//
//   1. A command outside the month (IsInPeriod false) is left alone: it
//      neither stores a waiting receipt nor clears the after-totals flag.
//   2. After a receipt's payment (34) the receipt waits for its trailing
//      commands: the codes 178, 179, 21, 74, 92, 67, 91, 195, 62 and 192,
//      and any command whose byte 2 is '<'. The first command outside that
//      set stores the receipt (EndReceipt) before it is itself collected; a
//      receipt cancellation (14) instead clears the flag and stores the
//      items as cancelled.
//   3. By code: 0 and 37 BeginReceipt, 5 AddReducaoZ, 13
//      CancelPreviousItem, 14 CancelReceipt, 31 CancelItem, 34 after totals,
//      176 AddItemSale, 177 SetReceiptTotals; any other code nothing.
#pragma once

#include "format/EcfTime.h"
#include "format/Types.h"
#include "reports/DayWalk.h"
#include "reports/WinLogger.h"

class CSintegraLogger : public CWinLogger {
 public:
  CSintegraLogger();
  ~CSintegraLogger() override;

  // The collector dispatch; always true.
  bool ProcessCommand(CommandRecord* record, EcfState* state) override;

  // The walk of the days from first to last; true when no day failed.
  bool ProcessDays(EcfTime first, EcfTime last) { return days_.ProcessDays(first, last); }
  bool ProcessDay(EcfTime day) { return days_.ProcessDay(day); }
  const CDayWalk& DayWalk() const { return days_; }

  u32 afterTotals = 0;  // a paid receipt waits for its trailing commands

 private:
  CDayWalk days_;
};
