/*
 * Log messages are converted to bytes and appended to one file, while progress calls rebuild a
 * short line and rewrite another file with it. A progress call notes the time, changes the line,
 * shows it to the observer, writes the file and, only if that worked, runs the pump. The title,
 * line, time and both callbacks are shared state, emptied by the registered reset.
 */
#include "reports/LogFiles.h"

#include <utility>

#include "format/CodePage1252.h"
#include "platform/Clock.h"
#include "platform/LogFileAccess.h"
#include "platform/MessageBox.h"
#include "platform/ModuleState.h"
#include "platform/SafeFile.h"

namespace {

struct ProgressValues {
  std::string title;
  std::string line;
  std::uint32_t lastTime = 0;
};

// Built on first use, the values are ready even for a call made while the globals of other source
// files are still being constructed.
ProgressValues& Progress() {
  static ProgressValues values;
  return values;
}

MessagePump& ThePump() {
  static MessagePump pump;
  return pump;
}

ProgressObserver& TheObserver() {
  static ProgressObserver observer;
  return observer;
}

std::uint64_t LoadMillis() {
  static const std::uint64_t base = platform::MonotonicMillis();
  return base;
}

// The difference is cut to 32 bits, so it wraps to zero after about 49.7 days.
void NoteProgressTime() {
  Progress().lastTime = static_cast<std::uint32_t>(platform::MonotonicMillis() - LoadMillis());
}

// Rewrites the progress file with the progress line; false when it could not
// be written (the folder is missing, for example).
bool WriteProgressFile() {
  const std::string& line = Progress().line;
  // The observer runs before the write, so it gets the line even when the file cannot be written.
  if (TheObserver()) TheObserver()(line);
  std::string error;
  return platform::WriteFileSafely(kProgressFileName, line.data(), line.size(), {}, &error);
}

std::string Cut(const char* text, std::size_t max) {
  std::string s = text != nullptr ? text : "";
  if (s.size() > max) s.resize(max);
  return s;
}

void ResetLogFiles() {
  Progress() = ProgressValues{};
  ThePump() = nullptr;
  TheObserver() = nullptr;
}

// Message boxes are copied into the log from load on.
[[maybe_unused]] const bool kHooked = [] {
  // The first call fixes the zero point of the progress times, so it is made here at load; the
  // reset leaves it alone.
  LoadMillis();
  platform::SetMessageLogHook([](const std::string& line) { AppendLogMessage(line); });
  return platform::RegisterReset(&ResetLogFiles);
}();

}  // namespace

std::string LogMessageBytes(const std::string& text) {
  const std::string converted = Utf8ToCp1252(text);
  std::string bytes;
  bytes.reserve(converted.size() + 16);
  for (char c : converted) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  bytes += "\r\n\r\n\r\n";
  return bytes;
}

void AppendLogBytes(const std::string& bytes) { platform::AppendToFile(kLogFileName, bytes.data(), bytes.size()); }

void AppendLogMessage(const std::string& text) { AppendLogBytes(LogMessageBytes(text)); }

void StartWalkLog() {
  static const char kFirstText[] = "Recupera\xE7\xE3o dos dados da MFD\r\n\r\n";
  platform::RestartFile(kLogFileName, kFirstText, sizeof kFirstText - 1);
}

void BeginProgress(const char* title) {
  NoteProgressTime();
  Progress().title = Cut(title, kProgressTitleMax);
  Progress().line = Progress().title;
  if (!WriteProgressFile()) return;
  PumpWindowMessages();
  platform::SleepMillis(1);
}

void AddProgressMark(const char* mark) {
  NoteProgressTime();
  const std::string m = mark != nullptr ? mark : "";
  std::string& line = Progress().line;
  // With a 30-character title and one-character marks the line grows to 35; the next mark would
  // make 36, which is not below the limit, so the line falls back to the title.
  if (line.size() + m.size() < kProgressLineLimit) {
    line += m;
    if (line.size() > kProgressLineMax) line.resize(kProgressLineMax);
  } else {
    line = Progress().title;
  }
  if (!WriteProgressFile()) return;
  PumpWindowMessages();
}

void PumpWindowMessages() {
  if (ThePump()) ThePump()();
}

std::uint32_t GetLastProgressTime() { return Progress().lastTime; }
const std::string& GetProgressTitle() { return Progress().title; }
const std::string& GetProgressLine() { return Progress().line; }

MessagePump SetMessagePump(MessagePump pump) {
  MessagePump previous = std::move(ThePump());
  ThePump() = std::move(pump);
  return previous;
}

ProgressObserver SetProgressObserver(ProgressObserver observer) {
  ProgressObserver previous = std::move(TheObserver());
  TheObserver() = std::move(observer);
  return previous;
}
