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

std::size_t ScannerFrameBuffer::NextHead(std::size_t at, std::size_t end) const {
  // By chance in data bytes such a head is one in 2^64 or so: the 4 bytes of
  // the total and an offset that is one of the section's few.
  for (std::size_t p = at + kSymbolHeadBytes; p + kSymbolHeadBytes <= end; ++p) {
    if (std::memcmp(bytes_.data() + p, bytes_.data() + at, 4) == 0 && ScannerFrameLength(bytes_.data() + p) != 0) {
      return p;
    }
  }
  return 0;
}

void ScannerFrameBuffer::TakeFrames(const Handler& handle, const std::function<bool()>& done) {
  std::size_t at = 0;
  while (count_ - at >= kSymbolHeadBytes && !done()) {
    const std::size_t length = ScannerFrameLength(bytes_.data() + at);
    if (length == 0) {
      handle(Piece::kNoSymbol, bytes_.data() + at, count_ - at);
      at = count_;
      break;
    }
    if (const std::size_t next = NextHead(at, std::min(count_, at + length))) {
      handle(Piece::kBrokenScan, bytes_.data() + at, next - at);
      at = next;
      continue;
    }
    if (count_ - at < length) break;
    handle(Piece::kFrame, bytes_.data() + at, length);
    at += length;
  }
  if (done()) at = count_;
  if (at != 0) Consume(at);
}

void ScannerFrameBuffer::DropAll(const Handler& handle) {
  if (count_ != 0) handle(Piece::kBrokenScan, bytes_.data(), count_);
  Clear();
}
