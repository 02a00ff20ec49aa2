/*
 * Turns replayed commands into receipt elements. Each logger hands its commands to its own
 * XmlReceiptHook, which picks the writer call by command byte 1 and keeps the sums of the previous
 * command. The state passed in already reflects the current command, so values that command may
 * have cleared come from the kept sums. The end of a paid receipt is written one command late,
 * which is why Finish must follow the walk.
 */
#include "xml/XmlLogger.h"

#include "format/CommandRecord.h"
#include "state/EcfState.h"
#include "xml/XmlManager.h"

namespace {

constexpr u8 kReceiptOpening = 0;
constexpr u8 kPreviousItemCancel = 13;
constexpr u8 kReceiptCancel = 14;
constexpr u8 kItemCancel = 31;
constexpr u8 kClosingStart = 32;
constexpr u8 kReceiptClosing = 34;
constexpr u8 kTicketOpening = 37;
constexpr u8 kClosingTotal = 0x6A;
constexpr u8 kItemSale = 176;
constexpr u8 kClosingStartInternal = 177;

}  // namespace

void XmlReceiptHook::Process(const CommandRecord* record, const EcfState* state) {
  const u8 code = record->command[1];
  // A cancellation right after the closing must find the receipt still open, so that
  // WriteReceiptCancel can close it with zeros.
  if (afterPayment != 0 && code != kReceiptCancel) {
    if (code == kReceiptClosing) {
      // A second closing has updated the sums, so the kept ones are read again before they are
      // written.
      state->GetAmountPaid(&paid_);
      state->GetChange(&change_);
    }
    g_XmlManager.WriteReceiptEnd(paid_, change_);
  }
  afterPayment = 0;

  switch (code) {
    case kReceiptOpening:
    case kTicketOpening:
      // An opening while a receipt is open: the open one ends first, so
      // that receipts never nest.
      g_XmlManager.WriteReceiptEnd(paid_, change_);
      g_XmlManager.WriteReceiptStart(record, state);
      break;
    case kPreviousItemCancel: g_XmlManager.WritePreviousItemCancel(record, state); break;
    case kReceiptCancel: g_XmlManager.WriteReceiptCancel(record, state); break;
    case kItemCancel: g_XmlManager.WriteItemCancel(record, state); break;
    case kClosingStart:
    case kClosingStartInternal: g_XmlManager.WriteTotals(record, state); break;
    case kClosingTotal: g_XmlManager.WriteTotals(surcharge_, discount_, state); break;
    case kReceiptClosing: afterPayment = 1; break;
    case kItemSale: g_XmlManager.WriteItemSale(record, state); break;
    default: break;
  }
  // Refreshed after the switch, because the cases above need the values from before this command.
  state->GetAmountPaid(&paid_);
  state->GetChange(&change_);
  // The total command of a closing in steps applies these and clears them.
  surcharge_ = state->pendingSubtotalSurcharge - state->pendingSurchargeCancelled;
  discount_ = state->pendingSubtotalDiscount;
}

void XmlReceiptHook::Finish() {
  g_XmlManager.WriteReceiptEnd(paid_, change_);
  afterPayment = 0;
}

bool CXmlLogger::ProcessCommand(CommandRecord* record, EcfState* state) {
  hook.Process(record, state);
  return true;
}

void CXmlRfdLogger::RenderCommand(CommandRecord* record, EcfState* state) { hook.Process(record, state); }

bool CXmlRedZLogger::RenderCommand(CommandRecord* record, EcfState* state) {
  hook.Process(record, state);
  return true;
}
