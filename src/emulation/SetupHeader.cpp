// The shop header: the short cliché in the state (03), the long header text
// loaded in pieces ('>' 'A'), confirmed ('>' 'B') and replayed from the
// detail tape (internal 0xC2), and the one-time print of the taxpayer header
// (77): validate and apply (the renders are in SetupHeaderRender.cpp).
//
//   code     parameters (record bytes)
//   03       14.. up to three lines of text (a line ends after LF, after a 0
//            byte or after 48 bytes)
//   '>' 'A'  15 piece number (1 = first), 16 number of the last piece,
//            17.. the data, length - 5 bytes
//   '>' 'B'  15, 16 the check value: CRC-16/KERMIT = byte 15 + 255 x byte 16
//   C2       16..19 the detail-tape position of the stored header text block
//
// The header has two forms: clicheText (186 bytes, zero-terminated) and the
// module-wide HeaderTextBlock (CRC-guarded), which the document heads print
// while it is valid. 03 clears the block; '>' 'B' and 0xC2 fill it.
#include <cstring>

#include "emulation/ModuleObjects.h"
#include "emulation/SetupCommon.h"
#include "format/Checksums.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"

namespace {

constexpr u32 kReplyWrongLength = 3;
constexpr u16 kClicheMaxLength = 188;
constexpr u32 kClicheLines = 3;
constexpr u32 kClicheLineWidth = 48;
constexpr u8 kEsc = 0x1B;
constexpr std::size_t kClicheKept = sizeof(EcfState::clicheText) - 1;  // room for the zero
constexpr u32 kLoadLimit = 12481;  // loaded + length - 3 must stay below

// The cliché text of record byte 14 on, as lines: the reply for the first
// line that shows nothing (149, 150, 151), or 0.
u32 CheckClicheLines(const u8* text, u32 size) {
  u32 at = 0;
  for (u32 line = 0; line < kClicheLines; ++line) {
    bool visible = false;
    u32 taken = 0;
    while (at < size && taken < kClicheLineWidth) {
      const u8 c = text[at++];
      ++taken;
      if (c == '\n' || c == 0) break;
      if (c == kEsc) {
        // The byte after ESC, and the parameter of ESC '-', print nothing.
        if (at < size && taken < kClicheLineWidth) {
          const u8 selector = text[at++];
          ++taken;
          if (selector == '-' && at < size && taken < kClicheLineWidth) {
            ++at;
            ++taken;
          }
        }
        continue;
      }
      if (c > ' ') visible = true;
    }
    if (!visible) return 149 + line;
  }
  return 0;
}

u32 LoadedBytes() { return g_HeaderTextBuffer.present ? g_HeaderTextBuffer.loaded : 0; }

}  // namespace

// 03 -------------------------------------------------------------------------

u32 EcfState::ValidateProgramCliche(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  if (replayMode != 0) return 0;
  if (record->length > kClicheMaxLength) return kReplyWrongLength;
  return CheckClicheLines(RecordByte(record, 14), RecordSpan(record, 14));
}

bool EcfState::ApplyProgramCliche(CommandRecord* record) {
  const u8* text = RecordByte(record, 14);
  const std::size_t size = RecordSpan(record, 14);
  std::memset(clicheText, 0, sizeof clicheText);
  for (std::size_t i = 0; i < size && i < kClicheKept; ++i) {
    if (text[i] == 0xFF || text[i] == 0) break;
    clicheText[i] = static_cast<char>(text[i]);
  }
  headerTextPosition = 0;
  GetHeaderTextBlock().Clear();
  return true;
}

// 77 -------------------------------------------------------------------------

u32 EcfState::ValidatePrintTaxpayerHeader(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  return taxpayerDataPrinted ? 188 : 0;
}

bool EcfState::ApplyPrintTaxpayerHeader(CommandRecord* /*record*/) {
  taxpayerDataPrinted = 1;
  return true;
}

// '>' 'A' ----------------------------------------------------------------------

u32 EcfState::ValidateLoadHeaderBlock(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  if (record->length < 5) return kReplyWrongLength;  // no room for the piece numbers
  const u8 piece = *RecordByte(record, 15);
  if (static_cast<u32>(piece) - 1u != g_HeaderTextPieceCount) return 210;
  // The first piece starts a new buffer: an earlier load does not count.
  const u32 loaded = piece == 1 ? 0 : LoadedBytes();
  if (loaded + record->length - 3u >= kLoadLimit) return 211;
  return 0;
}

bool EcfState::ApplyLoadHeaderBlock(CommandRecord* record) {
  if (record->length < 5) return false;
  HeaderTextBuffer& buffer = g_HeaderTextBuffer;
  const u32 size = RecordSpan(record, 17);  // length - 5, inside the record
  const u8* data = RecordByte(record, 17);
  if (*RecordByte(record, 15) == 1) {
    std::memset(buffer.bytes, 0, sizeof buffer.bytes);
    buffer.present = true;
    buffer.loaded = 0;
  }
  if (buffer.present) {
    const u32 room = buffer.loaded < kHeaderTextBufferSize ? kHeaderTextBufferSize - buffer.loaded : 0;
    const u32 copied = size < room ? size : room;
    std::memcpy(buffer.bytes + buffer.loaded, data, copied);
    buffer.loaded += copied;
  }
  ++g_HeaderTextPieceCount;
  return true;
}

// '>' 'B' ----------------------------------------------------------------------

u32 EcfState::ValidateConfirmHeaderBlock(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  const u32 loaded = LoadedBytes();
  if (loaded == 0 || g_HeaderTextPieceCount == 0) return 212;
  const u16 crc = Crc16Kermit(g_HeaderTextBuffer.bytes, loaded);
  const u16 check = static_cast<u16>(*RecordByte(record, 15) + *RecordByte(record, 16) * 255);
  return crc == check ? 0 : 213;
}

bool EcfState::ApplyConfirmHeaderBlock(CommandRecord* /*record*/) {
  const u32 loaded = LoadedBytes();
  // The cliché takes the first 186 loaded bytes; what was not loaded is 0.
  std::memset(clicheText, 0, sizeof clicheText);
  std::memcpy(clicheText, g_HeaderTextBuffer.bytes, loaded < sizeof clicheText ? loaded : sizeof clicheText);
  HeaderTextBlock& block = GetHeaderTextBlock();
  block.Clear();
  const u32 kept = loaded < kHeaderTextCapacity ? loaded : kHeaderTextCapacity;
  std::memcpy(block.text, g_HeaderTextBuffer.bytes, kept);
  block.length = static_cast<u16>(kept);
  block.crc = block.ComputeCrc();
  headerTextPosition = g_MfEmulationContext.logger.mfdMemory.GetWriterAddress();
  return true;
}

// C2 -------------------------------------------------------------------------

bool EcfState::ApplyClicheConfirmed(CommandRecord* record) {
  if (replayMode == 0) return true;
  HeaderTextBlock& block = GetHeaderTextBlock();
  block.Clear();
  u32 position = 0;
  std::memcpy(&position, RecordByte(record, 16), sizeof position);
  if (!g_MfEmulationContext.logger.ReadStoredCommand(position, &block)) return false;
  headerTextPosition = position;
  std::memcpy(clicheText, block.text, sizeof clicheText);
  return true;
}
