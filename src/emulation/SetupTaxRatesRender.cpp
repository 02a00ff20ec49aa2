// The lines that the programming of rates, totalizers and report names
// prints on the detail tape (validate and apply: SetupTaxRates.cpp).
#include "emulation/SetupCommon.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"
#include "state/EcfState.h"

// Prints what the rate, totalizer and report-name commands programmed. The single rate comes
// straight from the record's digits, while the kinds and names are read from the state's tables,
// so those lines are right only after the apply method has run. A number out of range prints
// nothing and still returns true.
bool EcfState::RenderProgramTaxRate(CommandRecord* record) {
  const u8* p = RecordByte(record, 14);
  const char kind = IsOddParameter(*RecordByte(record, 18)) ? 'S' : 'T';
  PrintToDocument("PROGRAMADO TOTALIZADOR %c%c%c,%c%c%%\n\n", kind, p[0], p[1], p[2], p[3]);
  return true;
}

bool EcfState::RenderProgramTaxRateKinds(CommandRecord* /*record*/) {
  const u8 count = taxRateCount < kTaxRateSlots ? taxRateCount : static_cast<u8>(kTaxRateSlots);
  // The first pass prints the rates with issqn 0 as T, the second the others as S, each pass on
  // its own line even when empty. A stored 700 with issqn 0 prints as T07,00%.
  for (u8 pass = 0; pass < 2; ++pass) {
    for (u8 i = 0; i < count; ++i) {
      if ((taxRates[i].issqn != 0 ? 1 : 0) != pass) continue;
      PrintToDocument("%c%.2d,%.2d%% ", pass == 0 ? 'T' : 'S', taxRates[i].rate / 100,
                      taxRates[i].rate % 100);
    }
    PrintToDocument("\n");
  }
  PrintToDocument("\n");
  return true;
}

bool EcfState::RenderProgramNonFiscalTotalizer(CommandRecord* record) {
  const u8 n = ParseTwoDigits(RecordText(record, 14));
  if (n == 0 || n > kNonFiscalTotalizers) return true;
  // The precision stops the print at the 19 bytes of the slot, which need not end in a zero.
  PrintToDocument("PROGRAMADO TOTALIZADOR %c%c - %.19s\n\n", *RecordByte(record, 14),
                  *RecordByte(record, 15), nonFiscalTotalizerNames[n - 1]);
  return true;
}

bool EcfState::RenderProgramManagementReportName(CommandRecord* record) {
  const u8 n = ParseTwoDigits(RecordText(record, 14));
  if (n < 2 || n > kManagementReportSlots) return true;
  PrintToDocument("PROGRAMADO RELAT\xE0RIO %c%c - %.17s\n\n", *RecordByte(record, 14),
                  *RecordByte(record, 15), managementReportNames[n - 1]);
  return true;
}
