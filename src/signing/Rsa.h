// CRSA: an RSA key pair held as two texts, and signing of short texts.
//
// The keys use the public exponent 3. Key texts:
//   public  - the modulus n in hexadecimal (256 digits for a 1,024-bit key);
//   private - the primes p and q in hexadecimal, separated by any bytes below
//             "0" (the key files use CR LF).
// Both are zero-terminated within 300 bytes (at most 299 characters).
//
// Signing (RsaPrivateTransform): the text, at most 32 characters (an MD5
// digest text), is read as a base-128 number y, one character per digit
// with its byte code as the digit value, the first character the most
// significant. The signature x = y^d mod n is computed by Chinese remaindering
// over p and q with d_i = (2 (p_i - 1) + 1) / 3, and written as upper-case
// hexadecimal without leading zeros. The checking side computes x^3 mod n and
// writes it in base 128, which gives the text back.
//
// CRSA leaves the key store and the random sources to its subclass
// (CRSARQDLL reads key files). Nothing here is module-wide: several
// signings may run one after another in any order.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "format/Types.h"

constexpr std::size_t kRsaKeyTextSize = 300;  // bytes of a key text, terminator included
constexpr u32 kRsaMaxSignedText = 32;         // longest text that CRSA::Sign accepts

class CRSA {
 public:
  CRSA();
  virtual ~CRSA();
  CRSA(const CRSA&) = delete;
  CRSA& operator=(const CRSA&) = delete;

  // Next 32-bit random word for key generation.
  virtual u32 NextRandom() = 0;
  // Writes both key texts to their store; 0 on success.
  virtual int SaveKeys() = 0;
  // Second random source for key generation, mixed into the first.
  virtual u32 NextRandomAlt() = 0;
  // Fills both key texts; 0 = loaded.
  virtual int LoadKeys() = 0;
  virtual bool CanGenerateKeys() = 0;

  // Signs length bytes of text: 0 signed (the signature text is then in the
  // work buffer, GetSignature); 2 the keys could not be loaded or do not
  // sign (no usable primes, text too long, not base-128 text); 3 the work
  // buffer could not be had. A failure leaves no signature text.
  int Sign(const char* text, u32 length);

  const char* GetPublicKeyText() const { return publicKeyText_; }
  // The last signature text, or "" when none.
  const char* GetSignature() const { return workBuffer_ ? workBuffer_.get() : ""; }
  u32 GetWorkBufferSize() const { return workBufferSize_; }

  // 4 when generation is not allowed; otherwise makes a fresh 1,024-bit key
  // pair into the key texts and returns SaveKeys (or 5 when the generator
  // failed).
  int GenerateKeys();

 protected:
  // The private key text, for subclasses (key stores) only: no caller of a
  // key pair needs the secret itself.
  const char* GetPrivateKeyText() const { return privateKeyText_; }

  char publicKeyText_[kRsaKeyTextSize];   // modulus n, hexadecimal, zero-terminated
  char privateKeyText_[kRsaKeyTextSize];  // p, separator, q, hexadecimal, zero-terminated

 private:
  std::unique_ptr<char[]> workBuffer_;  // the last signature text, or none
  u32 workBufferSize_ = 0;              // bytes of the work buffer
};

// Reads the modulus from publicText and the two primes from privateText
// (only the first 300 characters; any byte below "0" separates). False when
// the public text holds no hexadecimal number or the private text does not
// give two numbers. The outputs are hexadecimal digit strings.
bool LoadRsaKeyText(const char* privateText, const char* publicText, std::string primes[2],
                    std::string* modulus);

// The private operation described above. out receives at most 256 hexadecimal
// digits and a terminator (outSize bytes at most). False, out emptied, when
// the key does not give two distinct primes p = q = 2 (mod 3), when the text
// is empty, longer than 32 characters or than the block length, holds a byte
// of 0 or above 127, or when the signature does not fit outSize.
bool RsaPrivateTransform(const char* text, u32 length, char* out, std::size_t outSize,
                         const char* privateText, const char* publicText);

// A source of 32-bit random words.
using RsaRandomSource = std::function<u32()>;

// Makes two 512-bit strong primes p, q = 11 (mod 12) from the two random
// sources (every candidate bit is drawn from random1 mixed with random2)
// and writes n = p x q (upper-case hexadecimal) into publicText and
// "p\r\nq" into privateText, both kRsaKeyTextSize bytes. False when no key
// could be made (the texts are then emptied).
bool GenerateRsaKeyPair(const RsaRandomSource& random1, const RsaRandomSource& random2,
                        char* publicText, char* privateText);

// Overwrites size bytes so that the compiler cannot drop the stores (key
// texts before they are freed).
void SecureZero(void* data, std::size_t size);
