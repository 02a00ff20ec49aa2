// The subcommands of the tavidrel front end and their one option parser.
//
// A subcommand is one self-contained file: it describes itself in a Command
// (name, positional arguments, options, help) and registers it with
// TAVI_CLI_COMMAND. The front end parses the command line with getopt_long
// from the Command's description (options in any order, before or after the
// positional arguments, "--opt value" or "--opt=value", "--" ends the
// options, -h/--help prints the command's usage) and calls run with the
// parsed Call only when the line fits the description; every usage error is
// reported here, the same way for every command.
//
//   TAVI_CLI_COMMAND({"lmf", "<dump> <out> <type> <from> <to>", 5, 5,
//                     "the fiscal-memory reading of the dump",
//                     {{"rtf", 0, nullptr, "write RTF instead of text"}},
//                     "  <from>, <to>  dates DDMMYY or reduction numbers 00NNNN\n",
//                     &RunLmf});
//
// run checks what only it knows (value formats, ranges, input files),
// calls the library and ends with one of the reporting helpers below, so
// every command answers with the same exit statuses:
//
//   0  done, and the result holds what was asked for
//   1  failed: an input cannot be read, an output cannot be written, or the
//      library refused the work (the reason is on standard error)
//   2  the command line is wrong (unknown option, missing or malformed
//      argument, a range whose first value lies after its last)
//   3  done, but the selection matched nothing (an empty report, no symbol
//      decoded, a file that is not a dump)
//
// Every message goes to standard error as one line "tavidrel CMD: ...",
// naming the file and the reason of a failure; results go to standard
// output.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace cli {

using Args = std::vector<std::string>;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNothing = 3;

// One option of a command: --name (and -s when shortName is set). values is
// how many words follow it: 0 for a flag, 1 for "--name V" or "--name=V",
// more for "--name V1 V2" (the first may also be given as "--name=V1").
struct Option {
  const char* name;      // long name without "--"
  int values;            // words taken after the option
  const char* metavar;   // the words' names for the usage ("N", "FIRST LAST"); nullptr for a flag
  const char* help;      // one line
  char shortName = 0;    // 0: no short form
};

class Call;

struct Command {
  const char* name;
  const char* positionals;  // the positional arguments for the usage, e.g. "<dump> <out>"
  int minPositionals;
  int maxPositionals;       // -1: no upper limit
  const char* summary;      // one line for the command list
  std::vector<Option> options;
  const char* details;      // more help for COMMAND --help: the formats of the arguments ("" for none)
  int (*run)(const Call& call);
};

// What the parser made of one command line.
class Call {
 public:
  Call(const Command& command, Args positionals, std::map<std::string, std::vector<Args>> options)
      : command_(&command), positionals_(std::move(positionals)), options_(std::move(options)) {}

  const Command& command() const { return *command_; }
  const Args& positionals() const { return positionals_; }
  const std::string& positional(std::size_t i) const { return positionals_.at(i); }
  bool Has(const std::string& option) const { return options_.count(option) != 0; }
  // The i-th word given to option (its last occurrence); empty when absent.
  const std::string& Value(const std::string& option, std::size_t i = 0) const;
  // The words of every occurrence of option, in the order given.
  const std::vector<Args>& Occurrences(const std::string& option) const;

 private:
  const Command* command_;
  Args positionals_;
  std::map<std::string, std::vector<Args>> options_;  // option name -> the words of each occurrence
};

bool Register(const Command& command);
const std::vector<Command>& Commands();

// Parses args (the words after the command's name) against command and, if
// they fit, runs it; returns the exit status. Exposed for the front end's
// main only.
int Dispatch(const Command& command, const Args& args);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporaries of the outputs
// being written before the process ends. For the front end's main only.
void InstallSignalCleanup();

// Writes the usage and the help of command (options, formats, statuses).
void PrintCommandHelp(const Command& command, std::FILE* out);

// ---- Reporting: each prints one line "tavidrel CMD: message" on standard
// error and returns the exit status to return from run.

// The command line is wrong: the message, then the command's usage. Status 2.
int UsageError(const Call& call, const std::string& message);
// The work failed. Status 1.
int Failed(const Call& call, const std::string& message);
// The work was done but matched nothing. Status 3.
int Nothing(const Call& call, const std::string& message);
// A library call returned code: status 0 when it is success, otherwise the
// explanation (and the code) as a failure, status 1.
int Result(const Call& call, int code, int success, const std::string& explanation);
// An export refused after the command's own checks passed: says whether
// the output (what, out) could not be written or the walk of the dump
// failed, as the walk's log tells, with the code. Status 1.
int ExportFailed(const Call& call, int code, const char* what, const std::string& out, const std::string& dump);
// A note that does not change the status (e.g. an option that has no effect).
void Note(const Call& call, const std::string& message);

// ---- Checks of the command line's own inputs, before the library is
// called. Each returns 0 when the check passes, otherwise prints why and
// returns the status to return from run.

// path names an existing, readable regular file. what names it in the
// message ("dump", "key file"): "cannot open dump 'x.mfd': No such file or
// directory". Status 1.
int CheckInputFile(const Call& call, const char* what, const std::string& path);
// path can be written: it is not a directory and its directory exists and
// is writable. Status 1.
int CheckOutputFile(const Call& call, const char* what, const std::string& path);
// text is a decimal number from 0 to max; otherwise a usage error naming
// the option or argument (what). Status 2.
int ParseNumber(const Call& call, const char* what, const std::string& text, unsigned long max,
                unsigned long* out);
// first <= last; otherwise a usage error naming the range. Status 2.
int CheckOrdered(const Call& call, const char* what, unsigned long first, unsigned long last);

// A date of the command line: DDMMYY, DD/MM/YY, DD-MM-YY, DDMMYYYY,
// DD/MM/YYYY, DD-MM-YYYY or YYYY-MM-DD, a calendar day of 2000 to 2099 (the
// years the library's date texts cover).
struct Date {
  int day = 0, month = 0, year = 0;
  std::string ddmmyyyy;  // the form the library's exports take
  std::string ddmmyy;    // six digits, for the exports that take only those
  long Ordinal() const { return year * 10000L + month * 100L + day; }
};
// The forms, for the help and the messages.
extern const char* const kDateForms;
// False when text is no date of those forms.
bool ParseDate(const std::string& text, Date* out);
// As ParseDate; otherwise a usage error naming the text. Status 2.
int CheckDate(const Call& call, const std::string& text, Date* out);
// start and end are dates and start is not after end; otherwise a usage
// error naming the date. The parsed dates go to first and last when given.
// Status 2.
int CheckDateRange(const Call& call, const std::string& start, const std::string& end, Date* first = nullptr,
                   Date* last = nullptr);

// text, typed in the encoding of the user's locale, in code page 1252 (the
// code page of every file the library writes); a character that code page
// cannot hold is a usage error naming what (the option). Status 2.
int ToCodePage1252(const Call& call, const std::string& what, const std::string& text, std::string* out);

// path is a readable dump (rfdAllowed: or an .rfd file): status 1 when it
// cannot be read (CheckInputFile, or a signed dump that does not unpack),
// status 3 when it is not a dump (empty, or neither identification nor
// detail-tape pages).
int CheckDump(const Call& call, const std::string& path, bool rfdAllowed = true);
// CheckOutputFile, and out is none of the inputs nor the library's log.
// Status 1.
int CheckOutput(const Call& call, const char* what, const std::string& out, const std::vector<std::string>& inputs);

// The report at path holds no printed line: a plain report is empty, an RTF
// report holds no line end (each printed line ends in a backslash and a
// line feed; the head and the trailer hold none). False when it cannot be
// read.
bool ReportIsEmpty(const std::string& path, bool rtf);

}  // namespace cli

#define TAVI_CLI_CONCAT2(a, b) a##b
#define TAVI_CLI_CONCAT(a, b) TAVI_CLI_CONCAT2(a, b)
#define TAVI_CLI_COMMAND(...) \
  static const bool TAVI_CLI_CONCAT(registered_, __LINE__) = ::cli::Register(::cli::Command __VA_ARGS__)
