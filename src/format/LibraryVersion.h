// The library's own version, as the version export and the register files
// print it.
//
// The four parts (major, minor, build, revision) are the project version,
// fixed when the library is built. The text is "%02u%02u%02u%02u" of the
// four parts: version 2.1.2.17 is "02010217". A part above 99 takes more
// digits; readers that need eight characters take the first eight.
#pragma once

#include <string>

#include "format/Types.h"

struct LibraryVersion {
  u32 major, minor, build, revision;
};

// The version of this build.
LibraryVersion GetLibraryVersion();

// "%02u%02u%02u%02u" of the version's four parts.
std::string FormatLibraryVersionText(const LibraryVersion& version);

// FormatLibraryVersionText of this build's version.
std::string LibraryVersionText();
