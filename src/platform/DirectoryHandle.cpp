/*
 * Works on one directory descriptor, fd_, which Open sets and Close puts back to -1. While it is
 * -1, the calls that take a relative name fail with an errno value instead of falling back to the
 * working directory. A failing method writes through errorCode without a null test, so callers
 * must pass a real pointer.
 */
#include "platform/DirectoryHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

DirectoryHandle::~DirectoryHandle() { Close(); }

bool DirectoryHandle::Open(const std::string& directory, int* errorCode) {
  // Dropping the old descriptor first keeps a second Open from leaking it, and a failed one leaves
  // the handle closed.
  Close();
  const std::string path = directory.empty() ? std::string(".") : directory;
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    *errorCode = errno;
    return false;
  }
  return true;
}

void DirectoryHandle::Close() {
  if (fd_ >= 0) ::close(fd_);  // a directory has no data to lose on close
  fd_ = -1;
}

bool DirectoryHandle::UnusedName(const std::string& prefix, std::string* name, int* errorCode) const {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix;
    // sizeof counts the closing zero byte: 63 - 1 leaves 62 letters, indexes 0 to 61.
    for (int i = 0; i < 6; ++i) candidate += kLetters[random() % (sizeof kLetters - 1)];
    struct stat st{};
    // Failure with ENOENT is the wanted result here. Links are not followed, so a dangling link
    // still counts as a taken name.
    if (::fstatat(fd_, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) {
        *name = candidate;
        return true;
      }
      *errorCode = errno;
      return false;
    }
  }
  *errorCode = EEXIST;
  return false;
}

bool DirectoryHandle::SyncFile(const std::string& name, int* errorCode) const {
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *errorCode = errno;
    return false;
  }
  const bool synced = ::fdatasync(fd) == 0;
  if (!synced) *errorCode = errno;
  if (::close(fd) != 0) {
    // The first error wins: a close error is reported only when the sync succeeded.
    if (synced) *errorCode = errno;
    return false;
  }
  return synced;
}

bool DirectoryHandle::Rename(const std::string& from, const std::string& to, int* errorCode) {
  if (::renameat(fd_, from.c_str(), fd_, to.c_str()) != 0) {
    *errorCode = errno;
    return false;
  }
  return true;
}

bool DirectoryHandle::Remove(const std::string& name, int* errorCode) {
  if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) {
    *errorCode = errno;
    return false;
  }
  return true;
}

std::string DirectoryHandle::PathThrough(const std::string& name) const {
  // With descriptor 5 and name "a.tmp" this gives "/proc/self/fd/5/a.tmp", which works only while
  // the handle stays open.
  return "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
}

}  // namespace platform
