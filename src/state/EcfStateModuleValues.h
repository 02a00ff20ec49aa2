// Module-wide values that the state's lifecycle reads and resets.
//
//   g_ReceiptScratch          4,096-byte scratch area of the document in
//                             progress (cleared by EcfState::ClearDay)
//   g_CommandReplayBuffer     20,680-byte replay buffer of the internal
//                             commands (cleared by EcfState::ClearDay)
//   g_ReceiptItemLog          packed items of the open receipt
//   g_CrcBlock988             copy of the last Z reduction (cleared by
//                             EcfState::RestartState)
//   g_TimeRecord              time record of the detail-tape walk (cleared by
//                             EcfState::Initialize)
//   g_GuillotineTime          guillotine time (repaired to 10 by
//                             EcfState::ResetSession when its CRC-32,
//                             g_GuillotineTimeCrc, does not match)
//   g_OfflineTreatment        1 while OFFLINE treatment is on
//   g_UserDataJustInitialized set when the detail-tape memory was initialised
//   g_HeaderTextPieceCount    header-text pieces received so far
//   g_InterventionElapsed     seconds of operation elapsed when technical
//                             intervention was entered
//   g_CommandTableGuardWords  eight guard words written by SetGuardWords
//
// All start as zeros and return to zeros with platform::ResetModuleState.
#pragma once

#include "state/CommandReplayBuffer.h"
#include "state/EcfState.h"
#include "format/Types.h"

constexpr u32 kReceiptScratchSize = 4096;
constexpr u32 kCommandReplayBufferSize = 20680;
constexpr u32 kDefaultGuillotineTime = 10;
constexpr u32 kGuardWordValue = 123456;

extern u8 g_ReceiptScratch[kReceiptScratchSize];
extern CommandReplayBuffer g_CommandReplayBuffer;
extern ReceiptItemLog g_ReceiptItemLog;
extern CrcBlock988 g_CrcBlock988;
extern TimeRecord g_TimeRecord;
extern u32 g_GuillotineTime;
extern u32 g_GuillotineTimeCrc;
extern u8 g_OfflineTreatment;
extern u8 g_UserDataJustInitialized;
extern u32 g_HeaderTextPieceCount;
extern u32 g_InterventionElapsed;
extern u32 g_CommandTableGuardWords[8];

// The CRC-32 of the four bytes of g_GuillotineTime.
u32 ComputeGuillotineTimeCrc();
