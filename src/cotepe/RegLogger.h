// The register loggers: each replays a detail tape and hands every applied
// command to the register manager (g_RegManager) through the shared
// dispatch (RegDispatch.h, one row of rules each) instead of rendering it.
//
//   CRegLogger       a sectioned dump: the section walk of CWinLogger for
//                    number ranges, the day walk (reports/DayWalk.h,
//                    register row) for dates
//   CRedZRegLogger   a dump whose header blocks are damaged: the whole
//                    linear form (RegRedZLogger.cpp)
//   CRegLoggerRFD    an ".rfd" file, whole (RegLoggerRfd.cpp)
//
// After a walk the generator reads the identity fields (WinLoggerIdentity,
// the one layout of the three; its CNPJ is 20 characters wide, of which the
// generator keeps the first 14 digits) and the pending flags.
#pragma once

#include "cotepe/RegDispatch.h"
#include "reports/DayWalk.h"
#include "reports/RedZLogger.h"
#include "reports/WinLogger.h"
#include "reports/WinLoggerRfd.h"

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

class CRedZRegLogger : public CRedZLogger {
 public:
  CRedZRegLogger() { identity.Clear(); }
  ~CRedZRegLogger() override = default;

  // Every process operation collects the whole image.
  int ProcessByDate(EcfTime start, EcfTime end) override;
  int ProcessByRange(u8 kind, u32 first, u32 last) override;
  int ProcessAll() override;

  void Walk();
  bool ProcessCommand(CommandRecord* record, EcfState* state);

  bool IsPaymentPending() const { return pending.payment != 0; }
  bool IsNonFiscalPending() const { return pending.nonFiscal != 0; }
  // Commands handed to the collectors by the last walk.
  u32 Collected() const { return collected_; }

  RegPending pending;
  WinLoggerIdentity identity;
  u32 userNumber = 1;

 private:
  u32 collected_ = 0;
};

class CRegLoggerRFD : public CWinLoggerRFD {
 public:
  CRegLoggerRFD() = default;
  ~CRegLoggerRFD() override = default;

  bool ProcessCommand(CommandRecord* record, EcfState* state);
  bool IsPaymentPending() const { return pending.payment != 0; }
  bool IsNonFiscalPending() const { return pending.nonFiscal != 0; }

  RegPending pending;

 protected:
  // Collects instead of rendering; a refused record is skipped quietly.
  void RenderCommand(CommandRecord* record, EcfState* state) override { ProcessCommand(record, state); }
  void ReportRefused(u8 /*code*/) override {}
};
