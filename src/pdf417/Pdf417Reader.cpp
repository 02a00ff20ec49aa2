/*
 * Runs a modal dialog that collects scanned symbols and turns them into an image file. Starting
 * opens the port and with it the scanner's reader thread, which adds to the log under logLock_ and
 * posts messages that are handled here. The stop command, clicked or posted by that thread once
 * the section is complete, ends the thread, compares the counters and writes the image. Pieces
 * must be taken before the scanner is closed, because closing frees them. The outcome travels in
 * result_, not in the dialog's own return code.
 */
#include "pdf417/Pdf417Reader.h"

#include <cstdio>
#include <memory>

#include "cotepe/RegGenerators.h"
#include "cotepe/RegManager.h"
#include "pdf417/Pdf417ImageWriter.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/ModuleState.h"
#include "platform/Settings.h"

namespace {

constexpr char kProfileSection[] = "Scanner Port";
constexpr char kProfileKey[] = "Port name";
constexpr char kDefaultPort[] = "COM2:";
constexpr u32 kScannerBaud = 115200;

// The text is UTF-8 in byte escapes. The literal is split before "es" because a hex escape takes
// in every hex digit that follows it, and e is one.
const char kPartialText[] =
    "Alguns s\xC3\xADmbolos impressos n\xC3\xA3o foram capturados.\nIsso significa que apenas uma parcela das "
    "informa\xC3\xA7\xC3\xB5" "es\nda se\xC3\xA7\xC3\xA3o estar\xC3\xA1 dispon\xC3\xADvel para recupera\xC3\xA7\xC3\xA3o.\n\n";

CPDFReader* InstalledReader() { return dynamic_cast<CPDFReader*>(g_ExportContext.scannerDialog.get()); }

// Back to the load-time state: no reading running, an empty log.
void ResetReader() {
  CPDFReader* reader = InstalledReader();
  if (reader == nullptr) return;
  // The thread is joined first, or it could still append to the log after the clearing below.
  reader->Scanner().StopReader();
  // Close on a port that is not open shows an error and a Retry/Cancel question, which must not
  // appear during a reset.
  if (reader->Scanner().IsOpen()) reader->Scanner().Close();
  reader->ClearLog();
  reader->SetPortOverride({});
  reader->SetLogObserver(nullptr);
}
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetReader);

}  // namespace

CPDFReader& ReadingDialog() {
  static std::mutex installLock;
  // The lock makes the check and the installation one step, so two first callers cannot each
  // install a reader and leave one of them with a dangling reference.
  std::lock_guard<std::mutex> hold(installLock);
  if (InstalledReader() == nullptr) g_ExportContext.scannerDialog = std::make_unique<CPDFReader>();
  return *InstalledReader();
}

CPDFReader::CPDFReader() : platform::CDialog(kResourceId, nullptr), setup_(nullptr) {}

// The scanner member stops its reader and closes its port.
CPDFReader::~CPDFReader() = default;

// A call while the dialog runs is turned away with 7 before it can change that run's image path.
// The start command is queued ahead of DoModal, which returns only after the dialog has ended.
int CPDFReader::RunUnattended(const std::string& imagePath) {
  if (IsRunning()) return kResultNotWritten;
  imagePath_ = imagePath;
  unattended_ = true;
  PostCommand(kStartButton);
  DoModal(ScannerTimings::FromSettings().readingLimitMs);
  unattended_ = false;
  return result_;
}

void CPDFReader::AppendLog(const std::string& text) {
  std::lock_guard<std::mutex> hold(logLock_);
  logText_ += text;
}

std::string CPDFReader::LogText() const {
  std::lock_guard<std::mutex> hold(logLock_);
  return logText_;
}

void CPDFReader::ClearLog() {
  std::lock_guard<std::mutex> hold(logLock_);
  logText_.clear();
}

void CPDFReader::CreateControls() {
  for (int button : {kStartButton, kStopButton, kSaveButton, kSetupButton}) Control(button);
  ShowControl(kSaveButton, false);
  Control(kLogBox);
}

void CPDFReader::DoDataExchange(bool save) {
  if (save) return;   // the log box is read-only: nothing comes back from it
  SetControlText(kLogBox, LogText());
}

bool CPDFReader::OnInitDialog() {
  platform::CDialog::OnInitDialog();
  EnableControl(kStopButton, false);
  EnableControl(kSaveButton, false);
  // The same dialog object is run again and again: without this, a cancelled run would report the
  // 0 of an earlier one.
  result_ = kResultNotWritten;
  return true;
}

bool CPDFReader::OnCommand(int controlId) {
  struct Entry {
    int id;
    void (CPDFReader::*handler)();
  };
  static constexpr Entry kCommands[] = {
      {kStartButton, &CPDFReader::OnStart},
      {kStopButton, &CPDFReader::OnStop},
      {kSetupButton, &CPDFReader::OnSetup},
      {kSaveButton, &CPDFReader::OnSaveMfd},
  };
  for (const Entry& e : kCommands) {
    if (e.id == controlId) {
      (this->*e.handler)();
      return true;
    }
  }
  return platform::CDialog::OnCommand(controlId);
}

bool CPDFReader::OnMessage(unsigned message, std::uintptr_t /*wParam*/, std::intptr_t /*lParam*/) {
  if (message == kScannerLogMessage) {
    OnScannerMessage();
    return true;
  }
  if (message == kScannerInputEndedMessage) {
    OnScannerInputEnded();
    return true;
  }
  return false;
}

void CPDFReader::OnStart() {
  EnableControl(kStartButton, false);
  EnableControl(kStopButton, true);
  // Owner and timings go in before Open, because the thread started there logs its first lines at
  // once and reads the timings without a lock.
  scanner_.SetOwner(this);
  scanner_.SetTimings(ScannerTimings::FromSettings());
  const std::string port =
      !portOverride_.empty() ? portOverride_ : platform::GetSetting(kProfileSection, kProfileKey, kDefaultPort);
  const bool opened = scanner_.Open(port, kScannerBaud, 8, kNoParity, kOneStopBit, kRtsControlDisable);
  // Without a window nobody could press a button again: a port that does
  // not open ends the reading.
  if (!opened && unattended_) EndDialog(platform::IDCANCEL);
}

void CPDFReader::OnStop() {
  EnableControl(kStartButton, true);
  EnableControl(kStopButton, false);
  // The counters are read with the reader stopped, so that no symbol comes
  // in between the check and the image.
  scanner_.StopReader();
  // With 3 of 5 symbols kept the warning appears, the pieces are freed and the dialog stays open
  // for a new start; no image is written.
  if (scanner_.Read() < scanner_.Expected()) {
    platform::MessageBox(kPartialText, "Erro", platform::MB_OK | platform::MB_ICONWARNING);
    scanner_.Close();
    return;
  }
  WriteMfdFile();
}

bool CPDFReader::WriteImage(const std::string& path) {
  scanner_.StopReader();
  SymbolImageWriter writer;
  if (!writer.Begin(path, {})) return false;
  return writer.Finish(scanner_.Pieces(), SymbolImageWriter::ClosingPage::kAlways);
}

// A failed write leaves result_ at 7, yet the dialog still ends with OK, so callers must look at
// the result. Close comes after the write because it clears the pieces.
void CPDFReader::WriteMfdFile() {
  if (WriteImage(imagePath_)) result_ = 0;
  scanner_.Close();
  EndDialog(platform::IDOK);
}

// The whole text is set each time, so several queued messages, or a late one, do no harm.
void CPDFReader::OnScannerMessage() {
  const std::string text = LogText();
  SetControlText(kLogBox, text);
  if (logObserver_) logObserver_(text);
}

void CPDFReader::OnScannerInputEnded() {
  // The port will give nothing more: the reading cannot go on.
  EnableControl(kStartButton, true);
  EnableControl(kStopButton, false);
  // The message waited in a queue, so a stop may have closed the port already. Closing here also
  // drops the symbols kept so far.
  if (scanner_.IsOpen()) scanner_.Close();
  if (unattended_) EndDialog(platform::IDCANCEL);
}

void CPDFReader::OnSetup() {
  if (setup_.DoModal() != platform::IDOK) return;
  platform::SetSetting(kProfileSection, kProfileKey, setup_.portText);
}

void CPDFReader::OnCancel() {
  if (scanner_.IsOpen()) scanner_.Close();
  platform::CDialog::OnCancel();
}

// The log box is refreshed by a direct call, since the dialog ends in the next step and a posted
// message could come too late.
void CPDFReader::OnTimeLimit() {
  AppendLog("Tempo de leitura esgotado.\r\n");
  OnScannerMessage();
  OnCancel();
}

int CPDFReader::WriteRegisterFile(const std::string& imagePath, const std::string& outPath) {
  const COleDateTime start(2000, 1, 1, 0, 0, 0);
  const COleDateTime end(2099, 1, 1, 0, 0, 0);
  const CotepeCallTexts texts;   // sixteen empty texts
  // The work files live for this call only, the register file never
  // replaces the image, and the image is known as scanner-made (its fiscal
  // memory is erased).
  CotepeWorkFilesGuard workFiles(g_RegManager);
  g_RegManager.SetInputPaths({imagePath});
  // The flag belongs to the shared context, so its earlier value is put back for the exports that
  // follow.
  const u32 scannerImage = g_ExportContext.scannerImage;
  g_ExportContext.scannerImage = 1;
  const int code =
      GenerateCotepeFromScan(&g_ExportContext, imagePath.c_str(), outPath.c_str(), 0, 0, 0, start, end, texts);
  g_ExportContext.scannerImage = scannerImage;
  return code;
}

void CPDFReader::OnSaveMfd() {
  std::string image;
  const bool imageChosen =
      platform::AskSaveFileName(image, "Arquivos de MFD (*.mfd)|*.mfd|Todos os Arquivos (*.*)|*.*||", nullptr);
  bool imageWritten = false;
  if (imageChosen) {
    const std::size_t symbols = scanner_.Pieces().size();
    imageWritten = WriteImage(image);
    if (imageWritten) {
      char text[64];
      std::snprintf(text, sizeof text, "FORAM DECODIFICADOS (%u) S\xC3\x8DMBOLOS PDF-417.\n\n",
                    static_cast<unsigned>(symbols));
      platform::MessageBox(text + std::string("Arquivo ") + image + " criado com sucesso.\n", "Conclu\xC3\xAD" "do",
                           platform::MB_OK | platform::MB_ICONINFORMATION);
    }
  }
  // The pieces are gone from here on, so cancelling the next question leaves the dialog open with
  // nothing left to save.
  scanner_.Close();
  std::string registerFile = "Arquivo Cotepe de Sa\xC3\xAD" "da";
  if (!platform::AskSaveFileName(registerFile, "Arquivos txt (*.txt)|*.txt|Todos os Arquivos (*.*)|*.*||", nullptr)) {
    return;
  }
  if (!imageWritten) {
    // Without a new image there is nothing to make the register file from.
    platform::LogLine("Leitura PDF417: arquivo de registros n\xC3\xA3o gravado, nenhuma imagem foi gravada.");
    result_ = kResultNotWritten;
  } else {
    result_ = WriteRegisterFile(image, registerFile);
    if (result_ == 0) {
      platform::MessageBox("Registro criado com sucesso.", "Conclu\xC3\xAD" "do", platform::MB_OK | platform::MB_ICONINFORMATION);
    }
  }
  EndDialog(platform::IDOK);
}
