// Fuzz target of the bitmap reader. An input whose first byte is odd is the
// bitmap file itself; otherwise its bytes, taken in pairs (position, value),
// overwrite bytes of a small valid 8-bit bitmap, so that random inputs reach
// the header checks too. Loading must end with a refusal or with a
// descriptor whose pixel rows lie inside the file; a loaded bitmap is
// converted to luminance, and small ones decoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "pdf417/Pdf417Doc.h"
#include "platform/MessageBox.h"

#include "FuzzSupport.h"

namespace {

const std::string& BitmapPath() {
  static const std::string path = fuzzsupport::WorkFilePath("bmp", ".bmp");
  return path;
}

// A 16 x 4 bitmap at 8 bits per pixel with a grey palette.
std::vector<std::uint8_t> TemplateBitmap() {
  std::vector<std::uint8_t> b;
  auto put = [&](std::uint32_t v, int n) { for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
  const std::uint32_t pixelsAt = 14 + 40 + 1024;
  b.push_back('B');
  b.push_back('M');
  put(pixelsAt + 64, 4); put(0, 4); put(pixelsAt, 4);
  put(40, 4); put(16, 4); put(4, 4); put(1, 2); put(8, 2); put(0, 4); put(64, 4);
  put(2835, 4); put(2835, 4); put(256, 4); put(0, 4);
  for (std::uint32_t i = 0; i < 256; ++i) put(i * 0x010101u, 4);
  for (std::uint32_t i = 0; i < 64; ++i) b.push_back(static_cast<std::uint8_t>(i * 4));
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::SilenceMessageBoxes();
  std::vector<std::uint8_t> file(data, data + size);
  if (size == 0 || (data[0] & 1) == 0) {
    file = TemplateBitmap();
    for (std::size_t i = 1; i + 1 < size; i += 2) {
      // Positions weigh towards the headers; every byte can be reached.
      const std::size_t at = data[i] < 192 ? data[i] % 64 : (data[i] * 37u + data[i + 1]) % file.size();
      file[at] = data[i + 1];
    }
    if (size > 0 && data[size - 1] < 16) file.resize(file.size() - data[size - 1] * 7);
  }
  FILE* f = std::fopen(BitmapPath().c_str(), "wb");
  if (f == nullptr) return 0;
  if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  {
    CPDF417Doc doc;
    if (doc.LoadBitmap(BitmapPath().c_str()) == 1) {
      const platform::Pdf417ImageDescriptor& d = doc.Descriptor();
      const std::vector<std::uint8_t> lum = platform::Pdf417ImageToLuminance(d, doc.BitmapInfo());
      if (!lum.empty() && lum.size() != static_cast<std::size_t>(d.width) * d.height) std::abort();
      if (static_cast<std::uint64_t>(d.width) * d.height <= 4096) {
        std::vector<SymbolPiece> symbols;
        doc.DecodeSymbols(&symbols);
      }
    }
  }
  ::unlink(BitmapPath().c_str());
  return 0;
}
