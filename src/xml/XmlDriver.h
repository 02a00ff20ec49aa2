// GenerateXmlFile: the driver of the XML exports.
//
// Steps: decide the input as every report driver does (reports/ReportInput.h:
// an ".rfd" file, a dump read in its linear form, or a sectioned dump,
// checked and when damaged read through its repaired copy); start the XML
// file (it must not name the input); walk with the XML logger of that input
// (by number range, by date range from 00:00:00 of the first day to 23:59:59
// of the last, or whole); close a receipt left open; write the closing root
// and put the file in place.
//
// Results: 0 written; 1 input not opened or prepared, the output cannot be
// created or written (no file is then left, and an older one stays as it
// was); 2 the detail-tape memory has an unreadable sector.
#pragma once

#include "format/Types.h"
#include "platform/OleTypes.h"

int GenerateXmlFile(const char* inPath, const char* outPath, int mode, u8 kind, u32 first, u32 last,
                    const COleDateTime& start, const COleDateTime& end);
