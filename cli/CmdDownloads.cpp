// tavidrel download-mf, download-sb, download-nfce, download-mfd,
// download-address, download-rqk, download-mfk, download-sbk, download-key
// and print-tape: the download exports. The port is "USB" or the name of a
// serial port (/dev/ttyS0, /dev/ttyUSB0).
//
// While a download runs, a progress bar goes to standard error when it is a
// terminal, fed from the progress lines that the library writes: the title
// of each step and the bytes received so far ("123456 bytes recebidos...").
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "CliCommand.h"
#include "ProgressBar.h"
#include "link/LinkOpenFailure.h"
#include "reports/LogFiles.h"
#include "tavidrel.h"

namespace {

// One table serves exports that report success as 1 and others that report it as 0. Report passes
// the text along with the success value, and Result uses it only when the two codes differ, so the
// text for 0 is shown for exports whose success is 1.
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
// (The link's open failure of an earlier call is forgotten first.)
cli::ProgressBar DownloadBar() {
  // Without this, Report could blame a failure of the coming download on a reason left by an
  // earlier one.
  ClearLinkOpenFailure();
  // The count lives inside the lambda, which must be mutable to keep it between lines. After
  // "123456 bytes recebidos..." a step title that starts with no number leaves the bar at 123456
  // bytes.
  return cli::ProgressBar([bytes = 0ul](const std::string& line) mutable {
    unsigned long now = 0;
    if (std::sscanf(line.c_str(), "%lu bytes", &now) == 1) bytes = now;
    // The total is unknown while the data arrives, so the reading carries kUnknown and a text
    // instead of a share done.
    return cli::ProgressBar::Reading{true, cli::ProgressBar::kUnknown, std::to_string(bytes) + " bytes"};
  });
}

// The selection of the detail-tape downloads: none (whole tape), --coo
// FIRST LAST with --user N, or --date START END. The values are checked
// here, before the port is opened.
struct Selection {
  // The selector is "0" for the whole tape, "1" for dates and "2" for COOs. An empty user means
  // none was given.
  std::string selector = "0", first, last, user;
};

// Fills s only when a selection is given and valid; without --coo or --date it returns success and
// leaves the defaults, which select the whole tape.
int ParseSelection(const cli::Call& call, Selection* s) {
  // These combinations are rejected before any value is parsed, so a contradictory line is
  // reported as such even if its numbers are malformed too.
  if (call.Has("coo") && call.Has("date")) return cli::UsageError(call, "--coo and --date exclude each other");
  if (call.Has("user") && !call.Has("coo")) return cli::UsageError(call, "--user goes with --coo");
  if (call.Has("coo")) {
    if (!call.Has("user")) return cli::UsageError(call, "--coo needs --user N (the printer's user, 0 to 999)");
    unsigned long first = 0, last = 0, user = 0;
    // The parsed numbers serve only the checks. The selection below keeps the words as typed, so
    // 000123 reaches the library with its zeros.
    if (const int rc = cli::ParseNumber(call, "--coo FIRST", call.Value("coo", 0), 999999, &first)) return rc;
    if (const int rc = cli::ParseNumber(call, "--coo LAST", call.Value("coo", 1), 999999, &last)) return rc;
    if (const int rc = cli::ParseNumber(call, "--user", call.Value("user"), 999, &user)) return rc;
    // The comparison is made on numbers, since as texts "9" would sort after "10". Equal values
    // pass and select one document.
    if (const int rc = cli::CheckOrdered(call, "the COO range", first, last)) return rc;
    *s = Selection{"2", call.Value("coo", 0), call.Value("coo", 1), call.Value("user")};
  } else if (call.Has("date")) {
    // The download takes its dates as DDMMYY.
    cli::Date start, end;
    // Any accepted form is normalised here: 2010-09-15 and 15/09/2010 both go on as 150910.
    if (const int rc = cli::CheckDateRange(call, call.Value("date", 0), call.Value("date", 1), &start, &end)) return rc;
    *s = Selection{"1", start.ddmmyy, end.ddmmyy, ""};
  }
  return cli::kExitOk;
}

// The export's code; a failure of the link's open is told by its reason.
int Report(const cli::Call& call, int code, int success) {
  // The reason of a failed open is more exact than the table's text for the same code, so it wins.
  // A successful code never gets here, whatever reason is stored.
  if (code != success && !LastLinkOpenFailure().empty()) return cli::Failed(call, LastLinkOpenFailure());
  return cli::Result(call, code, success, DownloadExplanation(code));
}

using PathExport = int (*)(const char*, const char*);

// Shared by the exports that take just a port and an output path. Both positionals exist because
// the commands register exactly two. success is the value that the given export returns when it
// succeeds, and the output path is checked before the export is called.
int RunPathExport(const cli::Call& call, PathExport fn, int success) {
  if (const int rc = cli::CheckOutputFile(call, "download", call.positional(1))) return rc;
  // Has to be a named local: it then lives until the return value has been worked out, which
  // covers the whole export.
  const cli::ProgressBar bar = DownloadBar();
  return Report(call, fn(call.positional(0).c_str(), call.positional(1).c_str()), success);
}

// The last argument must match the export's own convention: 1 for these four and the key, 0 for
// the signed MFK and SBK images. The wrong one would report a finished download as failed.
int RunMf(const cli::Call& c) { return RunPathExport(c, &TaviDownloadMF, 1); }
int RunSb(const cli::Call& c) { return RunPathExport(c, &TaviDownloadSB, 1); }
int RunNfce(const cli::Call& c) { return RunPathExport(c, &TaviDownloadPrinterNFCE, 1); }
int RunMfk(const cli::Call& c) { return RunPathExport(c, &TaviDownloadMFK, 0); }
int RunSbk(const cli::Call& c) { return RunPathExport(c, &TaviDownloadSBK, 0); }
int RunKey(const cli::Call& c) { return RunPathExport(c, &TaviDownloadPublicKey, 1); }

// Serves the plain and the signed download, which take the same arguments but differ in the code
// for success: 1 for plain, 0 for signed.
int RunSelected(const cli::Call& call, bool signedDownload) {
  Selection s;
  if (const int rc = ParseSelection(call, &s)) return rc;
  const std::string& port = call.positional(0);
  const std::string& out = call.positional(1);
  if (const int rc = cli::CheckOutputFile(call, "download", out)) return rc;
  const cli::ProgressBar bar = DownloadBar();
  // Without --coo there is no user, and the export gets a null pointer rather than an empty text.
  // The pointer refers into s, which outlives the call.
  const char* user = s.user.empty() ? nullptr : s.user.c_str();
  if (signedDownload) {
    return Report(call,
                  TaviDownloadRQK(port.c_str(), out.c_str(), s.selector.c_str(), s.first.c_str(), s.last.c_str(), user),
                  0);
  }
  return Report(call,
                TaviDownloadMFD(port.c_str(), out.c_str(), s.selector.c_str(), s.first.c_str(), s.last.c_str(), user),
                1);
}
int RunMfd(const cli::Call& c) { return RunSelected(c, false); }
int RunRqk(const cli::Call& c) { return RunSelected(c, true); }

// The registration admits 2 to 6 positionals because the two modes need different counts, so the
// exact number is checked here: 2 with --sign, 6 without. Three to five are refused either way.
int RunAddress(const cli::Call& call) {
  const cli::Args& a = call.positionals();
  if (call.Has("sign")) {
    if (a.size() != 2) return cli::UsageError(call, "--sign expects a port and the image file");
    // The trailer is appended to an image that is already there, so the path is checked as an
    // input and not as an output.
    if (const int rc = cli::CheckInputFile(call, "image", a[1])) return rc;
    // The last argument chooses the mode: 2 for the trailer, where the four number texts stay
    // empty and success is 0, and 1 for the data below, where success is 1.
    return Report(call, TaviDownloadMFDByAddress(a[0].c_str(), a[1].c_str(), "", "", "", "", 2), 0);
  }
  if (a.size() != 6) return cli::UsageError(call, "expects a port, an output file and four numbers");
  unsigned long value = 0;
  const char* names[] = {"<kind>", "<start>", "<end>", "<number>"};
  for (std::size_t i = 0; i < 4; ++i) {
    // Names and positionals run in step: i = 0 checks a[2] as <kind> and i = 3 checks a[5] as
    // <number>. The limit is 2147483647, the largest signed 32-bit value. value is thrown away, as
    // the export takes the texts themselves.
    if (const int rc = cli::ParseNumber(call, names[i], a[2 + i], 0x7FFFFFFFul, &value)) return rc;
  }
  if (const int rc = cli::CheckOutputFile(call, "download", a[1])) return rc;
  const cli::ProgressBar bar = DownloadBar();
  return Report(call,
                TaviDownloadMFDByAddress(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(),
                                         a[5].c_str(), 1),
                1);
}

// Uses the same options and checks as the downloads, but writes no file, so there is no output
// check and no progress bar.
int RunPrint(const cli::Call& call) {
  Selection s;
  if (const int rc = ParseSelection(call, &s)) return rc;
  // The export's selector: 1 for COOs (a, b, user), 2 for dates.
  const char* selector = s.selector == "2" ? "1" : s.selector == "1" ? "2" : "0";
  // The user is passed even when empty, unlike in RunSelected, which turns an empty one into null.
  // With --coo 10 20 --user 1 the call gets selector "1" and the texts "10", "20" and "1".
  return Report(call,
                TaviImprimeFitaDetalhe(call.positional(0).c_str(), selector, s.first.c_str(), s.last.c_str(),
                                       s.user.c_str()),
                0);
}

const char* const kPortDetails =
    "  <port>   \"USB\" (the device of the [USB] settings) or a serial port (/dev/ttyS0, /dev/ttyUSB0)\n"
    "  <out>    the file that receives the download, replaced whole\n";
const char* const kSelectionDetails =
    "  <port>   \"USB\" (the device of the [USB] settings) or a serial port (/dev/ttyS0, /dev/ttyUSB0)\n"
    "  <out>    the file that receives the download, replaced whole\n"
    "  FIRST, LAST  document numbers (COO), 0 to 999999, FIRST <= LAST\n"
    "  N        the printer's user number, 0 to 999 (needed with --coo)\n"
    "  START, END  dates DDMMYY, DD/MM/YY, DD-MM-YY, DDMMYYYY, DD/MM/YYYY or YYYY-MM-DD, START not after END\n"
    "Without --coo or --date the whole detail tape is downloaded.\n";

// Shared by the three commands that accept a selection, so their options stay alike. The count of
// 2 makes the parser take both words, which ParseSelection reads as Value("coo", 0) and
// Value("coo", 1). The names must match the strings used there.
const cli::Option kCoo = {"coo", 2, "FIRST LAST", "the documents FIRST to LAST (COO numbers)"};
const cli::Option kUser = {"user", 1, "N", "the printer's user number of the documents"};
const cli::Option kDate = {"date", 2, "START END", "the days START to END (DDMMYY)"};

}  // namespace

// Each registration runs during static initialisation, before main. Objects in one file are
// initialised in order, so the help texts and options used here must stay defined above. The
// variable's name is built from the line number, so two registrations cannot share a line.
TAVI_CLI_COMMAND({"download-mf", "<port> <out>", 2, 2, "the fiscal-memory image", {}, kPortDetails, &RunMf});
TAVI_CLI_COMMAND({"download-sb", "<port> <out>", 2, 2, "the software-basic image", {}, kPortDetails, &RunSb});
TAVI_CLI_COMMAND({"download-nfce", "<port> <out>", 2, 2, "what an NFC-e printer sends", {}, kPortDetails, &RunNfce});
TAVI_CLI_COMMAND({"download-mfd", "<port> <out>", 2, 2,
                  "the fiscal memory and the detail tape, whole or a part", {kCoo, kUser, kDate},
                  kSelectionDetails, &RunMfd});
// The upper limit of 6 covers the data mode; RunAddress narrows the count once it knows whether
// --sign was given.
TAVI_CLI_COMMAND({"download-address", "<port> <out> [<kind> <start> <end> <number>]", 2, 6,
                  "detail-tape data between two addresses as received, or (--sign) the signature trailer",
                  {{"sign", 0, nullptr, "append the printer's signature trailer to <out> (no other arguments)"}},
                  "  <kind>, <start>, <end>, <number>  decimal numbers, as the printer takes them\n"
                  "With --sign the trailer is appended to <out>, normally the image of an earlier call.\n",
                  &RunAddress});
TAVI_CLI_COMMAND({"download-rqk", "<port> <out>", 2, 2, "as download-mfd, signed by the printer",
                  {kCoo, kUser, kDate}, kSelectionDetails, &RunRqk});
TAVI_CLI_COMMAND({"download-mfk", "<port> <out>", 2, 2, "the signed fiscal-memory image", {}, kPortDetails,
                  &RunMfk});
TAVI_CLI_COMMAND({"download-sbk", "<port> <out>", 2, 2, "the signed software-basic image", {}, kPortDetails,
                  &RunSbk});
TAVI_CLI_COMMAND({"download-key", "<port> <out>", 2, 2, "the printer's public key as a text file", {},
                  kPortDetails, &RunKey});
// The port is the only positional, because the result is printed paper and not a file.
TAVI_CLI_COMMAND({"print-tape", "<port>", 1, 1, "make the printer print its detail tape, whole or a part",
                  {kCoo, kUser, kDate},
                  "  <port>   \"USB\" or a serial port\n"
                  "  FIRST, LAST  document numbers (COO), FIRST <= LAST, with --user N (0 to 999)\n"
                  "  START, END  dates DDMMYY, DD/MM/YY, DD-MM-YY, DDMMYYYY, DD/MM/YYYY or YYYY-MM-DD, START not after END\n",
                  &RunPrint});
