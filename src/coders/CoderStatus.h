// The one result type of the detail-tape decoders.
//
// Every decoder of outside bytes (run-length, adaptive Huffman, LZW) offers
// the same block call
//
//   CoderStatus DecodeBlock(const u8* in, u16 inLength,
//                           u8* out, u16 capacity, u16* produced);
//
// which reads at most inLength bytes of in, writes at most capacity bytes of
// out and sets *produced to the bytes written (also on failure: the output
// then holds that many decoded bytes). The section reader, the snapshot
// restore and the dictionary commands use it and turn a status other than Ok
// into their own result codes.
#pragma once

#include "format/Types.h"

enum class CoderStatus : u8 {
  Ok = 0,        // the coded data ended where it should and fitted the output
  Truncated,     // the input ended before the coded data did
  Corrupt,       // a code, escape or count that the encoders never write
  OutputFull,    // the data would produce more than the caller's capacity
  TrailingData,  // a whole unread byte or more after the end of the data
};

constexpr const char* CoderStatusText(CoderStatus status) {
  switch (status) {
    case CoderStatus::Ok: return "ok";
    case CoderStatus::Truncated: return "truncated coded data";
    case CoderStatus::Corrupt: return "invalid coded data";
    case CoderStatus::OutputFull: return "decoded data too large for its buffer";
    case CoderStatus::TrailingData: return "unread bytes after the coded data";
  }
  return "unknown";
}
