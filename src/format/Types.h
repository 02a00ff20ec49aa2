// Fixed-width integer names and the BOOL convention used throughout the
// library. Stored formats are little-endian; the build refuses a big-endian
// host because every record is read and written in place.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// Internal operations answer TRUE or FALSE as a 32-bit integer, so that a
// result stored in a record keeps its width.
using BOOL = std::int32_t;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

static_assert(std::endian::native == std::endian::little,
              "stored formats are read in place: a little-endian host is required");
static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "unexpected pointer size");
