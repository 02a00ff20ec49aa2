// Test-side makers of PDF417 bitmaps: zint (an independent encoder) draws the
// symbols; a BMP writer written here stores them at 1, 4, 8 or 24 bits per
// pixel, bottom-up or top-down.
#pragma once

#include <string>
#include <vector>

#include "fixtures/SimulatedScanner.h"   // SplitIntoSymbols
#include "format/Types.h"

namespace testsupport {

// A black-and-white picture, rows top-down; true = dark.
struct Raster {
  u32 width = 0;
  u32 height = 0;
  std::vector<bool> dark;
  bool At(u32 x, u32 y) const { return dark[static_cast<std::size_t>(y) * width + x]; }
};

// One PDF417 symbol holding bytes (byte compaction), drawn by zint with a
// white margin around it. Empty raster when zint refuses the data.
Raster RenderPdf417(const std::vector<u8>& bytes);
// The rasters one below the other, left-aligned, with white space between.
Raster Stack(const std::vector<Raster>& parts);
// Turned a quarter to the right.
Raster Rotate(const Raster& r);

struct BmpOptions {
  u16 bitsPerPixel = 24;    // 1, 4, 8 or 24
  bool topDown = false;     // rows stored from the top (negative height)
  bool whiteFirst = true;   // palette entry 0 is white (else black)
};
// The bytes of a BMP file of the raster.
std::string EncodeBmp(const Raster& r, const BmpOptions& options);


// Builds the dump of a sample day at dumpPath and returns its detail-tape
// bytes as the pages hold them: the first section (firstOnly) or every
// section of the day. Empty when the dump could not be built.
std::vector<u8> SampleDaySection(const std::string& dumpPath, bool firstOnly);

}  // namespace testsupport
