// Command frames of the printer link (FiscalCmd.h).
#include "link/FiscalCmd.h"

#include <cstring>

void CFiscalCmd::Reset() {
  std::memset(buffer_, 0, sizeof buffer_);
  length_ = 3;
}

BOOL CFiscalCmd::Append(const u8* bytes, u32 n) {
  if (n == 0) return TRUE;
  // The 2 reserves room for the checksum: after Reset, 64 - 2 - 3 leaves 59 bytes.
  if (bytes == nullptr || n > kFrameBytes - 2 - length_) return FALSE;
  std::memcpy(buffer_ + length_, bytes, n);
  length_ += n;
  return TRUE;
}

// Call once per Reset, after the last Append: n comes from length_, which grows by 2 here, so a
// second call would count the checksum as command bytes.
void CFiscalCmd::Finish() {
  const u32 n = length_ - 3;
  u32 sum = 0;
  for (u32 i = 0; i < n; ++i) sum += buffer_[3 + i];
  const u32 frameLength = n + 2;
  buffer_[0] = kStx;
  buffer_[1] = static_cast<u8>(frameLength & 0xFF);
  buffer_[2] = static_cast<u8>(frameLength >> 8);
  buffer_[3 + n] = static_cast<u8>(sum & 0xFF);
  buffer_[4 + n] = static_cast<u8>((sum >> 8) & 0xFF);
  length_ += 2;
}
