// Check values of stored and transmitted data.
//
// - Crc16Kermit: CRC-16/KERMIT (reflected polynomial 0x8408, initial value 0,
//   no final XOR). Guards detail-tape pages, fiscal-memory records, download
//   packets, the download registry and ".rfd" files. Check value of
//   "123456789": 0x2189.
// - Crc32 / Crc32Bytes: CRC-32/ISO-HDLC (reflected polynomial 0xEDB88320,
//   initial value and final XOR 0xFFFFFFFF), the CRC of zlib and PKZIP. Check
//   value of "123456789": 0xCBF43926. The length is a 16-bit count, so one
//   call covers at most 65,535 bytes.
// - Crc32Update: continues a CRC-32: Crc32Update(b, Crc32(a), |b|) is the
//   CRC-32 of a followed by b; continuing from 0 gives the CRC-32 of b.
// - ByteSum16: the sum modulo 65,536 of the first length / 2 bytes (the check
//   word of the section writer covers only the first half of its block).
#pragma once

#include "format/Types.h"

u16 Crc16Kermit(const void* data, u32 length);
u32 Crc32(const void* data, u16 length);
u32 Crc32Bytes(const u8* data, u16 length);
u32 Crc32Update(const u8* data, u32 previous, u16 length);
u16 ByteSum16(const u8* data, u32 length);
