#include "format/Checksums.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAVI_CLMUL_CRC 1
#include <immintrin.h>
#else
#define TAVI_CLMUL_CRC 0
#endif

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

// Carry-less multiplication (x86-64 processors with PCLMULQDQ). A reflected
// CRC of width w is M(x) * x^w mod P(x) taken over the message bits; the
// register value is XORed into the first w bits. Sixteen bytes loaded low
// byte first hold a 128-bit piece with bit k the coefficient of x^(127 - k),
// so its low lane is the high half H and its high lane the low half L.
// Folding the piece A = H x^64 + L over the next piece B gives
// A x^128 + B = H x^192 + L x^128 + B, congruent modulo P to
// H (x^192 mod P) + L (x^128 mod P) + B, a 128-bit value again. The product
// of two reflected lanes comes out one bit up (times x), so the constants are
// x^191 mod P and x^127 mod P. The folded 16 bytes stand for everything read
// so far: the table CRC of them (register 0) and then of the bytes not
// folded is the CRC of the whole message.

// x^power mod P for a CRC of width bits with the normal (not reflected)
// polynomial, laid out as a reflected lane: x^j at bit 63 - j.
constexpr u64 ReflectedLanePower(u32 power, u32 width, u32 normalPolynomial) {
  const u64 top = u64{1} << width;
  u64 r = 1;
  for (u32 i = 0; i < power; ++i) {
    r <<= 1;
    if (r & top) r ^= top | normalPolynomial;
  }
  u64 lane = 0;
  for (u32 j = 0; j < width; ++j)
    if ((r >> j) & 1u) lane |= u64{1} << (63 - j);
  return lane;
}

// The normal form of a reflected polynomial of the given width.
constexpr u32 NormalPolynomial(u32 reflected, u32 width) {
  u32 normal = 0;
  for (u32 j = 0; j < width; ++j)
    if ((reflected >> j) & 1u) normal |= 1u << (width - 1 - j);
  return normal;
}

struct FoldConstants {
  u64 high;  // x^191 mod P
  u64 low;   // x^127 mod P
};

constexpr FoldConstants MakeFoldConstants(u32 reflectedPolynomial, u32 width) {
  const u32 normal = NormalPolynomial(reflectedPolynomial, width);
  return FoldConstants{ReflectedLanePower(191, width, normal), ReflectedLanePower(127, width, normal)};
}

constexpr FoldConstants kCrc16Fold = MakeFoldConstants(0x8408, 16);
constexpr FoldConstants kCrc32Fold = MakeFoldConstants(0xEDB88320u, 32);

#if TAVI_CLMUL_CRC

// Folds the 16-byte pieces of data (length >= 32) down to one and gives the
// table CRC of it and the rest, from the register crc.
template <typename T>
__attribute__((target("pclmul,sse2"))) T FoldedCrc(const std::array<std::array<T, 256>, 8>& t,
                                                    const FoldConstants& k, const u8* data, T crc, u32 length) {
  const __m128i constants = _mm_set_epi64x(static_cast<long long>(k.low), static_cast<long long>(k.high));
  __m128i folded = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)),
                                 _mm_cvtsi32_si128(static_cast<int>(crc)));
  u32 i = 16;
  for (; i + 16 <= length; i += 16) {
    const __m128i high = _mm_clmulepi64_si128(folded, constants, 0x00);
    const __m128i low = _mm_clmulepi64_si128(folded, constants, 0x11);
    folded = _mm_xor_si128(_mm_xor_si128(high, low), _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
  }
  alignas(16) u8 piece[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(piece), folded);
  return ReflectedCrc<T>(t, data + i, ReflectedCrc<T>(t, piece, 0, 16), length - i);
}

bool HasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return has;
}
#endif

// Long inputs by folding where the processor can, the rest by the tables.
template <typename T>
T Crc(const std::array<std::array<T, 256>, 8>& t, [[maybe_unused]] const FoldConstants& k, const u8* data, T crc,
      u32 length) {
#if TAVI_CLMUL_CRC
  if (length >= 32 && HasClmul()) return FoldedCrc<T>(t, k, data, crc, length);
#endif
  return ReflectedCrc<T>(t, data, crc, length);
}

u32 Crc32Register(const u8* data, u32 crc, u32 length) { return Crc<u32>(kCrc32Tables, kCrc32Fold, data, crc, length); }

}  // namespace

u16 Crc16Kermit(const void* data, u32 length) {
  return Crc<u16>(kCrc16Tables, kCrc16Fold, static_cast<const u8*>(data), 0, length);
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
