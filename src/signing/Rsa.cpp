#include "signing/Rsa.h"

#include <cstring>
#include <new>

#include "format/FieldHelpers.h"
#include "platform/BigNum.h"

using platform::BigNum;

namespace {

constexpr u32 kPublicExponent = 3;
constexpr int kPrimeRounds = 30;

// d = (2 (p - 1) + 1) / 3: the private exponent modulo p - 1 for e = 3,
// valid when p = 2 (mod 3).
BigNum PrivateExponent(const BigNum& prime) {
  BigNum pMinus1;
  BigNum::Subtract(prime, BigNum(1), &pMinus1);
  BigNum d;
  BigNum::Divide(BigNum::AddSmall(BigNum::MultiplySmall(pMinus1, 2), 1), BigNum(3), &d, nullptr);
  return d;
}

// A prime usable for the exponent 3: p = 2 (mod 3), above 3, probably prime.
bool IsUsablePrime(const BigNum& p) {
  return p.BitLength() > 2 && p.ModSmall(3) == 2 && p.IsProbablePrime(kPrimeRounds);
}

// A random number of exactly bits bits (top bit set), odd.
BigNum RandomOdd(std::size_t bits, const RsaRandomSource& random1,
                 const RsaRandomSource& random2) {
  const std::size_t words = (bits + 31) / 32;
  u8 bytes[4 * 32] = {};
  for (std::size_t i = 0; i < words; ++i) {
    const u32 w = random1() ^ random2();
    bytes[4 * i] = static_cast<u8>(w >> 24);
    bytes[4 * i + 1] = static_cast<u8>(w >> 16);
    bytes[4 * i + 2] = static_cast<u8>(w >> 8);
    bytes[4 * i + 3] = static_cast<u8>(w);
  }
  BigNum x;
  x.SetBytes(bytes, 4 * words);
  SecureZero(bytes, sizeof bytes);
  // Keep the low bits bits, then force the top and the low bit.
  BigNum limit = BigNum::Power(BigNum(2), static_cast<u32>(bits));
  BigNum::Divide(x, limit, nullptr, &x);
  x.SetBit(bits - 1);
  x.SetBit(0);
  return x;
}

// The first probable prime at or after the odd number start.
BigNum NextPrime(BigNum candidate) {
  while (!candidate.IsProbablePrime(kPrimeRounds)) candidate = BigNum::AddSmall(candidate, 2);
  return candidate;
}

// A strong prime of exactly 512 bits (its two top bits set, so that the
// product of two has 1,024 bits) with p = 11 (mod 12), by Gordon's method:
// p - 1 has the large prime factor r, p + 1 the large prime factor s, and
// r - 1 the large prime factor t.
bool StrongPrime512(const RsaRandomSource& random1, const RsaRandomSource& random2, BigNum* out) {
  const BigNum s = NextPrime(RandomOdd(240, random1, random2));
  const BigNum t = NextPrime(RandomOdd(224, random1, random2));
  // r = 2 i t + 1, i starting at a random 16-bit value.
  BigNum i = RandomOdd(16, random1, random2);
  BigNum twoT = BigNum::MultiplySmall(t, 2);
  BigNum r = BigNum::AddSmall(BigNum::Multiply(twoT, i), 1);
  for (int tries = 0; !r.IsProbablePrime(kPrimeRounds); ++tries) {
    if (tries > 100000) return false;
    r = BigNum::Add(r, twoT);
  }
  // p0 = 2 (s^(r-2) mod r) s - 1: p0 = 1 (mod r) and p0 = -1 (mod s).
  BigNum rMinus2, sPower;
  BigNum::Subtract(r, BigNum(2), &rMinus2);
  if (!BigNum::PowerMod(s, rMinus2, r, &sPower)) return false;
  BigNum p0;
  BigNum::Subtract(BigNum::MultiplySmall(BigNum::Multiply(sPower, s), 2), BigNum(1), &p0);
  // p = p0 + j 2 r s, starting at a random point of [2^511 + 2^510, 2^512).
  const BigNum step = BigNum::MultiplySmall(BigNum::Multiply(r, s), 2);
  BigNum start = RandomOdd(512, random1, random2);
  start.SetBit(510);
  BigNum offset, j;
  BigNum::Subtract(start, p0, &offset);  // p0 < 2^482 < start
  BigNum::Divide(offset, step, &j, nullptr);
  BigNum p = BigNum::Add(p0, BigNum::Multiply(BigNum::AddSmall(j, 1), step));
  const BigNum top = BigNum::Power(BigNum(2), 512);
  for (int tries = 0; tries < 1000000; ++tries) {
    if (p >= top) return false;
    if (p.ModSmall(12) == 11 && p.IsProbablePrime(kPrimeRounds)) {
      *out = std::move(p);
      return true;
    }
    p = BigNum::Add(p, step);
  }
  return false;
}

}  // namespace

void SecureZero(void* data, std::size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size-- > 0) *p++ = 0;
}

CRSA::CRSA() : publicKeyText_{}, privateKeyText_{} {}

CRSA::~CRSA() {
  if (workBuffer_) SecureZero(workBuffer_.get(), workBufferSize_);
  SecureZero(publicKeyText_, sizeof publicKeyText_);
  SecureZero(privateKeyText_, sizeof privateKeyText_);
}

int CRSA::Sign(const char* text, u32 length) {
  if (LoadKeys() != 0) return 2;
  workBuffer_.reset();
  workBufferSize_ = 0;
  // Room for the signature of the longest text the format allows.
  const std::size_t size = static_cast<std::size_t>(length >> 8) * 258 + 260;
  workBuffer_.reset(new (std::nothrow) char[size]);
  if (!workBuffer_) return 3;
  if (text == nullptr ||
      !RsaPrivateTransform(text, length, workBuffer_.get(), size, privateKeyText_, publicKeyText_)) {
    workBuffer_.reset();
    return 2;
  }
  workBufferSize_ = static_cast<u32>(std::strlen(workBuffer_.get()) + 1);
  return 0;
}

int CRSA::GenerateKeys() {
  if (!CanGenerateKeys()) return 4;
  if (!GenerateRsaKeyPair([this] { return NextRandom(); }, [this] { return NextRandomAlt(); },
                          publicKeyText_, privateKeyText_)) {
    return 5;
  }
  return SaveKeys();
}

bool LoadRsaKeyText(const char* privateText, const char* publicText, std::string primes[2],
                    std::string* modulus) {
  modulus->clear();
  if (publicText != nullptr) {
    const std::size_t n = BoundedLength(publicText, kRsaKeyTextSize);
    std::size_t i = 0;
    while (i < n && IsHexDigit(publicText[i])) ++i;
    modulus->assign(publicText, i);
  }
  if (privateText == nullptr) return false;
  const std::size_t n = BoundedLength(privateText, kRsaKeyTextSize);
  int found = 0;
  std::size_t i = 0;
  while (found < 2) {
    while (i < n && static_cast<unsigned char>(privateText[i]) < '0') ++i;
    if (i == n) return false;
    const std::size_t begin = i;
    while (i < n && static_cast<unsigned char>(privateText[i]) >= '0') {
      if (!IsHexDigit(privateText[i])) return false;
      ++i;
    }
    primes[found++].assign(privateText + begin, i - begin);
  }
  return true;
}

bool RsaPrivateTransform(const char* text, u32 length, char* out, std::size_t outSize,
                         const char* privateText, const char* publicText) {
  if (out == nullptr || outSize == 0) return false;
  out[0] = '\0';
  if (text == nullptr || length == 0 || length > kRsaMaxSignedText) return false;
  // The text is zero-terminated: one whose terminator lies within length
  // bytes is refused, and no byte behind that terminator is read.
  if (BoundedLength(text, length) != length) return false;
  std::string primeText[2], modulusText;
  if (!LoadRsaKeyText(privateText, publicText, primeText, &modulusText)) return false;
  BigNum p, q;
  if (!p.SetHex(primeText[0]) || !q.SetHex(primeText[1])) return false;
  SecureZero(primeText[0].data(), primeText[0].size());
  SecureZero(primeText[1].data(), primeText[1].size());
  if (p == q || !IsUsablePrime(p) || !IsUsablePrime(q)) return false;
  // The modulus of the public text is not trusted: n comes from the primes.
  const BigNum n = BigNum::Multiply(p, q);
  BigNum d1 = PrivateExponent(p);
  BigNum d2 = PrivateExponent(q);

  // Block bound: r = cube root of n, lim = r^3 - r^2; a text of L base-128
  // digits, L one less than the digits of lim, stays below lim.
  BigNum r, lim;
  BigNum::Root(n, kPublicExponent, &r);
  if (!BigNum::Subtract(BigNum::Power(r, 3), BigNum::Power(r, 2), &lim)) return false;
  const std::size_t blockLength = lim.Base128Digits() == 0 ? 0 : lim.Base128Digits() - 1;
  if (length > blockLength) return false;

  const std::string digits(text, length);
  BigNum y;
  if (!y.SetBase128(digits)) return false;

  BigNum x1, x2, x;
  if (!BigNum::PowerMod(y, d1, p, &x1) || !BigNum::PowerMod(y, d2, q, &x2)) return false;
  if (!BigNum::ChineseRemainder(x1, p, x2, q, &x)) return false;
  if (x >= lim) BigNum::Divide(x, r, nullptr, &x);
  const std::string hex = x.ToHex(true);
  d1.Wipe();
  d2.Wipe();
  p.Wipe();
  q.Wipe();
  if (hex.size() + 1 > outSize) return false;
  std::memcpy(out, hex.c_str(), hex.size() + 1);
  return true;
}

bool GenerateRsaKeyPair(const RsaRandomSource& random1, const RsaRandomSource& random2,
                        char* publicText, char* privateText) {
  publicText[0] = '\0';
  privateText[0] = '\0';
  BigNum p, q;
  if (!StrongPrime512(random1, random2, &p)) return false;
  do {
    if (!StrongPrime512(random1, random2, &q)) return false;
  } while (q == p);
  const std::string n = BigNum::Multiply(p, q).ToHex(true);
  std::string priv = p.ToHex(true) + "\r\n" + q.ToHex(true);
  p.Wipe();
  q.Wipe();
  if (n.size() >= kRsaKeyTextSize || priv.size() >= kRsaKeyTextSize) return false;
  std::memcpy(publicText, n.c_str(), n.size() + 1);
  std::memcpy(privateText, priv.c_str(), priv.size() + 1);
  SecureZero(priv.data(), priv.size());
  return true;
}
