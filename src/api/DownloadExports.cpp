// The download exports: each builds a file stream on its output and a
// protocol on its port for the one call, shows its progress title, runs one
// download operation (link/DwProtocol.h) and returns its code, or a code of
// its own for a wrong argument, before anything is sent.
//
// Signed downloads (TaviDownloadRQK, TaviDownloadMFK, TaviDownloadSBK) write
// their data into a new file beside the output, append the signature
// trailer to it and only then put it in place of the output: a signed
// download that fails at any step leaves the output as it was, and never
// returns 0 (their success code) for a failure: a transfer that fails gives
// its own code (3, -8) or 255.
//
// An output that names a file the library reads (the download registry,
// the key files of the signing settings, the settings file, the log and
// progress files), or anything there but a regular file, is refused: -8
// (17 for the public key).
#include <cstdio>
#include <string>
#include <vector>

#include "api/DownloadArguments.h"
#include "api/ExportInput.h"
#include "link/DownloadRegistry.h"
#include "link/DwProtocol.h"
#include "link/OutputStream.h"
#include "platform/PosixFile.h"
#include "platform/Settings.h"
#include "platform/TempFiles.h"
#include "reports/ExportContext.h"
#include "reports/LogFiles.h"
#include "signing/RsaRqDll.h"
#include "signing/SignatureTrailer.h"
#include "tavidrel.h"

namespace {

constexpr int kRaw = 1;
constexpr int kExpanded = 0;
constexpr const char* kReadingEcf = "Lendo dados do ECF...";

bool UsableOutput(const char* outPath) {
  return outPath != nullptr && outPath[0] != '\0' && !NamesLibraryFile(outPath);
}

// A signed download's file: a new file beside the output, put in its place
// by Commit, removed on every other way out.
class SignedTarget {
 public:
  bool Make(const char* outPath) {
    int error = 0;
    const std::string base = outPath;
    const std::size_t slash = base.find_last_of('/');
    const std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    if (!platform::CreateUniqueFile(platform::DirectoryOf(base), "." + name + ".", ".signed", &path_,
                                    &error)) {
      return false;
    }
    removal_.Set(path_);
    target_ = base;
    return true;
  }
  const char* Path() const { return path_.c_str(); }
  // 0 when the file stands under the output's name, else 255.
  int Commit() {
    if (std::rename(path_.c_str(), target_.c_str()) != 0) return kLinkNoReply;
    removal_.Release();
    return 0;
  }

 private:
  std::string path_;
  std::string target_;
  ScopedFileRemoval removal_;
};

// A failed data transfer of a signed download: its own code, never 0.
int SignedFailure(int code) { return code == kLinkFailed || code == kLinkDone ? kLinkNoReply : code; }

// Reads the signature, appends the trailer and puts the file in place.
int FinishSigned(CDwProtocol& protocol, SignedTarget& target, bool detailTapeSignature) {
  char signature[kSignatureTextCapacity] = {};
  const BOOL read = detailTapeSignature ? protocol.ReadMfdSignature(signature) : protocol.ReadSignature(signature);
  if (!read) return kLinkNoReply;
  const int appended = AppendSignatureTrailer(target.Path(), signature, "");
  if (appended != 0) return appended;
  return target.Commit();
}

// The detail-tape selection of TaviDownloadMFD and TaviDownloadRQK.
int RunMfdSelection(CDwProtocol& protocol, const MfdSelection& selection) {
  switch (selection.kind) {
    case MfdSelection::kAll:
      return protocol.DownloadMfdAll();
    case MfdSelection::kDates:
      return protocol.DownloadMfdByDateRange(selection.firstDate, selection.lastDate);
    case MfdSelection::kCoos:
      return protocol.DownloadMfdByCooRange(selection.firstCoo, selection.lastCoo, selection.user);
  }
  return -1;
}

int SimpleDownload(const char* port, const char* outPath, const char* title,
                   int (CDwProtocol::*operation)()) {
  ExportCall running;
  if (running.Busy()) return kLinkFailed;
  if (!UsableOutput(outPath)) return kLinkStreamNotOpened;
  CWinOutputStream stream(outPath);
  CDwProtocol protocol(port, &stream, kExpanded);
  BeginProgress(title);
  return (protocol.*operation)();
}

int SignedImage(const char* port, const char* outPath, const char* title, const char* rsaTitle,
                int (CDwProtocol::*operation)(), bool anyFailureIs255) {
  ExportCall running;
  if (running.Busy()) return kLinkNoReply;
  if (!UsableOutput(outPath)) return kLinkStreamNotOpened;
  SignedTarget target;
  if (!target.Make(outPath)) return kLinkStreamNotOpened;
  CWinOutputStream stream(target.Path());
  CDwProtocol protocol(port, &stream, kRaw);
  if (!protocol.Sync()) return kLinkNoAnswer;
  const int started = protocol.StartSignedDownload();
  if (started != 0) return started;
  BeginProgress(title);
  const int r = (protocol.*operation)();
  if (r != kLinkDone) return anyFailureIs255 ? kLinkNoReply : SignedFailure(r);
  BeginProgress(rsaTitle);
  return FinishSigned(protocol, target, false);
}

}  // namespace

extern "C" {

TAVI_API int TAVI_STDCALL TaviDownloadMF(const char* port, const char* outPath) {
  try {
    return SimpleDownload(port, outPath, kReadingEcf, &CDwProtocol::DownloadMf);
  } catch (...) {
    return kLinkFailed;
  }
}

TAVI_API int TAVI_STDCALL TaviDownloadSB(const char* port, const char* outPath) {
  try {
    return SimpleDownload(port, outPath, kReadingEcf, &CDwProtocol::DownloadSb);
  } catch (...) {
    return kLinkFailed;
  }
}

TAVI_API int TAVI_STDCALL TaviDownloadPrinterNFCE(const char* port, const char* outPath) {
  try {
    return SimpleDownload(port, outPath, "Lendo dados do Printer NFCE...", &CDwProtocol::DownloadPrinterNfce);
  } catch (...) {
    return kLinkFailed;
  }
}

TAVI_API int TAVI_STDCALL TaviDownloadMFD(const char* port, const char* outPath, const char* selector,
                                          const char* first, const char* last, const char* user) {
  try {
    ExportCall running;
    if (running.Busy()) return kLinkFailed;
    MfdSelection selection;
    const int checked = CheckMfdSelection(selector, first, last, user, &selection);
    if (checked != 0) return checked;
    if (!UsableOutput(outPath)) return kLinkStreamNotOpened;
    CWinOutputStream stream(outPath);
    CDwProtocol protocol(port, &stream, kExpanded);
    BeginProgress(kReadingEcf);
    return RunMfdSelection(protocol, selection);
  } catch (...) {
    return kLinkFailed;
  }
}

TAVI_API int TAVI_STDCALL TaviDownloadMFDByAddress(const char* port, const char* outPath, const char* kind,
                                                   const char* start, const char* end, const char* number,
                                                   int32_t mode) {
  try {
    ExportCall running;
    if (running.Busy()) return -1;
    if (mode != 1 && mode != 2) return -1;
    if (!UsableOutput(outPath)) return mode == 1 ? kLinkStreamNotOpened : kLinkFileNotWritten;
    if (mode == 2) {
      CWinOutputStream unused(outPath);
      CDwProtocol protocol(port, &unused, kRaw);
      char signature[kSignatureTextCapacity] = {};
      if (!protocol.ReadMfdSignature(signature)) return kLinkNoReply;
      return AppendSignatureTrailer(outPath, signature, "");
    }
    AddressSelection selection;
    if (!CheckAddressSelection(kind, start, end, number, &selection)) return -1;
    CWinOutputStream stream(outPath);
    CDwProtocol protocol(port, &stream, kRaw);
    BeginProgress(kReadingEcf);
    return protocol.DownloadMfdByAddress(selection.start, selection.end, selection.kind, selection.number);
  } catch (...) {
    return -1;
  }
}

TAVI_API int TAVI_STDCALL TaviDownloadRQK(const char* port, const char* outPath, const char* selector,
                                          const char* first, const char* last, const char* user) {
  try {
    ExportCall running;
    if (running.Busy()) return kLinkNoReply;
    // A wrong selection is refused before anything goes to the printer.
    MfdSelection selection;
    const int checked = CheckMfdSelection(selector, first, last, user, &selection);
    if (checked != 0) return checked;
    if (!UsableOutput(outPath)) return kLinkStreamNotOpened;
    SignedTarget target;
    if (!target.Make(outPath)) return kLinkStreamNotOpened;
    CWinOutputStream stream(target.Path());
    CDwProtocol protocol(port, &stream, kRaw);
    BeginProgress(kReadingEcf);
    const int started = protocol.StartSignedDownload();
    if (started != 0) return started;
    const int r = RunMfdSelection(protocol, selection);
    if (r != kLinkDone) return SignedFailure(r);
    BeginProgress("Lendo RSA...");
    return FinishSigned(protocol, target, false);
  } catch (...) {
    return kLinkNoReply;
  }
}

TAVI_API int TAVI_STDCALL TaviDownloadMFK(const char* port, const char* outPath) {
  try {
    return SignedImage(port, outPath, "Leyendo MF Firmada del Equipo...", "Leyendo RSA...", &CDwProtocol::DownloadMf,
                       false);
  } catch (...) {
    return kLinkNoReply;
  }
}

TAVI_API int TAVI_STDCALL TaviDownloadSBK(const char* port, const char* outPath) {
  try {
    return SignedImage(port, outPath, "Lendo SW B\xE1sico assinado do equipamento...", "Lendo RSA...",
                       &CDwProtocol::DownloadSb, true);
  } catch (...) {
    return kLinkNoReply;
  }
}

TAVI_API int TAVI_STDCALL TaviDownloadPublicKey(const char* port, const char* outPath) {
  try {
    ExportCall running;
    if (running.Busy()) return kLinkFailed;
    if (outPath != nullptr && outPath[0] != '\0' && NamesLibraryFile(outPath)) return kLinkFileNotWritten;
    CWinOutputStream unused(outPath);
    CDwProtocol protocol(port, &unused, kExpanded);
    BeginProgress("Lendo Clave Publica...");
    return protocol.DownloadPublicKey(outPath);
  } catch (...) {
    return kLinkFailed;
  }
}

TAVI_API int TAVI_STDCALL TaviImprimeFitaDetalhe(const char* port, const char* selector, const char* a,
                                                 const char* b, const char* c) {
  try {
    ExportCall running;
    if (running.Busy()) return -1;
    std::vector<u8> command;
    if (!MakePrintTapeCommand(selector, a, b, c, &command)) return -1;
    CWinOutputStream unused("dummy");
    CDwProtocol protocol(port, &unused, kExpanded);
    return protocol.SendCommandWaitReply(command.data(), static_cast<u32>(command.size()),
                                         protocol.Timeouts().printTapeMs)
               ? 0
               : -1;
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
