// What the memory and intervention commands print (validate and apply:
// SetupMemoryEvents.cpp). Texts are code-page-850 bytes.
#include "emulation/SetupCommon.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"
#include "state/EcfState.h"

// Prints the text of the detail-tape, version and intervention commands on the virtual printer and
// returns true on every path. The detail-tape line is built from the record's own bytes, the
// others from the state, the clock or fixed text. In its date form twelve bytes become two dates,
// so 010223280223 gives 01/02/2023 and 28/02/2023.
bool EcfState::RenderPrintDetailTape(CommandRecord* record) {
  PrintToDocument("Impress\xC6o da Fita Detalhe\n");
  const u8* p = RecordByte(record, 15);
  if (*RecordByte(record, 14) == 'D') {
    PrintToDocument("Comandada de %c%c/%c%c/20%c%c at\x82 %c%c/%c%c/20%c%c\n", p[0], p[1], p[2], p[3],
                    p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11]);
  } else {
    PrintToDocument("Comandada do COO %.6lu at\x82 COO %.6lu\n",
                    static_cast<unsigned long>(ParseDecimalDigitsU32(p, 6)),
                    static_cast<unsigned long>(ParseDecimalDigitsU32(p + 6, 6)));
  }
  return true;
}

bool EcfState::RenderSoftwareBasicVersionRecorded(CommandRecord* /*record*/) {
  // An open document suppresses the line feeds too; an empty scratch text suppresses only the
  // version.
  if (IsDocumentOpen()) return true;
  if (GetReceiptScratch()[0]) {
    PrintToDocument("Vers\xC6o do Software B\xA0sico Gravado na MF =\nVER:%.2s%.2s%.2s\n",
                    firmwareVersion, firmwareVersion + 2, firmwareVersion + 4);
  }
  PrintLineFeeds(8);
  return true;
}

bool EcfState::RenderInterventionEntry(CommandRecord* /*record*/) {
  PrintCenteredExpanded("ENTRADA EM INTERVEN\x80\xC7O", '*', 48);
  char now[PackedDateTime::kTextSize];
  PrintToDocument("%s%c\n\n\n", PackedDateTime::Now().Format(now), daylightSaving);
  return true;
}

bool EcfState::RenderInterventionExit(CommandRecord* /*record*/) {
  // The literal is split after \xD6 because the hex escape would otherwise swallow the D and A
  // that follow.
  PrintCenteredExpanded("SA\xD6" "DA DE INTERVEN\x80\xC7O", '*', 48);
  PrintToDocument("\n\n\n");
  return true;
}
