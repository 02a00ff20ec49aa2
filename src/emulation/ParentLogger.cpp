// The logger base: opening the image and replaying one command.
#include "emulation/ParentLogger.h"

#include <cstring>

#include "emulation/CommandTable.h"
#include "state/EcfState.h"
#include "emulation/ModuleObjects.h"
#include "format/CommandRecord.h"
#include "mfd/MfdPageCursor.h"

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
    // A reader too near the start of the memory holds no entry: 0, which
    // the apply handler's read refuses (instead of a wrapped position).
    const u32 address = mfdMemory.GetReaderByteAddress();
    const u32 position = address >= kHeaderTextBackDistance ? address - kHeaderTextBackDistance : 0;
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

// The stored header text block -----------------------------------------------

namespace {

// The head of the type-7 entry that is read back: flag, type, length
// selector and a 6-bit length (12 bits), then the command bytes.
constexpr u16 kStoredEntryRead = 17;
constexpr u32 kStoredEntryHeadBits = 12;
constexpr u16 kStoredTextLimit = 12289;  // text lengths must be below
constexpr u16 kStoredTextLengthByte = 8;  // command bytes 8..9
constexpr u16 kStoredTextCrcByte = 12;    // command bytes 12..15

// Bits of the entry, least significant first; bits past the bytes read are 0.
class StoredEntryBits {
 public:
  explicit StoredEntryBits(const u8* bytes) : bytes_(bytes) {}
  u32 Take(u32 count) {
    u32 value = 0;
    for (u32 i = 0; i < count; ++i, ++position_) {
      const u32 byte = position_ / 8;
      const u32 bit = byte < kStoredEntryRead ? (bytes_[byte] >> (position_ % 8)) & 1u : 0u;
      value |= bit << i;
    }
    return value;
  }
  u32 Consumed() const { return position_; }

 private:
  const u8* bytes_;
  u32 position_ = 0;
};

}  // namespace

bool CParentLogger::ReadStoredCommand(u32 position, HeaderTextBlock* out) {
  // The position must name written data of a section: not 0, not inside the
  // identification sectors, not beyond the writer.
  if (position == 0 || position < kMfdFirstDataPage * kMfdPageBytes ||
      position > mfdMemory.GetWriterAddress()) {
    return false;
  }
  u8 entry[kStoredEntryRead] = {};
  u16 read = 0;
  if (mfdMemory.ReadBack(entry, position, kStoredEntryRead, &read) != kMfdReadOk) return false;

  StoredEntryBits bits(entry);
  bits.Take(1 + 3 + 2);  // direct-entry flag, type, length selector
  const u32 length = bits.Take(6);
  CommandRecord command;
  for (u32 i = 0; i <= length; ++i) command.command[1 + i] = static_cast<u8>(bits.Take(8));
  const u32 entrySize = (bits.Consumed() + 7) / 8;
  static_assert(kStoredEntryHeadBits + 64 * 8 <= 8u * CommandRecord::kCommandCapacity);

  // The command must carry the text's length and CRC.
  if (length < kStoredTextCrcByte + 4) return false;
  u16 textLength = 0;
  std::memcpy(&textLength, command.command + kStoredTextLengthByte, sizeof textLength);
  if (textLength >= kStoredTextLimit) return false;
  if (mfdMemory.ReadBack(out->text, position + entrySize, textLength, &read) != kMfdReadOk ||
      read < textLength) {
    return false;
  }
  out->length = textLength;
  out->crc = out->ComputeCrc();
  u32 expected = 0;
  std::memcpy(&expected, command.command + kStoredTextCrcByte, sizeof expected);
  return out->crc == expected;
}
