// Runs the built tavidrel command as a user would: in a directory of the
// test's, with its standard output and error captured apart, or both on a
// pseudo-terminal as an interactive user sees them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace clitest {

struct RunOptions {
  std::string cwd;                    // where the command runs ("" : the test's directory)
  bool onTerminal = false;            // stdout and stderr on one pseudo-terminal (captured as `out`)
  bool asUnprivileged = false;        // as user and group 65534 when run by root, so modes bind
  std::vector<std::string> env;       // NAME=VALUE set for the command (TERM, TAVIDREL_CONFIG_DIR...)
};

// The exit status of a run as the unprivileged user when that user may not
// execute the built command.
inline constexpr int kUnreachableBinary = 125;

struct Outcome {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;  // standard output (with onTerminal: everything the terminal got)
  std::string err;  // standard error (empty with onTerminal)
};

// The path of the built command and of the built sample dumps.
std::string CliBinary();
std::string SampleDumps();

// Runs tavidrel with args and waits for it.
Outcome Run(const std::vector<std::string>& args, const RunOptions& options = {});

// Starts tavidrel with args (output to /dev/null) and returns its pid.
pid_t Start(const std::vector<std::string>& args, const std::string& cwd);
// Waits for pid: its exit status, or 128 + the signal that ended it.
int Wait(pid_t pid);

}  // namespace clitest
