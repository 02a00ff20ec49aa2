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

// Slicing by eight: table k gives the CRC of a byte followed by k zero bytes,
// so that eight bytes are folded in with eight lookups and no dependency
// between them. Table 0 is the bytewise table.
template <typename T, T kPolynomial>
constexpr std::array<std::array<T, 256>, 8> MakeSlicingTables() {
  std::array<std::array<T, 256>, 8> tables{};
  tables[0] = MakeReflectedTable<T, kPolynomial>();
  for (u32 k = 1; k < 8; ++k) {
    for (u32 i = 0; i < 256; ++i) {
      const T previous = tables[k - 1][i];
      tables[k][i] = static_cast<T>((previous >> 8) ^ tables[0][previous & 0xFFu]);
    }
  }
  return tables;
}

constexpr auto kCrc16Tables = MakeSlicingTables<u16, 0x8408>();
constexpr auto kCrc32Tables = MakeSlicingTables<u32, 0xEDB88320u>();
constexpr const auto& kCrc16Table = kCrc16Tables[0];
constexpr const auto& kCrc32Table = kCrc32Tables[0];

static_assert(kCrc16Table[1] == 0x1189, "CRC-16/KERMIT table");
static_assert(kCrc32Table[1] == 0x77073096u, "CRC-32 table");

// A reflected CRC of up to 32 bits over data: eight bytes at a time (the
// register XORed into the first bytes, read little-endian), the rest a byte
// at a time.
template <typename T>
T ReflectedCrc(const std::array<std::array<T, 256>, 8>& t, const u8* data, T crc, u32 length) {
  u32 i = 0;
  for (; i + 8 <= length; i += 8) {
    const u8* p = data + i;
    const u32 low = (static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
                     (static_cast<u32>(p[3]) << 24)) ^ static_cast<u32>(crc);
    crc = static_cast<T>(t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^
                         t[4][low >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
  }
  for (; i < length; ++i) crc = static_cast<T>((crc >> 8) ^ t[0][(crc ^ data[i]) & 0xFFu]);
  return crc;
}

u32 Crc32Register(const u8* data, u32 crc, u32 length) { return ReflectedCrc(kCrc32Tables, data, crc, length); }

}  // namespace

u16 Crc16Kermit(const void* data, u32 length) {
  return ReflectedCrc<u16>(kCrc16Tables, static_cast<const u8*>(data), 0, length);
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
