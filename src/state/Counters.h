// Counters of the emulated printer.
//
// The printer counts documents and operations in fields of fixed width: the
// six-digit counters (COO, GNF, GRG, CCF and the other u32 counters) go from
// 999,999 back to 0, the four-digit ones (the u16 counters: CRO, CRZ, CDC,
// the day counters) from 9,999 back to 0. A value already past the top,
// which only a damaged state can hold, also goes back to 0.
#pragma once

#include "format/Types.h"

constexpr u32 kSixDigitCounterTop = 999999;
constexpr u16 kFourDigitCounterTop = 9999;

// The value that follows `value` on a six-digit counter.
constexpr u32 NextSixDigitCount(u32 value) {
  return value >= kSixDigitCounterTop ? 0 : value + 1;
}

// The value that follows `value` on a four-digit counter.
constexpr u16 NextFourDigitCount(u16 value) {
  return value >= kFourDigitCounterTop ? u16{0} : static_cast<u16>(value + 1);
}

// Steps a counter in place and gives its new value.
inline u32 IncrementSixDigitCounter(u32& counter) { return counter = NextSixDigitCount(counter); }
inline u16 IncrementFourDigitCounter(u16& counter) { return counter = NextFourDigitCount(counter); }
