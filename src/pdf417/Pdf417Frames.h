// The receive buffer of the scanner reader and the frames taken from it.
//
// Bytes from the port are added behind those already held; TakeFrames then
// hands over, from the front, every piece it can tell apart:
//
//   kFrame      a whole frame: 8 + the data of its index (in its own
//               section, from its head) + 2 bytes
//   kBrokenScan the bytes before the head of another frame of the same
//               section (same total, an offset that names a symbol) that
//               begins inside a frame's length, up to its last byte: a
//               scan that broke off (a frame whose two tail bytes were
//               lost is one, and the frame after it is read from its head)
//   kNoSymbol   everything held, when the head at the front names no symbol
//               (total 0, an offset off the 668 grid, an index past its
//               section): no frame length can be known, so the stream is
//               taken up again with the next scan
//
// Bytes that do not yet make a whole frame stay for the next TakeFrames, and
// so does a whole frame while a head may begin in its last 6 bytes whose 8
// bytes have not all come yet (see NextHead). DropAll takes what is held as if no byte
// were to follow (the reader does so when no byte came for a while): whole
// frames as frames, the rest as a broken scan. The buffer never holds more
// than its capacity: a caller adds at most Room() bytes, and after
// TakeFrames less than one frame and 7 bytes (at most 684 bytes) is left,
// so room is always made again.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "format/Types.h"

class ScannerFrameBuffer {
 public:
  enum class Piece { kFrame, kBrokenScan, kNoSymbol };
  using Handler = std::function<void(Piece piece, const u8* bytes, std::size_t length)>;

  explicit ScannerFrameBuffer(std::size_t capacity);

  // Where the next bytes go, and how many fit.
  u8* Free() { return bytes_.data() + count_; }
  std::size_t Room() const { return bytes_.size() - count_; }
  // n bytes were written at Free() (n <= Room()).
  void Added(std::size_t n);
  std::size_t Count() const { return count_; }

  // Hands over the pieces at the front (see the file head) until no whole
  // one is left or done() says the section is complete; once it is, the
  // rest is dropped.
  void TakeFrames(const Handler& handle, const std::function<bool()>& done);
  // Hands over what is held, no more bytes expected (see the file head),
  // and empties the buffer.
  void DropAll(const Handler& handle, const std::function<bool()>& done);
  void Clear();

 private:
  // Where the head of another frame of the section of the frame at `at`
  // begins before end; 0 when nowhere. *unsure (when given) becomes true
  // when a head may begin where its 8 bytes have not all come yet (at
  // least two of them here, and the total's).
  std::size_t NextHead(std::size_t at, std::size_t end, bool* unsure) const;
  void Take(const Handler& handle, const std::function<bool()>& done, bool final);
  void Consume(std::size_t n);

  std::vector<u8> bytes_;
  std::size_t count_ = 0;
};
