/*
 * Appends a fixed-size signature trailer to a file, recognises it, splits it off again, and covers
 * the neighbouring helpers that unpack data, extract a scanned payload, test key files and fill
 * padded fields. The tests build their inputs byte by byte in a temporary directory and compare
 * whole files afterwards. File operations that fail return 17, and the tests also check what such
 * a failure leaves on disk. Recognition and splitting are checked separately because a file can
 * pass the first and fail the second.
 */
#include "signing/SignatureTrailer.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "SigningTestUtil.h"
#include "platform/PosixFile.h"
#include "fixtures/TempDir.h"

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

// Cycles through 22 digits in both cases, so a change of case or a shift by a few places shows up
// in the comparison.
std::string Digits(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "0123456789ABCDEFabcdef"[i % 22];
  return s;
}

// Since 7 is odd, 256 bytes in a row take every value, including zero, so code that treated the
// data as text would stop early.
std::string SomeData(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

class Trailer : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }
  testsupport::TempDir dir_;
};

TEST_F(Trailer, AppendThenSplitGivesBackDataAndSignature) {
  const std::string data = SomeData(5000);
  const std::string signature = Digits(256);
  WriteFileBytes(Path("signed"), data);
  ASSERT_EQ(AppendSignatureTrailer(Path("signed").c_str(), signature.c_str(), ""), 0);

  const std::string file = ReadFileBytes(Path("signed"));
  // The trailer takes 1,024 bytes whatever the length of the signature, which is what lets the
  // split cut a fixed amount from the end.
  ASSERT_EQ(file.size(), data.size() + 1024);
  const std::string trailer = file.substr(data.size());
  // 58 + 256 + 43 bytes of text, then 667 blanks.
  EXPECT_EQ(trailer.substr(0, 58), kTrailerHead);
  // The signature is stored as given, with its mixture of upper and lower case.
  EXPECT_EQ(trailer.substr(58, 256), signature);
  EXPECT_EQ(trailer.substr(314, 43), kTrailerMiddle);
  EXPECT_EQ(trailer.substr(357), std::string(667, ' '));
  EXPECT_TRUE(IsSignedFile(Path("signed").c_str()));

  ASSERT_EQ(SplitSignedFile(Path("signed").c_str(), Path("data").c_str(), Path("sig").c_str()), 0);
  EXPECT_EQ(ReadFileBytes(Path("data")), data);
  EXPECT_EQ(ReadFileBytes(Path("sig")), signature);
  EXPECT_EQ(ReadFileBytes(Path("signed")), file);  // the input is untouched
}

TEST_F(Trailer, TextsThatDoNotFitAreRefusedAndNothingIsWritten) {
  WriteFileBytes(Path("f"), "data");
  EXPECT_EQ(AppendSignatureTrailer(Path("f").c_str(), Digits(308).c_str(), ""), 17);
  // 307 characters are the longest signature text that is written.
  WriteFileBytes(Path("g"), "data");
  EXPECT_EQ(AppendSignatureTrailer(Path("g").c_str(), Digits(307).c_str(), ""), 0);
  EXPECT_EQ(ReadFileBytes(Path("g")).substr(4 + 58, 307), Digits(307));
  // Head and middle take 58 + 43 = 101 of the 1,024 bytes, leaving 923 for the two texts together.
  // Here 300 + 624 = 924 is one too many, although the signature alone would fit.
  EXPECT_EQ(AppendSignatureTrailer(Path("f").c_str(), Digits(300).c_str(), std::string(624, 'x').c_str()), 17);
  EXPECT_EQ(AppendSignatureTrailer(nullptr, "AB", ""), 17);
  EXPECT_EQ(ReadFileBytes(Path("f")), "data");
  // 923 characters in all still fit.
  EXPECT_EQ(AppendSignatureTrailer(Path("f").c_str(), Digits(300).c_str(), std::string(623, 'x').c_str()), 0);
  EXPECT_EQ(ReadFileBytes(Path("f")).size(), 4u + 1024u);
  // A write that fails (no space left) is reported.
  if (platform::FileExists("/dev/full")) {
    // The device exists on Linux; elsewhere the check is passed over.
    EXPECT_EQ(AppendSignatureTrailer("/dev/full", "AB", ""), 17);
  }
}

TEST_F(Trailer, RecognitionOfTheTwoMarkers) {
  // Recognition looks for the signature marker followed by the key marker, and splitting also
  // limits the text between them, hence two expected results. A marker behind a zero byte is not
  // found. The strings with a zero byte need their explicit length of 20, or the literal would end
  // at the zero.
  struct Case {
    const char* what;
    std::string tail;  // the last bytes of the file
    bool isSigned;
    bool splits;
    std::size_t dataSize = 2000;  // bytes before the tail
  } cases[] = {
      {"ordinary", "FIRMA:ABC\r\nCLAVE DE", true, true},
      {"key marker before the signature marker only", "\r\nCLAVE DE xx FIRMA:ABC", false, false},
      {"no key marker", "FIRMA:ABC", false, false},
      {"a zero byte first", std::string("\0FIRMA:ABC\r\nCLAVE DE", 20), false, false},
      {"a zero byte between the markers", std::string("FIRMA:AB\0C\r\nCLAVE DE", 20), false, false},
      // The longest signature text that is split, and one character more.
      {"307 characters", "FIRMA:" + Digits(307) + "\r\nCLAVE DE", true, true},
      {"308 characters", "FIRMA:" + Digits(308) + "\r\nCLAVE DE", true, false},
      {"no data, only the trailer", "FIRMA:ABC\r\nCLAVE DE", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string tail = c.tail;
    // Blanks fill the tail to 1,024 bytes, so it occupies exactly the trailer's place and the
    // bytes before it are the data part.
    tail.resize(1024, ' ');
    const std::string data = SomeData(c.dataSize);
    WriteFileBytes(Path("f"), data + tail);
    ::unlink(Path("d").c_str());
    ::unlink(Path("s").c_str());
    EXPECT_EQ(IsSignedFile(Path("f").c_str()), c.isSigned);
    EXPECT_EQ(SplitSignedFile(Path("f").c_str(), Path("d").c_str(), Path("s").c_str()) == 0, c.splits);
    if (c.splits) {
      EXPECT_EQ(ReadFileBytes(Path("d")), data);
      // The 6 is the length of "FIRMA:". In the ordinary case the text runs from index 6 up to 9,
      // giving "ABC".
      const std::size_t begin = c.tail.find("FIRMA:") + 6;
      EXPECT_EQ(ReadFileBytes(Path("s")), c.tail.substr(begin, c.tail.find("\r\nCLAVE") - begin));
    }
  }
  EXPECT_FALSE(IsSignedFile(Path("absent").c_str()));
  EXPECT_FALSE(IsSignedFile(nullptr));
}

TEST_F(Trailer, NullSignatureIsRecognisedButNotSplit) {
  WriteFileBytes(Path("f"), SomeData(3000));
  // A null signature still yields a trailer with both markers, so the file counts as signed, but
  // what stands between them is refused as a signature.
  ASSERT_EQ(AppendSignatureTrailer(Path("f").c_str(), nullptr, nullptr), 0);
  EXPECT_TRUE(IsSignedFile(Path("f").c_str()));
  EXPECT_EQ(SplitSignedFile(Path("f").c_str(), Path("d").c_str(), Path("s").c_str()), 17);
  // The data part is already written; no signature file is made.
  EXPECT_EQ(ReadFileBytes(Path("d")), SomeData(3000));
  EXPECT_FALSE(platform::FileExists(Path("s")));
}

TEST_F(Trailer, ShortFileIsReadWholeAndNothingIsCut) {
  // At 23 bytes the file is shorter than a trailer. There is no fixed block to cut off, so the
  // data part is the whole file, markers included.
  const std::string whole = "xyzFIRMA:0A1B\r\nCLAVE DE";
  WriteFileBytes(Path("f"), whole);
  EXPECT_TRUE(IsSignedFile(Path("f").c_str()));
  ASSERT_EQ(SplitSignedFile(Path("f").c_str(), Path("d").c_str(), Path("s").c_str()), 0);
  EXPECT_EQ(ReadFileBytes(Path("d")), whole);
  EXPECT_EQ(ReadFileBytes(Path("s")), "0A1B");
}

TEST_F(Trailer, SplitNeverWritesOverItsInput) {
  WriteFileBytes(Path("f"), SomeData(100));
  ASSERT_EQ(AppendSignatureTrailer(Path("f").c_str(), "AB", ""), 0);
  const std::string before = ReadFileBytes(Path("f"));
  // Either output could name the input, and both must be refused before anything is opened for
  // writing, or the signed file would be lost.
  EXPECT_EQ(SplitSignedFile(Path("f").c_str(), Path("f").c_str(), Path("s").c_str()), 17);
  EXPECT_EQ(SplitSignedFile(Path("f").c_str(), Path("d").c_str(), Path("f").c_str()), 17);
  EXPECT_EQ(ReadFileBytes(Path("f")), before);
  EXPECT_EQ(SplitSignedFile(nullptr, Path("d").c_str(), Path("s").c_str()), 17);
  EXPECT_EQ(SplitSignedFile(Path("absent").c_str(), Path("d").c_str(), Path("s").c_str()), 17);
}

TEST_F(Trailer, UnpackExpandsRunsAcrossPiecesAndAppendsErasedPages) {
  // Hand-coded input: plain bytes up to offset 1,022, then the long run
  // FE 00 2B 01 41 (300 x 0x41) straddling the first 1,024-byte piece, a
  // short run FE 02 42 (3 x 0x42) and an escaped FE.
  std::string packed, expected;
  for (int i = 0; i < 1022; ++i) {
    const char c = static_cast<char>(i % 200);  // never 0xFE
    packed += c;
    expected += c;
  }
  // The long run stores its count minus one, low byte first: 2B 01 is 0x012B = 299, so 300 bytes.
  // FE 00 are the last two bytes of the first piece and the rest opens the second, so the decoder
  // must carry a half-read code across reads.
  packed += std::string("\xFE\x00\x2B\x01\x41", 5);
  expected += std::string(300, '\x41');
  // A short run stores its count minus one in a single byte, so 02 means three.
  packed += "\xFE\x02\x42";
  expected += "BBB";
  packed += "\xFE\xFE";
  expected += '\xFE';
  WriteFileBytes(Path("packed"), packed);
  ASSERT_EQ(UnpackSignedData(Path("packed").c_str(), Path("out").c_str()), 0);
  // The data is 1022 + 300 + 3 + 1 = 1,326 bytes, and the 1,280 bytes of 0xFF come after it
  // whatever the size of the input.
  EXPECT_EQ(ReadFileBytes(Path("out")), expected + std::string(1280, '\xFF'));

  // Exactly one piece: the second read gives 0 bytes and ends the loop.
  WriteFileBytes(Path("packed"), std::string(1024, 'a'));
  // The output of the first call is still there and is longer (2,606 bytes against 2,304), so it
  // has to be replaced, not overwritten in part.
  ASSERT_EQ(UnpackSignedData(Path("packed").c_str(), Path("out").c_str()), 0);
  EXPECT_EQ(ReadFileBytes(Path("out")), std::string(1024, 'a') + std::string(1280, '\xFF'));

  WriteFileBytes(Path("empty"), "");
  ASSERT_EQ(UnpackSignedData(Path("empty").c_str(), Path("out").c_str()), 0);
  EXPECT_EQ(ReadFileBytes(Path("out")), std::string(1280, '\xFF'));
}

TEST_F(Trailer, UnpackStopsAtTheConfiguredCapAndMakesNoOutput) {
  signingtest::ScopedSettings settings("[Signing]\nMaxUnpackedBytes=100000\n");
  // Ten runs of 65,536 bytes from 50 input bytes.
  std::string bomb;
  // FF FF is 65,535, the largest stored count, so each code gives 65,536 bytes and the second run
  // already passes the cap of 100,000.
  for (int i = 0; i < 10; ++i) bomb += std::string("\xFE\x00\xFF\xFF\x41", 5);
  WriteFileBytes(Path("bomb"), bomb);
  EXPECT_EQ(UnpackSignedData(Path("bomb").c_str(), Path("out").c_str()), 17);
  EXPECT_FALSE(platform::FileExists(Path("out")));
  EXPECT_EQ(UnpackLimit(), 100000u);

  // Exactly the cap unpacks; one byte more does not (65,536 + 34,464 and
  // 65,536 + 34,465 bytes of runs).
  for (const u32 second : {34464u, 34465u}) {
    SCOPED_TRACE(second);
    // For 34,464 the stored count is 34,463 = 0x869F, written as 9F 86. The zero byte is added as
    // a one-character string because a literal "\0" would append nothing.
    const std::string packed = std::string("\xFE\x00\xFF\xFF\x41", 5) + "\xFE" + std::string(1, '\0') +
                               static_cast<char>((second - 1) & 0xFF) +
                               static_cast<char>((second - 1) >> 8) + "B";
    WriteFileBytes(Path("runs"), packed);
    ::unlink(Path("out").c_str());
    // The cap applies to the unpacked data alone: the accepted case writes 100,000 bytes and the
    // 1,280 appended ones on top.
    const bool fits = 65536 + second <= 100000;
    EXPECT_EQ(UnpackSignedData(Path("runs").c_str(), Path("out").c_str()), fits ? 0 : 17);
    if (fits) {
      EXPECT_EQ(ReadFileBytes(Path("out")),
                std::string(65536, 'A') + std::string(second, 'B') + std::string(1280, '\xFF'));
    } else {
      EXPECT_FALSE(platform::FileExists(Path("out")));
    }
  }

  EXPECT_EQ(UnpackSignedData(Path("absent").c_str(), Path("out").c_str()), 17);
  // Input and output under one name are refused, and the input survives.
  EXPECT_EQ(UnpackSignedData(Path("bomb").c_str(), Path("bomb").c_str()), 17);
  EXPECT_EQ(ReadFileBytes(Path("bomb")), bomb);
}

// The payload of a scanner-made image, with the choices its rules leave
// open: an image shorter than the payload offset plus its 256-byte tail
// gives an empty payload; a missing image gives 17 and makes nothing; a
// longer stale target is replaced whole (the validators go further and
// refuse a work file's name that is taken: SigningExportsTest).
TEST_F(Trailer, ScannedPayloadChoices) {
  struct Case {
    const char* what;
    long long imageSize;     // -1: no image
    std::string target;      // what stands at the target before; "-": nothing
    int result;
    std::string payload;     // the target after; "-": nothing
  };
  const std::string tail(256, 'T');
  const Case cases[] = {
      {"payload and tail", kScannedPayloadOffset + 7 + 256, "-", 0, "PAYLOAD"},
      {"a longer stale target", kScannedPayloadOffset + 7 + 256, std::string(5000, 'S'), 0, "PAYLOAD"},
      {"shorter than offset + 256", kScannedPayloadOffset + 100, "-", 0, ""},
      {"exactly offset + 256", kScannedPayloadOffset + 256, "-", 0, ""},
      {"offset + 257", kScannedPayloadOffset + 257, "-", 0, "P"},
      {"no image", -1, "-", 17, "-"},
      {"no image, a target kept", -1, "kept", 17, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(Path("scan").c_str());
    ::unlink(Path("dst").c_str());
    if (c.imageSize >= 0) {
      std::string image = SomeData(kScannedPayloadOffset) + "PAYLOAD" + tail;
      // The full image is the offset, 7 payload bytes and 256 tail bytes; resizing cuts it from
      // the end. At offset + 257 one byte remains in front of the last 256, the "P".
      image.resize(static_cast<std::size_t>(c.imageSize), 'T');
      WriteFileBytes(Path("scan"), image);
    }
    if (c.target != "-") WriteFileBytes(Path("dst"), c.target);
    EXPECT_EQ(ExtractScannedPayload(Path("scan").c_str(), Path("dst").c_str()), c.result);
    if (c.payload == "-") {
      EXPECT_FALSE(platform::FileExists(Path("dst")));
    } else {
      EXPECT_EQ(ReadFileBytes(Path("dst")), c.payload);
    }
  }
  WriteFileBytes(Path("scan"), SomeData(kScannedPayloadOffset + 300));
  // Extracting onto the image itself is refused, and the image stays as it was.
  EXPECT_EQ(ExtractScannedPayload(Path("scan").c_str(), Path("scan").c_str()), 17);
  EXPECT_EQ(ReadFileBytes(Path("scan")), SomeData(kScannedPayloadOffset + 300));
  EXPECT_EQ(ExtractScannedPayload(nullptr, Path("dst").c_str()), 17);
}

// Only the first 256 characters count. After 256 digits the line end lies beyond them and the
// answer is 1; after 100 digits it falls among them and is taken for a wrong character.
TEST_F(Trailer, HexTextFileTest) {
  struct Case {
    const char* what;
    std::string text;
    int expected;
  } cases[] = {
      {"256 digits and a line end beyond them", Digits(256) + "\r\n", 1},
      {"a shorter key and a line end", Digits(100) + "\r\n", 0},
      {"lower and upper case", "abcdefABCDEF0123456789", 1},
      {"a leading blank", " " + Digits(20), 0},
      {"a letter beyond F", "ABG", 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(Path("k"), c.text);
    EXPECT_EQ(IsHexTextFile(Path("k").c_str()), c.expected);
  }
  EXPECT_EQ(IsHexTextFile(Path("absent").c_str()), 0);
  EXPECT_EQ(IsHexTextFile(nullptr), 0);
}

TEST(CopyPaddedFieldTest, RemovesCharactersPadsAndCuts) {
  // Fourteen characters of field and the terminating zero.
  char dst[15];
  // Removal comes before cutting: the 18 characters lose two dots, a slash and a hyphen, and the
  // 14 left fill the field, so the trailing blanks drop out.
  CopyPaddedField("12.345.678/0001-95  ", 20, dst, 14, "./-");
  EXPECT_STREQ(dst, "12345678000195");
  // The source ends before the 20 characters allowed; reading stops at its terminator and blanks
  // fill the rest.
  CopyPaddedField("12.345", 20, dst, 14, "./-");
  EXPECT_STREQ(dst, "12345         ");
  CopyPaddedField("ABCDEFGHIJKLMNOPQRST", 20, dst, 14, "");
  EXPECT_STREQ(dst, "ABCDEFGHIJKLMN");
  // The source length limits the input before removal: "ABC" loses its B and leaves "AC".
  CopyPaddedField("ABCDEFGHIJ", 3, dst, 14, "B");
  EXPECT_STREQ(dst, "AC            ");
}

}  // namespace
