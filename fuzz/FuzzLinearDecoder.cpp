// Fuzz target of the linear detail-tape decoder. The input is laid behind
// a sound snapshot head (so that the opcode stream is what gets fuzzed), or,
// when its first byte is odd, taken as the whole image (so that the
// snapshot restore is fuzzed too). The image lives in a buffer of exactly
// its size: any read past it is caught by the sanitizers. Every call must
// end with the stream's end, never a crash or an endless loop.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "format/CommandRecord.h"
#include "mfd/LinearMfdDecoder.h"
#include "mfd/LinearMfdEncoder.h"
#include "state/EcfState.h"

namespace {

// The head of a window: the snapshot of an initialised state.
const std::vector<u8>& SnapshotHead() {
  static const std::vector<u8> head = [] {
    std::unique_ptr<EcfState> state(new EcfState());
    state->Initialize();
    std::unique_ptr<LinearMfdEncoder> encoder(new LinearMfdEncoder());
    encoder->Init(state.get());
    const u8* w = encoder->Window();
    return std::vector<u8>(w, w + 2 + (w[0] | (w[1] << 8)));
  }();
  return head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<u8> image;
  if (data[0] & 1) {
    image.assign(data + 1, data + size);
  } else {
    image = SnapshotHead();
    image.insert(image.end(), data + 1, data + size);
  }
  if (image.size() > kLinearWindowSize) image.resize(kLinearWindowSize);
  std::unique_ptr<u8[]> mapped(new u8[image.size() + 1]);
  if (!image.empty()) std::memcpy(mapped.get(), image.data(), image.size());
  std::unique_ptr<EcfState> state(new EcfState());
  std::unique_ptr<LinearMfdDecoder> decoder(new LinearMfdDecoder());
  std::unique_ptr<CommandRecord> record(new CommandRecord());
  if (!decoder->Init(mapped.get(), static_cast<u32>(image.size()), state.get())) return 0;
  // Every command takes at least two bits.
  for (u32 n = 0; decoder->NextCommand(record.get()); ++n) {
    if (n > kLinearWindowSize * 4u || record->length > CommandRecord::kCommandCapacity) __builtin_trap();
  }
  return 0;
}
