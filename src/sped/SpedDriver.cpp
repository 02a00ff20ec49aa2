/*
 * Runs one SPED export and returns a report code at the first step that fails. Two readings fill
 * the shared g_SpedManager: the fiscal memory first, then the detail tape, which a CSpedLogger
 * replays into the manager's work files. The manager's reset belongs to the first reading, so
 * input paths, work files and ECF number are set after it. GenerateFile runs only once the work
 * files have closed without failure and the input is found unchanged.
 */
#include "sped/SpedDriver.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "emulation/ModuleObjects.h"
#include "fiscalmemory/EmulatedMf.h"
#include "format/EcfTime.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "format/OleConversions.h"
#include "reports/ExportContext.h"
#include "reports/LogFiles.h"
#include "reports/LoggerOpen.h"
#include "reports/ReportInput.h"
#include "sped/SpedLogger.h"

namespace {

// Keeps the calendar day and replaces the time of day, so the period covers whole days whatever
// time the caller's dates carry.
EcfTime DayAt(const COleDateTime& date, int hour, int minute, int second) {
  return OleDateTimeToEcfTime(COleDateTime(date.GetYear(), date.GetMonth(), date.GetDay(), hour, minute, second));
}

// Year, month and day packed for comparison only: 2 January 2024 gives 20240102. Differences
// between two such numbers are not day counts.
long DayNumber(const COleDateTime& date) { return date.GetYear() * 10000L + date.GetMonth() * 100L + date.GetDay(); }

// The manager starts afresh and reads the fiscal memory of the dump, mapped
// read-only for the emulated fiscal memory while it does. False when the
// dump cannot be mapped: a file without the fiscal memory's reductions
// would hold no day.
bool CollectFiscalMemory(const std::string& path) {
  g_DumpPath = path;
  g_DumpOpenReadOnly = 1;
  g_DumpFile.Close();
  const bool mapped = g_DumpFile.Open(path.c_str(), TRUE) != FALSE;
  g_SpedManager.Reset();
  g_SpedManager.SetCollecting();
  g_SpedManager.SetMode(10);
  if (mapped) {
    g_MfEmulationContext.mf.Open();
    g_SpedManager.CollectFiscalMemory();
    // Detached while the dump is still mapped; closing g_DumpFile first would leave the image over
    // unmapped memory.
    g_MfEmulationContext.mf.image.Detach();
  }
  g_DumpFile.Close();
  return mapped;
}

// Every exit: the logger's memory closed, the emulation's view given back,
// the work files removed.
struct SpedDriverCleanup {
  std::unique_ptr<CSpedLogger> logger;
  // Set only after OpenLoggerMemory succeeds, so the destructor never closes a memory that was not
  // opened, nor follows a null logger.
  bool opened = false;
  ~SpedDriverCleanup() {
    if (opened) logger->Close();
    logger.reset();
    ReleaseEmulationHead();
    g_SpedManager.DeleteWorkFiles();
  }
};

}  // namespace

int GenerateSpedFile(const char* inPath, const char* outPath, const COleDateTime& start, const COleDateTime& end,
                     const SpedFileSettings& settings) {
  SpedDriverCleanup cleanup;
  StartWalkLog();
  const std::string in = inPath != nullptr ? inPath : "";
  const std::string out = outPath != nullptr ? outPath : "";

  ReportInput input;
  const int decided = input.Decide(in, g_ExportContext.blockHeaderDump != 0);
  if (decided != kReportDone) return decided;
  if (input.Kind() != ReportInputKind::kSections) {
    AppendLogMessage("Arquivo SPED: a MFD n\xC3\xA3o tem se\xC3\xA7\xC3\xB5" "es para percorrer por dia: " + in);
    return kReportNotOpened;
  }
  g_ExportContext.outputName = out;
  if (out.empty() || input.Names(out)) {
    AppendLogMessage("Arquivo SPED: o arquivo de sa\xC3\xAD" "da n\xC3\xA3o pode ser a entrada: " + out);
    return kReportNotOpened;
  }

  if (!CollectFiscalMemory(input.ReadPath())) {
    AppendLogMessage("Arquivo SPED: a mem\xC3\xB3ria fiscal da MFD n\xC3\xA3o p\xC3\xB4" "de ser lida: " + in);
    return kReportNotOpened;
  }
  // Both the path the caller named and the path really read are registered, so the output can
  // replace neither.
  g_SpedManager.SetInputPaths({in, input.ReadPath()});

  cleanup.logger.reset(new (std::nothrow) CSpedLogger());
  CSpedLogger* logger = cleanup.logger.get();
  if (logger == nullptr) return kReportNotOpened;
  logger->blockHeaderDump = g_ExportContext.blockHeaderDump;
  g_DumpPath = input.ReadPath();
  const int opened = OpenLoggerMemory(*logger);
  if (opened != kLoggerOpened) return opened;
  cleanup.opened = true;
  if (!g_SpedManager.CreateWorkFiles()) return kReportNotOpened;

  // With the days reversed only the walk is skipped; the file is still generated.
  if (DayNumber(start) <= DayNumber(end)) logger->ProcessDays(DayAt(start, 0, 0, 0), DayAt(end, 23, 59, 59));

  char ecf[4] = {};
  // Three characters are copied into four zeroed bytes, so the text stays terminated.
  std::memcpy(ecf, logger->identity.ecfNumberText, 3);
  g_SpedManager.SetEcfNumberText(ecf);
  FlushPendingDocument(g_SpedManager, logger->pending);
  // A document still open when the tape ends is written as it stands.
  if (g_SpedManager.IsFiscalDocumentOpen()) {
    g_SpedManager.FlushFiscalDocument(nullptr, nullptr, logger->pending.buyerId[0] != '\0' ? logger->pending.buyerId : nullptr);
  }
  if (g_SpedManager.IsNonFiscalDocumentOpen()) g_SpedManager.FlushNonFiscalDocument(nullptr, nullptr);
  if (!g_SpedManager.CloseWorkFiles() || g_SpedManager.WorkFilesFailed()) {
    AppendLogMessage("Arquivo SPED: os arquivos de trabalho n\xC3\xA3o puderam ser gravados.");
    return kReportNotOpened;
  }
  // Checked after the walk and before the output is begun, so a changed input leaves an older
  // output file as it was.
  if (!input.Unchanged()) return kReportNotOpened;
  std::string error;
  // The error text is dropped because GenerateFile has already logged it.
  if (!g_SpedManager.GenerateFile(out, start, end, settings, &error)) return kReportNotOpened;
  return kReportDone;
}
