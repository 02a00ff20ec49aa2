/*
 * Prepares sample dumps for tests, either by running a shop script or by copying a file byte for
 * byte.
 */
#include "support/SampleFiles.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ModuleState.h"

namespace testsupport {

bool RunScriptFile(const std::string& scriptPath, const std::string& dumpPath, const ShopRunOptions& options,
                   ShopRunResult* result) {
  std::vector<ScriptCommand> commands;
  ScriptError bad;
  const bool read = ReadShopScript(scriptPath, &commands, &bad);
  EXPECT_TRUE(read) << scriptPath << ": " << bad.Text();
  std::string error;
  // The run is skipped when reading failed, so ran is then false and error stays empty.
  const bool ran = read && RunShopScript(commands, dumpPath, options, result, &error);
  // Passes after a failed read, which was already reported above.
  EXPECT_TRUE(!read || ran) << error;
  platform::ResetModuleState();
  return ran;
}

std::string CopySampleFile(const TempDir& dir, const std::string& folder, const std::string& name) {
  const std::string copy = dir.File(name);
  WriteFileBytes(copy, ReadFileBytes(folder + "/" + name));
  return copy;
}

}  // namespace testsupport
