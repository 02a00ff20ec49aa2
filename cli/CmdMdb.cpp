// tavidrel mdb: the report database of the detail tape, whole, by COO range
// or by date range, with the progress bar of the reports.
//
// The database is written whole or not at all: after a failure an older
// file of its name is left as it was. A database that holds no command
// (the range matched nothing) gives status 3.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "ProgressBar.h"
#include "ReportSelection.h"
#include "api/DumpOutline.h"
#include "mdb/DaoErrorReport.h"
#include "dao/DaoDatabase.h"
#include "dao/DaoRecordset.h"
#include "tavidrel.h"

namespace {

std::string MdbExplanation(int code) {
  switch (code) {
    case 1: return "the dump could not be opened or prepared, or it has no sections to replay; see Tavidrel.log";
    case 2: return "the detail-tape memory has an unreadable sector";
    case 3: return "a date does not convert (use DDMMYY, DD/MM/YY, DD-MM-YY, DDMMYYYY, DD/MM/YYYY or YYYY-MM-DD)";
    case 5: return "the report database could not be made (it would replace the dump, its folder does not exist, "
                   "or a database error; see Tavidrel.log); an older file of its name is left as it was";
    default: return "unexpected result";
  }
}

// Whether the new database holds a command: 1 when it does, 0 when not, -1
// when it cannot be read. One row is read, not the whole table.
int HoldsCommands(const std::string& path) {
  int holds = -1;
  CDaoDatabase db;
  CDaoRecordset rs(&db);
  GuardDaoWork(__FILE__, __LINE__, [&] {
    db.Open(path, false, true);
    rs.Open(dbOpenSnapshot, "SELECT TOP 1 id FROM AppTableA", dbReadOnly);
    holds = rs.IsEOF() ? 0 : 1;
    rs.Close();
    db.Close();
    return true;
  });
  return holds;
}

const char* const kMdbDetails =
    "  <dump>          a detail-tape dump (.mfd or a signed dump) with sections\n"
    "  <out.mdb>       the report database, replaced only when the new one is\n"
    "                  complete (an SQLite file of the report's tables)\n"
    "  FIRST, LAST     document numbers (COO), 0 to 4294967295, FIRST <= LAST\n"
    "  N               the user number of the documents, 0 to 255; by default the\n"
    "                  user of the dump's sections\n"
    "  START, END      dates DDMMYY, DD/MM/YY, DD-MM-YY, DDMMYYYY, DD/MM/YYYY or YYYY-MM-DD (2000-2099),\n"
    "                  START not after END\n"
    "Without --coo or --date the whole tape is written. With --date a database\n"
    "named as the dump itself is written with the extension .mdb instead; its\n"
    "name is printed. A database that holds no command gives status 3.\n";

int RunMdb(const cli::Call& call) {
  cli::Selection s;
  if (const int rc = cli::ParseSelection(call, &s)) return rc;
  const std::string& dump = call.positional(0);
  if (const int rc = cli::CheckDump(call, dump)) return rc;
  if (const int rc = cli::CheckOutput(call, "database", call.positional(1), {dump})) return rc;
  const DumpOutline outline = OutlineDump(dump);
  const DumpReading reading = outline.reading;
  if (reading == DumpReading::kRfd || reading == DumpReading::kLinearForm) {
    return cli::Failed(call, "'" + dump + "' " +
                                 (reading == DumpReading::kRfd ? "is an .rfd file" : "holds the linear form of the tape") +
                                 ": the report database is made from the sections of a dump only");
  }
  cli::ApplyOutline(call, dump, outline, &s);
  // The date export may rename the database in the caller's text.
  std::vector<char> out(call.positional(1).begin(), call.positional(1).end());
  out.push_back('\0');
  cli::ProgressBar bar = cli::SelectionBar(dump, s);
  int code = 0;
  if (s.coo) {
    code = TaviGeraMdbPorCOO(dump.c_str(), out.data(), static_cast<uint8_t>(s.user), static_cast<uint32_t>(s.first),
                             static_cast<uint32_t>(s.last));
  } else if (s.date) {
    code = TaviGeraMdbPorData(dump.c_str(), out.data(), s.libStart.c_str(), s.libEnd.c_str());
  } else {
    code = TaviGeraMdbTotal(dump.c_str(), out.data());
  }
  bar.End();
  if (code == 1) return cli::ExportFailed(call, code, "database", call.positional(1), dump);
  if (code == 5) {
    return cli::Failed(call, "cannot make the database '" + call.positional(1) + "': a database error (code 5; see "
                             "Tavidrel.log); an older file of its name is left as it was");
  }
  if (code != 0) return cli::Result(call, code, 0, "'" + dump + "': " + MdbExplanation(code));
  const std::string written = out.data();
  if (HoldsCommands(written) == 0) {
    return cli::Nothing(call, "no command of the selection in '" + dump + "': the database '" + written +
                                  "' holds its tables only");
  }
  // The date export names the database after the dump: its name is told.
  if (written != call.positional(1)) std::printf("%s\n", written.c_str());
  return cli::kExitOk;
}

}  // namespace

TAVI_CLI_COMMAND({"mdb", "<dump> <out.mdb>", 2, 2,
                  "every command and document of the detail tape into a report database: a COO range, a date "
                  "range or whole",
                  {cli::kCooOption, cli::kUserOption, cli::kDateOption}, kMdbDetails, &RunMdb});
