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
#include "format/DumpGeometry.h"
#include "format/EcfTime.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "format/TextFile.h"
#include "reports/DumpIdentification.h"
#include "reports/ExportContext.h"
#include "reports/LogFiles.h"
#include "reports/LoggerOpen.h"
#include "reports/WinLogger.h"
#include "reports/WinLoggerRfd.h"
#include "signing/DumpRepair.h"

namespace {

constexpr u64 kHeaderBlocksAfterImage = 1536;
constexpr char kRfdSuffix[] = ".rfd";
constexpr char kScannerTag[] = "PDF-417";

bool EndsWith(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The day of an OLE date at the given time, as an EcfTime.
EcfTime DayAt(const COleDateTime& date, u8 hour, u8 minute, u8 second) {
  PackedDateTime p{};
  p.Set(second, minute, hour, static_cast<u8>(date.GetDay()), static_cast<u8>(date.GetDayOfWeek() - 1),
        static_cast<u8>(date.GetMonth()), static_cast<u16>(date.GetYear()));
  return EcfTime(p);
}

// The serial-number record of the memory is "PDF-417" (blanks or zeros
// after it).
bool IsScannerTag(const u8* record, std::size_t length) {
  const std::size_t n = sizeof kScannerTag - 1;
  if (length < n || std::memcmp(record, kScannerTag, n) != 0) return false;
  for (std::size_t i = n; i < length; ++i) {
    if (record[i] != 0 && record[i] != ' ') return false;
  }
  return true;
}

// Cleans up whatever the driver left open, on every exit: the print-flash
// setting, a report text file that was not closed (dropped, so a failed
// report leaves no file), the repaired copy and the repair lists, and the
// emulation's borrowed view of the memory.
struct DriverCleanup {
  bool textOpen = false;
  bool repaired = false;
  std::string repairedCopy;
  ~DriverCleanup() {
    g_ExportContext.printFlash = 0;
    if (textOpen) g_TextFile.Reset();
    if (repaired) {
      if (!repairedCopy.empty()) std::remove(repairedCopy.c_str());
      FreeRepairRecords();
    }
    ReleaseEmulationHead();
  }
};

}  // namespace

int ExportContext::GenerateTextReport(const char* inPath, const char* outPath, int mode, u8 kind, u32 first,
                                      u32 last, const COleDateTime& start, const COleDateTime& end,
                                      int rtfReport) {
  DriverCleanup cleanup;
  const std::string in = inPath != nullptr ? inPath : "";
  const std::string out = outPath != nullptr ? outPath : "";
  const bool search = findCooDates != 0 || findCrzDates != 0;

  // 1. An ".rfd" file (the suffix in lower case) is read and rendered whole
  //    by its own logger.
  if (EndsWith(in, kRfdSuffix)) {
    if (search) return kReportNoResult;
    g_DumpPath = in;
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
  if (in.empty()) return kReportNotOpened;

  // 2, 3. The input, or its repaired copy.
  g_DumpPath = in;
  // A dump without valid header blocks keeps its tape in the linear form,
  // which is not made of pages: a page repair would cut it apart.
  const int headerBlocks =
      CountValidHeaderBlocks(in.c_str(), static_cast<u64>(GetMfImageSize()) + kHeaderBlocksAfterImage);
  const bool linearForm = headerBlocks == 0 || headerBlocks == 1;
  if (blockHeaderDump == 0 && !linearForm) {
    std::string readPath;
    const DumpCheckResult check = CheckAndRepairDump(in.c_str(), &readPath);
    if (check == DumpCheckResult::kFailed) {
      AppendLogMessage("A MFD não pôde ser verificada (arquivo ausente, curto ou ilegível): " + in);
      return kReportNotOpened;
    }
    if (check == DumpCheckResult::kRepaired) {
      cleanup.repaired = true;
      cleanup.repairedCopy = readPath;
      g_DumpPath = readPath;
    }
  }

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

  // 7, 8. The header blocks after the fiscal-memory image.
  const std::string current = g_DumpPath;
  // Counted again only when the repair made a copy to read instead.
  const int valid = current == in ? headerBlocks
                                  : CountValidHeaderBlocks(current.c_str(),
                                                           static_cast<u64>(GetMfImageSize()) + kHeaderBlocksAfterImage);
  if (valid < 0) return kReportNotOpened;

  // 9, 10, 11. The logger.
  if (valid < 2) {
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
  u8 serialRecord[21] = {};
  logger->mfdMemory.ReadSerialSector(serialRecord, 20);
  logger->scannerImage = IsScannerTag(serialRecord, 20) ? 1 : 0;

  // 15, 16. The walk.
  switch (mode) {
    case kReportByRange:
      logger->ProcessByRange(kind, first, last);
      break;
    case kReportByDate:
      logger->ProcessByDate(DayAt(start, 0, 0, 0), DayAt(end, 23, 59, 59));
      break;
    case kReportWhole:
      logger->ProcessAll();
      break;
    default:
      break;
  }
  logger->Close();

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
