// Helpers of the emulation tests: amounts written as decimal text, 128-bit
// views of amounts, and a bit-by-bit CRC-32 that does not share code with
// the library's table-driven one.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "state/EcfState.h"
#include "format/Int96.h"

namespace emutest {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

// "12.34" -> 123400 (four implied decimals); a leading '-' negates.
inline Int96 M(const char* text) {
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  long long whole = 0;
  long long fraction = 0;
  int decimals = 0;
  bool afterPoint = false;
  for (; *text; ++text) {
    if (*text == '.') {
      afterPoint = true;
    } else if (afterPoint) {
      if (decimals < 4) {
        fraction = fraction * 10 + (*text - '0');
        ++decimals;
      }
    } else {
      whole = whole * 10 + (*text - '0');
    }
  }
  for (; decimals < 4; ++decimals) fraction *= 10;
  long long raw = whole * 10000 + fraction;
  return Int96(negative ? -raw : raw);
}

inline i128 Wide(const Int96& v) {
  // Sign-extend the 96-bit value.
  u128 u = (static_cast<u128>(v.w[2]) << 64) |
                        (static_cast<u128>(v.w[1]) << 32) | v.w[0];
  if (v.w[2] & 0x80000000u) u |= ~((static_cast<u128>(1) << 96) - 1);
  return static_cast<i128>(u);
}

inline Int96 FromWide(i128 value) {
  const u128 u = static_cast<u128>(value);
  return Int96::FromWords(static_cast<u32>(u), static_cast<u32>(u >> 32), static_cast<u32>(u >> 64));
}

inline std::string Text(const Int96& v) {
  char out[Int96::kTextSize];
  return v.ToText(out);
}

// CRC-32/ISO-HDLC, one bit at a time.
inline uint32_t BitwiseCrc32(const void* data, std::size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// A zeroed state on the heap, so that AddressSanitizer sees any access
// beyond its 19,416 bytes.
inline std::unique_ptr<EcfState> NewState() { return std::make_unique<EcfState>(); }

inline u8* Bytes(EcfState& s) { return reinterpret_cast<u8*>(&s); }

}  // namespace emutest
