// CSpedLogger: the logger of the SPED export. It walks the detail tape of
// the period day by day (the day walk shared with the register and
// Sintegra loggers, reports/DayWalk.h, SPED row) and hands every replayed
// command of the day to the register collectors of g_SpedManager through
// the dispatch the register loggers share (cotepe/RegDispatch.h), so that
// the receipts, items, payments and Z reductions of the period reach the
// manager's work files and lists.
//
// The search replays of the walk only find where the day begins; the final
// replay of each day collects every command of it. A receipt waits, after
// its payment, for the first command that is not part of its closing and
// is then written (a receipt followed by a Z reduction is written before
// the Z reduction is collected).
//
// The buyer of a receipt: the text of its closing (command 34) is scanned
// for the label "CPF:" or "CNPJ:" (upper case), blanks, and the number; the
// number's first character and its digits are kept, its ".", "/" and "-"
// dropped:
//
//   state  reads                        goes to
//   0      "C"                          1 (else 0)
//   1      "N" or "P"                   2 (else 0)
//   2      "P" / "F"                    3 / 4 (else 0)
//   3      "J"                          4 (else 0)
//   4      ":"                          5 (else 0)
//   5      a blank: skipped; else kept  6
//   6      a digit: kept; . / -: skipped; anything else ends the scan
//
//   "CNPJ: 12.345.678/0001-95" -> "12345678000195"
//   "CPF: 123.456.789-09"      -> "12345678909"
#pragma once

#include "cotepe/RegDispatch.h"
#include "reports/DayWalk.h"
#include "reports/WinLogger.h"

class CSpedLogger : public CWinLogger {
 public:
  CSpedLogger();
  ~CSpedLogger() override;

  bool ProcessCommand(CommandRecord* record, EcfState* state) override;

  // The days of [first, last]; true when no day failed.
  bool ProcessDays(EcfTime first, EcfTime last) { return days_.ProcessDays(first, last); }
  bool ProcessDay(EcfTime day) { return days_.ProcessDay(day); }

  // The printer identification of the state into the identity fields
  // (serial number, brand, model, CNPJ, IE, the counters and the 3-digit
  // ECF number); marks the logger as a register logger.
  void TakeIdentity(const EcfState* state);

  // The document still waiting for its trailing commands (the same flags
  // as the register logger's).
  bool IsPaymentPending() const { return pending.payment != 0; }
  bool IsNonFiscalPending() const { return pending.nonFiscal != 0; }
  const CDayWalk& DayWalk() const { return days_; }

  RegPending pending;

 private:
  CDayWalk days_;
};

// The buyer identification in the bytes of a command 34 (from the ESC,
// length bytes): out gets at most 29 characters and a zero; empty when no
// label is found or when the label ends its line (what follows is CR or LF).
void ScanSpedBuyerId(const u8* bytes, u32 length, char out[kBuyerIdWidth + 1]);
