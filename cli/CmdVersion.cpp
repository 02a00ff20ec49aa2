// tavidrel version: the library's file version (TaviVersaoDll).
#include <cstdio>

#include "CliCommand.h"
#include "tavidrel.h"

namespace {

// Asks the library for its version text and prints it as one line, or reports a failure when the
// code is not zero.
int RunVersion(const cli::Call& call) {
  // Eight digits and the terminating zero take 9 of the 16 bytes.
  char out[16] = {};
  const int code = TaviVersaoDll(out);
  if (code != 0) return cli::Result(call, code, 0, "the library holds no version record");
  std::printf("%s\n", out);
  return cli::kExitOk;
}

}  // namespace

TAVI_CLI_COMMAND({"version", "", 0, 0, "print the library's file version (eight digits)", {},
                  "The eight digits are the major, minor, build and revision numbers, two each.\n"
                  "tavidrel --version prints the program's version beside it.\n",
                  &RunVersion});
