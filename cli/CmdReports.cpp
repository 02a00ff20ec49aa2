// tavidrel txt, rtf, dav, find-dates-coo, find-dates-crz, identify,
// printer-info: the report and identity exports of the detail tape.
//
// While a report runs, a progress bar goes to standard error when it is a
// terminal, fed from the progress lines that the library writes ("COO:
// 000123"): with a COO range the bar shows the part of the range done,
// otherwise the COO reached.
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>
#include <string>
#include <unistd.h>

#include "CliCommand.h"
#include "api/DumpOutline.h"
#include "ProgressBar.h"
#include "ReportSelection.h"
#include "tavidrel.h"

namespace {

std::string ReportExplanation(int code) {
  switch (code) {
    case 1: return "the walk of the dump failed; see Tavidrel.log";
    case 2: return "the detail-tape memory has an unreadable sector";
    case 3: return "a date does not convert (use DDMMYY, DD/MM/YY, DD-MM-YY, DDMMYYYY, DD/MM/YYYY or YYYY-MM-DD)";
    default: return "unexpected result";
  }
}

}  // namespace

// Shared with the report database command (ReportSelection.h).
namespace cli {

// The progress bar of a report, fed by the progress lines "COO: 000123":
// with a span of COOs it shows the part of the span done and its
// percentage, otherwise a spinner and the COO reached.
cli::ProgressBar ReportBar(unsigned long first, unsigned long last, bool range) {
  return cli::ProgressBar([=](const std::string& line) {
    cli::ProgressBar::Reading r;
    unsigned long coo = 0;
    if (std::sscanf(line.c_str(), "COO: %lu", &coo) != 1) return r;
    r.shown = true;
    char label[48];
    std::snprintf(label, sizeof label, "COO %06lu", coo);
    r.label = label;
    if (range && last > first) {
      const unsigned long done = coo <= first ? 0 : coo - first;
      const unsigned long span = last - first;
      const unsigned long part = done > span ? span : done;
      r.filled = static_cast<int>(part * cli::ProgressBar::kWidth / span);
      std::snprintf(label, sizeof label, " %3lu%%", part * 100 / span);
      r.label += label;
    }
    return r;
  });
}

cli::ProgressBar SelectionBar(const std::string& dump, const Selection& s) {
  if (s.coo) return ReportBar(s.first, s.last, true);
  if (s.date) return ReportBar(0, 0, false);
  // The whole tape: from the first section's COO to the last one's.
  const DumpOutline outline = OutlineDump(dump);
  return ReportBar(outline.firstCoo, outline.lastCoo, outline.hasSection);
}

int ParseSelection(const cli::Call& call, Selection* s) {
  s->coo = call.Has("coo");
  s->date = call.Has("date");
  s->userGiven = call.Has("user");
  if (s->coo && s->date) return cli::UsageError(call, "--coo and --date exclude each other");
  if (s->userGiven) {
    if (!s->coo) return cli::UsageError(call, "--user goes with --coo");
    if (const int rc = cli::ParseNumber(call, "--user", call.Value("user"), 255, &s->user)) return rc;
  }
  if (s->coo) {
    if (const int rc = cli::ParseNumber(call, "--coo FIRST", call.Value("coo", 0), 0xFFFFFFFFul, &s->first)) return rc;
    if (const int rc = cli::ParseNumber(call, "--coo LAST", call.Value("coo", 1), 0xFFFFFFFFul, &s->last)) return rc;
    if (const int rc = cli::CheckOrdered(call, "the COO range", s->first, s->last)) return rc;
  }
  if (s->date) {
    s->start = call.Value("date", 0);
    s->end = call.Value("date", 1);
    cli::Date a, b;
    if (const int rc = cli::CheckDateRange(call, s->start, s->end, &a, &b)) return rc;
    s->libStart = a.ddmmyyyy;
    s->libEnd = b.ddmmyyyy;
  }
  return cli::kExitOk;
}

// What the dump tells before a range of it is reported: a dump without
// sections is written whole whatever the range (said on standard error),
// and without --user the COO range takes the user of the dump's sections.
void ApplyOutline(const cli::Call& call, const std::string& dump, Selection* s) {
  if (!s->coo && !s->date) return;
  ApplyOutline(call, dump, OutlineDump(dump), s);
}

void ApplyOutline(const cli::Call& call, const std::string& dump, const DumpOutline& outline, Selection* s) {
  if (!s->coo && !s->date) return;
  if (outline.reading == DumpReading::kLinearForm || outline.reading == DumpReading::kRfd) {
    cli::Note(call, std::string("'") + dump + "' " +
                        (outline.reading == DumpReading::kRfd ? "is an .rfd file" : "holds the linear form of the tape") +
                        ", which has no sections to select from: the whole tape is written, not the range");
    return;
  }
  if (s->userGiven || !s->coo || !outline.hasSection) return;
  s->user = outline.lastUser;
  if (outline.firstUser != outline.lastUser) {
    cli::Note(call, "the dump's sections carry users " + std::to_string(outline.firstUser) + " to " +
                        std::to_string(outline.lastUser) + "; user " + std::to_string(outline.lastUser) +
                        " (the last) is taken, --user N chooses another");
  }
}

const cli::Option kCooOption = {"coo", 2, "FIRST LAST", "the documents FIRST to LAST (COO numbers)"};
const cli::Option kUserOption = {"user", 1, "N", "the user number of the documents (default: the dump's)"};
const cli::Option kDateOption = {"date", 2, "START END", "the documents of the days START to END"};

}  // namespace cli

namespace {

using cli::ApplyOutline;
using cli::kCooOption;
using cli::kDateOption;
using cli::kUserOption;
using cli::ParseSelection;
using cli::ReportBar;
using cli::Selection;

const char* const kReportDetails =
    "  <dump>          a detail-tape dump (.mfd, a signed dump, or an .rfd file)\n"
    "  <out>           the report file, replaced whole (code page 1252, CR LF)\n"
    "  FIRST, LAST     document numbers (COO), 0 to 4294967295, FIRST <= LAST\n"
    "  N               the user number of the documents, 0 to 255; by default the\n"
    "                  user of the dump's sections\n"
    "  START, END      dates DDMMYY, DD/MM/YY, DD-MM-YY, DDMMYYYY, DD/MM/YYYY\n"
    "                  or YYYY-MM-DD (2000-2099), START not after END\n"
    "Without --coo or --date the whole tape is written. A dump in the linear form\n"
    "(or an .rfd file) has no sections: it is written whole, and a range is said\n"
    "to be not applied. A report that holds no document gives status 3.\n";

int RunReport(const cli::Call& call, bool rtf) {
  Selection s;
  if (const int rc = ParseSelection(call, &s)) return rc;
  const bool printFlash = call.Has("print-flash");
  if (printFlash && (s.coo || s.date)) return cli::UsageError(call, "--print-flash is for the whole tape");
  const std::string& dump = call.positional(0);
  const std::string& out = call.positional(1);
  if (const int rc = cli::CheckDump(call, dump)) return rc;
  if (const int rc = cli::CheckOutput(call, "report", out, {dump})) return rc;
  ApplyOutline(call, dump, &s);
  cli::ProgressBar bar = cli::SelectionBar(dump, s);
  int code = 0;
  const uint8_t user = static_cast<uint8_t>(s.user);
  const uint32_t first = static_cast<uint32_t>(s.first);
  const uint32_t last = static_cast<uint32_t>(s.last);
  if (s.coo) {
    code = rtf ? TaviGeraRtfPorCOO(dump.c_str(), out.c_str(), user, first, last)
               : TaviGeraTxtPorCOO(dump.c_str(), out.c_str(), user, first, last);
  } else if (s.date) {
    code = rtf ? TaviGeraRtfPorData(dump.c_str(), out.c_str(), s.libStart.c_str(), s.libEnd.c_str())
               : TaviGeraTxtPorData(dump.c_str(), out.c_str(), s.libStart.c_str(), s.libEnd.c_str());
  } else if (printFlash) {
    code = TaviGeraTxtTotalPrintFlash(dump.c_str(), out.c_str());
  } else {
    code = rtf ? TaviGeraRtfTotal(dump.c_str(), out.c_str()) : TaviGeraTxtTotal(dump.c_str(), out.c_str());
  }
  bar.End();
  if (code == 1) return cli::ExportFailed(call, code, "report", out, dump);
  if (code != 0) return cli::Result(call, code, 0, "'" + dump + "': " + ReportExplanation(code));
  if (cli::ReportIsEmpty(out, rtf)) {
    std::string what = "the whole tape";
    if (s.coo) what = "COO " + std::to_string(s.first) + " to " + std::to_string(s.last) + " of user " + std::to_string(s.user);
    if (s.date) what = "the days " + s.start + " to " + s.end;
    return cli::Nothing(call, "no document of " + what + " in '" + dump + "': the report '" + out + "' is empty");
  }
  return cli::kExitOk;
}

int RunTxt(const cli::Call& call) { return RunReport(call, false); }
int RunRtf(const cli::Call& call) { return RunReport(call, true); }

int RunDav(const cli::Call& call) {
  const std::string& dump = call.positional(0);
  cli::Date start, end;
  if (const int rc = cli::CheckDateRange(call, call.positional(1), call.positional(2), &start, &end)) return rc;
  if (const int rc = cli::CheckDump(call, dump)) return rc;
  cli::ProgressBar bar = ReportBar(0, 0, false);
  const int code = TaviGeraDAVsEmitidos(dump.c_str(), start.ddmmyyyy.c_str(), end.ddmmyyyy.c_str());
  bar.End();
  if (code != 0) return cli::Result(call, code, 0, "'" + dump + "': " + ReportExplanation(code));
  const std::string listing = dump + ".paf";
  if (cli::ReportIsEmpty(listing, false)) {
    return cli::Nothing(call, "no DAV document of the days " + call.positional(1) + " to " + call.positional(2) +
                                  " in '" + dump + "': the listing '" + listing + "' is empty");
  }
  std::printf("%s\n", listing.c_str());
  return cli::kExitOk;
}

int RunFindDates(const cli::Call& call, bool crz) {
  unsigned long user = 1, first = 0, last = 0;
  if (call.Has("user")) {
    if (const int rc = cli::ParseNumber(call, "--user", call.Value("user"), 255, &user)) return rc;
  }
  if (const int rc = cli::ParseNumber(call, "<first>", call.positional(1), 0xFFFFFFFFul, &first)) return rc;
  if (const int rc = cli::ParseNumber(call, "<last>", call.positional(2), 0xFFFFFFFFul, &last)) return rc;
  if (const int rc = cli::CheckOrdered(call, "the range", first, last)) return rc;
  const std::string& dump = call.positional(0);
  if (const int rc = cli::CheckDump(call, dump)) return rc;
  char firstOut[11] = {};
  char lastOut[11] = {};
  if (!crz && !call.Has("user")) {
    const DumpOutline outline = OutlineDump(dump);
    if (outline.hasSection) user = outline.lastUser;
  }
  cli::ProgressBar bar = ReportBar(first, last, !crz);
  const uint8_t kind = static_cast<uint8_t>(user);
  const int code = crz ? TaviFindDateDownloadCRZ(dump.c_str(), kind, static_cast<uint32_t>(first),
                                                 static_cast<uint32_t>(last), firstOut, lastOut)
                       : TaviFindDateDownloadCOO(dump.c_str(), kind, static_cast<uint32_t>(first),
                                                 static_cast<uint32_t>(last), firstOut, lastOut);
  bar.End();
  if (code == 7) {
    return cli::Nothing(call, std::string("no date was found for ") + (crz ? "Z reductions " : "COO ") +
                                  std::to_string(first) + " to " + std::to_string(last) + " in '" + dump + "'");
  }
  if (code != 0) return cli::Result(call, code, 0, "'" + dump + "': " + ReportExplanation(code));
  std::printf("%s %s\n", firstOut, lastOut);
  return cli::kExitOk;
}

int RunFindCoo(const cli::Call& call) { return RunFindDates(call, false); }
int RunFindCrz(const cli::Call& call) { return RunFindDates(call, true); }

std::string TrimmedRight(const char* text) {
  std::string s = text;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// identify and printer-info answer only for a dump.
int CheckIsDump(const cli::Call& call, const std::string& dump) {
  return cli::CheckDump(call, dump, false);
}

int RunIdentify(const cli::Call& call) {
  const std::string& dump = call.positional(0);
  if (const int rc = CheckIsDump(call, dump)) return rc;
  char model[21] = {};
  char serial[21] = {};
  const int code = TaviDLLGetPrinterModelAndSerialNumber(dump.c_str(), model, serial);
  if (code != 0) return cli::Result(call, code, 0, "the signed dump could not be unpacked");
  std::printf("%s\n%s\n", model, serial);
  return cli::kExitOk;
}

int RunPrinterInfo(const cli::Call& call) {
  const std::string& dump = call.positional(0);
  if (const int rc = CheckIsDump(call, dump)) return rc;
  char model[21] = {};
  char serial[21] = {};
  cli::ProgressBar bar = ReportBar(0, 0, false);
  const int code = TaviDLLGetPrinterInfoFromPDFMFDFile(dump.c_str(), model, serial);
  bar.End();
  if (code != 0) return cli::Result(call, code, 0, "'" + dump + "': " + ReportExplanation(code));
  // The replay leaves the fields padded with blanks; printed as identify
  // prints them.
  std::printf("%s\n%s\n", TrimmedRight(model).c_str(), TrimmedRight(serial).c_str());
  return cli::kExitOk;
}

}  // namespace

TAVI_CLI_COMMAND({"txt", "<dump> <out>", 2, 2, "the detail tape as plain text: a COO range, a date range or whole",
                  {kCooOption, kUserOption, kDateOption,
                   {"print-flash", 0, nullptr, "the whole tape, with the print-flash setting"}},
                  kReportDetails, &RunTxt});
TAVI_CLI_COMMAND({"rtf", "<dump> <out>", 2, 2, "the detail tape as RTF: a COO range, a date range or whole",
                  {kCooOption, kUserOption, kDateOption}, kReportDetails, &RunRtf});
TAVI_CLI_COMMAND({"dav", "<dump> <start> <end>", 3, 3, "list the DAV documents of a date range into <dump>.paf", {},
                  "  <start>, <end>  dates DDMMYY, DD/MM/YY, DD-MM-YY, DDMMYYYY, DD/MM/YYYY or YYYY-MM-DD (2000-2099)\n"
                  "The listing is written beside the dump, as <dump>.paf; its name is printed.\n",
                  &RunDav});
TAVI_CLI_COMMAND({"find-dates-coo", "<dump> <first> <last>", 3, 3,
                  "dates of the first and last document of a COO range", {kUserOption},
                  "  <first>, <last>  document numbers (COO), first <= last\n"
                  "Prints the two dates DD/MM/YYYY on one line.\n",
                  &RunFindCoo});
TAVI_CLI_COMMAND({"find-dates-crz", "<dump> <first> <last>", 3, 3, "movement dates of a range of Z reductions",
                  {kUserOption},
                  "  <first>, <last>  Z-reduction numbers (CRZ), first <= last\n"
                  "Prints the two dates DD/MM/YYYY on one line.\n",
                  &RunFindCrz});
TAVI_CLI_COMMAND({"identify", "<dump>", 1, 1, "model and serial number from the dump's identification record", {},
                  "Prints the model and the serial number, one per line.\n", &RunIdentify});
TAVI_CLI_COMMAND({"printer-info", "<dump>", 1, 1,
                  "model and serial number as the replay of the whole tape leaves them", {},
                  "Prints the model and the serial number, one per line.\n", &RunPrinterInfo});
