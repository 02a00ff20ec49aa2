/*
 * Builds the pictures and input bytes for PDF417 tests. RenderPdf417 turns bytes into a Raster,
 * Stack and Rotate each derive a new Raster from existing ones, and EncodeBmp writes a Raster out
 * as BMP file bytes. The drawing code relies on one layout: row-major from the top, pixel (x, y)
 * at y * width + x, with true for dark. SampleDaySection stands apart and supplies realistic data
 * by building a dump file and cutting its detail pages out.
 */
#include "SymbolBitmaps.h"

#include <zint.h>

#include <algorithm>
#include <cstring>

#include "fixtures/DumpBuilder.h"
#include "fixtures/TempDir.h"
#include "format/DumpGeometry.h"
#include "samples/SampleCommands.h"

namespace testsupport {
namespace {

constexpr u32 kMargin = 12;
// White rows between stacked symbols: with less the decoder may take two
// symbols for one.
constexpr u32 kStackGap = 60;

// Low byte first, as BMP requires, whatever the byte order of the host.
void Put16(std::string& s, u16 v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, u32 v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

Raster RenderPdf417(const std::vector<u8>& bytes) {
  Raster r;
  zint_symbol* symbol = ZBarcode_Create();
  symbol->symbology = BARCODE_PDF417;
  symbol->input_mode = DATA_MODE;
  symbol->scale = 1;
  // Results below ZINT_ERROR include zint's warnings, which still leave a usable bitmap. On an
  // error the raster stays 0 x 0.
  if (ZBarcode_Encode_and_Buffer(symbol, const_cast<unsigned char*>(bytes.data()),
                                 static_cast<int>(bytes.size()), 0) < ZINT_ERROR) {
    const u32 w = static_cast<u32>(symbol->bitmap_width);
    const u32 h = static_cast<u32>(symbol->bitmap_height);
    r.width = w + 2 * kMargin;
    r.height = h + 2 * kMargin;
    r.dark.assign(static_cast<std::size_t>(r.width) * r.height, false);
    for (u32 y = 0; y < h; ++y) {
      for (u32 x = 0; x < w; ++x) {
        // zint's bitmap has three bytes per pixel and no padding between rows. The symbol is black
        // on white, so the first channel alone decides.
        const unsigned char* p = symbol->bitmap + 3 * (static_cast<std::size_t>(y) * w + x);
        r.dark[static_cast<std::size_t>(y + kMargin) * r.width + x + kMargin] = p[0] < 128;
      }
    }
  }
  ZBarcode_Delete(symbol);
  return r;
}

Raster Stack(const std::vector<Raster>& parts) {
  Raster r;
  for (const Raster& p : parts) {
    r.width = std::max(r.width, p.width);
    // The gap is also added after the last part: two parts of 100 rows give a height of 320, with
    // the second starting at row 160.
    r.height += p.height + kStackGap;
  }
  r.dark.assign(static_cast<std::size_t>(r.width) * r.height, false);
  u32 top = 0;
  for (const Raster& p : parts) {
    for (u32 y = 0; y < p.height; ++y) {
      for (u32 x = 0; x < p.width; ++x) r.dark[static_cast<std::size_t>(top + y) * r.width + x] = p.At(x, y);
    }
    top += p.height + kStackGap;
  }
  return r;
}

Raster Rotate(const Raster& in) {
  Raster r;
  r.width = in.height;
  r.height = in.width;
  r.dark.assign(static_cast<std::size_t>(r.width) * r.height, false);
  for (u32 y = 0; y < in.height; ++y) {
    for (u32 x = 0; x < in.width; ++x) {
      // (x, y) goes to (height - 1 - y, x).
      r.dark[static_cast<std::size_t>(x) * r.width + (in.height - 1 - y)] = in.At(x, y);
    }
  }
  return r;
}

std::string EncodeBmp(const Raster& r, const BmpOptions& o) {
  const u32 bits = o.bitsPerPixel;
  // BMP rows are padded to a multiple of 4 bytes: 33 pixels at 1 bit take (33 + 31) / 32 = 2
  // words, so 8 bytes.
  const u32 rowBytes = ((bits * r.width + 31) / 32) * 4;
  const u32 paletteEntries = bits <= 8 ? (1u << bits) : 0;
  // File header, info header, then 4 bytes per palette entry: pixels start at 62 for 1 bit, 1078
  // for 8 bits and 54 for 24 bits.
  const u32 pixelsAt = 14 + 40 + 4 * paletteEntries;
  std::string s;
  s += "BM";
  Put32(s, pixelsAt + rowBytes * r.height);
  Put32(s, 0);
  Put32(s, pixelsAt);
  Put32(s, 40);
  Put32(s, r.width);
  // A negative height, stored in two's complement, is how BMP marks rows that run from the top.
  Put32(s, o.topDown ? static_cast<u32>(-static_cast<i32>(r.height)) : r.height);
  Put16(s, 1);
  Put16(s, static_cast<u16>(bits));
  Put32(s, 0);
  Put32(s, rowBytes * r.height);
  Put32(s, 2835);
  Put32(s, 2835);
  Put32(s, paletteEntries);
  Put32(s, 0);
  // Palette: the white and black entries (0 and 1, swapped when black comes
  // first); the other entries a grey ramp that nothing uses.
  const u32 white = o.whiteFirst ? 0 : 1;
  const u32 black = 1 - white;
  for (u32 i = 0; i < paletteEntries; ++i) {
    u8 level = static_cast<u8>(i * 255 / (paletteEntries - 1));
    if (i == white) level = 255;
    if (i == black) level = 0;
    for (int k = 0; k < 3; ++k) s.push_back(static_cast<char>(level));
    s.push_back(0);
  }
  for (u32 row = 0; row < r.height; ++row) {
    const u32 y = o.topDown ? row : r.height - 1 - row;
    std::string line(rowBytes, '\0');
    for (u32 x = 0; x < r.width; ++x) {
      const bool d = r.At(x, y);
      if (bits == 24) {
        const char v = d ? 0 : static_cast<char>(0xFF);
        line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = v;
      } else {
        const u32 index = d ? black : white;
        const u32 bit = x * bits;
        // Pixels fill each byte from its high bits. At 4 bits, x = 2 gives bit 8 and shift 4, the
        // upper half of byte 1; x = 3 gives shift 0, the lower half. The OR needs the line to
        // start zeroed.
        line[bit / 8] = static_cast<char>(static_cast<u8>(line[bit / 8]) | (index << (8 - bits - bit % 8)));
      }
    }
    s += line;
  }
  return s;
}

std::vector<u8> SampleDaySection(const std::string& dumpPath, bool firstOnly) {
  u32 coo = 1;
  const std::vector<SampleCommand> day = MakeSampleDay(EcfTime(1772438400u), 40, &coo, 7);
  DumpBuilder builder;
  builder.SetPages(64);
  if (!builder.Build(dumpPath, day)) return {};
  const std::string bytes = ReadFileBytes(dumpPath);
  // Section pages count in units of 256 bytes from the end of the MF image.
  const std::size_t first = GetMfImageSize() + 256u * builder.Sections().at(0).page;
  // Drop trailing 256-byte blocks that are entirely 0xFF, but keep at least one block after first.
  std::size_t end = bytes.size();
  while (end > first + 256 && bytes.find_first_not_of('\xFF', end - 256) >= end) end -= 256;
  // Stop where the second section starts, unless the trimmed data ends sooner.
  if (firstOnly && builder.Sections().size() > 1) {
    end = std::min(end, first + 256u * (builder.Sections()[1].page - builder.Sections()[0].page));
  }
  return std::vector<u8>(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace testsupport
