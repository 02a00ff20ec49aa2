// The command tables of the emulated printer.
//
// Every printer command that the emulation knows is one row: its name, five
// operations and a precondition mask.
//
//   column  operation        of                meaning
//   0       validate         EcfState          reply code; 0 = accepted
//   1       apply            EcfState          changes the state
//   2       render           EcfState          prints the command's document text
//   3       recordInMfd      CParentLogger     records it into the emulated detail tape
//   4       writeMfdOpcode   LinearMfdEncoder  writes it into the linear form
//   mask    preconditions    tested by EcfState::ValidateCommandCommon
//
// The replay runs columns 0 and 1, the loggers column 2; no walk runs the
// recording columns 3 and 4.
//
// Tables and row selection (c = the command code, record byte 13):
//
//   g_CommandTable              208 rows: 0..127 the codes 0x00..0x7F;
//                               128..175 the extended commands '>' x for
//                               x = '0'..'_' (row 80 + x); 176..207 the
//                               internal codes 0xB0..0xCF of recorded events
//   g_SubCommandTableG          16 rows: '>' 'G' x, row x - '0' (x = '0'..'?')
//   g_SubCommandTableUnderscore 64 rows: '>' '_' x, row x - '0' (x = '0'..'o')
//
// Rows '>' 'G' and '>' '_' of g_CommandTable forward their three operations
// to the sub-tables. A row without a command of its own refuses it (reply 1),
// applies and prints nothing and has mask 0. The tables are constant data,
// built before any export runs.
//
// Precondition mask bits (EcfState::ValidateCommandCommon tests them in this
// order and answers the first that applies; nothing passes in replay):
//
//   bit       condition                                              reply
//   0x1       needs technical intervention (unless g_LastMfStatus
//             is 7, or 0x20000 is set and interventionWithMovement)  59
//   0x2       refused during technical intervention                  60
//   0x400     refused while awaitingOperationStart                   63
//   0x10000   ALLOWED while blockedUntilZ (without it: refused)      66
//   0x8       refused while a fiscal receipt is open                 7
//   0x4       needs an open fiscal receipt                           8
//   0x10      refused while interventionNoReading                    61
//   0x80000   refused while a non-fiscal receipt is open             33
//   0x40000   needs an open non-fiscal receipt                       96
//   0x100000  refused once the taxpayer data were printed            188
//
// The masks also carry bits that nothing tests (0x20, 0x40, 0x80, 0x100,
// 0x200, 0x800, 0x1000, 0x2000, 0x4000, 0x8000).
#pragma once

#include <cstddef>

#include "state/EcfState.h"
#include "emulation/ParentLogger.h"
#include "format/Types.h"
#include "mfd/LinearMfdEncoder.h"

struct CommandRecord;

using ValidateOperation = u32 (EcfState::*)(CommandRecord* record);
using ApplyOperation = bool (EcfState::*)(CommandRecord* record);
using RenderOperation = bool (EcfState::*)(CommandRecord* record);
using RecordOperation = CParentLogger::RecordOperation;
using OpcodeOperation = LinearMfdEncoder::Operation;

struct CommandTableRow {
  u16 row;                          // index of the row in its table
  const char* name;                 // the command's name
  ValidateOperation validate;       // column 0
  ApplyOperation apply;             // column 1
  RenderOperation render;           // column 2
  RecordOperation recordInMfd;      // column 3
  OpcodeOperation writeMfdOpcode;   // column 4
  u32 preconditions;                // mask of the common precondition check
};

constexpr std::size_t kCommandTableRows = 208;
constexpr std::size_t kSubCommandTableGRows = 16;
constexpr std::size_t kSubCommandTableUnderscoreRows = 64;

// '>' x lies in row kExtendedRowBase + x of g_CommandTable, x = '0'..'_'.
constexpr u8 kExtendedCommandCode = '>';
constexpr u16 kExtendedRowBase = 80;
constexpr u8 kExtendedFirst = '0';
constexpr u8 kExtendedLast = '_';
// The rows that forward to the sub-tables.
constexpr u8 kServiceCommandG = 'G';
constexpr u8 kServiceCommandUnderscore = '_';

// Replies of the dispatch itself.
constexpr u32 kReplyAccepted = 0;
constexpr u32 kReplyRefused = 1;         // a row without a command of its own
constexpr u32 kReplyMalformed = 3;       // '>' with a selector outside the table
constexpr u32 kReplyAcceptedToo = 58;    // counts as accepted

// Mask bits of the common precondition check.
constexpr u32 kNeedsIntervention = 0x1;
constexpr u32 kRefusedInIntervention = 0x2;
constexpr u32 kNeedsFiscalReceipt = 0x4;
constexpr u32 kRefusedInFiscalReceipt = 0x8;
constexpr u32 kRefusedWithoutReading = 0x10;
constexpr u32 kRefusedAwaitingStart = 0x400;
constexpr u32 kAllowedWhenBlocked = 0x10000;
constexpr u32 kAllowedWithMovement = 0x20000;
constexpr u32 kNeedsNonFiscalReceipt = 0x40000;
constexpr u32 kRefusedInNonFiscalReceipt = 0x80000;
constexpr u32 kRefusedAfterTaxpayerData = 0x100000;

// The row of g_CommandTable that a record names: the code (command byte 1),
// or command byte 2 + 80 for '>'. -1 for codes 0x80..0xAF and 0xD0 and
// above, a '>' selector outside '0'..'_', and a '>' 'G' or '>' '_'
// sub-command byte (command byte 3) below '0' or past its sub-table.
i16 CommandTableRowOf(const CommandRecord& record);

extern const CommandTableRow g_CommandTable[kCommandTableRows];
extern const CommandTableRow g_SubCommandTableG[kSubCommandTableGRows];
extern const CommandTableRow g_SubCommandTableUnderscore[kSubCommandTableUnderscoreRows];
