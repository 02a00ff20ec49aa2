/*
 * Produces the Sintegra file of one month from a dump: it checks the input and the period, opens
 * the logger on the dump, gives the global manager its settings, walks the days and then has the
 * manager write and close the output. The manager must have its dates and open files before the
 * walk, because the walk is what fills it. Each early return leaves the release of logger,
 * emulation view and scratch files to a guard object.
 */
#include "sintegra/SintegraDriver.h"

#include <memory>
#include <new>
#include <string>

#include "format/EcfTime.h"
#include "format/OleConversions.h"
#include "platform/TempFiles.h"
#include "reports/ExportContext.h"
#include "reports/LogFiles.h"
#include "reports/LoggerOpen.h"
#include "reports/ReportInput.h"
#include "sintegra/SintegraLogger.h"
#include "sintegra/SintegraManager.h"

namespace {

// Every exit: the logger closes its mapping of the dump, the emulation gives
// back the view it borrowed, and a generation left open (an exception on
// the way) is dropped with its scratch files. The repaired copy goes with
// the ReportInput, declared before this guard.
struct SintegraDriverCleanup {
  // Stays null until the logger has opened, so a failed open is not followed by Close.
  CSintegraLogger* logger = nullptr;
  ~SintegraDriverCleanup() {
    if (logger != nullptr) logger->Close();
    ReleaseEmulationHead();
    if (g_SintegraManager.IsOutputOpen()) g_SintegraManager.Reset();
  }
};

}  // namespace

int GenerateSintegraFile(const char* inPath, const char* outPath, int year, int month,
                         const SintegraRecordValues& v, u8 registerFlags, const std::vector<std::string>& protect) {
  // A null path becomes an empty one; an empty input is refused just below.
  const std::string in = inPath != nullptr ? inPath : "";
  const std::string out = outPath != nullptr ? outPath : "";
  if (in.empty() || !platform::CanOpenForReading(in)) {
    AppendLogMessage("Sintegra: o arquivo " + in + " n\xC3\xA3o p\xC3\xB4" "de ser aberto.");
    return kReportNotOpened;
  }
  COleDateTime start;
  COleDateTime end;
  // Checked after the input, so an unreadable file with a bad month reports kReportNotOpened.
  if (!MakeSintegraPeriod(year, month, &start, &end)) return kReportBadDate;

  ReportInput input;
  if (input.Decide(in, g_ExportContext.blockHeaderDump != 0) != kReportDone) return kReportNotOpened;
  if (input.Kind() != ReportInputKind::kSections) {
    AppendLogMessage("Sintegra: o arquivo n\xC3\xA3o tem se\xC3\xA7\xC3\xB5" "es da MFD para percorrer por dia: " + in);
    return kReportNotOpened;
  }
  std::unique_ptr<CSintegraLogger> logger(new (std::nothrow) CSintegraLogger());
  if (!logger) return kReportNotOpened;
  // Declared after logger, so it is destroyed first and its Close still finds the object alive.
  SintegraDriverCleanup cleanup;
  if (OpenLoggerMemory(*logger) != kLoggerOpened) return kReportNotOpened;
  cleanup.logger = logger.get();

  // Only 20 of the 21 zeroed bytes are asked for; the last stays as the terminator.
  u8 equipment[21] = {};
  logger->mfdMemory.GetEquipmentInfo(equipment, 20);
  g_SintegraManager.SetEquipmentText(reinterpret_cast<const char*>(equipment));
  g_SintegraManager.SetStartDate(start);
  g_SintegraManager.SetEndDate(end);
  const EcfTime walkStart = OleDateTimeToEcfTime(start);
  // The walk runs two days past the end: an end of 31 January gives 2 February. IsInPeriod still
  // decides which of those commands count, such as a document left open at the turn of the month.
  const EcfTime walkEnd = OleDateTimeToEcfTime(end) + 2 * kSecondsPerDay;

  std::vector<std::string> inputs = protect;
  inputs.push_back(in);
  inputs.push_back(input.ReadPath());
  if (!g_SintegraManager.OpenFiles(out.c_str(), inputs)) return kSintegraOutputNotOpened;
  logger->ProcessDays(walkStart, walkEnd);
  // Tested after the walk and before anything is generated from it; on this return the guard
  // resets the manager if its output is still open.
  if (!input.Unchanged()) return kReportNotOpened;
  g_SintegraManager.GenerateFile(v.name, v.street, v.streetNumber, v.complement, v.district, v.cep, v.municipality,
                                 v.telephone, v.fax, v.contact, registerFlags);
  // A failed close gives the same result code as a failed open, so the caller cannot tell them
  // apart by it.
  if (!g_SintegraManager.CloseFiles()) return kSintegraOutputNotOpened;
  return kReportDone;
}
