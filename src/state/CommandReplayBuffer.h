// The layout of the module's command replay buffer: the internal command
// that a handler composes and replays in place of the bytes it received,
// the fields of the last credit/debit voucher and the document text that
// command 0x43 collects.
//
// CommandReplayBuffer (20,680 bytes, zero-filled by EcfState::ClearDay):
//
//   OFFSET  SIZE    FIELD
//   0       184     internalCommand   InternalCommandRecord (below)
//   184     4       lastCcdCoo        COO of the last credit/debit voucher
//   188     4       lastCcdTime       its time
//   192     4       lastCcdEndTime    its end time, stored by the document foot
//   196     20,480  text              the document text of command 0x43
//   20676   4       textFill          bytes of text in use (AppendTextBytes)
//
// InternalCommandRecord (184 bytes): ESC, the code (176..179), two bytes,
// from byte 4 a PaymentRecord, then the command's own fields.
#pragma once

#include <cstddef>
#include <type_traits>

#include "state/EcfState.h"
#include "format/EcfTime.h"
#include "format/Types.h"

struct InternalCommandRecord {
  u8 esc;                 // 0x1B
  u8 code;                // 176..179
  u8 reserved[2];
  PaymentRecord payment;  // method, COO, amounts
  u8 fields[148];         // the command's own fields
};
static_assert(offsetof(InternalCommandRecord, esc) == 0);
static_assert(offsetof(InternalCommandRecord, code) == 1);
static_assert(offsetof(InternalCommandRecord, reserved) == 2);
static_assert(offsetof(InternalCommandRecord, payment) == 4);
static_assert(offsetof(InternalCommandRecord, fields) == 36);
static_assert(sizeof(InternalCommandRecord) == 184);

constexpr u32 kReplayTextCapacity = 20480;  // bytes of the document text area
constexpr u32 kReplayTextLimit = 20479;     // the text stays below this many bytes

struct CommandReplayBuffer {
  InternalCommandRecord internalCommand;
  u32 lastCcdCoo;                 // COO of the last credit/debit voucher
  EcfTime lastCcdTime;            // its time
  EcfTime lastCcdEndTime;         // its end time; 0 until a foot stores it
  char text[kReplayTextCapacity]; // document text of command 0x43
  u32 textFill;                   // bytes in use for AppendTextBytes

  // Appends the first length bytes of text (up to a zero byte among them) as
  // a zero-terminated string behind the zero-terminated document text, unless
  // the current length plus length would reach 20,479 (then nothing).
  void AppendText(const char* text, u16 length);
  // Copies at the fill position as much of data as fits below 20,479 bytes,
  // advances the fill position and answers the bytes that did not fit.
  u16 AppendTextBytes(const u8* data, u16 length);
};
static_assert(offsetof(CommandReplayBuffer, internalCommand) == 0);
static_assert(offsetof(CommandReplayBuffer, lastCcdCoo) == 184);
static_assert(offsetof(CommandReplayBuffer, lastCcdTime) == 188);
static_assert(offsetof(CommandReplayBuffer, lastCcdEndTime) == 192);
static_assert(offsetof(CommandReplayBuffer, text) == 196);
static_assert(offsetof(CommandReplayBuffer, textFill) == 20676);
static_assert(sizeof(CommandReplayBuffer) == 20680);
static_assert(std::is_standard_layout_v<CommandReplayBuffer>);
static_assert(std::is_trivially_copyable_v<CommandReplayBuffer>);
