/*
 * Builds an output in a temporary beside the target and swaps it in with a rename. Begin vets the
 * name and creates the temporary, Write fills it, Complete syncs and closes it, and Commit calls
 * Complete before renaming. These steps share one state: fd_ is open while bytes are accepted,
 * completed_ marks a closed temporary awaiting its rename, and failed_ lasts until the next Begin.
 * Errors in Complete and Commit go through Fail, which ends in Abort. The buffered writer and the
 * one-call helper sit on top of this sequence.
 */
#include "platform/SafeFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/LiveTemporaries.h"
#include "platform/MessageBox.h"
#include "platform/PosixFile.h"

namespace platform {
namespace {

// The temporary's name in the target's directory: hidden, with six random
// characters in place of the X's.
constexpr char kTemporaryPattern[] = ".tavi-XXXXXX";

}  // namespace

SafeFileWriter::~SafeFileWriter() { Abort(); }

bool SafeFileWriter::Begin(const std::string& target, const std::vector<std::string>& inputs,
                           std::string* error, unsigned mode) {
  // A reused writer first drops its unfinished temporary, so a refusal by the checks below leaves
  // nothing to undo.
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
    // The text comparison also catches a target that does not exist yet; SameFile catches another
    // spelling of, or a hard link to, an existing input.
    if (!input.empty() && (input == target || SameFile(input, target)))
      return fail("output path names an input: " + target);
  }
  const std::size_t slash = target.find_last_of('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // "out/a.txt" gives the base "a.txt"; "out/" gives an empty base and "out/.." gives "..",
  // neither of which a rename could replace with a file.
  if (base.empty() || base == "." || base == "..") return fail("output path names no file: " + target);
  const std::string directory = DirectoryOf(target);
  const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return fail("cannot open the directory of " + target + ": " + ErrorText(errno));
  std::vector<char> name(kTemporaryPattern, kTemporaryPattern + sizeof kTemporaryPattern);
  int slot = -1;
  int fd = CreateLiveTemporaryAt(dirFd, name.data(), O_CLOEXEC, &slot);
  if (fd < 0) {
    // Saved first, because close may overwrite errno.
    const int createErrno = errno;
    ::close(dirFd);
    return fail("cannot create a temporary file beside " + target + ": " + ErrorText(createErrno));
  }
  // The temporary is made with mode 0600; give it the permissions an
  // ordinary new file of the asked mode would get.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, static_cast<mode_t>(mode & 07777) & ~mask);
  // The members take over the descriptors only now; the failure paths above deal with local ones.
  fd_ = fd;
  dirFd_ = dirFd;
  target_ = target;
  base_ = base;
  name_.assign(name.data());
  temp_ = directory + "/" + name_;
  liveSlot_ = slot;
  return true;
}

bool SafeFileWriter::Write(const void* data, std::size_t length) {
  if (fd_ < 0 || failed_) return false;
  const char* p = static_cast<const char*>(data);
  // write may take only part of the data: if 4096 of 10000 bytes go out, p moves on by 4096 and
  // 5904 remain. An interrupted call is repeated.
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
  // EINVAL means that the descriptor does not support syncing, which is not counted as a lost
  // write.
  if (::fsync(fd_) != 0 && errno != EINVAL) return fail("flush of " + target_ + " failed: " + ErrorText(errno));
  // fd_ is cleared before the close, so that Abort, reached through Fail, does not close the same
  // number twice.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail("close of " + target_ + " failed: " + ErrorText(errno));
  completed_ = true;
  return true;
}

bool SafeFileWriter::Commit(std::string* error) {
  auto fail = [&](const std::string& why) { return Fail(error, why); };
  if (!Complete(error)) return false;
  // Looks at the name again, since a link may have appeared after Begin. When nothing stands
  // there, fstatat fails and the rename goes ahead.
  struct stat st{};
  if (::fstatat(dirFd_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return fail("output path is a symbolic link: " + target_);
  if (::renameat(dirFd_, name_.c_str(), dirFd_, base_.c_str()) != 0) {
    return fail("cannot replace " + target_ + ": " + ErrorText(errno));
  }
  // The temporary's name is gone after the rename; clearing name_ keeps a later Abort from
  // unlinking it.
  temp_.clear();
  name_.clear();
  ReleaseLiveTemporary(liveSlot_);
  liveSlot_ = -1;
  completed_ = false;
  CloseDirectory();
  return true;
}

void SafeFileWriter::CloseDirectory() {
  // A read-only directory handle: a failed close loses nothing.
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
}

void SafeFileWriter::Abort() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  completed_ = false;
  if (!name_.empty() && dirFd_ >= 0) {
    // ENOENT means the temporary is already gone, which is the result wanted here.
    if (::unlinkat(dirFd_, name_.c_str(), 0) != 0 && errno != ENOENT) {
      LogLine("Arquivo tempor\xC3\xA1rio n\xC3\xA3o removido, ficou no disco: " + temp_ + " (" + ErrorText(errno) + ")");
    }
  }
  temp_.clear();
  name_.clear();
  // The slot is released after the unlink, so the temporary stays registered until its removal has
  // been tried. The directory closes last because unlinkat needs it.
  ReleaseLiveTemporary(liveSlot_);
  liveSlot_ = -1;
  CloseDirectory();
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
  // With 65000 bytes waiting, 536 more fit exactly (65536), while 1000 more force a flush and then
  // start at offset 0.
  if (used_ + length > kCapacity && !Flush()) return false;
  // Order is kept: a write this large has already flushed anything that was waiting.
  if (length >= kCapacity) return writer_.Write(p, length);
  std::memcpy(buffer_.get() + used_, p, length);
  used_ += length;
  return true;
}

bool BufferedFileWriter::Flush() {
  // With nothing to write, the answer still reflects an earlier failure or a writer that is not
  // active.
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
