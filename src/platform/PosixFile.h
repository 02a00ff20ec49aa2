// Files and memory maps over POSIX.
//
// The library opens its inputs exclusively (another holder of the same file is
// refused, as the inputs are opened without sharing), maps whole files and
// reports failures with the system's own error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The system's text for an errno value.
std::string ErrorText(int errorCode);

// Opens path with the open(2) flags given (O_CREAT makes a file with mode
// 0666 less the umask) and keeps the descriptor only when it names a regular
// file. -1, with *errorCode set, otherwise.
int OpenRegularFile(const char* path, int flags, int* errorCode);

// An open file descriptor with an exclusive advisory lock. Closed on
// destruction.
class ExclusiveFile {
 public:
  ExclusiveFile() = default;
  ~ExclusiveFile();
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;
  ExclusiveFile(ExclusiveFile&& other) noexcept;
  ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;

  // Opens an existing file read-only or read-write. A read-write open of a
  // file without any write permission bit is refused (EACCES) even for root,
  // so a read-only file stays read-only. A file that another holder has open
  // through this class is refused (EBUSY). On failure returns false and sets
  // *errorCode to the errno value.
  bool Open(const char* path, bool readOnly, int* errorCode);
  // Closes the file; false (errorCode: the errno value) when the close
  // reports an error, for example a write-back that failed.
  bool Close(int* errorCode = nullptr);
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  // Size in bytes, or -1 on failure.
  std::int64_t Size() const;

 private:
  int fd_ = -1;
};

// A whole-file shared mapping. Unmapped on destruction.
class FileMapping {
 public:
  FileMapping() = default;
  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  // Maps length bytes of the open file from offset 0. A writable mapping
  // writes through to the file.
  bool Map(const ExclusiveFile& file, std::size_t length, bool readOnly, int* errorCode);
  // Writes the changed pages of a writable mapping back to the file and
  // waits for it (msync); false with errorCode on failure.
  bool Flush(int* errorCode = nullptr);
  // false (errorCode) when munmap fails; the mapping is dropped either way.
  bool Unmap(int* errorCode = nullptr);
  void* View() const { return view_; }
  std::size_t Length() const { return length_; }

 private:
  void* view_ = nullptr;
  std::size_t length_ = 0;
};

// Reads a whole file into memory, refusing files larger than maxBytes.
bool ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes,
                   int* errorCode);

bool FileExists(const std::string& path);
// Anything stands at the name: a file, a directory, a FIFO, a link (even
// one that points nowhere).
bool NameTaken(const std::string& path);
bool IsSymbolicLink(const std::string& path);
// The name itself (not a link's target) is a regular file.
bool IsRegularFile(const std::string& path);
// Something stands at path that is not a regular file: a directory, a
// FIFO, a device, a socket (followLinks: what a link points to; otherwise a
// link itself counts as not regular). False when nothing is there.
bool NamesNonRegular(const std::string& path, bool followLinks);

// True when both paths name the same existing file (same device and inode).
bool SameFile(const std::string& a, const std::string& b);
// SameFile, or, for names that do not exist yet, the same name once made
// absolute and normalised ("k" and "./k").
bool SamePath(const std::string& a, const std::string& b);

// Creates a directory and its parents; true when it exists afterwards.
bool MakeDirectories(const std::string& path);

// The directory part of a path ("." when it has none).
std::string DirectoryOf(const std::string& path);

}  // namespace platform
