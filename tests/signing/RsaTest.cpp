/*
 * Signs MD5 digest texts with raw RSA and recovers them again, using OpenSSL as an independent
 * judge where it is installed. One group of tests puts key texts straight into the signer; the
 * other goes through key files, the settings and key generation. Signatures travel as hexadecimal
 * text, and the checker reads both signature and modulus from files, so the helpers write them out
 * first. Signing reports 0 or 2 and leaves an empty signature on refusal, while a pair that cannot
 * be saved gives 3.
 */
#include "signing/Rsa.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "SigningTestUtil.h"
#include "signing/Md5Checksum.h"
#include "platform/Settings.h"
#include "signing/RsaRqDll.h"
#include "signing/SignatureCheck.h"
#include "fixtures/TempDir.h"

using signingtest::TestKey;

namespace {

// A CRSA whose key texts are given directly.
class FixedKeys : public CRSA {
 public:
  FixedKeys(const std::string& publicText, const std::string& privateText)
      : public_(publicText), private_(privateText) {}
  // Constant random numbers are enough because this class signs with given keys and declines to
  // generate any.
  u32 NextRandom() override { return 0; }
  int SaveKeys() override { return 0; }
  u32 NextRandomAlt() override { return 0; }
  int LoadKeys() override {
    // Clearing the buffers first and copying at most one byte less than their size keeps both
    // texts terminated. A longer text is cut without notice, so test keys have to fit.
    std::memset(publicKeyText_, 0, sizeof publicKeyText_);
    std::memset(privateKeyText_, 0, sizeof privateKeyText_);
    std::memcpy(publicKeyText_, public_.data(), std::min(public_.size(), sizeof publicKeyText_ - 1));
    std::memcpy(privateKeyText_, private_.data(), std::min(private_.size(), sizeof privateKeyText_ - 1));
    return 0;
  }
  bool CanGenerateKeys() override { return false; }

 private:
  std::string public_, private_;
};

// A CRSARQDLL that shows its private key text to the test and takes key
// texts from it.
class KeyFilesInView : public CRSARQDLL {
 public:
  using CRSARQDLL::CRSARQDLL;
  using CRSA::GetPrivateKeyText;
  // Fills the buffers directly so that SaveKeys can be run on known short texts without generating
  // a key first.
  void SetTexts(const std::string& publicText, const std::string& privateText) {
    std::snprintf(publicKeyText_, sizeof publicKeyText_, "%s", publicText.c_str());
    std::snprintf(privateKeyText_, sizeof privateKeyText_, "%s", privateText.c_str());
  }
};

// A failed signing is recorded but does not stop the helper. The result is copied into a
// std::string before the local signer is destroyed.
std::string SignWith(const TestKey& key, const std::string& text) {
  FixedKeys rsa(key.n, key.PrivateText());
  EXPECT_EQ(rsa.Sign(text.c_str(), static_cast<u32>(text.size())), 0);
  return rsa.GetSignature();
}

// Recovers the signed text with our checker from a signature and a modulus.
std::string Recover(const std::string& signatureHex, const std::string& modulusHex) {
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir.File("sig"), signatureHex);
  testsupport::WriteFileBytes(dir.File("key"), modulusHex + "\r\n");
  SignatureChecker checker;
  return checker.RsaPublicRecover(dir.File("sig").c_str(), dir.File("key").c_str());
}

bool IsUpperHexWithoutLeadingZero(const std::string& s) {
  // A 1024-bit number has at most 256 hexadecimal digits. Leading zeros are refused because the
  // signature is written as a plain number, which can therefore be shorter than 256 digits.
  if (s.empty() || s.size() > 256 || s[0] == '0') return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Our raw RSA agrees with OpenSSL's in both directions: our signature is
// OpenSSL's private operation on the same number, OpenSSL's public
// operation on our signature gives the number back, and our checker
// recovers the text from OpenSSL's signature.
TEST(Rsa, SignatureMatchesOpenSslRawRsaBothWays) {
  const TestKey* key = signingtest::OpenSslKey();
  if (key == nullptr) GTEST_SKIP() << "openssl is not installed";
  testsupport::TempDir dir;
  // What gets signed is the 32-character digest text, not the message, so the empty message is an
  // ordinary case here.
  for (const char* message : {"abc", "the data of a detail-tape dump", ""}) {
    const std::string digest = CMD5Checksum::DigestBuffer(message, std::strlen(message));
    SCOPED_TRACE(digest);
    const std::string ours = SignWith(*key, digest);
    EXPECT_TRUE(IsUpperHexWithoutLeadingZero(ours)) << ours;

    // OpenSSL 3 refuses a 128-byte input to -sign ("too long to be a hash");
    // -decrypt without padding is the same raw private operation.
    const std::string y = signingtest::Base128ToBytes(digest, 128);
    testsupport::WriteFileBytes(dir.File("y"), y);
    ASSERT_TRUE(signingtest::Run("openssl pkeyutl -decrypt -inkey '" + key->pemPath +
                                 "' -pkeyopt rsa_padding_mode:none -in '" + dir.File("y") +
                                 "' -out '" + dir.File("s") + "'"));
    const std::string theirs = signingtest::BytesToHex(testsupport::ReadFileBytes(dir.File("s")));
    // This compares texts, not numbers, so both sides must use upper case and carry no leading
    // zeros.
    EXPECT_EQ(ours, theirs);

    // The signature text may have lost leading zeros. It is widened to 128 bytes because OpenSSL's
    // unpadded public operation wants an input exactly as long as the modulus.
    testsupport::WriteFileBytes(dir.File("ours"), signingtest::HexToBytes(ours, 128));
    ASSERT_TRUE(signingtest::Run("openssl pkeyutl -encrypt -inkey '" + key->pemPath +
                                 "' -pkeyopt rsa_padding_mode:none -in '" + dir.File("ours") +
                                 "' -out '" + dir.File("back") + "'"));
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File("back")), y);

    EXPECT_EQ(Recover(theirs, key->n), digest);
  }
}

TEST(Rsa, OwnKeyGenerationGivesStrongShapedPrimesThatOpenSslCallsPrime) {
  const TestKey& key = signingtest::OwnKey();
  ASSERT_EQ(key.n.size(), 256u);
  ASSERT_EQ(key.p.size(), 128u);
  ASSERT_EQ(key.q.size(), 128u);
  EXPECT_NE(key.p, key.q);
  for (const std::string& prime : {key.p, key.q}) {
    SCOPED_TRACE(prime);
    // With the top two bits set each prime is at least 0.75 of its 512-bit range. The product is
    // then at least 0.5625 of the 1024-bit range, so the modulus always fills all 256 digits.
    EXPECT_GE(std::stoi(prime.substr(0, 1), nullptr, 16), 0xC);  // top two bits set
    unsigned mod12 = 0;
    // Reduces digit by digit, which keeps the value small however long the prime is. For "2F" it
    // goes 2, then 2 * 16 + 15 = 47, which leaves 11.
    for (char c : prime) mod12 = (mod12 * 16 + static_cast<unsigned>(std::stoi(std::string(1, c), nullptr, 16))) % 12;
    // A remainder of 11 means 3 modulo 4 and 2 modulo 3, so 3 does not divide the prime minus one.
    // The refusal test below shows that a prime of 1 modulo 3 cannot sign.
    EXPECT_EQ(mod12, 11u);
    if (signingtest::OpenSslAvailable()) {
      // The grep turns OpenSSL's printed verdict into an exit status; "is not prime" does not
      // match the pattern.
      EXPECT_TRUE(signingtest::Run("openssl prime -hex " + prime + " | grep -q 'is prime'"));
    }
  }
  const std::string digest = CMD5Checksum::DigestBuffer("abc", 3);
  EXPECT_EQ(Recover(SignWith(key, digest), key.n), digest);
}

TEST(Rsa, ThePublicTextDoesNotEnterTheSignature) {
  const TestKey& key = signingtest::OwnKey();
  const std::string digest = CMD5Checksum::DigestBuffer("x", 1);
  // The signature depends on the two primes alone, so a wrong public text and an empty one must
  // both give the digits of the proper key.
  FixedKeys other("1234ABCD", key.PrivateText());
  ASSERT_EQ(other.Sign(digest.c_str(), 32), 0);
  FixedKeys none("", key.PrivateText());
  ASSERT_EQ(none.Sign(digest.c_str(), 32), 0);
  const std::string expected = SignWith(key, digest);
  EXPECT_EQ(other.GetSignature(), expected);
  EXPECT_EQ(none.GetSignature(), expected);
  // The size counts the terminating zero: 256 digits give 257.
  EXPECT_EQ(other.GetWorkBufferSize(), expected.size() + 1);
}

TEST(Rsa, SigningRefusesUnusableKeysAndTexts) {
  const TestKey& key = signingtest::OwnKey();
  const std::string digest = CMD5Checksum::DigestBuffer("x", 1);
  // Each case spoils one thing. 7 is 1 modulo 3, and appending "0" to a hexadecimal prime
  // multiplies it by 16. The small key 5 and B passes the modulo 3 rule, but its modulus is 55,
  // too small for two characters of 7 bits.
  struct Case {
    const char* what;
    std::string privateText;
    std::string text;
  } cases[] = {
      {"empty key file", "0\r\n0", digest},
      {"one prime only", key.p, digest},
      {"not hexadecimal", key.p + "\r\nXYZ", digest},
      {"p = 1 (mod 3)", "7\r\n" + key.q, digest},
      {"p equals q", key.p + "\r\n" + key.p, digest},
      {"a composite", key.p + "\r\n" + key.q + "0", digest},
      {"text of 33 characters", key.PrivateText(), digest + "0"},
      {"empty text", key.PrivateText(), ""},
      {"a byte above 127", key.PrivateText(), std::string(31, 'a') + "\xE9"},
      {"text longer than the block of a small key", "5\r\nB", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixedKeys rsa(key.n, c.privateText);
    EXPECT_EQ(rsa.Sign(c.text.c_str(), static_cast<u32>(c.text.size())), 2);
    EXPECT_STREQ(rsa.GetSignature(), "");
  }
  // A text whose terminator comes before the length given: refused without
  // a byte behind the terminator being read (the buffer ends there).
  const std::unique_ptr<char[]> shortText(new char[4]);
  // The block is exactly four bytes long, so a memory checker would report a read past the
  // terminator.
  std::memcpy(shortText.get(), "abc", 4);
  FixedKeys rsa(key.n, key.PrivateText());
  EXPECT_EQ(rsa.Sign(shortText.get(), 32), 2);
  EXPECT_STREQ(rsa.GetSignature(), "");
}

// Key files, the default pair of the settings, and what happens without
// either.
class RsaKeyFiles : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_.File(name);
    testsupport::WriteFileBytes(path, text);
    return path;
  }
  testsupport::TempDir dir_;
  const TestKey& key_ = signingtest::OwnKey();
  const std::string digest_ = CMD5Checksum::DigestBuffer("abc", 3);
};

TEST_F(RsaKeyFiles, FilesAndTheConfiguredDefaultPairSignAlike) {
  const std::string pub = Write("pub", key_.n + "\r\n");
  const std::string priv = Write("priv", key_.PrivateText() + "\r\n");
  CRSARQDLL fromFiles(pub.c_str(), priv.c_str());
  ASSERT_EQ(fromFiles.Sign(digest_.c_str(), 32), 0);
  // The text read from a file keeps its line end, while the default from the settings further down
  // has none. The signatures still agree, since the public text takes no part in signing.
  EXPECT_EQ(std::string(fromFiles.GetPublicKeyText()), key_.n + "\r\n");

  // The settings separate the two primes with a comma where the key file uses a line end; both
  // forms must lead to the same key.
  signingtest::ScopedSettings settings("[Signing]\nDefaultPublicKey=" + key_.n +
                                       "\nDefaultPrivateKey=" + key_.p + "," + key_.q + "\n");
  CRSARQDLL fromDefaults(dir_.File("absent-pub").c_str(), dir_.File("absent-priv").c_str());
  ASSERT_EQ(fromDefaults.Sign(digest_.c_str(), 32), 0);
  EXPECT_STREQ(fromDefaults.GetSignature(), fromFiles.GetSignature());
  EXPECT_EQ(std::string(fromDefaults.GetPublicKeyText()), key_.n);
}

TEST_F(RsaKeyFiles, NoKeyIsBuiltIn) {
  // With no key files and no default pair the private text stays at the placeholder "0\r\n0",
  // which cannot sign.
  KeyFilesInView rsa(dir_.File("absent-pub").c_str(), dir_.File("absent-priv").c_str());
  EXPECT_EQ(rsa.Sign(digest_.c_str(), 32), 2);
  EXPECT_STREQ(rsa.GetPrivateKeyText(), "0\r\n0");
  EXPECT_STREQ(rsa.GetSignature(), "");
}

TEST_F(RsaKeyFiles, EmptyAndOverlongKeyFilesDoNotSign) {
  // An empty file stands for "0\r\n0"; a file of 300 characters or more
  // does not fit the key text and is refused, not cut.
  const std::string empty = Write("empty", "");
  // The file begins with a valid key. If it were cut to fit, signing would succeed, so the result
  // 2 shows that it was refused as a whole.
  const std::string longFile = Write("long", key_.PrivateText() + std::string(300, '\n'));
  for (const std::string& priv : {empty, longFile}) {
    KeyFilesInView rsa(nullptr, priv.c_str());
    EXPECT_EQ(rsa.Sign(digest_.c_str(), 32), 2) << priv;
    EXPECT_STREQ(rsa.GetPrivateKeyText(), "0\r\n0");
  }
}

TEST_F(RsaKeyFiles, DefaultPathsComeFromTheSettings) {
  {
    CRSARQDLL rsa;
    EXPECT_EQ(rsa.PublicKeyPath(), platform::ConfigDir() + "/publickey");
    EXPECT_EQ(rsa.PrivateKeyPath(), platform::ConfigDir() + "/privatkey");
  }
  signingtest::ScopedSettings settings("[Signing]\nPublicKeyFile=/k/pub\nPrivateKeyFile=/k/priv\n");
  // The two paths are chosen independently: a null argument takes its path from the settings, and
  // a given one wins over them.
  CRSARQDLL rsa(nullptr, "given");
  EXPECT_EQ(rsa.PublicKeyPath(), "/k/pub");
  EXPECT_EQ(rsa.PrivateKeyPath(), "given");
}

TEST_F(RsaKeyFiles, GenerateKeysSavesAPairThatSignsAndVerifies) {
  const std::string pub = dir_.File("pub"), priv = dir_.File("priv");
  CRSARQDLL generator(pub.c_str(), priv.c_str());
  ASSERT_EQ(generator.GenerateKeys(), 0);
  // The saved public key is the bare 256 digits, with no line end.
  EXPECT_EQ(testsupport::ReadFileBytes(pub).size(), 256u);
  EXPECT_EQ(std::filesystem::status(priv).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A fresh object has to load the pair from disk, so nothing held in the generator's memory can
  // help it sign.
  CRSARQDLL signer(pub.c_str(), priv.c_str());
  ASSERT_EQ(signer.Sign(digest_.c_str(), 32), 0);
  EXPECT_EQ(Recover(signer.GetSignature(), testsupport::ReadFileBytes(pub)), digest_);

  CRSARQDLL unwritable(pub.c_str(), dir_.File("no/such/dir/priv").c_str());
  EXPECT_EQ(unwritable.GenerateKeys(), 3);
}

TEST_F(RsaKeyFiles, APairIsSavedWholeOrNotAtAll) {
  struct Case {
    const char* name;
    bool oldPrivate;         // a private key file exists before
    std::string publicPath;  // relative to the test directory
    int result;
  };
  const Case cases[] = {
      {"both written", true, "pub", 0},
      // The public key's rename fails after the private key's succeeded.
      {"public path is a directory, old private kept", true, "pubdir", 3},
      {"public path is a directory, no private left", false, "pubdir", 3},
      // The public key's temporary cannot even be made.
      {"public path in a missing directory", true, "no/such/pub", 3},
      {"one file for both keys", true, "priv", 3},
      {"one new file under two names", false, "./priv", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have left a private key or a changed one, so each case starts from an
    // empty directory that holds just "pubdir".
    std::filesystem::remove_all(dir_.Path());
    std::filesystem::create_directories(dir_.File("pubdir"));
    const std::string priv = dir_.File("priv"), pub = dir_.File(c.publicPath);
    if (c.oldPrivate) testsupport::WriteFileBytes(priv, "OLD PRIVATE");
    KeyFilesInView rsa(pub.c_str(), priv.c_str());
    // The texts form no usable key; saving writes them as they are, without checking them.
    rsa.SetTexts("ABCDEF", "11\r\n17");
    EXPECT_EQ(rsa.SaveKeys(), c.result);
    if (c.result == 0) {
      EXPECT_EQ(testsupport::ReadFileBytes(priv), "11\r\n17");
      EXPECT_EQ(testsupport::ReadFileBytes(pub), "ABCDEF");
    } else if (c.oldPrivate) {
      // Two files cannot be renamed in one step, so a failure on the public key must undo the
      // private one. Without that, a new private key would stand beside a public key it does not
      // match.
      EXPECT_EQ(testsupport::ReadFileBytes(priv), "OLD PRIVATE");
    } else {
      // Where no private key stood before, undoing means removing the new one.
      EXPECT_FALSE(std::filesystem::exists(priv));
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir_.File("pubdir")));
    // No temporary is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      // Searching backwards from position 0 tests the prefix alone: the result is 0 when the name
      // starts with it and npos otherwise.
      EXPECT_NE(entry.path().filename().string().rfind(".tavi-", 0), 0u) << entry.path();
    }
  }
}

}  // namespace
