/*
 * Records message boxes for tests, answering from a queue before falling back to defaults.
 */
#include "support/RecordingMessageSink.h"

namespace testsupport {

RecordingMessageSink::RecordingMessageSink() {
  // The handler captures this, so the previous sink must return before the object dies.
  previous_ = platform::SetMessageSink(
      [this](const std::string& text, const std::string& caption, unsigned flags) {
        shown_.push_back({text, caption, flags});
        if (!answers_.empty()) {
          int a = answers_.front();
          answers_.pop_front();
          return a;
        }
        return platform::SafeDefaultAnswer(flags);
      });
}

RecordingMessageSink::~RecordingMessageSink() { platform::SetMessageSink(previous_); }

}  // namespace testsupport
