// The head and the foot of every document the emulated printer re-creates.
//
// Head: the shop's header text and the taxpayer's registrations (unless the
// taxpayer-data command printed them already), the date line with the
// document counters, the consumer lines, "NÃO É DOCUMENTO FISCAL" on
// non-fiscal documents and the centred title. Foot: brand, model and type,
// firmware version with ECF and store numbers, the coded grand total, the
// end time, the serial number in bold and the fiscal logo.
//
// Texts are the printer's code-page-850 bytes; the virtual printer converts
// them (0xC7 prints as Ã, 0x90 as É, 0xA0 as á). ESC is written as its own
// literal "\x1B" so that no following character joins the escape.
#include <cstring>

#include "state/EcfState.h"


#include "emulation/ModuleObjects.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"
#include "format/CommandRecord.h"
#include "format/DocumentText.h"

namespace {

constexpr u8 kFiscalMemoryReadingCode = 0x08;
constexpr u8 kCancelNonFiscalReceiptCode = 'Q';
constexpr std::size_t kExpandedTitleMax = 24;  // longer titles print at normal width

bool IsPresent(const char* text) { return text != nullptr && text[0] != '\0'; }

bool IsAllBlank(const char* field, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (field[i] != ' ') return false;
  }
  return true;
}

// ESC '@' (normal width) and ESC '3' with the line spacing.
void ResetPrintMode(u8 lineSpacing) { DocumentText().Put("\x1B" "@\x1B" "3").PutChar(static_cast<char>(lineSpacing)).Print(); }

}  // namespace

void EcfState::PrintHeader(const CommandRecord* record, const char* title, u32 headCoo, i32 headCcf,
                           i32 headGnf, i16 headCdc, i32 headGrg, i16 headCer,
                           const char* consumerId, const char* consumerName,
                           const char* consumerAddress) const {
  if (!taxpayerDataPrinted) {
    ResetPrintMode(lineSpacing);
    const HeaderTextBlock& header = HeaderText();
    if (HeaderTextBlockIsValid()) {
      // Byte by byte: zero bytes among them are dropped by the printer.
      for (u32 i = 0; i < kHeaderTextPrinted; ++i) PrintText(reinterpret_cast<const char*>(&header.text[i]), 1);
    } else {
      PrintToDocument("%.*s", static_cast<int>(sizeof clicheText), clicheText);
    }
    ResetPrintMode(lineSpacing);
    DocumentText().Put("CNPJ:").PutBounded(identification.cnpj, 20).Put("\n").Print();
    DocumentText().Put("IE:").PutBounded(identification.ie, 20).Put("\n").Print();
    if (!IsAllBlank(identification.im, sizeof identification.im)) {
      DocumentText().Put("IM:").PutBounded(identification.im, 20).Put("\n").Print();
    }
    PrintCentered("", '-', 48);
  }

  char when[PackedDateTime::kTextSize];
  PackedDateTime(record->time).Format(when);
  // The date line: the date and time, the document's counter and the COO in bold.
  const auto dateLine = [&](const char* counter, i32 value) {
    DocumentText line;
    line.Put(when).PutChar(daylightSaving);
    if (counter == nullptr) {
      line.Put("                  ");
    } else {
      line.Put("  ").Put(counter).PutZeroPadded(static_cast<u32>(value), 6).Put("      ");
    }
    line.Put("\x1B" "ECOO:").PutZeroPadded(headCoo, 6).Put("\x1B" "F\n").Print();
  };
  if (headCcf == -1 && headGnf == -1 && headCdc == -1 && headGrg == -1 && headCer == -1) {
    dateLine(nullptr, 0);
  } else if (headCcf != -1) {
    dateLine("CCF:", headCcf);
  } else if (headGnf != -1) {
    dateLine("GNF:", headGnf);
    if (headCdc != -1) DocumentText().Put("CDC:").PutZeroPadded(headCdc, 4).Put("\n").Print();
    if (headGrg != -1 && headCer != -1) {
      DocumentText().Put("GRG:").PutZeroPadded(static_cast<u32>(headGrg), 6).Put("  CER:").PutZeroPadded(headCer, 4)
          .Put("\n").Print();
    }
  }

  if (IsPresent(consumerId)) {
    if (identification.IsBilhetePassagem()) {
      PrintToDocument("RG usu\xA0rio: %.29s\n", consumerId);
    } else {
      PrintToDocument("CNPJ/CPF consumidor:%.28s\n", consumerId);
    }
    if (IsPresent(consumerName)) {
      PrintToDocument("NOME:%.30s\n", consumerName);
      if (IsPresent(consumerAddress)) PrintToDocument("END:%.79s\n", consumerAddress);
    }
  }

  const u8 code = record->command[1];
  if (headGnf != -1 && code != kFiscalMemoryReadingCode && code != kCancelNonFiscalReceiptCode) {
    PrintCentered("N\xC7O \x90 DOCUMENTO FISCAL", ' ', 48);
  }

  const char* shown = title != nullptr ? title : "";
  if (std::strlen(shown) > kExpandedTitleMax) {
    PrintText("\x1B" "E");
    PrintCenteredExpanded(shown, ' ', 48);
    PrintText("\x1B" "F");
  } else {
    PrintCenteredExpanded(shown, ' ', 48);
  }
  ResetPrintMode(lineSpacing);
}

void EcfState::PrintHeaderCcf(const CommandRecord* record, const char* title, u32 headCoo,
                              i32 headCcf, const char* consumerId, const char* consumerName,
                              const char* consumerAddress) const {
  PrintHeader(record, title, headCoo, headCcf, -1, -1, -1, -1, consumerId, consumerName,
              consumerAddress);
}

void EcfState::PrintHeaderGnf(const CommandRecord* record, const char* title, u32 headCoo,
                              i32 headGnf, u16 headCdc, const char* consumerId,
                              const char* consumerName, const char* consumerAddress) const {
  const i16 cdcShown = headCdc == 0 ? static_cast<i16>(-1) : static_cast<i16>(headCdc);
  PrintHeader(record, title, headCoo, -1, headGnf, cdcShown, -1, -1, consumerId, consumerName,
              consumerAddress);
}

void EcfState::PrintHeaderGrg(const CommandRecord* record, const char* title, u32 headCoo,
                              i32 headGnf, i32 headGrg, i16 headCer) const {
  PrintHeader(record, title, headCoo, -1, headGnf, -1, headGrg, headCer, nullptr, nullptr, nullptr);
}

void EcfState::PrintFooter(CommandRecord* record, bool printLogo) {
  ResetPrintMode(lineSpacing);
  PrintCentered("", '-', 48);

  if (record->documentTime.value == 0) {
    const PackedDateTime now = PackedDateTime::Now();
    record->SetTimeIfUnset(&now);
  }
  char endTime[PackedDateTime::kTextSize];
  PackedDateTime(record->documentTime).Format(endTime);

  DocumentText()
      .PutBounded(identification.brand, 8)
      .Put(" ")
      .PutBounded(identification.model, 13)
      .Put(" ")
      .PutBounded(identification.ecfType, 6)
      .Print();
  AddFiscalDocumentTime(record);
  DocumentText version;
  version.Put("\nVERS\xC7O:");
  for (int i = 0; i < 6; i += 2) {
    if (i > 0) version.Put(".");
    version.PutChar(firmwareVersion[i]).PutChar(firmwareVersion[i + 1]);
  }
  version.Put(" ECF:").PutDigits(ecfNumber, 3).Put(" LJ:").PutDigits(storeNumber, 4).Put("\n").Print();
  PrintEncodedGrandTotal(grandTotal);
  PrintBlanks(1);
  DocumentText().Put(endTime).PutChar(daylightSaving).Put("\n").Print();
  DocumentText()
      .Put("\x1B" "EFAB:")
      .PutBounded(identification.serialNumber, 20)
      .PutChar(identification.serialNumberSuffix)
      .Put("\x1B" "F")
      .Print();
  PrintBlanks(20);
  if (printLogo) PrintFiscalLogo();
  PrintText("\n");
  for (u8 i = 0; i < cutFeedLines; ++i) PrintText("\n");

  if (g_LastCcdCoo == coo && g_LastCcdEndTime.value == 0) g_LastCcdEndTime = record->documentTime;

  DocumentText().Put("\x1B" "3").PutChar(static_cast<char>(lineSpacing)).Print();
  taxpayerDataPrinted = 0;
  cutSuppressed = 0;
}

