// tavidrel validate, validate-pdf417, ead: the signature exports; genkeys:
// a fresh RSA key pair for signing.
#include <cstdio>
#include <string>

#include "CliCommand.h"
#include "platform/PosixFile.h"
#include "platform/Settings.h"
#include "signing/RsaRqDll.h"
#include "tavidrel.h"

namespace {

// The four commands here check their paths first and call the library only when these checks
// return zero, so a bad argument ends a command before any signature work. Each library code then
// goes to cli::Result with 0 as the good value and a text saying what a failure means. The two
// validate commands share the texts of this function, since their exports are explained by the
// same codes. The ead command first looks up the private key setting, and genkeys works through a
// CRSARQDLL object holding both paths.
std::string ValidationExplanation(int code) {
  switch (code) {
    case 17: return "the work files could not be made (no signature trailer, or a file could not be read or written)";
    case 22: return "the key file is missing or does not begin with hexadecimal text";
    case 255: return "the signature does not match the data";
    default: return "unexpected result";
  }
}

// The explanation is built for code 0 as well, where it is the default text, so it has meaning
// only beside a nonzero code.
int RunValidate(const cli::Call& call) {
  const std::string& file = call.positional(0);
  const std::string& key = call.positional(1);
  if (const int rc = cli::CheckInputFile(call, "signed file", file)) return rc;
  if (const int rc = cli::CheckInputFile(call, "key file", key)) return rc;
  const int code = TaviValidate(file.c_str(), key.c_str());
  return cli::Result(call, code, 0, ValidationExplanation(code));
}

int RunValidatePdf417(const cli::Call& call) {
  const cli::Args& a = call.positionals();
  if (const int rc = cli::CheckInputFile(call, "scanned image", a[0])) return rc;
  if (const int rc = cli::CheckInputFile(call, "signature file", a[1])) return rc;
  if (const int rc = cli::CheckInputFile(call, "key file", a[2])) return rc;
  const int code = TaviValidatePDF417(a[0].c_str(), a[1].c_str(), a[2].c_str());
  return cli::Result(call, code, 0, ValidationExplanation(code));
}

int RunEad(const cli::Call& call) {
  const std::string& file = call.positional(0);
  if (const int rc = cli::CheckInputFile(call, "file", file)) return rc;
  // Without a private key the record would carry a signature that signs
  // nothing: say where the key is looked for.
  const std::string key = signing_settings::PrivateKeyFile();
  // The command is refused only when both sources are absent: a missing key file is accepted as
  // long as DefaultPrivateKey gives a text.
  if (!platform::FileExists(key) && signing_settings::DefaultPrivateKey().empty()) {
    return cli::Failed(call, "no private key is set: the key file '" + key + "' does not exist; name it in "
                             "[Signing] PrivateKeyFile of the settings file '" + platform::ConfigDir() +
                             "/tavidrel.ini' (tavidrel genkeys makes a pair)");
  }
  return cli::Result(call, TaviDLLGeraRegistroEAD(file.c_str()), 0,
                     "the file '" + file + "' could not be read or written, or the private key '" + key +
                         "' does not sign");
}

int RunGenKeys(const cli::Call& call) {
  const std::string& publicPath = call.positional(0);
  const std::string& privatePath = call.positional(1);
  // This comes before the --force test because no option makes one path valid for both keys: the
  // second key written would replace the first.
  if (platform::SamePath(publicPath, privatePath)) return cli::UsageError(call, "the two keys need two files");
  if (!call.Has("force")) {
    // Both paths are tested before either key is written. With only the private file present the
    // command stops here, and no new public key is left beside an old private one.
    for (const std::string* path : {&publicPath, &privatePath}) {
      if (platform::FileExists(*path))
        return cli::Failed(call, "the key file '" + *path + "' exists already (--force replaces it)");
    }
  }
  // --force skips the existence test above but not these two checks, and both must pass before the
  // pair is generated.
  if (const int rc = cli::CheckOutputFile(call, "key file", publicPath)) return rc;
  if (const int rc = cli::CheckOutputFile(call, "key file", privatePath)) return rc;
  CRSARQDLL rsa(publicPath.c_str(), privatePath.c_str());
  const int code = rsa.GenerateKeys();
  if (code != 0) return cli::Result(call, code, 0, "the key files could not be written");
  // Reached only after GenerateKeys returned 0, so a key on standard output means the pair was
  // made.
  std::printf("%s\n", rsa.GetPublicKeyText());
  return cli::kExitOk;
}

}  // namespace

TAVI_CLI_COMMAND({"genkeys", "<public-key-file> <private-key-file>", 2, 2,
                  "make a fresh 1,024-bit RSA key pair (exponent 3) in the key file format",
                  {{"force", 0, nullptr, "replace key files that exist already"}},
                  "Existing key files are kept unless --force is given; the public key is printed.\n",
                  &RunGenKeys});
TAVI_CLI_COMMAND({"validate", "<signed-file> <public-key-file>", 2, 2,
                  "check the signature trailer of a signed file", {},
                  "  <public-key-file>  a key file, as download-key or genkeys writes it\n", &RunValidate});
TAVI_CLI_COMMAND({"validate-pdf417", "<scanned-image> <signature-file> <public-key-file>", 3, 3,
                  "check the payload of a scanner-made image", {}, "", &RunValidatePdf417});
TAVI_CLI_COMMAND({"ead", "<file>", 1, 1, "append the EAD record, the signed digest of the file", {},
                  "The private key file is [Signing] PrivateKeyFile of tavidrel.ini in the\n"
                  "configuration directory ($TAVIDREL_CONFIG_DIR, default ~/.config/tavidrel);\n"
                  "without the setting it is the file privatkey there.\n", &RunEad});
