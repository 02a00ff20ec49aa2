// CRSARQDLL: the key pair of CRSA read from two key files.
//
// Key files are plain text: the public key file holds the modulus in
// hexadecimal, the private key file p and q in hexadecimal separated by
// CR LF; each holds at most 299 characters.
//
// Installation settings (section "Signing" of the settings file):
//   PublicKeyFile      the public key file taken when none is given
//                      (default "publickey" in the configuration
//                      directory, platform::ConfigDir())
//   PrivateKeyFile     the private key file taken when none is given
//                      (default "privatkey" there)
//   DefaultPublicKey   the public key text used when the public key file
//                      cannot be opened (default: none)
//   DefaultPrivateKey  the private key text used when the private key file
//                      cannot be opened: p and q in hexadecimal separated
//                      by a blank or a comma (default: none)
// No key is built into the library: without a private key file and without
// DefaultPrivateKey the private text is "0\r\n0", which does not sign.
#pragma once

#include <string>

#include "signing/Rsa.h"

namespace signing_settings {
inline constexpr const char* kSection = "Signing";
std::string PublicKeyFile();
std::string PrivateKeyFile();
std::string DefaultPublicKey();
std::string DefaultPrivateKey();
}  // namespace signing_settings

class CRSARQDLL : public CRSA {
 public:
  // Both default key file paths.
  CRSARQDLL();
  // A null path selects the default path of that key.
  CRSARQDLL(const char* publicKeyPath, const char* privateKeyPath);
  ~CRSARQDLL() override;

  // Reads both key texts (see above). A key file longer than 299 characters
  // is refused: its text is left empty. Always 0.
  int LoadKeys() override;
  // Writes both key files, or neither: 3 when a path is missing, both
  // paths name one file, an existing private key file cannot be read, or a
  // file cannot be written (the old private key file is then put back, a
  // new one removed); else 0. The private key file is made readable by its
  // owner only.
  int SaveKeys() override;
  bool CanGenerateKeys() override { return true; }
  // 32-bit words of a generator over 16 words of state, with the processor
  // clock and the system's entropy source mixed into every word.
  u32 NextRandom() override;
  // The second source adds nothing.
  u32 NextRandomAlt() override { return 0; }

  const std::string& PublicKeyPath() const { return publicKeyPath_; }
  const std::string& PrivateKeyPath() const { return privateKeyPath_; }

 private:
  std::string privateKeyPath_;  // private key file
  std::string publicKeyPath_;   // public key file
  u32 randomState_[16] = {};    // generator state
  u32 randomIndex_ = 0;         // position in the state
  bool randomStarted_ = false;  // the first outputs were discarded
};
