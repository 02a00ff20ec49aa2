// The text areas of the command replay buffer (layout in
// CommandReplayBuffer.h).
#include "state/CommandReplayBuffer.h"

#include <cstring>

void CommandReplayBuffer::AppendText(const char* piece, u16 length) {
  const std::size_t used = strnlen(text, kReplayTextCapacity);
  if (used + length >= kReplayTextLimit) return;
  const std::size_t n = strnlen(piece, length);
  std::memcpy(text + used, piece, n);
  text[used + n] = '\0';
}

u16 CommandReplayBuffer::AppendTextBytes(const u8* data, u16 length) {
  // A fill position beyond the limit (the buffer is plain module memory)
  // counts as a full buffer.
  if (textFill >= kReplayTextLimit) return length;
  const u32 room = kReplayTextLimit - textFill;
  const u16 n = static_cast<u16>(length < room ? length : room);
  std::memcpy(text + textFill, data, n);
  textFill += n;
  return static_cast<u16>(length - n);
}
