// tavidrel tipo-e, tipo-e-partial, fiscal-situation: the register files
// (tipo E records) of a dump and the fiscal situation at the end of a day.
//
// While the detail tape is walked a progress bar goes to standard error
// when it is a terminal: a tick per progress line of the library, labelled
// with the COO reached.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "ProgressBar.h"
#include "tavidrel.h"

namespace {

std::string RegisterExplanation(int code) {
  switch (code) {
    case 1: return "the dump could not be read or prepared, or the output names an input or a file of the library";
    case 3: return "a date does not convert, or the range is empty or reversed";
    case -1: return "no such register group or selector, or no reduction found for the number range";
    default: return "unexpected result";
  }
}

cli::ProgressBar WalkBar() {
  return cli::ProgressBar([](const std::string& line) {
    cli::ProgressBar::Reading r;
    unsigned long coo = 0;
    if (std::sscanf(line.c_str(), "COO: %lu", &coo) != 1) return r;
    r.shown = true;
    r.label = line;
    return r;
  });
}

// --group N, --model NAME, --id K=TEXT (identification texts 1 to 13),
// --cat52, --v2; the rest are the positional arguments.
struct RegisterOptions {
  std::vector<std::string> positional;
  std::string group = "2", model;
  std::string ids[13];
  bool cat52 = false, v2 = false;
};

bool ParseRegisterOptions(const cli::Args& args, RegisterOptions* o, std::string* error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--group" || a == "--model" || a == "--id") {
      if (i + 1 >= args.size()) {
        *error = a + " takes a value";
        return false;
      }
      const std::string& v = args[++i];
      if (a == "--group") {
        o->group = v;
      } else if (a == "--model") {
        o->model = v;
      } else {
        const std::size_t eq = v.find('=');
        const int k = eq == std::string::npos ? 0 : std::atoi(v.substr(0, eq).c_str());
        if (k < 1 || k > 13) {
          *error = "--id takes K=TEXT with K from 1 to 13";
          return false;
        }
        o->ids[k - 1] = v.substr(eq + 1);
      }
    } else if (a == "--cat52") {
      o->cat52 = true;
    } else if (a == "--v2") {
      o->v2 = true;
    } else {
      o->positional.push_back(a);
    }
  }
  return true;
}

const cli::Command kTipoE = {
    "tipo-e", "<dump> <out> <start> <end> [--group 0-4] [--model NAME] [--id K=TEXT]... [--cat52] [--v2]",
    "the register file (tipo E records) of a period (TaviGeraRegistrosTipoE and its CAT52 and version-2 forms)",
    nullptr};

int RunTipoE(const cli::Args& args) {
  RegisterOptions o;
  std::string error;
  if (!ParseRegisterOptions(args, &o, &error)) return cli::UsageError(kTipoE, error);
  if (o.positional.size() != 4) return cli::UsageError(kTipoE, "expects a dump, an output and two dates");
  const std::vector<std::string>& p = o.positional;
  using Export = int (*)(const char*, const char*, const char*, const char*, const char*, const char*, const char*,
                         const char*, const char*, const char*, const char*, const char*, const char*, const char*,
                         const char*, const char*, const char*, const char*, const char*, const char*, const char*);
  const Export fn = o.cat52 ? (o.v2 ? TaviGeraRegistrosTipoE_CAT52_V2 : TaviGeraRegistrosTipoE_CAT52)
                            : (o.v2 ? TaviGeraRegistrosTipoE_V2 : TaviGeraRegistrosTipoE);
  const char* name = o.cat52 ? (o.v2 ? "TaviGeraRegistrosTipoE_CAT52_V2" : "TaviGeraRegistrosTipoE_CAT52")
                             : (o.v2 ? "TaviGeraRegistrosTipoE_V2" : "TaviGeraRegistrosTipoE");
  const cli::ProgressBar bar = WalkBar();
  const int code = fn(p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str(), "", "", o.model.c_str(),
                      o.group.c_str(), o.ids[0].c_str(), o.ids[1].c_str(), o.ids[2].c_str(), o.ids[3].c_str(),
                      o.ids[4].c_str(), o.ids[5].c_str(), o.ids[6].c_str(), o.ids[7].c_str(), o.ids[8].c_str(),
                      o.ids[9].c_str(), o.ids[10].c_str(), o.ids[11].c_str(), o.ids[12].c_str());
  return cli::ExportResult(name, code, 0, RegisterExplanation(code));
}

const cli::Command kTipoEPartial = {
    "tipo-e-partial", "<dump> <out> <selector 0|1|4> <first> <last> [--group 0-4] [--model NAME] [--id K=TEXT]...",
    "the register file of a date range (0, 4) or of a range of document numbers (1) "
    "(TaviGeraRegistrosParciaisTipoE)",
    nullptr};

int RunTipoEPartial(const cli::Args& args) {
  RegisterOptions o;
  std::string error;
  if (!ParseRegisterOptions(args, &o, &error)) return cli::UsageError(kTipoEPartial, error);
  if (o.positional.size() != 5) return cli::UsageError(kTipoEPartial, "expects a dump, an output, a selector and a range");
  const std::vector<std::string>& p = o.positional;
  const cli::ProgressBar bar = WalkBar();
  const int code = TaviGeraRegistrosParciaisTipoE(
      p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str(), p[4].c_str(), "", "", o.model.c_str(), o.group.c_str(),
      o.ids[0].c_str(), o.ids[1].c_str(), o.ids[2].c_str(), o.ids[3].c_str(), o.ids[4].c_str(), o.ids[5].c_str(),
      o.ids[6].c_str(), o.ids[7].c_str(), o.ids[8].c_str(), o.ids[9].c_str(), o.ids[10].c_str(), o.ids[11].c_str(),
      o.ids[12].c_str());
  return cli::ExportResult("TaviGeraRegistrosParciaisTipoE", code, 0, RegisterExplanation(code));
}

const cli::Command kFiscalSituation = {"fiscal-situation", "<dump> <out> <date DDMMYY>",
                                       "the X reading of the printer at the end of a day (TaviRecuperaSituacaoFiscal)",
                                       nullptr};

int RunFiscalSituation(const cli::Args& args) {
  if (args.size() != 3) return cli::UsageError(kFiscalSituation, "expects a dump, an output and a date");
  const cli::ProgressBar bar = WalkBar();
  const int code = TaviRecuperaSituacaoFiscal(args[0].c_str(), args[1].c_str(), args[2].c_str());
  return cli::ExportResult("TaviRecuperaSituacaoFiscal", code, 0, RegisterExplanation(code));
}

}  // namespace

TAVI_CLI_COMMAND(kTipoE.name, kTipoE.usage, kTipoE.summary, RunTipoE);
TAVI_CLI_COMMAND(kTipoEPartial.name, kTipoEPartial.usage, kTipoEPartial.summary, RunTipoEPartial);
TAVI_CLI_COMMAND(kFiscalSituation.name, kFiscalSituation.usage, kFiscalSituation.summary, RunFiscalSituation);
