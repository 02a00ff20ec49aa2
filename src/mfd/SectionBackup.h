// The section backup (g_SectionBackup): the working state of the detail-tape
// walks and the storage of their section reader or writer.
//
// SectionBackup: u32, a 4-byte marker ("BACK" while a backup copy of the
// section writer is held), an EcfState, then storage for one section reader
// or writer (room for the larger of the two), in which a section reader is
// constructed at load for the detail-tape walks. Built at load, destroyed at
// unload; platform::ResetModuleState puts it back to its load-time value.
#pragma once

#include <cstddef>

#include "format/Types.h"
#include "mfd/MfdSectionReader.h"
#include "mfd/MfdSectionWriter.h"
#include "state/EcfState.h"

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
