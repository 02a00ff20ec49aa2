/*
 * Computes MD5 digests through every route the tests use, from memory, from a path, from an open
 * file and piecewise through Update and Final, and compares the hexadecimal text. The expected
 * values are fixed vectors or, where openssl is installed, the output of its command line. Each
 * test works in its own temporary directory.
 */
#include "signing/Md5Checksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "SigningTestUtil.h"
#include "fixtures/TempDir.h"

namespace {

struct Vector {
  const char* message;
  const char* digest;
};

// RFC 1321, appendix A.5: the test suite.
constexpr Vector kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Checksum, Rfc1321SuiteFromBufferFileAndPieces) {
  testsupport::TempDir dir;
  for (const Vector& v : kRfc1321Suite) {
    const std::string message = v.message;
    SCOPED_TRACE(message);
    EXPECT_EQ(CMD5Checksum::DigestBuffer(message.data(), message.size()), v.digest);
    const std::string path = dir.File("m");
    testsupport::WriteFileBytes(path, message);
    EXPECT_EQ(CMD5Checksum::DigestFilePath(path.c_str()), v.digest);
    // One byte at a time crosses every block boundary.
    CMD5Checksum md5;
    for (char c : message) md5.Update(&c, 1);
    EXPECT_EQ(md5.Final(), v.digest);
  }
}

// Lengths around the padding boundaries (55 and 56 bytes modulo 64 need one
// and 64 padding bytes), the piece size of the file reader and beyond,
// checked against the openssl command line.
TEST(Md5Checksum, PaddingAndPieceBoundariesAgreeWithOpenSsl) {
  if (!signingtest::OpenSslAvailable()) GTEST_SKIP() << "openssl is not installed";
  testsupport::TempDir dir;
  for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1023u, 1024u, 1025u, 3000u}) {
    SCOPED_TRACE(length);
    std::string data(length, '\0');
    // Since 131 is odd, the pattern repeats after 256 bytes and not sooner (7, 138, 13, ...).
    // Neighbouring 64-byte blocks therefore differ, and a block hashed twice or out of turn
    // changes the digest.
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    const std::string path = dir.File("data");
    const std::string out = dir.File("digest");
    testsupport::WriteFileBytes(path, data);
    ASSERT_TRUE(signingtest::Run("openssl dgst -md5 -r '" + path + "' > '" + out + "'"));
    // With -r the digest comes first on the line and the file name after it, so the first 32
    // characters are the whole digest.
    const std::string expected = testsupport::ReadFileBytes(out).substr(0, 32);
    EXPECT_EQ(CMD5Checksum::DigestBuffer(data.data(), data.size()), expected);
    EXPECT_EQ(CMD5Checksum::DigestFilePath(path.c_str()), expected);
  }
}

TEST(Md5Checksum, DigestFileReadsFromTheCurrentPosition) {
  testsupport::TempDir dir;
  const std::string path = dir.File("f");
  testsupport::WriteFileBytes(path, "xxabc");
  platform::InputFile f(path);
  ASSERT_TRUE(f.IsOpen());
  // Skips "xx", so the remaining bytes are "abc" and the expected value is that vector's digest
  // from the suite above.
  ASSERT_TRUE(f.Seek(2));
  EXPECT_EQ(CMD5Checksum::DigestFile(f), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5Checksum, MissingFileRaisesTheFileError) {
  testsupport::TempDir dir;
  EXPECT_THROW(CMD5Checksum::DigestFilePath(dir.File("absent").c_str()), std::system_error);
  // A null path has to end in the same exception type as an absent file, not in a digest of
  // nothing.
  EXPECT_THROW(CMD5Checksum::DigestFilePath(nullptr), std::system_error);
}

}  // namespace
