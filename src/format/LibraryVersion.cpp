// The library's version text, from the project version of the build.
#include "format/LibraryVersion.h"

#include <cstdio>

LibraryVersion GetLibraryVersion() {
  return LibraryVersion{TAVI_VERSION_MAJOR, TAVI_VERSION_MINOR, TAVI_VERSION_PATCH, TAVI_VERSION_TWEAK};
}

std::string FormatLibraryVersionText(const LibraryVersion& version) {
  char text[48];
  std::snprintf(text, sizeof text, "%02u%02u%02u%02u", version.major, version.minor, version.build,
                version.revision);
  return text;
}

std::string LibraryVersionText() { return FormatLibraryVersionText(GetLibraryVersion()); }
