// Counters of the emulated printer.
//
// The printer counts documents and operations in fields of fixed width: a
// step of a six-digit counter (COO, GNF, GRG, CCF and the other u32
// counters) whose result is 999,999 gives 0, so that they run 0..999,998; a
// step of a four-digit one (the u16 counters: CRO, CRZ, CDC, the day
// counters) whose result is 9,999 gives 0 (0..9,998). A value already at or
// past the top, which only a damaged state can hold, also goes to 0.
#pragma once

#include "format/Types.h"

constexpr u32 kSixDigitCounterTop = 999999;
constexpr u16 kFourDigitCounterTop = 9999;

// The value that follows `value` on a six-digit counter.
constexpr u32 NextSixDigitCount(u32 value) {
  return value >= kSixDigitCounterTop - 1 ? 0 : value + 1;
}

// The value that follows `value` on a four-digit counter.
constexpr u16 NextFourDigitCount(u16 value) {
  return value >= kFourDigitCounterTop - 1 ? u16{0} : static_cast<u16>(value + 1);
}

// Steps a counter in place and gives its new value.
inline u32 IncrementSixDigitCounter(u32& counter) { return counter = NextSixDigitCount(counter); }
inline u16 IncrementFourDigitCounter(u16& counter) { return counter = NextFourDigitCount(counter); }
