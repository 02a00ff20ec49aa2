// Round-trip fuzz target of the coders: whatever the input, coding it and
// decoding the result must give it back exactly. A wrong byte, a wrong
// length or a refused decode traps, so the fuzzer keeps the input.
//
//   RLE         encode (run limit from the first byte), decode one shot
//   RLE pieces  the same coded bytes fed to the resumable decoder in pieces
//               (sizes from the input) into a small output buffer, against
//               the one-shot result
//   Huffman     two messages (the input split in two) on one model, read
//               back by one reader model in the same order
//   LZW         the input (at most 4,094 bytes) coded and expanded
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "coders/CoderStatus.h"
#include "coders/HuffmanCoder.h"
#include "coders/LzwCoder.h"
#include "coders/RleCoder.h"

namespace {

using Bytes = std::vector<u8>;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

void RoundTripRle(const Bytes& data, u16 maxRun, const std::uint8_t* pieceSizes, std::size_t pieceCount) {
  // At most 1.5 times the input with the longest runs (RleCoder.h); a lower
  // run limit writes every full run in the five-byte long form, so up to
  // 2.5 times. 13,000 input bytes keep this within the 16-bit capacity.
  Bytes coded(data.size() * 5 / 2 + 8);
  RleCoder encoder;
  encoder.SetOutput(coded.data(), static_cast<u16>(coded.size()));
  Require(encoder.Encode(data.data(), static_cast<u16>(data.size()), maxRun));
  Require(encoder.Flush());
  coded.resize(encoder.OutputPosition());

  Bytes whole(data.size() + 1);
  u16 produced = 0;
  RleCoder decoder;
  Require(decoder.DecodeBlock(coded.data(), static_cast<u16>(coded.size()), whole.data(),
                              static_cast<u16>(whole.size()), &produced) == CoderStatus::Ok);
  whole.resize(produced);
  Require(whole == data);

  // In pieces, into an output of 7 bytes that is emptied whenever it fills.
  Bytes pieced;
  u8 output[7];
  RleCoder resumable;
  resumable.SetOutput(output, sizeof output);
  std::size_t at = 0;
  for (std::size_t i = 0; at < coded.size(); ++i) {
    const std::size_t size = pieceCount == 0 ? coded.size() : 1 + pieceSizes[i % pieceCount] % 16;
    const std::size_t n = std::min(size, coded.size() - at);
    resumable.SetInput(coded.data() + at, static_cast<u16>(n));
    at += n;
    while (resumable.Decode(true)) {
      pieced.insert(pieced.end(), output, output + resumable.OutputPosition());
    }
  }
  Require(resumable.IsIdle());
  Require(pieced == whole);
}

void RoundTripHuffman(const Bytes& data, std::size_t split) {
  HuffmanCoder writer;
  HuffmanCoder reader;
  const Bytes parts[2] = {Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(split)),
                          Bytes(data.begin() + static_cast<std::ptrdiff_t>(split), data.end())};
  for (const Bytes& part : parts) {
    // 5 bytes per input byte is enough for a model of this size (13,000
  // bytes at most keep that within the 16-bit capacity).
    Bytes coded(5 * part.size() + 5);
    const u16 n = writer.Compress(part.data(), static_cast<u16>(part.size()), coded.data(),
                                  static_cast<u16>(coded.size()));
    Require(n != 0);
    Bytes out(part.size() + 1);
    const u16 got = reader.Decompress(coded.data(), out.data(), n, static_cast<u16>(out.size()));
    Require(got == part.size());
    out.resize(got);
    Require(out == part);
  }
}

void RoundTripLzw(const Bytes& data) {
  if (data.empty()) return;
  const Bytes in(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(data.size(), 4094)));
  Bytes coded(2 * in.size() + 2);
  LzwCoder writer;
  const u16 bits = writer.Compress(in.data(), static_cast<u16>(in.size()), coded.data(),
                                   static_cast<u16>(coded.size()));
  Require(bits != 0);
  coded.resize((bits + 7u) / 8u);
  Bytes out(in.size());
  LzwCoder reader;
  u16 produced = 0;
  Require(reader.DecodeBlock(coded.data(), static_cast<u16>(coded.size()), out.data(),
                             static_cast<u16>(out.size()), &produced) == CoderStatus::Ok);
  out.resize(produced);
  Require(out == in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Header: run limit, split point of the two Huffman messages, piece count;
  // then the piece sizes, then the data.
  const u16 maxRun = static_cast<u16>(1 + data[0] * 65534u / 255u);  // 1 .. 65,535
  const std::size_t pieceCount = data[2] % 8;
  if (size < 3 + pieceCount) return 0;
  const std::uint8_t* pieceSizes = data + 3;
  const std::size_t start = 3 + pieceCount;
  const std::size_t length = std::min<std::size_t>(size - start, 13000);
  const Bytes input(data + start, data + start + length);
  RoundTripRle(input, maxRun, pieceSizes, pieceCount);
  RoundTripHuffman(input, input.size() * data[1] / 255);
  RoundTripLzw(input);
  return 0;
}
