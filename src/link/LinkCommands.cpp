// Parameter texts of the printer commands (LinkCommands.h).
#include "link/LinkCommands.h"

#include <cstdio>
#include <cstring>

namespace {

// The last `width` characters of value in decimal, zero-filled (or blank-
// filled when blanks is set).
void PutNumber(u8* out, u32 value, u32 width, bool blanks = false) {
  // A u32 has at most ten digits, so text is ten characters whatever the value, and width must not
  // be above 10. With width 6, 42 gives "0000000042" and then "000042"; 1234567 gives "0001234567"
  // and then "234567".
  char text[16];
  std::snprintf(text, sizeof text, blanks ? "%10u" : "%010u", value);
  const std::size_t len = std::strlen(text);
  // Copies no terminating zero, since the next field starts right behind this one.
  std::memcpy(out, text + len - width, width);
}

void PutDate(u8* out, const char* ddmmyy) {
  // The fill comes first so that missing characters are already '0': a null text gives "000000",
  // and "0102" gives "010200".
  std::memset(out, '0', 6);
  if (ddmmyy == nullptr) return;
  const std::size_t len = strnlen(ddmmyy, 6);
  std::memcpy(out, ddmmyy, len);
}

}  // namespace

std::array<u8, 18> MakeCooRangeCommand(u8 code, u32 firstCoo, u32 lastCoo, u32 user) {
  std::array<u8, 18> c{};
  c[0] = 0x1B;
  c[1] = code;
  c[2] = 'C';
  PutNumber(c.data() + 3, firstCoo, 6);
  PutNumber(c.data() + 9, lastCoo, 6);
  PutNumber(c.data() + 15, user, 3);
  return c;
}

std::array<u8, 15> MakeDateRangeCommand(u8 code, const char* firstDdmmyy, const char* lastDdmmyy) {
  std::array<u8, 15> c{};
  c[0] = 0x1B;
  c[1] = code;
  c[2] = 'D';
  PutDate(c.data() + 3, firstDdmmyy);
  PutDate(c.data() + 9, lastDdmmyy);
  return c;
}

std::array<u8, 24> MakeAddressRangeCommand(u32 kind, u32 number, u32 start, u32 end) {
  std::array<u8, 24> c{};
  c[0] = 0x1B;
  c[1] = '>';
  c[2] = '_';
  c[3] = 'b';
  PutNumber(c.data() + 4, kind, 1);
  // Blank-filled, unlike its neighbours: 7 becomes two blanks and "7".
  PutNumber(c.data() + 5, number, 3, true);
  PutNumber(c.data() + 8, start, 8);
  PutNumber(c.data() + 16, end, 8);
  return c;
}
