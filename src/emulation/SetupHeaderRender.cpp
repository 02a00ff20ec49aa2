// What the header commands print (validate and apply: SetupHeader.cpp).
// Texts are code-page-850 bytes.
#include <cstring>

#include "emulation/ModuleObjects.h"
#include "emulation/SetupCommon.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"
#include "state/EcfState.h"

namespace {

constexpr u32 kPrintedHeaderBytes = 192;
constexpr u32 kTextPiece = 4096;

// Goes byte by byte, so that a zero does not end the text and a percent sign is not taken as a
// format.
void PrintBytes(const u8* bytes, u32 count) {
  for (u32 i = 0; i < count; ++i) PrintToDocument("%c", bytes[i]);
}

}  // namespace

bool EcfState::RenderProgramCliche(CommandRecord* /*record*/) {
  // The precision is needed: confirming a long header can fill all 186 bytes of clicheText and
  // leave no closing zero.
  PrintToDocument("Clich\x88:\n%.*s", static_cast<int>(sizeof clicheText), clicheText);
  return true;
}

bool EcfState::RenderPrintTaxpayerHeader(CommandRecord* /*record*/) {
  // ESC @ resets the printer, line spacing included, so ESC 3 has to follow it.
  PrintToDocument("\x1b@\x1b" "3%c", static_cast<int>(lineSpacing));
  const HeaderTextBlock& block = HeaderText();
  if (HeaderTextBlockIsValid()) {
    PrintBytes(block.text, kHeaderTextPrinted);
  } else {
    PrintToDocument("%.*s", static_cast<int>(sizeof clicheText), clicheText);
  }
  // Reset again, since the header text may carry ESC sequences whose effect would reach the lines
  // below.
  PrintToDocument("\x1b@\x1b" "3%c", static_cast<int>(lineSpacing));
  PrintToDocument("CNPJ:%.20s\n", identification.cnpj);
  PrintToDocument("IE:%.20s\n", identification.ie);
  if (!IsBlankField(identification.im, sizeof identification.im)) {
    PrintToDocument("IM:%.20s\n", identification.im);
  }
  PrintCentered("", '-', 48);
  return true;
}

bool EcfState::RenderLoadHeaderBlock(CommandRecord* record) {
  // Only the last piece prints: of three, pieces 1 and 2 return here with true.
  if (*RecordByte(record, 15) != *RecordByte(record, 16) || !g_HeaderTextBuffer.present) return true;
  // The count is fixed; with fewer bytes loaded, the rest are the zeros that piece 1 wrote over
  // the buffer.
  PrintBytes(g_HeaderTextBuffer.bytes, kPrintedHeaderBytes);
  PrintToDocument("\n\n");
  PrintCentered("", '-', 48);
  PrintToDocument("Clich\x88 carregado\n");
  PrintToDocument("Aguardando comando de Confirma\x87\xC6o do Clich\x88\n");
  PrintCentered("", '-', 48);
  PrintLineFeeds(8);
  return true;
}

bool EcfState::RenderClicheConfirmed(CommandRecord* /*record*/) {
  const HeaderTextBlock& block = HeaderText();
  PrintCenteredExpanded("CLICHE CONFIRMADO", '*', 48);
  // "%s" of the text, in pieces that the print buffer takes whole.
  const u32 length = block.length < kHeaderTextCapacity ? block.length : kHeaderTextCapacity;
  const char* text = reinterpret_cast<const char*>(block.text);
  const u32 shown = static_cast<u32>(strnlen(text, length));
  // A text of 5,000 bytes goes out as 4,096 and then 904; an empty one prints nothing.
  for (u32 at = 0; at < shown; at += kTextPiece) {
    const u32 piece = shown - at < kTextPiece ? shown - at : kTextPiece;
    PrintToDocument("%.*s", static_cast<int>(piece), text + at);
  }
  PrintCentered("", '*', 48);
  PrintLineFeeds(8);
  return true;
}
