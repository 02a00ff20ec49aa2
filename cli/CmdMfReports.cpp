// tavidrel lmf, integrity: the fiscal-memory reports of a dump.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "CliCommand.h"
#include "tavidrel.h"

namespace {

// A limit of the reading: a date in any of the commands' forms (given to
// the library as DDMMYY) or a reduction number 00NNNN.
struct Limit {
  bool date = false;
  cli::Date day;
  unsigned long reduction = 0;
  std::string text;  // the six characters the library takes
};

int ReadLimit(const cli::Call& call, const std::string& given, Limit* limit) {
  if (given.size() == 6 && given.compare(0, 2, "00") == 0 && given.find_first_not_of("0123456789") == std::string::npos) {
    limit->reduction = std::stoul(given);
    limit->text = given;
    return cli::kExitOk;
  }
  if (!cli::ParseDate(given, &limit->day)) {
    return cli::UsageError(call, "'" + given + "' is neither a date (" + cli::kDateForms +
                                     ") nor a reduction number 00NNNN");
  }
  limit->date = true;
  limit->text = limit->day.ddmmyy;
  return cli::kExitOk;
}

// The reading holds the totals of a month: a Z reduction of the period was
// read.
bool ReadingHoldsTotals(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char line[1024];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f) != nullptr) found = std::strstr(line, "Total do m") != nullptr;
  std::fclose(f);
  return found;
}

int RunLmf(const cli::Call& call) {
  const std::string& dump = call.positional(0);
  const std::string& out = call.positional(1);
  const std::string& type = call.positional(2);
  if (type != "c" && type != "d" && type != "C" && type != "D")
    return cli::UsageError(call, "the reading type is c or d (simplified) or C or D (complete), not '" + type + "'");
  Limit from, to;
  if (const int rc = ReadLimit(call, call.positional(3), &from)) return rc;
  if (const int rc = ReadLimit(call, call.positional(4), &to)) return rc;
  if (from.date != to.date) return cli::UsageError(call, "the two limits are both dates or both reduction numbers");
  if (from.date && from.day.Ordinal() > to.day.Ordinal()) {
    return cli::UsageError(call, "the date range is reversed: " + call.positional(3) + " comes after " +
                                     call.positional(4));
  }
  if (!from.date) {
    if (const int rc = cli::CheckOrdered(call, "the reduction range", from.reduction, to.reduction)) return rc;
  }
  if (const int rc = cli::CheckDump(call, dump, false)) return rc;
  if (const int rc = cli::CheckOutput(call, "report", out, {dump})) return rc;
  const bool rtf = call.Has("rtf");
  const int code = rtf ? TaviRelatorioMFRtf(dump.c_str(), out.c_str(), type.c_str(), from.text.c_str(), to.text.c_str())
                       : TaviRelatorioMFTxt(dump.c_str(), out.c_str(), type.c_str(), from.text.c_str(), to.text.c_str());
  if (code != 0) {
    return cli::Failed(call, code == 1 ? "the report '" + out + "' could not be written (code 1)"
                                       : "the emulated printer refused the reading of '" + dump + "' (code " +
                                             std::to_string(code) + ")");
  }
  // A dump whose fiscal memory cannot be read gives an empty reading.
  if (cli::ReportIsEmpty(out, rtf))
    return cli::Nothing(call, "no fiscal-memory reading in '" + dump + "': the report '" + out + "' is empty");
  if (!ReadingHoldsTotals(out)) {
    return cli::Nothing(call, "no Z reduction of " + call.positional(3) + " to " + call.positional(4) + " in '" + dump +
                                  "': the reading '" + out + "' holds no totals");
  }
  return cli::kExitOk;
}

int RunIntegrity(const cli::Call& call) {
  const std::string& dump = call.positional(0);
  const std::string& out = call.positional(1);
  if (const int rc = cli::CheckInputFile(call, "dump", dump)) return rc;
  if (const int rc = cli::CheckOutputFile(call, "report", out)) return rc;
  const int code = TaviDLLVerifyMFFileIntegrity(dump.c_str(), out.c_str(), call.Has("binary") ? 1 : 0);
  return cli::Result(call, code, 0, "the dump could not be mapped or the report could not be written");
}

}  // namespace

TAVI_CLI_COMMAND({"lmf", "<dump> <out> <type> <from> <to>", 5, 5, "the fiscal-memory reading of the dump",
                  {{"rtf", 0, nullptr, "write RTF instead of plain text"}},
                  "  <type>        c or d: the simplified reading; C or D: the complete one\n"
                  "  <from>, <to>  dates (DDMMYY, DD/MM/YY, DD-MM-YY, DDMMYYYY, DD/MM/YYYY or\n"
                  "                YYYY-MM-DD), or reduction numbers as 00NNNN; both of one kind,\n"
                  "                <from> not after <to>. A period without a Z reduction gives\n"
                  "                status 3.\n"
                  "  <out>         the report file, replaced whole (code page 1252, CR LF)\n",
                  &RunLmf});
TAVI_CLI_COMMAND({"integrity", "<dump> <out>", 2, 2,
                  "count the written, good and damaged cells of the dump's fiscal memory",
                  {{"binary", 0, nullptr, "write the 41-byte record instead of the text"}},
                  "  <out>  the text report (code page 1252, CR LF), or with --binary the record\n",
                  &RunIntegrity});
