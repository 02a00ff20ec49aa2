// CRegLogger: the register logger of sectioned dumps. It replays the detail
// tape and hands every applied command to the register manager
// (g_RegManager) through the shared dispatch (RegDispatch.h) instead of
// rendering it: the section walk of CWinLogger for number ranges, the day
// walk (reports/DayWalk.h, register row) for dates.
//
// After a walk the generator reads the identity fields (WinLoggerIdentity;
// its CNPJ is 20 characters wide, of which the generator keeps the first 14
// digits) and the pending flags.
#pragma once

#include "cotepe/RegDispatch.h"
#include "reports/DayWalk.h"
#include "reports/WinLogger.h"

class CRegLogger : public CWinLogger {
 public:
  CRegLogger();
  ~CRegLogger() override;

  bool ProcessHeader(EcfState* state) override;
  bool ProcessCommand(CommandRecord* record, EcfState* state) override;

  // The walk by days of [first, last]; true when no day failed.
  bool ProcessDays(EcfTime first, EcfTime last) { return days_.ProcessDays(first, last); }
  bool ProcessDay(EcfTime day) { return days_.ProcessDay(day); }

  bool IsPaymentPending() const { return pending.payment != 0; }
  bool IsNonFiscalPending() const { return pending.nonFiscal != 0; }
  EcfTime* GetLastDocumentTime(EcfTime* out) const {
    *out = days_.lastDocumentTime;
    return out;
  }
  const CDayWalk& DayWalk() const { return days_; }

  RegPending pending;

 private:
  CDayWalk days_;
};
