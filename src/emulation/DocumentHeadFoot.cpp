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
void ResetPrintMode(u8 lineSpacing) { PrintToDocument("\x1B" "@\x1B" "3%c", lineSpacing); }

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
      for (u32 i = 0; i < kHeaderTextPrinted; ++i) PrintToDocument("%c", header.text[i]);
    } else {
      PrintToDocument("%.*s", static_cast<int>(sizeof clicheText), clicheText);
    }
    ResetPrintMode(lineSpacing);
    PrintToDocument("CNPJ:%.20s\n", identification.cnpj);
    PrintToDocument("IE:%.20s\n", identification.ie);
    if (!IsAllBlank(identification.im, sizeof identification.im)) {
      PrintToDocument("IM:%.20s\n", identification.im);
    }
    PrintCentered("", '-', 48);
  }

  char when[PackedDateTime::kTextSize];
  PackedDateTime(record->time).Format(when);
  const unsigned long cooShown = headCoo;
  if (headCcf == -1 && headGnf == -1 && headCdc == -1 && headGrg == -1 && headCer == -1) {
    PrintToDocument("%s%c                  \x1B" "ECOO:%06lu\x1B" "F\n", when, daylightSaving, cooShown);
  } else if (headCcf != -1) {
    PrintToDocument("%s%c  CCF:%06lu      \x1B" "ECOO:%06lu\x1B" "F\n", when, daylightSaving,
                    static_cast<unsigned long>(static_cast<u32>(headCcf)), cooShown);
  } else if (headGnf != -1) {
    PrintToDocument("%s%c  GNF:%06lu      \x1B" "ECOO:%06lu\x1B" "F\n", when, daylightSaving,
                    static_cast<unsigned long>(static_cast<u32>(headGnf)), cooShown);
    if (headCdc != -1) PrintToDocument("CDC:%04d\n", headCdc);
    if (headGrg != -1 && headCer != -1) {
      PrintToDocument("GRG:%06lu  CER:%04d\n", static_cast<unsigned long>(static_cast<u32>(headGrg)),
                      headCer);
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
    PrintToDocument("\x1B" "E");
    PrintCenteredExpanded(shown, ' ', 48);
    PrintToDocument("\x1B" "F");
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

  PrintToDocument("%.8s %.13s %.6s", identification.brand, identification.model,
                  identification.ecfType);
  AddFiscalDocumentTime(record);
  PrintToDocument("\nVERS\xC7O:%c%c.%c%c.%c%c ECF:%.3d LJ:%.4d\n", firmwareVersion[0],
                  firmwareVersion[1], firmwareVersion[2], firmwareVersion[3], firmwareVersion[4],
                  firmwareVersion[5], static_cast<int>(ecfNumber), static_cast<int>(storeNumber));
  PrintEncodedGrandTotal(grandTotal);
  PrintBlanks(1);
  PrintToDocument("%s%c\n", endTime, daylightSaving);
  PrintToDocument("\x1B" "EFAB:%.20s%c\x1B" "F", identification.serialNumber,
                  identification.serialNumberSuffix);
  PrintBlanks(20);
  if (printLogo) PrintFiscalLogo();
  PrintToDocument("\n");
  for (u8 i = 0; i < cutFeedLines; ++i) PrintToDocument("\n");

  if (g_LastCcdCoo == coo && g_LastCcdEndTime.value == 0) g_LastCcdEndTime = record->documentTime;

  PrintToDocument("\x1B" "3%c", lineSpacing);
  taxpayerDataPrinted = 0;
  cutSuppressed = 0;
}

