// tavidrel: the command-line front end of the library.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "CliCommand.h"
#include "tavidrel.h"

#ifndef TAVI_CLI_VERSION
#define TAVI_CLI_VERSION "unknown"
#endif

namespace {

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "tavidrel - reads the memories of fiscal printers (ECF): reports of the detail\n"
               "tape, fiscal-memory reports, signatures, downloads and tax files.\n\n"
               "usage: tavidrel COMMAND [OPTIONS] [ARGUMENTS]\n"
               "       tavidrel COMMAND --help | tavidrel help COMMAND   the command's usage\n"
               "       tavidrel --help | --version\n\n"
               "Options may come before or after the arguments, as \"--opt value\" or\n"
               "\"--opt=value\"; \"--\" ends the options.\n\n"
               "exit status: 0 done; 1 failed (an input cannot be read, an output cannot be\n"
               "written, or the work was refused: the reason is on standard error); 2 wrong\n"
               "command line; 3 done, but nothing matched the selection (an empty report, no\n"
               "symbol decoded, a file that is not a dump).\n\ncommands:\n");
  // Sorted in a copy, because the registry keeps the order of registration and Find returns
  // pointers into it.
  std::vector<cli::Command> sorted = cli::Commands();
  std::sort(sorted.begin(), sorted.end(),
            [](const cli::Command& a, const cli::Command& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const cli::Command& c : sorted) std::fprintf(out, "  %-18s %s\n", c.name, c.summary);
}

// Names match exactly, case included. The pointer leads into the registry's vector, so it holds
// only while no further command is registered; null means no such command.
const cli::Command* Find(const std::string& name) {
  for (const cli::Command& c : cli::Commands())
    if (name == c.name) return &c;
  return nullptr;
}

int UnknownCommand(const std::string& name) {
  std::fprintf(stderr, "tavidrel: unknown command '%s' (tavidrel --help lists the commands)\n", name.c_str());
  return cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // Set before a command can start writing, so that an interrupt during its work finds the handler
  // in place.
  cli::InstallSignalCleanup();
  if (argc < 2) {
    PrintHelp(stderr);
    return cli::kExitUsage;
  }
  const std::string name = argv[1];
  // Tested before the lookup, so these words never reach a registered command. Anything after the
  // command's name is ignored here.
  if (name == "--help" || name == "-h" || name == "help") {
    if (argc == 2) {
      PrintHelp(stdout);
      return cli::kExitOk;
    }
    const cli::Command* c = Find(argv[2]);
    if (c == nullptr) return UnknownCommand(argv[2]);
    cli::PrintCommandHelp(*c, stdout);
    return cli::kExitOk;
  }
  if (name == "--version" || name == "-V") {
    char library[16] = {};
    // A nonzero status only replaces the text: the line is still printed and the exit status stays
    // that of success.
    if (TaviVersaoDll(library) != 0) std::strcpy(library, "unknown");
    std::printf("tavidrel %s (library file version %s)\n", TAVI_CLI_VERSION, library);
    return cli::kExitOk;
  }
  const cli::Command* c = Find(name);
  if (c == nullptr) {
    // The leading dash changes only the wording; both branches end with the usage status, and an
    // empty name is reported as an unknown command.
    if (!name.empty() && name[0] == '-') {
      std::fprintf(stderr, "tavidrel: unknown option '%s' (tavidrel --help lists the commands)\n", name.c_str());
      return cli::kExitUsage;
    }
    return UnknownCommand(name);
  }
  // Passes just the words after the command's name: tavidrel txt a b gives a and b, and a bare
  // command gives an empty list. The status of Dispatch becomes that of the process.
  return cli::Dispatch(*c, cli::Args(argv + 2, argv + argc));
}
