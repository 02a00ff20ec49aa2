// A shop script file run live on the emulated printer into a dump, as the
// sample tests start: the script is read, run with the caller's options,
// and the module state is reset after the run so that the export under test
// starts clean.
#pragma once

#include <string>

#include "fixtures/ShopScript.h"

namespace testsupport {

// Reads the script at scriptPath and runs it into dumpPath. A script that
// does not read or a run that fails fails the running test (with the line
// or the writer's error) and gives false.
bool RunScriptFile(const std::string& scriptPath, const std::string& dumpPath, const ShopRunOptions& options,
                   ShopRunResult* result);

}  // namespace testsupport
