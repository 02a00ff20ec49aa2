// Text in code page 1252, the code page of the files that front ends read
// (the log, the reports).
#pragma once

#include <string>
#include <string_view>

// Converts UTF-8 text to code page 1252. Characters that the code page lacks
// become '?'. Bytes that do not form a valid UTF-8 sequence are taken as they
// stand, so text that is already in code page 1252 (names and texts read
// from a dump) passes unchanged.
std::string Utf8ToCp1252(std::string_view text);
