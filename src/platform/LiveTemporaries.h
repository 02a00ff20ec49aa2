// The temporary files that live while an output is written, kept where a
// signal handler can remove them.
//
// The safe writer (platform/SafeFile.h) registers its temporary when it
// creates it and releases it when the temporary is renamed or removed. A
// front end that ends on SIGINT or SIGTERM calls RemoveLiveTemporaries from
// its handler, so an interrupted report leaves no hidden file beside its
// target. The table is a fixed set of slots claimed with atomic
// operations: registering never allocates, and the removal calls only
// unlink, which a signal handler may call. A temporary that finds no free
// slot, or whose path is too long for one, is not covered.
#pragma once

#include <string>

namespace platform {

// A slot number for path, or -1 when it is not covered.
int RegisterLiveTemporary(const std::string& path);
// Frees the slot (after the temporary was renamed or removed); -1 is ignored.
void ReleaseLiveTemporary(int slot);
// Removes every registered temporary. Safe to call from a signal handler.
void RemoveLiveTemporaries();

}  // namespace platform
