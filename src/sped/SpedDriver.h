// GenerateSpedFile: the driver of the SPED exports.
//
// Steps: decide the input as every report driver does (reports/ReportInput.h;
// a damaged dump is read through its repaired copy, removed afterwards);
// start the SPED manager afresh and read the dump's fiscal memory (Z
// reductions, totalizers, taxpayers); walk the detail tape day by day from
// 00:00:00 of the first day to 23:59:59 of the last (no walk when the first
// day comes after the last); write the document still pending; write the
// file (CSpedManager::GenerateFile); remove the work files.
//
// Results: 0 written; 1 the input cannot be read, is not a sectioned dump
// (an ".rfd" file or a dump without section headers has no days to walk),
// or the work files or the output cannot be created or written (no output
// file is then left, and an older one stays as it was), or the input
// changed under the walk (cut, rewritten, a mapped read that faulted: no
// file); 2 the detail-tape
// memory has an unreadable sector.
#pragma once

#include "platform/OleTypes.h"
#include "sped/SpedManager.h"

int GenerateSpedFile(const char* inPath, const char* outPath, const COleDateTime& start, const COleDateTime& end,
                     const SpedFileSettings& settings);
