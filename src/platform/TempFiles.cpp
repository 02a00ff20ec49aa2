/*
 * Wraps POSIX calls for creating, removing and probing paths, with no state shared between them.
 * The creating functions build a name template that the C library completes in place, then hand
 * back the finished name. An error code is written on failure only, so it has a meaning only after
 * a false result.
 */
#include "platform/TempFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::string TemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  struct stat st{};
  // stat follows links, so a link to a directory is accepted too.
  if (dir != nullptr && *dir != 0 && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
  return "/tmp";
}

bool CreateUniqueFile(const std::string& dir, const std::string& prefix, const std::string& suffix,
                      std::string* path, int* errorCode) {
  std::string name = dir + "/" + prefix + "XXXXXX" + suffix;
  // The call overwrites the six X characters, so it needs a writable, zero-terminated copy.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // The suffix length tells mkstemps where the X characters end.
  const int fd = ::mkstemps(buffer.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    *errorCode = errno;
    return false;
  }
  ::close(fd);
  *path = buffer.data();
  return true;
}

bool CreatePrivateDirectory(const std::string& dir, const std::string& prefix, std::string* path,
                            int* errorCode) {
  std::string name = dir + "/" + prefix + "XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    *errorCode = errno;
    return false;
  }
  *path = buffer.data();
  return true;
}

bool RemoveEmptyDirectory(const std::string& path, int* errorCode) {
  if (::rmdir(path.c_str()) != 0) {
    *errorCode = errno;
    return false;
  }
  return true;
}

bool RemoveFile(const std::string& path, int* errorCode) {
  if (::unlink(path.c_str()) != 0) {
    *errorCode = errno;
    return false;
  }
  return true;
}

bool CanOpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace platform
