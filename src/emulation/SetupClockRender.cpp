// What the clock and event commands print (validate and apply:
// SetupClock.cpp). Texts are code-page-850 bytes.
#include <cstring>

#include "emulation/SetupCommon.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"
#include "state/EcfState.h"

bool EcfState::RenderSetDateTime(CommandRecord* /*record*/) {
  char text[PackedDateTime::kTextSize];
  // The time printed is PackedDateTime::Now(), not the record's; only the 'V' or blank after it
  // comes from the state.
  PrintToDocument("Data e Hora: %s%c\n\n\n\n", PackedDateTime::Now().Format(text), daylightSaving);
  return true;
}

bool EcfState::RenderDaylightSavingTime(CommandRecord* record) {
  char text[PackedDateTime::kTextSize];
  GetCommandTime(record).Format(text);
  // The apply has already switched the flag, so 'V' here means that daylight saving was just
  // entered, and a blank that it was just left.
  if (daylightSaving == 'V') {
    PrintToDocument("ENTRADA NO HOR\xB5RIO DE VER\xC7O\n%s%c\n\n", text, daylightSaving);
  } else {
    // The literal is split because D and A are hex digits: joined, the escape \xD6 would take them
    // in as well.
    PrintToDocument("SA\xD6" "DA DO HOR\xB5RIO DE VER\xC7O\n%s%c\n\n", text, daylightSaving);
  }
  return true;
}

bool EcfState::RenderAwaitingZReductionRecorded(CommandRecord* /*record*/) {
  PrintToDocument("ECF Aguardando Redu\x87\xC6o Z\n");
  PrintLineFeeds(8);
  return true;
}

bool EcfState::RenderPowerFailureReturn(CommandRecord* record) {
  PrintToDocument("\x1b" "3%c", static_cast<int>(lineSpacing));
  PrintCenteredExpanded("FALTA DE ENERGIA - RETORNO", '*', 48);
  // The decoder's text, bounded by the command bytes after byte 14.
  const char* text = RecordText(record, 14);
  // 1,024 command bytes less the ESC and the code leave 1,022, so a text without its zero still
  // ends inside the record.
  const std::size_t room = CommandRecord::kCommandCapacity - 2;
  PrintToDocument("%.*s\n\n", static_cast<int>(strnlen(text, room)), text);
  return true;
}

bool EcfState::RenderEquipmentOpened(CommandRecord* record) {
  char text[PackedDateTime::kTextSize];
  GetCommandTime(record).Format(text);
  PrintToDocument("Detectada abertura do equipamento!\nData e hora: %s%c\n\n\n\n\n\n", text,
                  daylightSaving);
  PrintToDocument("ECF BLOQUEADO\n");
  PrintToDocument("INFORMAR AO CREDENCIADO");
  PrintLineFeeds(8);
  return true;
}
