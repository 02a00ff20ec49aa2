// The objects that the emulation keeps once per loaded library.
//
//   g_MfEmulationContext   the emulated fiscal memory, the Logger through whose
//                          MfdMemory the emulation's readers work, the header
//                          text block and the linear encoder
//   g_CommandReplayBuffer  the internal command a handler composes and the
//                          document text of the credit/debit voucher commands
//                          (defined with the state's module values; the layout
//                          is CommandReplayBuffer, CommandReplayBuffer.h)
//   g_ReceiptScratch       4,096-byte scratch area of the document in progress
//                          (defined with the state's module values)
//   g_SectionBackup        (mfd/SectionBackup.h) the working state of the
//                          walks and the storage of their section reader
//
// All are built at load and destroyed at unload; every export runs on the
// caller's thread and to its end before the next, so none of them is locked
// and the emulation is not reentrant. platform::ResetModuleState puts each
// back to its load-time value.
//
// HeaderTextBlock (12,296 bytes):
//
//   OFFSET  SIZE    FIELD
//   0       4       crc     CRC-32 of bytes 4..12295
//   4       2       length  text bytes in use (at most 12,290)
//   6       12,290  text    the shop header; its first 192 bytes are the head
//                           of every document while the CRC holds
//
#pragma once

#include <cstddef>
#include <type_traits>

#include "state/CommandReplayBuffer.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "emulation/ParentLogger.h"
#include "format/EcfTime.h"
#include "format/Types.h"
#include "fiscalmemory/EmulatedMf.h"
#include "mfd/LinearMfdEncoder.h"
#include "mfd/SectionBackup.h"

// ---------------------------------------------------------------------------
// Header text block.

constexpr u32 kHeaderTextCapacity = 12290;     // text bytes the block holds
constexpr u32 kHeaderTextPrinted = 192;        // text bytes of a document head
constexpr u32 kHeaderTextCrcSpan = 12292;      // length word and text

struct HeaderTextBlock {
  u32 crc;                        // CRC-32 of length and text
  u16 length;                     // text bytes in use
  u8 text[kHeaderTextCapacity];   // the header text

  u32 ComputeCrc() const;
  // The stored CRC equals ComputeCrc. A mismatch is computed again until two
  // results in a row agree, and that value is compared.
  bool IsValid() const;
  // Zero-fills all 12,296 bytes (the CRC of 12,292 zero bytes is not 0, so a
  // cleared block is not valid).
  void Clear();
};
static_assert(offsetof(HeaderTextBlock, crc) == 0);
static_assert(offsetof(HeaderTextBlock, length) == 4);
static_assert(offsetof(HeaderTextBlock, text) == 6);
static_assert(sizeof(HeaderTextBlock) == 12296);
static_assert(sizeof(HeaderTextBlock) - offsetof(HeaderTextBlock, length) == kHeaderTextCrcSpan);
static_assert(std::is_standard_layout_v<HeaderTextBlock>);
static_assert(std::is_trivially_copyable_v<HeaderTextBlock>);

// The module-wide replay buffer (g_CommandReplayBuffer).
CommandReplayBuffer& GetCommandReplayBuffer();

// The voucher fields of the replay buffer under their module-wide names.
extern u32& g_LastCcdCoo;
extern EcfTime& g_LastCcdTime;
extern EcfTime& g_LastCcdEndTime;

// ---------------------------------------------------------------------------
// Emulation context.

struct MfEmulationContext {
  EmulatedMf mf;                    // the emulated fiscal memory
  Logger logger;                    // its MfdMemory is the emulation's detail tape
  HeaderTextBlock headerText;       // written by '>' 'B' and 0xC2, printed by the head
  LinearMfdEncoder linearEncoder;   // the linear detail-tape encoder; every new section
                                    // restarts it (g_SectionOpenedHook, set at load)

  // The copy of the counters and totals of the last Z reduction
  // (g_CrcBlock988, kept with the state's module values).
  CrcBlock988& LastReducaoZ() { return g_CrcBlock988; }
  void StoreLastReducaoZ(const EcfState& state) { g_CrcBlock988.CopyLastReducaoZ(state); }
};

extern MfEmulationContext g_MfEmulationContext;

// The header text block of the module (the one in g_MfEmulationContext),
// for writing: handing it out forgets its remembered validity, so every
// writer goes through here.
HeaderTextBlock& GetHeaderTextBlock();
// The same block, for reading: its validity stays remembered.
inline const HeaderTextBlock& HeaderText() { return g_MfEmulationContext.headerText; }
// HeaderTextBlock::IsValid of the module's block, computed once after each
// write: every document head asks, and the 12,292-byte CRC would otherwise
// cost more than the rest of a document's replay.
bool HeaderTextBlockIsValid();

// ESC '4' "BR" ESC '5' through the virtual printer: the fiscal logo mark of
// the document foot.
void PrintFiscalLogo();
