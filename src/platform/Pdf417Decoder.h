// The PDF417 decoding library: a stand-in over zxing-cpp with the two calls
// that the bitmap reader makes, taking and filling the same records.
//
// Image descriptor (48 bytes, little-endian):
//
//   OFFSET  SIZE  FIELD
//   0       4     reserved0      0
//   4       4     width          pixels
//   8       4     height         pixels
//   12      4     rowBytes       bytes of one pixel row (a multiple of 4)
//   16      2     planes         1
//   18      2     bitsPerPixel   1, 2, 4, 8 or 24
//   20      4     pixels         handle of the pixel rows (see below)
//   24      4     lines          height again
//   28      4     resolution     200
//   32      4     reserved1      0
//   36      4     descriptorSize 48
//   40      4     reserved2      0
//   44      1     reserved3      0
//   45      1     reversed       0: 1-bit image whose first colour is white
//   46      2     reserved4      0
//
// Options (56 bytes: 14 u32 words): word 0 = 56, word 8 = 24 on the way in;
// on success word 9 = the number of symbols, word 10 = the handle of the
// first symbol record, word 11 = the handle of the memory that holds them.
//
// Bitmap info (up to 1,064 bytes): the bitmap's 40-byte information header
// (its height negative for rows stored top-down) and its palette of 4-byte
// entries (blue, green, red, 0).
//
// Symbol records in the returned memory: u32 length at byte 16, the symbol's
// bytes from byte 40; the next record starts 40 + length + (length mod 4) + 8
// bytes after the start of the current one.
//
// Handles. Where the records carry 32-bit addresses, this library carries
// handles: indexes into a table of registered blocks {start, size}. The
// caller registers the pixel rows before the read (RegisterPdf417Block) and
// releases them afterwards; a handle names nothing once it is released, and
// every access through it is bounded by its block's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace platform {

struct Pdf417ImageDescriptor {
  std::uint32_t reserved0;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t rowBytes;
  std::uint16_t planes;
  std::uint16_t bitsPerPixel;
  std::uint32_t pixels;
  std::uint32_t lines;
  std::uint32_t resolution;
  std::uint32_t reserved1;
  std::uint32_t descriptorSize;
  std::uint32_t reserved2;
  std::uint8_t reserved3;
  std::uint8_t reversed;
  std::uint8_t reserved4[2];
};
static_assert(sizeof(Pdf417ImageDescriptor) == 48);
static_assert(offsetof(Pdf417ImageDescriptor, width) == 4);
static_assert(offsetof(Pdf417ImageDescriptor, height) == 8);
static_assert(offsetof(Pdf417ImageDescriptor, rowBytes) == 12);
static_assert(offsetof(Pdf417ImageDescriptor, planes) == 16);
static_assert(offsetof(Pdf417ImageDescriptor, bitsPerPixel) == 18);
static_assert(offsetof(Pdf417ImageDescriptor, pixels) == 20);
static_assert(offsetof(Pdf417ImageDescriptor, lines) == 24);
static_assert(offsetof(Pdf417ImageDescriptor, resolution) == 28);
static_assert(offsetof(Pdf417ImageDescriptor, descriptorSize) == 36);
static_assert(offsetof(Pdf417ImageDescriptor, reserved3) == 44);
static_assert(offsetof(Pdf417ImageDescriptor, reversed) == 45);
static_assert(std::is_standard_layout_v<Pdf417ImageDescriptor>);
static_assert(std::is_trivially_copyable_v<Pdf417ImageDescriptor>);

constexpr std::size_t kPdf417OptionWords = 14;
constexpr std::uint32_t kPdf417OptionsSize = 56;
constexpr std::size_t kPdf417OptionSymbolCount = 9;
constexpr std::size_t kPdf417OptionFirstRecord = 10;
constexpr std::size_t kPdf417OptionMemory = 11;

struct Pdf417ReadOptions {
  std::uint32_t word[kPdf417OptionWords];
};
static_assert(sizeof(Pdf417ReadOptions) == kPdf417OptionsSize);

// The 40-byte information header of a bitmap, as the bitmap info holds it.
struct BitmapInfoHeader {
  std::uint32_t size;
  std::int32_t width;
  std::int32_t height;
  std::uint16_t planes;
  std::uint16_t bitCount;
  std::uint32_t compression;
  std::uint32_t sizeImage;
  std::int32_t xPelsPerMeter;
  std::int32_t yPelsPerMeter;
  std::uint32_t clrUsed;
  std::uint32_t clrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(offsetof(BitmapInfoHeader, bitCount) == 14);
static_assert(offsetof(BitmapInfoHeader, compression) == 16);

constexpr std::size_t kBitmapInfoSize = 1064;   // header and 256 palette entries
constexpr std::size_t kSymbolRecordLengthAt = 16;
constexpr std::size_t kSymbolRecordDataAt = 40;

// Result codes of the read.
constexpr int kPdf417Ok = 0;
constexpr int kPdf417BadOptionsPointer = 10;
constexpr int kPdf417BadOptionsSize = 12;
constexpr int kPdf417BadImagePointer = 20;
constexpr int kPdf417BadWidth = 21;
constexpr int kPdf417BadHeight = 22;
constexpr int kPdf417BadRowBytes = 23;
constexpr int kPdf417BadPixelPointer = 24;
constexpr int kPdf417BadBitsPerPixel = 25;
constexpr int kPdf417BadPlanes = 26;
constexpr int kPdf417NoSymbol = 48;
constexpr int kPdf417AllocationFailed = 92;

// Registers a block of memory and gives its handle (never 0).
std::uint32_t RegisterPdf417Block(const void* start, std::size_t size);
void ReleasePdf417Block(std::uint32_t handle);
// The block a handle names; false when it names none.
bool ResolvePdf417Block(std::uint32_t handle, const std::uint8_t** start, std::size_t* size);

// Decodes every PDF417 symbol in the image; see the file head.
int AxPdf417ReadDIB(Pdf417ImageDescriptor* image, Pdf417ReadOptions* options,
                    const void* bitmapInfo);
// Releases the symbol memory of a successful read (and the handle of its
// first record). Handles that name nothing are ignored.
void AxPdf417ReadFreeMemory(std::uint32_t memory, std::uint32_t firstRecord);

// The image as 8-bit luminance, rows top-down (width x height bytes): the
// conversion the read decodes from. Empty when the descriptor's pixels are
// not registered or are too short, or its depth is not supported.
std::vector<std::uint8_t> Pdf417ImageToLuminance(const Pdf417ImageDescriptor& image,
                                                 const void* bitmapInfo);

}  // namespace platform
