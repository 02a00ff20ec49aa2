// Which printer wrote a dump, and the printer identity of a dump.
//
// Identification copies of the fiscal-memory image: three copies of 241
// bytes at offsets 0, 241 and 482, every byte stored complemented:
//
//   OFFSET  SIZE  FIELD
//   9       20    serial number (blank-padded)
//   22      15    serial number of the older layout
//   29      14    brand ("TAVIMARK      " or "ZEV           ")
//   44      20    model (blank-padded)
//   71      1     layout byte; bit 0 of its stored form gives "7193-QJ2"
//                 the extra Z-reduction slots
//
// Dumps without a fiscal-memory image start with detail-tape pages (a
// block-header dump): the page at 1,280 is a valid page (CRC-16/KERMIT of
// bytes 0..253 in bytes 254..255, low byte first) and carries the printer's
// serial number packed in its first bytes (HasBlockHeader).
//
// ExportContext::IdentifyDumpModel (the model list is format/DumpModels.h)
// sets the current model name, the dump layout and the context's
// block-header flag before a dump is read.
#pragma once

#include "format/Types.h"

// The 20-character model of a dump without a fiscal-memory image.
inline constexpr char kBlockHeaderModel[] = "RQ-9600 LN KZ       ";

// The dump starts with detail-tape pages; serialOut (20 bytes, no
// terminator) receives the serial number packed in the page at 1,280.
bool HasBlockHeader(const char* dumpPath, char* serialOut);

// One of the three identification copies holds a serial number and a model
// of printable characters (the model not blank): the file starts with the
// identification of a fiscal-memory image. Text, erased or zeroed bytes do
// not pass.
bool HasIdentificationRecord(const char* path);

// How many of the three pages at offset are valid detail-tape pages; -1
// when the file cannot be opened or a read of it fails.
int CountValidHeaderBlocks(const char* path, u64 offset);
// The same where the header blocks stand: after the fiscal-memory image of
// the current geometry.
int CountHeaderBlocksAfterImage(const char* path);

// Model and serial number from the identification copy. 0 done, and 0 for
// a missing file (the outputs are left as they are); 1, with the outputs
// left as they are, for a path that is not a regular file, a file that
// cannot be opened or read, or one too short to hold the identification
// fields (64 bytes). model and serial receive zero-terminated texts of at
// most 20 characters.
int GetPrinterModelAndSerial(const char* path, char* model, char* serial);

// Model and serial number as the replay of the whole tape leaves them: 0
// done (21 bytes into each output), 1 the file or its detail tape cannot be
// opened (or it cannot be walked, or it changed while it was walked), 2 an
// unreadable sector.
int GetPrinterInfoFromMfdFile(const char* path, char* model21, char* serial21);
