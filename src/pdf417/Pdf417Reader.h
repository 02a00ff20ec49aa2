// CPDFReader: the scanner reading dialog ("Leitura do Bitmap RZ", resource
// 7001). The user reads the PDF417 symbols of one detail-tape section with
// the serial scanner (Pdf417Scanner.h) and the image (Pdf417Image.h) is
// written to the path the caller gave. The one reader is held by the export
// context (g_ExportContext.scannerDialog, installed by ReadingDialog()) and
// every reading export runs it again; its log text grows for the library's
// whole life.
//
//   control  what                                   handler
//   7001     button "Iniciar Leitura"               OnStart
//   7002     button "Cancelar Leitura"              OnStop
//   7005     button "Salvar Leitura e Gerar         OnSaveMfd (never visible,
//            Registro Cotepe"                       disabled)
//   7008     button "Configurar Scanner"            OnSetup
//   7009     the log box (multi-line, read-only)
//   IDCANCEL "Sair"                                 OnCancel
//   message 7015 (the scanner's log grew)           OnScannerMessage
//   message 7016 (the port's input ended)           OnScannerInputEnded
//
// Result: 7 from the opening of the dialog, 0 once the image was written
// (or the register file of the hidden save gives its own code).
//
// Without a window the reading export runs the dialog unattended: the start
// button is pressed at once; the dialog ends by itself with 0 once every
// symbol is in and the image is written, and with 7 when the port cannot be
// opened, at a close request (RequestClose, the stop of a front end), when
// the port's input ends, or when the reading time limit passes.
//
// "Sair" stops the reader thread and closes the port before the dialog
// ends, so no reading outlives its dialog.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "pdf417/Pdf417Scanner.h"
#include "pdf417/Pdf417ScannerConfig.h"
#include "platform/Dialog.h"
#include "reports/ExportContext.h"

class CPDFReader : public ScannerReadingDialog, public platform::CDialog {
 public:
  static constexpr int kResourceId = 7001;
  static constexpr int kStartButton = 7001;
  static constexpr int kStopButton = kScannerStopButton;
  static constexpr int kSaveButton = 7005;
  static constexpr int kSetupButton = 7008;
  static constexpr int kLogBox = 7009;
  static constexpr int kResultNotWritten = 7;

  CPDFReader();
  ~CPDFReader() override;

  // The reading export: the dialog run unattended (see the file head) for
  // the image at imagePath; returns the result.
  int RunUnattended(const std::string& imagePath);

  void SetImagePath(const std::string& path) { imagePath_ = path; }
  const std::string& ImagePath() const { return imagePath_; }
  int Result() const { return result_; }

  // Called by the scanner's reader thread; the text is kept under a lock.
  void AppendLog(const std::string& text);
  std::string LogText() const;
  void ClearLog();

  // Writes the image from the scanner's pieces, closes the scanner and ends
  // the dialog with OK (result 0 when the image was written).
  void WriteMfdFile();

  // The port read instead of the profile's (a front end's choice; empty:
  // the profile).
  void SetPortOverride(const std::string& port) { portOverride_ = port; }
  // Called with the text of the log box each time it is refreshed.
  void SetLogObserver(std::function<void(const std::string&)> observer) { logObserver_ = std::move(observer); }

  CPDFScanner& Scanner() { return scanner_; }
  CDlgPDFScannerConfig& SetupDialog() { return setup_; }

 protected:
  void CreateControls() override;
  void DoDataExchange(bool save) override;
  bool OnInitDialog() override;
  bool OnCommand(int controlId) override;
  bool OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  void OnCancel() override;
  void OnTimeLimit() override;

 private:
  void OnStart();
  void OnStop();
  void OnSetup();
  void OnSaveMfd();
  void OnScannerMessage();
  void OnScannerInputEnded();
  // The image from the scanner's pieces; false (after the message) when it
  // could not be written.
  bool WriteImage(const std::string& path);
  // The register file of a new image; the generator's code.
  int WriteRegisterFile(const std::string& imagePath, const std::string& outPath);

  std::string imagePath_;
  int result_ = kResultNotWritten;
  mutable std::mutex logLock_;
  std::string logText_;
  CPDFScanner scanner_;
  CDlgPDFScannerConfig setup_;
  bool unattended_ = false;
  std::string portOverride_;
  std::function<void(const std::string&)> logObserver_;
};

// The reader of the export context, installed there on first use.
CPDFReader& ReadingDialog();
