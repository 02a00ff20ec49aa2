#include "platform/SafeFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/LiveTemporaries.h"
#include "platform/PosixFile.h"

namespace platform {

SafeFileWriter::~SafeFileWriter() { Abort(); }

bool SafeFileWriter::Begin(const std::string& target, const std::vector<std::string>& inputs,
                           std::string* error, unsigned mode) {
  Abort();
  failed_ = false;
  completed_ = false;
  lastErrno_ = 0;
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (target.empty()) return fail("empty output path");
  if (IsSymbolicLink(target)) return fail("output path is a symbolic link: " + target);
  // A directory, FIFO or device at the name is not replaced by a file.
  if (NamesNonRegular(target, false)) return fail("output path is not a regular file: " + target);
  for (const std::string& input : inputs) {
    if (!input.empty() && (input == target || SameFile(input, target)))
      return fail("output path names an input: " + target);
  }
  std::string pattern = DirectoryOf(target) + "/.tavi-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp creates the file with mode 0600; widen it to the asked mode.
  int slot = -1;
  int fd = CreateLiveTemporary(name.data(), O_CLOEXEC, &slot);
  if (fd < 0) return fail("cannot create a temporary file beside " + target + ": " + ErrorText(errno));
  // Keep the permissions an ordinary new file would get.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, static_cast<mode_t>(mode & 07777) & ~mask);
  fd_ = fd;
  target_ = target;
  temp_.assign(name.data());
  liveSlot_ = slot;
  return true;
}

bool SafeFileWriter::Write(const void* data, std::size_t length) {
  if (fd_ < 0 || failed_) return false;
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = ::write(fd_, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      lastErrno_ = errno;
      return false;
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SafeFileWriter::Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  Abort();
  return false;
}

bool SafeFileWriter::Complete(std::string* error) {
  auto fail = [&](const std::string& why) { return Fail(error, why); };
  if (completed_) return true;
  if (fd_ < 0) return fail("no output in progress");
  if (failed_) return fail("write to " + target_ + " failed: " + ErrorText(lastErrno_));
  if (::fsync(fd_) != 0 && errno != EINVAL) return fail("flush of " + target_ + " failed: " + ErrorText(errno));
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail("close of " + target_ + " failed: " + ErrorText(errno));
  completed_ = true;
  return true;
}

bool SafeFileWriter::Commit(std::string* error) {
  auto fail = [&](const std::string& why) { return Fail(error, why); };
  if (!Complete(error)) return false;
  if (IsSymbolicLink(target_)) return fail("output path is a symbolic link: " + target_);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    return fail("cannot replace " + target_ + ": " + ErrorText(errno));
  }
  temp_.clear();
  ReleaseLiveTemporary(liveSlot_);
  liveSlot_ = -1;
  completed_ = false;
  return true;
}

void SafeFileWriter::Abort() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  completed_ = false;
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  ReleaseLiveTemporary(liveSlot_);
  liveSlot_ = -1;
}

bool BufferedFileWriter::Begin(const std::string& target, const std::vector<std::string>& inputs,
                               std::string* error, unsigned mode) {
  used_ = 0;
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<unsigned char[]>(kCapacity);
  return writer_.Begin(target, inputs, error, mode);
}

bool BufferedFileWriter::Write(const void* data, std::size_t length) {
  if (!writer_.IsActive() || writer_.Failed()) return false;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (used_ + length > kCapacity && !Flush()) return false;
  if (length >= kCapacity) return writer_.Write(p, length);
  std::memcpy(buffer_.get() + used_, p, length);
  used_ += length;
  return true;
}

bool BufferedFileWriter::Flush() {
  if (used_ == 0) return writer_.IsActive() && !writer_.Failed();
  const bool ok = writer_.Write(buffer_.get(), used_);
  used_ = 0;
  return ok;
}

bool BufferedFileWriter::Commit(std::string* error) {
  Flush();  // a failed write is reported by Commit, which removes the temporary
  buffer_.reset();
  used_ = 0;
  return writer_.Commit(error);
}

void BufferedFileWriter::Abort() {
  buffer_.reset();
  used_ = 0;
  writer_.Abort();
}

bool WriteFileSafely(const std::string& target, const void* data, std::size_t length,
                     const std::vector<std::string>& inputs, std::string* error,
                     unsigned mode) {
  SafeFileWriter writer;
  if (!writer.Begin(target, inputs, error, mode)) return false;
  if (!writer.Write(data, length)) {
    writer.Commit(error);  // reports the write error and removes the temporary
    return false;
  }
  return writer.Commit(error);
}

}  // namespace platform
