// The module-wide objects of the Sintegra file, built at load in this order
// and destroyed at unload in the reverse one: the item database's name, the
// Sintegra manager, the item database manager. (The SPED manager, built
// between the two managers, is defined with the SPED writer.)
//
// The module reset drops an open generation (its output is not written, its
// work file removed, the item database closed) and puts the managers back
// to their load-time state.
#include "platform/ModuleState.h"
#include "sintegra/AuxDatabase.h"
#include "sintegra/SintegraManager.h"

std::string g_ItemDatabaseName = "Item.mdb";
CSintegraManager g_SintegraManager;
CAuxFileManager g_AuxFileManager;

namespace {

void ResetSintegraObjects() {
  g_ItemDatabaseName = "Item.mdb";
  g_SintegraManager.Reset();
  g_AuxFileManager.Reset();
}

[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetSintegraObjects);

}  // namespace
