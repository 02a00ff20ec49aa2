// The version export: the library's file version as eight digits.
//
// The version text (format/LibraryVersion.h) is the project version fixed
// when the library is built; it stands where a file version record would be
// read.
#include <cstring>

#include "format/LibraryVersion.h"
#include "tavidrel.h"

extern "C" TAVI_API int TAVI_STDCALL TaviVersaoDll(char* out) {
  if (out == nullptr) return 7;
  out[0] = '\0';
  const std::string text = LibraryVersionText();
  // At most eight characters are taken, then the terminating zero; byte 9 is
  // cleared as well, so callers reserve ten bytes.
  std::memset(out, 0, 10);
  std::memcpy(out, text.data(), text.size() < 8 ? text.size() : 8);
  return 0;
}
