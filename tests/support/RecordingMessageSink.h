// A message-box sink for tests: records every box and answers from a script.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

namespace testsupport {

struct ShownMessage {
  std::string text;
  std::string caption;
  unsigned flags;
};

// Installs itself on construction and restores the previous sink on
// destruction. Answers come from the queue; when it is empty, each box gets
// its safe default.
class RecordingMessageSink {
 public:
  RecordingMessageSink();
  ~RecordingMessageSink();
  RecordingMessageSink(const RecordingMessageSink&) = delete;
  RecordingMessageSink& operator=(const RecordingMessageSink&) = delete;

  void QueueAnswer(int answer) { answers_.push_back(answer); }
  const std::vector<ShownMessage>& Shown() const { return shown_; }
  void Clear() { shown_.clear(); }

 private:
  std::vector<ShownMessage> shown_;
  std::deque<int> answers_;
  platform::MessageSink previous_;
};

}  // namespace testsupport
