// The version export: the library's file version as eight digits.
//
// The four version parts are fixed when the library is built (the project
// version); they stand where a file version record would be read.
#include <cstdio>
#include <cstring>

#include "tavidrel.h"

namespace {

struct FileVersion {
  unsigned major, minor, build, revision;
};

constexpr FileVersion kFileVersion{TAVI_VERSION_MAJOR, TAVI_VERSION_MINOR, TAVI_VERSION_PATCH,
                                   TAVI_VERSION_TWEAK};

}  // namespace

extern "C" TAVI_API int TAVI_STDCALL TaviVersaoDll(char* out) {
  if (out == nullptr) return 7;
  out[0] = '\0';
  char text[64];
  std::snprintf(text, sizeof text, "%02u%02u%02u%02u", kFileVersion.major, kFileVersion.minor,
                kFileVersion.build, kFileVersion.revision);
  // At most eight characters are taken, then the terminating zero; byte 9 is
  // cleared as well, so callers reserve ten bytes.
  std::memset(out, 0, 10);
  std::memcpy(out, text, std::strlen(text) < 8 ? std::strlen(text) : 8);
  return 0;
}
