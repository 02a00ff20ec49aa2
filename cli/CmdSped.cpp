// tavidrel sped: the SPED Fiscal file of the days START to END, the ECF
// registers (C400 to C495) or, with --complete, the whole file
// (TaviGeraSpedFiscalECF, TaviGeraSpedFiscalCompleto).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "CliCommand.h"
#include "ProgressBar.h"
#include "ReportSelection.h"
#include "tavidrel.h"

namespace {

// The file holds a C405, the register of a Z reduction.
bool HoldsReduction(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char line[512];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f) != nullptr) found = std::strncmp(line, "|C405|", 6) == 0;
  std::fclose(f);
  return found;
}

int RunSped(const cli::Call& call) {
  const bool complete = call.Has("complete");
  if (!complete && (call.Has("name") || call.Has("municipality")))
    return cli::UsageError(call, "--name and --municipality go with --complete");
  const std::string profile = call.Has("profile") ? call.Value("profile") : "B";
  if (profile != "A" && profile != "B" && profile != "C" && profile != "T")
    return cli::UsageError(call, "--profile takes one letter A, B, C or T, not '" + profile + "'");
  const std::string& dump = call.positional(0);
  const std::string& out = call.positional(1);
  cli::Date from, to;
  if (const int rc = cli::CheckDateRange(call, call.positional(2), call.positional(3), &from, &to)) return rc;
  std::string name, municipality;
  if (const int rc = cli::ToCodePage1252(call, "--name", call.Value("name"), &name)) return rc;
  if (const int rc = cli::ToCodePage1252(call, "--municipality", call.Value("municipality"), &municipality)) return rc;
  if (const int rc = cli::CheckDump(call, dump, false)) return rc;
  if (const int rc = cli::CheckOutput(call, "SPED file", out, {dump})) return rc;

  const std::string cfop = call.Has("cfop") ? call.Value("cfop") : "5102";
  const std::string observation = call.Has("observation") ? call.Value("observation") : "";
  const std::string pis = call.Has("pis") ? call.Value("pis") : "0";
  const std::string cofins = call.Has("cofins") ? call.Value("cofins") : "0";

  cli::ProgressBar bar = cli::ReportBar(0, 0, false);
  const auto letter = static_cast<uint8_t>(profile[0]);
  const int code =
      complete ? TaviGeraSpedFiscalCompleto(dump.c_str(), out.c_str(), from.ddmmyyyy.c_str(), to.ddmmyyyy.c_str(),
                                            letter, cfop.c_str(), observation.c_str(), pis.c_str(), cofins.c_str(),
                                            name.c_str(), municipality.c_str())
               : TaviGeraSpedFiscalECF(dump.c_str(), out.c_str(), from.ddmmyyyy.c_str(), to.ddmmyyyy.c_str(), letter,
                                       cfop.c_str(), observation.c_str(), pis.c_str(), cofins.c_str());
  bar.End();
  if (code == 2) return cli::Failed(call, "'" + dump + "': the detail-tape memory has an unreadable sector (code 2)");
  if (code != 0) return cli::ExportFailed(call, code, "SPED file", out, dump);
  if (!HoldsReduction(out)) {
    return cli::Nothing(call, "no Z reduction of the days " + call.positional(2) + " to " + call.positional(3) +
                                  " in '" + dump + "': '" + out + "' holds no C405");
  }
  if (!complete) {
    cli::Note(call, "'" + out + "' holds the ECF registers C400 to C495 only: a fragment of block C for a file "
                    "built elsewhere (--complete writes the whole file)");
  } else {
    std::string empty = "the address (0005) and the accountant (0100) hold zeros";
    if (name.empty()) empty += ", the name is blank";
    if (municipality.empty()) empty += ", the municipality code is 0000000";
    cli::Note(call, "'" + out + "': " + empty + "; complete them in the tax authority's program");
  }
  return cli::kExitOk;
}

}  // namespace

TAVI_CLI_COMMAND({"sped", "<dump> <out> <start> <end>", 4, 4, "the SPED Fiscal file of a period (ECF registers or complete)",
                  {{"complete", 0, nullptr, "the whole file (blocks 0 to 9), not only the ECF registers"},
                   {"profile", 1, "L", "the profile letter A, B (default), C or T"},
                   {"cfop", 1, "CFOP", "the CFOP of the sales (default 5102)"},
                   {"observation", 1, "CODE", "the observation code of the C490 lines"},
                   {"pis", 1, "RATE", "the PIS rate in ten-thousandths (65: 0.65 %; default 0)"},
                   {"cofins", 1, "RATE", "the COFINS rate in ten-thousandths (300: 3 %; default 0)"},
                   {"name", 1, "NAME", "the taxpayer's name of 0000 (with --complete; blank unless given)"},
                   {"municipality", 1, "CODE", "the municipality code, 7 digits (with --complete; 0000000 unless given)"}},
                  "  <dump>          a detail-tape dump with sections (.mfd or a signed dump)\n"
                  "  <out>           the SPED file (code page 1252, CR LF), replaced whole; a failure\n"
                  "                  leaves no file\n"
                  "  <start>, <end>  the first and last day: DDMMYY, DD/MM/YY, DD-MM-YY, DDMMYYYY, DD/MM/YYYY or YYYY-MM-DD\n"
                  "The profile letter picks the document registers: A receipts and their items\n"
                  "(C460, C470), B the totalizers' items (C425), T all of them and C495.\n"
                  "For the tax authority (SPED Fiscal, layout version 008). Without --complete\n"
                  "the file is the fragment of block C that the ECF knows (C400 to C495), to be\n"
                  "put into a file built elsewhere. With --complete the whole file is written,\n"
                  "but it holds only what the ECF knows: 0005 (address) and 0100 (accountant)\n"
                  "hold zeros, the name is blank and the municipality 0000000 unless given, 0200\n"
                  "has no NCM, blocks D, G and H are empty; complete them in the tax\n"
                  "authority's program. A period without a Z reduction gives status 3.\n",
                  &RunSped});
