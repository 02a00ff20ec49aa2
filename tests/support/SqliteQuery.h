// Reading a database file from outside, as a user reads a report database:
// through the SQLite library, read-only, every value as its text.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

using SqlRows = std::vector<std::vector<std::string>>;

// The rows of sql on the file at path; Null reads "NULL". A query that does
// not prepare fails the running test.
SqlRows QueryDatabase(const std::string& path, const std::string& sql);

}  // namespace testsupport
