// Module-wide state and its reset.
//
// Every file that defines module-wide state (the g_... globals) registers one
// function that puts that state back to its load-time values. ResetModuleState
// runs them all: tests call it between cases, and the exports that must start
// clean call it first.
#pragma once

namespace platform {

using ResetFunction = void (*)();

// Registers fn; returns true so that it can initialise a file-scope flag:
//   static const bool registered = platform::RegisterReset(&ResetMyGlobals);
bool RegisterReset(ResetFunction fn);

// Runs every registered reset function, in the order of registration.
void ResetModuleState();

}  // namespace platform
