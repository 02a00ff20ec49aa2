/*
 * Decodes the PDF417 symbols of a bitmap with ZXing and returns them as packed records behind
 * 32-bit handles. AxPdf417ReadDIB checks its arguments, has Pdf417ImageToLuminance turn the pixel
 * rows into grey bytes, decodes those and registers one result buffer under two handles. A mutex
 * guards the handle table, but only during a lookup or change: the pointers it gives out are used
 * after the lock is dropped, so a block must stay registered and alive while it is read.
 */
#include "platform/Pdf417Decoder.h"

// Read by the ZXing headers, so it has to be defined before they are included.
#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace platform {
namespace {

struct Block {
  const std::uint8_t* start;
  std::size_t size;
  // Null for a caller's block, which the caller must keep alive until release. For decoded
  // records, the buffer is freed when the last block sharing it is erased.
  std::shared_ptr<std::vector<std::uint8_t>> owned;   // memory this library made
};

struct HandleTable {
  std::mutex lock;
  std::map<std::uint32_t, Block> blocks;
  std::uint32_t next = 1;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// The counter may wrap: after handle 0xFFFFFFFF it becomes 0, and the loop then steps past 0 and
// past any handle still in use.
std::uint32_t Register(Block block) {
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> guard(t.lock);
  while (t.next == 0 || t.blocks.count(t.next) != 0) ++t.next;
  const std::uint32_t handle = t.next++;
  t.blocks.emplace(handle, std::move(block));
  return handle;
}

constexpr std::uint32_t kMaxSide = 1u << 15;   // pixels: far beyond any scan of a tape

// A 24-bit image has no palette, so 0 entries skips the palette loop; 8 bits give 256, the size of
// the levels table.
std::uint32_t PaletteEntries(std::uint16_t bits) {
  return bits <= 8 ? (1u << bits) : 0u;
}

}  // namespace

std::uint32_t RegisterPdf417Block(const void* start, std::size_t size) {
  return Register(Block{static_cast<const std::uint8_t*>(start), size, nullptr});
}

void ReleasePdf417Block(std::uint32_t handle) {
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> guard(t.lock);
  t.blocks.erase(handle);
}

bool ResolvePdf417Block(std::uint32_t handle, const std::uint8_t** start, std::size_t* size) {
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> guard(t.lock);
  const auto it = t.blocks.find(handle);
  if (it == t.blocks.end()) return false;
  *start = it->second.start;
  *size = it->second.size;
  return true;
}

// Can be called without AxPdf417ReadDIB, so it checks the descriptor itself; an empty result means
// failure. bitmapInfo must not be null.
std::vector<std::uint8_t> Pdf417ImageToLuminance(const Pdf417ImageDescriptor& image,
                                                 const void* bitmapInfo) {
  std::vector<std::uint8_t> lum;
  const std::uint16_t bits = image.bitsPerPixel;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24) return lum;
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    return lum;
  }
  // Rounds up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes.
  const std::uint64_t needRow = (static_cast<std::uint64_t>(bits) * image.width + 7) / 8;
  if (image.rowBytes < needRow) return lum;
  const std::uint8_t* pixels = nullptr;
  std::size_t pixelBytes = 0;
  if (!ResolvePdf417Block(image.pixels, &pixels, &pixelBytes)) return lum;
  // Multiplied in 64 bits, so a large rowBytes cannot wrap round and pass the test.
  if (static_cast<std::uint64_t>(image.rowBytes) * image.height > pixelBytes) return lum;

  BitmapInfoHeader header;
  // Copied out because bitmapInfo need not be aligned for the header's fields.
  std::memcpy(&header, bitmapInfo, sizeof header);
  // The full palette for the depth must follow the header: 8 bytes for 1 bit, 1024 for 8 bits.
  const std::uint8_t* palette = static_cast<const std::uint8_t*>(bitmapInfo) + sizeof header;
  // Luminance of each palette entry (blue, green, red, 0).
  std::uint8_t levels[256] = {};
  for (std::uint32_t i = 0; i < PaletteEntries(bits); ++i) {
    const std::uint8_t* e = palette + 4 * i;
    // The weights add up to 256, so the shift scales back to a byte: white stays 255, and pure red
    // gives 255 * 77 >> 8 = 76.
    levels[i] = static_cast<std::uint8_t>((e[2] * 77u + e[1] * 150u + e[0] * 29u) >> 8);
  }
  const bool topDown = header.height < 0;

  lum.resize(static_cast<std::size_t>(image.width) * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // Bottom-up images store the last row first: with height 10, output row 0 comes from stored
    // row 9.
    const std::uint32_t stored = topDown ? y : image.height - 1 - y;
    const std::uint8_t* row = pixels + static_cast<std::size_t>(stored) * image.rowBytes;
    std::uint8_t* out = lum.data() + static_cast<std::size_t>(y) * image.width;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      if (bits == 24) {
        const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
        out[x] = static_cast<std::uint8_t>((p[2] * 77u + p[1] * 150u + p[0] * 29u) >> 8);
      } else {
        const std::size_t bit = static_cast<std::size_t>(x) * bits;
        // The leftmost pixel sits in the highest bits: at 4 bits, pixel 0 has shift 4 and pixel 1
        // has shift 0.
        const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
        const unsigned index = (row[bit / 8] >> shift) & ((1u << bits) - 1);
        out[x] = levels[index];
      }
    }
  }
  return lum;
}

// The first failing check decides the result code. The option words are written only on success.
int AxPdf417ReadDIB(Pdf417ImageDescriptor* image, Pdf417ReadOptions* options,
                    const void* bitmapInfo) {
  if (options == nullptr) return kPdf417BadOptionsPointer;
  if (options->word[0] != kPdf417OptionsSize) return kPdf417BadOptionsSize;
  if (image == nullptr || bitmapInfo == nullptr) return kPdf417BadImagePointer;
  if (image->width == 0 || image->width > kMaxSide) return kPdf417BadWidth;
  if (image->height == 0 || image->height > kMaxSide) return kPdf417BadHeight;
  const std::uint16_t bits = image->bitsPerPixel;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24) return kPdf417BadBitsPerPixel;
  if (image->planes != 1) return kPdf417BadPlanes;
  if (image->rowBytes < (static_cast<std::uint64_t>(bits) * image->width + 7) / 8) {
    return kPdf417BadRowBytes;
  }
  std::vector<std::uint8_t> lum = Pdf417ImageToLuminance(*image, bitmapInfo);
  // The checks above cover the rest of the descriptor, so an empty result here means that the
  // pixel handle names nothing or its block is too short.
  if (lum.empty()) return kPdf417BadPixelPointer;

  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::PDF417);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  // The view only points into lum, which must therefore outlive the decoding.
  const ZXing::ImageView view(lum.data(), static_cast<int>(image->width),
                              static_cast<int>(image->height), ZXing::ImageFormat::Lum);
  std::vector<std::vector<std::uint8_t>> symbols;
  try {
    for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
      if (!r.isValid()) continue;
      const ZXing::ByteArray& bytes = r.bytes();
      symbols.emplace_back(bytes.begin(), bytes.end());
    }
  } catch (const std::bad_alloc&) {
    return kPdf417AllocationFailed;
  }
  if (symbols.empty()) return kPdf417NoSymbol;

  auto memory = std::make_shared<std::vector<std::uint8_t>>();
  for (const auto& s : symbols) {
    const std::size_t at = memory->size();
    // Readers step by this same formula, so both must change together. Five bytes take 40 + 5 + 1
    // + 8 = 54.
    const std::size_t stride = kSymbolRecordDataAt + s.size() + s.size() % 4 + 8;
    memory->resize(at + stride, 0);
    const std::uint32_t length = static_cast<std::uint32_t>(s.size());
    // Later records can start at odd offsets such as 54, hence memcpy rather than a direct store.
    std::memcpy(memory->data() + at + kSymbolRecordLengthAt, &length, sizeof length);
    if (!s.empty()) std::memcpy(memory->data() + at + kSymbolRecordDataAt, s.data(), s.size());
  }
  // Taken after the last resize, which may have moved the storage.
  const std::uint8_t* start = memory->data();
  const std::size_t size = memory->size();
  options->word[kPdf417OptionSymbolCount] = static_cast<std::uint32_t>(symbols.size());
  // Both handles share ownership of the buffer, so it lives until both are released.
  options->word[kPdf417OptionMemory] = Register(Block{start, size, memory});
  options->word[kPdf417OptionFirstRecord] = Register(Block{start, size, memory});
  return kPdf417Ok;
}

void AxPdf417ReadFreeMemory(std::uint32_t memory, std::uint32_t firstRecord) {
  ReleasePdf417Block(firstRecord);
  ReleasePdf417Block(memory);
}

}  // namespace platform
