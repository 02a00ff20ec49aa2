// Fuzz target of the scanner's frame buffer (the frames of a serial scanner
// taken from the bytes of its port). The input is a script: its first two
// bytes give a section's size, then each pair of bytes (op, arg) appends the
// frame of symbol arg, half of it, or arg bytes of the input itself, or runs
// the reader's drop of a broken scan. Bytes go into the buffer as the port
// would give them (no more than there is room for) and every piece taken
// goes through the section's check. The buffer must never hold more than
// its capacity, and after every pass less than one frame and 7 bytes, so that a
// reading never stalls; every symbol kept has the length of its index.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pdf417/Pdf417Frames.h"
#include "pdf417/Pdf417Scanner.h"
#include "pdf417/Pdf417Section.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<u8> Frame(u32 total, u32 index) {
  const u32 data = SymbolDataBytes(total, index);
  std::vector<u8> f(kSymbolHeadBytes + data + kScannerFrameTailBytes, 0);
  const u32 offset = index * kSymbolDataBytes;
  std::memcpy(f.data(), &total, 4);
  std::memcpy(f.data() + 4, &offset, 4);
  for (u32 i = 0; i < data; ++i) f[8 + i] = static_cast<u8>(offset + i);
  f[f.size() - 2] = '\r';
  f[f.size() - 1] = '\n';
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const u32 total = 1 + (static_cast<u32>(data[0]) | static_cast<u32>(data[1]) << 8) % 4000;
  const u32 n = SymbolCountForTotal(total);
  ScannerFrameBuffer buffer(kScannerBufferBytes);
  SymbolSection section;
  const auto handle = [&](ScannerFrameBuffer::Piece piece, const u8* bytes, std::size_t length) {
    SymbolPiece s;
    if (piece == ScannerFrameBuffer::Piece::kFrame) {
      Require(SymbolFromScannerFrame(bytes, length, &s));
    } else {
      s.bytes.assign(bytes, bytes + length);
    }
    if (section.Add(s) == PieceVerdict::kKept) {
      Require(s.bytes.size() == kSymbolHeadBytes + SymbolDataBytes(section.Total(), SymbolIndex(s)));
    }
  };
  const auto done = [&] { return section.Complete(); };
  std::vector<u8> pending;
  const auto flush = [&] {
    std::size_t at = 0;
    while (at < pending.size()) {
      const std::size_t take = std::min(buffer.Room(), pending.size() - at);
      Require(take != 0);   // TakeFrames always makes room again
      std::memcpy(buffer.Free(), pending.data() + at, take);
      buffer.Added(take);
      at += take;
      Require(buffer.Count() <= kScannerBufferBytes);
      buffer.TakeFrames(handle, done);
      Require(done() || buffer.Count() < 2 * kSymbolHeadBytes + kSymbolDataBytes + kScannerFrameTailBytes - 1);
    }
    pending.clear();
  };
  for (std::size_t i = 2; i + 1 < size; i += 2) {
    const u8 op = data[i] % 4;
    const u8 arg = data[i + 1];
    if (op == 0 || op == 1) {
      std::vector<u8> f = Frame(total, arg % n);
      if (op == 1) f.resize(f.size() / 2);
      pending.insert(pending.end(), f.begin(), f.end());
    } else if (op == 2) {
      const std::size_t from = i + 2;
      const std::size_t count = std::min<std::size_t>(arg, size - std::min(size, from));
      pending.insert(pending.end(), data + from, data + from + count);
    } else {
      flush();
      buffer.DropAll(handle, done);
      Require(buffer.Count() == 0);
    }
  }
  flush();
  return 0;
}
