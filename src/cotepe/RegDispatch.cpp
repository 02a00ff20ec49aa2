// The register loggers' dispatch of replayed commands (see RegDispatch.h).
#include "cotepe/RegDispatch.h"

#include <cstring>

#include "cotepe/RegManager.h"
#include "format/CommandRecord.h"
#include "state/EcfState.h"

namespace {

// Codes that keep a pending document pending: payments, reversals and the
// commands printed inside a receipt's closing.
bool KeepsPending(u8 code) {
  return code == 178 || code == 179 || code == 21 || code == 74 || code == 92 || code == 67 || code == 91;
}

bool IsDigit(u8 c) { return c >= '0' && c <= '9'; }
u8 Upper(u8 c) { return c >= 'a' && c <= 'z' ? static_cast<u8>(c - 'a' + 'A') : c; }

// Both adjustment fields of the open receipt are empty: no start of closing
// (177) gave them.
bool ClosingAmountsMissing(const CotepeDocumentRecord& document) {
  // A field counts as empty when its first byte is zero and also when it holds 13 '0' digits, so a
  // closing that wrote zero amounts looks the same as no closing.
  const auto empty = [](const char* field) {
    return field[0] == '\0' || std::memcmp(field, "0000000000000", 13) == 0;
  };
  return empty(document.discount) && empty(document.surcharge);
}

}  // namespace

// out needs room for kBuyerIdWidth + 1 bytes. It is cleared before the first return, so
// BuyerScan::kNone or a scan that finds nothing leaves an empty string and not the number of an
// earlier receipt.
void ScanBuyerId(const CommandRecord* record, BuyerScan scan, char* out) {
  std::memset(out, 0, kBuyerIdWidth + 1);
  if (scan == BuyerScan::kNone) return;
  const u32 length = record->length < CommandRecord::kCommandCapacity ? record->length : CommandRecord::kCommandCapacity;
  const u8* bytes = record->command;
  u32 stored = 0;
  // Digits beyond kBuyerIdWidth are dropped, which preserves the closing zero set by the memset.
  const auto store = [&](u8 c) {
    if (stored < kBuyerIdWidth) out[stored++] = static_cast<char>(c);
  };
  u32 i = 0;
  // The label: "CNPJ:" or "CPF:" in either case (lenient), or exactly
  // "CNPJ:" (strict); a byte that does not continue it starts over.
  if (scan == BuyerScan::kStrict) {
    static constexpr char kLabel[] = "CNPJ:";
    u32 matched = 0;
    while (i < length && matched < 5) matched = bytes[i++] == static_cast<u8>(kLabel[matched]) ? matched + 1 : 0;
    if (matched < 5) return;
  } else {
    // stage tells what is awaited: 1 the C, 2 an N or P, 3 a P or F, 4 the J, 5 the colon; 6 means
    // found. Stage 5 does not start over but skips bytes up to a colon, so "CPF/CNPJ: 12" passes
    // C, P and F and then waits for the ':'.
    int stage = 1;
    while (i < length && stage < 6) {
      const u8 c = Upper(bytes[i++]);
      switch (stage) {
        case 1: stage = c == 'C' ? 2 : 1; break;
        case 2: stage = c == 'N' || c == 'P' ? 3 : 1; break;
        case 3: stage = c == 'P' ? 4 : (c == 'F' ? 5 : 1); break;
        case 4: stage = c == 'J' ? 5 : 1; break;
        default: stage = c == ':' ? 6 : 5; break;
      }
    }
    if (stage < 6) return;
  }
  // Blanks before the number; its first character (lenient: a digit only).
  while (i < length && bytes[i] == ' ') ++i;
  // The strict scan stores the first character whatever it is; the lenient one leaves a non-digit
  // to the loop below, which skips a separator and stops at other bytes.
  if (i < length && (scan == BuyerScan::kStrict || IsDigit(bytes[i]))) store(bytes[i++]);
  // Its digits, without separators.
  for (; i < length; ++i) {
    const u8 c = bytes[i];
    if (IsDigit(c)) {
      store(c);
    } else if (c != '.' && c != '/' && c != '-') {
      // The first byte that is neither digit nor separator ends the number: "123.456-7 89" gives
      // "1234567".
      return;
    }
  }
}

// The order of steps matters: a document that the new command ends is written first, then the
// pending flags are cleared, then the collectors run, since an opening collector resets the record
// and lists that the flush still needs.
void DispatchRegisterCommand(CRegManager& m, const RegDispatchRules& rules, RegPending& p,
                             const CommandRecord* r, const EcfState* s, bool blockHeader) {
  const u8 code = r->command[1];
  const u8 next = r->command[2];
  const bool extended = rules.extendedKeeps && (code == 195 || code == 62 || code == 192 || next == '<');
  const bool keeps = KeepsPending(code) || extended;

  if (p.nonFiscal) {
    // Command 81 is left out because CancelNonFiscalDocument below must find the document open to
    // write it as cancelled; a flush here would write it uncancelled and close it.
    if (!KeepsPending(code) && code != 81) m.FlushNonFiscalDocument(r, s);
    p.nonFiscalOpen = 0;
  }
  // Command 14 is left out for the same reason. The flush also has to come before a new command 34
  // is scanned, because ScanBuyerId overwrites buyerId.
  if (p.payment && !keeps && code != 14) m.FlushFiscalDocument(r, s, p.buyerId[0] != '\0' ? p.buyerId : nullptr);
  if (!keeps) {
    p.payment = 0;
    p.nonFiscal = 0;
  }

  switch (code) {
    case 0: case 37: m.OpenFiscalDocument(r, s); break;
    case 5:
      m.CollectReducaoZ(r, s, rules.rfdReduction != 0, rules.rfdReduction ? false : blockHeader);
      m.CollectOtherDocument(r, s);
      break;
    case 20:
      if (rules.other20) m.CollectOtherDocument(r, s);
      break;
    case 6: case 8: case 21: case 181: case 182: case 193: m.CollectOtherDocument(r, s); break;
    case 13: m.CancelLastItem(r, s); break;
    case 14: m.CancelFiscalDocument(r, s); break;
    case 25:
      p.nonFiscal = 1;
      m.OpenVoucherDocument(r, s);
      m.ApplyChange(r, s);
      if (!rules.voucher25) m.CollectOtherDocument(r, s);
      break;
    case 31: m.CancelItem(r, s); break;
    case 34:
      // After a 77 the command closes that non-fiscal document; otherwise it closes the fiscal
      // receipt, which stays open in the manager so that trailing payments can still be added.
      if (p.nonFiscalOpen) {
        p.nonFiscal = 1;
        m.ApplyChange(r, s);
        m.CollectOtherDocument(r, s);
      } else {
        p.payment = 1;
        m.ApplyChange(r, s);
        if (rules.closingFrom34 && ClosingAmountsMissing(m.FiscalDocument())) m.CollectFiscalClosingUnapplied(r, s);
        ScanBuyerId(r, rules.buyer, p.buyerId);
      }
      break;
    case 66:
      p.nonFiscal = 1;
      m.OpenVoucherDocument(r, s);
      m.ApplyChange(r, s);
      break;
    case 74: m.CollectPaymentReversal(r, s); break;
    case 77: p.nonFiscalOpen = 1; m.OpenNonFiscalDocument(r, s); break;
    case 78: m.CollectNonFiscalItem(r, s); break;
    case 79: case 185: m.CollectNonFiscalClosing(r, s); break;
    case 81:
      m.CollectOtherDocument(r, s);
      m.CancelNonFiscalDocument(r, s);
      p.nonFiscalOpen = 0;
      break;
    case 93: m.CollectItemAdjustment(r, s); break;
    case 103: m.CollectFiscalSubtotal(r, s); break;
    case 104: m.CollectFiscalSubtotalAdjustment(r, s); break;
    case 105: m.CollectFiscalAdjustmentCancellation(r, s); break;
    case 106: m.CollectFiscalTotal(r, s); break;
    case 107: m.CollectNonFiscalSubtotal(r, s); break;
    case 108: m.CollectNonFiscalSubtotalAdjustment(r, s); break;
    case 109: m.CollectNonFiscalAdjustmentCancellation(r, s); break;
    case 110: m.CollectNonFiscalTotal(r, s); break;
    case 114: m.CancelItemAdjustment(r, s); break;
    case 116: m.CancelNonFiscalItem(r, s); break;
    case 117: m.CollectNonFiscalItemAdjustment(r, s); break;
    case 118: m.CancelNonFiscalItemAdjustment(r, s); break;
    case 176: m.CollectItemSale(r, s); break;
    case 177: m.CollectFiscalClosing(r, s); break;
    case 178: m.CollectPayment(r, s); break;
    default: break;
  }
  if (rules.tracksPeriod) m.TrackCommandPeriod(r, s);
  if (code != 5) m.NoteMovementDay(s);
}

// Passes a null record and state, which both flush methods ignore. A document that was opened but
// not yet marked pending by a closing command is not written here.
void FlushPendingDocument(CRegManager& m, RegPending& p) {
  if (p.payment) {
    m.FlushFiscalDocument(nullptr, nullptr, p.buyerId[0] != '\0' ? p.buyerId : nullptr);
  } else if (p.nonFiscal) {
    m.FlushNonFiscalDocument(nullptr, nullptr);
  }
  p.payment = 0;
  p.nonFiscal = 0;
}
