// SignatureChecker: checks a file's data against an RSA signature.
//
// The signature c (one hexadecimal number, nothing else in its file) is
// valid for the data when c^3 mod n, written in base 128 (one character per
// digit, the digit value as its byte code), equals the MD5 digest text of
// the data, ignoring case. The key file's first line holds the modulus n in
// hexadecimal.
//
// A checker is made for one check; the checks read bounded amounts of their
// key and signature files (a signature file above 4 KiB or a key line above
// 4 KiB is not a signature or a key of this format).
#pragma once

#include <cstddef>
#include <string>

inline constexpr std::size_t kMaxSignatureFileBytes = 4096;
inline constexpr std::size_t kMaxKeyLineBytes = 4096;

class SignatureChecker {
 public:
  // True when the signature file is hexadecimal text and the text the key
  // recovers from it equals the digest text of dataPath (neither empty).
  bool ValidateSignedFile(const char* dataPath, const char* signaturePath, const char* keyPath);
  // True when the whole file consists of hexadecimal digits (an empty file
  // included); false when it cannot be read or exceeds the size bound.
  bool IsHexSignatureFile(const char* path);
  // The digest text of the whole file; empty when it cannot be read.
  std::string DigestFile(const char* path);
  // The base-128 text of c^3 mod n for the last number of the signature
  // file; empty on any failure.
  std::string RsaPublicRecover(const char* signaturePath, const char* keyPath);
};
