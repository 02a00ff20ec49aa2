/*
 * Wraps the POSIX calls for opening, locking, mapping and reading files, and answers questions
 * about paths. ExclusiveFile::Open and ReadWholeFile both open through OpenRegularFile;
 * FileMapping borrows the descriptor of an open ExclusiveFile and keeps its view registered for
 * bus errors while it is mapped. Failing operations that take an errorCode store the errno value
 * before any clean-up call can overwrite it. Open, Map and ReadWholeFile set it to 0 on success,
 * while Close, Flush and Unmap then leave it alone.
 */
#include "platform/PosixFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/MappingFaults.h"

namespace platform {

// The open does not block (a FIFO or a device would wait for a peer before
// anything could be checked); blocking is restored once the file is known
// to be regular.
int OpenRegularFile(const char* path, int flags, int* errorCode) {
  // O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
  // descriptor out of executed programs. The mode matters only when flags contain O_CREAT.
  // errorCode must not be null here.
  int fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    *errorCode = errno;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *errorCode = errno;
    ::close(fd);
    return -1;
  }
  // Checked on the descriptor rather than the path, so the answer holds for the very file that was
  // opened.
  if (!S_ISREG(st.st_mode)) {
    *errorCode = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return -1;
  }
  int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    *errorCode = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string ErrorText(int errorCode) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling buffer.
  const char* text = strerror_r(errorCode, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("Unknown error");
}

ExclusiveFile::~ExclusiveFile() { Close(); }

// The source gives up its descriptor, so its destructor does not close the file now held here.
ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Any file held before is closed first, and stays closed when the new open fails.
bool ExclusiveFile::Open(const char* path, bool readOnly, int* errorCode) {
  Close();
  int dummy = 0;
  if (errorCode == nullptr) errorCode = &dummy;
  if (path == nullptr || *path == '\0') {
    *errorCode = ENOENT;
    return false;
  }
  int fd = OpenRegularFile(path, readOnly ? O_RDONLY : O_RDWR, errorCode);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *errorCode = errno;
    ::close(fd);
    return false;
  }
  // A privileged process can open a file for writing despite its permission bits, so a file with
  // no write bit (mode 0444) is refused explicitly.
  if (!readOnly && (st.st_mode & 0222) == 0) {
    *errorCode = EACCES;
    ::close(fd);
    return false;
  }
  // The lock is advisory: it stops only others that also use flock. LOCK_NB makes a held lock fail
  // at once, reported as EBUSY.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *errorCode = (errno == EWOULDBLOCK) ? EBUSY : errno;
    ::close(fd);
    return false;
  }
  fd_ = fd;
  *errorCode = 0;
  return true;
}

bool ExclusiveFile::Close(int* errorCode) {
  if (fd_ < 0) return true;
  ::flock(fd_, LOCK_UN);
  const int fd = fd_;
  // Forgotten before the result is known: Linux releases the descriptor even when close reports an
  // error, and a second close could hit a number already reused.
  fd_ = -1;
  if (::close(fd) == 0) return true;
  if (errorCode != nullptr) *errorCode = errno;
  return false;
}

std::int64_t ExclusiveFile::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

FileMapping::~FileMapping() { Unmap(); }

// Drops any earlier view first. The length is not compared with the file's size, so the caller
// must choose it to fit. The view stays usable after the file's descriptor is closed.
bool FileMapping::Map(const ExclusiveFile& file, std::size_t length, bool readOnly,
                      int* errorCode) {
  Unmap();
  int dummy = 0;
  if (errorCode == nullptr) errorCode = &dummy;
  if (!file.IsOpen() || length == 0) {
    *errorCode = EINVAL;
    return false;
  }
  void* view = ::mmap(nullptr, length, readOnly ? PROT_READ : (PROT_READ | PROT_WRITE),
                      MAP_SHARED, file.Descriptor(), 0);
  if (view == MAP_FAILED) {
    *errorCode = errno;
    return false;
  }
  view_ = view;
  length_ = length;
  RegisterMapping(view_, length_, !readOnly);
  *errorCode = 0;
  return true;
}

// Waits until the changed pages are written; with nothing mapped it succeeds.
bool FileMapping::Flush(int* errorCode) {
  if (view_ == nullptr) return true;
  if (::msync(view_, length_, MS_SYNC) == 0) return true;
  if (errorCode != nullptr) *errorCode = errno;
  return false;
}

bool FileMapping::Unmap(int* errorCode) {
  if (view_ == nullptr) return true;
  // Unregistered before munmap, because afterwards the same addresses may be given to another
  // mapping, whose faults must not be taken for ours.
  UnregisterMapping(view_);
  const int result = ::munmap(view_, length_);
  if (result != 0 && errorCode != nullptr) *errorCode = errno;
  // Cleared even when munmap fails, so the destructor does not try again.
  view_ = nullptr;
  length_ = 0;
  return result == 0;
}

bool ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes,
                   int* errorCode) {
  int dummy = 0;
  if (errorCode == nullptr) errorCode = &dummy;
  out.clear();
  int fd = OpenRegularFile(path.c_str(), O_RDONLY, errorCode);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *errorCode = errno;
    ::close(fd);
    return false;
  }
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    *errorCode = EFBIG;
    ::close(fd);
    return false;
  }
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    // A read may return fewer bytes than asked for, so the loop continues from done; an
    // interrupted read is simply repeated.
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *errorCode = errno;
      ::close(fd);
      out.clear();
      return false;
    }
    // The file became shorter after fstat; the result is cut to what was read. Growth after fstat
    // is not followed.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  ::close(fd);
  *errorCode = 0;
  return true;
}

// Follows links, so a dangling link does not exist here, although NameTaken reports its name as
// taken.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool NameTaken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Without followLinks a symbolic link itself counts as non-regular, even if it leads to a regular
// file. A missing path gives false.
bool NamesNonRegular(const std::string& path, bool followLinks) {
  struct stat st {};
  const int found = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  return found == 0 && !S_ISREG(st.st_mode);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Device and inode together identify a file, so hard links and symbolic links to it match; both
// paths must exist.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool SamePath(const std::string& a, const std::string& b) {
  if (a == b || SameFile(a, b)) return true;
  std::error_code ec;
  // For paths that do not exist yet, the spelling decides: "a/../b" equals "b". This step does not
  // resolve symbolic links.
  const std::filesystem::path pa = std::filesystem::absolute(a, ec).lexically_normal();
  if (ec) return false;
  const std::filesystem::path pb = std::filesystem::absolute(b, ec).lexically_normal();
  return !ec && pa == pb;
}

// Creates each prefix that ends at a slash, then the whole: "a/b" makes "a" and then "a/b". A
// leading slash gives an empty prefix, which is skipped.
bool MakeDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      partial = path.substr(0, i);
      if (!partial.empty() && partial != "." && partial != "..") {
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
      }
    }
  }
  // EEXIST was accepted above even for a plain file, so the last step confirms that the path is a
  // directory.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Works on the text alone: "x" gives ".", "/x" gives "/", "a/b" gives "a", and a trailing slash
// counts, so "a/b/" gives "a/b".
std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace platform
