// A directory held open, so that files are made, renamed and removed in it
// even when it is renamed or moved while they exist: every name given here
// is one entry of the directory, never a path, and is reached through the
// open directory (openat, renameat, unlinkat) instead of the directory's
// old path.
#pragma once

#include <string>

namespace platform {

class DirectoryHandle {
 public:
  DirectoryHandle() = default;
  ~DirectoryHandle();
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;

  // Opens the directory of that path ("." for the empty path). False, with
  // *errorCode set to the errno value, when it is no directory or cannot be
  // opened.
  bool Open(const std::string& directory, int* errorCode);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  // A name prefix + six random characters that nothing in the directory has
  // (no file, no link) at the time of the call; the caller creates the file
  // exclusively, so a name taken in between is refused, never overwritten.
  // False, with *errorCode set, when none is found.
  bool UnusedName(const std::string& prefix, std::string* name, int* errorCode) const;
  // Writes a file's data to the disk and waits for it (fdatasync); false,
  // with *errorCode set, when the file cannot be opened, synced or closed.
  bool SyncFile(const std::string& name, int* errorCode) const;
  // Renames one entry over another (rename(2) semantics).
  bool Rename(const std::string& from, const std::string& to, int* errorCode);
  // Removes a file; true also when no file has that name.
  bool Remove(const std::string& name, int* errorCode);
  // A path that names the entry through the open directory (it stays valid
  // when the directory moves, and is short whatever the directory's own
  // path is), for libraries that take only paths.
  std::string PathThrough(const std::string& name) const;

 private:
  int fd_ = -1;
};

}  // namespace platform
