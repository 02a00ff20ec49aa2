// tavidrel xml: the XML file of the fiscal receipts of the detail tape, of a
// COO range, of a date range or whole (TaviGeraXmlPorCOO, TaviGeraXmlPorData,
// TaviGeraXmlTotal).
#include <cstdint>
#include <cstdio>
#include <string>

#include "CliCommand.h"
#include "ProgressBar.h"
#include "api/DumpOutline.h"
#include "reports/ExportContext.h"
#include "tavidrel.h"

namespace {

std::string XmlExplanation(int code) {
  switch (code) {
    case 1: return "the dump could not be opened or prepared, or the XML file could not be written; see Tavidrel.log";
    case 2: return "the detail-tape memory has an unreadable sector";
    case 3: return "a date does not convert (use DDMMYY, DD/MM/YY, DD-MM-YY or DDMMYYYY)";
    default: return "unexpected result";
  }
}

// The file holds no element inside its root: no receipt was selected.
bool XmlIsEmpty(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < 256;) text.append(buffer, n);
  std::fclose(f);
  const std::size_t root = text.find("<documentos>");
  if (root == std::string::npos) return false;
  const std::size_t next = text.find_first_not_of('\n', root + 12);
  return next != std::string::npos && text.compare(next, 13, "</documentos>") == 0;
}

// A date of the command line as YYYYMMDD, for ordering.
int ParseXmlDate(const cli::Call& call, const std::string& text, long* out) {
  COleDateTime date;
  if (!ConvertDateText(text.c_str(), &date))
    return cli::UsageError(call, "'" + text + "' is not a date (DDMMYY, DD/MM/YY, DD-MM-YY or DDMMYYYY)");
  *out = date.GetYear() * 10000L + date.GetMonth() * 100L + date.GetDay();
  return cli::kExitOk;
}

int RunXml(const cli::Call& call) {
  const bool coo = call.Has("coo");
  const bool date = call.Has("date");
  if (coo && date) return cli::UsageError(call, "--coo and --date exclude each other");
  if (call.Has("user") && !coo) return cli::UsageError(call, "--user goes with --coo");
  unsigned long first = 0, last = 0, user = 1;
  if (coo) {
    if (const int rc = cli::ParseNumber(call, "--coo FIRST", call.Value("coo", 0), 0xFFFFFFFFul, &first)) return rc;
    if (const int rc = cli::ParseNumber(call, "--coo LAST", call.Value("coo", 1), 0xFFFFFFFFul, &last)) return rc;
    if (const int rc = cli::CheckOrdered(call, "the COO range", first, last)) return rc;
    if (call.Has("user")) {
      if (const int rc = cli::ParseNumber(call, "--user", call.Value("user"), 255, &user)) return rc;
    }
  }
  if (date) {
    long from = 0, to = 0;
    if (const int rc = ParseXmlDate(call, call.Value("date", 0), &from)) return rc;
    if (const int rc = ParseXmlDate(call, call.Value("date", 1), &to)) return rc;
    if (from > to) {
      return cli::UsageError(call, "the date range is reversed: " + call.Value("date", 0) + " comes after " +
                                       call.Value("date", 1));
    }
  }
  const std::string& dump = call.positional(0);
  const std::string& out = call.positional(1);
  if (const int rc = cli::CheckInputFile(call, "dump", dump)) return rc;
  if (const int rc = cli::CheckOutputFile(call, "XML file", out)) return rc;
  if (coo || date) {
    const DumpOutline outline = OutlineDump(dump);
    if (outline.reading == DumpReading::kLinearForm || outline.reading == DumpReading::kRfd) {
      cli::Note(call, "'" + dump + "' has no sections to select from: the whole tape is written, not the range");
    } else if (coo && !call.Has("user") && outline.hasSection) {
      user = outline.lastUser;
    }
  }

  cli::ProgressBar bar([](const std::string& line) {
    cli::ProgressBar::Reading r;
    unsigned long reached = 0;
    if (std::sscanf(line.c_str(), "COO: %lu", &reached) != 1) return r;
    r.shown = true;
    r.label = "COO " + std::to_string(reached);
    return r;
  });
  int code = 0;
  if (coo) {
    code = TaviGeraXmlPorCOO(dump.c_str(), out.c_str(), static_cast<uint8_t>(user), static_cast<uint32_t>(first),
                             static_cast<uint32_t>(last));
  } else if (date) {
    code = TaviGeraXmlPorData(dump.c_str(), out.c_str(), call.Value("date", 0).c_str(), call.Value("date", 1).c_str());
  } else {
    code = TaviGeraXmlTotal(dump.c_str(), out.c_str());
  }
  bar.End();
  if (code != 0) return cli::Result(call, code, 0, XmlExplanation(code));
  if (XmlIsEmpty(out)) return cli::Nothing(call, "no fiscal receipt selected in '" + dump + "': '" + out + "' is empty");
  return cli::kExitOk;
}

}  // namespace

TAVI_CLI_COMMAND({"xml", "<dump> <out>", 2, 2, "the fiscal receipts as XML: a COO range, a date range or whole",
                  {{"coo", 2, "FIRST LAST", "the documents FIRST to LAST (COO numbers)"},
                   {"user", 1, "N", "the user number of the documents (default: the dump's)"},
                   {"date", 2, "START END", "the documents of the days START to END"}},
                  "  <dump>          a detail-tape dump (.mfd, a signed dump, or an .rfd file)\n"
                  "  <out>           the XML file (code page 1252, LF), replaced whole; a failure\n"
                  "                  leaves no file\n"
                  "  FIRST, LAST     document numbers (COO), FIRST <= LAST\n"
                  "  START, END      dates DDMMYY, DD/MM/YY, DD-MM-YY or DDMMYYYY, START not after END\n"
                  "Without --coo or --date every receipt of the tape is written. A file without\n"
                  "receipts gives status 3.\n",
                  &RunXml});
