// tavidrel lmf, integrity: the fiscal-memory reports of a dump.
#include <cstdio>
#include <string>

#include "CliCommand.h"
#include "tavidrel.h"

namespace {

const cli::Command kLmf = {
    "lmf", "<dump> <out> <type> <from> <to> [--rtf]",
    "the fiscal-memory reading of the dump (TaviRelatorioMFTxt/Rtf): from and to are six "
    "characters, dates DDMMYY or reduction numbers as 00NNNN; type c or d gives the simplified "
    "reading",
    nullptr};

int RunLmf(const cli::Args& args) {
  if (args.size() != 5 && !(args.size() == 6 && args[5] == "--rtf")) {
    return cli::UsageError(kLmf, "expects a dump, an output, a type, two limits and optionally --rtf");
  }
  if (args[2].empty() || args[3].size() != 6 || args[4].size() != 6) {
    return cli::UsageError(kLmf, "the type is one character and each limit six");
  }
  const bool rtf = args.size() == 6;
  const int code = rtf ? TaviRelatorioMFRtf(args[0].c_str(), args[1].c_str(), args[2].c_str(),
                                           args[3].c_str(), args[4].c_str())
                       : TaviRelatorioMFTxt(args[0].c_str(), args[1].c_str(), args[2].c_str(),
                                           args[3].c_str(), args[4].c_str());
  return cli::ExportResult(rtf ? "TaviRelatorioMFRtf" : "TaviRelatorioMFTxt", code, 0,
                           code == 1 ? "the signed dump could not be unpacked"
                                     : "the emulated printer refused the reading, or the report could not be written");
}

const cli::Command kIntegrity = {
    "integrity", "<dump> <out> [--binary]",
    "count the written, good and damaged cells of the fiscal memory of the dump "
    "(TaviDLLVerifyMFFileIntegrity); --binary writes the 41-byte record",
    nullptr};

int RunIntegrity(const cli::Args& args) {
  if (args.size() != 2 && !(args.size() == 3 && args[2] == "--binary")) {
    return cli::UsageError(kIntegrity, "expects a dump, an output and optionally --binary");
  }
  const int code = TaviDLLVerifyMFFileIntegrity(args[0].c_str(), args[1].c_str(), args.size() == 3 ? 1 : 0);
  return cli::ExportResult("TaviDLLVerifyMFFileIntegrity", code, 0,
                           "the dump could not be mapped or the output could not be written");
}

}  // namespace

TAVI_CLI_COMMAND(kLmf.name, kLmf.usage, kLmf.summary, &RunLmf);
TAVI_CLI_COMMAND(kIntegrity.name, kIntegrity.usage, kIntegrity.summary, &RunIntegrity);
