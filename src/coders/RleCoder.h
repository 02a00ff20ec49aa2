// RleCoder: run-length coding with the escape byte 0xFE.
//
// It codes the printer-state snapshot of every section, the packages of the
// command stream and the data of the dictionary commands; the download
// protocol expands the printer's run-length coded blocks with it, and the
// unpacking of signed files too.
//
// Format:
//
//   coded bytes             decodes to
//   b (any byte but 0xFE)   b once
//   FE FE                   FE once
//   FE n b   (n 1..253)     n + 1 copies of b
//   FE 00 lo hi b           (hi x 256 + lo) + 1 copies of b
//
//   41 41 41           -> FE 02 41
//   254 x 41           -> FE FD 41
//   255 x 41           -> FE 00 FE 00 41
//   300 x 41           -> FE 00 2B 01 41
//   FE                 -> FE FE
//   FE FE              -> FE 01 FE
//
// With maxRun 65,535 the coded form of n bytes, flush included, is at most
// 1.5 x n bytes rounded up (an isolated FE costs two bytes, and two FE in a
// row already form a run): the snapshot work buffer of 29,124 bytes is
// 1.5 x 19,416.
//
// The decoder is resumable: it stops when its output is full or its input
// piece is used up (copies of a run still pending are produced first), and
// goes on from the state reached (mid-escape included)
// at the next call with new input, a new output or a reset output. It never
// writes beyond the capacity of its output: with no room left it writes
// nothing and answers false. DecodeBlock is the one-shot form that also
// reports data that would not fit and data that ends mid-escape.
//
// The encoder writes into the output after what is there. With a capacity of
// 0 (callers that only encode) it relies on the bound above and stops at the
// 65,535 bytes that the output position can count; with a capacity it stops
// there. A write that does not fit is dropped whole and raises the overflow
// flag, which Encode and Flush report as false.
#pragma once

#include <type_traits>

#include "format/Types.h"
#include "coders/CoderStatus.h"

// How many of the first limit bytes of data equal value, counted from the
// start up to the first other byte.
u16 CountRun(const u8* data, u8 value, u16 limit);

class RleCoder {
 public:
  static constexpr u8 kEscape = 0xFE;

  // Encoder states.
  static constexpr u16 kEncodeIdle = 0;     // no pending run
  static constexpr u16 kEncodePending = 1;  // a run is pending
  // Decoder states.
  static constexpr u16 kDecodePlain = 0;      // plain bytes
  static constexpr u16 kDecodeEscape = 1;     // after an escape byte
  static constexpr u16 kDecodeCountLow = 2;   // low byte of a long count next
  static constexpr u16 kDecodeCountHigh = 3;  // high byte of a long count next
  static constexpr u16 kDecodeRunByte = 4;    // the run byte next
  static constexpr u16 kDecodeCopies = 5;     // copies of the run byte pending

  RleCoder() = default;

  // Output buffer and capacity; output position 0, state 0.
  void SetOutput(u8* buffer, u16 capacity);
  // Coded input; input position 0. The decoder state is kept, so coded data
  // may arrive in pieces.
  void SetInput(const u8* data, u16 length);

  // Codes length bytes after what the output holds; the last run stays
  // pending until the next byte or Flush. False once a write did not fit.
  bool Encode(const u8* data, u16 length, u16 maxRun);
  // Writes the pending run and returns to state 0.
  bool Flush();

  // False at once when the input is used up and no copies are pending, or
  // when the output has no room (after the reset that resetOutput asks for);
  // otherwise decodes until the input is used up or the output is full and
  // gives true.
  bool Decode(bool resetOutput);

  // One-shot decoding of a whole coded block into out. Ok when the block
  // decodes to at most capacity bytes and ends on a whole sequence;
  // OutputFull when it would give more (out then holds the first capacity
  // bytes); Truncated when it ends inside an escape sequence. Resets the
  // coder first and leaves it idle.
  CoderStatus DecodeBlock(const u8* in, u16 inLength, u8* out, u16 capacity, u16* produced);

  // The decoder state around a new output: the download protocol keeps a
  // run or escape that one packet leaves open for the next. RestoreState
  // refuses values that are not a decoder state.
  u16 GetState() const { return state_; }
  bool RestoreState(u16 state);

  u8* Output() const { return output_; }
  u16 OutputPosition() const { return outputPosition_; }
  u16 OutputCapacity() const { return outputCapacity_; }
  u16 InputPosition() const { return inputPosition_; }
  u16 InputLength() const { return inputLength_; }
  bool InputUsedUp() const { return inputPosition_ >= inputLength_; }
  // Copies of a run still to be produced (decoder state 5).
  u16 PendingCopies() const { return state_ == kDecodeCopies ? runCount_ : 0; }
  // The decoder stands between sequences: nothing pending, no open escape.
  bool IsIdle() const { return state_ == kDecodePlain; }
  bool Overflowed() const { return overflow_ != 0; }

 private:
  bool Put(const u8* bytes, u16 count);
  bool PutRun(u8 value, u16 count);

  u8* output_ = nullptr;       // output buffer
  u16 outputPosition_ = 0;     // bytes written into the output
  u16 state_ = 0;              // encoder or decoder state (above)
  u8 runByte_ = 0;             // byte of the pending run
  u16 runCount_ = 0;           // repetitions beyond the first (encoder), copies still to produce (decoder)
  const u8* input_ = nullptr;  // coded input (decoder)
  u16 inputLength_ = 0;        // bytes of input
  u16 inputPosition_ = 0;      // bytes of input consumed
  u16 outputCapacity_ = 0;     // bytes the output may hold
  u8 overflow_ = 0;            // 1 once an encoder write did not fit
};

// Section readers and writers copy their coders whole (backups, take-over).
static_assert(std::is_trivially_copyable_v<RleCoder>);
