// TMPDIR pointed at a directory of the test's own while the object lives,
// so that a test can see every temporary an export makes (and that none is
// left); the earlier value comes back afterwards.
#pragma once

#include <cstdlib>
#include <string>

namespace testsupport {

class ScopedTemporaryDirectory {
 public:
  explicit ScopedTemporaryDirectory(const std::string& path) {
    const char* old = std::getenv("TMPDIR");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  ~ScopedTemporaryDirectory() {
    if (hadOld_) {
      ::setenv("TMPDIR", old_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ScopedTemporaryDirectory(const ScopedTemporaryDirectory&) = delete;
  ScopedTemporaryDirectory& operator=(const ScopedTemporaryDirectory&) = delete;

 private:
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace testsupport
