/*
 * Keeps the dump geometry in three file-local variables, which the setters overwrite unchecked and
 * independently, so readers get whatever was stored last. A function restoring all three defaults
 * is registered with the platform module.
 */
#include "format/DumpGeometry.h"

#include "platform/ModuleState.h"

namespace {

u32 g_MfImageSize = kDefaultMfImageSize;
u32 g_MfTailAreaOffset = 0;
u16 g_MfExtraReducaoZSlots = 0;

void ResetDumpGeometry() {
  g_MfImageSize = kDefaultMfImageSize;
  g_MfTailAreaOffset = 0;
  g_MfExtraReducaoZSlots = 0;
}

// Exists for its initializer, which registers the reset during static initialization.
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetDumpGeometry);

}  // namespace

u32 GetMfImageSize() { return g_MfImageSize; }
void SetMfImageSize(u32 size) { g_MfImageSize = size; }
u32 GetMfTailAreaOffset() { return g_MfTailAreaOffset; }
void SetMfTailAreaOffset(u32 offset) { g_MfTailAreaOffset = offset; }
i16 GetMfExtraReducaoZSlots() { return static_cast<i16>(g_MfExtraReducaoZSlots); }
void SetMfExtraReducaoZSlots(u16 count) { g_MfExtraReducaoZSlots = count; }
