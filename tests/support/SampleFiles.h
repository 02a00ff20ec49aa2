// The samples as the tests start from them: a shop script file run live on
// the emulated printer into a dump, and a private copy of a sample dump
// that the build made.
#pragma once

#include <string>

#include "fixtures/ShopScript.h"
#include "fixtures/TempDir.h"

namespace testsupport {

// Reads the script at scriptPath and runs it into dumpPath, then resets the
// module state so that the export under test starts clean. A script that
// does not read or a run that fails fails the running test (with the line
// or the writer's error) and gives false.
bool RunScriptFile(const std::string& scriptPath, const std::string& dumpPath, const ShopRunOptions& options,
                   ShopRunResult* result);

// A copy of folder/name in dir, under the same name; its path. The library
// locks a mapped dump for its reader, and other tests read the same samples
// at the same time, so each test reads its own copy.
std::string CopySampleFile(const TempDir& dir, const std::string& folder, const std::string& name);

}  // namespace testsupport
