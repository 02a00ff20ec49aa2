// tavidrel mdb: the report database of a detail tape, whole, by COO range
// or by date range, with the progress bar of the reports.
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "ProgressBar.h"
#include "ReportOptions.h"
#include "tavidrel.h"

namespace {

std::string MdbExplanation(int code) {
  switch (code) {
    case 1: return "the dump could not be opened or prepared; see Tavidrel.log";
    case 2: return "the detail-tape memory has an unreadable sector";
    case 3: return "a date does not convert (use DDMMYY, DD/MM/YY, DD-MM-YY or DDMMYYYY)";
    case 5: return "the report database could not be made (a name of the dump, a folder that does not exist, "
                   "or a database error; see Tavidrel.log); an older file of that name is left as it was";
    default: return "unexpected result";
  }
}

const cli::Command kMdb = {"mdb", "<dump> <out.mdb> [--coo FIRST LAST [--user N] | --date START END]",
                           "every command and document of the detail tape into a report database "
                           "(TaviGeraMdbPorCOO, TaviGeraMdbPorData, TaviGeraMdbTotal)",
                           nullptr};

int RunMdb(const cli::Args& args) {
  cli::ReportOptions o;
  std::string error;
  if (!cli::ParseReportOptions(args, &o, &error)) return cli::UsageError(kMdb, error);
  if (o.printFlash) return cli::UsageError(kMdb, "--print-flash is for the text report");
  // The exports may write the database's name into the buffer (the date
  // export renames a database that would replace its dump).
  std::vector<char> out(o.out.begin(), o.out.end());
  out.push_back('\0');
  const cli::ProgressBar bar = cli::ReportBar(o.first, o.last, o.coo);
  const char* name = nullptr;
  int code = 0;
  if (o.coo) {
    name = "TaviGeraMdbPorCOO";
    code = TaviGeraMdbPorCOO(o.dump.c_str(), out.data(), static_cast<uint8_t>(o.user), static_cast<uint32_t>(o.first),
                             static_cast<uint32_t>(o.last));
  } else if (o.date) {
    name = "TaviGeraMdbPorData";
    code = TaviGeraMdbPorData(o.dump.c_str(), out.data(), o.start.c_str(), o.end.c_str());
  } else {
    name = "TaviGeraMdbTotal";
    code = TaviGeraMdbTotal(o.dump.c_str(), out.data());
  }
  if (code == 0) std::printf("%s\n", out.data());
  return cli::ExportResult(name, code, 0, MdbExplanation(code));
}

}  // namespace

TAVI_CLI_COMMAND(kMdb.name, kMdb.usage, kMdb.summary, &RunMdb);
