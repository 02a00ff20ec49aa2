/*
 * Keeps the process-wide message sink and log hook in function-local statics, so each exists at
 * first use, even from another file's static initialiser. MessageBox forwards to the current sink
 * and returns its answer. DefaultSink and LogLine write to standard error, then test the hook,
 * because calling an empty std::function throws.
 */
#include "platform/MessageBox.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {

LogHook& TheLogHook() {
  static LogHook hook;
  return hook;
}

int DefaultSink(const std::string& text, const std::string& caption, unsigned flags) {
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  if (TheLogHook()) TheLogHook()(caption + ": " + text);
  return SafeDefaultAnswer(flags);
}

MessageSink& TheSink() {
  static MessageSink sink = DefaultSink;
  return sink;
}

}  // namespace

int SafeDefaultAnswer(unsigned flags) {
  // The mask drops the icon bits: MB_YESNO | MB_ICONQUESTION is 0x24, masked to 4, which answers
  // IDNO.
  switch (flags & 0xFu) {
    case MB_OK: return IDOK;
    case MB_OKCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_RETRYCANCEL: return IDCANCEL;
    default: return IDCANCEL;
  }
}

int MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return TheSink()(text, caption, flags);
}

MessageSink SetMessageSink(MessageSink sink) {
  MessageSink previous = std::move(TheSink());
  TheSink() = sink ? std::move(sink) : MessageSink(DefaultSink);
  return previous;
}

void SetMessageLogHook(LogHook hook) { TheLogHook() = std::move(hook); }

void LogLine(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  if (TheLogHook()) TheLogHook()(line);
}

}  // namespace platform
