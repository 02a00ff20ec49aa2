// tavidrel sped: the SPED Fiscal file of the days START to END, the ECF
// registers (C400 to C495) or, with --complete, the whole file
// (TaviGeraSpedFiscalECF, TaviGeraSpedFiscalCompleto).
#include <cstdint>
#include <string>

#include "CliCommand.h"
#include "ProgressBar.h"
#include "ReportSelection.h"
#include "tavidrel.h"

namespace {

// The sped command fills in defaults for the options not given and makes one of two library calls,
// chosen by --complete. Both calls take the same dump, output, period, profile, CFOP, observation
// and rates; the complete one also takes name and municipality. Option combinations are checked
// first, then the dates, then the files. Rates and CFOP travel as text and the profile as a single
// character, and their values are judged by the library, whose codes this function puts into
// words.
std::string SpedExplanation(int code) {
  switch (code) {
    case 1: return "the dump could not be read (or has no sections to walk by day), or the SPED file could not be "
                   "written; see Tavidrel.log";
    case 2: return "the detail-tape memory has an unreadable sector";
    case 3: return "a date does not convert (use DDMMYY, DD/MM/YY, DD-MM-YY or DDMMYYYY)";
    case -1: return "the profile is not A, B, C or T, or a rate is not a number of ten-thousandths from 0 to 10000";
    default: return "unexpected result";
  }
}

int RunSped(const cli::Call& call) {
  const bool complete = call.Has("complete");
  // The ECF export has no parameter for these two, so they are refused rather than silently
  // dropped.
  if (!complete && (call.Has("name") || call.Has("municipality")))
    return cli::UsageError(call, "--name and --municipality go with --complete");
  std::string profile = call.Has("profile") ? call.Value("profile") : "B";
  // Only the length is tested here, which also makes profile[0] below valid. A letter such as X
  // passes and is left to the export, which has code -1 for it.
  if (profile.size() != 1) return cli::UsageError(call, "--profile takes one letter (A, B, C or T)");
  const std::string& dump = call.positional(0);
  const std::string& out = call.positional(1);
  const std::string& from = call.positional(2);
  const std::string& to = call.positional(3);
  // The dates are handed on as typed, so the export converts them itself and has its own code 3
  // for one that does not convert.
  if (const int rc = cli::CheckDateRange(call, from, to)) return rc;
  if (const int rc = cli::CheckInputFile(call, "dump", dump)) return rc;
  if (const int rc = cli::CheckOutputFile(call, "SPED file", out)) return rc;

  // Has is asked before Value so that an option given with an empty text is passed on as empty,
  // while an absent one gets its default.
  const std::string cfop = call.Has("cfop") ? call.Value("cfop") : "5102";
  const std::string observation = call.Has("observation") ? call.Value("observation") : "";
  // The rate stays text in ten-thousandths: "65" means 0.65 %, and "0" stands in when the option
  // is absent.
  const std::string pis = call.Has("pis") ? call.Value("pis") : "0";
  const std::string cofins = call.Has("cofins") ? call.Value("cofins") : "0";
  const std::string name = call.Has("name") ? call.Value("name") : "";
  const std::string municipality = call.Has("municipality") ? call.Value("municipality") : "";

  cli::ProgressBar bar = cli::ReportBar(0, 0, false);
  const auto letter = static_cast<uint8_t>(profile[0]);
  // Both branches must list the first nine arguments in the same order; name and municipality
  // follow only in the complete call.
  const int code =
      complete ? TaviGeraSpedFiscalCompleto(dump.c_str(), out.c_str(), from.c_str(), to.c_str(), letter, cfop.c_str(),
                                            observation.c_str(), pis.c_str(), cofins.c_str(), name.c_str(),
                                            municipality.c_str())
               : TaviGeraSpedFiscalECF(dump.c_str(), out.c_str(), from.c_str(), to.c_str(), letter, cfop.c_str(),
                                       observation.c_str(), pis.c_str(), cofins.c_str());
  // The bar is ended before the result is reported, for success and failure alike.
  bar.End();
  return cli::Result(call, code, 0, SpedExplanation(code));
}

}  // namespace

// The defaults named in these texts, B, 5102 and 0, are set in RunSped, so a change there must be
// repeated here.
TAVI_CLI_COMMAND({"sped", "<dump> <out> <start> <end>", 4, 4, "the SPED Fiscal file of a period (ECF registers or complete)",
                  {{"complete", 0, nullptr, "the whole file (blocks 0 to 9), not only the ECF registers"},
                   {"profile", 1, "L", "the profile letter A, B (default), C or T"},
                   {"cfop", 1, "CFOP", "the CFOP of the sales (default 5102)"},
                   {"observation", 1, "CODE", "the observation code of the C490 lines"},
                   {"pis", 1, "RATE", "the PIS rate in ten-thousandths (65: 0.65 %; default 0)"},
                   {"cofins", 1, "RATE", "the COFINS rate in ten-thousandths (300: 3 %; default 0)"},
                   {"name", 1, "NAME", "the taxpayer's name (with --complete)"},
                   {"municipality", 1, "CODE", "the municipality code, 7 digits (with --complete)"}},
                  "  <dump>          a detail-tape dump with sections (.mfd or a signed dump)\n"
                  "  <out>           the SPED file (code page 1252, CR LF), replaced whole; a failure\n"
                  "                  leaves no file\n"
                  "  <start>, <end>  the first and last day: DDMMYY, DD/MM/YY, DD-MM-YY or DDMMYYYY\n"
                  "The profile letter picks the document registers: A receipts and their items\n"
                  "(C460, C470), B the totalizers' items (C425), T all of them and C495.\n",
                  &RunSped});
