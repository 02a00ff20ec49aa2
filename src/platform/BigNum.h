// BigNum: the multiprecision integers of the signing code.
//
// A small value type over GMP offering exactly what the RSA signing and
// checking need: text in and out in base 16 and base 128, products, powers,
// modular powers, integer roots, remainders, Chinese remaindering,
// comparisons and a probable-prime test for key generation. The numbers are
// non-negative in every use; operations that could produce a negative value
// or divide by zero report failure instead.
//
// Base-128 text: one character per digit, the character's byte code being
// the digit value (0..127), the most significant digit first. So the text
// "ab" is 97 x 128 + 98 = 12,514. Zero is the empty text.
//
// Nothing outside this file pair includes gmp.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class BigNum {
 public:
  BigNum();
  explicit BigNum(std::uint64_t value);
  ~BigNum();
  BigNum(const BigNum& other);
  BigNum& operator=(const BigNum& other);
  BigNum(BigNum&& other) noexcept;
  BigNum& operator=(BigNum&& other) noexcept;

  // Hexadecimal text: the digits 0-9, A-F, a-f only (at least one); false,
  // value unchanged, for any other character or an empty text.
  bool SetHex(const std::string& text);
  // The value in hexadecimal without leading zeros ("0" for zero).
  std::string ToHex(bool upperCase) const;

  // Base-128 text (see above); false, value unchanged, when a byte is 128
  // or more.
  bool SetBase128(const std::string& text);
  std::string ToBase128() const;
  // Number of base-128 digits (0 for zero).
  std::size_t Base128Digits() const;

  // Big-endian bytes in and out (ToBytes pads on the left to width; false
  // when the value needs more than width bytes).
  void SetBytes(const std::uint8_t* data, std::size_t length);
  bool ToBytes(std::uint8_t* out, std::size_t width) const;

  std::size_t BitLength() const;  // 0 for zero
  bool IsZero() const;
  bool TestBit(std::size_t bit) const;
  void SetBit(std::size_t bit);
  std::uint32_t ModSmall(std::uint32_t divisor) const;  // divisor > 0

  int Compare(const BigNum& other) const;  // <0, 0, >0
  bool operator==(const BigNum& o) const { return Compare(o) == 0; }
  bool operator!=(const BigNum& o) const { return Compare(o) != 0; }
  bool operator<(const BigNum& o) const { return Compare(o) < 0; }
  bool operator>=(const BigNum& o) const { return Compare(o) >= 0; }

  // Arithmetic. Each result is a new number; false where noted.
  static BigNum Add(const BigNum& a, const BigNum& b);
  static BigNum AddSmall(const BigNum& a, std::uint64_t b);
  // a - b; false when b > a.
  static bool Subtract(const BigNum& a, const BigNum& b, BigNum* out);
  static BigNum Multiply(const BigNum& a, const BigNum& b);
  static BigNum MultiplySmall(const BigNum& a, std::uint64_t b);
  // Floor quotient and remainder; false when the divisor is zero.
  static bool Divide(const BigNum& a, const BigNum& divisor, BigNum* quotient,
                     BigNum* remainder);
  static BigNum Power(const BigNum& base, std::uint32_t exponent);
  // base^exponent mod modulus; false when the modulus is zero.
  static bool PowerMod(const BigNum& base, const BigNum& exponent, const BigNum& modulus,
                       BigNum* out);
  // The integer n-th root (floor); false when n is zero.
  static bool Root(const BigNum& a, std::uint32_t n, BigNum* out);
  // Inverse of a modulo m; false when none exists.
  static bool InverseMod(const BigNum& a, const BigNum& m, BigNum* out);
  // The x modulo m1 x m2 with x = r1 (mod m1) and x = r2 (mod m2); false
  // when the moduli are not coprime or one of them is below 2.
  static bool ChineseRemainder(const BigNum& r1, const BigNum& m1, const BigNum& r2,
                               const BigNum& m2, BigNum* out);

  // Probable-prime test (Baillie-PSW plus rounds of Miller-Rabin).
  bool IsProbablePrime(int rounds = 30) const;

  // Overwrites the limbs with zeros before the value is dropped (key material).
  void Wipe();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
