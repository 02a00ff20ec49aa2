/*
 * Turns a caller's path into the file an export may read, and rules on the paths it may write.
 * Prepare sets input_ and working_, which differ only for a signed input; Files derives the names
 * of the call from that pair, and AllowsOutput tests an output against them. Prepare must
 * therefore have run before either gives a useful answer.
 */
#include "api/ExportInput.h"

#include <vector>

#include "link/DownloadRegistry.h"
#include "platform/PosixFile.h"
#include "platform/Settings.h"
#include "reports/LogFiles.h"
#include "signing/DumpRepair.h"
#include "signing/SignatureTrailer.h"
#include "signing/RsaRqDll.h"

namespace {

// The working copies of a signed input, in the order they are made.
std::vector<std::string> SignedWorkingNames(const std::string& input) {
  // For an input a.mfd the last two are a.mfdtemp and a.mfdTEMPRSA. Prepare spells these suffixes
  // again, so a change here must be made there too.
  return {SignedDataName(input), input + "temp", input + "TEMPRSA"};
}

}  // namespace

int ExportInput::Prepare(const char* dumpPath, bool identify) {
  if (running_.Busy()) return kReportNotOpened;
  if (dumpPath == nullptr || *dumpPath == '\0') return kReportNotOpened;
  input_ = dumpPath;
  working_ = input_;
  if (platform::NamesNonRegular(input_, true)) {
    AppendLogMessage("A entrada n\xC3\xA3o \xC3\xA9 um arquivo comum: " + input_);
    return kReportNotOpened;
  }
  const SignedCheck check = CheckSignedFile(dumpPath);
  if (check == SignedCheck::kUnreadable) {
    AppendLogMessage("A entrada n\xC3\xA3o p\xC3\xB4" "de ser lida: " + input_);
    return kReportNotOpened;
  }
  if (check == SignedCheck::kSigned) {
    // Every name is tested before Set hands one to a removal member, so a refusal here leaves the
    // file that holds the name in place.
    for (const std::string& name : SignedWorkingNames(input_)) {
      if (platform::NameTaken(name)) {
        AppendLogMessage("O nome de um arquivo de trabalho j\xC3\xA1 est\xC3\xA1 em uso: " + name);
        return kReportNotOpened;
      }
    }
    working_ = input_ + "temp";
    // Set before the unpacking, so that copies left by a failed PrepareSignedInput are removed
    // too.
    unpacked_.Set(working_);
    signatureText_.Set(input_ + "TEMPRSA");
    if (g_ExportContext.PrepareSignedInput(dumpPath, working_.c_str()) != 0) return kReportNotOpened;
  }
  // A dump that exists but cannot be read for its identification would be
  // walked with a layout it may not have: it is refused as unreadable.
  if (identify && !g_ExportContext.IdentifyDumpModel(working_.c_str()) && platform::NameTaken(working_)) {
    AppendLogMessage("A entrada n\xC3\xA3o p\xC3\xB4" "de ser lida: " + working_);
    return kReportNotOpened;
  }
  return kReportDone;
}

std::vector<std::string> ExportInput::Files() const {
  std::vector<std::string> files = {input_};
  for (const std::string& name : SignedWorkingNames(input_)) files.push_back(name);
  // Derived from working_, the file that is read: for a signed a.mfd the repaired copy is named
  // after a.mfdtemp.
  files.push_back(RepairCopyPath(working_));
  files.push_back(working_ + kGapCopySuffix);
  return files;
}

bool ExportInput::AllowsOutput(const std::string& outPath) const {
  if (outPath.empty()) return true;  // the driver refuses it in its own way
  for (const std::string& file : Files()) {
    if (platform::SamePath(outPath, file)) {
      AppendLogMessage("A sa\xC3\xAD" "da nomeia um arquivo da pr\xC3\xB3pria chamada: " + outPath);
      return false;
    }
  }
  if (platform::NamesNonRegular(outPath, false)) {
    AppendLogMessage("A sa\xC3\xAD" "da n\xC3\xA3o \xC3\xA9 um arquivo comum: " + outPath);
    return false;
  }
  return true;
}

// Unlike AllowsOutput, this needs no prepared call and writes no log line itself. An empty entry
// in the list is skipped and so matches nothing.
bool NamesLibraryFile(const std::string& out) {
  const std::vector<std::string> files = {
      CDownloadRegistry().Path(),         signing_settings::PublicKeyFile(),
      signing_settings::PrivateKeyFile(), platform::SettingsFilePath(),
      kLogFileName,                       kProgressFileName};
  for (const std::string& file : files) {
    if (!file.empty() && platform::SamePath(out, file)) return true;
  }
  return platform::NamesNonRegular(out, false);
}
