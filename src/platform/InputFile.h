// Reading a file that the library did not write, and appending to one.
//
// InputFile is the one way the library reads a file by name: a regular file
// opened read-only (a FIFO, a device or a directory is refused before
// anything is read), read through a checked cursor that tells the end of
// the file from a read error, and closed when the object goes. Identity()
// tells one version of a file from another (device, inode, size and time of
// the last change), so that a reader that comes back to a file can see that
// it was replaced or cut in the meantime.
//
// AppendFile adds one checked append at the end of an existing (or new)
// file: the bytes go at the offset the caller read up to, or not at all, and
// a failed append is cut back so the file is never left half extended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/SafeFile.h"

namespace platform {

// What tells one version of a file from another.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t changedSeconds = 0;      // last modification
  std::int64_t changedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at path; false when it cannot be had.
bool IdentityOfPath(const std::string& path, FileIdentity* identity);

class InputFile {
 public:
  InputFile() = default;
  explicit InputFile(const std::string& path) { Open(path); }
  // A null path opens nothing.
  explicit InputFile(const char* path) { Open(path); }
  virtual ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens a regular file read-only from its first byte. False (errorCode:
  // the errno value) when it cannot be opened or is not a regular file.
  bool Open(const std::string& path, int* errorCode = nullptr);
  bool Open(const char* path, int* errorCode = nullptr);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  explicit operator bool() const { return IsOpen(); }

  // Size in bytes now, or -1.
  std::int64_t Size() const;
  bool Identity(FileIdentity* identity) const;

  bool Seek(std::uint64_t offset);
  // Reads up to length bytes from the current position; fewer only at the
  // end of the file. False on a read error (and on every call after one).
  bool ReadUpTo(void* out, std::size_t length, std::size_t* got);
  // Exactly length bytes; false at the end of the file or on a read error.
  bool ReadExact(void* out, std::size_t length);
  // A read has failed on this file since it was opened.
  bool Failed() const { return failed_; }

 protected:
  bool OpenWith(const std::string& path, int flags, int* errorCode);

  int fd_ = -1;
  bool failed_ = false;
};

class AppendFile : public InputFile {
 public:
  // Opens a regular file for reading and one append; create: a missing file
  // is made (permissions 0666 less the umask). False as InputFile::Open.
  bool Open(const std::string& path, bool create, int* errorCode = nullptr);
  bool Open(const char* path, bool create, int* errorCode = nullptr) {
    return Open(std::string(path != nullptr ? path : ""), create, errorCode);
  }

  // Writes length bytes at offset end, flushes them to the disk and closes
  // the file. end is the size the caller read the file at: when the file's
  // size is no longer end, or its name now names another file (another
  // writer changed or replaced it), nothing is written and the call fails. A failed write, flush or close cuts the file back to
  // end; when that cut itself fails, the file's name and the error are
  // logged (LogLine).
  bool AppendAndClose(std::uint64_t end, const void* data, std::size_t length, std::string* error);

 private:
  void LogFailedCutBack(std::uint64_t end, int errorCode) const;

  std::string path_;
};

// For tests: the cut-back after a failed append calls this instead of
// ftruncate(2) (same arguments and result); null restores ftruncate.
using CutBackFunction = int (*)(int fd, std::int64_t length);
void SetCutBackFunctionForTests(CutBackFunction function);

// Copies length bytes from the current position of in to out; false when
// in ends first or a read or write fails.
bool CopyFileBytes(InputFile& in, BufferedFileWriter& out, std::uint64_t length);

// Removes a file that the caller created (a work file, a temporary copy),
// saying nothing when it is already gone. Never removes a directory.
void RemoveQuietly(const std::string& path);

}  // namespace platform
