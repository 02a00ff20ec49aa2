// One printer command as the detail-tape decoders deliver it and as the
// emulated printer validates, applies and renders it.
//
// Stored layout (1,060 bytes, little-endian, no implicit padding):
//
//   OFFSET  SIZE  FIELD         MEANING
//   0       2     length        command bytes counted from the ESC at 12
//                               (2 = ESC and code only)
//   2       2     reserved0     not used; zero
//   4       4     time          when the printer executed the command
//   8       4     documentTime  time printed at the document foot; 0 = unset
//   12      1024  command       ESC (0x1B), code, parameters from byte 14;
//                               for code '>' (0x3E) byte 14 is the extended
//                               code and parameters start at 15
//   1036    1     extra1        carried with the record
//   1037    2     extra2        carried with the record
//   1039    1     reserved1     not used; keeps result 4-aligned
//   1040    4     result        reply of the last validation (0 accepted)
//   1044    4     extra3        carried with the record
//   1048    12    extra4        carried with the record
//
// Worked example: the X reading (ESC 6) recorded at 15/06/2009 14:30:05 is
//   02 00 | 00 00 | ED 5A 36 4A | 00 00 00 00 | 1B 06 00 ...
// (length 2, time 1,245,076,205, document time unset).
//
// Codes 0xB0..0xCF in byte 13 are internal commands that the decoders make
// for recorded events; they never come from a host. When a command changes
// the fiscal-memory counters, the emulation appends the 22-byte counter head
// of the printer state after the command bytes and adds 22 to the length.
#pragma once

#include <cstddef>
#include <type_traits>

#include "format/EcfTime.h"
#include "format/Types.h"

struct CommandRecord {
  static constexpr std::size_t kCommandCapacity = 1024;

  u16 length;                  // command bytes from the ESC at command[0]
  u8 reserved0[2];             // not used; zero
  EcfTime time;                // when the printer executed the command
  EcfTime documentTime;        // document foot time; 0 until set
  u8 command[kCommandCapacity];  // ESC, code, parameters
  u8 extra1;                   // carried and copied with the record
  u8 extra2[2];                // carried and copied with the record
  u8 reserved1;                // not used; aligns result
  u32 result;                  // reply code of the last validation
  u32 extra3;                  // carried and copied with the record
  u32 extra4[3];               // carried and copied with the record

  // All 1,060 bytes zero.
  CommandRecord();
  // Copies every field, all 1,024 command bytes whatever the length.
  CommandRecord(const CommandRecord&) = default;
  CommandRecord& operator=(const CommandRecord&) = default;

  // When the document time is still 0 (unset), it becomes the given date and
  // time; otherwise nothing changes. A null pointer changes nothing.
  void SetTimeIfUnset(const PackedDateTime* dateTime);
};

static_assert(std::is_standard_layout_v<CommandRecord>);
static_assert(std::is_trivially_copyable_v<CommandRecord>);
static_assert(sizeof(EcfTime) == 4);
static_assert(sizeof(CommandRecord) == 1060);
static_assert(offsetof(CommandRecord, length) == 0);
static_assert(offsetof(CommandRecord, reserved0) == 2);
static_assert(offsetof(CommandRecord, time) == 4);
static_assert(offsetof(CommandRecord, documentTime) == 8);
static_assert(offsetof(CommandRecord, command) == 12);
static_assert(offsetof(CommandRecord, extra1) == 1036);
static_assert(offsetof(CommandRecord, extra2) == 1037);
static_assert(offsetof(CommandRecord, reserved1) == 1039);
static_assert(offsetof(CommandRecord, result) == 1040);
static_assert(offsetof(CommandRecord, extra3) == 1044);
static_assert(offsetof(CommandRecord, extra4) == 1048);
static_assert(offsetof(CommandRecord, result) % 4 == 0 && offsetof(CommandRecord, extra3) % 4 == 0 &&
              offsetof(CommandRecord, extra4) % 4 == 0 && offsetof(CommandRecord, time) % 4 == 0);
