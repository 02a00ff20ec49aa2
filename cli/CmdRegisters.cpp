// tavidrel tipo-e, tipo-e-partial, fiscal-situation: the register files
// (tipo E records) of a dump and the fiscal situation at the end of a day.
//
// Every value is checked here before the library is called (a wrong
// command line is status 2), the dump and the output as the report
// commands check them (status 1 or 3), and a period that holds neither a
// document nor a Z reduction of the dump matches nothing (status 3). While
// the detail tape is walked the progress spinner goes to standard error
// when it is a terminal, labelled with the COO reached.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CliCommand.h"
#include "ProgressBar.h"
#include "ReportSelection.h"
#include "tavidrel.h"

namespace {

// The thirteen identification texts of --id K TEXT, in the library's order.
constexpr const char* kIdSlots[13] = {"CRZ",  "CRO",         "COO", "GNF", "CCF",         "counter 6", "unused",
                                      "GRG",  "counter 9",   "CFD", "grand total", "ECF number", "option"};

const cli::Option kGroupOption = {"group", 1, "N", "the register group 0 to 4 (default 2; see below)"};
const cli::Option kModelOption = {"model", 1, "NAME",
                                  "the model name of the header lines, when the dump's identification lacks it"};
const cli::Option kIdOption = {"id", 2, "K TEXT", "identification text of slot K, 1 to 13 (see below); repeatable"};

#define TAVI_GROUP_DETAILS \
    "  N               0 the fiscal memory's records only, 1 the detail\n" \
    "                  tape's documents, 2 both (default), 3 the documents of a\n" \
    "                  scanner-made image, 4 an .rfd file as the dump\n" \
    "  K               1 CRZ, 2 CRO, 3 COO, 4 GNF, 5 CCF, 6 a further counter, 7 unused,\n" \
    "                  8 GRG, 9 a further counter, 10 CFD, 11 the grand total, 12 the\n" \
    "                  ECF number, 13 the option text (first letter B: write E03);\n" \
    "                  the replay's values replace these where it has them\n"

// The texts of the call, in code page 1252: the group (2 unless given), the
// model and the identification texts (the last --id of each slot holds).
struct RegisterTexts {
  std::string group = "2", model;
  std::string ids[13];
};

int ReadTexts(const cli::Call& call, RegisterTexts* t) {
  if (call.Has("group")) {
    const std::string& text = call.Value("group");
    if (text.size() != 1 || text[0] < '0' || text[0] > '4')
      return cli::UsageError(call, "--group takes a register group from 0 to 4, not '" + text + "'");
    t->group = text;
  }
  if (call.Has("model")) {
    if (const int rc = cli::ToCodePage1252(call, "--model", call.Value("model"), &t->model)) return rc;
  }
  for (const cli::Args& id : call.Occurrences("id")) {
    const std::string& slot = id.at(0);
    bool digits = !slot.empty() && slot.size() <= 2;
    for (const char c : slot) digits = digits && c >= '0' && c <= '9';
    const int k = digits ? std::atoi(slot.c_str()) : 0;
    if (k < 1 || k > 13) return cli::UsageError(call, "--id takes a slot K from 1 to 13, not '" + slot + "'");
    const std::string what = std::string("--id ") + slot + " (" + kIdSlots[k - 1] + ")";
    if (const int rc = cli::ToCodePage1252(call, what, id.at(1), &t->ids[k - 1])) return rc;
  }
  return 0;
}

// The dump (or an .rfd file) and the output.
int CheckFiles(const cli::Call& call, const char* what) {
  const std::string& dump = call.positional(0);
  if (const int rc = cli::CheckDump(call, dump)) return rc;
  return cli::CheckOutput(call, what, call.positional(1), {dump});
}

// The register file holds a Z reduction or a document: a line of E12,
// E14, E16 or E19 that is no placeholder (a placeholder holds only zeros
// and blanks after the head of 44 characters: record, serial number,
// memory letter and model).
bool RegisterFileMatched(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char line[4096];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f) != nullptr) {
    const std::string text = line;
    if (text.size() <= 44) continue;
    const std::string record = text.substr(0, 3);
    if (record != "E12" && record != "E14" && record != "E16" && record != "E19") continue;
    found = text.find_first_not_of("0 \r\n", 44) != std::string::npos;
  }
  std::fclose(f);
  return found;
}

// The text report of the days start to end holds a document (a probe
// made before the export, so that the walk's log is the export's).
bool DaysHoldDocument(const std::string& dump, const std::string& start, const std::string& end) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/tavidrel-probe-XXXXXX";
  char* probe = path.data();
  const int fd = ::mkstemp(probe);
  if (fd < 0) return true;  // no probe: nothing is claimed
  ::close(fd);
  const int code = TaviGeraTxtPorData(dump.c_str(), probe, start.c_str(), end.c_str());
  const bool held = code != 0 || !cli::ReportIsEmpty(probe, false);
  std::remove(probe);
  return held;
}

// The library's code after the command's own checks passed: only the walk
// itself or the writing of the output is left to fail.
int RegisterResult(const cli::Call& call, int code, const char* what) {
  if (code == 0) return cli::kExitOk;
  return cli::ExportFailed(call, code, what, call.positional(1), call.positional(0));
}

int NothingInPeriod(const cli::Call& call, const std::string& start, const std::string& end) {
  return cli::Nothing(call, "no document and no Z reduction of the days " + start + " to " + end + " in '" +
                                call.positional(0) + "': '" + call.positional(1) + "' holds no record of them");
}

int RunTipoE(const cli::Call& call) {
  RegisterTexts t;
  if (const int bad = ReadTexts(call, &t)) return bad;
  cli::Date start, end;
  if (const int rc = cli::CheckDateRange(call, call.positional(2), call.positional(3), &start, &end)) return rc;
  if (const int rc = CheckFiles(call, "register file")) return rc;
  const bool cat52 = call.Has("cat52");
  const bool v2 = call.Has("v2");
  const auto fn = cat52 ? (v2 ? TaviGeraRegistrosTipoE_CAT52_V2 : TaviGeraRegistrosTipoE_CAT52)
                        : (v2 ? TaviGeraRegistrosTipoE_V2 : TaviGeraRegistrosTipoE);
  cli::ProgressBar bar = cli::ReportBar(0, 0, false);
  const int code = fn(call.positional(0).c_str(), call.positional(1).c_str(), start.ddmmyyyy.c_str(),
                      end.ddmmyyyy.c_str(), "", "", t.model.c_str(), t.group.c_str(), t.ids[0].c_str(),
                      t.ids[1].c_str(), t.ids[2].c_str(), t.ids[3].c_str(), t.ids[4].c_str(), t.ids[5].c_str(),
                      t.ids[6].c_str(), t.ids[7].c_str(), t.ids[8].c_str(), t.ids[9].c_str(), t.ids[10].c_str(),
                      t.ids[11].c_str(), t.ids[12].c_str());
  bar.End();
  if (code != 0) return RegisterResult(call, code, "register file");
  if (!RegisterFileMatched(call.positional(1))) return NothingInPeriod(call, call.positional(2), call.positional(3));
  return cli::kExitOk;
}

// The selection of tipo-e-partial: --date START END, --coo FIRST LAST, or
// the selector and its two values as positional arguments.
struct PartialSelection {
  std::string selector, first, last;  // as the export takes them
  bool dates = false;
  cli::Date start, end;
};

int ReadPartialSelection(const cli::Call& call, PartialSelection* p) {
  const std::size_t n = call.positionals().size();
  const int given = (call.Has("date") ? 1 : 0) + (call.Has("coo") ? 1 : 0) + (n == 5 ? 1 : 0);
  if (given != 1 || (n != 2 && n != 5))
    return cli::UsageError(call, "give one selection: --date START END, --coo FIRST LAST, or <selector> <first> <last>");
  std::string selector, first, last;
  if (call.Has("date")) {
    selector = "0";
    first = call.Value("date", 0);
    last = call.Value("date", 1);
  } else if (call.Has("coo")) {
    selector = "1";
    first = call.Value("coo", 0);
    last = call.Value("coo", 1);
  } else {
    selector = call.positional(2);
    first = call.positional(3);
    last = call.positional(4);
  }
  if (selector != "0" && selector != "1" && selector != "4")
    return cli::UsageError(call, "the selector is 0 or 4 (dates) or 1 (document numbers), not '" + selector + "'");
  p->selector = selector;
  if (selector == "1") {
    unsigned long a = 0, b = 0;
    if (const int rc = cli::ParseNumber(call, "the first document number", first, 0xFFFFFFFFul, &a)) return rc;
    if (const int rc = cli::ParseNumber(call, "the last document number", last, 0xFFFFFFFFul, &b)) return rc;
    if (const int rc = cli::CheckOrdered(call, "the document range", a, b)) return rc;
    p->first = std::to_string(a);
    p->last = std::to_string(b);
    return cli::kExitOk;
  }
  if (const int rc = cli::CheckDateRange(call, first, last, &p->start, &p->end)) return rc;
  p->dates = true;
  p->first = p->start.ddmmyyyy;
  p->last = p->end.ddmmyyyy;
  return cli::kExitOk;
}

int RunTipoEPartial(const cli::Call& call) {
  RegisterTexts t;
  if (const int bad = ReadTexts(call, &t)) return bad;
  PartialSelection p;
  if (const int rc = ReadPartialSelection(call, &p)) return rc;
  if (const int rc = CheckFiles(call, "register file")) return rc;
  cli::ProgressBar bar = cli::ReportBar(0, 0, false);
  const int code = TaviGeraRegistrosParciaisTipoE(
      call.positional(0).c_str(), call.positional(1).c_str(), p.selector.c_str(), p.first.c_str(), p.last.c_str(), "",
      "", t.model.c_str(), t.group.c_str(), t.ids[0].c_str(), t.ids[1].c_str(), t.ids[2].c_str(), t.ids[3].c_str(),
      t.ids[4].c_str(), t.ids[5].c_str(), t.ids[6].c_str(), t.ids[7].c_str(), t.ids[8].c_str(), t.ids[9].c_str(),
      t.ids[10].c_str(), t.ids[11].c_str(), t.ids[12].c_str());
  bar.End();
  if (code != 0) return RegisterResult(call, code, "register file");
  if (!RegisterFileMatched(call.positional(1))) {
    if (p.dates) return NothingInPeriod(call, call.Has("date") ? call.Value("date", 0) : call.positional(3),
                                        call.Has("date") ? call.Value("date", 1) : call.positional(4));
    return cli::Nothing(call, "no document of the numbers " + p.first + " to " + p.last + " in '" + call.positional(0) +
                                  "': '" + call.positional(1) + "' holds no record of them");
  }
  return cli::kExitOk;
}

int RunFiscalSituation(const cli::Call& call) {
  cli::Date date;
  if (const int rc = cli::CheckDate(call, call.positional(2), &date)) return rc;
  if (const int rc = CheckFiles(call, "fiscal situation")) return rc;
  // Before the dump's first document the printer has no state to read.
  if (!DaysHoldDocument(call.positional(0), "01012000", date.ddmmyyyy)) {
    return cli::Nothing(call, "'" + call.positional(0) + "' holds no document up to " + call.positional(2) +
                                  ": no fiscal situation is written");
  }
  cli::ProgressBar bar = cli::ReportBar(0, 0, false);
  const int code =
      TaviRecuperaSituacaoFiscal(call.positional(0).c_str(), call.positional(1).c_str(), date.ddmmyyyy.c_str());
  bar.End();
  return RegisterResult(call, code, "fiscal situation");
}

}  // namespace

TAVI_CLI_COMMAND({"tipo-e", "<dump> <out> <start> <end>", 4, 4,
                  "the register file (tipo E records) of a period, for the tax authority's audit of the ECF",
                  {kGroupOption, kModelOption, kIdOption,
                   {"cat52", 0, nullptr, "the CAT52 form: no placeholder line for an empty record type"},
                   {"v2", 0, nullptr, "file-layout version 2 (fields appended, nine-digit counters)"}},
                  "  <start>, <end>  the first and last day: DDMMYY, DD/MM/YY, DD-MM-YY, DDMMYYYY,\n"
                  "                  DD/MM/YYYY or YYYY-MM-DD (2000-2099), start not after end\n"
                  "Without --cat52 and --v2 the file has the first layout, with a placeholder\n"
                  "line for each record type that has no data; --cat52 is the form that\n"
                  "leaves those lines out, --v2 the second layout. A period that holds no\n"
                  "document and no Z reduction of the dump gives status 3.\n" TAVI_GROUP_DETAILS,
                  &RunTipoE});
TAVI_CLI_COMMAND({"tipo-e-partial", "<dump> <out> [<selector> <first> <last>]", 2, 5,
                  "the register file of a date range or of a range of document numbers",
                  {cli::kDateOption, cli::kCooOption, kGroupOption, kModelOption, kIdOption},
                  "  START, END      dates DDMMYY, DD/MM/YY, DD-MM-YY, DDMMYYYY, DD/MM/YYYY or\n"
                  "                  YYYY-MM-DD (2000-2099), START not after END\n"
                  "  FIRST, LAST     document numbers (COO), FIRST <= LAST\n"
                  "  <selector>      instead of --date or --coo: 0 or 4 (<first> and <last> are\n"
                  "                  dates; with 4 the detail tape is walked whole), or 1 (document\n"
                  "                  numbers)\n" TAVI_GROUP_DETAILS,
                  &RunTipoEPartial});
TAVI_CLI_COMMAND({"fiscal-situation", "<dump> <out> <date>", 3, 3,
                  "the X reading of the printer at the end of a day", {},
                  "  <date>  DDMMYY, DD/MM/YY, DD-MM-YY, DDMMYYYY, DD/MM/YYYY or YYYY-MM-DD\n"
                  "          (2000-2099); a day before the dump's first document gives status 3\n",
                  &RunFiscalSituation});
