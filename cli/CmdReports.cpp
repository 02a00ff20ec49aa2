// tavidrel txt, rtf, dav, find-dates-coo, find-dates-crz, identify,
// printer-info: the report and identity exports of the detail tape.
//
// While a report runs, a progress bar goes to standard error when it is a
// terminal, fed from the progress lines that the library writes ("COO:
// 000123"): with a COO range the bar shows the part of the range done,
// otherwise the COO reached.
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>
#include <string>
#include <unistd.h>

#include "CliCommand.h"
#include "ProgressBar.h"
#include "ReportOptions.h"
#include "reports/LogFiles.h"
#include "tavidrel.h"

namespace {

std::string ReportExplanation(int code) {
  switch (code) {
    case 1: return "the dump (or the report file) could not be opened, prepared or written; see Tavidrel.log";
    case 2: return "the detail-tape memory has an unreadable sector";
    case 3: return "a date does not convert (use DDMMYY, DD/MM/YY, DD-MM-YY or DDMMYYYY)";
    case 7: return "no date was found for the requested documents";
    default: return "unexpected result";
  }
}

int RunReport(const cli::Command& command, const cli::Args& args, bool rtf) {
  cli::ReportOptions o;
  std::string error;
  if (!cli::ParseReportOptions(args, &o, &error)) return cli::UsageError(command, error);
  const cli::ProgressBar bar = cli::ReportBar(o.first, o.last, o.coo);
  const char* name = nullptr;
  int code = 0;
  const uint8_t user = static_cast<uint8_t>(o.user);
  if (o.coo) {
    name = rtf ? "TaviGeraRtfPorCOO" : "TaviGeraTxtPorCOO";
    code = rtf ? TaviGeraRtfPorCOO(o.dump.c_str(), o.out.c_str(), user, static_cast<uint32_t>(o.first), static_cast<uint32_t>(o.last))
               : TaviGeraTxtPorCOO(o.dump.c_str(), o.out.c_str(), user, static_cast<uint32_t>(o.first), static_cast<uint32_t>(o.last));
  } else if (o.date) {
    name = rtf ? "TaviGeraRtfPorData" : "TaviGeraTxtPorData";
    code = rtf ? TaviGeraRtfPorData(o.dump.c_str(), o.out.c_str(), o.start.c_str(), o.end.c_str())
               : TaviGeraTxtPorData(o.dump.c_str(), o.out.c_str(), o.start.c_str(), o.end.c_str());
  } else if (o.printFlash) {
    name = "TaviGeraTxtTotalPrintFlash";
    code = TaviGeraTxtTotalPrintFlash(o.dump.c_str(), o.out.c_str());
  } else {
    name = rtf ? "TaviGeraRtfTotal" : "TaviGeraTxtTotal";
    code = rtf ? TaviGeraRtfTotal(o.dump.c_str(), o.out.c_str()) : TaviGeraTxtTotal(o.dump.c_str(), o.out.c_str());
  }
  return cli::ExportResult(name, code, 0, ReportExplanation(code));
}

const cli::Command kTxt = {"txt", "<dump> <out> [--coo FIRST LAST [--user N] | --date START END | --print-flash]",
                           "the detail tape as plain text: a COO range, a date range or whole "
                           "(TaviGeraTxtPorCOO, TaviGeraTxtPorData, TaviGeraTxtTotal, "
                           "TaviGeraTxtTotalPrintFlash)",
                           nullptr};
int RunTxt(const cli::Args& args) { return RunReport(kTxt, args, false); }

const cli::Command kRtf = {"rtf", "<dump> <out> [--coo FIRST LAST [--user N] | --date START END]",
                           "the detail tape as RTF (TaviGeraRtfPorCOO, TaviGeraRtfPorData, TaviGeraRtfTotal)",
                           nullptr};
int RunRtf(const cli::Args& args) { return RunReport(kRtf, args, true); }

const cli::Command kDav = {"dav", "<dump> <start> <end>",
                           "list the DAV documents of a date range into <dump>.paf (TaviGeraDAVsEmitidos)",
                           nullptr};
int RunDav(const cli::Args& args) {
  if (args.size() != 3) return cli::UsageError(kDav, "expects a dump and two dates");
  const cli::ProgressBar bar = cli::ReportBar(0, 0, false);
  const int code = TaviGeraDAVsEmitidos(args[0].c_str(), args[1].c_str(), args[2].c_str());
  if (code == 0) std::printf("%s.paf\n", args[0].c_str());
  return cli::ExportResult("TaviGeraDAVsEmitidos", code, 0, ReportExplanation(code));
}

int RunFindDates(const cli::Command& command, const cli::Args& args, bool crz) {
  std::vector<std::string> positional;
  unsigned long user = 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--user") {
      if (i + 1 >= args.size() || !cli::ParseNumber(args[i + 1], 255, &user)) {
        return cli::UsageError(command, "--user takes a number from 0 to 255");
      }
      ++i;
    } else {
      positional.push_back(args[i]);
    }
  }
  unsigned long first = 0, last = 0;
  if (positional.size() != 3 || !cli::ParseNumber(positional[1], 0xFFFFFFFFul, &first) ||
      !cli::ParseNumber(positional[2], 0xFFFFFFFFul, &last)) {
    return cli::UsageError(command, "expects a dump and two numbers");
  }
  char firstOut[11] = {};
  char lastOut[11] = {};
  const cli::ProgressBar bar = cli::ReportBar(first, last, !crz);
  const int code = crz ? TaviFindDateDownloadCRZ(positional[0].c_str(), static_cast<uint8_t>(user), static_cast<uint32_t>(first),
                                                 static_cast<uint32_t>(last), firstOut, lastOut)
                       : TaviFindDateDownloadCOO(positional[0].c_str(), static_cast<uint8_t>(user), static_cast<uint32_t>(first),
                                                 static_cast<uint32_t>(last), firstOut, lastOut);
  if (code == 0) std::printf("%s %s\n", firstOut, lastOut);
  return cli::ExportResult(crz ? "TaviFindDateDownloadCRZ" : "TaviFindDateDownloadCOO", code, 0, ReportExplanation(code));
}

const cli::Command kFindCoo = {"find-dates-coo", "<dump> <first> <last> [--user N]",
                               "dates of the first and last document of a COO range (TaviFindDateDownloadCOO)",
                               nullptr};
int RunFindCoo(const cli::Args& args) { return RunFindDates(kFindCoo, args, false); }

const cli::Command kFindCrz = {"find-dates-crz", "<dump> <first> <last> [--user N]",
                               "movement dates of a range of Z reductions (TaviFindDateDownloadCRZ)", nullptr};
int RunFindCrz(const cli::Args& args) { return RunFindDates(kFindCrz, args, true); }

const cli::Command kIdentify = {"identify", "<dump>",
                                "model and serial number from the dump's identification record "
                                "(TaviDLLGetPrinterModelAndSerialNumber)",
                                nullptr};
int RunIdentify(const cli::Args& args) {
  if (args.size() != 1) return cli::UsageError(kIdentify, "expects one dump");
  char model[21] = {};
  char serial[21] = {};
  const int code = TaviDLLGetPrinterModelAndSerialNumber(args[0].c_str(), model, serial);
  if (code == 0) std::printf("%s\n%s\n", model, serial);
  return cli::ExportResult("TaviDLLGetPrinterModelAndSerialNumber", code, 0,
                           code == 1 ? "the signed input could not be unpacked" : "unexpected result");
}

const cli::Command kPrinterInfo = {"printer-info", "<dump>",
                                   "model and serial number as the replay of the whole tape leaves them "
                                   "(TaviDLLGetPrinterInfoFromPDFMFDFile)",
                                   nullptr};
int RunPrinterInfo(const cli::Args& args) {
  if (args.size() != 1) return cli::UsageError(kPrinterInfo, "expects one dump");
  char model[21] = {};
  char serial[21] = {};
  const cli::ProgressBar bar = cli::ReportBar(0, 0, false);
  const int code = TaviDLLGetPrinterInfoFromPDFMFDFile(args[0].c_str(), model, serial);
  if (code == 0) std::printf("%s\n%s\n", model, serial);
  return cli::ExportResult("TaviDLLGetPrinterInfoFromPDFMFDFile", code, 0, ReportExplanation(code));
}

}  // namespace

TAVI_CLI_COMMAND(kTxt.name, kTxt.usage, kTxt.summary, &RunTxt);
TAVI_CLI_COMMAND(kRtf.name, kRtf.usage, kRtf.summary, &RunRtf);
TAVI_CLI_COMMAND(kDav.name, kDav.usage, kDav.summary, &RunDav);
TAVI_CLI_COMMAND(kFindCoo.name, kFindCoo.usage, kFindCoo.summary, &RunFindCoo);
TAVI_CLI_COMMAND(kFindCrz.name, kFindCrz.usage, kFindCrz.summary, &RunFindCrz);
TAVI_CLI_COMMAND(kIdentify.name, kIdentify.usage, kIdentify.summary, &RunIdentify);
TAVI_CLI_COMMAND(kPrinterInfo.name, kPrinterInfo.usage, kPrinterInfo.summary, &RunPrinterInfo);
