// tavidrel lmf, integrity: the fiscal-memory reports of a dump.
#include <cstdio>
#include <string>

#include "CliCommand.h"
#include "tavidrel.h"

namespace {

int RunLmf(const cli::Call& call) {
  const std::string& dump = call.positional(0);
  const std::string& out = call.positional(1);
  const std::string& type = call.positional(2);
  const std::string& from = call.positional(3);
  const std::string& to = call.positional(4);
  if (type.size() != 1) return cli::UsageError(call, "the reading type is one character, not '" + type + "'");
  for (const std::string* limit : {&from, &to}) {
    if (limit->size() != 6)
      return cli::UsageError(call, "a limit is six characters (DDMMYY or 00NNNN), not '" + *limit + "'");
  }
  if (const int rc = cli::CheckInputFile(call, "dump", dump)) return rc;
  if (const int rc = cli::CheckOutputFile(call, "report", out)) return rc;
  const bool rtf = call.Has("rtf");
  const int code = rtf ? TaviRelatorioMFRtf(dump.c_str(), out.c_str(), type.c_str(), from.c_str(), to.c_str())
                       : TaviRelatorioMFTxt(dump.c_str(), out.c_str(), type.c_str(), from.c_str(), to.c_str());
  if (code != 0)
    return cli::Result(call, code, 0,
                       code == 1 ? "the signed dump could not be unpacked"
                                 : "the emulated printer refused the reading, or the report could not be written");
  // A dump whose fiscal memory cannot be read gives an empty reading.
  if (cli::ReportIsEmpty(out, rtf))
    return cli::Nothing(call, "no fiscal-memory reading in '" + dump + "': the report '" + out + "' is empty");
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
                  "  <type>        one character: c or d (lower case) the simplified reading, any other\n"
                  "                the complete one\n"
                  "  <from>, <to>  six characters each: dates DDMMYY, or reduction numbers as 00NNNN\n"
                  "  <out>         the report file, replaced whole (code page 1252, CR LF)\n",
                  &RunLmf});
TAVI_CLI_COMMAND({"integrity", "<dump> <out>", 2, 2,
                  "count the written, good and damaged cells of the dump's fiscal memory",
                  {{"binary", 0, nullptr, "write the 41-byte record instead of the text"}},
                  "  <out>  the text report (code page 1252, CR LF), or with --binary the record\n",
                  &RunIntegrity});
