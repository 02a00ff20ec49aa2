// The printer models whose dumps differ from the default layout.
//
// A dump starts with the image of the printer's fiscal memory; its size, the
// offset of the tail areas and the extra Z-reduction slots depend on the
// model named in the image's identification copies. One list serves every
// reader of that layout (the model identification before a report, the
// check and repair of a dump):
//
//   model (compared)      image size   tail offset  extra Z slots
//   "RQ-9600 LN KZ" (13)  1,048,576    407,552      1,303
//   "RQ-9800 LN KZ" (13)  1,048,576    407,552      1,303
//   "7193-QJ2     " (13)  1,048,576    407,552      1,303 when bit 0 of the
//                                                   stored layout byte is 1
//   any other model       524,288      0            0
//
// Names are compared over the first 13 characters; characters that a
// shorter name lacks count as blanks.
#pragma once

#include <cstddef>

#include "format/Types.h"

enum class ExtraZSlotRule : u8 {
  kAlways,        // the model always has the extra slots
  kByLayoutByte,  // bit 0 of the stored layout byte of the identification copy
};

struct DumpModelLayout {
  u32 imageSize;
  u32 tailAreaOffset;
  u16 extraReducaoZSlots;
  ExtraZSlotRule extraRule;
};

// The layout of the larger models, null for a model of the default layout.
const DumpModelLayout* FindLargeDumpModel(const char* model, std::size_t length);

// The image size for the model: the data offset of the detail-tape part.
u32 DumpModelImageSize(const char* model, std::size_t length);
