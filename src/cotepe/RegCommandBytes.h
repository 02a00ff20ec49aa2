// Reading the bytes of a replayed command as the register collectors name
// them: byte n of the record (12 the ESC, 13 the code, parameters from 14).
// Every position the collectors read is a fixed one well inside the 1,024
// command bytes that a record always holds, so no read leaves the record;
// the internal commands (176 to 178) are read through their structs.
#pragma once

#include "format/CommandRecord.h"
#include "format/Int96.h"
#include "format/Types.h"

namespace cotepe {

inline constexpr u16 kRecordCommandStart = 12;

// Record byte n (12 .. 1035).
inline const u8* At(const CommandRecord* record, u16 n) { return record->command + (n - kRecordCommandStart); }
inline const char* TextAt(const CommandRecord* record, u16 n) {
  return reinterpret_cast<const char*>(At(record, n));
}

// count decimal digits at byte n, an amount in cents, in the four-decimal
// scale.
inline Int96 CentsAt(const CommandRecord* record, u16 n, u16 count) {
  Int96 v(0);
  v.ParseDigitsTimes100(TextAt(record, n), count);
  return v;
}

inline u8 Upper(u8 c) { return c >= 'a' && c <= 'z' ? static_cast<u8>(c - 'a' + 'A') : c; }

}  // namespace cotepe
