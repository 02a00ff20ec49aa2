// Runs a fuzz target without libFuzzer: over the files named on the command
// line (a corpus or crash reproducers), or, with no arguments, over a fixed
// series of pseudo-random inputs, so that every build exercises the target.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 2;
      }
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%d passed, 0 failed\n", argc - 1);
    return 0;
  }
  std::mt19937 rng(20261226);
  const int kRuns = 3000;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<std::uint8_t> bytes(rng() % 600);
    // Mostly escapes and small values, which the coders treat specially.
    for (auto& b : bytes) {
      const unsigned pick = rng() % 8;
      b = pick == 0 ? 0xFE : pick == 1 ? 0x00 : pick == 2 ? 0xFF : static_cast<std::uint8_t>(rng());
    }
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("%d passed, 0 failed\n", kRuns);
  return 0;
}
