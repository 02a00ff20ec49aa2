// The validation and EAD exports, run as a front end calls them.
#include <gtest/gtest.h>

#include <cctype>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "SigningTestUtil.h"
#include "platform/PosixFile.h"
#include "signing/EadRecord.h"
#include "signing/Md5Checksum.h"
#include "signing/RsaRqDll.h"
#include "signing/SignatureCheck.h"
#include "signing/SignatureTrailer.h"
#include "fixtures/TempDir.h"
#include "tavidrel.h"

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

// The seed shifts the whole pattern by 101 for each step, so two seeds used here give different
// contents of the same length.
std::string SomeData(std::size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + seed * 101) & 0xFF);
  return s;
}

// Gives each test a directory holding a working key pair and helpers that make validly signed
// files from it. A test then spoils one part and checks both the result code and what is left in
// the directory.
class SigningExports : public ::testing::Test {
 protected:
  void SetUp() override {
    keyPath_ = dir_.File("publickey");
    privatePath_ = dir_.File("privatkey");
    WriteFileBytes(keyPath_, key_.n + "\r\n");
    WriteFileBytes(privatePath_, key_.PrivateText() + "\r\n");
  }

  // Signs the 32-character digest text of the bytes, reading the pair from the key files and not
  // from memory.
  std::string Sign(const std::string& bytes) {
    const std::string digest = CMD5Checksum::DigestBuffer(bytes.data(), bytes.size());
    CRSARQDLL rsa(keyPath_.c_str(), privatePath_.c_str());
    EXPECT_EQ(rsa.Sign(digest.c_str(), 32), 0);
    return rsa.GetSignature();
  }

  // A signed file as the signed downloads make it.
  std::string MakeSignedFile(const std::string& data, const std::string& signature) {
    // The name is fixed, so each call replaces the signed file of the call before it, and a path
    // kept from earlier then names the new contents.
    const std::string path = dir_.File("download.mfd");
    WriteFileBytes(path, data);
    EXPECT_EQ(AppendSignatureTrailer(path.c_str(), signature.c_str(), ""), 0);
    return path;
  }

  testsupport::TempDir dir_;
  const signingtest::TestKey& key_ = signingtest::OwnKey();
  std::string keyPath_, privatePath_;
};

TEST_F(SigningExports, ValidSignatureGivesZeroAndLeavesNoWorkFiles) {
  const std::string data = SomeData(7000);
  const std::string path = MakeSignedFile(data, Sign(data));
  // Listing the directory before and after catches a leftover under any name, not just the two
  // known work files.
  const auto before = testsupport::ListDirectory(dir_.Path());
  EXPECT_EQ(TaviValidate(path.c_str(), keyPath_.c_str()), 0);
  EXPECT_EQ(testsupport::ListDirectory(dir_.Path()), before);
  // Lower-case signature digits are accepted too.
  std::string lower = Sign(data);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(TaviValidate(MakeSignedFile(data, lower).c_str(), keyPath_.c_str()), 0);
}

TEST_F(SigningExports, AnyChangedByteOfTheDataGives255) {
  const std::string data = SomeData(3000);
  const std::string signature = Sign(data);
  // First, middle and last byte of the 3,000, so a digest that skipped either end would be
  // noticed.
  for (std::size_t at : {std::size_t{0}, std::size_t{1500}, std::size_t{2999}}) {
    SCOPED_TRACE(at);
    std::string changed = data;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    const std::string path = MakeSignedFile(changed, signature);
    // 255 means that the inputs could be read but the signature does not belong to the data. The
    // work files must be gone on this path too.
    EXPECT_EQ(TaviValidate(path.c_str(), keyPath_.c_str()), 255);
    EXPECT_FALSE(platform::FileExists(path + "TEMP"));
    EXPECT_FALSE(platform::FileExists(path + "TEMPRSA"));
  }
}

TEST_F(SigningExports, ValidateResultCodes) {
  const std::string data = SomeData(2000);
  const std::string good = Sign(data);
  const std::string otherKey = dir_.File("otherkey");
  std::string wrongModulus = key_.n;
  // Picks a digit that surely differs from the one there. The text stays hexadecimal, so it passes
  // the key file test and fails later, with 255 instead of 22.
  wrongModulus[200] = wrongModulus[200] == '1' ? '2' : '1';
  WriteFileBytes(otherKey, wrongModulus + "\r\n");
  const std::string blankKey = dir_.File("blankkey");
  WriteFileBytes(blankKey, " " + key_.n);
  // The codes separate three failures: 17 when the file yields no data and signature, 22 when the
  // key file is absent or not hexadecimal, and 255 when the check itself does not come out. A line
  // end after the signature is not trimmed, so it counts as a wrong signature.
  struct Case {
    const char* what;
    std::string signature;
    std::string key;
    int expected;
  } cases[] = {
      {"the signature of other data", Sign(data + "x"), keyPath_, 255},
      {"an empty signature text", "", keyPath_, 255},
      {"a signature that is not hexadecimal", good.substr(0, 10) + "G" + good.substr(11), keyPath_, 255},
      {"a signature ending with a line end", good + "\r\n", keyPath_, 255},
      {"the wrong modulus", good, otherKey, 255},
      {"a key file starting with a blank", good, blankKey, 22},
      {"a missing key file", good, dir_.File("absent"), 22},
      {"a trailer signature of (null)", "(null)", keyPath_, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = MakeSignedFile(data, c.signature);
    EXPECT_EQ(TaviValidate(path.c_str(), c.key.c_str()), c.expected);
    EXPECT_FALSE(platform::FileExists(path + "TEMP"));
    EXPECT_FALSE(platform::FileExists(path + "TEMPRSA"));
  }
  WriteFileBytes(dir_.File("plain"), data);
  // Without a trailer there is nothing to split, so the answer is 17 even though the key is good.
  EXPECT_EQ(TaviValidate(dir_.File("plain").c_str(), keyPath_.c_str()), 17);
  EXPECT_EQ(TaviValidate(nullptr, keyPath_.c_str()), 17);
}

TEST_F(SigningExports, WorkFilesNeverReplaceTheCallersFiles) {
  const std::string data = SomeData(2000);
  const std::string path = MakeSignedFile(data, Sign(data));
  // A key file whose name is that of a work file stays as it was.
  WriteFileBytes(path + "TEMP", key_.n);
  // Valid key text stands under both work names, so the refusal below can come only from the names
  // and not from the contents.
  WriteFileBytes(path + "TEMPRSA", key_.n);
  EXPECT_EQ(TaviValidate(path.c_str(), (path + "TEMP").c_str()), 17);
  EXPECT_EQ(TaviValidate(path.c_str(), (path + "TEMPRSA").c_str()), 17);
  EXPECT_EQ(ReadFileBytes(path + "TEMP"), key_.n);
  EXPECT_EQ(ReadFileBytes(path + "TEMPRSA"), key_.n);
  // Also when that name does not exist yet: the call would read its own
  // work file as the key.
  ::unlink((path + "TEMP").c_str());
  EXPECT_EQ(TaviValidate(path.c_str(), (path + "TEMP").c_str()), 17);
  EXPECT_FALSE(platform::FileExists(path + "TEMP"));

  const std::string scan = dir_.File("scan.bin");
  // Behind the offset are 600 bytes, 344 of them payload, so the image itself gives no reason to
  // fail.
  WriteFileBytes(scan, SomeData(kScannedPayloadOffset + 600));
  WriteFileBytes(scan + "TEMP", "ABCD");
  // The work file's name is tried first as the signature file and then as the key file; both
  // arguments have to be compared with it.
  EXPECT_EQ(TaviValidatePDF417(scan.c_str(), (scan + "TEMP").c_str(), keyPath_.c_str()), 17);
  EXPECT_EQ(TaviValidatePDF417(scan.c_str(), keyPath_.c_str(), (scan + "TEMP").c_str()), 17);
  EXPECT_EQ(ReadFileBytes(scan + "TEMP"), "ABCD");
}

// The validators never replace or delete what they did not make: a work
// file's name that is taken (by a file, an empty directory or a link) makes
// the call fail with 17 and stays as it was.
TEST_F(SigningExports, TakenWorkFileNamesFailAndAreLeftAlone) {
  const std::string data = SomeData(2000);
  const std::string path = MakeSignedFile(data, Sign(data));
  const std::string scan = dir_.File("scan.bin");
  const std::string payload = SomeData(300, 4);
  // The payload lies between the offset and the last 256 bytes, so the extraction must return
  // exactly the 300 bytes signed in the next line.
  WriteFileBytes(scan, SomeData(kScannedPayloadOffset) + payload + std::string(256, 'T'));
  WriteFileBytes(dir_.File("scan.sig"), Sign(payload));
  // Each case pairs a work file's name with the call that would create it, so one loop can run the
  // same steps for both exports.
  struct Case {
    const char* what;
    std::string workFile;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"data part", path + "TEMP", [&] { return TaviValidate(path.c_str(), keyPath_.c_str()); }},
      {"signature text", path + "TEMPRSA", [&] { return TaviValidate(path.c_str(), keyPath_.c_str()); }},
      {"scanned payload", scan + "TEMP",
       [&] { return TaviValidatePDF417(scan.c_str(), dir_.File("scan.sig").c_str(), keyPath_.c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Success with the name free shows that the 17 further down comes from the taken name alone.
    ASSERT_EQ(c.call(), 0);  // free names: valid
    WriteFileBytes(c.workFile, "someone's file");
    EXPECT_EQ(c.call(), 17);
    EXPECT_EQ(ReadFileBytes(c.workFile), "someone's file");
    ::unlink(c.workFile.c_str());
    ASSERT_EQ(::mkdir(c.workFile.c_str(), 0700), 0);
    EXPECT_EQ(c.call(), 17);
    struct stat st {};
    // An empty directory is the telling case: a cleanup with remove() would delete it, so cleanup
    // may touch only what the call itself created.
    EXPECT_EQ(::stat(c.workFile.c_str(), &st), 0) << "the empty directory was removed";
    ::rmdir(c.workFile.c_str());
    // The link points at nothing. A test that follows links would call the name free, and creating
    // the file could then write through the link, so the link itself must be noticed.
    ASSERT_EQ(::symlink("nowhere", c.workFile.c_str()), 0);
    EXPECT_EQ(c.call(), 17);
    EXPECT_TRUE(platform::IsSymbolicLink(c.workFile));
    ::unlink(c.workFile.c_str());
    // With the name free again the call succeeds, so the three refusals left nothing behind that
    // blocks it.
    EXPECT_EQ(c.call(), 0);
  }
}

TEST_F(SigningExports, ScannedImagePayloadIsCheckedAgainstItsSignatureFile) {
  const std::string payload = SomeData(4000, 7);
  // The signature covers the payload alone; the bytes before the offset and the 256 at the end
  // take no part in it.
  const std::string image = SomeData(kScannedPayloadOffset, 3) + payload + std::string(256, '\xFF');
  const std::string scan = dir_.File("scan.bin");
  const std::string sig = dir_.File("scan.sig");
  WriteFileBytes(scan, image);
  WriteFileBytes(sig, Sign(payload));
  EXPECT_EQ(TaviValidatePDF417(scan.c_str(), sig.c_str(), keyPath_.c_str()), 0);
  EXPECT_FALSE(platform::FileExists(scan + "TEMP"));

  WriteFileBytes(sig, Sign(payload + "!"));
  // The signature is well formed but made for one byte more of data, so the code is 255, and the
  // extracted payload is removed all the same.
  EXPECT_EQ(TaviValidatePDF417(scan.c_str(), sig.c_str(), keyPath_.c_str()), 255);
  EXPECT_FALSE(platform::FileExists(scan + "TEMP"));

  // A key file that fails the test: 22, and the payload is removed too, so
  // that the next call can make it again.
  WriteFileBytes(dir_.File("badkey"), "not a key");
  EXPECT_EQ(TaviValidatePDF417(scan.c_str(), sig.c_str(), dir_.File("badkey").c_str()), 22);
  EXPECT_FALSE(platform::FileExists(scan + "TEMP"));
  WriteFileBytes(sig, Sign(payload));
  EXPECT_EQ(TaviValidatePDF417(scan.c_str(), sig.c_str(), keyPath_.c_str()), 0);

  EXPECT_EQ(TaviValidatePDF417(dir_.File("absent").c_str(), sig.c_str(), keyPath_.c_str()), 17);
}

// The EAD record, with the keys named by the settings.
class EadExport : public SigningExports {
 protected:
  void SetUp() override {
    // The base class must run first, because the settings text below names the key paths that it
    // fills in.
    SigningExports::SetUp();
    settings_ = std::make_unique<signingtest::ScopedSettings>(
        "[Signing]\nPublicKeyFile=" + keyPath_ + "\nPrivateKeyFile=" + privatePath_ + "\n");
  }
  void TearDown() override { settings_.reset(); }

  // The recovered text of the record's signature, checked with the key.
  std::string RecoverRecord(const std::string& record) {
    EXPECT_EQ(record.substr(0, 3), "EAD");
    std::string digits = record.substr(3);
    // The record pads the signature with zeros to 256 digits. They are stripped so that the
    // checker gets the number as the signer writes it, without leading zeros.
    const std::size_t first = digits.find_first_not_of('0');
    WriteFileBytes(dir_.File("record.sig"), digits.substr(first));
    SignatureChecker checker;
    return checker.RsaPublicRecover(dir_.File("record.sig").c_str(), keyPath_.c_str());
  }

  std::unique_ptr<signingtest::ScopedSettings> settings_;
};

TEST_F(EadExport, RecordSizesAndTheLineEndBefore55Modulo64) {
  // A line end goes in front of the record when the size is 55 modulo 64. For 119 (64 + 55) that
  // gives 119 + 2 + 259 = 380 bytes, and for 55 it gives 316; 120 takes none and ends at 379. An
  // empty file holds the record alone, 259 bytes.
  struct Case {
    std::size_t size;
    std::size_t digested;  // bytes the digest covers
    std::size_t final;
  } cases[] = {{119, 121, 380}, {120, 120, 379}, {55, 57, 316}, {0, 0, 259}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string path = dir_.File("ead.txt");
    const std::string data = SomeData(c.size);
    WriteFileBytes(path, data);
    ASSERT_EQ(TaviDLLGeraRegistroEAD(path.c_str()), 0);
    const std::string file = ReadFileBytes(path);
    ASSERT_EQ(file.size(), c.final);
    const std::string covered = file.substr(0, c.digested);
    EXPECT_EQ(covered.substr(0, c.size), data);
    if (c.digested > c.size) {
      EXPECT_EQ(covered.substr(c.size), "\r\n");
    }
    const std::string record = file.substr(c.digested);
    ASSERT_EQ(record.size(), kEadRecordSize);
    // The digest covers the added line end but not the record, so whoever checks the file must
    // take off the last 259 bytes and nothing more.
    EXPECT_EQ(RecoverRecord(record), CMD5Checksum::DigestBuffer(covered.data(), covered.size()));
  }
}

TEST_F(EadExport, SigningTheSameFileTwiceGivesTheSameRecord) {
  const std::string a = dir_.File("a"), b = dir_.File("b");
  WriteFileBytes(a, SomeData(500));
  WriteFileBytes(b, SomeData(500));
  // Nothing random enters the signature, so equal contents under different names must give equal
  // records.
  ASSERT_EQ(TaviDLLGeraRegistroEAD(a.c_str()), 0);
  ASSERT_EQ(TaviDLLGeraRegistroEAD(b.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(a), ReadFileBytes(b));
}

TEST_F(EadExport, FailedSigningLeavesTheFileUntouched) {
  // No private key file and no default pair: nothing signs.
  signingtest::ScopedSettings noKeys("[Signing]\nPrivateKeyFile=" + dir_.File("absent") + "\n");
  const std::string path = dir_.File("ead.txt");
  // The size 119 would call for a line end, so this shows that signing comes before the first
  // write to the file.
  WriteFileBytes(path, SomeData(119));
  EXPECT_EQ(TaviDLLGeraRegistroEAD(path.c_str()), 17);
  EXPECT_EQ(ReadFileBytes(path), SomeData(119));  // not even the line end
  EXPECT_EQ(TaviDLLGeraRegistroEAD(dir_.File("absent-file").c_str()), 17);
  EXPECT_FALSE(platform::FileExists(dir_.File("absent-file")));
  EXPECT_EQ(TaviDLLGeraRegistroEAD(nullptr), 17);
}

TEST_F(EadExport, AFileThatChangesWhileItIsSignedGetsNoRecord) {
  // Each change happens inside the call, after the digest is taken. Appending the record then
  // would sign contents that are no longer there, so the call must give 17 and leave the other
  // writer's bytes alone.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    std::string after;  // the file as the other writer left it
  };
  const std::string data = SomeData(300);
  const Case cases[] = {
      {"grown", [](const std::string& p) { WriteFileBytes(p, SomeData(300) + "more"); }, data + "more"},
      {"cut", [](const std::string& p) { WriteFileBytes(p, SomeData(200)); }, SomeData(200)},
      {"replaced under its name",
       [](const std::string& p) {
         // The replacement has the same 300 bytes of length, so comparing sizes would miss it; the
         // file has to be recognised as a different one. A failed ASSERT leaves only this lambda,
         // not the test.
         WriteFileBytes(p + ".new", SomeData(300, 2));
         ASSERT_EQ(std::rename((p + ".new").c_str(), p.c_str()), 0);
       },
       SomeData(300, 2)},
  };
  const std::string path = dir_.File("ead.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(path, data);
    SetEadDigestedHook([&](const char* p) { c.change(p); });
    EXPECT_EQ(TaviDLLGeraRegistroEAD(path.c_str()), 17);
    // The hook refers to the current case and would outlive it, and the unchanged run after the
    // loop must not be disturbed.
    SetEadDigestedHook(nullptr);
    EXPECT_EQ(ReadFileBytes(path), c.after);
  }
  // Unchanged, the same file takes its record.
  WriteFileBytes(path, data);
  EXPECT_EQ(TaviDLLGeraRegistroEAD(path.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(path).size(), data.size() + kEadRecordSize);
}

TEST(EadRecordText, PadsShortAndCutsLongSignatures) {
  // A record holds 256 digits after "EAD". A signature of 255 gets one zero in front, which keeps
  // its value as a number.
  EXPECT_EQ(ComposeEadRecord(std::string(255, 'A')), "EAD0" + std::string(255, 'A'));
  EXPECT_EQ(ComposeEadRecord(std::string(256, 'B')), "EAD" + std::string(256, 'B'));
  // Of 260 characters the first 256 stay: all 250 of C and 6 of the 10 D.
  EXPECT_EQ(ComposeEadRecord(std::string(250, 'C') + std::string(10, 'D')),
            "EAD" + std::string(250, 'C') + std::string(6, 'D'));
}

}  // namespace
