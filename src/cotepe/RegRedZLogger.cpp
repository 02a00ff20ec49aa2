// CRedZRegLogger: the register logger of dumps whose header blocks are
// damaged. The command stream is read in its linear form from the mapped
// image (CRedZLogger::BeginStream), every command replayed on a fresh state
// in the collecting replay mode and handed to the collectors:
//   - a receipt cancellation (14) is preceded by a made-up start of closing
//     (177), so that the collectors close the receipt before cancelling it;
//   - an item sale (176) without a unit gets "UN" and is applied without
//     validation;
//   - after a Z reduction the state keeps the user number of the stream's
//     start;
//   - the collecting mode (2) keeps a Z reduction's day until the
//     collectors have read it; the walk then clears it, as the reduction's
//     render would.
#include <cstring>
#include <memory>
#include <new>

#include "cotepe/RegLogger.h"
#include "cotepe/RegManager.h"
#include "format/CommandRecord.h"
#include "format/ModuleGlobals.h"
#include "mfd/LinearMfdDecoder.h"
#include "state/EcfState.h"

namespace {

constexpr u8 kReducaoZ = 5;
constexpr u8 kCancelReceipt = 14;
constexpr u8 kItemSale = 176;
constexpr u8 kStartClosing = 177;
constexpr std::size_t kUnitAt = 280;  // the two unit characters of an item sale
constexpr u16 kCollectingMode = 2;  // a Z reduction leaves its day for the collectors

}  // namespace

int CRedZRegLogger::ProcessByDate(EcfTime, EcfTime) {
  Walk();
  return 0;
}
int CRedZRegLogger::ProcessByRange(u8, u32, u32) {
  Walk();
  return 0;
}
int CRedZRegLogger::ProcessAll() {
  Walk();
  return 0;
}

void CRedZRegLogger::Walk() {
  collected_ = 0;
  std::unique_ptr<EcfState> state(new (std::nothrow) EcfState());
  std::unique_ptr<CommandRecord> record(new (std::nothrow) CommandRecord());
  std::unique_ptr<LinearMfdDecoder> decoder(new (std::nothrow) LinearMfdDecoder());
  if (!state || !record || !decoder) return;
  pending.nonFiscalOpen = 0;
  if (!BeginStream(state.get(), decoder.get(), record.get())) return;
  const u16 startUser = state->GetUserNumber();
  state->SetReplayMode(kCollectingMode);
  if (state->daylightSaving == 0) state->daylightSaving = ' ';
  state->checksum = state->ComputeChecksum();

  while (decoder->NextCommand(record.get())) {
    g_ItemThirdAmount = 1;
    const u8 code = record->command[1];
    const u16 keptMode = state->replayMode;
    if (code == kCancelReceipt) {
      std::unique_ptr<CommandRecord> closing(new (std::nothrow) CommandRecord());
      if (closing) {
        closing->command[0] = 27;
        closing->command[1] = kStartClosing;
        state->ApplyCommand(closing.get());
        ProcessCommand(closing.get(), state.get());
      }
    }
    if (code == kItemSale && record->command[kUnitAt] == 0 && record->command[kUnitAt + 1] == 0) {
      record->command[kUnitAt] = 'U';
      record->command[kUnitAt + 1] = 'N';
      state->ApplyCommand(record.get());
    } else {
      state->ValidateCommand(record.get());
      state->ApplyCommand(record.get());
    }
    state->SetReplayMode(keptMode);
    if (code == kReducaoZ) state->identification.mfCounterHead[10] = startUser;
    ProcessCommand(record.get(), state.get());
    // In the collecting mode a Z reduction leaves its day for the
    // collectors, and the render that would clear it does not run here:
    // the next day starts empty once they have read it.
    if (code == kReducaoZ) state->ClearDay(record->documentTime);
  }
  FillIdentity(identity, &userNumber, *state);
}

bool CRedZRegLogger::ProcessCommand(CommandRecord* record, EcfState* state) {
  DispatchRegisterCommand(g_RegManager, kLinearFormRules, pending, record, state, false);
  ++collected_;
  return true;
}
