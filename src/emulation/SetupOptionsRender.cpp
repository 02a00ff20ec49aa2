// The confirmation lines of the option commands (validate and apply:
// SetupOptions.cpp). Texts are code-page-850 bytes.
#include "emulation/SetupCommon.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"

// Prints the confirmations of the option commands and returns true on every path. The switch lines
// test the same record parameter as the matching apply method, but the ISS discount and the
// guillotine time are read back from the stored value, so those two are right only once the apply
// has run. The cutter tests and the feed-and-cut command also send cut sequences.
bool EcfState::RenderPartialCut(CommandRecord* record) {
  PrintToDocument(LowestBit(record) ? "Corte Parcial Desabilitado\n" : "Corte Parcial Habilitado\n");
  return true;
}

bool EcfState::RenderIssDiscount(CommandRecord* /*record*/) {
  PrintToDocument(issDiscountBlocked ? "DESCONTO EM ISS N\xC7O PERMITIDO\n\n"
                                     : "DESCONTO EM ISS PERMITIDO\n\n");
  return true;
}

bool EcfState::RenderOfflineTreatment(CommandRecord* record) {
  PrintToDocument(ExtendedEven(record) ? "Tratamento de OFFLINE ativado\n"
                                       : "Tratamento de OFFLINE desativado\n");
  return true;
}

bool EcfState::RenderLeftAlignment(CommandRecord* record) {
  PrintToDocument(ExtendedEven(record) ? "Alinhamento \x85 Esquerda ativado\n"
                                       : "Alinhamento \x85 Esquerda desativado\n");
  return true;
}

bool EcfState::RenderLowPaperSensor(CommandRecord* record) {
  PrintToDocument(ExtendedEven(record) ? "Sensor de Pouco Papel Habilitado\n"
                                       : "Sensor de Pouco Papel Desabilitado\n");
  return true;
}

bool EcfState::RenderTotalCut(CommandRecord* record) {
  PrintToDocument(ExtendedEven(record) ? "Corte Total Habilitado\n" : "Corte Total Desabilitado\n");
  return true;
}

bool EcfState::RenderAutoZReduction(CommandRecord* record) {
  PrintToDocument(LowestBit(record) ? "Redu\x87\xC6o Z Autom\xA0tica Desabilitada\n"
                                    : "Redu\x87\xC6o Z Autom\xA0tica Habilitada\n");
  return true;
}

bool EcfState::RenderResetSettings(CommandRecord* /*record*/) {
  // Split after \xE4 because the e that follows is a hex digit and would join the escape.
  PrintCenteredExpanded("Configura\x87\xE4" "es Zeradas", '*', 48);
  PrintToDocument("\n\n\n");
  return true;
}

bool EcfState::RenderGuillotineTime(CommandRecord* record) {
  const u8 t = *RecordByte(record, 15);
  const u8 action = *RecordByte(record, 16);
  const bool program = action == 1 || action == '1';
  // From 1 to 254 the byte is a time to program; 0 and 255 lead to a cutter test instead.
  // ValidateGuillotineTime refuses action 0 with t below 255, so a validated total test carries
  // 255.
  if (t >= 1 && t <= 254) {
    if (program) {
      PrintToDocument("Tempo da Guilhotina programado:%.2d\n\n\n", static_cast<int>(g_GuillotineTime));
    }
    return true;
  }
  const bool total = action == 0 || action == '0';
  if (!total && !program) return true;
  PrintCentered(total ? "TESTE DO CORTE TOTAL" : "TESTE DO CORTE PARCIAL", ' ', 48);
  PrintLineFeeds(cutFeedLines);
  PrintToDocument(total ? "\x1bi" : "\x1bm");
  PrintLineFeeds(cutFeedLines);
  return true;
}

bool EcfState::RenderFeedAndCut(CommandRecord* record) {
  PrintLineFeeds(*RecordByte(record, 15));
  // Only the byte values 0 and 1 cut here; the characters '0' and '1', which the guillotine
  // command accepts, just leave the feed.
  const u8 cut = *RecordByte(record, 16);
  if (cut == 0) PrintToDocument("\x1bi");
  if (cut == 1) PrintToDocument("\x1bm");
  return true;
}
