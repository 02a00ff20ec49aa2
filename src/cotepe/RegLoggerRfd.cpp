// CRegLoggerRFD: the register logger of ".rfd" files. The base reads and
// replays the whole file and fills the identity fields; every executed
// record comes here through RenderCommand.
#include "cotepe/RegLogger.h"
#include "cotepe/RegManager.h"

bool CRegLoggerRFD::ProcessCommand(CommandRecord* record, EcfState* state) {
  DispatchRegisterCommand(g_RegManager, kRfdRules, pending, record, state, false);
  return true;
}
