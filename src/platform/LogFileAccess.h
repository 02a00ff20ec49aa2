// Plain appends and restarts of small text files that other programs read
// while they grow (the library's log). Neither follows a symbolic link at the
// final name; every write and the close are checked.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Appends length bytes at the end of path, creating the file (mode 0666 less
// the umask) when it does not exist. False when the file cannot be opened or
// a write or the close fails; a symbolic link at path is refused.
bool AppendToFile(const std::string& path, const void* data, std::size_t length);

// Removes path (a file, never a directory) and creates it anew holding
// length bytes. False when the new file cannot be created or written.
bool RestartFile(const std::string& path, const void* data, std::size_t length);

}  // namespace platform
