// The module-wide objects of the set-up commands (SetupCommon.h), the access
// codes and the outcome of a fiscal-memory write.
#include "emulation/SetupCommon.h"

#include <cstring>
#include <string>

#include "format/Checksums.h"
#include "format/ModelFeatures.h"
#include "format/VirtualPrinter.h"
#include "state/EcfState.h"
#include "emulation/ModuleObjects.h"
#include "platform/ModuleState.h"
#include "platform/Settings.h"

// Holds the objects that the set-up commands share, the pending taxpayer data and the header text,
// with the function that resets both, and the helpers for access codes, blank fields, model
// features and failed fiscal-memory writes. The objects are global, so what one command leaves in
// them is seen by the next until something clears them.
PendingUserData g_PendingUserData;
HeaderTextBuffer g_HeaderTextBuffer;

namespace {

constexpr u32 kWriteFailed = 4;
constexpr u32 kWriteFailedBadSlot = 5;

void ResetSetupValues() {
  g_PendingUserData.Clear();
  g_HeaderTextBuffer.present = false;
  g_HeaderTextBuffer.loaded = 0;
  std::memset(g_HeaderTextBuffer.bytes, 0, sizeof g_HeaderTextBuffer.bytes);
}

[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetSetupValues);

// The setting, used only when it has exactly the code's length.
bool MatchesCode(const u8* code, const char* key, const char* def) {
  std::string value = platform::GetSetting("Emulation", key, def);
  const std::size_t length = std::strlen(def);
  // A setting of any other length gives way to the default, so the comparison reads exactly length
  // bytes on both sides.
  if (value.size() != length) value = def;
  return std::memcmp(code, value.data(), length) == 0;
}

}  // namespace

void PrintLineFeeds(u32 count) {
  for (u32 i = 0; i < count; ++i) PrintToDocument("\n");
}

EmulatedMf& EmulationFiscalMemory() { return g_MfEmulationContext.mf; }

// Only spaces count as blank: a zero-filled field is not blank, while a size of 0 is.
bool IsBlankField(const char* field, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (field[i] != ' ') return false;
  }
  return true;
}

bool CurrentModelHas(const EcfState& state, const char* feature) {
  static const char kDumpModel[] = "                    ";  // 20 blanks: the dump's model
  // The extra byte stays zero and ends the firmware text, which is copied at its full size.
  char firmware[sizeof state.firmwareVersion + 1] = {};
  std::memcpy(firmware, state.firmwareVersion, sizeof state.firmwareVersion);
  return ModelHasFeature(feature, kDumpModel, firmware);
}

void PendingUserData::Clear() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

u32 PendingUserData::ComputeCrc() const {
  // Skips the leading bytes that hold crc itself, so crc must stay the first member.
  const u8* bytes = reinterpret_cast<const u8*>(this) + sizeof crc;
  return Crc32Bytes(bytes, static_cast<u16>(sizeof *this - sizeof crc));
}

bool MatchesCompactItemLinesCode(const u8* code8) {
  return MatchesCode(code8, "CompactItemLinesCode", kDefaultCompactItemLinesCode);
}

bool MatchesGuardedModeCode(const u8* code4) {
  return MatchesCode(code4, "GuardedModeCode", kDefaultGuardedModeCode);
}

bool EcfState::MfWriteSucceeded(u32 status) {
  if (status != kWriteFailed && status != kWriteFailedBadSlot) return true;
  mfWriteFailed = 1;
  PrintMfWriteErrorBox();
  return false;
}
