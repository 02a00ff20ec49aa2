// Printing services of the state shared by the render handlers: the encoded
// grand total of the document foot, the application line, the durations of
// the Z report and the notice of a failed fiscal-memory write.
#include <cstring>

#include "state/EcfState.h"
#include "format/DocumentText.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"

void EcfState::PrintEncodedGrandTotal(const Int96& value) const {
  // The raw value (four decimals) as 20 digits; its first 18 are the value in
  // cents. Each digit d prints as character d of the code word.
  char text[Int96::FormatBufferSize(20)];
  const char* digits = value.Format(text, '0', 20);
  char coded[19] = {};
  for (int i = 0; i < 18 && digits[i] != 0; ++i) {
    const char d = digits[i];
    coded[i] = (d >= '0' && d <= '9') ? identification.codeWord[d - '0'] : d;
  }
  PrintText(coded, BoundedLength(coded, 18));
}

void EcfState::PrintApplicationLine() const {
  if (applicationText[0] == 0) return;
  bool allBlank = true;
  for (char c : applicationText) {
    if (c != ' ') {
      allBlank = false;
      break;
    }
  }
  if (allBlank) return;
  PrintCentered("", '-', 48);
  PrintText("Aplicativo:");
  char text[sizeof applicationText + 1] = {};
  std::size_t length = 0;
  for (std::size_t i = 0; i < sizeof applicationText && applicationText[i] != 0; ++i) {
    if (applicationText[i] != '\n') text[length++] = applicationText[i];
  }
  PrintToDocument("%s\n", text);
}

void PrintDuration(u32 seconds, u8 labelLength) {
  const int blanks = labelLength < 40 ? 40 - labelLength : 0;
  PrintToDocument("%*s%02d:%02d:%02d", blanks, "", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

void PrintMfWriteErrorBox() {
  PrintCenteredExpanded("", '*', 48);
  PrintCenteredExpanded("Erro durante a escrita na M.F.", ' ', 48);
  PrintCenteredExpanded("Informar Credenciado.", ' ', 48);
  PrintCenteredExpanded("", '*', 48);
}
