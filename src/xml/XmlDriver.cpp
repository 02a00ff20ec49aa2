/*
 * Turns one input file into an XML file of receipts. GenerateXmlFile decides what the input is,
 * opens the output in g_XmlManager and has Walk replay the input through the logger of its kind,
 * whose hook writes into that same global writer. The footer, which commits the file, comes only
 * after the walk is complete and the input is found unchanged. An earlier return leaves the file
 * uncommitted, and XmlDriverCleanup drops it.
 */
#include "xml/XmlDriver.h"

#include <memory>
#include <new>
#include <string>

#include "format/EcfTime.h"
#include "format/OleConversions.h"
#include "reports/ExportContext.h"
#include "reports/LogFiles.h"
#include "reports/LoggerOpen.h"
#include "reports/ReportInput.h"
#include "xml/XmlLogger.h"
#include "xml/XmlManager.h"

namespace {

// Keeps only the calendar day of date, so a time of day passed by the caller does not narrow the
// range.
EcfTime DayAt(const COleDateTime& date, int hour, int minute, int second) {
  return OleDateTimeToEcfTime(COleDateTime(date.GetYear(), date.GetMonth(), date.GetDay(), hour, minute, second));
}

// Every exit: a file not finished is dropped, and the emulation gives back
// the view of the memory it borrowed.
struct XmlDriverCleanup {
  // This also runs after a successful export, so Abort must leave a committed file alone.
  ~XmlDriverCleanup() {
    g_XmlManager.Abort();
    ReleaseEmulationHead();
  }
};

// The mode and the range apply to a sectioned dump only; the other two kinds are walked whole.
// Before kReportDone is returned, the hook's Finish ends a receipt still open; the error returns
// skip it because their file is dropped.
int Walk(ReportInputKind kind, int mode, u8 rangeKind, u32 first, u32 last, const COleDateTime& start,
         const COleDateTime& end, const std::string& in) {
  if (kind == ReportInputKind::kRfd) {
    std::unique_ptr<CXmlRfdLogger> rfd(new (std::nothrow) CXmlRfdLogger());
    if (!rfd) return kReportNotOpened;
    rfd->ProcessAll();
    rfd->Close();
    if (!rfd->HeaderRead()) {
      AppendLogMessage("O arquivo \".rfd\" n\xC3\xA3o p\xC3\xB4" "de ser lido (ausente, curto ou com os dois cabe\xC3\xA7" "alhos danificados): " + in);
      return kReportNotOpened;
    }
    rfd->hook.Finish();
    return kReportDone;
  }
  if (kind == ReportInputKind::kLinearForm) {
    std::unique_ptr<CXmlRedZLogger> reduced(new (std::nothrow) CXmlRedZLogger());
    if (!reduced) return kReportNotOpened;
    const int walked = WalkLinearForm(*reduced);
    if (walked == 1 || walked == 2) return walked;
    if (walked == kLinearFormUnread) {
      AppendLogMessage("A MFD n\xC3\xA3o tem cabe\xC3\xA7" "alhos de se\xC3\xA7\xC3\xA3o v\xC3\xA1lidos e sua forma linear n\xC3\xA3o p\xC3\xB4" "de ser lida: " + in);
      return kReportNotOpened;
    }
    reduced->hook.Finish();
    return kReportDone;
  }
  std::unique_ptr<CXmlLogger> logger(new (std::nothrow) CXmlLogger());
  if (!logger) return kReportNotOpened;
  const int opened = OpenLoggerMemory(*logger);
  if (opened != kLoggerOpened) return opened;
  // Computed from mfdMemory, so it has to follow the opening of the memory.
  logger->scannerImage = static_cast<u8>(ScannerImageFlag(logger->mfdMemory));
  switch (mode) {
    case kReportByRange: logger->ProcessByRange(rangeKind, first, last); break;
    case kReportByDate: logger->ProcessByDate(DayAt(start, 0, 0, 0), DayAt(end, 23, 59, 59)); break;
    case kReportWhole: logger->ProcessAll(); break;
    default: break;
  }
  logger->Close();
  logger->hook.Finish();
  return kReportDone;
}

}  // namespace

int GenerateXmlFile(const char* inPath, const char* outPath, int mode, u8 kind, u32 first, u32 last,
                    const COleDateTime& start, const COleDateTime& end) {
  // Declared first so that it is destroyed last, after input.
  XmlDriverCleanup cleanup;
  // The log is this call's from its first step, as for the reports.
  StartWalkLog();
  const std::string in = inPath != nullptr ? inPath : "";
  const std::string out = outPath != nullptr ? outPath : "";

  ReportInput input;
  const int decided = input.Decide(in, g_ExportContext.blockHeaderDump != 0);
  if (decided != kReportDone) return decided;

  g_ExportContext.outputName = out;
  std::string error;
  // Both the file named and the one actually read are passed, since they can differ and neither
  // may be overwritten.
  if (out.empty() || !g_XmlManager.CreateFile(out, {in, input.ReadPath()}, &error)) {
    AppendLogMessage("O arquivo XML n\xC3\xA3o p\xC3\xB4" "de ser criado: " + out + " (" + error + ")");
    return kReportNotOpened;
  }

  const int walked = Walk(input.Kind(), mode, kind, first, last, start, end, in);
  if (walked != kReportDone) return walked;
  // A walk over a dump that changed under it is no file.
  if (!input.Unchanged()) return kReportNotOpened;

  if (!g_XmlManager.WriteFooter(&error)) {
    AppendLogMessage("O arquivo XML n\xC3\xA3o p\xC3\xB4" "de ser gravado: " + out + " (" + error + ")");
    return kReportNotOpened;
  }
  return kReportDone;
}
