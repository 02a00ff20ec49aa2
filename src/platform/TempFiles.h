// Files of one's own in the temporary directory.
#pragma once

#include <string>

namespace platform {

// $TMPDIR when it names a directory, else /tmp.
std::string TemporaryDirectory();

// Creates a new, empty file dir/prefix + six random characters + suffix,
// exclusively (never an existing file or a link), and gives its path. False,
// with *errorCode set to the errno value, when none can be made.
bool CreateUniqueFile(const std::string& dir, const std::string& prefix, const std::string& suffix,
                      std::string* path, int* errorCode);

// Creates a new directory dir/prefix + six random characters (mkdtemp:
// mode 0700, never an existing name) and gives its path. False, with
// *errorCode set, when none can be made.
bool CreatePrivateDirectory(const std::string& dir, const std::string& prefix, std::string* path,
                            int* errorCode);

// Removes an empty directory; false with *errorCode set when it cannot be
// removed.
bool RemoveEmptyDirectory(const std::string& path, int* errorCode);

// Removes a file; false with *errorCode set when it cannot be removed.
bool RemoveFile(const std::string& path, int* errorCode);

// Whether a file of that path can be opened for reading.
bool CanOpenForReading(const std::string& path);

}  // namespace platform
