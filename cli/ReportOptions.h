// The arguments and the progress bar that the report commands share (txt,
// rtf, mdb and the date searches).
#pragma once

#include <string>

#include "CliCommand.h"
#include "ProgressBar.h"

namespace cli {

// A decimal number of at most max; false for anything else.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long* out);

// The progress bar of a report, fed by the progress lines "COO: 000123":
// with a COO range it shows the part of the range done, otherwise the COO
// reached.
ProgressBar ReportBar(unsigned long first, unsigned long last, bool range);

// <dump> <out> and the options --coo FIRST LAST, --user N, --date START END,
// --print-flash (whole tape only).
struct ReportOptions {
  std::string dump, out;
  bool coo = false, date = false, printFlash = false;
  unsigned long first = 0, last = 0, user = 1;
  std::string start, end;
};

bool ParseReportOptions(const Args& args, ReportOptions* o, std::string* error);

}  // namespace cli
