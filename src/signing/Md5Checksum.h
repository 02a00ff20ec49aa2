// CMD5Checksum: MD5 digests (RFC 1321) as text.
//
// The digest text is what the signatures of this library cover: the 16
// digest bytes in RFC 1321 order (words A, B, C, D, each low byte first),
// each as two lower-case hexadecimal digits, 32 characters, no separator and
// no line end. MD5("abc") = "900150983cd24fb0d6963f7d28e17f72".
//
// The static digest operations build a fresh object for every call. The
// file operations pass a read failure on to the caller as
// std::system_error (the file exception of this interface).
#pragma once

#include <string>

#include "format/Types.h"
#include "platform/InputFile.h"

class CMD5Checksum {
 public:
  CMD5Checksum();
  virtual ~CMD5Checksum();

  // Digest text of the whole file at path (opened read-only, binary).
  // Throws std::system_error when the file cannot be opened or read.
  static std::string DigestFilePath(const char* path);
  // Reads file from its current position in pieces of 1,024 bytes up to
  // its end. Throws std::system_error on a read error.
  static std::string DigestFile(platform::InputFile& file);
  static std::string DigestBuffer(const void* data, std::size_t length);

  // Adds bytes (any length, any number of calls).
  void Update(const void* data, std::size_t length);
  // Adds the bytes of file from its current position, in pieces of 1,024,
  // up to its end or up to maxBytes of them; *added counts them. False on
  // a read error.
  bool UpdateFromFile(platform::InputFile& file, u64 maxBytes, u64* added);
  // Pads, appends the bit count and returns the digest text. The object is
  // spent afterwards.
  std::string Final();

 private:
  // The 64-step block function over one 64-byte block.
  void Transform(const u8 block[64]);

  u8 buffer_[64];        // part of the current block received so far
  u32 bitCount_[2];      // message bits modulo 2^64: low word, high word
  u32 state_[4];         // chaining words A, B, C, D
};
