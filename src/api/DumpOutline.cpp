/*
 * Settles how a dump is to be read by a chain of checks: the name's suffix, the prepared input's
 * count of header blocks, then a logger opened on it. Each early return hands back what is known
 * so far, so reading stays kUnreadable until a check settles it. Only the last branch reads users
 * and COOs, through SectionUserAt.
 */
#include "api/DumpOutline.h"

#include <memory>
#include <new>

#include "api/ExportInput.h"
#include "format/MapFile.h"
#include "mfd/MfdMemory.h"
#include "mfd/MfdPageCursor.h"
#include "mfd/MfdSectionHeader.h"
#include "reports/DumpIdentification.h"
#include "reports/LoggerOpen.h"
#include "reports/WinLogger.h"

namespace {

constexpr char kRfdSuffix[] = ".rfd";
constexpr u32 kFirstDataPage = 6;

// The user and the COO in the header of the section at or before page;
// false when no section header reads there.
bool SectionUserAt(MfdMemory& memory, u32 page, u8* user, u32* coo) {
  if (memory.SeekSection(page, nullptr, nullptr) != kMfdReadSectionStart) return false;
  EcfTime time{0};
  return ReadMfdSectionHeader(memory, coo, &time, user) == kSectionOk;
}

}  // namespace

DumpOutline OutlineDump(const std::string& dumpPath) {
  DumpOutline outline;
  // The size test keeps size() - 4 from wrapping on a short name. The comparison is
  // case-sensitive: a.rfd returns here, a.RFD goes on to Prepare.
  if (dumpPath.size() >= 4 && dumpPath.compare(dumpPath.size() - 4, 4, kRfdSuffix) == 0) {
    outline.reading = DumpReading::kRfd;
    return outline;
  }
  ExportInput input;
  if (input.Prepare(dumpPath.c_str()) != kReportDone) return outline;
  g_DumpPath = input.Path();
  const int valid = CountHeaderBlocksAfterImage(input.Path());
  if (valid < 0) return outline;
  outline.identified = valid >= 2 || g_ExportContext.blockHeaderDump != 0 || HasIdentificationRecord(input.Path());
  if (valid < 2) {
    outline.reading = DumpReading::kLinearForm;
    return outline;
  }
  std::unique_ptr<CWinLogger> logger(new (std::nothrow) CWinLogger());
  if (!logger || OpenLoggerMemory(*logger) != kLoggerOpened) return outline;
  outline.reading = DumpReading::kSections;
  MfdMemory& memory = logger->mfdMemory;
  // The && skips the second read when the first finds no section, so lastUser and lastCoo then
  // keep their zeros.
  outline.hasSection = SectionUserAt(memory, kFirstDataPage, &outline.firstUser, &outline.firstCoo) &&
                       SectionUserAt(memory, memory.GetWriterPage(), &outline.lastUser, &outline.lastCoo);
  logger->Close();
  logger.reset();
  ReleaseEmulationHead();
  return outline;
}
