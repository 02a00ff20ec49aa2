#include "api/ExportInput.h"

#include <vector>

#include "link/DownloadRegistry.h"
#include "platform/PosixFile.h"
#include "platform/Settings.h"
#include "reports/LogFiles.h"
#include "signing/SignatureTrailer.h"
#include "signing/RsaRqDll.h"

int ExportInput::Prepare(const char* dumpPath, bool identify) {
  if (running_.Busy()) return kReportNotOpened;
  if (dumpPath == nullptr || *dumpPath == '\0') return kReportNotOpened;
  input_ = dumpPath;
  working_ = input_;
  if (IsSignedFile(dumpPath)) {
    working_ = input_ + "temp";
    unpacked_.Set(working_);
    signatureText_.Set(input_ + "TEMPRSA");
    if (g_ExportContext.PrepareSignedInput(dumpPath, working_.c_str()) != 0) return kReportNotOpened;
  }
  if (identify) g_ExportContext.IdentifyDumpModel(working_.c_str());
  return kReportDone;
}

bool NamesLibraryFile(const std::string& out) {
  const std::vector<std::string> files = {
      CDownloadRegistry().Path(),         signing_settings::PublicKeyFile(),
      signing_settings::PrivateKeyFile(), platform::SettingsFilePath(),
      kLogFileName,                       kProgressFileName};
  for (const std::string& file : files) {
    if (!file.empty() && platform::SamePath(out, file)) return true;
  }
  return platform::IsSymbolicLink(out);
}
