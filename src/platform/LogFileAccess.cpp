/*
 * Each function opens the file its own way, then hands the descriptor to one helper that writes
 * everything and closes it.
 */
#include "platform/LogFileAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// Takes over fd and closes it on every path. If write takes 60 of 100 bytes, the loop goes on with
// the other 40.
bool WriteAllAndClose(int fd, const void* data, std::size_t length) {
  const char* p = static_cast<const char*>(data);
  bool ok = true;
  while (length > 0) {
    const ssize_t n = ::write(fd, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

bool AppendToFile(const std::string& path, const void* data, std::size_t length) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  return WriteAllAndClose(fd, data, length);
}

bool RestartFile(const std::string& path, const void* data, std::size_t length) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  // O_EXCL refuses a file that appeared at the name after the unlink, instead of writing into it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  return WriteAllAndClose(fd, data, length);
}

}  // namespace platform
