// The section backup of the detail-tape walks (see SectionBackup.h).
#include "mfd/SectionBackup.h"

#include <cstring>
#include <new>

#include "platform/ModuleState.h"

SectionBackup g_SectionBackup;

namespace {

// The state is zeroed as raw bytes, while the reader is not destroyed and rebuilt: it stays
// constructed in the storage and gets null arguments through Init.
void ResetSectionBackup() {
  g_SectionBackup.ClearMarker();
  std::memset(static_cast<void*>(&g_SectionBackup.state), 0, sizeof g_SectionBackup.state);
  g_SectionBackup.Reader()->Init(nullptr, nullptr);
}

[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetSectionBackup);

}  // namespace

SectionBackup::SectionBackup() : head(0), marker{}, state() {
  // Built in place in raw bytes, so no destructor runs for it by itself; ~SectionBackup must call
  // it.
  new (codecStorage) MfdSectionReader();
}

SectionBackup::~SectionBackup() { Reader()->~MfdSectionReader(); }

MfdSectionReader* SectionBackup::Reader() {
  return std::launder(reinterpret_cast<MfdSectionReader*>(codecStorage));
}

void SectionBackup::ClearMarker() {
  head = 0;
  std::memset(marker, 0, sizeof marker);
}

EcfState* SectionBackup::TakeState() {
  ClearMarker();
  return &state;
}

MfdSectionReader* SectionBackup::TakeReader() {
  ClearMarker();
  return Reader();
}

// Copies four characters without the terminator, so the marker is no C string and must be compared
// by length, as IsMarked does.
void SectionBackup::Mark() { std::memcpy(marker, "BACK", sizeof marker); }

bool SectionBackup::IsMarked() const { return std::memcmp(marker, "BACK", sizeof marker) == 0; }
