#include "platform/ModuleState.h"

#include <vector>

namespace platform {
namespace {
// A function-local static, so that registration from other files' static
// initialisers is safe whatever the order of initialisation.
std::vector<ResetFunction>& Registry() {
  static std::vector<ResetFunction> functions;
  return functions;
}
}  // namespace

bool RegisterReset(ResetFunction fn) {
  if (fn != nullptr) Registry().push_back(fn);
  return true;
}

void ResetModuleState() {
  for (ResetFunction fn : Registry()) fn();
}

}  // namespace platform
