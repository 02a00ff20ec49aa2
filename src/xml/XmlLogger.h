// The loggers of the XML export: each replayed command goes to one hook,
// XmlReceiptHook, which writes the receipt elements through g_XmlManager.
//
//   CXmlLogger       the sectioned detail tape (the walk of CWinLogger by
//                    number range, date range or whole tape)
//   CXmlRfdLogger    an ".rfd" file (read whole)
//   CXmlRedZLogger   a dump without valid section headers (its linear form,
//                    read whole)
//
// The hook, by command code, after the command was replayed:
//
//   code      meaning                         written
//   0, 37     receipt / ticket opening        cupom_fiscal head (a receipt
//                                             still open is closed first)
//   176       item sale (internal form)       venda_de_item
//   13        previous item cancelled         cancelamento_de_item (last ordem)
//   31        item cancelled by number        cancelamento_de_item (its number)
//   32, 177   start of the closing            subtotal, acrescimo, desconto, total
//   106       total of a closing in steps     the same, with the subtotal
//                                             adjustments pending before it
//   34        closing (payment done)          nothing yet: the receipt is closed
//                                             at the next command that is not a
//                                             receipt cancellation
//   14        receipt cancelled               zero closing of an open receipt and
//                                             cancelamento_de_cupom_fiscal
//
// The paid sum and the change of a closed receipt are the state's after the
// closing command (the next document's opening clears them), or after a
// second closing command when one follows. A receipt still open when the
// walk ends is closed by Finish with the sums reached.
#pragma once

#include "format/Int96.h"
#include "format/Types.h"
#include "reports/RedZLogger.h"
#include "reports/WinLogger.h"
#include "reports/WinLoggerRfd.h"

struct CommandRecord;
struct EcfState;

class XmlReceiptHook {
 public:
  void Process(const CommandRecord* record, const EcfState* state);
  // Closes a receipt left open by the end of the walk.
  void Finish();

  u32 afterPayment = 0;  // the last command was a receipt's closing

 private:
  Int96 paid_{0};    // the state's paid sum after the last command
  Int96 change_{0};  // and its change
  Int96 surcharge_{0};  // the subtotal surcharge pending after the last command (net of its cancellation)
  Int96 discount_{0};   // the subtotal discount pending after the last command
};

class CXmlLogger : public CWinLogger {
 public:
  CXmlLogger() = default;
  virtual ~CXmlLogger() = default;
  // Writes the command's XML; always true.
  bool ProcessCommand(CommandRecord* record, EcfState* state) override;

  XmlReceiptHook hook;
};

class CXmlRfdLogger : public CWinLoggerRFD {
 public:
  CXmlRfdLogger() = default;
  virtual ~CXmlRfdLogger() = default;
  void RenderCommand(CommandRecord* record, EcfState* state) override;

  XmlReceiptHook hook;
};

class CXmlRedZLogger : public CRedZLogger {
 public:
  CXmlRedZLogger() = default;
  virtual ~CXmlRedZLogger() = default;
  bool RenderCommand(CommandRecord* record, EcfState* state) override;

  XmlReceiptHook hook;
};
