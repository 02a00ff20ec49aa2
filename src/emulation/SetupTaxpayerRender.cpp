// What the taxpayer-data commands print (validate and apply:
// SetupTaxpayer.cpp). Texts are code-page-850 bytes.
#include "emulation/SetupCommon.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"
#include "state/EcfState.h"

namespace {

// The lines of a change of user, from the given fields.
void PrintUserLines(const char* cnpj, const char* ie, const char* im, const char* uf,
                    const char* codeWord, u8 kind) {
  PrintToDocument("ALTERA\x80\xC7O DE USU\xB5RIO\n");
  // The precision stops the output after 20 bytes even when the field holds no terminating zero; a
  // shorter text ends at its zero.
  PrintToDocument("CNPJ:%.20s\n", cnpj);
  PrintToDocument("IE:  %.20s\n", ie);
  PrintToDocument("IM:  %.20s\n", im);
  PrintToDocument("UF:  %.2s\n", uf);
  PrintToDocument("Codifica\x87\xC6o GT:%.10s\n", codeWord);
  // Every value other than 'B', zero included, is reported as a fiscal coupon printer.
  PrintToDocument(kind == 'B' ? "Emite BILHETE DE PASSAGEM\n" : "Emite CUPOM FISCAL\n");
}

void PrintStateUserLines(const EcfIdentification& id) {
  PrintUserLines(id.cnpj, id.ie, id.im, id.taxpayerUf, id.codeWord, id.printerKind);
}

}  // namespace

bool EcfState::RenderProgramCurrencySymbol(CommandRecord* /*record*/) {
  // The symbol is two characters and the '$' is fixed text, so a blank followed by 'R' prints as "
  // R$".
  PrintToDocument("ALTERA\x80\xC7O DA MOEDA %c%c$\n\n", identification.currencySymbol[0],
                  identification.currencySymbol[1]);
  return true;
}

bool EcfState::RenderProgramEcfAndStoreNumber(CommandRecord* /*record*/) {
  // The precision pads with zeros: ECF 7 and store 12 print as 007 and 0012.
  PrintToDocument("Programado ECF:%.3d e LOJA:%.4d\n", static_cast<int>(ecfNumber),
                  static_cast<int>(storeNumber));
  return true;
}

bool EcfState::RenderProgramApplicationId(CommandRecord* /*record*/) {
  PrintToDocument("Identifica\x87\xC6o do aplicativo:\n");
  // Line feeds inside the text are dropped, so "AB", a line feed and "CD" print as ABCD on one
  // line.
  for (char c : applicationText) {
    if (c != '\n') PrintToDocument("%c", c);
  }
  PrintLineFeeds(8);
  return true;
}

bool EcfState::RenderProgramUserData(CommandRecord* record) {
  PrintStateUserLines(identification);
  // Only these two record lengths add the currency and decimals lines. Their values come from the
  // state, not from the record, so the state must already hold the new data.
  if (record->length == 88 || record->length == 110) {
    PrintToDocument("MOEDA:  %.2s\n", identification.currencySymbol);
    PrintToDocument("CASAS DECIMAIS NA QUANTIDADE E VALOR UNIT\xB5RIO: %.2d\n",
                    static_cast<int>(unitDecimals));
  }
  return true;
}

bool EcfState::RenderProgramUserDataAtInterventionExit(CommandRecord* /*record*/) {
  // Prints the pending data instead of identification, because the change takes effect only on
  // leaving intervention, as the closing text says.
  const PendingUserData& p = g_PendingUserData;
  PrintCentered("DADOS DE USU\xB5RIO", '*', 48);
  PrintCentered("A SEREM GRAVADOS NA MF", '*', 48);
  // The literal is split because D and A are hex digits and would otherwise be read as part of the
  // \xD6 escape.
  PrintCentered("NA SA\xD6" "DA DE INTERVEN\x80\xC7O", '*', 48);
  PrintUserLines(p.cnpj, p.ie, p.im, p.uf, p.codeWord, p.printerKind);
  PrintToDocument("MOEDA:  %.2s\n", p.currency);
  PrintToDocument("Esta Opera\x87\xC6o ir\xA0: ");
  PrintToDocument(p.keepGrandTotal ? "MANTER O VALOR DO GRANDE TOTAL\n" : "ZERAR O VALOR DO GRANDE TOTAL\n");
  PrintToDocument("\n\n");
  PrintCentered("ESTE COMANDO SER\xB5 EFETIVADO AUTOMATICAMENTE", ' ', 48);
  PrintCentered("NA SA\xD6" "DA DE INTERVEN\x80\xC7O T\x90" "CNICA", ' ', 48);
  PrintCentered("PARA CANCELAR ESTA CONFIGURA\x80\xC7O, UTILIZE O ", ' ', 48);
  PrintCentered("COMANDO DE CANCELAMENTO DA PROGRAMA\x80\xC7O ", ' ', 48);
  PrintCentered("DE USU\xB5RIO ANTES DA SA\xD6" "DA DE ", ' ', 48);
  PrintCentered("INTERVEN\x80\xC7O  T\x90" "CNICA", ' ', 48);
  PrintLineFeeds(10);
  return true;
}

// Prints the notice only; g_PendingUserData is not changed here.
bool EcfState::RenderCancelUserDataProgramming(CommandRecord* /*record*/) {
  PrintCentered("DADOS DE ALTERA\x80\xC7O DE USU\xB5RIO", '*', 48);
  PrintCentered("CANCELADOS", '*', 48);
  PrintLineFeeds(6);
  return true;
}

bool EcfState::RenderUserDataRecorded(CommandRecord* /*record*/) {
  PrintStateUserLines(identification);
  // Printed whatever the record length, unlike in RenderProgramUserData, and without the decimals
  // line.
  PrintToDocument("MOEDA:  %.2s\n", identification.currencySymbol);
  return true;
}
