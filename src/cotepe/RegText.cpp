/*
 * Turns numbers, amounts and registration texts into the fixed-width characters of the register
 * records. Amounts go through PutDigits, which keeps leading digits, while counters and rates go
 * through PutNumber, which keeps trailing ones. The functions share no state, and the caller
 * supplies each buffer at the size its function needs.
 */
#include "cotepe/RegText.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace cotepe {

void PutDigits(char* out, std::size_t digits, std::size_t width, const Int96& value) {
  // The longest text: 29 digits of a 96-bit value, or the width asked.
  char text[Int96::FormatBufferSize(64)];
  // Capped at 64 because the buffer is sized for that padding.
  const i16 pad = static_cast<i16>(width > 64 ? 64 : width);
  const char* d = value.Format(text, '0', pad);
  const std::size_t length = std::strlen(d);
  // Format pads to width, so at least `width` digits stand there; a wider
  // value keeps its leading digits, as the register texts are cut.
  std::memcpy(out, d, digits <= length ? digits : length);
}

// Two extra digits are padded and then cut off: for 14 digits, a raw 123456 (12.3456) becomes
// "0000000000123456" and is kept as "00000000001234".
void PutCents(char* out, std::size_t digits, const Int96& amount) { PutDigits(out, digits, digits + 2, amount); }

void PutNumber(char* out, std::size_t width, u32 value) {
  char text[16];
  // Ten digits hold the largest u32, so the text always has length 10. With width 6, 1234567
  // becomes "0001234567" and then "234567"; a width above 10 gets its extra zeros from the memset.
  std::snprintf(text, sizeof text, "%010u", static_cast<unsigned>(value));
  const std::size_t length = std::strlen(text);
  const std::size_t keep = width < length ? width : length;
  std::memset(out, '0', width);
  std::memcpy(out + width - keep, text + length - keep, keep);
  out[width] = '\0';
}

void PutBytes(char* out, const char* text, std::size_t n) { std::memcpy(out, text, n); }

void PutText(char* out, const char* text, std::size_t n) {
  for (std::size_t i = 0; i < n && text[i] != 0; ++i) out[i] = text[i];
}

void PutRegistration(char* out15, const char* text, std::size_t length) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < length && n < 14; ++i) {
    const char c = text[i];
    if (c == '.' || c == '/' || c == '-') continue;
    // A zero byte counts as a blank and does not end the scan.
    out15[n++] = c == 0 ? ' ' : c;
  }
  while (n < 14) out15[n++] = ' ';
  out15[14] = '\0';
}

void PutUserCnpj(char* out15, const char* cnpj20) {
  std::string text;
  for (std::size_t i = 0; i < 20; ++i) {
    const char c = cnpj20[i];
    if (c == '.' || c == '/' || c == '-') continue;
    text.push_back(c == 0 ? ' ' : c);
  }
  // This must follow the removal of punctuation, which could otherwise split the six zeros.
  if (text.compare(0, 6, "000000") == 0) text = text.substr(6) + "      ";
  // The training text keeps its inner blank, so it must skip the blank removal.
  if (text.compare(0, 14, "MODO TREINAMEN") != 0) {
    std::string kept;
    for (char c : text) {
      if (c != ' ') kept.push_back(c);
    }
    text = kept;
  }
  // Guarantees the 14 bytes that the memcpy reads; a longer text is cut to its first 14.
  if (text.size() < 14) text.insert(0, 14 - text.size(), '0');
  std::memcpy(out15, text.data(), 14);
  out15[14] = '\0';
}

void PutTotalizerCode(char* out8, u8 t, u16 rate, bool issqn) {
  static const char* const kUntaxed[6] = {"F1", "I1", "N1", "FS1", "IS1", "NS1"};
  std::memset(out8, 0, 8);
  if (t < 16) {
    out8[0] = static_cast<char>('0' + (t + 1) / 10);
    out8[1] = static_cast<char>('0' + (t + 1) % 10);
    out8[2] = issqn ? 'S' : 'T';
    // The terminator lands on out8[7], the last byte.
    PutNumber(out8 + 3, 4, rate);
  } else if (t < 22) {
    std::memcpy(out8, kUntaxed[t - 16], std::strlen(kUntaxed[t - 16]));
  }
}

char MemoryLetter(const char* serial20) {
  const char last = serial20[19];
  return (last >= '0' && last <= '9') || last == 0 ? ' ' : last;
}

std::size_t TrimmedLength(const char* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

bool SameText(const char* a, const char* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

}  // namespace cotepe
