#include "pdf417/Pdf417Frames.h"

#include <algorithm>
#include <cstring>

#include "pdf417/Pdf417Section.h"

ScannerFrameBuffer::ScannerFrameBuffer(std::size_t capacity) : bytes_(capacity, 0) {}

void ScannerFrameBuffer::Added(std::size_t n) { count_ += std::min(n, Room()); }

void ScannerFrameBuffer::Clear() {
  std::fill(bytes_.begin(), bytes_.end(), 0);
  count_ = 0;
}

void ScannerFrameBuffer::Consume(std::size_t n) {
  std::memmove(bytes_.data(), bytes_.data() + n, count_ - n);
  count_ -= n;
  std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(count_), bytes_.end(), 0);
}

std::size_t ScannerFrameBuffer::NextHead(std::size_t at, std::size_t end, bool* unsure) const {
  // By chance in data bytes such a head is one in 2^64 or so: the 4 bytes of
  // the total and an offset that is one of the section's few. A head may
  // begin up to the frame's last byte (a frame that lost its two tail bytes
  // is followed at once by the next one). One whose 8 bytes have not all
  // come yet may still be a head when at least two of them are here and
  // are the total's first bytes (a whole frame at the end of the bytes
  // held looks like that only for a total that ends in its tail bytes).
  const u8* total = bytes_.data() + at;
  for (std::size_t p = at + kSymbolHeadBytes; p < end && p < count_; ++p) {
    const u8* head = bytes_.data() + p;
    if (p + kSymbolHeadBytes > count_) {
      const std::size_t known = std::min<std::size_t>(count_ - p, 4);
      if (unsure != nullptr && known >= kScannerFrameTailBytes && std::memcmp(head, total, known) == 0) {
        *unsure = true;
      }
      continue;
    }
    if (std::memcmp(head, total, 4) == 0 && ScannerFrameLength(head) != 0) return p;
  }
  return 0;
}

void ScannerFrameBuffer::TakeFrames(const Handler& handle, const std::function<bool()>& done) {
  Take(handle, done, false);
}

void ScannerFrameBuffer::Take(const Handler& handle, const std::function<bool()>& done, bool final) {
  std::size_t at = 0;
  while (count_ - at >= kSymbolHeadBytes && !done()) {
    const std::size_t length = ScannerFrameLength(bytes_.data() + at);
    if (length == 0) {
      handle(Piece::kNoSymbol, bytes_.data() + at, count_ - at);
      at = count_;
      break;
    }
    // No more bytes come after a final pass: a head not yet whole is none.
    bool unsure = false;
    if (const std::size_t next = NextHead(at, at + length, final ? nullptr : &unsure)) {
      handle(Piece::kBrokenScan, bytes_.data() + at, next - at);
      at = next;
      continue;
    }
    if (count_ - at < length || unsure) break;
    handle(Piece::kFrame, bytes_.data() + at, length);
    at += length;
  }
  if (done()) at = count_;
  if (final && at < count_) {
    handle(Piece::kBrokenScan, bytes_.data() + at, count_ - at);
    at = count_;
  }
  if (at != 0) Consume(at);
}

void ScannerFrameBuffer::DropAll(const Handler& handle, const std::function<bool()>& done) {
  Take(handle, done, true);
  Clear();
}
