// The drivers of the register files: GenerateCotepeRecords picks the
// generator of the register group the caller asks for, and each generator
// collects the fiscal memory, walks the detail tape through a register
// logger and lets the register manager write the file.
//
//   group  generator                    logger      file mode  records
//   0      GenerateCotepeFromMf         none        0          E01, E02, E03-E13
//   1      GenerateCotepeFromMfd        CRegLogger  1          E01, E02, E14-E21
//   2      GenerateCotepeFromMfAndMfd   CRegLogger  2          E01, E02, E03-E21
//   3      GenerateCotepeFromScan       CRegLogger  3          E01, E02, E14-E16
//   4      (an ".rfd" file)             CRegLoggerRFD 4        E01, E02, E03-E21
//
// The input decides the logger of groups 1 to 3 as it decides the reader of
// the text reports (reports/ReportInput.h): a sectioned dump (checked, and
// read through its repaired copy when damaged) goes to CRegLogger, a dump in
// the linear form to CRedZRegLogger, an ".rfd" file to CRegLoggerRFD (as for
// group 4). The last two collect the whole input whatever the period.
//
// The identification texts 1 to 13 (CotepeCallTexts::id) are the caller's
// for group 0; groups 1 to 3 take the counters, the grand total and the ECF
// number from the replay (the identity fields the walk filled).
//
// Results: 0 written (also when the walk logged errors); 1 the input cannot
// be read, changed under the walk (cut, rewritten, a mapped read that
// faulted: no file), or the register file cannot be written (GenerateFile
// logs why); 3 a date range whose
// start is not before its end (group 1); -1 a number range that is reversed
// or finds no reduction (group 1), a mode outside 0 to 2 (group 2) or a
// group outside 0 to 3.
#pragma once

#include <string>
#include <vector>

#include "format/Types.h"
#include "platform/OleTypes.h"

struct ExportContext;

inline constexpr int kCotepeNoGroup = -1;

// The sixteen texts of a call: two that are not used, the model name and
// the identification texts 1 to 13 (null counts as empty).
struct CotepeCallTexts {
  const char* unused1 = nullptr;
  const char* unused2 = nullptr;
  const char* modelName = nullptr;
  const char* id[13] = {};
};

// mode: 0 dates, 1 document numbers, 2 dates (second form). protect: the
// files the register file must never replace (the call's input and working
// copy).
int GenerateCotepeRecords(ExportContext* context, const char* inPath, const char* outPath, u32 mode, u32 first,
                          u32 last, const COleDateTime& start, const COleDateTime& end, u32 group,
                          const CotepeCallTexts& texts, const std::vector<std::string>& protect = {});

// Group 3 on its own (the PDF417 reading dialog calls it for a new image).
int GenerateCotepeFromScan(ExportContext* context, const char* inPath, const char* outPath, u32 mode, u32 first,
                           u32 last, const COleDateTime& start, const COleDateTime& end,
                           const CotepeCallTexts& texts);

// The X reading of the printer state at the end of the day into outPath
// (plain text): the fiscal memory collected and the work files made as for
// a register file, the day replayed, the reading rendered. 0, or 1 when
// the dump cannot be read, changed under the walk, or the text file cannot
// be written.
int RecoverFiscalSituation(ExportContext* context, const char* dumpPath, const char* outPath,
                           const COleDateTime& date);
