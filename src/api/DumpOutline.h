// What a front end may ask of a dump before it reports a part of it: how
// the report walk will read it, and under which users its documents were
// recorded.
//
//   reading     the walk                        a COO or date range
//   kRfd        the .rfd logger, whole file     not applied
//   kLinearForm the linear form, whole stream   not applied (no sections)
//   kSections   the sections of the tape        applied
//
// A file is identified as a dump when it holds an identification record
// (reports/DumpIdentification.h), when it starts with detail-tape pages, or when it has valid
// section header pages; anything else is not a dump.
//
// For kSections the users and COOs of the first and the last section are
// read from their headers (mfd/MfdSectionHeader.h). Along the pages the pair (user,
// COO) never decreases, so equal users mean that every section carries that
// user; the last one is the user in force at the end of the tape.
#pragma once

#include <string>

#include "format/Types.h"

enum class DumpReading { kUnreadable, kRfd, kLinearForm, kSections };

struct DumpOutline {
  DumpReading reading = DumpReading::kUnreadable;
  bool identified = false;  // an identification record, tape pages at its start, or sections
  bool hasSection = false;  // kSections: a data section was found
  u8 firstUser = 0;         // user of the first section
  u8 lastUser = 0;          // user of the last section
  u32 firstCoo = 0;         // COO in the header of the first section
  u32 lastCoo = 0;          // COO in the header of the last section (where the tape's last part starts)
};

// Reads the outline of dumpPath (a signed dump through its unpacked data,
// as the exports read it). Writes nothing but the log of a failure; the
// module-wide dump values are left as an export leaves them.
DumpOutline OutlineDump(const std::string& dumpPath);
