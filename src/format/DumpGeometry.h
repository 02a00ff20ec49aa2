// Where the areas of a dump lie.
//
// A dump starts with the image of the fiscal memory, followed by the
// detail-tape data. Three module-wide settings carry the geometry of the dump
// being processed; the model identification sets all three for every dump it
// opens (nothing resets them between dumps).
//
//   setting             default   other values
//   image size          524,288   1,048,576 (larger fiscal memory); 0 (scanner
//                                 images: no fiscal-memory part)
//   tail area offset    0         407,552 (larger fiscal memory): added to the
//                                 positions of the areas after the record area
//   extra record slots  0         1,303 (larger fiscal memory): 241-byte
//                                 record slots beyond the basic 2,047
#pragma once

#include "format/Types.h"

constexpr u32 kDefaultMfImageSize = 0x80000;
constexpr u32 kLargeMfImageSize = 0x100000;
constexpr u32 kLargeMfTailAreaOffset = 407552;
constexpr u16 kLargeMfExtraReducaoZSlots = 1303;
constexpr u16 kBasicMfRecordSlots = 2047;

u32 GetMfImageSize();
void SetMfImageSize(u32 size);
u32 GetMfTailAreaOffset();
void SetMfTailAreaOffset(u32 offset);
i16 GetMfExtraReducaoZSlots();
void SetMfExtraReducaoZSlots(u16 count);
