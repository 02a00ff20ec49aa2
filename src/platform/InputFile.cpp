/*
 * Reads share one descriptor and a sticky failure flag: after a failed seek or read, both are
 * refused until the file is opened again. An append checks that the open file is still the one at
 * its name, writes at a fixed offset, flushes and closes. If a step after that check fails, the
 * file is cut back to its old length, through the descriptor while it is open and by name once it
 * is closed.
 */
#include "platform/InputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/MessageBox.h"
#include "platform/PosixFile.h"

namespace platform {
namespace {

CutBackFunction g_CutBack = nullptr;  // tests only

int CutBack(int fd, std::uint64_t length) {
  if (g_CutBack != nullptr) return g_CutBack(fd, static_cast<std::int64_t>(length));
  return ::ftruncate(fd, static_cast<off_t>(length));
}

// Shared by the lookups by name and by descriptor, so the two results can be compared field by
// field.
FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.changedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  id.changedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return id;
}

}  // namespace

bool IdentityOfPath(const std::string& path, FileIdentity* identity) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *identity = IdentityOf(st);
  return true;
}

InputFile::~InputFile() { Close(); }

bool InputFile::OpenWith(const std::string& path, int flags, int* errorCode) {
  Close();
  int dummy = 0;
  // From here on errors can be stored without testing for null.
  if (errorCode == nullptr) errorCode = &dummy;
  if (path.empty()) {
    *errorCode = ENOENT;
    return false;
  }
  fd_ = OpenRegularFile(path.c_str(), flags, errorCode);
  // A new open clears the sticky failure, whether or not it succeeds.
  failed_ = false;
  return fd_ >= 0;
}

bool InputFile::Open(const std::string& path, int* errorCode) {
  return OpenWith(path, O_RDONLY, errorCode);
}

bool InputFile::Open(const char* path, int* errorCode) {
  return Open(std::string(path != nullptr ? path : ""), errorCode);
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::int64_t InputFile::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool InputFile::Identity(FileIdentity* identity) const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  *identity = IdentityOf(st);
  return true;
}

bool InputFile::Seek(std::uint64_t offset) {
  if (fd_ < 0 || failed_) return false;
  // An offset above INT64_MAX would turn negative as off_t, so it is refused before lseek. An
  // offset past the end is accepted, and the next read then gets 0 bytes.
  if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
      ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    failed_ = true;
    return false;
  }
  return true;
}

bool InputFile::ReadUpTo(void* out, std::size_t length, std::size_t* got) {
  *got = 0;
  if (fd_ < 0 || failed_) return false;
  char* p = static_cast<char*>(out);
  // One read may return less than asked: for 10 bytes it can give 4, and the next round asks for
  // the other 6. Only a result of 0 means the end of the file, which is a success with a smaller
  // *got.
  while (*got < length) {
    const ssize_t n = ::read(fd_, p + *got, length - *got);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    if (n == 0) break;
    *got += static_cast<std::size_t>(n);
  }
  return true;
}

bool InputFile::ReadExact(void* out, std::size_t length) {
  std::size_t got = 0;
  // A file that ends early gives false but leaves failed_ clear, so Failed() tells it from a read
  // error. The bytes before the end have been consumed by then.
  return ReadUpTo(out, length, &got) && got == length;
}

bool AppendFile::Open(const std::string& path, bool create, int* errorCode) {
  path_ = path;
  // O_APPEND is left out on purpose: on Linux it makes pwrite ignore its offset and write at the
  // current end.
  return OpenWith(path, O_RDWR | (create ? O_CREAT : 0), errorCode);
}

bool AppendFile::AppendAndClose(std::uint64_t end, const void* data, std::size_t length,
                                std::string* error) {
  // Every failure goes through here, so the object is closed whenever the append returns false.
  auto fail = [&](const std::string& why) {
    Close();
    if (error != nullptr) *error = why;
    return false;
  };
  if (fd_ < 0) return fail("no file open");
  // The file must still be the one at its name, and of the size read.
  FileIdentity open, named;
  // If the caller read 1000 bytes and the file now has 1200, another writer was there and nothing
  // is written.
  if (!Identity(&open) || !IdentityOfPath(path_, &named) || open.device != named.device ||
      open.inode != named.inode || open.size != static_cast<std::int64_t>(end)) {
    return fail(path_ + " changed while it was read");
  }
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  int writeError = 0;
  while (done < length) {
    // With end 1000 and 500 bytes to write, a first call that takes 300 is followed by one for 200
    // bytes at offset 1300.
    const ssize_t n = ::pwrite(fd_, p + done, length - done, static_cast<off_t>(end + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      writeError = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // EINVAL means that this kind of file cannot be synced, which does not count as a failed append.
  if (writeError == 0 && ::fsync(fd_) != 0 && errno != EINVAL) writeError = errno;
  if (writeError != 0) {
    // Take the partial bytes off again, so the file is never half extended.
    if (CutBack(fd_, end) != 0) LogFailedCutBack(end, errno);
    return fail("append to " + path_ + " failed: " + ErrorText(writeError));
  }
  // fd_ is cleared before the close, so that Close() inside fail cannot close the same number
  // again, which may by then belong to another file.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const int closeError = errno;
    // The descriptor is gone after close, even a failed one, so this cut has to go by name.
    if (::truncate(path_.c_str(), static_cast<off_t>(end)) != 0) LogFailedCutBack(end, errno);
    return fail("close of " + path_ + " failed: " + ErrorText(closeError));
  }
  return true;
}

void AppendFile::LogFailedCutBack(std::uint64_t end, int errorCode) const {
  LogLine("cannot cut " + path_ + " back to " + std::to_string(end) +
          " bytes after a failed append: " + ErrorText(errorCode));
}

void SetCutBackFunctionForTests(CutBackFunction function) { g_CutBack = function; }

bool CopyFileBytes(InputFile& in, BufferedFileWriter& out, std::uint64_t length) {
  char piece[1 << 14];
  while (length > 0) {
    // Comparing before the cast keeps a large length from being cut short. A length of 40000 goes
    // as 16384, 16384 and 7232 bytes; when a later piece fails, the earlier ones are already in
    // out.
    const std::size_t n = length < sizeof piece ? static_cast<std::size_t>(length) : sizeof piece;
    if (!in.ReadExact(piece, n) || !out.Write(piece, n)) return false;
    length -= n;
  }
  return true;
}

void RemoveQuietly(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace platform
