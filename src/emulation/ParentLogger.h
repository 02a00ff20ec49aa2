// The base of every consumer of a detail-tape image.
//
// A logger owns the image's detail-tape memory, walks it, replays each
// decoded command on an EcfState and hands the command to its own output
// (text or RTF document, database rows, register or tax files). The family:
//
//   MFDInterface     empty root
//   CParentLogger    the MfdMemory, four pure operations, OpenMfd and the
//                    replay of one command (ExecuteCommand)
//   Logger           the do-nothing logger that the emulation context embeds;
//                    the emulated fiscal memory reads through its MfdMemory
//
// A report driver makes one logger, calls OpenMfd, then exactly one of
// ProcessByDate, ProcessByRange or ProcessAll, then Close, and deletes the
// logger through its concrete type. The base destructor is not virtual (and
// is protected, so that nothing deletes a logger through the base); every
// report logger declares its own virtual destructor.
//
// The replay of one command (ExecuteCommand), in this order:
//   1. a code of 208 or more is refused (false) before anything else;
//   2. EcfState::ValidateCommand, whose reply goes into the record's result;
//   3. a reply other than 0 and 58 is refused (false), nothing applied;
//   4. 0xC2 only: the reader's byte address - 24 goes into command bytes
//      4..7, where the apply handler finds the recorded header text block
//      (0, which names no block, when the address is below 24);
//   5. EcfState::ApplyCommand (its result is not used);
//   6. 0xC2 only: the logger takes over the read position that the apply
//      handler reached in the emulation context's memory;
//   7. the result is EcfState::VerifyTotals (0).
// Rendering is not part of the replay: the caller renders afterwards through
// EcfState::RenderCommand when it wants output.
#pragma once

#include "format/EcfTime.h"
#include "format/Types.h"
#include "mfd/MfdMemory.h"

struct CommandRecord;
struct EcfState;
struct HeaderTextBlock;

class MFDInterface {};

class CParentLogger : public MFDInterface {
 public:
  // A column-3 operation of the command tables: records a replayed command
  // into the logger's detail-tape memory; true when written (or nothing is
  // needed).
  using RecordOperation = bool (CParentLogger::*)(CommandRecord* record, EcfState* state);

  CParentLogger() = default;
  CParentLogger(const CParentLogger&) = delete;
  CParentLogger& operator=(const CParentLogger&) = delete;

  // The four operations of every logger, in this order.
  virtual int ProcessByDate(EcfTime start, EcfTime end) = 0;
  virtual int ProcessByRange(u8 kind, u32 first, u32 last) = 0;
  virtual int ProcessAll() = 0;
  virtual void Close() = 0;

  // Opens the logger's memory over the module's dump (mode 2) and answers
  // its status: 0 not usable, 1 or 2 a sector unreadable, 3 usable, 4 to 6
  // usable with little free space.
  u32 OpenMfd();

  // Replays one command on the state (see the file head).
  bool ExecuteCommand(CommandRecord* record, EcfState* state);

  // The default of column 3: nothing is recorded; the recording dispatcher
  // does not even call it.
  bool RecordNothing(CommandRecord* record, EcfState* state);

  // The stored header text block (command 0xC2). position: the detail-tape
  // byte address of the type-7 entry that recorded the command, as
  // ExecuteCommand hands it on (0 when there is none). Reads the entry (flag,
  // type, length selector and a 6-bit length, then length + 1 command bytes)
  // and the text stored right behind it into out; true when the text's CRC-32
  // equals the one the command carries (command bytes 12..15; its length is
  // at 8..9). False, out untouched, for a position outside the data (0,
  // inside the sectors, beyond the writer) or a failed first read; false
  // for a command too short to carry the text's length and CRC, a text of
  // 12,289 bytes or more, or a failed text read.
  bool ReadStoredCommand(u32 position, HeaderTextBlock* out);

  // --- recording into the detail tape (CommandRecording.cpp) ---------------
  // Records a validated and applied command: text lines (0x43) are merged
  // in the memory's held command, then RecordCommandInMfd. False for a code
  // that has no row (0x80..0xAF, 0xD0 and above, '>' with a selector
  // outside '0'..'_') and when the command could not be recorded.
  bool RecordCommand(CommandRecord* record, EcfState* state);
  // Runs column 3 of g_CommandTable row `row`, refreshes the backup writer
  // after a write and opens a new section (up to 5 tries) after a failure.
  // A row outside the table is refused (false).
  bool RecordCommandInMfd(i16 row, CommandRecord* record, EcfState* state);
  // Records the text lines still held (as one 0x43) and clears them; the
  // caller does this at the end of its command stream.
  bool FlushHeldCommand(EcfState* state);
  // Opens a new section as RecordAndStartSection does, without an entry.
  bool StartSection(CommandRecord* record, EcfState* state);

  // Column-3 handlers (see CommandRecording.cpp for the rows of each).
  bool RecordInPackage(CommandRecord* record, EcfState* state);
  bool RecordInPackageTimed(CommandRecord* record, EcfState* state);
  bool RecordClosing(CommandRecord* record, EcfState* state);
  bool RecordClosingTwoTimes(CommandRecord* record, EcfState* state);
  bool RecordReceiptCancel(CommandRecord* record, EcfState* state);
  bool RecordItemSale(CommandRecord* record, EcfState* state);
  bool RecordSubtotalAdjustment(CommandRecord* record, EcfState* state);
  bool RecordDictionaryCommand(CommandRecord* record, EcfState* state);
  bool RecordFiscalMemoryReading(CommandRecord* record, EcfState* state);
  bool RecordAndStartSection(CommandRecord* record, EcfState* state);
  bool RecordReducaoZ(CommandRecord* record, EcfState* state);
  bool RecordDateTime(CommandRecord* record, EcfState* state);
  bool RecordHeaderTextBlock(CommandRecord* record, EcfState* state);
  bool RecordDetailTapePrint(CommandRecord* record, EcfState* state);
  bool RecordTimeRecordReset(CommandRecord* record, EcfState* state);
  bool RecordSubCommandG(CommandRecord* record, EcfState* state);
  bool RecordSubCommandUnderscore(CommandRecord* record, EcfState* state);
  bool RecordNothingAndRefresh(CommandRecord* record, EcfState* state);

  MfdMemory mfdMemory;  // the detail-tape memory of the image

 protected:
  ~CParentLogger() = default;
};

class Logger : public CParentLogger {
 public:
  Logger() = default;
  ~Logger() = default;

  int ProcessByDate(EcfTime start, EcfTime end) override;
  int ProcessByRange(u8 kind, u32 first, u32 last) override;
  int ProcessAll() override;
  void Close() override;
};
