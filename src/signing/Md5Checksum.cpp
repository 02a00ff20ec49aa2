// MD5 as RFC 1321 defines it: 64-byte blocks, four rounds of 16 steps with
// the RFC's shift amounts and the constants T[i] = floor(2^32 * |sin(i)|),
// padding with 0x80 and zeros up to 56 bytes modulo 64, then the 64-bit bit
// count low word first. Words are read and written low byte first.
#include "signing/Md5Checksum.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

// RFC 1321, 3.4: T[1..64], the integer part of 4294967296 * abs(sin(i)).
constexpr u32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// RFC 1321, 3.4: the shift amounts S11..S44, four per round.
constexpr u8 kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must lie between 1 and 31, because a shift by 32 is undefined for a 32-bit word; the amounts
// in kShift run from 4 to 23.
constexpr u32 RotateLeft(u32 x, u32 n) { return (x << n) | (x >> (32 - n)); }

// Builds the word from single bytes, so neither the host's byte order nor the alignment of p
// matters. Bytes 61 62 63 80 (hex) give 0x80636261.
u32 ReadLe32(const u8* p) {
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}

void WriteLe32(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
  p[2] = static_cast<u8>(v >> 16);
  p[3] = static_cast<u8>(v >> 24);
}

}  // namespace

CMD5Checksum::CMD5Checksum() : buffer_{}, bitCount_{0, 0} {
  // RFC 1321, 3.3: the initial chaining words.
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
}

CMD5Checksum::~CMD5Checksum() = default;

// Folds one block into state_ and leaves buffer_ and bitCount_ alone; Update does the counting and
// decides when a block is full.
void CMD5Checksum::Transform(const u8 block[64]) {
  u32 x[16];
  for (int i = 0; i < 16; ++i) x[i] = ReadLe32(block + 4 * i);
  u32 a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    u32 f;
    int k;
    // k picks the message word. The factors 5, 3 and 7 are odd, so each round uses all 16 words
    // once; round 1 starts with words 1, 6, 11, 0.
    switch (round) {
      case 0: f = (b & c) | (~b & d); k = i; break;                 // F, message word i
      case 1: f = (b & d) | (c & ~d); k = (1 + 5 * i) % 16; break;  // G
      case 2: f = b ^ c ^ d; k = (5 + 3 * i) % 16; break;           // H
      default: f = c ^ (b | ~d); k = (7 * i) % 16; break;           // I
    }
    // Computed before the shuffle below, which overwrites a; the sums wrap modulo 2^32, as MD5
    // requires.
    const u32 rotated = RotateLeft(a + f + x[k] + kSine[i], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void CMD5Checksum::Update(const void* data, std::size_t length) {
  const u8* in = static_cast<const u8*>(data);
  // Bytes waiting in buffer_, taken from the old bit count, so this must precede the update of
  // bitCount_. After 100 bytes the count is 800 and used is 36.
  std::size_t used = (bitCount_[0] >> 3) & 63;
  // The bit count is kept modulo 2^64 in two words.
  const u64 bits = (static_cast<u64>(bitCount_[1]) << 32 | bitCount_[0]) + (static_cast<u64>(length) << 3);
  bitCount_[0] = static_cast<u32>(bits);
  bitCount_[1] = static_cast<u32>(bits >> 32);
  while (length > 0) {
    // Fills the block at most to its end. With used 36 and length 100 the passes take 28, 64 and 8
    // bytes.
    const std::size_t take = length < 64 - used ? length : 64 - used;
    std::memcpy(buffer_ + used, in, take);
    used += take;
    in += take;
    length -= take;
    // A full block is consumed at once, so between calls buffer_ holds at most 63 bytes.
    if (used == 64) {
      Transform(buffer_);
      used = 0;
    }
  }
}

std::string CMD5Checksum::Final() {
  u8 length[8];
  // The length is encoded before padding, since Update also counts the padding bytes in bitCount_.
  WriteLe32(length, bitCount_[0]);
  WriteLe32(length + 4, bitCount_[1]);
  // 1 to 64 padding bytes so that the length ends the last block.
  const std::size_t used = (bitCount_[0] >> 3) & 63;
  // "abc" gets 53 padding bytes, and 3 + 53 + 8 = 64. With used 56 the length no longer fits, so
  // 64 are added and a second block is filled.
  const std::size_t padding = used < 56 ? 56 - used : 120 - used;
  u8 pad[64] = {0x80};
  Update(pad, padding);
  // Completes the last block and so runs the final Transform; state_ may be read only after this.
  Update(length, 8);
  u8 digest[16];
  for (int i = 0; i < 4; ++i) WriteLe32(digest + 4 * i, state_[i]);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  return text;
}

std::string CMD5Checksum::DigestBuffer(const void* data, std::size_t length) {
  CMD5Checksum md5;
  md5.Update(data, length);
  return md5.Final();
}

// On false, earlier pieces are already in the digest, and *added tells how many bytes they held.
bool CMD5Checksum::UpdateFromFile(platform::InputFile& file, u64 maxBytes, u64* added) {
  *added = 0;
  u8 piece[1024];
  while (*added < maxBytes) {
    const u64 left = maxBytes - *added;
    std::size_t n = 0;
    // The comparison is made in 64 bits before narrowing. A maxBytes of 1,500 asks for 1,024 and
    // then, after a full piece, 476 bytes.
    if (!file.ReadUpTo(piece, left < sizeof piece ? static_cast<std::size_t>(left) : sizeof piece, &n)) {
      return false;
    }
    // End of file counts as success, even with *added below maxBytes.
    if (n == 0) break;
    Update(piece, n);
    *added += n;
  }
  return true;
}

std::string CMD5Checksum::DigestFile(platform::InputFile& file) {
  CMD5Checksum md5;
  u64 added = 0;
  if (!md5.UpdateFromFile(file, ~0ull, &added)) {
    throw std::system_error(EIO, std::generic_category(), "read failed");
  }
  return md5.Final();
}

std::string CMD5Checksum::DigestFilePath(const char* path) {
  if (path == nullptr) throw std::system_error(EINVAL, std::generic_category(), "no path");
  platform::InputFile file;
  int error = 0;
  if (!file.Open(path, &error)) throw std::system_error(error, std::generic_category(), path);
  return DigestFile(file);
}
