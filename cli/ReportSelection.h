// What the commands over a range of the detail tape share (txt, rtf, xml,
// mdb and the date searches): the selection --coo FIRST LAST with --user N,
// or --date START END, checked before the library is called; the dump's
// outline applied to it; and the progress bar of a report, which the other
// long walks of the tape (sped, sintegra, the register files) show too.
#pragma once

#include <string>

#include "CliCommand.h"
#include "ProgressBar.h"
#include "api/DumpOutline.h"

namespace cli {

// The progress bar of a report, fed by the progress lines "COO: 000123":
// with a span of COOs (range) it shows the part of the span done and its
// percentage, otherwise a spinner and the COO reached.
ProgressBar ReportBar(unsigned long first, unsigned long last, bool range);

struct Selection {
  bool coo = false, date = false, userGiven = false;
  unsigned long first = 0, last = 0, user = 1;
  std::string start, end;        // as given
  std::string libStart, libEnd;  // as the exports take them (DDMMYYYY)
};

// The bar of a report of the selection s of dump: a COO range measures the
// range, the whole tape the COOs of its first and last section; a date
// range has no measure (a spinner).
ProgressBar SelectionBar(const std::string& dump, const Selection& s);

// The options coo, user and date of call; 0 or the usage error's status.
int ParseSelection(const Call& call, Selection* s);
// A dump without sections is written whole whatever the range (said on
// standard error); without --user a COO range takes the user of the dump's
// sections. The first form reads the outline only when a range is given;
// the second takes an outline the caller has already read.
void ApplyOutline(const Call& call, const std::string& dump, Selection* s);
void ApplyOutline(const Call& call, const std::string& dump, const DumpOutline& outline, Selection* s);

extern const Option kCooOption;
extern const Option kUserOption;
extern const Option kDateOption;

}  // namespace cli
