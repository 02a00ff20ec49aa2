// Decode throughput of the detail-tape coders, in decoded bytes per second.
// Inputs are seeded: snapshot-like runs for the run-length coder, receipt-like
// text for the Huffman and LZW coders.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "coders/HuffmanCoder.h"
#include "coders/LzwCoder.h"
#include "coders/RleCoder.h"

namespace {

using Bytes = std::vector<u8>;

// Runs of zeros and repeated bytes between short literal stretches, as the
// printer state looks.
Bytes SnapshotLike(size_t size) {
  std::mt19937 rng(7);
  Bytes data;
  while (data.size() < size) {
    const u32 pick = rng() % 3;
    // Pick 0 gives 1 to 200 zeros, pick 1 gives 1 to 4 copies of one byte, and pick 2 gives 1 to 4
    // bytes drawn separately.
    const size_t run = pick == 0 ? 1 + rng() % 200 : 1 + rng() % 4;
    // Pick 2 draws a value here too and leaves it unused. Skipping that draw would shift the
    // sequence and change the benchmark's input.
    const u8 value = pick == 0 ? 0 : static_cast<u8>(rng());
    // The size test cuts the last run short, so the result has exactly the size asked for.
    for (size_t i = 0; i < run && data.size() < size; ++i) data.push_back(pick == 2 ? static_cast<u8>(rng()) : value);
  }
  return data;
}

Bytes TextLike(size_t size) {
  static const char* kWords[] = {"COCA COLA 2L ", "ARROZ TIPO 1 5KG ", "UN ", "T18,00% ", "DINHEIRO ", "TOTAL R$ ",
                                 "7891000100103 ", "CUPOM FISCAL "};
  std::mt19937 rng(9);
  Bytes data;
  while (data.size() < size) {
    // The modulus must equal the number of entries in kWords. The last word may be cut in the
    // middle.
    for (const char* p = kWords[rng() % 8]; *p && data.size() < size; ++p) data.push_back(static_cast<u8>(*p));
  }
  return data;
}

void BM_RleDecode(benchmark::State& state) {
  const Bytes data = SnapshotLike(19416);
  // Half as much again plus 8 bytes leaves room for data that grows when coded: 29132 bytes for
  // 19416.
  Bytes coded(data.size() * 3 / 2 + 8);
  RleCoder encoder;
  encoder.SetOutput(coded.data(), 0);
  encoder.Encode(data.data(), static_cast<u16>(data.size()), 65535);
  encoder.Flush();
  // The position is read after the flush, so the decoder gets the complete coded block and none of
  // the spare room.
  coded.resize(encoder.OutputPosition());
  Bytes out(data.size());
  RleCoder decoder;
  for (auto _ : state) {
    u16 produced = 0;
    decoder.DecodeBlock(coded.data(), static_cast<u16>(coded.size()), out.data(), static_cast<u16>(out.size()),
                        &produced);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_RleDecode);

void BM_HuffmanDecode(benchmark::State& state) {
  const Bytes data = TextLike(static_cast<size_t>(state.range(0)));
  // The coder takes its lengths as u16, hence the cap. For 648 bytes the room is 3245; for 19416
  // it would be 97085, which the cast would wrap to 31549, so it stops at 65535.
  Bytes coded(std::min<size_t>(5 * data.size() + 5, 0xFFFF));
  HuffmanCoder encoder;
  // Compress runs before the resize, so it still sees the full buffer, which is then cut to the
  // length it returned.
  coded.resize(encoder.Compress(data.data(), static_cast<u16>(data.size()), coded.data(),
                                static_cast<u16>(coded.size())));
  Bytes out(data.size());
  for (auto _ : state) {
    HuffmanCoder decoder;  // each block is decoded from a fresh model, as a snapshot is
    benchmark::DoNotOptimize(decoder.Decompress(coded.data(), out.data(), static_cast<u16>(coded.size()),
                                                static_cast<u16>(out.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_HuffmanDecode)->Arg(648)->Arg(19416);

void BM_LzwDecode(benchmark::State& state) {
  const Bytes data = TextLike(static_cast<size_t>(state.range(0)));
  // At 4094 input bytes this gives 8190 bytes, or 65520 bits, which still fits the u16 bit count
  // below. One more input byte would allow 65536 bits, one too many.
  Bytes coded(2 * data.size() + 2);
  LzwCoder encoder;
  const u16 bits = encoder.Compress(data.data(), static_cast<u16>(data.size()), coded.data(),
                                    static_cast<u16>(coded.size()));
  // Compress answers in bits, so a partly filled last byte is rounded up: 9 bits take 2 bytes.
  coded.resize((bits + 7) / 8);
  Bytes out(data.size());
  LzwCoder decoder;
  for (auto _ : state) {
    // This reset lies inside the timed loop, so its cost is part of the reported throughput.
    decoder.InitTable();  // the same table state for every block
    benchmark::DoNotOptimize(decoder.Expand(coded.data(), static_cast<u16>(coded.size()), out.data(),
                                            static_cast<u16>(out.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_LzwDecode)->Arg(256)->Arg(4094);

}  // namespace
