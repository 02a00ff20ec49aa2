// The progress bar of the commands that run long exports: while it lives,
// every progress line that the library writes is drawn as a bar of 30
// columns on standard error, when standard error is a terminal (otherwise
// nothing is drawn). A reader turns each line into what the bar shows; the
// line is cleared when the bar ends.
#pragma once

#include <functional>
#include <string>

namespace cli {

class ProgressBar {
 public:
  static constexpr int kWidth = 30;
  static constexpr int kTick = -1;  // no measure of the whole: the bar moves on one column

  struct Reading {
    bool shown = false;  // the line says something to draw
    int filled = kTick;  // columns filled (0..kWidth), or kTick
    std::string label;   // the text after the bar
  };
  using Reader = std::function<Reading(const std::string& line)>;

  explicit ProgressBar(Reader reader);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

 private:
  void Draw(const std::string& line);

  Reader reader_;
  bool active_;
  unsigned long ticks_ = 0;
  bool drawn_ = false;
};

}  // namespace cli
