// The subcommands of the tavidrel front end.
//
// Each family of exports has one file here that registers its subcommands
// with TAVI_CLI_COMMAND. A subcommand maps its arguments onto one export and
// finishes with ExportResult, so every subcommand reports the same way: exit
// status 0 when the export returned its success code, 1 otherwise, and the
// export's code with a one-line explanation on standard error.
#pragma once

#include <string>
#include <vector>

namespace cli {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;    // arguments, for --help
  const char* summary;  // one line
  int (*run)(const Args& args);
};

bool Register(const Command& command);
const std::vector<Command>& Commands();

// Prints "<export> returned <code>: <explanation>" to standard error when
// code differs from success, and returns the process exit status.
int ExportResult(const char* exportName, int code, int success, const std::string& explanation);

// Prints a usage error for command and returns exit status 2.
int UsageError(const Command& command, const std::string& message);

}  // namespace cli

#define TAVI_CLI_CONCAT2(a, b) a##b
#define TAVI_CLI_CONCAT(a, b) TAVI_CLI_CONCAT2(a, b)
#define TAVI_CLI_COMMAND(...) \
  static const bool TAVI_CLI_CONCAT(registered_, __LINE__) = ::cli::Register(::cli::Command{__VA_ARGS__})
