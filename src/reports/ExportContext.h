// The export context: the one shared object of the report exports, the
// module-wide report values beside it, the module object, the date texts of
// the exports and the preparation of a signed input.
//
// ExportContext (g_ExportContext, built at load, destroyed at unload). Every
// setting holds for one export call: the export sets it, the driver reads
// it, and it is clear again when the call returns.
//
//   field            type     meaning
//   printFlash       u8       1 for one TaviGeraTxtTotalPrintFlash call; the
//                             driver hands it to the logger and clears it
//   davListing       u8       1 while TaviGeraDAVsEmitidos runs
//   findCooDates     u8       1 while TaviFindDateDownloadCOO runs
//   findCrzDates     u8       1 while TaviFindDateDownloadCRZ runs
//   firstDate        11 char  DD/MM/YYYY of the last date search, zero-terminated
//   lastDate         11 char  the same
//   outputName       text     the file that the driver writes
//   reportRunning    u32      1 once the driver starts a report
//   reportFinished   u32      0 when it starts, 1 when the report is written
//   rtf              u32      1 for an RTF report
//   blockHeaderDump  u32      set by IdentifyDumpModel: the dump starts with
//                             detail-tape pages (no fiscal-memory image)
//   scannerImage     u32      the dump carries the "PDF-417" tag (register
//                             generators)
//   scannerDialog             the scanner reading dialog of the PDF417 capture
//                             (installed by that layer; empty until then)
//
// Module-wide report values that stand beside it:
//   g_DumpPath (format/MapFile.h)        current input path, mapped by CFlashFile
//   g_CurrentDumpModel (ModuleGlobals)   current model name, 20 characters
//   g_CurrentSerialNumber                current serial number, 20 characters
//   g_DumpOpenReadOnly                   read-only mapping setting (1 in reports)
//   g_MfdStatus                          decoder status of the last report
//   g_DumpFile                           the mapped dump
//   g_TextFile (format/TextFile.h)       the report text file
// The log file is reports/LogFiles.h; the repair lists are signing/DumpRepair.h.
//
// Exports are not reentrant: ExportCall marks one export as running, and a
// call made while another runs (from a window-message handler, say) is
// refused.
#pragma once

#include <memory>
#include <string>

#include "format/Types.h"
#include "platform/OleTypes.h"

// The scanner reading dialog as the context holds it: the PDF417 capture
// derives its dialog from this and installs it.
class ScannerReadingDialog {
 public:
  virtual ~ScannerReadingDialog() = default;
};

// The driver's walk modes.
constexpr int kReportByRange = 0;
constexpr int kReportByDate = 1;
constexpr int kReportWhole = 2;

// Results of the report driver and exports.
constexpr int kReportDone = 0;
constexpr int kReportNotOpened = 1;
constexpr int kReportUnreadableSector = 2;
constexpr int kReportBadDate = 3;
constexpr int kReportNoResult = 7;

constexpr std::size_t kDateResultSize = 11;  // "DD/MM/YYYY" and a zero

struct ExportContext {
  u8 printFlash = 0;
  u8 davListing = 0;
  u8 findCooDates = 0;
  u8 findCrzDates = 0;
  char firstDate[kDateResultSize] = {};
  char lastDate[kDateResultSize] = {};
  std::string outputName;
  u32 reportRunning = 0;
  u32 reportFinished = 0;
  u32 rtf = 0;
  u32 blockHeaderDump = 0;
  u32 scannerImage = 0;
  std::unique_ptr<ScannerReadingDialog> scannerDialog;

  // The text and RTF report driver (reports/ReportDriver.cpp).
  int GenerateTextReport(const char* inPath, const char* outPath, int mode, u8 kind, u32 first,
                         u32 last, const COleDateTime& start, const COleDateTime& end, int rtf);
  // Dump identification (reports/DumpIdentification.cpp). False when the
  // dump cannot be opened or a read of it fails (the model and layout then
  // are the defaults or what was read: not to be trusted).
  bool IdentifyDumpModel(const char* dumpPath);
  // Unpacks the data of a signed file into outPath: 0 ready, 1 failure.
  int PrepareSignedInput(const char* signedPath, const char* outPath);
  // The fiscal-memory reading report (reports/MfReports.cpp): 0 done (also
  // when the dump cannot be mapped: the report is then empty), 7 when the
  // emulated printer refused the reading or from or to is not exactly six
  // characters, 1 when the output cannot be created or written or the dump
  // changed while it was read (no report file then).
  int GenerateMfReport(const char* inPath, const char* outPath, int rtf, const char* type,
                       const char* from, const char* to);

  // Every setting and result back to its load-time value (the dialog stays).
  void Reset();
};

extern ExportContext g_ExportContext;

// Current serial number (20 characters and a zero), empty at load.
extern char g_CurrentSerialNumber[21];

// Date texts: SetDateText removes every '/' and '-' from text; 6 remaining
// characters are copied to out (7 bytes) as they are, 8 characters DDMMYYYY
// as DDMM and the last two; any other length gives false and leaves out
// alone. ParseDdmmyyDate: the first six characters must be digits and name a
// calendar day (day DD, month MM, year 2000 + YY, at 00:00:00).
bool SetDateText(char* out, const char* text);
bool ParseDdmmyyDate(const char* ddmmyy, COleDateTime* out);
// Both steps: false when the text does not convert.
bool ConvertDateText(const char* text, COleDateTime* out);

// The working name of the data part of a signed file: the path with "_temp"
// put before the extension of its file name (dump.mfd -> dump_temp.mfd;
// without an extension, at the end).
std::string SignedDataName(const std::string& signedPath);

// The progress window of the walks: its operations do nothing.
class CLogRunningDlg {
 public:
  virtual ~CLogRunningDlg() = default;
};

// The module object of the library.
class CTavidrelApp {
 public:
  virtual ~CTavidrelApp() = default;
  std::string text;            // the report database path of the database exports
  CLogRunningDlg runningDialog;
};

extern CTavidrelApp g_TavidrelApp;

// Marks one export as running for its lifetime; Busy() tells a nested call
// to refuse.
class ExportCall {
 public:
  ExportCall();
  ~ExportCall();
  ExportCall(const ExportCall&) = delete;
  ExportCall& operator=(const ExportCall&) = delete;
  // Another export was already running when this one was made.
  bool Busy() const { return nested_; }

 private:
  bool nested_;
};

// Removes a file when the scope ends (a working copy of one call).
class ScopedFileRemoval {
 public:
  ScopedFileRemoval() = default;
  explicit ScopedFileRemoval(std::string path) : path_(std::move(path)) {}
  ~ScopedFileRemoval();
  ScopedFileRemoval(const ScopedFileRemoval&) = delete;
  ScopedFileRemoval& operator=(const ScopedFileRemoval&) = delete;
  void Set(std::string path) { path_ = std::move(path); }
  void Release() { path_.clear(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
