// Inputs shared by the coder tests: seeded random data of two kinds, a
// naive bit list to check bit order against, a mutation helper and the
// exact-capacity block decode.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "format/Types.h"
#include "coders/CoderStatus.h"

namespace codertest {

enum class DataKind { Incompressible, Compressible };

// Incompressible: uniform random bytes. Compressible: runs of 1 to 300
// bytes from a small alphabet that includes the run-length escape byte, with
// repeated words in between, as snapshots and receipt texts look.
inline std::vector<u8> MakeData(DataKind kind, size_t size, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> data;
  data.reserve(size);
  if (kind == DataKind::Incompressible) {
    while (data.size() < size) data.push_back(static_cast<u8>(rng()));
    return data;
  }
  static const u8 kAlphabet[] = {0x00, 0x20, 0x41, 0x42, 0x43, 0x30, 0x31, 0xFE, 0xFF, 0x0A};
  static const char* kWords[] = {"COCA COLA 2L ", "ARROZ TIPO 1 ", "UN ", "T01 ", "0000000000000"};
  while (data.size() < size) {
    const u32 pick = rng() % 4;
    if (pick == 0) {
      const char* word = kWords[rng() % 5];
      for (const char* p = word; *p && data.size() < size; ++p) data.push_back(static_cast<u8>(*p));
    } else {
      const u8 value = kAlphabet[rng() % sizeof(kAlphabet)];
      const u32 run = pick == 1 ? 1 + rng() % 300 : 1 + rng() % 3;
      for (u32 i = 0; i < run && data.size() < size; ++i) data.push_back(value);
    }
  }
  return data;
}

// Flips, overwrites or clears count random bytes of a copy.
inline std::vector<u8> Mutate(const std::vector<u8>& in, u32 seed, int count) {
  std::vector<u8> out = in;
  if (out.empty()) return out;
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    const size_t at = rng() % out.size();
    switch (rng() % 3) {
      case 0: out[at] = static_cast<u8>(out[at] ^ (1u << (rng() % 8))); break;
      case 1: out[at] = static_cast<u8>(rng()); break;
      default: out[at] = 0; break;
    }
  }
  return out;
}

// Decodes in with coder.DecodeBlock into an output of exactly `capacity`
// bytes from an input of exactly its length, so that a read or write past
// either is an ASan error; out keeps the bytes produced.
template <typename Coder>
CoderStatus DecodeExact(Coder& coder, const std::vector<u8>& in, size_t capacity,
                        std::vector<u8>* out) {
  out->assign(capacity, 0);
  u16 produced = 0;
  const CoderStatus status = coder.DecodeBlock(in.data(), static_cast<u16>(in.size()), out->data(),
                                               static_cast<u16>(capacity), &produced);
  EXPECT_LE(produced, capacity);
  out->resize(produced);
  return status;
}

}  // namespace codertest
