// CRedZLogger: renders a detail-tape dump whose header pages are not valid
// (fewer than two of the three header blocks check out). The page and
// section layer cannot read it, so the command stream is read from the
// mapped image in its linear form (LinearMfdDecoder), past the six header
// pages; every command is replayed on a fresh state and a reduced set of
// documents is rendered: the headings of the fiscal documents, the closing
// block of each fiscal receipt, item and subtotal adjustments, and the rest
// through the emulated printer's own render step. Dates and ranges are
// ignored: the whole image is rendered. Only the first Z reduction of the
// image is rendered (all are replayed).
#pragma once

#include "emulation/ParentLogger.h"
#include "format/Types.h"
#include "reports/CotepeDocumentRecord.h"

struct CommandRecord;
struct EcfState;
class LinearMfdDecoder;

class CRedZLogger : public CParentLogger {
 public:
  CRedZLogger() = default;
  virtual ~CRedZLogger() = default;

  int ProcessByDate(EcfTime start, EcfTime end) override;
  int ProcessByRange(u8 kind, u32 first, u32 last) override;
  int ProcessAll() override;
  // Closes the logger's memory (and the flash view it owns).
  void Close() override;

  void Walk();
  // The dispatch by command code; always true. Loggers that write another
  // output from the same replay replace it.
  virtual bool RenderCommand(CommandRecord* record, EcfState* state);

  // Commands replayed by the last walk, and whether it found the state
  // snapshot at the head of the linear form.
  u32 ReplayedCommands() const { return replayed_; }
  bool StreamRead() const { return streamRead_; }

  CotepeDocumentRecord document;
  u32 fiscalReceiptStarted = 0;
  u32 nonFiscalReceiptOpen = 0;

 protected:
  // Starts the linear form of the mapped dump: the decoder over the bytes
  // after the six header pages, the state restored from the snapshot at the
  // head of the stream, the first command read and dropped (it is not
  // replayed), the module's current model and serial number taken from the
  // state. False when there is no stream or no first command.
  bool BeginStream(EcfState* state, LinearMfdDecoder* decoder, CommandRecord* record);

 private:
  void PrintClosingBlock(const CommandRecord* record, EcfState* state, bool fiscalClosing);
  void PrintClosingLines(CommandRecord* record, EcfState* state);
  u32 replayed_ = 0;
  bool streamRead_ = false;
};
