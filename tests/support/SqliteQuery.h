// Reading a database file from outside, as a user reads a report database:
// through the SQLite library, read-only, every value as its text.
#pragma once

#include <string>
#include <vector>

#include "format/EcfTime.h"

namespace testsupport {

using SqlRows = std::vector<std::vector<std::string>>;

// The rows of sql on the file at path; Null reads "NULL". A query that does
// not prepare fails the running test.
SqlRows QueryDatabase(const std::string& path, const std::string& sql);

// The first value of the first row of sql, or "(no row)" when there is none.
std::string QueryFirstValue(const std::string& path, const std::string& sql);

// A time stamp as a Date field reads back: "YYYY-MM-DD hh:mm:ss" (the
// printer's clock has no time zone; the tests run in UTC).
std::string SqlDateText(EcfTime t);

}  // namespace testsupport
