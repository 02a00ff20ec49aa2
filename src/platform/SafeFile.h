// Writing output files safely.
//
// An output is written to a unique temporary file in the directory of its
// final name and renamed over it only when every write and the close have
// succeeded. A final name that is a symbolic link is refused, and so is one
// that names a file the caller declared as an input. Until Commit, the old
// file (if any) is untouched; a writer destroyed without Commit removes its
// temporary file, so a failure leaves no partial output; a front end's
// signal handler can remove it too (platform/LiveTemporaries.h).
//
// The writer holds the target's directory open from Begin to the end and
// makes, renames and removes the temporary relative to it: when the
// directory is renamed or moved while the output is written, the output
// still lands in that directory (under its new name) and a failure still
// removes the temporary from it; nothing is done through the old path.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class SafeFileWriter {
 public:
  SafeFileWriter() = default;
  ~SafeFileWriter();
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  // Starts a new output at target. inputs: paths that must not be
  // overwritten (the call's own inputs). False, with *error set, when the
  // target is a symbolic link, names an input, or the temporary cannot be
  // created. mode: permission bits of the new file (the umask applies);
  // the temporary has them from its creation, so a secret never sits in a
  // file that others may read.
  bool Begin(const std::string& target, const std::vector<std::string>& inputs,
             std::string* error, unsigned mode = 0666);
  bool Begin(const std::string& target, std::string* error) { return Begin(target, {}, error); }

  // Appends bytes; false after any failed write (later writes are refused
  // too, and Commit fails).
  bool Write(const void* data, std::size_t length);
  bool Write(const std::string& text) { return Write(text.data(), text.size()); }

  // Flushes, closes and renames the temporary over the target.
  bool Commit(std::string* error);

  // The first half of Commit: flushes the temporary to the disk and closes
  // it; the file stays under its temporary name (removed by Abort or the
  // destructor) until Commit renames it. For outputs that must appear
  // together: complete every one, then commit them.
  bool Complete(std::string* error);

  // Drops the temporary file (no effect once committed).
  void Abort();

  bool IsActive() const { return fd_ >= 0 && !completed_; }
  bool Failed() const { return failed_; }
  const std::string& Target() const { return target_; }
  // The temporary's path until Commit (empty when none): the target's
  // directory as Begin found it and the temporary's name.
  const std::string& TemporaryPath() const { return temp_; }

 private:
  // Sets *error, drops the temporary and answers false.
  bool Fail(std::string* error, const std::string& why);
  // Closes the directory handle.
  void CloseDirectory();

  int fd_ = -1;
  int dirFd_ = -1;         // the target's directory, open from Begin to the end
  std::string name_;       // the temporary's name in that directory
  std::string base_;       // the target's name in that directory
  bool failed_ = false;
  bool completed_ = false;  // closed by Complete, waiting for the rename
  int lastErrno_ = 0;
  std::string target_;
  std::string temp_;
  int liveSlot_ = -1;  // the temporary's slot for a signal handler (platform/LiveTemporaries.h)
};

// SafeFileWriter behind a write-behind buffer, for outputs made of many
// small writes (a character, a page): they are collected up to 64 KiB and
// handed to the writer together; a write of 64 KiB or more goes straight
// through. Nothing can read the output before Commit puts it in place, so
// the batching is invisible in the result. A failed write refuses every
// later one and makes Commit fail, as SafeFileWriter does.
class BufferedFileWriter {
 public:
  static constexpr std::size_t kCapacity = 64 * 1024;

  bool Begin(const std::string& target, const std::vector<std::string>& inputs,
             std::string* error, unsigned mode = 0666);
  bool Write(const void* data, std::size_t length);
  bool Write(const std::string& text) { return Write(text.data(), text.size()); }
  // Writes what is buffered; false after any failed write.
  bool Flush();
  // Flush, then SafeFileWriter::Commit.
  bool Commit(std::string* error);
  void Abort();

  bool IsActive() const { return writer_.IsActive(); }
  bool Failed() const { return writer_.Failed(); }

 private:
  SafeFileWriter writer_;
  std::unique_ptr<unsigned char[]> buffer_;  // kCapacity bytes from Begin to Commit or Abort
  std::size_t used_ = 0;                     // bytes of buffer_ waiting to be written
};

// Writes a whole file through SafeFileWriter.
bool WriteFileSafely(const std::string& target, const void* data, std::size_t length,
                     const std::vector<std::string>& inputs, std::string* error,
                     unsigned mode = 0666);

}  // namespace platform
