/*
 * Defines the module-wide values as zero and registers one function that returns them all to zero.
 */
#include "format/ModuleGlobals.h"

#include <cstring>

#include "platform/ModuleState.h"

char g_CurrentDumpModel[21] = {};
u32 g_MfdStatus = 0;
u8 g_ItemThirdAmount = 0;
i32 g_SnapshotLengthBase = 0;
i32 g_SnapshotLengthProbe = 0;
u8 g_SnapshotLengthGuessed = 0;
u8 g_MfUnavailable = 0;
u8 g_SectionSearch = 0;

namespace {
void ResetModuleGlobals() {
  std::memset(g_CurrentDumpModel, 0, sizeof g_CurrentDumpModel);
  g_MfdStatus = 0;
  g_ItemThirdAmount = 0;
  g_SnapshotLengthBase = 0;
  g_SnapshotLengthProbe = 0;
  g_SnapshotLengthGuessed = 0;
  g_MfUnavailable = 0;
  g_SectionSearch = 0;
}
// Initialising this constant performs the registration. A global added above also needs its line
// in ResetModuleGlobals.
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetModuleGlobals);
}  // namespace
