// The logger base: opening the image and replaying one command.
#include "emulation/ParentLogger.h"

#include <cstring>

#include "emulation/CommandTable.h"
#include "state/EcfState.h"
#include "emulation/ModuleObjects.h"
#include "format/CommandRecord.h"

namespace {

constexpr u32 kLoggerOpenMode = 2;
constexpr u8 kHeaderTextCommand = 0xC2;
// The recorded header text block starts this many bytes before the reader
// position at which its command was read.
constexpr u32 kHeaderTextBackDistance = 24;
constexpr int kHeaderTextPositionByte = 4;  // command bytes 4..7, record byte 16

}  // namespace

u32 CParentLogger::OpenMfd() {
  // Links the memory's working section writer to the memory (a walk that
  // meets the MFD-initialisation command opens a new section with it), then
  // opens the memory over the current dump.
  mfdMemory.GetWorkingWriter().SetMemory(&mfdMemory);
  return mfdMemory.Open(kLoggerOpenMode);
}

bool CParentLogger::RecordNothing(CommandRecord* /*record*/, EcfState* /*state*/) { return true; }


bool CParentLogger::ExecuteCommand(CommandRecord* record, EcfState* state) {
  if (record->command[1] >= kCommandTableRows) return false;

  const u32 reply = state->ValidateCommand(record);
  record->result = reply;
  if (reply != kReplyAccepted && reply != kReplyAcceptedToo) return false;

  // A validator may have rewritten the record into an internal command:
  // the code is read again.
  const bool headerText = record->command[1] == kHeaderTextCommand;
  if (headerText) {
    const u32 position = mfdMemory.GetReaderByteAddress() - kHeaderTextBackDistance;
    std::memcpy(&record->command[kHeaderTextPositionByte], &position, sizeof position);
  }

  state->ApplyCommand(record);

  if (headerText) {
    // The apply handler read the header text through the emulation
    // context's memory; the logger reads on from where that read ended.
    // The context normally borrows this logger's own view (the drivers copy
    // the logger's head into it), which taking the head back keeps open.
    mfdMemory.CopyHeadFrom(g_MfEmulationContext.logger.mfdMemory);
  }

  return state->VerifyTotals(0);
}


int Logger::ProcessByDate(EcfTime /*start*/, EcfTime /*end*/) { return 0; }

int Logger::ProcessByRange(u8 /*kind*/, u32 /*first*/, u32 /*last*/) { return 0; }

int Logger::ProcessAll() { return 0; }

void Logger::Close() {}
