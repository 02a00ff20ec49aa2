// File dialogs without a window system: every dialog is cancelled, so an
// operation that would ask the user for a file fails as if the user had
// declined, and the caller's own failure path runs.
#pragma once

#include <string>

namespace platform {

// Asks for an existing file to open. Always answers false (cancelled) and
// leaves path untouched.
bool AskOpenFileName(std::string& path, const char* filter, const char* title);

// Asks for a file name to save to. Always answers false (cancelled).
bool AskSaveFileName(std::string& path, const char* filter, const char* title);

}  // namespace platform
