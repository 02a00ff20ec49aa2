// MakeShopDump: runs a shop-day script live on the emulated printer and
// writes the dump that records it.
//
//   MakeShopDump SCRIPT OUTPUT [--linear]
//
// The script format is described in fixtures/ShopScript.h and in
// samples/README.md. A bad script line is reported with its line number and
// nothing is written (exit 1). Commands the printer refuses are listed on
// standard error with their reply codes and left out of the dump.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "fixtures/ShopScript.h"

int main(int argc, char** argv) {
  // Documents are stamped in local time: UTC makes the dump the same on
  // every machine.
  setenv("TZ", "UTC", 1);
  tzset();
  std::vector<std::string> positional;
  bool linear = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--linear") {
      linear = true;
    } else if (!a.empty() && a[0] == '-') {
      positional.clear();
      break;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) {
    std::fprintf(stderr, "usage: MakeShopDump SCRIPT OUTPUT [--linear]\n");
    return 2;
  }
  std::vector<testsupport::ScriptCommand> commands;
  testsupport::ScriptError bad;
  if (!testsupport::ReadShopScript(positional[0], &commands, &bad)) {
    std::fprintf(stderr, "%s: %s\n", positional[0].c_str(), bad.Text().c_str());
    return 1;
  }
  testsupport::ShopRunOptions options;
  options.form = linear ? testsupport::ShopDumpForm::kLinear : testsupport::ShopDumpForm::kSections;
  testsupport::ShopRunResult result;
  std::string error;
  if (!testsupport::RunShopScript(commands, positional[1], options, &result, &error)) {
    std::fprintf(stderr, "MakeShopDump: %s\n", error.c_str());
    return 1;
  }
  // The first refusals by line, then their count.
  for (std::size_t i = 0; i < result.refusals.size() && i < 5; ++i) {
    std::fprintf(stderr, "%s: line %u: refused with reply %u\n", positional[0].c_str(), result.refusals[i].line,
                 result.refusals[i].reply);
  }
  if (result.refusals.size() > 5) {
    std::fprintf(stderr, "%s: %zu commands refused in all\n", positional[0].c_str(), result.refusals.size());
  }
  std::printf("%s: %u commands, %u accepted, %u Z reductions, %u sections, %u pages%s\n", positional[1].c_str(),
              result.commands, result.accepted, result.reductions, result.sections, result.pages,
              linear ? ", linear form" : "");
  return 0;
}
