// Recording of validated and applied commands into the emulated detail tape
// (column 3 of the command tables, CParentLogger members) and the
// dispatcher of the linear form (column 4, LinearMfdEncoder::WriteCommand).
//
// Rows of the column-3 handlers ('>' x is the extended row 80 + x):
//
//   handler                    rows                                   entry
//   RecordInPackage            0x01 0x07 0x11 0x1F 0x20 0x24 0x26     type 1 in a package
//                              0x28 0x3C 0x3D 0x47 0x48 0x49 0x4E     (begun when none is
//                              0x52 0x54 0x5A 0x5D 0x65 0x67..0x6E    pending)
//                              0x72 0x74 0x75 0x76 0x7B '>'9 '>';
//                              '>'< '>'= '>'> '>'F 0xB9 0xC0 0xC3
//   RecordInPackageTimed       0x00 0x12 0x25 0x4D 0x53 0x79 '>'?     type 2 in a package
//                              '>'@ '>'S '>'V 0xB3 0xB4 0xBB 0xC4
//   RecordClosing              0x03 0x15                              type 3 (1 without a
//                                                                     document time), the
//                                                                     package ends
//   RecordClosingTwoTimes      0x06 0x19 0x3F 0x4A 0x51 0x55 0x5B     type 4 (2 without a
//                              0x5C 0xB5 0xB6 0xB8 0xC1               document time), ends
//   RecordReceiptCancel        0x0E                                   type 3 and the package
//                                                                     ends when one is
//                                                                     pending in an open
//                                                                     receipt, else type 4
//   RecordItemSale             0xB0                                   type 0
//   RecordSubtotalAdjustment   0xB1                                   type 6
//   RecordDictionaryCommand    0x14 0x22 0x43 0xB2                    type 5
//   RecordFiscalMemoryReading  0x08                                   nothing for kind 'R'
//                                                                     or 'r' (command byte
//                                                                     14), else as
//                                                                     RecordClosingTwoTimes
//   RecordAndStartSection      0x04 0xB7 0xC5, RecordReducaoZ 0x05    type 4 with a 32-bit
//                                                                     second delta, the
//                                                                     package ends, a new
//                                                                     section opens
//   RecordDateTime             0x02                                   a bare 0xBF when the
//                                                                     daylight saving changed
//   RecordHeaderTextBlock      0xC2                                   type 7 and the header
//                                                                     text behind it
//   RecordDetailTapePrint      0x63                                   nothing; idle scan hook
//   RecordTimeRecordReset      '>'E                                   nothing; idle scan hook,
//                                                                     time record zeroed
//   RecordSubCommandG / ...Underscore  '>'G '>'_                      the sub-row's column 3
//   RecordNothingAndRefresh    0x61 0x62 0x64 0x73 '>'[ '>'C '>'_b    nothing, backup refreshed
//   RecordNothing              every other row                        nothing
//
// Rows are checked before any table is indexed: codes 0x80..0xAF (the
// extended rows are reached only through '>'), codes 0xD0 and above, a '>'
// selector outside '0'..'_' and a sub-command byte below '0' or past its
// sub-table are refused (false) without writing and without a new section.
#include <cstring>

#include "emulation/CommandTable.h"
#include "emulation/ModuleObjects.h"
#include "emulation/ParentLogger.h"
#include "format/CommandRecord.h"
#include "format/VirtualPrinter.h"
#include "mfd/LinearMfdEncoder.h"
#include "mfd/MfdMemory.h"
#include "mfd/MfdPageCursor.h"
#include "mfd/MfdSectionHeader.h"
#include "mfd/MfdSectionWriter.h"
#include "mfd/SectionBackup.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"

namespace {

constexpr u8 kEsc = 0x1B;
constexpr u8 kTextLinesRow = 0x14;
constexpr u8 kCloseLinkedRow = 0x15;
constexpr u8 kDocumentTextRow = 0x43;
constexpr u8 kManagementReportRow = 0x53;
constexpr u8 kVoucherRow = 0xB3;
constexpr u8 kDaylightToggleCode = 0xBF;
constexpr u8 kFirstInternalCode = 0xB0;
constexpr int kReadingKindByte = 14;       // 0x08: 'I' 'i' printed, 'R' 'r' returned
constexpr int kSubCommandByte = 3;         // '>' 'G' x and '>' '_' x
constexpr int kHeaderPositionByte = 4;     // 0xC2: command bytes 4..7
constexpr int kSectionAttempts = 5;

// The sub-table row of '>' 'G' x or '>' '_' x; -1 when x has no row there.
i16 SubRowOf(const CommandRecord& record, std::size_t rows) {
  const u8 x = record.command[kSubCommandByte];
  if (x < kExtendedFirst || static_cast<std::size_t>(x - kExtendedFirst) >= rows) return -1;
  return static_cast<i16>(x - kExtendedFirst);
}

}  // namespace

// The row of g_CommandTable that a record names, or -1 when it names none.
i16 CommandTableRowOf(const CommandRecord& record) {
  const u8 code = record.command[1];
  if (code == kExtendedCommandCode) {
    const u8 selector = record.command[2];
    if (selector < kExtendedFirst || selector > kExtendedLast) return -1;
    if (selector == kServiceCommandG && SubRowOf(record, kSubCommandTableGRows) < 0) return -1;
    if (selector == kServiceCommandUnderscore && SubRowOf(record, kSubCommandTableUnderscoreRows) < 0) {
      return -1;
    }
    return static_cast<i16>(kExtendedRowBase + selector);
  }
  if (code >= kExtendedRowBase + kExtendedFirst && code < kFirstInternalCode) return -1;
  if (code >= kCommandTableRows) return -1;
  return code;
}

// ---------------------------------------------------------------------------
// The dispatcher and the merging of text lines.

bool CParentLogger::RecordCommand(CommandRecord* record, EcfState* state) {
  if (record == nullptr || state == nullptr) return false;
  const i16 row = CommandTableRowOf(*record);
  if (row < 0) return false;
  CommandRecord& held = mfdMemory.GetCommand();

  if (row == kTextLinesRow || row == kManagementReportRow || row == kVoucherRow) {
    // A new document drops the lines held for the last one.
    held = CommandRecord();
  } else if (row == kCloseLinkedRow) {
    if (held.length != 0 && !RecordCommandInMfd(kDocumentTextRow, &held, state)) return false;
    held = CommandRecord();
  } else if (row == kDocumentTextRow) {
    const u32 h = held.length;
    u32 l = record->length > CommandRecord::kCommandCapacity ? CommandRecord::kCommandCapacity : record->length;
    if (l < 2) l = 2;
    if (h + l - 2 < CommandRecord::kCommandCapacity) {
      if (h == 0) {
        held = *record;
        held.length = static_cast<u16>(l);
      } else {
        std::memcpy(held.command + h, record->command + 2, l - 2);
        held.length = static_cast<u16>(h + l - 2);
      }
      return true;
    }
    if (!RecordCommandInMfd(kDocumentTextRow, &held, state)) return false;
    held = *record;
    held.length = static_cast<u16>(l);
    return true;
  }
  return RecordCommandInMfd(row, record, state);
}

bool CParentLogger::FlushHeldCommand(EcfState* state) {
  CommandRecord& held = mfdMemory.GetCommand();
  if (held.length == 0) return true;
  CommandRecord lines = held;
  held = CommandRecord();
  return RecordCommandInMfd(kDocumentTextRow, &lines, state);
}

bool CParentLogger::RecordCommandInMfd(i16 row, CommandRecord* record, EcfState* state) {
  if (row < 0 || static_cast<std::size_t>(row) >= kCommandTableRows || record == nullptr) return false;
  const RecordOperation operation = g_CommandTable[row].recordInMfd;
  if (operation == &CParentLogger::RecordNothing) return true;
  MfdSectionWriter& working = mfdMemory.GetWorkingWriter();
  if ((this->*operation)(record, state)) {
    working.StoreCheckWord();
    CopyMfdSectionWriter(&mfdMemory.GetBackupWriter(), &working);
    g_SectionBackup.Mark();
    return true;
  }
  // The entry could not be written: a new section holds the state after the
  // command instead.
  for (int attempt = 0; attempt < kSectionAttempts; ++attempt) {
    if (mfdMemory.StartNewSection(state, record, 0) == kSectionOk) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Column-3 handlers.

bool CParentLogger::RecordInPackage(CommandRecord* record, EcfState* state) {
  MfdSectionWriter& w = mfdMemory.GetWorkingWriter();
  if (!w.IsPackageOpen()) w.StartPackage();
  return w.EncodeDatedCommand(record, state);
}

bool CParentLogger::RecordInPackageTimed(CommandRecord* record, EcfState* state) {
  MfdSectionWriter& w = mfdMemory.GetWorkingWriter();
  if (!w.IsPackageOpen()) w.StartPackage();
  return w.EncodeDeltaCommand(record, state);
}

bool CParentLogger::RecordClosing(CommandRecord* record, EcfState* state) {
  MfdSectionWriter& w = mfdMemory.GetWorkingWriter();
  return w.EncodeEndTimeCommand(record, state) && w.FlushPackage(record, state);
}

bool CParentLogger::RecordClosingTwoTimes(CommandRecord* record, EcfState* state) {
  MfdSectionWriter& w = mfdMemory.GetWorkingWriter();
  return w.EncodeSpanCommand(record, state) && w.FlushPackage(record, state);
}

bool CParentLogger::RecordReceiptCancel(CommandRecord* record, EcfState* state) {
  MfdSectionWriter& w = mfdMemory.GetWorkingWriter();
  if (w.IsPackageOpen() && state != nullptr && state->fiscalReceiptOpen) {
    return w.EncodeEndTimeCommand(record, state) && w.FlushPackage(record, state);
  }
  return w.EncodeSpanCommand(record, state);
}

bool CParentLogger::RecordItemSale(CommandRecord* record, EcfState* state) {
  return mfdMemory.GetWorkingWriter().EncodeTextBlock(record, state);
}

bool CParentLogger::RecordSubtotalAdjustment(CommandRecord* record, EcfState* state) {
  return mfdMemory.GetWorkingWriter().EncodeNumericCommand(record, state);
}

bool CParentLogger::RecordDictionaryCommand(CommandRecord* record, EcfState* state) {
  // The writer begins a package for 0x14 and ends it after 0x22.
  return mfdMemory.GetWorkingWriter().EncodeDictionaryCommand(record, state);
}

bool CParentLogger::RecordFiscalMemoryReading(CommandRecord* record, EcfState* state) {
  if (record == nullptr) return false;
  const u8 kind = record->command[kReadingKindByte];
  if (kind == 'R' || kind == 'r') return true;  // returned to the host, nothing printed
  return RecordClosingTwoTimes(record, state);
}

bool CParentLogger::StartSection(CommandRecord* record, EcfState* state) {
  if (mfdMemory.StartNewSection(state, record, 1) != kSectionWriteFailed) return true;
  for (int attempt = 0; attempt < kSectionAttempts; ++attempt) {
    if (mfdMemory.StartNewSection(state, record, 0) != kSectionWriteFailed) return true;
  }
  PrintToDocument("\nErro abrindo nova secao!!!\n");
  return false;
}

bool CParentLogger::RecordAndStartSection(CommandRecord* record, EcfState* state) {
  MfdSectionWriter& w = mfdMemory.GetWorkingWriter();
  if (!w.EncodeSpanCommandLong(record, state) || !w.FlushPackage(record, state)) return false;
  return StartSection(record, state);
}

bool CParentLogger::RecordReducaoZ(CommandRecord* record, EcfState* state) {
  return RecordAndStartSection(record, state);
}

bool CParentLogger::RecordDateTime(CommandRecord* record, EcfState* state) {
  // The apply handler leaves 1 in the scratch area when the daylight-saving
  // state did not change: nothing to record then.
  if (g_ReceiptScratch[0] == 1) return true;
  CommandRecord toggle = *record;
  toggle.command[0] = kEsc;
  toggle.command[1] = kDaylightToggleCode;
  toggle.length = 2;
  return RecordInPackage(&toggle, state);
}

bool CParentLogger::RecordHeaderTextBlock(CommandRecord* record, EcfState* state) {
  if (record == nullptr) return false;
  MfdSectionWriter& w = mfdMemory.GetWorkingWriter();
  if (!w.FlushPackage(record, state)) return false;
  // The entry carries the position of the text that follows it; the state
  // keeps it for the replay.
  const u32 position = mfdMemory.GetWriterAddress();
  std::memcpy(&record->command[kHeaderPositionByte], &position, sizeof position);
  const HeaderTextBlock& header = HeaderText();
  const u16 length = header.length > kHeaderTextCapacity ? static_cast<u16>(kHeaderTextCapacity) : header.length;
  return w.EncodePlainCommand(record, state, length, header.text);
}

bool CParentLogger::RecordDetailTapePrint(CommandRecord* /*record*/, EcfState* /*state*/) {
  SetMfdScanHook();
  return true;
}

bool CParentLogger::RecordTimeRecordReset(CommandRecord* /*record*/, EcfState* /*state*/) {
  SetMfdScanHook();
  std::memset(&g_TimeRecord, 0, sizeof g_TimeRecord);
  return true;
}

bool CParentLogger::RecordSubCommandG(CommandRecord* record, EcfState* state) {
  if (record == nullptr) return false;
  const i16 row = SubRowOf(*record, kSubCommandTableGRows);
  if (row < 0) return false;
  return (this->*g_SubCommandTableG[row].recordInMfd)(record, state);
}

bool CParentLogger::RecordSubCommandUnderscore(CommandRecord* record, EcfState* state) {
  if (record == nullptr) return false;
  const i16 row = SubRowOf(*record, kSubCommandTableUnderscoreRows);
  if (row < 0) return false;
  return (this->*g_SubCommandTableUnderscore[row].recordInMfd)(record, state);
}

bool CParentLogger::RecordNothingAndRefresh(CommandRecord* /*record*/, EcfState* /*state*/) { return true; }

// ---------------------------------------------------------------------------
// The column-4 dispatcher.

bool LinearMfdEncoder::WriteCommand(CommandRecord* record, EcfState* state) {
  if (record == nullptr) return false;
  const i16 row = CommandTableRowOf(*record);
  if (row < 0) return false;
  const Operation operation = g_CommandTable[row].writeMfdOpcode;
  if (operation == &LinearMfdEncoder::WriteNothing) return true;
  return RunOperation(operation, record, state);
}
