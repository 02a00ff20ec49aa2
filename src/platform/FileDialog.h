// File dialogs without a window system: every dialog is cancelled, so an
// operation that would ask the user for a file fails as if the user had
// declined, and the caller's own failure path runs. Tests may install a sink
// that answers with a file name, as they install a message-box sink.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Asks for an existing file to open. Without a sink: false (cancelled), path
// untouched.
bool AskOpenFileName(std::string& path, const char* filter, const char* title);

// Asks for a file name to save to. Without a sink: false (cancelled).
bool AskSaveFileName(std::string& path, const char* filter, const char* title);

// save: the question is a save dialog. Returns true with path set to answer
// with a file; false to cancel.
using FileDialogSink = std::function<bool(bool save, std::string& path, const char* filter, const char* title)>;
// Replaces the sink (an empty function: every dialog cancelled); returns the
// previous one.
FileDialogSink SetFileDialogSink(FileDialogSink sink);

}  // namespace platform
