// tavidrel tipo-e, tipo-e-partial, fiscal-situation: the register files
// (tipo E records) of a dump and the fiscal situation at the end of a day.
//
// While the detail tape is walked a progress bar goes to standard error
// when it is a terminal: a tick per progress line of the library, labelled
// with the COO reached.
#include <cstdlib>
#include <string>

#include "CliCommand.h"
#include "ProgressBar.h"
#include "ReportSelection.h"
#include "tavidrel.h"

namespace {

std::string RegisterExplanation(int code) {
  switch (code) {
    case 1: return "the dump could not be read or prepared (group 4 reads an .rfd file), or the output names an input "
                   "or a file of the library";
    case 2: return "the detail-tape memory has an unreadable sector";
    case 3: return "a date does not convert, or the range is empty or reversed";
    case -1: return "no such register group or selector, or no reduction found for the number range";
    default: return "unexpected result";
  }
}

const cli::Option kGroupOption = {"group", 1, "N", "register group: 0 fiscal memory, 1 detail tape, 2 both (default), 3 "
                                  "documents only"};
const cli::Option kModelOption = {"model", 1, "NAME", "the printer model as the front end names it"};
const cli::Option kIdOption = {"id", 2, "K TEXT", "identification text K (1 to 13) of the file"};

// The texts of the call: the group (2 unless given), the model and the
// identification texts (the last --id of each number holds).
struct RegisterTexts {
  std::string group = "2", model;
  std::string ids[13];
};

int ReadTexts(const cli::Call& call, RegisterTexts* t) {
  if (call.Has("group")) t->group = call.Value("group");
  if (call.Has("model")) t->model = call.Value("model");
  if (call.Has("id")) {
    unsigned long k = 0;
    if (const int bad = cli::ParseNumber(call, "--id", call.Value("id", 0), 13, &k)) return bad;
    if (k == 0) return cli::UsageError(call, "--id takes a number from 1 to 13");
    t->ids[k - 1] = call.Value("id", 1);
  }
  return 0;
}

int RunTipoE(const cli::Call& call) {
  RegisterTexts t;
  if (const int bad = ReadTexts(call, &t)) return bad;
  const bool cat52 = call.Has("cat52");
  const bool v2 = call.Has("v2");
  const auto fn = cat52 ? (v2 ? TaviGeraRegistrosTipoE_CAT52_V2 : TaviGeraRegistrosTipoE_CAT52)
                        : (v2 ? TaviGeraRegistrosTipoE_V2 : TaviGeraRegistrosTipoE);
  const cli::ProgressBar bar = cli::ReportBar(0, 0, false);
  const int code = fn(call.positional(0).c_str(), call.positional(1).c_str(), call.positional(2).c_str(),
                      call.positional(3).c_str(), "", "", t.model.c_str(), t.group.c_str(), t.ids[0].c_str(),
                      t.ids[1].c_str(), t.ids[2].c_str(), t.ids[3].c_str(), t.ids[4].c_str(), t.ids[5].c_str(),
                      t.ids[6].c_str(), t.ids[7].c_str(), t.ids[8].c_str(), t.ids[9].c_str(), t.ids[10].c_str(),
                      t.ids[11].c_str(), t.ids[12].c_str());
  return cli::Result(call, code, 0, RegisterExplanation(code));
}

int RunTipoEPartial(const cli::Call& call) {
  RegisterTexts t;
  if (const int bad = ReadTexts(call, &t)) return bad;
  const cli::ProgressBar bar = cli::ReportBar(0, 0, false);
  const int code = TaviGeraRegistrosParciaisTipoE(
      call.positional(0).c_str(), call.positional(1).c_str(), call.positional(2).c_str(), call.positional(3).c_str(),
      call.positional(4).c_str(), "", "", t.model.c_str(), t.group.c_str(), t.ids[0].c_str(), t.ids[1].c_str(),
      t.ids[2].c_str(), t.ids[3].c_str(), t.ids[4].c_str(), t.ids[5].c_str(), t.ids[6].c_str(), t.ids[7].c_str(),
      t.ids[8].c_str(), t.ids[9].c_str(), t.ids[10].c_str(), t.ids[11].c_str(), t.ids[12].c_str());
  return cli::Result(call, code, 0, RegisterExplanation(code));
}

int RunFiscalSituation(const cli::Call& call) {
  const cli::ProgressBar bar = cli::ReportBar(0, 0, false);
  const int code = TaviRecuperaSituacaoFiscal(call.positional(0).c_str(), call.positional(1).c_str(),
                                              call.positional(2).c_str());
  return cli::Result(call, code, 0, RegisterExplanation(code));
}

}  // namespace

TAVI_CLI_COMMAND({"tipo-e", "<dump> <out> <start> <end>", 4, 4, "the register file (tipo E records) of a period",
                  {kGroupOption, kModelOption, kIdOption,
                   {"cat52", 0, nullptr, "the CAT52 form (no placeholder lines)"},
                   {"v2", 0, nullptr, "file-layout version 2 (fields appended, nine-digit counters)"}},
                  "  <start>, <end>  dates DDMMYY, DD/MM/YY, DD-MM-YY or DDMMYYYY (2000-2099)\n",
                  &RunTipoE});
TAVI_CLI_COMMAND({"tipo-e-partial", "<dump> <out> <selector> <first> <last>", 5, 5,
                  "the register file of a date range or of a range of document numbers",
                  {kGroupOption, kModelOption, kIdOption},
                  "  <selector>       0 or 4: <first> and <last> are dates DDMMYY; 1: document numbers\n",
                  &RunTipoEPartial});
TAVI_CLI_COMMAND({"fiscal-situation", "<dump> <out> <date>", 3, 3,
                  "the X reading of the printer at the end of a day", {},
                  "  <date>  DDMMYY, DD/MM/YY, DD-MM-YY or DDMMYYYY (2000-2099)\n", &RunFiscalSituation});
