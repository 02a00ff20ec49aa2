// Management reports and document text: what the commands print (the
// validate and apply handlers are in DocumentsReports.cpp).
//
// Inside a management report every text command first repeats "NÃO É
// DOCUMENTO FISCAL" (stored as code-page-850 bytes: 0xC7 Ã, 0x90 É). The
// bytes GS 'F' 0xFF '1' LF before it go in a call of their own: a GS
// sequence of the virtual printer ends with the call that holds it, so the
// notice that follows is printed instead of being taken as its repeat text.
#include <cstring>
#include <memory>

#include "emulation/DocumentHelpers.h"
#include "emulation/DocumentsReports.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"

namespace {

constexpr u8 kCodeOpenReport = 'S';
constexpr u8 kCodeText = 'C';
constexpr u8 kCodeClose = 0x15;
constexpr u8 kCodeReportText = 0x14;

}  // namespace

bool EcfState::RenderOpenManagementReport(CommandRecord* record) {
  const u16 nn = ParseDecimalDigits(record->command + 2, 2);
  if (nn == 0 || nn > kManagementReportSlots) return true;
  PrintHeaderGrg(record, "RELAT\xE0RIO GERENCIAL", coo, static_cast<i32>(gnf), static_cast<i32>(grg),
                 static_cast<i16>(cerCounts[nn - 1]));
  char name[sizeof managementReportNames[0] + 1] = {};
  std::memcpy(name, managementReportNames[nn - 1], sizeof managementReportNames[0]);
  PrintCentered(name, ' ', 48);
  return true;
}

bool EcfState::RenderDocumentText(CommandRecord* record) {
  if (managementReportOpen) {
    PrintToDocument("\x1D" "F\xFF" "1\n");
    PrintToDocument("             N\xC7O \x90 DOCUMENTO FISCAL\n");
  }
  const u8* text = reports::Text(record);
  const u16 length = reports::TextLength(record);
  for (u16 i = 0; i < length; ++i) PrintToDocument("%c", text[i]);
  return true;
}

bool EcfState::RenderManagementReportText(CommandRecord* record) {
  std::unique_ptr<CommandRecord> open = reports::CopyRecord(record);
  std::unique_ptr<CommandRecord> text = reports::CopyRecord(record);
  if (!open || !text) return false;
  open->command[1] = kCodeOpenReport;
  open->command[2] = '0';
  open->command[3] = '1';
  open->length = 4;
  RenderCommand(open.get());
  text->command[1] = kCodeText;
  RenderCommand(text.get());
  record->documentTime = text->documentTime;
  return true;
}

bool EcfState::RenderManagementReportBlock(CommandRecord* record) {
  std::unique_ptr<CommandRecord> copy = reports::CopyRecord(record);
  if (!copy) return false;
  copy->command[1] = kCodeReportText;
  RenderManagementReportText(copy.get());
  record->time = copy->time;
  copy->command[1] = kCodeClose;
  copy->length = 2;
  copy->documentTime = record->documentTime;
  RenderCloseLinkedDocument(copy.get());
  record->documentTime = copy->documentTime;
  return true;
}
