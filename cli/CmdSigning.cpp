// tavidrel validate, validate-pdf417, ead: the signature exports; genkeys:
// a fresh RSA key pair for signing.
#include <cstdio>
#include <string>

#include "CliCommand.h"
#include "platform/PosixFile.h"
#include "signing/RsaRqDll.h"
#include "tavidrel.h"

namespace {

std::string ValidationExplanation(int code) {
  switch (code) {
    case 17: return "the work files could not be made (no signature trailer, or a file could not be read or written)";
    case 22: return "the key file is missing or does not begin with hexadecimal text";
    case 255: return "the signature does not match the data";
    default: return "unexpected result";
  }
}

const cli::Command kValidate = {
    "validate", "<signed-file> <public-key-file>",
    "check the signature trailer of a signed file (TaviValidate)", nullptr};

int RunValidate(const cli::Args& args) {
  if (args.size() != 2) return cli::UsageError(kValidate, "expects two arguments");
  const int code = TaviValidate(args[0].c_str(), args[1].c_str());
  return cli::ExportResult("TaviValidate", code, 0, ValidationExplanation(code));
}

const cli::Command kValidatePdf417 = {
    "validate-pdf417", "<scanned-image> <signature-file> <public-key-file>",
    "check the payload of a scanner-made image (TaviValidatePDF417)", nullptr};

int RunValidatePdf417(const cli::Args& args) {
  if (args.size() != 3) return cli::UsageError(kValidatePdf417, "expects three arguments");
  const int code = TaviValidatePDF417(args[0].c_str(), args[1].c_str(), args[2].c_str());
  return cli::ExportResult("TaviValidatePDF417", code, 0, ValidationExplanation(code));
}

const cli::Command kEad = {"ead", "<file>",
                           "append the EAD record, the signed digest of the file "
                           "(TaviDLLGeraRegistroEAD; keys from the settings)",
                           nullptr};

int RunEad(const cli::Args& args) {
  if (args.size() != 1) return cli::UsageError(kEad, "expects one argument");
  const int code = TaviDLLGeraRegistroEAD(args[0].c_str());
  return cli::ExportResult("TaviDLLGeraRegistroEAD", code, 0,
                           "the file could not be read or written, or the private key does not sign");
}

const cli::Command kGenKeys = {
    "genkeys", "[--force] <public-key-file> <private-key-file>",
    "make a fresh 1,024-bit RSA key pair (exponent 3) in the key file format; "
    "existing files are kept unless --force is given",
    nullptr};

int RunGenKeys(const cli::Args& args) {
  std::size_t first = 0;
  bool force = false;
  if (!args.empty() && args[0] == "--force") {
    force = true;
    first = 1;
  }
  if (args.size() - first != 2) return cli::UsageError(kGenKeys, "expects two key file names");
  const std::string& publicPath = args[first];
  const std::string& privatePath = args[first + 1];
  if (platform::SamePath(publicPath, privatePath)) {
    std::fprintf(stderr, "tavidrel genkeys: the two keys need two files\n");
    return 1;
  }
  if (!force && (platform::FileExists(publicPath) || platform::FileExists(privatePath))) {
    std::fprintf(stderr, "tavidrel genkeys: a key file exists already (use --force to replace it)\n");
    return 1;
  }
  CRSARQDLL rsa(publicPath.c_str(), privatePath.c_str());
  const int code = rsa.GenerateKeys();
  if (code != 0) return cli::ExportResult("key generation", code, 0, "the key files could not be written");
  std::printf("%s\n", rsa.GetPublicKeyText());
  return 0;
}

}  // namespace

TAVI_CLI_COMMAND(kGenKeys.name, kGenKeys.usage, kGenKeys.summary, &RunGenKeys);
TAVI_CLI_COMMAND(kValidate.name, kValidate.usage, kValidate.summary, &RunValidate);
TAVI_CLI_COMMAND(kValidatePdf417.name, kValidatePdf417.usage, kValidatePdf417.summary,
                 &RunValidatePdf417);
TAVI_CLI_COMMAND(kEad.name, kEad.usage, kEad.summary, &RunEad);
