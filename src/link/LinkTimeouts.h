// The time limits of the printer link, in milliseconds of the monotonic
// clock.
//
// The defaults are the printer's own: a command reply byte within 3 s, the
// end of a transfer 7 s after its short block, 180 whole seconds of silence.
// Every value can be changed in the settings file (section [Link], keys as
// below), and tests set them directly, so that a faulty transfer ends in
// milliseconds instead of minutes.
//
//   key                  default  use
//   ReadIntervalMs       10       a gap after a byte that ends a read (the
//                                 chunks of a text reply)
//   PacketByteMs         100      per byte while the rest of a data packet
//                                 arrives; a packet that stalls longer is
//                                 dropped
//   CloseDrainMs         1000     Close waits this long for queued output
//   WriteMs              1000     writing a frame or an acknowledgement
//   ReplyByteMs          3000     each byte of a reply
//   TextChunkMs          500      each chunk of a text reply after the first
//   StatusByteMs         1000     a status byte of a text reply read alone
//   ShortBlockEndMs      7000     a transfer ends this long after its short
//                                 block (repeats are still answered)
//   SilenceLimitMs       181000   a transfer fails after this long without a
//                                 packet (more than 180 whole seconds)
//   ProgressMarkMs       1000     a progress mark at most this often
//   AckByteGapMs         1        the pause after each byte of an
//                                 acknowledgement (about one clock tick)
#pragma once

#include "format/Types.h"

struct LinkTimeouts {
  u32 readIntervalMs = 10;
  u32 packetByteMs = 100;
  u32 closeDrainMs = 1000;
  u32 writeMs = 1000;
  u32 replyByteMs = 3000;
  u32 textChunkMs = 500;
  u32 statusByteMs = 1000;
  u32 shortBlockEndMs = 7000;
  u32 silenceLimitMs = 181000;
  u32 progressMarkMs = 1000;
  u32 ackByteGapMs = 1;

  // The defaults above, replaced by the values of the settings file.
  static LinkTimeouts FromSettings();
};
