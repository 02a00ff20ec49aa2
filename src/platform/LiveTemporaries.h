// The temporary files that live while an output is written, kept where a
// signal handler can remove them.
//
// The safe writer (platform/SafeFile.h) registers its temporary when it
// creates it and releases it when the temporary is renamed or removed. A
// front end that ends on SIGINT or SIGTERM calls RemoveLiveTemporaries from
// its handler, so an interrupted report leaves no hidden file beside its
// target. The table is a fixed set of slots claimed with atomic
// operations: registering never allocates, and the removal calls only
// unlinkat, which a signal handler may call. A temporary made relative to an
// open directory is removed relative to it, so it goes also when the
// directory was renamed meanwhile. A temporary that finds no free
// slot, or whose path is too long for one, is not covered.
#pragma once

#include <string>

namespace platform {

// Creates a unique file from pattern (ending in "XXXXXX", as mkostemp takes
// it; the name made is written back into pattern) and registers it, with
// the termination signals held off in between, so that no signal finds the
// file made but not yet registered. The descriptor, or -1 with errno set;
// *slot is the slot number, or -1 when the file is not covered.
int CreateLiveTemporary(char* pattern, int flags, int* slot);
// Creates a new file in the open directory dirFd under name (ending in
// "XXXXXX", which is replaced by random characters; the name made is written
// back), exclusively and with mode 0600, opened for writing with the extra
// flags, and registers it relative to dirFd, which must stay open until the
// slot is released. The descriptor, or -1 with errno set; *slot as above.
int CreateLiveTemporaryAt(int dirFd, char* name, int flags, int* slot);
// A slot number for path, or -1 when it is not covered.
int RegisterLiveTemporary(const std::string& path);
// The same for a directory of one's own (work files in it are registered
// on their own): RemoveLiveTemporaries removes it, once empty, after every
// file.
int RegisterLiveDirectory(const std::string& path);
// Creates a private directory from pattern (ending in "XXXXXX", as mkdtemp
// takes it; the name made is written back) and registers it as
// RegisterLiveDirectory does, with the termination signals held off in
// between; 0, or -1 with errno set.
int CreateLiveDirectory(char* pattern, int* slot);
// Frees the slot (after the temporary was renamed or removed); -1 is ignored.
void ReleaseLiveTemporary(int slot);
// Removes every registered temporary, the files first, then the
// directories. Safe to call from a signal handler.
void RemoveLiveTemporaries();

}  // namespace platform
