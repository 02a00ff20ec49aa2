/*
 * Wraps one GMP integer per object behind a pointer, so that the GMP types stay out of the header.
 * Constructors, moves included, give each object its own initialised number, which lets the
 * methods use it without a null check. Arithmetic either returns a fresh number or writes through
 * an out pointer and reports failure with false, testing beforehand for the inputs on which GMP
 * would stop the program, such as a zero divisor.
 */
#include "platform/BigNum.h"

#include <gmp.h>

#include <utility>

namespace platform {

struct BigNum::Impl {
  mpz_t z;
  Impl() { mpz_init(z); }
  ~Impl() {
    // Clear every allocated limb, not only the used ones: the numbers of the
    // signing code are key material.
    volatile mp_limb_t* limbs = z->_mp_d;
    // Volatile keeps the compiler from dropping these writes to memory that is about to be freed.
    for (int i = 0; i < z->_mp_alloc; ++i) limbs[i] = 0;
    mpz_clear(z);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

BigNum::BigNum() : impl_(std::make_unique<Impl>()) {}

BigNum::BigNum(std::uint64_t value) : impl_(std::make_unique<Impl>()) {
  // Two halves: unsigned long may be narrower than 64 bits elsewhere.
  mpz_set_ui(impl_->z, static_cast<unsigned long>(value >> 32));
  mpz_mul_2exp(impl_->z, impl_->z, 32);
  mpz_add_ui(impl_->z, impl_->z, static_cast<unsigned long>(value & 0xFFFFFFFFu));
}

BigNum::~BigNum() = default;

BigNum::BigNum(const BigNum& other) : impl_(std::make_unique<Impl>()) {
  mpz_set(impl_->z, other.impl_->z);
}

BigNum& BigNum::operator=(const BigNum& other) {
  if (this != &other) mpz_set(impl_->z, other.impl_->z);
  return *this;
}

BigNum::BigNum(BigNum&& other) noexcept : impl_(std::make_unique<Impl>()) {
  // The source is left holding zero and can still be used.
  mpz_swap(impl_->z, other.impl_->z);
}

BigNum& BigNum::operator=(BigNum&& other) noexcept {
  // The source receives this object's old value, which stays in memory until the source is
  // changed, wiped or destroyed.
  if (this != &other) mpz_swap(impl_->z, other.impl_->z);
  return *this;
}

bool BigNum::SetHex(const std::string& text) {
  if (text.empty()) return false;
  // The digits are checked here because mpz_set_str also accepts white space and a leading minus
  // sign.
  for (char c : text) {
    if (HexValue(c) < 0) return false;
  }
  return mpz_set_str(impl_->z, text.c_str(), 16) == 0;
}

std::string BigNum::ToHex(bool upperCase) const {
  // mpz_sizeinbase counts neither a sign nor the terminating null, hence the 2 extra characters;
  // the resize below cuts the text at the null.
  std::string out(mpz_sizeinbase(impl_->z, 16) + 2, '\0');
  mpz_get_str(out.data(), upperCase ? -16 : 16, impl_->z);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

bool BigNum::SetBase128(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 128) return false;
  }
  // The old value is cleared only after every character has passed the check.
  mpz_set_ui(impl_->z, 0);
  for (char c : text) {
    mpz_mul_2exp(impl_->z, impl_->z, 7);
    mpz_add_ui(impl_->z, impl_->z, static_cast<unsigned char>(c));
  }
  return true;
}

std::size_t BigNum::Base128Digits() const {
  if (mpz_sgn(impl_->z) == 0) return 0;
  // Rounds up to whole digits: 14 bits give 20 / 7 = 2, 15 bits give 21 / 7 = 3. Zero is handled
  // above because mpz_sizeinbase reports 1 bit for it.
  return (mpz_sizeinbase(impl_->z, 2) + 6) / 7;
}

std::string BigNum::ToBase128() const {
  const std::size_t digits = Base128Digits();
  std::string out(digits, '\0');
  for (std::size_t i = 0; i < digits; ++i) {
    unsigned value = 0;
    for (unsigned b = 0; b < 7; ++b) {
      // Digit i, counted from the low end, is made of bits 7i to 7i + 6. For 12,514 digit 0 is 98
      // and digit 1 is 97, stored from the back of the text.
      if (mpz_tstbit(impl_->z, static_cast<mp_bitcnt_t>(i * 7 + b))) value |= 1u << b;
    }
    out[digits - 1 - i] = static_cast<char>(value);
  }
  return out;
}

void BigNum::SetBytes(const std::uint8_t* data, std::size_t length) {
  mpz_import(impl_->z, length, 1, 1, 1, 0, data);
}

bool BigNum::ToBytes(std::uint8_t* out, std::size_t width) const {
  const std::size_t needed = (mpz_sizeinbase(impl_->z, 2) + 7) / 8;
  // Zero counts as needing one byte here, so it is exempted and fits even a width of 0.
  if (mpz_sgn(impl_->z) != 0 && needed > width) return false;
  for (std::size_t i = 0; i < width; ++i) out[i] = 0;
  if (mpz_sgn(impl_->z) == 0) return true;
  std::size_t written = 0;
  // Export writes no leading zeros, so the start is moved right: 0x1234 in width 4 needs 2 bytes
  // and becomes 00 00 12 34.
  mpz_export(out + (width - needed), &written, 1, 1, 1, 0, impl_->z);
  return written == needed;
}

std::size_t BigNum::BitLength() const {
  return mpz_sgn(impl_->z) == 0 ? 0 : mpz_sizeinbase(impl_->z, 2);
}

bool BigNum::IsZero() const { return mpz_sgn(impl_->z) == 0; }

bool BigNum::TestBit(std::size_t bit) const {
  return mpz_tstbit(impl_->z, static_cast<mp_bitcnt_t>(bit)) != 0;
}

void BigNum::SetBit(std::size_t bit) { mpz_setbit(impl_->z, static_cast<mp_bitcnt_t>(bit)); }

std::uint32_t BigNum::ModSmall(std::uint32_t divisor) const {
  if (divisor == 0) return 0;
  return static_cast<std::uint32_t>(mpz_fdiv_ui(impl_->z, divisor));
}

int BigNum::Compare(const BigNum& other) const {
  int c = mpz_cmp(impl_->z, other.impl_->z);
  // mpz_cmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

BigNum BigNum::Add(const BigNum& a, const BigNum& b) {
  BigNum r;
  mpz_add(r.impl_->z, a.impl_->z, b.impl_->z);
  return r;
}

BigNum BigNum::AddSmall(const BigNum& a, std::uint64_t b) { return Add(a, BigNum(b)); }

bool BigNum::Subtract(const BigNum& a, const BigNum& b, BigNum* out) {
  // Comparing first leaves out untouched on failure; out may be a or b, since GMP allows operands
  // to overlap.
  if (mpz_cmp(a.impl_->z, b.impl_->z) < 0) return false;
  mpz_sub(out->impl_->z, a.impl_->z, b.impl_->z);
  return true;
}

BigNum BigNum::Multiply(const BigNum& a, const BigNum& b) {
  BigNum r;
  mpz_mul(r.impl_->z, a.impl_->z, b.impl_->z);
  return r;
}

BigNum BigNum::MultiplySmall(const BigNum& a, std::uint64_t b) { return Multiply(a, BigNum(b)); }

bool BigNum::Divide(const BigNum& a, const BigNum& divisor, BigNum* quotient,
                    BigNum* remainder) {
  if (mpz_sgn(divisor.impl_->z) == 0) return false;
  // Results go to locals first, so quotient or remainder may be the same object as an input;
  // either pointer may be null.
  BigNum q, r;
  mpz_fdiv_qr(q.impl_->z, r.impl_->z, a.impl_->z, divisor.impl_->z);
  if (quotient != nullptr) *quotient = std::move(q);
  if (remainder != nullptr) *remainder = std::move(r);
  return true;
}

BigNum BigNum::Power(const BigNum& base, std::uint32_t exponent) {
  BigNum r;
  mpz_pow_ui(r.impl_->z, base.impl_->z, exponent);
  return r;
}

bool BigNum::PowerMod(const BigNum& base, const BigNum& exponent, const BigNum& modulus,
                      BigNum* out) {
  // A negative exponent is refused because GMP would then need an inverse of the base, which may
  // not exist.
  if (mpz_sgn(modulus.impl_->z) == 0 || mpz_sgn(exponent.impl_->z) < 0) return false;
  mpz_powm(out->impl_->z, base.impl_->z, exponent.impl_->z, modulus.impl_->z);
  return true;
}

bool BigNum::Root(const BigNum& a, std::uint32_t n, BigNum* out) {
  if (n == 0 || mpz_sgn(a.impl_->z) < 0) return false;
  // The returned exactness flag is ignored: the cube root of 30 gives 3 and still counts as
  // success.
  mpz_root(out->impl_->z, a.impl_->z, n);
  return true;
}

bool BigNum::InverseMod(const BigNum& a, const BigNum& m, BigNum* out) {
  if (mpz_sgn(m.impl_->z) == 0) return false;
  // When no inverse exists GMP leaves the result undefined, so out must not be used after false.
  return mpz_invert(out->impl_->z, a.impl_->z, m.impl_->z) != 0;
}

bool BigNum::ChineseRemainder(const BigNum& r1, const BigNum& m1, const BigNum& r2,
                              const BigNum& m2, BigNum* out) {
  // x = r1 + m1 * ((r2 - r1) * m1^-1 mod m2)
  if (mpz_cmp_ui(m1.impl_->z, 2) < 0 || mpz_cmp_ui(m2.impl_->z, 2) < 0) return false;
  BigNum inverse;
  if (!InverseMod(m1, m2, &inverse)) return false;
  BigNum h;
  // The difference may be negative; mpz_mod below brings it back into 0 to m2 - 1. With r1 = 2, m1
  // = 3, r2 = 3, m2 = 5 the inverse is 2, h = 1 x 2 mod 5 = 2 and x = 2 + 2 x 3 = 8.
  mpz_sub(h.impl_->z, r2.impl_->z, r1.impl_->z);
  mpz_mul(h.impl_->z, h.impl_->z, inverse.impl_->z);
  mpz_mod(h.impl_->z, h.impl_->z, m2.impl_->z);
  BigNum x;
  mpz_mul(x.impl_->z, h.impl_->z, m1.impl_->z);
  mpz_add(x.impl_->z, x.impl_->z, r1.impl_->z);
  BigNum modulus = Multiply(m1, m2);
  // Needed when r1 is not already below m1, as x could then reach or pass m1 x m2.
  mpz_mod(x.impl_->z, x.impl_->z, modulus.impl_->z);
  *out = std::move(x);
  return true;
}

bool BigNum::IsProbablePrime(int rounds) const {
  return mpz_probab_prime_p(impl_->z, rounds) != 0;
}

void BigNum::Wipe() {
  volatile mp_limb_t* limbs = impl_->z->_mp_d;
  for (int i = 0; i < impl_->z->_mp_alloc; ++i) limbs[i] = 0;
  // Resets GMP's size field too, since a number whose used limbs are all zero is not in valid
  // form.
  mpz_set_ui(impl_->z, 0);
}

}  // namespace platform
