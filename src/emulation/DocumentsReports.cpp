// Management reports ("RELATÓRIO GERENCIAL") and document text: validation
// and apply of the opening 0x53 'S', the free text 0x43 'C' of an open
// report or credit/debit voucher, the text 0x14 that opens report 01 by
// itself when no document is open, and the internal 0xC1, a whole report 01
// in one record. The renders are in DocumentsReportsRender.cpp; the close
// command 0x15 is in ServiceCommands.cpp.
//
//   command  record bytes
//   0x53     ESC 'S' nn            report 01..30, length 4
//   0x43     ESC 'C' text          length - 2 text bytes
//   0x14     ESC 0x14 text         the same; opens report 01 when needed
//   0xC1     ESC 0xC1 text         report 01, its text and its close
//
// The text of a record is the bytes from record byte 14 up to its length,
// never past the command area: a record whose length claims more than the
// area holds is cut to the area (a length below 2 has no text).
#include "emulation/DocumentsReports.h"

#include <cstring>
#include <memory>
#include <new>

#include "emulation/CommandTable.h"
#include "emulation/DocumentHelpers.h"
#include "format/FieldHelpers.h"
#include "format/PrintStreamTokenizer.h"
#include "state/Counters.h"

namespace {

constexpr u8 kCodeOpenReport = 'S';
constexpr u8 kCodeText = 'C';
constexpr u8 kCodeClose = 0x15;
constexpr u8 kCodeReportText = 0x14;
constexpr u32 kReplyBadReport = 105;
constexpr u32 kReplyUnnamedReport = 41;
constexpr u32 kReplyNoDocument = 101;
constexpr u32 kReplyImageData = 83;
constexpr u32 kReplyOpenSequence = 84;
constexpr u32 kReplyNoMemory = 56;
constexpr u32 kReportOpenMinutes = 2 * kSecondsPerMinute;

// The text check of 0x43 and 0x14: 0 for plain printer text; 83 when the
// tokenizer met image data and is idle again, 84 when a sequence is open.
u32 CheckDocumentText(const CommandRecord* record) {
  PrintStreamTokenizer tokenizer;
  if (tokenizer.IsPlainText(reports::Text(record), reports::TextLength(record))) return 0;
  return tokenizer.IsIdle() ? kReplyImageData : kReplyOpenSequence;
}

// A copy of record whose command is ESC 'S' "01" (length 4).
void MakeOpenReportOne(CommandRecord* copy) {
  copy->command[1] = kCodeOpenReport;
  copy->command[2] = '0';
  copy->command[3] = '1';
  copy->length = 4;
}

}  // namespace

namespace reports {

const u8* Text(const CommandRecord* record) { return record->command + 2; }

u16 TextLength(const CommandRecord* record) {
  const u16 length = CommandLength(record);
  return length > 2 ? static_cast<u16>(length - 2) : 0;
}

std::unique_ptr<CommandRecord> CopyRecord(const CommandRecord* record) {
  std::unique_ptr<CommandRecord> copy(new (std::nothrow) CommandRecord(*record));
  return copy;
}

}  // namespace reports

// 0x53 -------------------------------------------------------------------------------

u32 EcfState::ValidateOpenManagementReport(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (record->length != 4) return kReplyMalformed;
  if (!RecordDigits(record, 14, 2)) return 98;
  const u16 nn = ParseDecimalDigits(record->command + 2, 2);
  if (nn == 0 || nn > kManagementReportSlots) return kReplyBadReport;
  if (managementReportNames[nn - 1][0] == 0) return kReplyUnnamedReport;
  return kReplyAccepted;
}

bool EcfState::ApplyOpenManagementReport(CommandRecord* record) {
  const u16 nn = ParseDecimalDigits(record->command + 2, 2);
  if (nn == 0 || nn > kManagementReportSlots) return false;
  managementReportOpen = 1;
  IncrementSixDigitCounter(coo);
  IncrementSixDigitCounter(gnf);
  IncrementSixDigitCounter(grg);
  IncrementFourDigitCounter(cerCounts[nn - 1]);
  lastReportTime = record->time + kReportOpenMinutes;
  return true;
}

// 0x43 -------------------------------------------------------------------------------

u32 EcfState::ValidateDocumentText(CommandRecord* record) {
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  if (!ccdOpen && !managementReportOpen) return kReplyNoDocument;
  return CheckDocumentText(record);
}

bool EcfState::ApplyDocumentText(CommandRecord* record) {
  const char* text = reinterpret_cast<const char*>(reports::Text(record));
  const u16 length = reports::TextLength(record);
  if (std::memcmp(firmwareVersion, "010001", sizeof firmwareVersion) == 0) {
    g_CommandReplayBuffer.AppendText(text, length);
  } else if (ccdOpen) {
    g_CommandReplayBuffer.AppendTextBytes(reports::Text(record), length);
  }
  return true;
}

// 0x14 -------------------------------------------------------------------------------

u32 EcfState::ValidateManagementReportText(CommandRecord* record) {
  const u32 text = CheckDocumentText(record);
  if (text != 0) return text;
  if (ccdOpen || managementReportOpen) {
    record->command[1] = kCodeText;
    return ValidateCommand(record);
  }
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  // The text of a report opened here fits the command area.
  if (record->length > CommandRecord::kCommandCapacity) return kReplyMalformed;
  std::unique_ptr<CommandRecord> copy = reports::CopyRecord(record);
  if (!copy) return kReplyNoMemory;
  MakeOpenReportOne(copy.get());
  return ValidateCommand(copy.get());
}

bool EcfState::ApplyManagementReportText(CommandRecord* record) {
  std::unique_ptr<CommandRecord> open = reports::CopyRecord(record);
  std::unique_ptr<CommandRecord> text = reports::CopyRecord(record);
  if (!open || !text) return false;
  MakeOpenReportOne(open.get());
  ApplyCommand(open.get());
  text->command[1] = kCodeText;
  ApplyCommand(text.get());
  return true;
}

// 0xC1 -------------------------------------------------------------------------------

bool EcfState::ApplyManagementReportBlock(CommandRecord* record) {
  std::unique_ptr<CommandRecord> copy = reports::CopyRecord(record);
  if (!copy) return false;
  copy->command[1] = kCodeReportText;
  ApplyManagementReportText(copy.get());
  copy->command[1] = kCodeClose;
  copy->length = 2;
  ApplyCloseLinkedDocument(copy.get());
  return true;
}
