// CSintegraLogger: the collector dispatch of the Sintegra walk (see
// SintegraLogger.h).
#include "sintegra/SintegraLogger.h"

#include "format/CommandRecord.h"
#include "sintegra/SintegraManager.h"

namespace {

constexpr u8 kReceiptOpen = 0;
constexpr u8 kTicketOpen = 37;
constexpr u8 kReducaoZ = 5;
constexpr u8 kCancelPrevious = 13;
constexpr u8 kCancelReceipt = 14;
constexpr u8 kCancelItem = 31;
constexpr u8 kPayment = 34;
constexpr u8 kItemSale = 176;
constexpr u8 kReceiptTotals = 177;

// The commands that may follow a receipt's payment before it is complete.
bool IsTrailing(const CommandRecord& record) {
  switch (record.command[1]) {
    case 178: case 179: case 21: case 74: case 92: case 67: case 91: case 195: case 62: case 192:
      return true;
    default:
      // The length is tested first, so byte 2 is read only when the command has one; a two-byte
      // command with an unlisted code is not trailing.
      return record.length > 2 && record.command[2] == '<';
  }
}

}  // namespace

CSintegraLogger::CSintegraLogger() : days_(*this, kDayWalkOptions[kSintegraDayWalk]) {
  lastReplayedTime = EcfTime(0u);
}

CSintegraLogger::~CSintegraLogger() = default;

bool CSintegraLogger::ProcessCommand(CommandRecord* record, EcfState* state) {
  CSintegraManager& m = g_SintegraManager;
  if (!m.IsInPeriod(record, state)) return true;
  const u8 code = record->command[1];
  const bool trailing = IsTrailing(*record);
  // This must run before the switch, or a new receipt would begin while the paid one is still
  // unstored. For the codes 34, 178, 0: 34 sets the flag, 178 keeps it, and 0 calls EndReceipt,
  // then BeginReceipt.
  if (afterTotals != 0 && !trailing && code != kCancelReceipt) m.EndReceipt(record, state);
  // Cleared ahead of the switch so that a payment can set it again below.
  if (!trailing) afterTotals = 0;
  switch (code) {
    case kReceiptOpen:
    case kTicketOpen: m.BeginReceipt(record, state); break;
    case kReducaoZ: m.AddReducaoZ(record, state); break;
    case kCancelPrevious: m.CancelPreviousItem(record, state); break;
    case kCancelReceipt: m.CancelReceipt(record, state); break;
    case kCancelItem: m.CancelItem(record, state); break;
    case kPayment: afterTotals = 1; break;
    case kItemSale: m.AddItemSale(record, state); break;
    case kReceiptTotals: m.SetReceiptTotals(record, state); break;
    // A code ignored here may still have ended a waiting receipt above.
    default: break;
  }
  return true;
}
