// The progress bar of the commands that run long exports: while it lives,
// every progress line that the library writes is drawn on standard error,
// when standard error is a terminal and TERM is not "dumb" (otherwise
// nothing is drawn). A reader turns each line into what is shown: a bar of
// 30 columns when the part done is known, otherwise a turning spinner
// beside the label (a counter such as "COO 000123" or "123456 bytes").
//
// The bar ends, clearing its line, before the command says anything: End()
// ends it early, every message of CliCommand.h ends the live bar first, and
// a message box that the library shows meanwhile clears the line before its
// text. The destructor ends it too.
#pragma once

#include <functional>
#include <string>

#include "platform/MessageBox.h"

namespace cli {

class ProgressBar {
 public:
  static constexpr int kWidth = 30;
  static constexpr int kUnknown = -1;  // no measure of the whole: a spinner is drawn

  struct Reading {
    bool shown = false;   // the line says something to draw
    int filled = kUnknown;  // columns filled (0..kWidth), or kUnknown
    std::string label;    // the text after the bar or spinner
  };
  using Reader = std::function<Reading(const std::string& line)>;

  explicit ProgressBar(Reader reader);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Stops drawing and clears the line if anything was drawn. Idempotent.
  void End();

  // Draws a line that does not come from the library's progress file (a
  // command that follows another log of the library).
  void Show(const std::string& line) {
    if (active_) Draw(line);
  }

 private:
  void Draw(const std::string& line);
  void Clear();

  Reader reader_;
  bool active_;
  unsigned long ticks_ = 0;
  bool drawn_ = false;
  platform::MessageSink previousSink_;
};

// Ends the live bar, if there is one (before a message or a result).
void EndProgress();

}  // namespace cli
