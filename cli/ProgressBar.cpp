/*
 * Draws a single line of progress in place on standard error, and touches the library's hooks only
 * when a terminal is there. Construction registers an observer that leads to Draw and wraps the
 * message sink; End undoes both, whether it is reached from the destructor or through EndProgress.
 * The shared pointer names the bar whose hooks are in force.
 */
#include "ProgressBar.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "reports/LogFiles.h"

namespace cli {

namespace {

ProgressBar* g_liveBar = nullptr;

bool TerminalWanted() {
  if (::isatty(STDERR_FILENO) != 1) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

}  // namespace

ProgressBar::ProgressBar(Reader reader) : reader_(std::move(reader)), active_(TerminalWanted()) {
  if (!active_) return;
  // The older bar must let go first: ending it after the hooks below are set would remove this
  // bar's observer and put back the older sink.
  EndProgress();  // one bar at a time
  g_liveBar = this;
  SetProgressObserver([this](const std::string& line) { Draw(line); });
  previousSink_ = platform::SetMessageSink([this](const std::string& text, const std::string& caption, unsigned flags) {
    Clear();
    return previousSink_(text, caption, flags);
  });
}

ProgressBar::~ProgressBar() { End(); }

void ProgressBar::End() {
  if (!active_) return;
  active_ = false;
  SetProgressObserver(nullptr);
  platform::SetMessageSink(std::move(previousSink_));
  Clear();
  if (g_liveBar == this) g_liveBar = nullptr;
}

void ProgressBar::Clear() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn_ = false;
}

void ProgressBar::Draw(const std::string& line) {
  const Reading r = reader_(line);
  if (!r.shown) return;
  if (r.filled == kUnknown) {
    static const char kSpinner[] = "|/-\\";
    std::fprintf(stderr, "\r\033[K[%c] %s", kSpinner[ticks_++ % 4], r.label.c_str());
  } else {
    // Clamped to keep the bar's width: 45 gives 30 marks, 12 gives 12 marks and 18 dots.
    const int filled = r.filled < 0 ? 0 : r.filled > kWidth ? kWidth : r.filled;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::fprintf(stderr, "\r\033[K[%s] %s", bar.c_str(), r.label.c_str());
  }
  std::fflush(stderr);
  drawn_ = true;
}

void EndProgress() {
  if (g_liveBar != nullptr) g_liveBar->End();
}

}  // namespace cli
