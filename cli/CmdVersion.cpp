// tavidrel version: the library's file version (TaviVersaoDll).
#include <cstdio>

#include "CliCommand.h"
#include "tavidrel.h"

namespace {

int RunVersion(const cli::Args& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "tavidrel version: takes no arguments\n");
    return 2;
  }
  char out[16] = {};
  int code = TaviVersaoDll(out);
  if (code != 0) return cli::ExportResult("TaviVersaoDll", code, 0, "no version record found");
  std::printf("%s\n", out);
  return 0;
}

}  // namespace

TAVI_CLI_COMMAND("version", "", "print the library's file version (eight digits)", &RunVersion);
