/*
 * Overwrites control bytes in a copy of the text, keeping its length, and logs once however many
 * were replaced.
 */
#include "reports/CallerTexts.h"

#include "reports/LogFiles.h"

std::string CallerText(const char* text, const char* field) {
  std::string out = text != nullptr ? text : "";
  bool changed = false;
  for (char& c : out) {
    // Where char is signed, 0xE7 would be negative and pass for a control character.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      c = ' ';
      changed = true;
    }
  }
  if (changed) {
    AppendLogMessage(std::string("Caracteres de controle do campo ") + field +
                     " gravados como espa\xC3\xA7os: o texto n\xC3\xA3o pode quebrar um registro.");
  }
  return out;
}
