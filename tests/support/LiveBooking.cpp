/*
 * Runs a shop script and records what the printer state shows after each accepted command.
 * BookLiveRun hangs two hooks on the run; the accepted-command hook gets the command and the
 * state, and keeps a private copy of the state from the previous accepted command, refreshed as
 * its last act. Receipt figures come from the new state, adjustments from the difference between
 * the two, and the closed day's totals from the old one. The other functions turn a finished
 * booking into forms that can be compared with a file: totalizer codes, digit strings and table
 * rows.
 */
#include "support/LiveBooking.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "format/CommandRecord.h"
#include "format/InternalCommands.h"
#include "state/EcfState.h"
#include "support/SampleFiles.h"

namespace testsupport {

namespace {

// Only the low 64 bits survive, so a figure has to fit in a long long to be booked unchanged.
long long Value(const Int96& v) { return static_cast<long long>(v.Low64()); }

// Offsets count from the ESC at command[0]. The text ends at the field width, the end of the
// record or the first zero byte, whichever comes first: a 40-byte record read from 31 with width
// 30 gives at most 9 characters.
std::string TrimmedField(const CommandRecord& r, std::size_t from, std::size_t width) {
  // Must stay ahead of the subtraction: the sizes are unsigned, so a shorter record would wrap to
  // a huge length and the read would run past its end.
  if (r.length <= from) return "";
  std::size_t n = std::min<std::size_t>(width, r.length - from);
  const char* text = reinterpret_cast<const char*>(r.command + from);
  n = strnlen(text, n);
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text, n);
}

// Takes the bytes as ASCII digits without testing them and stops at the end of the record. "012"
// goes 0, 1, 12; a field that is absent gives 0, which the callers turn away with n >= 1.
u32 Digits(const CommandRecord& r, std::size_t from, std::size_t width) {
  u32 v = 0;
  for (std::size_t k = 0; k < width && from + k < r.length; ++k) v = v * 10 + static_cast<u32>(r.command[from + k] - '0');
  return v;
}

// The item's amounts as the state's ring holds them now.
void ReadItem(const EcfState& s, BookedItem* item) {
  u8 totalizer = 0;
  Int96 net, discount, surcharge;
  // When the ring has no slot for the item, the amounts booked earlier are left as they are.
  if (s.GetItem(s.receiptItemCount, static_cast<u16>(item->number), &totalizer, &net, &discount, &surcharge) ==
      kNoItemSlot) {
    return;
  }
  item->discount = Value(discount);
  item->surcharge = Value(surcharge);
}

}  // namespace

// The pointer goes into the receipts vector, so it is good only until that vector changes.
const BookedReceipt* Booking::Receipt(u32 coo) const {
  for (const BookedReceipt& r : receipts) {
    if (r.coo == coo) return &r;
  }
  return nullptr;
}

std::map<std::string, long long> TotalizersByCode(const BookedReduction& z) {
  std::map<std::string, long long> out;
  // A zero never creates a key, so two maps compare equal without listing idle totalizers. Adding
  // instead of assigning merges two slots that produce the same code.
  const auto add = [&](const std::string& code, long long v) {
    if (v != 0) out[code] += v;
  };
  // The second bound keeps the index inside the 16-entry arrays whatever count was booked. Index 2
  // with rate 500 and the ISSQN flag set becomes "03S0500".
  for (u8 t = 0; t < z.rates && t < 16; ++t) {
    char code[16];
    std::snprintf(code, sizeof code, "%02u%c%04u", t + 1u, z.issqn[t] ? 'S' : 'T', static_cast<unsigned>(z.rate[t]));
    add(code, z.partial[t]);
  }
  // The order must match partial totalizers 16 to 21, which follow the sixteen rate slots.
  const char* untaxed[6] = {"F1", "I1", "N1", "FS1", "IS1", "NS1"};
  for (u8 k = 0; k < 6; ++k) add(untaxed[k], z.partial[16 + k]);
  add("DT", z.dt);
  add("DS", z.ds);
  add("AT", z.at);
  add("AS", z.as);
  add("Can-T", z.canT);
  add("Can-S", z.canS);
  add("OPNF", z.nonFiscal);
  return out;
}

void FigureTable::Add(const std::string& what, const std::string& booked, const std::string& file) {
  rows_.push_back(Row{what, booked, file});
}

// EXPECT_EQ rather than ASSERT_EQ, so that one mismatch does not hide the rows after it.
void FigureTable::Expect() const {
  for (const Row& row : rows_) EXPECT_EQ(row.file, row.booked) << row.what;
}

// The width is a minimum: 42 in width 6 gives "000042", while a longer number keeps all its
// digits. A minus sign counts towards the width.
std::string Digits(long long v, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", width, v);
  return text;
}

std::string DayDigits(EcfTime t) {
  const PackedDateTime p(t);
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%04d", p.day, p.month, p.year);
  return text;
}

// Reorders the day-first text: "02012024" is cut into "2024", "01" and "02" and joined as
// "20240102".
std::string IsoDayDigits(EcfTime t) {
  const std::string d = DayDigits(t);
  return d.substr(4, 4) + d.substr(2, 2) + d.substr(0, 2);
}

Booking BookLiveRun(const std::string& scriptPath, const std::string& dumpPath, ShopRunOptions options) {
  Booking booking;
  auto before = std::make_unique<EcfState>();
  // Zeroed so that the first accepted command has a defined state to be compared with.
  std::memset(static_cast<void*>(before.get()), 0, sizeof(EcfState));
  bool fiscalOpen = false;
  bool nonFiscalOpen = false;
  bool voucherOpen = false;  // a credit/debit voucher, until its end
  u32 firstCoo = 0;
  // Clears whatever was booked before the run starts. The assignment empties booking.run too but
  // keeps its address, which RunScriptFile has been given.
  options.onRun = [&] {
    booking = Booking();
    fiscalOpen = false;
    nonFiscalOpen = false;
    voucherOpen = false;
    firstCoo = 0;
  };
  const auto document = [&](const char* kind, const EcfState& s, EcfTime end) {
    BookedDocument d;
    d.kind = kind;
    d.coo = s.GetCoo();
    d.gnf = s.GetGnf();
    d.grg = s.GetGrg();
    d.cdc = s.GetCdc();
    d.crz = s.GetCrz();
    d.end = end;
    booking.documents.push_back(d);
  };
  options.onAccepted = [&](const CommandRecord& r, const EcfState& s) {
    // Points into the receipts vector, so it must not be used after a push_back to that vector
    // within the same command.
    BookedReceipt* open = fiscalOpen ? &booking.receipts.back() : nullptr;
    // A change of this counter is the only sign used for a voucher; the flag then lasts until
    // command 0x15 picks the document kind.
    if (s.cdc != before->cdc) voucherOpen = true;  // a voucher was opened
    switch (r.command[1]) {
      case 0x00: {
        BookedReceipt receipt;
        receipt.coo = s.GetCoo();
        receipt.ccf = s.GetCcf();
        receipt.opened = r.time;
        receipt.buyerId = TrimmedField(r, 2, 29);
        receipt.buyerName = TrimmedField(r, 31, 30);
        booking.receipts.push_back(receipt);
        fiscalOpen = true;
        // Zero means that no receipt has come since the last Z; the Z case sets it back.
        if (firstCoo == 0) firstCoo = receipt.coo;
        break;
      }
      case kItemSaleCommandCode:
        if (open != nullptr) {
          const ItemSaleCommand c = LoadInternalCommand<ItemSaleCommand>(r);
          BookedItem item;
          // Later commands find an item as items[n - 1], so items have to be pushed in number
          // order without gaps.
          item.number = s.receiptItemCount;
          item.code = std::string(c.itemCode, strnlen(c.itemCode, sizeof c.itemCode));
          while (!item.code.empty() && item.code.back() == ' ') item.code.pop_back();
          item.description = std::string(c.description, strnlen(c.description, sizeof c.description));
          while (!item.description.empty() && item.description.back() == ' ') item.description.pop_back();
          item.totalizer = c.totalizer;
          // From ten-thousandths to thousandths: 1.5 units arrive as 15000 and are booked as 1500.
          item.quantity = Value(c.quantity) / 10;
          item.unitPrice = Value(c.unitPrice);
          u8 totalizer = 0;
          Int96 net, discount, surcharge;
          s.GetItem(s.receiptItemCount, s.receiptItemCount, &totalizer, &net, &discount, &surcharge);
          item.discount = Value(discount);
          item.surcharge = Value(surcharge);
          // Undoes the adjustments to get back to the price before them: a net of 9.50 with a
          // discount of 0.50 gives 10.00.
          item.value = Value(net) + item.discount - item.surcharge;
          // Kept apart from item.discount, which a later item adjustment overwrites through
          // ReadItem.
          item.saleDiscount = Value(c.discount);
          item.saleSurcharge = Value(c.surcharge);
          open->items.push_back(item);
        }
        break;
      case ']':
      case 'r':
        if (open != nullptr) {
          // The item number is three digits after a byte that is skipped here. The new amounts are
          // read from the state, not worked out from the command.
          const u32 n = Digits(r, 3, 3);
          if (n >= 1 && n <= open->items.size()) ReadItem(s, &open->items[n - 1]);
        }
        break;
      case 0x1F:
        if (open != nullptr) {
          const u32 n = Digits(r, 2, 4);
          if (n >= 1 && n <= open->items.size()) {
            // Both flags are set here, whereas cancelling the whole receipt sets only the first,
            // so the two cases can be told apart.
            open->items[n - 1].cancelled = true;
            open->items[n - 1].itemCancelled = true;
          }
        }
        break;
      case kSubtotalAdjustmentCommandCode:
        if (open != nullptr) {
          const TotalizerBlock& a = s.receiptTotals;
          const TotalizerBlock& b = before->receiptTotals;
          const SubtotalAdjustmentCommand c = LoadInternalCommand<SubtotalAdjustmentCommand>(r);
          // The command's effect is the growth of the receipt totals since the previous command,
          // tax and service parts together: dt going from 0 to 20000 books a discount of 2.00.
          const long long discount = Value(a.dt + a.ds - b.dt - b.ds);
          const long long surcharge = Value(a.at + a.as - b.at - b.as);
          if (open->firstAdjustment == ' ' && (discount != 0 || surcharge != 0)) {
            open->firstAdjustment = discount != 0 ? 'D' : 'A';
          }
          open->discount += discount;
          open->surcharge += surcharge;
          // Each percentage is replaced only when its own side moved, so a discount does not wipe
          // the percentage of an earlier surcharge.
          if (discount != 0) open->discountPercent = Value(c.discountPercent);
          if (surcharge != 0) open->surchargePercent = Value(c.surchargePercent);
        }
        break;
      // Ends whichever receipt is open. Opening a non-fiscal one clears fiscalOpen, so one command
      // does not close both kinds.
      case 0x22:
        if (nonFiscalOpen) {
          BookedReceipt& n = booking.nonFiscalReceipts.back();
          n.closed = true;
          for (u8 m = 0; m < kPaymentMethodSlots; ++m) {
            const long long v = Value(s.receiptPaymentTotals.methodTotal[m]);
            if (v != 0) n.payments[m + 1u] = v;
          }
          n.sumPaid = Value(s.receiptPaymentTotals.sumPaid);
          n.change = Value(s.receiptPaymentTotals.change);
          document("CN", s, r.time);
          nonFiscalOpen = false;
        }
        if (open != nullptr) {
          open->closed = true;
          open->total = Value(s.GetNetSale());
          for (u8 t = 0; t < kPartialTotalizers; ++t) open->partial[t] = Value(s.receiptTotals.partial[t]);
          for (u8 m = 0; m < kPaymentMethodSlots; ++m) {
            const long long v = Value(s.receiptPaymentTotals.methodTotal[m]);
            if (v != 0) open->payments[m + 1u] = v;
          }
          open->sumPaid = Value(s.receiptPaymentTotals.sumPaid);
          open->change = Value(s.receiptPaymentTotals.change);
          for (const BookedItem& item : open->items) {
            if (!item.cancelled) open->gross += item.value - item.discount + item.surcharge;
          }
        }
        fiscalOpen = false;
        break;
      case 0x4D: {
        fiscalOpen = false;
        nonFiscalOpen = true;
        if (firstCoo == 0) firstCoo = s.GetCoo();
        BookedReceipt n;
        n.coo = s.GetCoo();
        n.gnf = s.GetGnf();
        n.opened = r.time;
        booking.nonFiscalReceipts.push_back(n);
        break;
      }
      case 0x15:  // the end of a management report or of a voucher
        document(voucherOpen ? "CC" : "RG", s, r.time);
        voucherOpen = false;
        break;
      case 0x06: document("LX", s, r.time); break;
      case 0x0E: {
        // An open receipt is the one cancelled; otherwise the booked receipt with the state's last
        // receipt COO is looked up. If none matches, nothing is marked.
        BookedReceipt* target = open;
        if (target == nullptr) {
          for (BookedReceipt& receipt : booking.receipts) {
            if (receipt.coo == s.GetLastReceiptCoo()) target = &receipt;
          }
        }
        if (target != nullptr) {
          target->cancelled = true;
          target->cancelledWhileOpen = open != nullptr;
          for (BookedItem& item : target->items) item.cancelled = true;
        }
        fiscalOpen = false;
        break;
      }
      // The day's totals come from the state before the Z, which still holds the day being closed;
      // counters and grand total come from the state after it. Without a day start, a Z at
      // 1704164645 gets the movement day 1704153600, its own midnight.
      case 0x05: {
        const EcfState& b = *before;
        BookedReduction z;
        // A day without documents has no movement start: its Z's own day.
        z.movementDay = b.dayStart.value != 0 ? b.dayStart : EcfTime(r.time.value - r.time.value % 86400u);
        z.time = r.time;
        z.crz = s.GetCrz();
        z.cro = s.GetCro();
        z.coo = s.GetCoo();
        z.firstCoo = firstCoo;
        z.grandTotal = Value(s.GetGrandTotal());
        const TotalizerBlock& d = b.dayFiscalTotals;
        z.gross = Value(d.gross);
        for (u8 t = 0; t < kPartialTotalizers; ++t) z.partial[t] = Value(d.partial[t]);
        z.dt = Value(d.dt);
        z.ds = Value(d.ds);
        z.at = Value(d.at);
        z.as = Value(d.as);
        z.canT = Value(d.canT);
        z.canS = Value(d.canS);
        z.nonFiscal = Value(b.dayNonFiscalTotals.GetTotal());
        z.suprimento = Value(b.dayNonFiscalTotals.suprimento);
        z.sangria = Value(b.dayNonFiscalTotals.sangria);
        for (u8 m = 0; m < kPaymentMethodSlots; ++m) {
          const long long v = Value(b.dayPaymentTotals.methodTotal[m]);
          if (v != 0) z.payments[m + 1u] = v;
        }
        z.change = Value(b.dayPaymentTotals.change);
        // Stops at the first empty name, so entry i of methods belongs to key i + 1 of payments.
        for (u8 m = 0; m < kPaymentMethodSlots && b.paymentMethods[m].name[0] != 0; ++m) {
          std::string name(b.paymentMethods[m].name, strnlen(b.paymentMethods[m].name, 16));
          while (!name.empty() && name.back() == ' ') name.pop_back();
          z.methods.push_back(name);
        }
        z.rates = b.GetRateCount();
        for (u8 i = 0; i < z.rates && i < 16; ++i) {
          z.rate[i] = b.GetTaxRateAt(i);
          z.issqn[i] = b.GetTaxKindAt(i) != 0;
        }
        booking.reductions.push_back(z);
        document("RZ", s, r.time);
        firstCoo = 0;
        break;
      }
      default: break;
    }
    *before = s;
  };
  // The hooks hold references to locals of this function, so they may be called only while this
  // call runs.
  RunScriptFile(scriptPath, dumpPath, options, &booking.run);
  return booking;
}

}  // namespace testsupport
