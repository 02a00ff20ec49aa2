// The module-wide objects of the emulation (see ModuleObjects.h).
#include "emulation/ModuleObjects.h"

#include <cstring>

#include "format/Checksums.h"
#include "format/DocumentText.h"
#include "format/VirtualPrinter.h"
#include "mfd/MfdSectionWriter.h"
#include "platform/ModuleState.h"

MfEmulationContext g_MfEmulationContext;

static_assert(sizeof(CommandReplayBuffer) == kCommandReplayBufferSize);
CommandReplayBuffer& GetCommandReplayBuffer() { return g_CommandReplayBuffer; }

u32& g_LastCcdCoo = GetCommandReplayBuffer().lastCcdCoo;
EcfTime& g_LastCcdTime = GetCommandReplayBuffer().lastCcdTime;
EcfTime& g_LastCcdEndTime = GetCommandReplayBuffer().lastCcdEndTime;

namespace {

// What HeaderTextBlockIsValid answered since the block was last handed out
// for writing.
enum class Validity { kUnknown, kValid, kInvalid };
Validity g_HeaderTextValidity = Validity::kUnknown;

// A new section restarts the linear form at that section's state.
void RestartLinearEncoder(EcfState* state) { g_MfEmulationContext.linearEncoder.Init(state); }

const bool kHookInstalled = (g_SectionOpenedHook = &RestartLinearEncoder, true);

void ResetModuleObjects() {
  g_SectionOpenedHook = &RestartLinearEncoder;
  g_MfEmulationContext.logger.mfdMemory.Close();
  g_MfEmulationContext.mf.image.Detach();
  std::memset(g_MfEmulationContext.mf.counters, 0, sizeof g_MfEmulationContext.mf.counters);
  g_MfEmulationContext.headerText.Clear();
  g_HeaderTextValidity = Validity::kUnknown;
}

[[maybe_unused]] const bool kRegistered = kHookInstalled && platform::RegisterReset(&ResetModuleObjects);

}  // namespace

// HeaderTextBlock

HeaderTextBlock& GetHeaderTextBlock() {
  g_HeaderTextValidity = Validity::kUnknown;
  return g_MfEmulationContext.headerText;
}

bool HeaderTextBlockIsValid() {
  if (g_HeaderTextValidity == Validity::kUnknown) {
    g_HeaderTextValidity = g_MfEmulationContext.headerText.IsValid() ? Validity::kValid : Validity::kInvalid;
  }
  return g_HeaderTextValidity == Validity::kValid;
}

u32 HeaderTextBlock::ComputeCrc() const {
  const u8* bytes = reinterpret_cast<const u8*>(this) + offsetof(HeaderTextBlock, length);
  return Crc32Bytes(bytes, static_cast<u16>(kHeaderTextCrcSpan));
}

bool HeaderTextBlock::IsValid() const {
  u32 computed = ComputeCrc();
  if (computed == crc) return true;
  // Two results in a row must agree before a mismatch counts; the bound only
  // keeps a failing memory from holding the walk forever.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const u32 again = ComputeCrc();
    if (again == computed) break;
    computed = again;
  }
  return computed == crc;
}

void HeaderTextBlock::Clear() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

// The fiscal logo

void PrintFiscalLogo() { PrintText("\x1B" "4BR\x1B" "5"); }
