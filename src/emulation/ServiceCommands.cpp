// The service commands, the information queries and the minor rows of the
// programming group: the download-mode service command '>' 'G' '4', the
// fiscal-memory image request 0x0B, the close of a linked document 0x15, the
// variable query 0x23 and the fixed queries (0x1A, 0x1B, 0x1D, 0x1E, 0x57,
// 0x5F, 0x7E), the voucher opening 0x42 (rewritten into the internal 0xB3),
// the code line 0x59 and the text for the next item '>' '4'; with them the
// reply channel and the module-wide flags and sinks of these commands.
//
// The queries answer through the reply channel and change nothing, except
// where noted at the handler (0x23 index 67 and 68 may set the record's
// result, index 84 leaves the status of its fiscal-memory read).
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "emulation/CommandTable.h"
#include "emulation/DocumentHelpers.h"
#include "emulation/ModuleObjects.h"
#include "fiscalmemory/EmulatedMf.h"
#include "fiscalmemory/MfRecords.h"
#include "mfd/MfdMemory.h"
#include "format/FieldHelpers.h"
#include "format/VirtualPrinter.h"
#include "platform/ModuleState.h"
#include "state/AmountHelpers.h"
#include "state/CommandReplayBuffer.h"
#include "state/Counters.h"

// Carries the kind of the last closed linked document from ApplyCloseLinkedDocument to
// RenderCloseLinkedDocument: 1 after a ccdOpen document, 0 after a management report. By rendering
// time both open flags are already cleared, so they can't tell the two apart.
u8 g_CcdCopyAllowed = 0;
u8 g_CcdFirstCopyCurrent = 0;

namespace {

// Both sinks start as null, with different fallbacks: replies are then dropped, while code lines
// go to stdout.
ReplySink g_ReplySink = nullptr;
CodeLineSink g_CodeLineSink = nullptr;

// Detaches both sinks as well as clearing the flags, so a host that resets the module has to set
// its sinks again afterwards.
void ResetServiceValues() {
  g_CcdCopyAllowed = 0;
  g_CcdFirstCopyCurrent = 0;
  g_ReplySink = nullptr;
  g_CodeLineSink = nullptr;
}

// The bool exists for its initializer, which registers the reset function during static
// initialization. Nothing reads the value, hence maybe_unused.
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetServiceValues);

// The kind tells the sink how to read the bytes. Kind 0 is taken by PutReplyPad for filler without
// data.
constexpr u8 kReplyText = 1;
constexpr u8 kReplyCounter = 2;
constexpr u8 kReplyDate = 3;
constexpr u8 kReplyAmount = 4;

constexpr u32 kReplyNoDocument = 101;
constexpr u32 kReplyTooManyCodeLines = 79;
constexpr u32 kReplyNotPrintable = 97;
constexpr u32 kReplyNoLetter = 117;
constexpr u32 kReplyNoMethod = 20;
constexpr u32 kReplyWrongText = 4;
constexpr u32 kReplyBlockDamaged = 143;

constexpr u8 kCodeLinesPerDocument = 5;
constexpr u16 kPendingItemTextMax = 200;
// Has to be at least sizeof(InternalCommandRecord), since this many bytes of the command are
// cleared before the voucher is copied over them.
constexpr u16 kVoucherRecordLength = 184;
constexpr u8 kVoucherCode = 0xB3;
// Both image sizes must stay multiples of the 4096-byte chunk in ApplyMfReadingRequest: 32768
// gives 8 chunks, 524288 gives 128.
constexpr u32 kMfImageShort = 32768;
constexpr u32 kMfImageWhole = 524288;
constexpr u8 kMfUserRecordKind = 12;
constexpr u8 kMfRestartRecordKind = 3;

}  // namespace

void SetReplySink(ReplySink sink) { g_ReplySink = sink; }

void SetCodeLineSink(CodeLineSink sink) { g_CodeLineSink = sink; }

// The bytes go out by length, not as a C string, so zeros inside the data survive. The caller's
// buffer may be on its stack, so a sink that needs the bytes later has to copy them before
// returning.
void EmitCodeLine(const u8* bytes, std::size_t length) {
  if (g_CodeLineSink != nullptr) {
    g_CodeLineSink(bytes, length);
    return;
  }
  std::fwrite(bytes, 1, length, stdout);
  std::fflush(stdout);
}

// The reply channel -------------------------------------------------------------

void EcfState::PutReply(u8 kind, const void* data, u16 length, u8 flag) const {
  // Without a sink the reply is lost silently and the query still succeeds. Many callers pass the
  // address of a local or a parameter, so the pointer holds for the duration of the call and no
  // longer.
  if (g_ReplySink != nullptr) g_ReplySink(kind, data, length, flag);
}

// The count is a number of filler bytes and the data pointer is null, so a sink has to check for
// kind 0 before it reads any data.
void EcfState::PutReplyPad(u16 count) const {
  if (g_ReplySink != nullptr) g_ReplySink(0, nullptr, count, 0);
}

// Builds the two bytes by hand, low byte first, so the order doesn't depend on the host: 0x1234
// goes out as 34 12.
void EcfState::PutReplyU16(u16 value) const {
  const u8 bytes[2] = {static_cast<u8>(value & 0xFF), static_cast<u8>(value >> 8)};
  PutReply(kReplyText, bytes, sizeof bytes, 0);
}

void EcfState::PrintLineEndG() const { PrintToDocument("G\n"); }

// '>' 'G' '4' ------------------------------------------------------------------------

u32 EcfState::ValidateServiceDownloadMode(CommandRecord* record) {
  if (g_MfAttached != 1) return kReplyRefused;
  // The length check has to come before the mode character is read, or a short record would be
  // judged on a byte it doesn't hold.
  if (!RecordHolds(record, 16, 1)) return kReplyRefused;
  const char mode = *RecordText(record, 16);
  return mode >= '0' && mode <= '3' ? kReplyAccepted : kReplyRefused;
}

// 0x0B -------------------------------------------------------------------------------

u32 EcfState::ValidateMfReadingRequest(CommandRecord* record) {
  // The length selects the text to compare. The command head takes two bytes, so length 5 leaves
  // room for exactly "MF2" and length 4 for "MF"; any other length is malformed.
  if (record->length == 5) return std::memcmp(RecordText(record, 14), "MF2", 3) == 0 ? 0 : kReplyWrongText;
  if (record->length == 4) return std::memcmp(RecordText(record, 14), "MF", 2) == 0 ? 0 : kReplyWrongText;
  return kReplyMalformed;
}

bool EcfState::ApplyMfReadingRequest(CommandRecord* record) {
  // Chooses the image by length alone and relies on ValidateMfReadingRequest having matched the
  // text already.
  const u32 total = record->length == 5 ? kMfImageWhole : kMfImageShort;
  u8 chunk[4096];
  // Each pass reads and sends a full chunk, with no shorter last one. A total that isn't a
  // multiple of 4096 would send bytes past the requested size.
  for (u32 offset = 0; offset < total; offset += sizeof chunk) {
    g_MfEmulationContext.mf.ReadStoredBytes(offset, chunk, sizeof chunk);
    PutReply(kReplyText, chunk, sizeof chunk, 0);
  }
  return true;
}

// 0x15 -------------------------------------------------------------------------------

u32 EcfState::ValidateCloseLinkedDocument(CommandRecord* /*record*/) {
  return (ccdOpen || managementReportOpen) ? kReplyAccepted : kReplyNoDocument;
}

bool EcfState::ApplyCloseLinkedDocument(CommandRecord* /*record*/) {
  // Clears the open flags and leaves the document kind in g_CcdCopyAllowed for the renderer. If
  // both flags were set, the second block would win and the flag would end as 0.
  if (ccdOpen) {
    g_CcdCopyAllowed = 1;
    ccdOpen = 0;
  }
  if (managementReportOpen) {
    g_CcdCopyAllowed = 0;
    managementReportOpen = 0;
  }
  return true;
}

bool EcfState::RenderCloseLinkedDocument(CommandRecord* record) {
  // GS 'F' 0xFF '0' with interval 0 ends the repeat text of the report.
  PrintToDocument("\x1D" "F\xFF" "0%c\n", 0);
  // ESC @ is the ESC/POS command that initializes the printer, so modes set by the document don't
  // carry over into the closing lines.
  PrintToDocument("\x1B" "@");
  // Depends on ApplyCloseLinkedDocument having run first. The notice and application line are
  // printed after a management report; a closed ccdOpen document goes straight to the footer.
  if (g_CcdCopyAllowed == 0) {
    PrintCentered("N\xC7O \x90 DOCUMENTO FISCAL", '-', 48);
    PrintApplicationLine();
  }
  PrintFooter(record, false);
  return true;
}

// 0x42 -------------------------------------------------------------------------------
// Rewritten into the internal voucher 0xB3 (layout in DocumentsVouchers.cpp).

u32 EcfState::ValidateOpenCreditDebitVoucher(CommandRecord* record) {
  // The common checks run on the 0x42 form as received; the rewritten record goes through
  // ValidateCommand at the end. Returns before the rewrite leave the command bytes as they were
  // here.
  const u32 common = ValidateCommandCommon(record);
  if (common != 0) return common;
  // The full long form takes 2 head bytes, 16 name, 14 amount, 6 COO, 29 id, 30 name and 80
  // address, 177 in all, so 178 is the first length that is too long.
  if (record->length >= 178) return kReplyMalformed;

  InternalCommandRecord voucher;
  // Zeroing first means the fields that the short form doesn't fill reach the voucher as zeros.
  std::memset(&voucher, 0, sizeof voucher);
  voucher.esc = record->command[0];
  voucher.code = kVoucherCode;
  char name[16];
  CopyRecordField(record, 14, name, sizeof name);
  const i16 method = FindPaymentMethod(name);
  // A negative result means no match. It has to be caught here because the method becomes a u8 and
  // later indexes methodTotal.
  if (method < 0) return kReplyNoMethod;
  voucher.payment.methodIndex = static_cast<u8>(method);

  // Up to 18 bytes there is just the head and the method name, so COO and amount come from the
  // document just issued. This requires the current COO to be that of the last receipt or
  // non-fiscal document; the receipt is preferred if both match. The amount is what was paid by
  // the named method.
  if (record->length < 19) {
    if (coo != receiptCoo && coo != nonFiscalCoo) return kReplyMalformed;
    voucher.payment.coo = receiptCoo == coo ? receiptCoo : nonFiscalCoo;
    voucher.payment.amount = receiptPaymentTotals.methodTotal[method];
  } else {
    // Long form: amount (14 digits) at byte 30, linked COO (6 digits) at 44.
    char amount[14];
    char linked[6];
    CopyRecordField(record, 30, amount, sizeof amount);
    CopyRecordField(record, 44, linked, sizeof linked);
    Int96 value(0);
    voucher.payment.amount = value.ParseDigitsTimes100(amount, sizeof amount);
    voucher.payment.coo = ParseDecimalDigitsU32(reinterpret_cast<const u8*>(linked), 6);
    // Head, name, amount and COO take 2 + 16 + 14 + 6 = 38 bytes, so 39 is the first length that
    // carries any consumer data.
    if (record->length >= 39) {
      // Consumer id (29), name (30), address (80) as far as the length reaches.
      u8* fields = reinterpret_cast<u8*>(&voucher) + 42;
      // The targets follow each other without gaps: the id at voucher offset 42, the name at 71
      // and the address at 101, ending before 181. Changing the internal record's layout means
      // changing these offsets.
      CopyRecordField(record, 50, reinterpret_cast<char*>(fields), 29);
      CopyRecordField(record, 79, reinterpret_cast<char*>(fields + 29), 30);
      CopyRecordField(record, 109, reinterpret_cast<char*>(fields + 59), 80);
    }
  }
  voucher.payment.secondAmount = voucher.payment.amount;

  // The old command may be wiped now because every field needed from it has been copied into the
  // local voucher. Clearing earlier would destroy the source of those copies.
  std::memset(record->command, 0, kVoucherRecordLength);
  std::memcpy(record->command, &voucher, sizeof voucher);
  // The new length must be in place before the call below, which validates the record in its 0xB3
  // form and supplies the final answer. The record stays rewritten even if that answer is a
  // refusal.
  record->length = kVoucherRecordLength;
  return ValidateCommand(record);
}

// 0x59 -------------------------------------------------------------------------------

u32 EcfState::ValidatePrintCodeLine(CommandRecord* record) {
  // Guards the read of command[2], the length byte.
  if (record->length < 3) return kReplyMalformed;
  const u8 n = record->command[2];
  // The 4 extra bytes are the two head bytes, the length byte and one byte after the data. With n
  // = 20 the record must be 24 long.
  if (record->length != n + 4) return kReplyMalformed;
  // The stored count matters only while codeLineCoo matches the current document. Five lines are
  // accepted per COO and the sixth is refused; under a new COO an old count of 5 is ignored.
  if (codeLineCoo == coo && codeLineCount >= kCodeLinesPerDocument) return kReplyTooManyCodeLines;
  return kReplyAccepted;
}

bool EcfState::ApplyPrintCodeLine(CommandRecord* /*record*/) {
  // The count is restarted on the first code line of a new document rather than when a document
  // opens. Going from COO 100 to 101, it drops to 0 here and becomes 1 below.
  if (codeLineCoo != coo) {
    codeLineCoo = coo;
    codeLineCount = 0;
  }
  ++codeLineCount;
  return true;
}

bool EcfState::RenderPrintCodeLine(CommandRecord* record) {
  // The literals are split because a hex escape takes in every hex digit that follows: joined,
  // "\x1D" would swallow the F and "\xFF" the 2.
  PrintToDocument("\x1D" "F\xFF" "2");
  // The length byte, the data and the byte after them, as far as the record
  // holds them, then a line feed.
  const u16 length = CommandLength(record);
  // For n = 20 this is 22 bytes: the length byte, 20 data bytes and the one after. If the record
  // held just 10 bytes, the count would be cut to 8, so the copy stays inside it.
  u16 count = static_cast<u16>(record->command[2] + 2);
  if (2u + count > length) count = length > 2 ? static_cast<u16>(length - 2) : 0;
  // One byte more than a whole command, which leaves room for the line feed after the longest
  // copy.
  u8 line[CommandRecord::kCommandCapacity + 1];
  std::memcpy(line, record->command + 2, count);
  line[count] = '\n';
  EmitCodeLine(line, static_cast<std::size_t>(count) + 1);
  return true;
}

// '>' '4' ----------------------------------------------------------------------------

namespace {

// The text of '>' '4': record bytes 15 .. 12 + length, clamped to the record.
u16 PendingTextLength(const CommandRecord* record) {
  // Three bytes precede the text. Without the comparison, a length below 3 would wrap to a huge
  // u16 count.
  const u16 length = CommandLength(record);
  return length > 3 ? static_cast<u16>(length - 3) : 0;
}

}  // namespace

u32 EcfState::ValidateSetPendingItemText(CommandRecord* record) {
  const u16 n = PendingTextLength(record);
  const u8* text = record->command + 3;
  if (!IsPrintableText(text, n)) return kReplyNotPrintable;
  // The text needs at least one byte from 'A' upwards, so "123,45" is refused while "7 UP" passes.
  // Bytes above 0x7F also count, as the text is read unsigned. An empty text can't be accepted,
  // because the loop never runs.
  for (u16 i = 0; i < n; ++i) {
    if (text[i] >= 'A') return kReplyAccepted;
  }
  return kReplyNoLetter;
}

bool EcfState::ApplySetPendingItemText(CommandRecord* record) {
  // Text beyond 200 bytes is cut without an error. The terminator may land at index 200, so
  // pendingItemText needs 201 bytes.
  u16 n = PendingTextLength(record);
  if (n > kPendingItemTextMax) n = kPendingItemTextMax;
  std::memcpy(pendingItemText, record->command + 3, n);
  pendingItemText[n] = '\0';
  return true;
}

// Fixed queries ------------------------------------------------------------------------

bool EcfState::ApplyReadTaxRates(CommandRecord* /*record*/) {
  PutReply(kReplyCounter, &taxRateCount, 1, 0);
  // Every slot of taxRates is sent, used or not; the count sent first tells the receiver how many
  // matter.
  for (const TaxRateEntry& rate : taxRates) PutReply(kReplyCounter, &rate.rate, 2, 0);
  return true;
}

bool EcfState::ApplyReadDayTotals(CommandRecord* /*record*/) {
  // The replies carry no labels, so their order is the format: tax partials, I, N, F, nine
  // non-fiscal totals, sangria, suprimento, grand total. Each amount is a whole 12-byte Int96.
  for (u8 i = 0; i < kTaxRateSlots; ++i) PutReply(kReplyAmount, &dayFiscalTotals.partial[i], 12, 0);
  for (u8 i : {kTotalizerI, kTotalizerN, kTotalizerF}) {
    PutReply(kReplyAmount, &dayFiscalTotals.partial[i], 12, 0);
  }
  for (u8 i = 0; i < 9; ++i) PutReply(kReplyAmount, &dayNonFiscalTotals.total[i], 12, 0);
  PutReply(kReplyAmount, &dayNonFiscalTotals.sangria, 12, 0);
  PutReply(kReplyAmount, &dayNonFiscalTotals.suprimento, 12, 0);
  PutReply(kReplyAmount, &grandTotal, 12, 0);
  return true;
}

bool EcfState::ApplyReadAllTotals(CommandRecord* /*record*/) {
  const TotalizerBlock& f = dayFiscalTotals;
  const TotalizerBlockWide& n = dayNonFiscalTotals;
  for (u8 i = 0; i < kTaxRateSlots; ++i) PutReply(kReplyAmount, &f.partial[i], 12, 0);
  for (u8 i : {kTotalizerI, kTotalizerN, kTotalizerF, kTotalizerIS, kTotalizerNS, kTotalizerFS}) {
    PutReply(kReplyAmount, &f.partial[i], 12, 0);
  }
  for (const Int96* v : {&f.dt, &f.at, &f.canT, &f.ds, &f.as, &f.canS}) PutReply(kReplyAmount, v, 12, 0);
  // Sends every non-fiscal total, where ApplyReadDayTotals stops at nine.
  for (const Int96& v : n.total) PutReply(kReplyAmount, &v, 12, 0);
  for (const Int96* v : {&n.sangria, &n.suprimento, &n.discounts, &n.surcharges, &n.cancellations}) {
    PutReply(kReplyAmount, v, 12, 0);
  }
  PutReply(kReplyAmount, &grandTotal, 12, 0);
  return true;
}

bool EcfState::ApplyReadSubtotal(CommandRecord* /*record*/) {
  Int96 subtotal = GetNetSale();
  // The discount or surcharge on the subtotal is added only once the subtotal has been issued;
  // before that the net sale is the answer.
  if (subtotalIssued) subtotal += SubtotalAdjustment{*this}.GetNetAdjustment();
  PutReply(kReplyAmount, &subtotal, 12, 0);
  return true;
}

bool EcfState::ApplyReadCoo(CommandRecord* /*record*/) {
  // Three bytes are enough for a six-digit COO, since 999999 is below 2^24. They are taken from
  // the start of the variable, which makes them the low bytes on a little-endian host.
  PutReply(kReplyCounter, &coo, 3, 0);
  return true;
}

bool EcfState::ApplyReadMfCounts(CommandRecord* /*record*/) {
  u16 counts[18] = {};
  g_MfEmulationContext.mf.CountRecords(counts);
  for (u16 count : counts) PutReplyU16(count);
  return true;
}

bool EcfState::ApplyReadMfCounters(CommandRecord* /*record*/) {
  // The good, damaged and written counts of the record area.
  u16 counts[18] = {};
  g_MfEmulationContext.mf.CountRecords(counts);
  for (int i = 6; i < 9; ++i) PutReplyU16(counts[i]);
  return true;
}

// 0x23 -------------------------------------------------------------------------------

u32 EcfState::ValidateReadVariable(CommandRecord* record) {
  // The three bytes are the two of the command head and the index that ApplyReadVariable reads
  // from command[2].
  return record->length == 3 ? kReplyAccepted : kReplyMalformed;
}

namespace {

// The reply helpers of the variable query. The length is the width of the
// printer's reply field; the data handed on always holds that many bytes: a
// counter is its low bytes (at most 4), a date or time the bytes DD MM YY
// hh mm ss (the first 3 for a date), an amount the low bytes of its Int96.
struct Replier {
  const EcfState& s;
  void Text(const void* data, u16 length) const { s.PutReply(kReplyText, data, length, 0); }
  void Counter(u32 value, u16 length) const {
    // Sends the leading bytes of the value as stored, low byte first on a little-endian host: 300
    // in a 2-byte field goes out as 2C 01.
    s.PutReply(kReplyCounter, &value, length < sizeof value ? length : sizeof value, 0);
  }
  void Date(EcfTime value, u16 length) const {
    const PackedDateTime t(value);
    // The parts are plain binary numbers, not BCD or text, and the year keeps two digits, so 2024
    // becomes 24.
    const u8 bytes[6] = {t.day, t.month, static_cast<u8>(t.year % 100), t.hour, t.minute, t.second};
    s.PutReply(kReplyDate, bytes, length < sizeof bytes ? length : sizeof bytes, 0);
  }
  void Amount(const Int96& value, u16 length) const {
    s.PutReply(kReplyAmount, &value, length < sizeof value ? length : sizeof value, 0);
  }
  void Byte(u8 value) const { s.PutReply(kReplyText, &value, 1, 0); }
  void Pad(u16 count) const { s.PutReplyPad(count); }
};

u8 MinutesOf(u32 seconds) { return static_cast<u8>(seconds / 60); }

}  // namespace

bool EcfState::ApplyReadVariable(CommandRecord* record) {
  const Replier r{*this};
  const EcfIdentification& id = identification;
  const u8 index = record->command[2];
  // Cases are grouped by reply type, not by number. Each width is part of the reply format, and
  // some values are offered at two widths, such as the serial number at 15 bytes for index 0 and
  // 20 for index 40.
  switch (index) {
    case 0: r.Text(id.serialNumber, 15); break;
    case 40: r.Text(id.serialNumber, 20); break;
    case 2: r.Text(id.cnpj, 18); r.Text(id.ie, 15); break;
    case 42: r.Text(id.cnpj, 20); break;
    case 43: r.Text(id.ie, 20); break;
    case 44: r.Text(id.im, 20); break;
    case 58: r.Text(id.mfdSerialNumber, 20); break;
    case 60: r.Text(id.brand, 15); r.Text(id.model, 20); r.Text(id.ecfType, 7); break;
    case 70: r.Text(id.taxpayerUf, 2); break;
    case 16: r.Text(id.currencySymbol, 2); break;
    case 13: r.Text(clicheText, 186); break;
    case 14: r.Counter(ecfNumber, 2); break;
    case 15: r.Counter(storeNumber, 2); break;
    case 83: r.Byte(id.serialNumberSuffix); break;
    case 6: r.Counter(coo, 3); break;
    case 7: r.Counter(gnf, 3); break;
    case 54: r.Counter(grg, 3); break;
    case 55: r.Counter(ccf, 3); break;
    case 56: r.Counter(cfd, 3); break;
    case 8: r.Counter(cfc, 2); break;
    case 9: r.Counter(crz, 2); break;
    case 10: r.Counter(cro, 2); break;
    case 11:
    case 59: r.Counter(id.GetRemainingReductions(), 2); break;
    case 12: r.Counter(receiptItemCount, 2); break;
    case 52: r.Counter(cdc, 2); break;
    case 53: r.Counter(nonFiscalCancelCount, 2); break;
    case 57: r.Counter(ccdNotIssuedCount, 2); break;
    case 24: for (int i = 0; i < 9; ++i) r.Counter(conCounts[i], 2); break;
    case 47: for (u16 c : conCounts) r.Counter(c, 2); break;
    case 31:
      // Both branches answer with 3 bytes, so the reply keeps its size when the counter doesn't
      // apply.
      if (id.IsBilhetePassagem()) r.Counter(ccf, 3); else r.Pad(3);
      break;
    case 18:
    case 45: r.Counter(MinutesOf(GetOperationalTime(record)), 2); break;
    case 19:
    case 46: r.Counter(MinutesOf(fiscalDocumentSeconds), 2); break;
    case 64: r.Date(clock, 6); break;
    case 26: r.Date(lastZTime, 6); break;
    case 27: r.Date(dayStart, 3); break;
    // Reads the current time afresh, while index 64 reports the module's stored clock.
    case 23: r.Date(EcfTime(PackedDateTime::Now()), 6); break;
    case 71: r.Counter(MinutesOf((record->time - lastReportTime).value), 2); break;
    case 3: r.Amount(grandTotal, 9); break;
    case 77: r.Amount(dayFiscalTotals.gross, 7); break;
    case 79: r.Amount(dayPaymentTotals.sumPaid, 7); break;
    case 78: r.Amount(dayPaymentTotals.change, 7); break;
    case 4: r.Amount(dayFiscalTotals.canT, 7); break;
    case 5: r.Amount(dayFiscalTotals.dt, 7); break;
    case 30: r.Amount(dayFiscalTotals.at, 7); break;
    case 22: r.Amount(receiptPaymentTotals.sumPaid, 7); break;
    case 80: r.Amount(receiptTotals.ComputeIcmsTax(GetProgramming()), 7); break;
    case 81: r.Amount(receiptTotals.ComputeIssqnTax(GetProgramming()), 7); break;
    case 66: {
      Int96 total = receiptNonFiscalTotals.GetTotal();
      if (subtotalIssued) total += SubtotalAdjustment{*this}.GetNetAdjustment();
      r.Amount(total, 7);
      break;
    }
    case 25: for (int i = 0; i < 9; ++i) r.Text(nonFiscalTotalizerNames[i], 19); break;
    case 48:
      for (const auto& name : nonFiscalTotalizerNames) r.Text(name, 19);
      // Padded with blanks to exactly 19 characters, because Text sends a fixed count and a
      // shorter literal would be read past its end.
      r.Text("Sangria            ", 19);
      r.Text("Suprimento         ", 19);
      break;
    case 29: {
      u16 mask = 0;
      for (u8 i = 0; i < kTaxRateSlots; ++i) {
        // Slot 0 is the top bit. With slots 0 and 9 set the mask is 0x8040, sent high byte first
        // as 80 40, unlike the counters.
        if (taxRates[i].issqn) mask = static_cast<u16>(mask | (0x8000u >> i));
      }
      r.Byte(static_cast<u8>(mask >> 8));
      r.Byte(static_cast<u8>(mask & 0xFF));
      break;
    }
    case 32:
      for (const PaymentMethodEntry& m : paymentMethods) r.Text(m.name, 16);
      // Filler for 30 more method names; the same 30 places are padded in both amount blocks
      // below, so names and amounts stay aligned by position.
      r.Pad(30 * 16);
      r.Text("Valor Recebido  ", 16);
      r.Text("Troco           ", 16);
      for (const PaymentTotals* t : {&dayPaymentTotals, &receiptPaymentTotals}) {
        for (const Int96& v : t->methodTotal) r.Amount(v, 10);
        r.Pad(30 * 10);
        r.Amount(t->sumPaid, 10);
        r.Amount(t->change, 10);
      }
      r.Pad(32);
      break;
    case 33:
      for (u16 i = 0; i < kNonFiscalTotalizers; ++i) {
        r.Counter(conCounts[i], 2);
        r.Amount(dayNonFiscalTotals.total[i], 10);
        r.Text(nonFiscalTotalizerNames[i], 19);
      }
      // Adds 22 empty rows of the same size as the filled ones: 2 for the count, 10 for the amount
      // and 19 for the name make 31 bytes.
      for (int i = 0; i < 22; ++i) r.Pad(31);
      break;
    case 49:
      for (const PaymentMethodEntry& m : paymentMethods) r.Text(m.name, 16);
      for (const Int96& v : dayPaymentTotals.methodTotal) r.Amount(v, 7);
      for (const Int96& v : receiptPaymentTotals.methodTotal) r.Amount(v, 7);
      break;
    case 50:
      for (const auto& name : nonFiscalTotalizerNames) r.Text(name, 19);
      r.Text("Sangria            ", 19);
      r.Text("Suprimento         ", 19);
      for (const Int96& v : dayNonFiscalTotals.total) r.Amount(v, 7);
      r.Amount(dayNonFiscalTotals.sangria, 7);
      r.Amount(dayNonFiscalTotals.suprimento, 7);
      break;
    case 51:
      for (u16 i = 0; i < kManagementReportSlots; ++i) {
        r.Counter(cerCounts[i], 2);
        r.Text(managementReportNames[i], 17);
      }
      break;
    case 34: r.Pad(600); break;
    case 28: r.Pad(1); break;
    case 17: {
      u8 b = 0;
      if (fiscalReceiptOpen) b |= 1;
      if (receiptClosingStarted) b |= 2;
      if (daylightSaving == 'V') b |= 4;
      if (awaitingOperationStart) b |= 8;
      // Bit 32 stays set after the receipt closes, as long as the COO is still the receipt's or
      // exactly ccdPairsAfterReceipt beyond it. With receipt 100 and 2 pairs, COO 102 qualifies.
      if (fiscalReceiptOpen || coo == receiptCoo || coo == receiptCoo + ccdPairsAfterReceipt) b |= 32;
      // Reflects the last fiscal-memory access that stored its status, which may be the one made
      // by index 84.
      if (g_LastMfStatus == 3) b |= 128;
      r.Byte(b);
      break;
    }
    case 65: {
      u8 b = 0;
      if (nonFiscalReceiptOpen) b |= 1;
      if (ccdOpen) b |= 2;
      if (managementReportOpen) b |= 4;
      if (subtotalIssued) b |= 8;
      if (g_OfflineTreatment) b |= 16;
      if (coo == nonFiscalCoo || coo == nonFiscalCoo + ccdPairsAfterReceipt) b |= 32;
      const u8* kept = reinterpret_cast<const u8*>(&g_CommandReplayBuffer);
      // Reads byte 181 of the replay buffer by raw offset, so a change to that structure's layout
      // would silently change this bit.
      if (kept[181] == 0 && g_CommandReplayBuffer.lastCcdCoo == coo) b |= 64;
      r.Byte(b);
      break;
    }
    case 76: {
      u8 b = 0;
      // The first four bits are inverted: each is set while its flag or condition is off. The
      // guarded mode bit below is direct.
      if (!serviceFlagF) b |= 4;
      if (!issDiscountBlocked) b |= 8;
      if (!autoZReductionDisabled) b |= 16;
      if (!VirtualPrinter::HasCondition11()) b |= 32;
      if (guardedModeBytes[0] != 0) b |= 64;
      r.Byte(b);
      break;
    }
    case 254: {
      u8 b = 16;
      if (VirtualPrinter::HasCondition11()) b |= 1;
      if (VirtualPrinter::HasCondition12()) b |= 4;
      r.Byte(b);
      break;
    }
    case 253:
      r.Byte(id.IsBilhetePassagem() ? 0 : 255);
      r.Byte(255);
      r.Byte(VirtualPrinter::HasCondition12() ? 255 : 0);
      break;
    // Indices 74 and 75 answer with the characters '0' and '1', not binary values, and '0' stands
    // for cutting suppressed or left alignment enabled.
    case 74: r.Byte(cutSuppressed ? '0' : '1'); break;
    case 75: r.Byte(leftAlignmentEnabled ? '0' : '1'); break;
    case 82: r.Byte(0); break;
    case 62:
    case 63: {
      // A closed memory (no dump behind it) has neither capacity nor room.
      const MfdMemory& memory = g_MfEmulationContext.logger.mfdMemory;
      u64 units = 0;
      if (memory.IsOpen()) units = index == 62 ? memory.GetCapacity() : memory.GetFreeUnits();
      char digits[16];
      // Units are multiplied by 8 and zero-filled to ten digits, so 1000 units read "0000008000"
      // and a closed memory reads ten zeros.
      std::snprintf(digits, sizeof digits, "%010llu", static_cast<unsigned long long>(units * 8));
      r.Text(digits, 10);
      break;
    }
    // 9600 is 0x2580, which leaves as 80 25 00 on a little-endian host.
    case 69: r.Counter(9600, 3); break;
    case 84: {
      const EmulatedMf& mf = g_MfEmulationContext.mf;
      MfRecord last;
      const u16 used = id.GetRecordAreaUsed();
      // With no slots used, used - 1 would wrap to 65535, so the search is skipped.
      if (used > 0) {
        u16 at = static_cast<u16>(used - 1);
        g_LastMfStatus = mf.ReadReducaoZ(&last, at);
        // Status 2 is the one value treated as a good read, so the record is inspected only after
        // it.
        if (g_LastMfStatus == 2 && last.GetKind() == kMfUserRecordKind) {
          // The restart that follows the user record.
          while (++at < EmulatedMf::RecordAreaSlots()) {
            g_LastMfStatus = mf.ReadReducaoZ(&last, at);
            if (g_LastMfStatus != 2) break;
            if (last.GetKind() == kMfRestartRecordKind) {
              r.Date(last.GetTime(), 6);
              break;
            }
          }
        }
      }
      u8 sb[23];
      const i16 sbIndex = static_cast<i16>(id.GetLastSbVersionRecord());
      // Overwrites the status from the search above, so this read decides what index 17 later
      // shows in bit 128.
      g_LastMfStatus = mf.ReadSbVersionRecord(sb, sbIndex);
      if (g_LastMfStatus == 2) r.Text(sb, sizeof sb);
      // The filler is sent whether or not the date and version record were.
      r.Pad(38);
      r.Pad(50);
      break;
    }
    case 67:
    case 68:
      // A damaged block marks the record's result but doesn't stop the reply; the stored value is
      // still sent.
      if (!g_CrcBlock988.IsValid()) record->result = kReplyBlockDamaged;
      if (index == 67) {
        r.Date(g_CrcBlock988.dayStart, 3);
      } else {
        // The gross total kept in the checksummed block, in 9 bytes; index 77 gives the live one
        // in 7.
        r.Amount(g_CrcBlock988.dayFiscalTotals.gross, 9);
      }
      break;
    default:
      break;  // 1, 20, 21, 41, 72, 73 and unlisted indices reply nothing
  }
  return true;
}
