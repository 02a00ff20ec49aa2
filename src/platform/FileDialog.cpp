/*
 * Both questions go through one process-wide sink, and its answer reaches the caller's path only
 * when the sink accepts.
 */
#include "platform/FileDialog.h"

#include <utility>

#include "platform/ModuleState.h"

namespace platform {
namespace {

// A local static is built on first use, so static initialisers in other files can already call
// this.
FileDialogSink& TheSink() {
  static FileDialogSink sink;
  return sink;
}

void ResetFileDialogs() { TheSink() = nullptr; }
[[maybe_unused]] const bool kRegistered = RegisterReset(&ResetFileDialogs);

bool Ask(bool save, std::string& path, const char* filter, const char* title) {
  if (!TheSink()) return false;
  // The sink works on a copy, so cancelling leaves path untouched even if the sink wrote to it.
  std::string answer = path;
  if (!TheSink()(save, answer, filter, title)) return false;
  path = std::move(answer);
  return true;
}

}  // namespace

bool AskOpenFileName(std::string& path, const char* filter, const char* title) {
  return Ask(false, path, filter, title);
}

bool AskSaveFileName(std::string& path, const char* filter, const char* title) {
  return Ask(true, path, filter, title);
}

FileDialogSink SetFileDialogSink(FileDialogSink sink) {
  FileDialogSink previous = std::move(TheSink());
  TheSink() = std::move(sink);
  return previous;
}

}  // namespace platform
