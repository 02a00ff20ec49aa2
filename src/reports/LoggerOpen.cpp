/*
 * Opens a logger's detail-tape memory, shares its view with the emulation and replays a whole dump
 * through it. The walk sets the model, opens, processes, notes whether the stream was read, closes
 * the logger and only then takes the view back from the emulation.
 */
#include "reports/LoggerOpen.h"

#include <cstring>
#include <memory>
#include <new>

#include "emulation/ModuleObjects.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "reports/DumpIdentification.h"
#include "reports/RedZLogger.h"

int OpenLoggerMemory(CParentLogger& logger) {
  g_DumpOpenReadOnly = 1;
  g_DumpFile.Close();
  const u32 status = logger.OpenMfd();
  g_MfdStatus = status;
  // Status 0 gives 1, while 1 and 2 both give 2; any other status counts as usable.
  if (status == 0 || status == 1 || status == 2) {
    logger.Close();
    return status == 0 ? 1 : 2;
  }
  g_MfEmulationContext.logger.mfdMemory.CopyHeadFrom(logger.mfdMemory);
  return kLoggerOpened;
}

void ReleaseEmulationHead() {
  std::unique_ptr<MfdMemory> closed(new (std::nothrow) MfdMemory());
  if (closed) g_MfEmulationContext.logger.mfdMemory.CopyHeadFrom(*closed);
}

int WalkLinearForm() {
  std::unique_ptr<CRedZLogger> reduced(new (std::nothrow) CRedZLogger());
  if (!reduced) return 1;
  return WalkLinearForm(*reduced);
}

int WalkLinearForm(CRedZLogger& reduced) {
  std::memcpy(g_CurrentDumpModel, kBlockHeaderModel, 20);
  g_CurrentDumpModel[20] = '\0';
  const int opened = OpenLoggerMemory(reduced);
  if (opened != kLoggerOpened) return opened;
  reduced.ProcessAll();
  const bool decoded = reduced.StreamRead();
  reduced.Close();
  ReleaseEmulationHead();
  return decoded ? kLoggerOpened : kLinearFormUnread;
}
