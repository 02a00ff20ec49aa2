/*
 * Both helpers rewrite the caller's buffer from a copy of its text and keep within its length, so
 * the buffer must be writable.
 */
#include "sintegra/TaxFieldHelpers.h"

#include <cstring>
#include <string>

void StripCharacters(char* text, const char* characters) {
  if (text == nullptr || characters == nullptr) return;
  const std::size_t length = std::strlen(text);
  const std::string copy(text, length);
  std::memset(text, ' ', length);
  std::size_t next = 0;
  for (char c : copy) {
    if (std::strchr(characters, c) == nullptr) text[next++] = c;
  }
  text[length] = '\0';
}

void RightAlignZeroFill(char* text) {
  if (text == nullptr) return;
  const std::size_t length = std::strlen(text);
  std::size_t blanks = 0;
  while (blanks < length && text[length - 1 - blanks] == ' ') ++blanks;
  // Copied before the fill because the zeros land on the front: in "1234567  " they overwrite "12"
  // before the digits move right.
  const std::string copy(text, length - blanks);
  std::memset(text, '0', blanks);
  std::memcpy(text + blanks, copy.data(), copy.size());
}
