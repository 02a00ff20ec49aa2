// tavidrel: the command-line front end of the library.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "CliCommand.h"

namespace cli {

std::vector<Command>& MutableCommands() {
  static std::vector<Command> commands;
  return commands;
}

bool Register(const Command& command) {
  MutableCommands().push_back(command);
  return true;
}

const std::vector<Command>& Commands() { return MutableCommands(); }

int ExportResult(const char* exportName, int code, int success, const std::string& explanation) {
  if (code == success) return 0;
  std::fprintf(stderr, "tavidrel: %s returned %d: %s\n", exportName, code, explanation.c_str());
  return 1;
}

int UsageError(const Command& command, const std::string& message) {
  std::fprintf(stderr, "tavidrel %s: %s\nusage: tavidrel %s %s\n", command.name, message.c_str(),
               command.name, command.usage);
  return 2;
}

}  // namespace cli

namespace {

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "tavidrel - reads the memories of fiscal printers (ECF): reports of the detail\n"
               "tape, fiscal-memory reports, signatures, downloads and tax files.\n\n"
               "usage: tavidrel <command> [arguments]\n"
               "       tavidrel --help | -h\n\n"
               "Each command calls one library export. The exit status is 0 when the export\n"
               "returned its success code, 1 when it returned another code (printed with an\n"
               "explanation on standard error) and 2 for a usage error.\n\ncommands:\n");
  std::vector<cli::Command> sorted = cli::Commands();
  std::sort(sorted.begin(), sorted.end(),
            [](const cli::Command& a, const cli::Command& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const cli::Command& c : sorted) {
    std::string head = std::string(c.name) + (c.usage[0] != '\0' ? " " : "") + c.usage;
    if (head.size() <= 40)
      std::fprintf(out, "  %-40s %s\n", head.c_str(), c.summary);
    else
      std::fprintf(out, "  %s\n  %-40s %s\n", head.c_str(), "", c.summary);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintHelp(stderr);
    return 2;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp(stdout);
    return 0;
  }
  for (const cli::Command& c : cli::Commands()) {
    if (name == c.name) {
      cli::Args args(argv + 2, argv + argc);
      if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::printf("usage: tavidrel %s %s\n%s\n", c.name, c.usage, c.summary);
        return 0;
      }
      return c.run(args);
    }
  }
  std::fprintf(stderr, "tavidrel: unknown command '%s' (see tavidrel --help)\n", name.c_str());
  return 2;
}
