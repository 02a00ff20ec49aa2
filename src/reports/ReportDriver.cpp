// GenerateTextReport: the one driver of the text and RTF reports, the DAV
// listing and the date searches.
//
// Steps: decide the input (an ".rfd" file or a dump; a dump is checked and,
// when damaged, read through its repaired copy), open the report text file,
// check the header blocks, build the logger, open the detail-tape memory
// over the current input, share it with the emulated fiscal memory, walk,
// copy the search dates back, clean up. Every exit closes what this call
// opened and removes the repaired copy with the repair lists.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "emulation/ModuleObjects.h"
#include "format/EcfTime.h"
#include "format/MapFile.h"
#include "format/OleConversions.h"
#include "format/ModuleGlobals.h"
#include "format/TextFile.h"
#include "reports/DumpIdentification.h"
#include "reports/ExportContext.h"
#include "reports/LogFiles.h"
#include "reports/LoggerOpen.h"
#include "reports/ReportInput.h"
#include "reports/WinLogger.h"
#include "reports/WinLoggerRfd.h"

namespace {

// Cleans up whatever the driver left open, on every exit: the print-flash
// setting, a report text file that was not closed (dropped, so a failed
// report leaves no file) and the emulation's borrowed view of the memory.
// The repaired copy goes with the input decision.
struct DriverCleanup {
  bool textOpen = false;
  ~DriverCleanup() {
    g_ExportContext.printFlash = 0;
    if (textOpen) g_TextFile.Reset();
    ReleaseEmulationHead();
  }
};

}  // namespace

int ExportContext::GenerateTextReport(const char* inPath, const char* outPath, int mode, u8 kind, u32 first,
                                      u32 last, const COleDateTime& start, const COleDateTime& end,
                                      int rtfReport) {
  DriverCleanup cleanup;
  // The log is this call's from its first step: a failure before the walk
  // (or a linear-form walk, which does not restart it) never lands in the
  // previous call's log.
  StartWalkLog();
  const std::string in = inPath != nullptr ? inPath : "";
  const std::string out = outPath != nullptr ? outPath : "";
  const bool search = findCooDates != 0 || findCrzDates != 0;

  // 1, 2, 3. The reader and the file it reads: the input, or its repaired
  //    copy.
  ReportInput input;
  const int decided = input.Decide(in, blockHeaderDump != 0);

  // An ".rfd" file (the suffix in lower case) is read and rendered whole by
  // its own logger.
  if (input.Kind() == ReportInputKind::kRfd) {
    if (search) return kReportNoResult;
    outputName = out;
    rtf = rtfReport == 1 ? 1 : 0;
    reportRunning = 1;
    reportFinished = 0;
    if (!g_TextFile.Open(outputName.c_str(), rtf ? TRUE : FALSE, {in})) {
      g_TextFile.Reset();
      AppendLogMessage("O arquivo do relat\xC3\xB3rio n\xC3\xA3o p\xC3\xB4" "de ser criado: " + outputName);
      return kReportNotOpened;
    }
    cleanup.textOpen = true;
    std::unique_ptr<CWinLoggerRFD> rfd(new (std::nothrow) CWinLoggerRFD());
    if (!rfd) return kReportNotOpened;
    rfd->ProcessAll();
    rfd->Close();
    const bool read = rfd->HeaderRead();
    rfd.reset();
    reportFinished = 1;
    if (!read) {
      // Nothing was read: no report file appears (the cleanup drops it).
      AppendLogMessage("O arquivo \".rfd\" n\xC3\xA3o p\xC3\xB4" "de ser lido (ausente, curto ou com os dois cabe\xC3\xA7" "alhos danificados): " + in);
      return kReportNotOpened;
    }
    cleanup.textOpen = false;
    if (!g_TextFile.Close()) {
      AppendLogMessage("O arquivo do relat\xC3\xB3rio n\xC3\xA3o p\xC3\xB4" "de ser gravado: " + outputName);
      return kReportNotOpened;
    }
    return kReportDone;
  }
  if (decided != kReportDone) return decided;

  // 4. The output: a DAV listing without a name is named after the input.
  if (davListing != 0 && out.empty()) {
    outputName = in + ".paf";
  } else {
    outputName = out;
  }

  // 5, 6.
  rtf = rtfReport == 1 ? 1 : 0;
  reportRunning = 1;
  reportFinished = 0;
  if (!search) {
    const std::vector<std::string> inputs = {in, g_DumpPath};
    if (!g_TextFile.Open(outputName.c_str(), rtf ? TRUE : FALSE, inputs)) {
      g_TextFile.Reset();
      AppendLogMessage("O arquivo do relatório não pôde ser criado: " + outputName);
      return kReportNotOpened;
    }
    cleanup.textOpen = true;
  }

  // 7, 8. The header blocks after the fiscal-memory image were counted by
  //    the input decision.

  // 9, 10, 11. The logger.
  if (input.Kind() == ReportInputKind::kLinearForm) {
    // Without valid header blocks the tape is read in its linear form.
    printFlash = 0;
    const int walked = WalkLinearForm();
    if (walked == 1 || walked == 2) return walked;
    if (walked == kLinearFormUnread) {
      AppendLogMessage("A MFD n\xC3\xA3o tem cabe\xC3\xA7" "alhos de se\xC3\xA7\xC3\xA3o v\xC3\xA1lidos e sua forma linear n\xC3\xA3o p\xC3\xB4" "de ser lida: " + in);
      return kReportNotOpened;
    }
    if (search) {
      std::memset(firstDate, 0, sizeof firstDate);
      std::memset(lastDate, 0, sizeof lastDate);
    }
    // A walk over a dump that changed under it is no report (the cleanup
    // drops the unfinished file).
    if (!input.Unchanged()) return kReportNotOpened;
    reportFinished = 1;
    if (!search) {
      cleanup.textOpen = false;
      if (!g_TextFile.Close()) {
        AppendLogMessage("O arquivo do relat\xC3\xB3rio n\xC3\xA3o p\xC3\xB4" "de ser gravado: " + outputName);
        return kReportNotOpened;
      }
    }
    return kReportDone;
  }
  std::unique_ptr<CWinLogger> logger(new (std::nothrow) CWinLogger());
  if (!logger) return kReportNotOpened;
  logger->printFlash = printFlash;
  printFlash = 0;
  logger->davListing = davListing;
  logger->findCooDates = findCooDates;
  logger->findCrzDates = findCrzDates;
  logger->blockHeaderDump = blockHeaderDump;

  // 12. The detail-tape memory; the dump is not mapped by anyone else. 14.
  //     The emulated fiscal memory reads through the same view.
  const int opened = OpenLoggerMemory(*logger);
  if (opened != kLoggerOpened) return opened;

  // 13. A dump made from PDF417 symbols.
  logger->scannerImage = ScannerImageFlag(logger->mfdMemory);

  // 15, 16. The walk.
  switch (mode) {
    case kReportByRange:
      logger->ProcessByRange(kind, first, last);
      break;
    case kReportByDate:
      logger->ProcessByDate(OleDayAt(start, 0, 0, 0), OleDayAt(end, 23, 59, 59));
      break;
    case kReportWhole:
      logger->ProcessAll();
      break;
    default:
      break;
  }
  logger->Close();
  if (!input.Unchanged()) return kReportNotOpened;

  // 17. The dates of a search.
  if (search) {
    std::memcpy(firstDate, logger->firstDate, sizeof firstDate);
    std::memcpy(lastDate, logger->lastDate, sizeof lastDate);
    firstDate[sizeof firstDate - 1] = '\0';
    lastDate[sizeof lastDate - 1] = '\0';
  }
  // 18.
  logger.reset();

  // 19. A report that could not be written whole is a failure.
  reportFinished = 1;
  if (!search) {
    cleanup.textOpen = false;
    if (!g_TextFile.Close()) {
      AppendLogMessage("O arquivo do relatório não pôde ser gravado: " + outputName + " (" +
                       g_TextFile.LastError() + ")");
      return kReportNotOpened;
    }
  }
  return kReportDone;
}
