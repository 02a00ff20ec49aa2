#include "ProgressBar.h"

#include <cstdio>
#include <unistd.h>

#include "reports/LogFiles.h"

namespace cli {

ProgressBar::ProgressBar(Reader reader)
    : reader_(std::move(reader)), active_(::isatty(STDERR_FILENO) == 1) {
  if (active_) SetProgressObserver([this](const std::string& line) { Draw(line); });
}

ProgressBar::~ProgressBar() {
  if (!active_) return;
  SetProgressObserver(nullptr);
  if (drawn_) std::fprintf(stderr, "\r\033[K");
}

void ProgressBar::Draw(const std::string& line) {
  const Reading r = reader_(line);
  if (!r.shown) return;
  int filled = r.filled == kTick ? static_cast<int>(++ticks_ % (kWidth + 1)) : r.filled;
  if (filled < 0) filled = 0;
  if (filled > kWidth) filled = kWidth;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '.');
  std::fprintf(stderr, "\r\033[K[%s] %s", bar.c_str(), r.label.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace cli
