#include "format/Checksums.h"

#include <array>

namespace {

// Entry i: i shifted right eight times, XORing the reflected polynomial after
// each shift that drops a 1 bit.
template <typename T, T kPolynomial>
constexpr std::array<T, 256> MakeReflectedTable() {
  std::array<T, 256> table{};
  for (u32 i = 0; i < 256; ++i) {
    T crc = static_cast<T>(i);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<T>((crc & 1u) ? (crc >> 1) ^ kPolynomial : (crc >> 1));
    table[i] = crc;
  }
  return table;
}

constexpr auto kCrc16Table = MakeReflectedTable<u16, 0x8408>();
constexpr auto kCrc32Table = MakeReflectedTable<u32, 0xEDB88320u>();

static_assert(kCrc16Table[1] == 0x1189, "CRC-16/KERMIT table");
static_assert(kCrc32Table[1] == 0x77073096u, "CRC-32 table");

u32 Crc32Register(const u8* data, u32 crc, u32 length) {
  for (u32 i = 0; i < length; ++i) crc = (crc >> 8) ^ kCrc32Table[(crc ^ data[i]) & 0xFFu];
  return crc;
}

}  // namespace

u16 Crc16Kermit(const void* data, u32 length) {
  const u8* p = static_cast<const u8*>(data);
  u16 crc = 0;
  for (u32 i = 0; i < length; ++i)
    crc = static_cast<u16>((crc >> 8) ^ kCrc16Table[(crc ^ p[i]) & 0xFFu]);
  return crc;
}

u32 Crc32Bytes(const u8* data, u16 length) {
  return Crc32Register(data, 0xFFFFFFFFu, length) ^ 0xFFFFFFFFu;
}

u32 Crc32(const void* data, u16 length) { return Crc32Bytes(static_cast<const u8*>(data), length); }

u32 Crc32Update(const u8* data, u32 previous, u16 length) {
  return Crc32Register(data, previous ^ 0xFFFFFFFFu, length) ^ 0xFFFFFFFFu;
}

u16 ByteSum16(const u8* data, u32 length) {
  u16 sum = 0;
  for (u32 i = 0; i < length / 2; ++i) sum = static_cast<u16>(sum + data[i]);
  return sum;
}
