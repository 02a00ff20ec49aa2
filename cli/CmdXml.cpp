// tavidrel xml: the XML file of the fiscal receipts of the detail tape, of a
// COO range, of a date range or whole (TaviGeraXmlPorCOO, TaviGeraXmlPorData,
// TaviGeraXmlTotal).
#include <cstdint>
#include <cstdio>
#include <string>

#include "CliCommand.h"
#include "ProgressBar.h"
#include "ReportSelection.h"
#include "tavidrel.h"

namespace {

// The xml command turns its options into one Selection, and this picks which of three library
// calls writes the file. The selection is parsed before the files are checked, then ApplyOutline
// gets it together with the dump, and only after that do the bar and the export use it. An export
// that succeeds can still have selected nothing, so the head of the written file is read back to
// tell that case from a normal one.
std::string XmlExplanation(int code) {
  switch (code) {
    case 1: return "the walk of the dump failed; see Tavidrel.log";
    case 2: return "the detail-tape memory has an unreadable sector";
    case 3: return "a date does not convert (use DDMMYY, DD/MM/YY, DD-MM-YY, DDMMYYYY, DD/MM/YYYY or YYYY-MM-DD)";
    default: return "unexpected result";
  }
}

// The file holds no element inside its root: no receipt was selected.
bool XmlIsEmpty(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened is not called empty, so RunXml then ends with its normal status.
  if (f == nullptr) return false;
  std::string text;
  char buffer[4096];
  // Only the head is needed: reading stops once 256 bytes are held, in practice after the first
  // block of up to 4096.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < 256;) text.append(buffer, n);
  std::fclose(f);
  const std::size_t root = text.find("<documentos>");
  if (root == std::string::npos) return false;
  // 12 is the length of "<documentos>" and 13 that of its closing tag. In
  // "<documentos>\n</documentos>" the root is at 0, the search starts at 12, skips the line feed
  // and finds the closing tag at 13: empty. A receipt's element there gives false.
  const std::size_t next = text.find_first_not_of('\n', root + 12);
  return next != std::string::npos && text.compare(next, 13, "</documentos>") == 0;
}

int RunXml(const cli::Call& call) {
  cli::Selection s;
  if (const int rc = cli::ParseSelection(call, &s)) return rc;
  const std::string& dump = call.positional(0);
  const std::string& out = call.positional(1);
  if (const int rc = cli::CheckDump(call, dump)) return rc;
  if (const int rc = cli::CheckOutput(call, "XML file", out, {dump})) return rc;
  // This must come before the bar and the export, because it receives the selection by pointer and
  // both read it afterwards.
  cli::ApplyOutline(call, dump, &s);

  cli::ProgressBar bar = cli::SelectionBar(dump, s);
  int code = 0;
  // A COO range is tested first, then a date range; with neither, the whole tape is written. The
  // user number goes only into the COO call.
  if (s.coo) {
    code = TaviGeraXmlPorCOO(dump.c_str(), out.c_str(), static_cast<uint8_t>(s.user), static_cast<uint32_t>(s.first),
                             static_cast<uint32_t>(s.last));
  } else if (s.date) {
    code = TaviGeraXmlPorData(dump.c_str(), out.c_str(), s.libStart.c_str(), s.libEnd.c_str());
  } else {
    code = TaviGeraXmlTotal(dump.c_str(), out.c_str());
  }
  bar.End();
  if (code == 1) return cli::ExportFailed(call, code, "XML file", out, dump);
  if (code != 0) return cli::Result(call, code, 0, "'" + dump + "': " + XmlExplanation(code));
  // Tested only after code 0, so a failed export is not reported as an empty selection.
  if (XmlIsEmpty(out)) return cli::Nothing(call, "no fiscal receipt selected in '" + dump + "': '" + out + "' is empty");
  return cli::kExitOk;
}

}  // namespace

TAVI_CLI_COMMAND({"xml", "<dump> <out>", 2, 2, "the fiscal receipts as XML: a COO range, a date range or whole",
                  {cli::kCooOption, cli::kUserOption, cli::kDateOption},
                  "  <dump>          a detail-tape dump (.mfd, a signed dump, or an .rfd file)\n"
                  "  <out>           the XML file (code page 1252, LF), replaced whole; a failure\n"
                  "                  leaves no file\n"
                  "  FIRST, LAST     document numbers (COO), FIRST <= LAST\n"
                  "  START, END      dates DDMMYY, DD/MM/YY, DD-MM-YY, DDMMYYYY, DD/MM/YYYY or YYYY-MM-DD, START not after END\n"
                  "Without --coo or --date every receipt of the tape is written. A file without\n"
                  "receipts gives status 3.\n",
                  &RunXml});
