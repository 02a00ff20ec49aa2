// The block of counters and totals that the Z reduction and every X reading
// print (EcfState::PrintCountersAndTotals), and the renders of those
// documents: 0x05 (the Z reduction), 0x06 (the X reading) and the readings
// on entering and leaving technical intervention (0xB5, 0xB6).
//
// The block, in order: the counters; the grand total and the day's gross;
// cancellations, discounts and the ISSQN total; the separator; the ICMS
// sales and the surcharges; the ICMS and ISSQN sections with a line per
// programmed rate (base and tax); the ISSQN-free totals; the non-fiscal
// totalizers and their adjustments; the management reports; the payment
// methods; the change, the vouchers not issued, the two durations, the Z
// reductions left and the detail-tape memory's serial number.
//
// With maskEmpty (the Z reduction) a day without sales prints asterisks in
// place of its zero fiscal amounts; the grand total is masked only when it
// is 0 itself. The X readings print zeros.
//
// Texts are code-page-850 bytes, e.g. 0x87 ç, 0xC6 ã, 0xE4 õ, 0xA1 í,
// 0x82 é, 0xA2 ó, 0xB5 Á, 0xD6 Í, 0x90 É, 0xA0 á, 0xA7 º, 0xC7 Ã, 0xE0 Ó,
// 0xA3 ú, 0x80 Ç. A hex escape is closed before a letter that is a hex digit
// ("Rein\xA1" "cio").
#include <cstring>

#include "emulation/DocumentHelpers.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"

namespace {

constexpr const char* kMasked17 = "**.***.***.***,**";
constexpr const char* kMasked18 = "***.***.***.***,**";
constexpr const char* kMaskedGrandTotal = "*.***.***.***.***.***,**";
constexpr u16 kLowReductions = 61;

void PrintSeparator() { PrintToDocument("\x1B~\x1E"); }

// An amount of the fiscal part of the block: masked when the block masks
// and the value and the day's gross are both 0.
struct FiscalAmount {
  bool mask;
  const char* Text(const Int96& v, i16 width, AmountText& buffer) const {
    if (mask && v.IsZero()) return width >= 18 ? kMasked18 : kMasked17;
    buffer = AmountText(v, '.', width);
    return buffer.c_str();
  }
};

void PrintAmountLine(const char* format, const Int96& v, i16 width, const FiscalAmount& fiscal) {
  AmountText buffer(Int96(0), '.', 0);
  PrintToDocument(format, fiscal.Text(v, width, buffer));
}

void PrintPlainAmountLine(const char* format, const Int96& v, i16 width) {
  PrintToDocument(format, AmountText(v, '.', width).c_str());
}

// One tax section (ICMS: issqn 0, letter 'T'; ISSQN: issqn 1, letter 'S').
void PrintTaxSection(const EcfState& s, u8 issqn, const FiscalAmount& fiscal) {
  const char* currency = s.identification.currencySymbol;
  PrintCentered(issqn ? "ISSQN" : "ICMS", ' ', 48);
  PrintToDocument("Totalizador Base C\xA0lculo(%c%c$)       Imposto(%c%c$)\n", currency[0], currency[1],
                  currency[0], currency[1]);
  const char letter = issqn ? 'S' : 'T';
  const bool numbered = receipt::DumpHasConv2907();
  const u8 count = s.taxRateCount < kTaxRateSlots ? s.taxRateCount : static_cast<u8>(kTaxRateSlots);
  Int96 baseSum(0);
  Int96 taxSum(0);
  for (u8 i = 0; i < count; ++i) {
    if ((s.taxRates[i].issqn != 0) != (issqn != 0)) continue;
    const Int96 base = s.dayFiscalTotals.partial[i];
    const Int96 tax = base.MultiplyDecimal(Int96(s.taxRates[i].rate));
    baseSum += base;
    taxSum += tax;
    const AmountText rate(Int96(s.taxRates[i].rate), '%', 6);
    if (numbered) {
      PrintToDocument("%.2d%c%s  ", i + 1, letter, rate.c_str());
    } else {
      PrintToDocument("%c%s    ", letter, rate.c_str());
    }
    AmountText a(Int96(0), '.', 0);
    AmountText b(Int96(0), '.', 0);
    PrintToDocument(" %s  ", fiscal.Text(base, 17, a));
    PrintToDocument("%s\n", fiscal.Text(tax, 17, b));
  }
  PrintSeparator();
  AmountText a(Int96(0), '.', 0);
  AmountText b(Int96(0), '.', 0);
  PrintToDocument(issqn ? "Total ISSQN:%s  " : "Total ICMS: %s  ", fiscal.Text(baseSum, 17, a));
  PrintToDocument("%s\n", fiscal.Text(taxSum, 17, b));
}

void PrintUntaxedHead(const EcfState& s) {
  const char* currency = s.identification.currencySymbol;
  PrintToDocument("N\xC6o Tributados             Valor Acumulado(%c%c$)\n", currency[0], currency[1]);
}

}  // namespace

void EcfState::PrintCountersAndTotals(CommandRecord* record, bool maskEmpty) const {
  const TotalizerBlock& day = dayFiscalTotals;
  const bool noSales = day.gross.IsZero();
  const FiscalAmount fiscal{maskEmpty && noSales};
  const char* currency = identification.currencySymbol;

  PrintCentered("CONTADORES", ' ', 48);
  PrintToDocument("Geral de Opera\x87\xC6o N\xC6o-Fiscal:             %06lu\n", static_cast<unsigned long>(gnf));
  PrintToDocument("Contador de Rein\xA1" "cio de Opera\x87\xC6o:            %03u\n", static_cast<unsigned>(cro));
  PrintToDocument("Contador de Redu\x87\xE4" "es Z:                     %04u\n", static_cast<unsigned>(crz));
  PrintToDocument("Contador de Cupom Fiscal:                 %06lu\n", static_cast<unsigned long>(ccf));
  PrintToDocument("Contador de Fita-Detalhe:                 %06lu\n", static_cast<unsigned long>(cfd));
  PrintToDocument("Comprovante de Cr\x82" "dito ou D\x82" "bito:           %04u\n", static_cast<unsigned>(cdc));
  PrintToDocument("Geral de Relat\xA2rio Gerencial:             %06lu\n", static_cast<unsigned long>(grg));
  PrintToDocument("Geral Oper. N\xC6o-Fiscal Canc.:               %04u\n",
                  static_cast<unsigned>(nonFiscalCancelCount));
  PrintToDocument("Cupom Fiscal Cancelado:                     %04u\n", static_cast<unsigned>(cfc));

  PrintCentered("TOTALIZADORES", ' ', 48);
  if (maskEmpty && grandTotal.IsZero()) {
    PrintToDocument("TOTALIZADOR GERAL:      %s\n", kMaskedGrandTotal);
  } else {
    PrintPlainAmountLine("TOTALIZADOR GERAL:      %s\n", grandTotal, 24);
  }
  if (maskEmpty && noSales) {
    PrintToDocument("VENDA BRUTA DI\xB5RIA:           ***.***.***.***,**\n");
  } else {
    PrintPlainAmountLine("VENDA BRUTA DI\xB5RIA:           %s\n", day.gross, 18);
  }
  PrintAmountLine("CANCELAMENTO ICMS:             %s\n", day.canT, 17, fiscal);
  PrintAmountLine("DESCONTO ICMS:                 %s\n", day.dt, 17, fiscal);
  PrintAmountLine("Total de ISSQN:               %s\n", GetIssqnSalesTotal(), 18, fiscal);
  PrintAmountLine("CANCELAMENTO ISSQN:            %s\n", day.canS, 17, fiscal);
  PrintAmountLine("DESCONTO ISSQN:                %s\n", day.ds, 17, fiscal);
  PrintSeparator();
  PrintAmountLine("VENDA L\xD6QUIDA:                %s\n", GetIcmsSalesTotal(), 18, fiscal);
  PrintAmountLine("ACR\x90SCIMO ICMS:                %s\n", day.at, 17, fiscal);
  PrintAmountLine("ACR\x90SCIMO ISSQN:               %s\n", day.as, 17, fiscal);

  PrintTaxSection(*this, 0, fiscal);
  PrintUntaxedHead(*this);
  PrintAmountLine("F1 =                           %s\n", day.partial[kTotalizerF], 17, fiscal);
  PrintAmountLine("I1 =                           %s\n", day.partial[kTotalizerI], 17, fiscal);
  PrintAmountLine("N1 =                           %s\n", day.partial[kTotalizerN], 17, fiscal);
  PrintTaxSection(*this, 1, fiscal);
  PrintUntaxedHead(*this);
  PrintAmountLine("FS1 =                          %s\n", day.partial[kTotalizerFS], 17, fiscal);
  PrintAmountLine("IS1 =                          %s\n", day.partial[kTotalizerIS], 17, fiscal);
  PrintAmountLine("NS1 =                          %s\n", day.partial[kTotalizerNS], 17, fiscal);

  const TotalizerBlockWide& nonFiscal = dayNonFiscalTotals;
  PrintCentered("TOTALIZADORES N\xC7O FISCAIS", ' ', 48);
  PrintToDocument("N\xA7 Opera\x87\xC6o             CON Valor Acumulado(%c%c$)\n", currency[0], currency[1]);
  Int96 sum(0);
  for (u16 i = 0; i < kNonFiscalTotalizers; ++i) {
    if (nonFiscalTotalizerNames[i][0] == 0) continue;
    PrintToDocument("%.2d %.19s: %.4d   %s\n", i + 1, nonFiscalTotalizerNames[i], conCounts[i],
                    AmountText(nonFiscal.total[i], '.', 17).c_str());
    sum += nonFiscal.total[i];
  }
  PrintToDocument("29 Sangria            : %.4d   %s\n", conCounts[28],
                  AmountText(nonFiscal.sangria, '.', 17).c_str());
  PrintToDocument("30 Suprimento         : %.4d   %s\n", conCounts[29],
                  AmountText(nonFiscal.suprimento, '.', 17).c_str());
  sum += nonFiscal.sangria;
  sum += nonFiscal.suprimento;
  PrintSeparator();
  PrintPlainAmountLine("Total Oper N\xC6o-Fiscais         %s\n", sum, 17);
  PrintPlainAmountLine("ACRE N\xC7O-FISC                  %s\n", nonFiscal.surcharges, 17);
  PrintPlainAmountLine("DESC N\xC7O-FISC                  %s\n", nonFiscal.discounts, 17);
  PrintPlainAmountLine("CANC N\xC7O-FISC                  %s\n", nonFiscal.cancellations, 17);

  PrintCentered("RELAT\xE0RIO GERENCIAL", ' ', 48);
  PrintToDocument("N\xA7 Relat\xA2rio                                CER\n");
  for (u16 i = 0; i < kManagementReportSlots; ++i) {
    if (managementReportNames[i][0] == 0) continue;
    PrintToDocument("%.2d %.17s                        %.4d\n", i + 1, managementReportNames[i], cerCounts[i]);
  }

  PrintCentered("MEIOS DE PAGAMENTO", ' ', 48);
  PrintToDocument("N\xA7   Meio Pagamento        Valor Acumulado (%c%c$)\n", currency[0], currency[1]);
  for (u16 i = 0; i < kPaymentMethodSlots; ++i) {
    const PaymentMethodEntry& method = paymentMethods[i];
    if (method.name[0] == 0) continue;
    PrintToDocument(method.linked ? "%.2d    %.16s (V)%s\n" : "%.2d    %.16s    %s\n", i + 1, method.name,
                    AmountText(dayPaymentTotals.methodTotal[i], '.', 22).c_str());
  }
  if (!dayPaymentTotals.change.IsZero()) {
    PrintPlainAmountLine("TROCO      %s\n", dayPaymentTotals.change, 37);
  }
  PrintToDocument("Comprovante N\xC6o Emitido:                    %.4d\n", ccdNotIssuedCount);
  PrintToDocument("Tempo Emitindo Doc. Fiscal:");
  PrintDuration(fiscalDocumentSeconds, 27);
  PrintToDocument("\n");
  PrintToDocument("Tempo Operacional:");
  PrintDuration(GetOperationalTime(record), 18);
  PrintToDocument("\n");
  const u16 remaining = identification.GetRemainingReductions();
  PrintToDocument("Qtd. Redu\x87\xE4" "es Restantes:                    %.4d\n", remaining);
  PrintToDocument("N\xA3mero s\x82rie MFD:%.20s\n", identification.mfdSerialNumber);
  if (remaining < kLowReductions) PrintToDocument("MEM\xE0RIA EM ESGOTAMENTO - INFORMAR AO CREDENCIADO\n");
}

// X readings ------------------------------------------------------------------------

namespace {

void PrintReadingHead(const EcfState& s, const CommandRecord* record) {
  s.PrintHeader(record, "LEITURA X", s.coo, -1, -1, -1, -1, -1, nullptr, nullptr, nullptr);
}

}  // namespace

bool EcfState::RenderXReading(CommandRecord* record) {
  PrintReadingHead(*this, record);
  PrintCountersAndTotals(record, false);
  PrintFooter(record, true);
  return true;
}

bool EcfState::RenderInterventionEntryReading(CommandRecord* record) {
  if (interventionNoReading) {
    PrintCenteredExpanded("ENTRADA EM INTERVEN\x80\xC7O", '*', 48);
    char now[PackedDateTime::kTextSize];
    PackedDateTime::Now().Format(now);
    PrintToDocument("%s%c\n\n\n", now, daylightSaving);
    return true;
  }
  PrintReadingHead(*this, record);
  PrintCenteredExpanded("ENTRADA EM INTERVEN\x80\xC7O", '*', 48);
  PrintCountersAndTotals(record, false);
  PrintFooter(record, true);
  return true;
}

bool EcfState::RenderInterventionExitReading(CommandRecord* record) {
  PrintReadingHead(*this, record);
  PrintCenteredExpanded("SA\xD6" "DA DE INTERVEN\x80\xC7O", '*', 48);
  PrintCountersAndTotals(record, false);
  PrintFooter(record, true);
  return true;
}

// The Z reduction -------------------------------------------------------------------
// The render clears the day in every replay mode (in mode 1 the apply has
// cleared it already): the figures it has just printed are the day's last.

bool EcfState::RenderZReduction(CommandRecord* record) {
  if (record->length == 36) {
    char when[PackedDateTime::kTextSize];
    PackedDateTime(record->time).Format(when);
    PrintToDocument("Alterado Data e Hora: %s%c\n\n", when, daylightSaving);
  }
  if (replayMode != 1) {
    PrintHeader(record, "REDU\x80\xC7O Z", coo, -1, -1, -1, -1, -1, nullptr, nullptr, nullptr);
    if (dayStart.value != 0) {
      char day[PackedDateTime::kTextSize];
      PackedDateTime(dayStart).Format(day);
      PrintToDocument("MOVIMENTO DO DIA: %.10s\n", day);
    }
    if (dayFiscalTotals.gross.IsZero()) PrintCenteredExpanded("SEM MOVIMENTO FISCAL", ' ', 48);
    PrintCountersAndTotals(record, true);
    PrintFooter(record, true);
  }
  ClearDay(record->documentTime);
  return true;
}
