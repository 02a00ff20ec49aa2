// Fuzz targets of the three decoders of the detail-tape sections. Each
// decodes outside bytes into an exactly sized buffer: any overrun is caught
// by the sanitizers, and every call must end with a status, never a crash.
//
// The first input byte chooses the output capacity (so small capacities,
// where the bounds matter, are reached often); the rest is the coded data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "coders/CoderStatus.h"
#include "coders/HuffmanCoder.h"
#include "coders/LzwCoder.h"
#include "coders/RleCoder.h"

namespace {

template <typename Coder>
int DecodeWith(const std::uint8_t* data, std::size_t size, std::size_t capacityScale) {
  if (size == 0) return 0;
  const std::size_t capacity = 1 + static_cast<std::size_t>(data[0]) * capacityScale;
  const std::size_t inLength = size - 1 > 0xFFFF ? 0xFFFF : size - 1;
  std::vector<u8> in(data + 1, data + 1 + inLength);
  std::vector<u8> out(capacity > 0xFFFF ? 0xFFFF : capacity);
  u16 produced = 0;
  Coder coder;
  const CoderStatus status =
      coder.DecodeBlock(in.data(), static_cast<u16>(in.size()), out.data(),
                        static_cast<u16>(out.size()), &produced);
  if (produced > out.size()) __builtin_trap();
  (void)status;
  return 0;
}

}  // namespace

#if defined(TAVI_FUZZ_RLE)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return DecodeWith<RleCoder>(data, size, 64);
}
#elif defined(TAVI_FUZZ_HUFFMAN)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return DecodeWith<HuffmanCoder>(data, size, 16);
}
#elif defined(TAVI_FUZZ_LZW)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return DecodeWith<LzwCoder>(data, size, 16);
}
#else
#error "define one of TAVI_FUZZ_RLE, TAVI_FUZZ_HUFFMAN, TAVI_FUZZ_LZW"
#endif
