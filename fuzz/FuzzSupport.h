// Pieces that the fuzz targets share.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/MessageBox.h"

namespace fuzzsupport {

// A work file of this process in $TMPDIR (default /tmp):
// tavi-fuzz-<tag>-<pid><extension>.
inline std::string WorkFilePath(const std::string& tag, const std::string& extension) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tavi-fuzz-" + tag + "-" +
         std::to_string(::getpid()) + extension;
}

// Message boxes answer their safe default without printing (a run shows
// thousands of them).
inline void SilenceMessageBoxes() {
  static const bool done = [] {
    platform::SetMessageSink([](const std::string&, const std::string&, unsigned flags) {
      return platform::SafeDefaultAnswer(flags);
    });
    return true;
  }();
  (void)done;
}

}  // namespace fuzzsupport
