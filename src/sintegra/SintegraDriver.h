// GenerateSintegraFile: the driver of the Sintegra export.
//
// Steps: the input must open (1); the month must be 1 to 12 of a year from
// 1970 (3); the input is decided as every report driver decides it
// (reports/ReportInput.h: checked and, when damaged, read through its
// repaired copy); only a sectioned dump has the days to walk (an ".rfd" file
// or a dump read in its linear form gives 1). The logger opens the dump, the
// printer's serial number is read from the equipment record, the period is
// the month (its first day, the first day of the next month) and the walk
// runs from the first day at 00:00:00 to the third day of the next month at
// 00:00:00, so that the Z reduction of the last day, made after midnight, is
// met. The manager opens its output (4 when it cannot), the walk feeds it,
// the file is generated and put in place.
//
// Results: 0 written (a month without a Z reduction gives an empty file); 1
// input not opened or prepared, or changed under the walk (cut, rewritten,
// a mapped read that faulted: no file); 3 month outside 1 to 12 or year before
// 1970 (or after 2099); 4 the output cannot be made or written whole: its
// create, a write, the commit, the scratch directory, the work file or the
// item database (a failed store, query or commit) failed (no file is then
// left, an older one stays as it was).
//
// Every exit releases the logger and its mapping of the dump, drops an
// unfinished output with the scratch files, and removes the repaired copy.
#pragma once

#include <string>
#include <vector>

#include "format/Types.h"

inline constexpr int kSintegraOutputNotOpened = 4;

// The ten values of records 10 and 11, in the order of the export.
struct SintegraRecordValues {
  const char* name = nullptr;
  const char* street = nullptr;
  u32 streetNumber = 0;
  const char* complement = nullptr;
  const char* district = nullptr;
  const char* cep = nullptr;
  const char* municipality = nullptr;
  const char* telephone = nullptr;
  const char* fax = nullptr;
  const char* contact = nullptr;
};

// protect: further paths the output may not replace (the caller's input when
// inPath is its working copy).
int GenerateSintegraFile(const char* inPath, const char* outPath, int year, int month,
                         const SintegraRecordValues& values, u8 registerFlags,
                         const std::vector<std::string>& protect = {});
