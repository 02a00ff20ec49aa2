// tavidrel download-mf, download-sb, download-nfce, download-mfd,
// download-address, download-rqk, download-mfk, download-sbk, download-key
// and print-tape: the download exports. The port is "USB" or the name of a
// serial port (/dev/ttyS0, /dev/ttyUSB0).
//
// While a download runs, a progress bar goes to standard error when it is a
// terminal, fed from the progress lines that the library writes: the title
// of each step and the bytes received so far ("123456 bytes recebidos...").
#include <cstdio>
#include <string>
#include <unistd.h>

#include "CliCommand.h"
#include "ProgressBar.h"
#include "reports/LogFiles.h"
#include "tavidrel.h"

namespace {

std::string DownloadExplanation(int code) {
  switch (code) {
    case 0: return "the link failed, the printer refused the command or the transfer failed";
    case 1: return "the download ended normally";
    case 3: return "the printer did not answer, or a query before the transfer failed";
    case -8: return "the output file cannot be opened, or it names a file of the library";
    case 7: return "a date is not DDMMYY with a valid day and month";
    case 8: return "the first date lies after the last";
    case 9: return "a COO is missing or above 999999";
    case 10: return "the user is missing or outside 0-999";
    case 11: return "the first COO is greater than the last";
    case 17: return "the signature trailer or the key file cannot be written";
    case 255: return "the printer refused the signed download, or its signature could not be read";
    case -1: return "a selector, mode or argument outside the accepted ones, or no answer";
    default: return "unexpected result";
  }
}

// The progress bar of a download: the bytes received so far.
cli::ProgressBar DownloadBar() {
  return cli::ProgressBar([bytes = 0ul](const std::string& line) mutable {
    unsigned long now = 0;
    if (std::sscanf(line.c_str(), "%lu bytes", &now) == 1) bytes = now;
    return cli::ProgressBar::Reading{true, cli::ProgressBar::kTick, std::to_string(bytes) + " bytes"};
  });
}

// The selection of the detail-tape downloads: none (whole tape), --coo
// FIRST LAST USER or --date START END; the export checks the values.
struct Selection {
  std::string selector = "0", first, last, user;
};

bool ParseSelection(const cli::Args& args, std::size_t from, Selection* s, std::string* error) {
  if (args.size() == from) return true;
  if (args[from] == "--coo" && args.size() == from + 4) {
    *s = Selection{"2", args[from + 1], args[from + 2], args[from + 3]};
    return true;
  }
  if (args[from] == "--date" && args.size() == from + 3) {
    *s = Selection{"1", args[from + 1], args[from + 2], ""};
    return true;
  }
  *error = "the selection is --coo FIRST LAST USER or --date DDMMYY DDMMYY";
  return false;
}

int Report(const char* name, int code, int success) {
  return cli::ExportResult(name, code, success, DownloadExplanation(code));
}

using PathExport = int (*)(const char*, const char*);

int RunPathExport(const cli::Command& command, const cli::Args& args, const char* name, PathExport fn,
                  int success) {
  if (args.size() != 2) return cli::UsageError(command, "expects a port and an output file");
  const cli::ProgressBar bar = DownloadBar();
  return Report(name, fn(args[0].c_str(), args[1].c_str()), success);
}

const cli::Command kMf = {"download-mf", "<port> <out>", "the fiscal-memory image (TaviDownloadMF)", nullptr};
int RunMf(const cli::Args& a) { return RunPathExport(kMf, a, "TaviDownloadMF", &TaviDownloadMF, 1); }

const cli::Command kSb = {"download-sb", "<port> <out>", "the software-basic image (TaviDownloadSB)", nullptr};
int RunSb(const cli::Args& a) { return RunPathExport(kSb, a, "TaviDownloadSB", &TaviDownloadSB, 1); }

const cli::Command kNfce = {"download-nfce", "<port> <out>",
                            "what an NFC-e printer sends (TaviDownloadPrinterNFCE)", nullptr};
int RunNfce(const cli::Args& a) {
  return RunPathExport(kNfce, a, "TaviDownloadPrinterNFCE", &TaviDownloadPrinterNFCE, 1);
}

const cli::Command kMfk = {"download-mfk", "<port> <out>", "the signed fiscal-memory image (TaviDownloadMFK)",
                           nullptr};
int RunMfk(const cli::Args& a) { return RunPathExport(kMfk, a, "TaviDownloadMFK", &TaviDownloadMFK, 0); }

const cli::Command kSbk = {"download-sbk", "<port> <out>", "the signed software-basic image (TaviDownloadSBK)",
                           nullptr};
int RunSbk(const cli::Args& a) { return RunPathExport(kSbk, a, "TaviDownloadSBK", &TaviDownloadSBK, 0); }

const cli::Command kKey = {"download-key", "<port> <out>",
                           "the printer's public key as a text file (TaviDownloadPublicKey)", nullptr};
int RunKey(const cli::Args& a) {
  return RunPathExport(kKey, a, "TaviDownloadPublicKey", &TaviDownloadPublicKey, 1);
}

const cli::Command kMfd = {"download-mfd", "<port> <out> [--coo FIRST LAST USER | --date DDMMYY DDMMYY]",
                           "the fiscal memory and the detail tape, whole or a part (TaviDownloadMFD)", nullptr};
const cli::Command kRqk = {"download-rqk", "<port> <out> [--coo FIRST LAST USER | --date DDMMYY DDMMYY]",
                           "as download-mfd, signed by the printer (TaviDownloadRQK)", nullptr};

int RunSelected(const cli::Command& command, const cli::Args& args, bool signedDownload) {
  if (args.size() < 2) return cli::UsageError(command, "expects a port and an output file");
  Selection s;
  std::string error;
  if (!ParseSelection(args, 2, &s, &error)) return cli::UsageError(command, error);
  const cli::ProgressBar bar = DownloadBar();
  const char* user = s.user.empty() ? nullptr : s.user.c_str();
  if (signedDownload) {
    return Report("TaviDownloadRQK",
                  TaviDownloadRQK(args[0].c_str(), args[1].c_str(), s.selector.c_str(), s.first.c_str(),
                                  s.last.c_str(), user),
                  0);
  }
  return Report("TaviDownloadMFD",
                TaviDownloadMFD(args[0].c_str(), args[1].c_str(), s.selector.c_str(), s.first.c_str(), s.last.c_str(),
                                user),
                1);
}
int RunMfd(const cli::Args& a) { return RunSelected(kMfd, a, false); }
int RunRqk(const cli::Args& a) { return RunSelected(kRqk, a, true); }

const cli::Command kAddress = {
    "download-address", "<port> <out> <kind> <start> <end> <number> | --sign <port> <out>",
    "detail-tape data between two addresses as received; --sign appends the printer's signature trailer to "
    "<out> (TaviDownloadMFDByAddress modes 1 and 2)",
    nullptr};
int RunAddress(const cli::Args& args) {
  if (args.size() == 3 && args[0] == "--sign") {
    return Report("TaviDownloadMFDByAddress",
                  TaviDownloadMFDByAddress(args[1].c_str(), args[2].c_str(), "", "", "", "", 2), 0);
  }
  if (args.size() != 6) return cli::UsageError(kAddress, "expects a port, an output file and four numbers");
  const cli::ProgressBar bar = DownloadBar();
  return Report("TaviDownloadMFDByAddress",
                TaviDownloadMFDByAddress(args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(),
                                         args[4].c_str(), args[5].c_str(), 1),
                1);
}

const cli::Command kPrint = {"print-tape", "<port> [--coo FIRST LAST USER | --date START END]",
                             "make the printer print its detail tape, whole or a part (TaviImprimeFitaDetalhe)",
                             nullptr};
int RunPrint(const cli::Args& args) {
  if (args.empty()) return cli::UsageError(kPrint, "expects a port");
  Selection s;
  std::string error;
  if (!ParseSelection(args, 1, &s, &error)) return cli::UsageError(kPrint, error);
  // The export's selector: 1 for COOs (a, b, user), 2 for dates.
  const char* selector = s.selector == "2" ? "1" : s.selector == "1" ? "2" : "0";
  return Report("TaviImprimeFitaDetalhe",
                TaviImprimeFitaDetalhe(args[0].c_str(), selector, s.first.c_str(), s.last.c_str(), s.user.c_str()), 0);
}

}  // namespace

TAVI_CLI_COMMAND(kMf.name, kMf.usage, kMf.summary, &RunMf);
TAVI_CLI_COMMAND(kSb.name, kSb.usage, kSb.summary, &RunSb);
TAVI_CLI_COMMAND(kNfce.name, kNfce.usage, kNfce.summary, &RunNfce);
TAVI_CLI_COMMAND(kMfd.name, kMfd.usage, kMfd.summary, &RunMfd);
TAVI_CLI_COMMAND(kAddress.name, kAddress.usage, kAddress.summary, &RunAddress);
TAVI_CLI_COMMAND(kRqk.name, kRqk.usage, kRqk.summary, &RunRqk);
TAVI_CLI_COMMAND(kMfk.name, kMfk.usage, kMfk.summary, &RunMfk);
TAVI_CLI_COMMAND(kSbk.name, kSbk.usage, kSbk.summary, &RunSbk);
TAVI_CLI_COMMAND(kKey.name, kKey.usage, kKey.summary, &RunKey);
TAVI_CLI_COMMAND(kPrint.name, kPrint.usage, kPrint.summary, &RunPrint);
