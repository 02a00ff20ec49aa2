// Opening a fiscal receipt: command 0x00 on an ordinary printer and '%', the
// passenger ticket ("BILHETE DE PASSAGEM"), on a passenger-ticket printer.
//
// Command 0x00 (length 2 to 141; record bytes):
//   14..42 consumer identification (29), 43..72 name (30), 73..152 address
//   (up to 80, zero-terminated).
// Command '%' (length 262 to 404):
//   17..56 origin, 57..96 destination, 97..256 route (39 printed),
//   257..268 trip date and time DDMMYYhhmmss or 12 blanks, 269..270 seat,
//   271..273 platform, 274 trip type '0'..'8' (from length 263), 275..276
//   destination UF (from length 265), 277.. the consumer fields of 0x00.
//
// Apply opens the receipt: COO and CCF advance, the receipt's areas, the
// scratch area, the pending adjustments and the item log start empty.
#include <cstring>

#include "state/Counters.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "emulation/ReceiptCommon.h"
#include "format/CommandRecord.h"
#include "format/DocumentText.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"

using namespace receipt;

namespace {

// Opens a fiscal receipt in three stages per command: validation returns 0 or a refusal code,
// apply changes the state, and render prints the header from the record and the updated state. The
// printer's kind decides which command is accepted, so an ordinary printer refuses '%' and a
// ticket printer refuses 0x00. The ticket's apply runs the ordinary one and then keeps a copy of
// the command in the scratch area. Rendering relies on apply having run first, because it prints
// the COO and CCF that apply advanced.
constexpr u16 kOpenMaxLength = 141;
constexpr u16 kConsumerId = 14;
constexpr u16 kConsumerName = 43;
constexpr u16 kConsumerAddress = 73;
// Parameters start at record byte 14 and a length of 2 means none, so a command of length L ends
// at byte L + 11: 141 gives 152 here, and 404 gives 415 for the ticket.
constexpr u16 kOpenLastByte = 152;

constexpr u16 kTicketMinLength = 262;
constexpr u16 kTicketMaxLength = 404;
constexpr u16 kTicketOrigin = 17;
constexpr u16 kTicketDestination = 57;
constexpr u16 kTicketRoute = 97;
constexpr u16 kTicketTripTime = 257;
constexpr u16 kTicketSeat = 269;
constexpr u16 kTicketPlatform = 271;
constexpr u16 kTicketTripType = 274;
constexpr u16 kTicketDestinationUf = 275;
constexpr u16 kTicketConsumerId = 277;
constexpr u16 kTicketConsumerName = 306;
constexpr u16 kTicketConsumerAddress = 336;
constexpr u16 kTicketLastByte = 415;

// Both ends are inclusive. Only values below 32 count, so accented characters above 127 pass.
bool HasControlByte(const CommandRecord* record, u16 first, u16 last) {
  for (u16 n = first; n <= last; ++n) {
    if (*Param(record, n) < 32) return true;
  }
  return false;
}

bool AllBytesAre(const CommandRecord* record, u16 first, u16 count, bool (*test)(u8)) {
  for (u16 i = 0; i < count; ++i) {
    if (!test(*Param(record, static_cast<u16>(first + i)))) return false;
  }
  return true;
}

struct TripMode {
  const char* mode;
  const char* scope;
};

// The digit encodes two choices: its remainder by 3 picks the mode and its quotient the scope. '4'
// gives 4 % 3 = 1 and 4 / 3 = 1, "ferroviário" and "interestadual". Anything outside '0'..'8'
// falls back to the first of each.
TripMode TripModeOf(u8 type) {
  // The third literal is split because the 'a' after \x81 is a hexadecimal digit and would be read
  // as part of the escape.
  static const char* const kModes[3] = {"rodovi\xA0rio", "ferrovi\xA0rio", "aq\x81" "avi\xA0rio"};
  static const char* const kScopes[3] = {"intermunicipal ", "interestadual ", "internacional "};
  if (type < '0' || type > '8') return {kModes[0], kScopes[0]};
  const int t = type - '0';
  return {kModes[t % 3], kScopes[t / 3]};
}

bool IsDigitByte(u8 c) { return c >= '0' && c <= '9'; }
bool IsBlankByte(u8 c) { return c == ' '; }

}  // namespace

// 0x00 --------------------------------------------------------------------------

u32 EcfState::ValidateOpenFiscalReceipt(CommandRecord* record) {
  if (identification.IsBilhetePassagem()) return 94;
  if (const u32 common = ValidateCommandCommon(record); common != 0) return common;
  if (fiscalReceiptOpen) return 7;
  if (record->length > kOpenMaxLength) return 3;
  // No identification: the command counts as having no parameters.
  if (*Param(record, kConsumerId) == 0) record->length = 2;
  // This must follow the shortening above: a command reduced to length 2 has no parameters left to
  // check, whatever bytes come after the consumer field.
  if (record->length > 2 && !IsPrintableText(Param(record, kFirstParameter), ParamCount(record))) return 97;
  return 0;
}

bool EcfState::ApplyOpenFiscalReceipt(CommandRecord* record) {
  // Both counters advance before anything copies them, so receiptCoo and the day's first and last
  // COO hold this receipt's own number.
  IncrementSixDigitCounter(coo);
  IncrementSixDigitCounter(ccf);
  fiscalReceiptOpen = 1;
  documentsSinceZ = 1;
  std::memset(reinterpret_cast<u8*>(this) + kFiscalReceiptAreaOffset, 0, kFiscalReceiptAreaSize);
  std::memset(reinterpret_cast<u8*>(this) + kNonFiscalReceiptAreaOffset, 0, kNonFiscalReceiptAreaSize);
  std::memset(static_cast<void*>(&receiptPaymentTotals), 0, sizeof receiptPaymentTotals);
  std::memset(g_ReceiptScratch, 0, sizeof g_ReceiptScratch);
  receiptCoo = coo;
  SetDayStartIfUnset(record->time);
  fiscalDocumentStart = record->time;
  ResetPendingAdjustments(*this);
  discountAfterSurcharge = 0;
  surchargeAfterDiscount = 0;
  subtotalSurchargePercent = Int96(0);
  subtotalDiscountPercent = Int96(0);
  std::memset(receiptTotalizerUsed, 0, sizeof receiptTotalizerUsed);
  // A firstCoo of 0 means that no document has been recorded for the day yet. The grand total is
  // captured here, before this receipt has any items, and later receipts move only lastCoo.
  if (dayFirstDocument.firstCoo == 0) {
    dayFirstDocument.firstCoo = coo;
    dayFirstDocument.grandTotal = grandTotal;
  }
  dayFirstDocument.lastCoo = coo;
  subtotalUnadjusted = 0;
  g_ReceiptItemLog.Clear();
  if (replayMode == 0) SetGuardWords();
  return true;
}

bool EcfState::RenderOpenFiscalReceipt(CommandRecord* record) {
  ZeroRecordTail(record, kOpenLastByte);
  CleanConsumerFields(record, kConsumerId, kConsumerName, kConsumerAddress);
  const ConsumerTexts consumer(record, kConsumerId, kConsumerName, kConsumerAddress);
  PrintHeaderCcf(record, "CUPOM FISCAL", coo, static_cast<i32>(ccf), consumer.id, consumer.name,
                 consumer.address);
  const char c0 = CurrencyChar(*this, 0);
  const char c1 = CurrencyChar(*this, 1);
  if (compactItemLines) {
    // The zero goes out through PutChar because a zero inside a string literal would end the text
    // there.
    DocumentText()
        .Put("\x1B\x0F\x1B \x01" "ITEM C\xE0" "DIGO DESCRI\x80\xC7O QTD.UN.VL UNIT(")
        .PutChar(c0)
        .PutChar(c1)
        .Put("$) ST VL ITEM(")
        .PutChar(c0)
        .PutChar(c1)
        .Put("$)\x1BH\x1B ")
        .PutChar(0)
        .Put("\n")
        .Print();
  } else {
    PrintText("ITEM   C\xE0" "DIGO             DESCRI\x80\xC7O\n");
    DocumentText()
        .Put("QTD UN. VL UNIT(")
        .PutChar(c0)
        .PutChar(c1)
        .Put("$)      ST        VL ITEM(")
        .PutChar(c0)
        .PutChar(c1)
        .Put("$)\n")
        .Print();
  }
  PrintCentered("", '-', 48);
  return true;
}

// '%' ---------------------------------------------------------------------------

u32 EcfState::ValidateOpenPassengerTicket(CommandRecord* record) {
  if (!identification.IsBilhetePassagem()) return 95;
  if (const u32 common = ValidateCommandCommon(record); common != 0) return common;
  const u16 length = record->length;
  if (length < kTicketMinLength || length > kTicketMaxLength) return 3;
  // Origin, destination and route are adjacent, so one pass over bytes 17 to 256 covers all three.
  if (HasControlByte(record, kTicketOrigin, kTicketRoute + 159)) return 97;
  // The trip time must be wholly digits or wholly blanks. A date followed by a blank time
  // satisfies neither test and returns 98.
  if (!AllBytesAre(record, kTicketTripTime, 12, IsDigitByte) &&
      !AllBytesAre(record, kTicketTripTime, 12, IsBlankByte)) {
    return 98;
  }
  if (HasControlByte(record, kTicketSeat, kTicketPlatform + 2)) return 97;
  if (length == 265 && HasControlByte(record, kTicketDestinationUf, kTicketDestinationUf + 1)) return 163;
  const u8 trip = *Param(record, kTicketTripType);
  if ((length == 263 || length == 265) && (trip < '0' || trip > '8')) return 99;
  // From this length the trip's scope must agree with the destination UF. The same UF as the
  // taxpayer's refuses '3'..'5' (interestadual), a different one refuses '0'..'2'
  // (intermunicipal), and '6'..'8' passes with either.
  if (length >= 264) {
    const bool sameUf = std::memcmp(Param(record, kTicketDestinationUf), identification.taxpayerUf, 2) == 0;
    if (sameUf && trip >= '3' && trip <= '5') return 164;
    if (!sameUf && trip < '3') return 164;
  }
  // Length 263 ends at the trip type, so there is no UF to compare with and only the
  // intermunicipal types '0'..'2' are accepted.
  if (length == 263 && trip >= '3') return 164;
  return 0;
}

bool EcfState::ApplyOpenPassengerTicket(CommandRecord* record) {
  discountAfterSurcharge = 0;
  surchargeAfterDiscount = 0;
  std::memset(receiptTotalizerUsed, 0, sizeof receiptTotalizerUsed);
  // This has to come before the copy below, because it zeroes g_ReceiptScratch and would wipe the
  // saved command.
  ApplyOpenFiscalReceipt(record);
  // The additional receipt reprints the route and the seat from this copy.
  std::memcpy(g_ReceiptScratch, record->command, CommandRecord::kCommandCapacity);
  return true;
}

bool EcfState::RenderOpenPassengerTicket(CommandRecord* record) {
  // At the maximum length the fields already reach byte 415, so there is no tail to clear.
  if (record->length < kTicketMaxLength) ZeroRecordTail(record, kTicketLastByte);
  CleanConsumerFields(record, kTicketConsumerId, kTicketConsumerName, kTicketConsumerAddress);
  const ConsumerTexts consumer(record, kTicketConsumerId, kTicketConsumerName, kTicketConsumerAddress);
  PrintHeaderCcf(record, "CUPOM FISCAL", coo, static_cast<i32>(ccf), consumer.id, consumer.name,
                 consumer.address);
  PrintCenteredExpanded("BILHETE DE PASSAGEM", ' ', 48);
  // A command of length 262 carries no trip type, and TripModeOf then supplies its fallback, the
  // same texts as for '0'.
  const TripMode trip = TripModeOf(*Param(record, kTicketTripType));
  PrintCentered(trip.mode, ' ', 48);
  PrintToDocument("%s", trip.scope);
  // The fields are fixed-width and carry no terminator, so the precision in each format is what
  // stops the read at the printed width.
  PrintToDocument("PERCURSO:%.39s\n", ParamText(record, kTicketRoute));
  PrintToDocument("ORIG:%.36s  UF:%.2s\n", ParamText(record, kTicketOrigin), identification.taxpayerUf);
  const u8* uf = Param(record, kTicketDestinationUf);
  // The command's own UF is printed only if it was given and differs. The test for a zero first
  // byte covers commands too short to hold one, which print the taxpayer's UF instead.
  if (std::memcmp(uf, identification.taxpayerUf, 2) != 0 && uf[0] != 0) {
    PrintToDocument("DEST:%.34s    UF:%.2s\n", ParamText(record, kTicketDestination),
                    reinterpret_cast<const char*>(uf));
  } else {
    PrintToDocument("DEST:%.34s    UF:%.2s\n", ParamText(record, kTicketDestination), identification.taxpayerUf);
  }
  PrintToDocument("PLATAFORMA:%.3s                     POLTRONA:", ParamText(record, kTicketPlatform));
  PrintToDocument("\x1BW1%.2s\x1BW0\n", ParamText(record, kTicketSeat));
  const char* t = ParamText(record, kTicketTripTime);
  // The twelve characters are cut into six pairs. A blank trip time therefore still prints the
  // line, with blanks between the separators.
  PrintToDocument("DATA: %.2s/%.2s/%.2s HORA: %.2s:%.2s:%.2s\n", t, t + 2, t + 4, t + 6, t + 8, t + 10);
  return true;
}
