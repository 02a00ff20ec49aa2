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
//   g_SectionBackup        the working state of the walks and the storage of
//                          their section reader or writer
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
// SectionBackup: u32, a 4-byte marker ("BACK" while a backup copy of the
// section writer is held), an EcfState, then storage for one section reader
// or writer (room for the larger of the two), in which a section reader is
// constructed at load for the detail-tape walks.
#pragma once

#include <cstddef>
#include <type_traits>

#include "emulation/CommandReplayBuffer.h"
#include "emulation/EcfState.h"
#include "emulation/EcfStateModuleValues.h"
#include "emulation/ParentLogger.h"
#include "format/EcfTime.h"
#include "format/Types.h"
#include "mfd/EmulatedMf.h"
#include "mfd/LinearMfdEncoder.h"
#include "mfd/MfdSectionReader.h"
#include "mfd/MfdSectionWriter.h"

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
// Section backup.

// Room for one section reader or one section writer, whichever is larger.
constexpr std::size_t kSectionCodecStorageSize =
    sizeof(MfdSectionReader) > sizeof(MfdSectionWriter) ? sizeof(MfdSectionReader)
                                                        : sizeof(MfdSectionWriter);
constexpr std::size_t kSectionCodecStorageAlign =
    alignof(MfdSectionReader) > alignof(MfdSectionWriter) ? alignof(MfdSectionReader)
                                                          : alignof(MfdSectionWriter);

struct SectionBackup {
  u32 head;
  char marker[4];   // "BACK" while a backup copy of the section writer is held
  EcfState state;   // the working state of the walks
  // A section reader lives here from load to unload; the walks use it
  // through TakeReader.
  alignas(kSectionCodecStorageAlign) u8 codecStorage[kSectionCodecStorageSize];

  SectionBackup();
  ~SectionBackup();
  SectionBackup(const SectionBackup&) = delete;
  SectionBackup& operator=(const SectionBackup&) = delete;

  // Zeroes head and marker.
  void ClearMarker();
  // ClearMarker, then the working state.
  EcfState* TakeState();
  // ClearMarker, then the section reader in the storage.
  MfdSectionReader* TakeReader();
  // Writes "BACK" into the marker.
  void Mark();
  bool IsMarked() const;
  // The section reader in the storage, without touching the marker.
  MfdSectionReader* Reader();
};
static_assert(offsetof(SectionBackup, head) == 0);
static_assert(offsetof(SectionBackup, marker) == 4);
static_assert(offsetof(SectionBackup, state) == 8);

extern SectionBackup g_SectionBackup;

// ---------------------------------------------------------------------------
// Emulation context.

struct MfEmulationContext {
  EmulatedMf mf;                    // the emulated fiscal memory
  Logger logger;                    // its MfdMemory is the emulation's detail tape
  HeaderTextBlock headerText;       // written by '>' 'B' and 0xC2, printed by the head
  LinearMfdEncoder linearEncoder;   // the linear detail-tape encoder

  // The copy of the counters and totals of the last Z reduction
  // (g_CrcBlock988, kept with the state's module values).
  CrcBlock988& LastReducaoZ() { return g_CrcBlock988; }
  void StoreLastReducaoZ(const EcfState& state) { g_CrcBlock988.CopyLastReducaoZ(state); }
};

extern MfEmulationContext g_MfEmulationContext;

// The header text block of the module (the one in g_MfEmulationContext).
inline HeaderTextBlock& GetHeaderTextBlock() { return g_MfEmulationContext.headerText; }

// ESC '4' "BR" ESC '5' through the virtual printer: the fiscal logo mark of
// the document foot.
void PrintFiscalLogo();
