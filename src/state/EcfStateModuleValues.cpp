// Module-wide values of the state's lifecycle (see EcfStateModuleValues.h).
#include "state/EcfStateModuleValues.h"

#include <cstring>

#include "format/Checksums.h"
#include "platform/ModuleState.h"

u8 g_ReceiptScratch[kReceiptScratchSize];
CommandReplayBuffer g_CommandReplayBuffer;
ReceiptItemLog g_ReceiptItemLog;
CrcBlock988 g_CrcBlock988;
TimeRecord g_TimeRecord;
u32 g_GuillotineTime;
u32 g_GuillotineTimeCrc;
u8 g_OfflineTreatment;
u8 g_UserDataJustInitialized;
u32 g_HeaderTextPieceCount;
u32 g_InterventionElapsed;
u32 g_CommandTableGuardWords[8];

u32 ComputeGuillotineTimeCrc() { return Crc32(&g_GuillotineTime, sizeof g_GuillotineTime); }

namespace {

// The CRC of the times that SetSecond last stamped, remembered with those
// times: the walk stamps the same COO on every command of a document, and
// a different content (any of the four times) is computed afresh.
struct TimesCrcMemo {
  bool known = false;
  u32 times[4] = {};
  u32 crc = 0;
};
TimesCrcMemo g_TimesCrcMemo;

void ResetEcfStateModuleValues() {
  g_TimesCrcMemo = TimesCrcMemo();
  std::memset(g_ReceiptScratch, 0, sizeof g_ReceiptScratch);
  std::memset(static_cast<void*>(&g_CommandReplayBuffer), 0, sizeof g_CommandReplayBuffer);
  g_ReceiptItemLog.Clear();
  g_CrcBlock988.Clear();
  std::memset(&g_TimeRecord, 0, sizeof g_TimeRecord);
  g_GuillotineTime = 0;
  g_GuillotineTimeCrc = 0;
  g_OfflineTreatment = 0;
  g_UserDataJustInitialized = 0;
  g_HeaderTextPieceCount = 0;
  g_InterventionElapsed = 0;
  std::memset(g_CommandTableGuardWords, 0, sizeof g_CommandTableGuardWords);
}

[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetEcfStateModuleValues);

}  // namespace

u8* EcfState::GetReceiptScratch() const { return g_ReceiptScratch; }

// TimeRecord

bool TimeRecord::IsValid() const { return crc == Crc32(times, sizeof times); }

void TimeRecord::RepairBoth(u32 value) {
  if (IsValid()) return;
  times[0] = value;
  times[1] = value;
  crc = Crc32(times, sizeof times);
}

void TimeRecord::SetSecond(u32 value) {
  times[1] = value;
  static_assert(sizeof g_TimesCrcMemo.times == sizeof times);
  if (!g_TimesCrcMemo.known || std::memcmp(g_TimesCrcMemo.times, times, sizeof times) != 0) {
    std::memcpy(g_TimesCrcMemo.times, times, sizeof times);
    g_TimesCrcMemo.crc = Crc32(times, sizeof times);
    g_TimesCrcMemo.known = true;
  }
  crc = g_TimesCrcMemo.crc;
}
