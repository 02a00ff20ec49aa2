// The complemented view of the fiscal-memory image; see MfImage.h.
#include "fiscalmemory/MfImage.h"

#include <algorithm>
#include <cstdio>

#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "platform/MessageBox.h"

void MfImage::Attach() {
  // Dropping the old view first means an early return leaves no image instead of a stale pointer.
  Detach();
  if (!g_DumpFile.IsOpen() || g_DumpFile.GetView() == nullptr) return;
  const u64 limit = std::min<u64>(GetMfImageSize(), g_DumpFile.GetSize64());
  stored_ = static_cast<const u8*>(g_DumpFile.GetView());
  length_ = static_cast<u32>(limit);
}

void MfImage::AttachBytes(const u8* stored, u32 length) {
  stored_ = stored;
  length_ = stored != nullptr ? length : 0;
}

void MfImage::Detach() {
  stored_ = nullptr;
  length_ = 0;
}

void MfImage::ReadByte(u32 offset, u8* out) const {
  *out = Contains(offset, 1) ? static_cast<u8>(~stored_[offset]) : 0;
}

void MfImage::ReadBytes(u32 offset, u8* out, u16 length) const {
  for (u32 i = 0; i < length; ++i) {
    // The sum is 64-bit so it cannot wrap: offset 0xFFFFFFFF with i = 1 gives 0x100000000, outside
    // the view, where 32 bits would give 0 and read the first byte.
    const u64 at = static_cast<u64>(offset) + i;
    out[i] = (at < length_ && stored_ != nullptr) ? static_cast<u8>(~stored_[at]) : 0xFF;
  }
}

bool MfImage::WriteByte(u32 offset, u8 /*value*/) const {
  char text[160];
  std::snprintf(text, sizeof text,
                "OPERAÇÃO NÃO PERMITIDA:\nHouve tentativa de gravação na Memória Fiscal em "
                "emulação.\nOffset de destino: %05Xh",
                static_cast<unsigned>(offset));
  platform::MessageBox(text, "Atenção", platform::MB_OK | platform::MB_ICONERROR);
  return false;
}

bool MfImage::WriteBytes(u32 offset, const u8* data, u16 length, u16* written) const {
  u16 count = 0;
  bool ok = true;
  // Stopping at the first refusal keeps a call to one message box however long the data is; length
  // 0 skips the loop, shows no box and gives true.
  for (u16 i = 0; i < length; ++i) {
    if (!WriteByte(offset + i, data[i])) {
      ok = false;
      break;
    }
    ++count;
  }
  if (written != nullptr) *written = count;
  return ok;
}
