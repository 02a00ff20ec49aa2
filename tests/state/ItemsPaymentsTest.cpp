// Items of the open receipt (the ring, the packed last item, the receipt
// item log), the payment-method table and the payment list, including
// states restored with positions that do not fit their rings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EmulationTestSupport.h"
#include "state/EcfState.h"

using emutest::M;
using emutest::Text;

namespace {

// Item n is sold on totalizer n % 22 with total n.00.
void SellItems(EcfState& s, u16 count) {
  // Item numbers start at 1, so item 22 falls on totalizer 0. The count must stay below 65535, or
  // the 16-bit n would wrap to 0 and the loop would not end.
  for (u16 n = 1; n <= count; ++n) {
    s.AddItem(static_cast<u8>(n % 22), Int96(static_cast<int>(n) * 10000), Int96(0), Int96(0));
  }
}

TEST(ItemRingTest, PositionsAfterFillingAndWrapping) {
  struct Case {
    u16 items;
    u16 writeIndex;
    u16 oldestIndex;
  };
  // The write index is the item count modulo 300. The oldest index stays 0 until the write index
  // first wraps, then runs one ahead of it. After 599 items it is 300, one past the last slot, and
  // becomes 1 with the next item; code that uses it has to expect 300.
  const Case cases[] = {{1, 1, 0},   {299, 299, 0}, {300, 0, 1},  {301, 1, 2},
                        {599, 299, 300}, {600, 0, 1}, {601, 1, 2}, {1000, 100, 101}};
  for (const Case& c : cases) {
    auto s = emutest::NewState();
    SellItems(*s, c.items);
    EXPECT_EQ(s->itemRing.writeIndex, c.writeIndex) << c.items;
    EXPECT_EQ(s->itemRing.oldestIndex, c.oldestIndex) << c.items;
  }
}

TEST(ItemRingTest, TheLastThreeHundredItemsAreFoundAtTheirOwnSlots) {
  auto s = emutest::NewState();
  for (u16 count = 1; count <= 1300; ++count) {
    s->AddItem(static_cast<u8>(count % 22), Int96(static_cast<int>(count) * 10000), Int96(0), Int96(0));
    // The window is the newest 300 items: at a count of 301 it starts at item 2.
    const u16 first = count > 300 ? static_cast<u16>(count - 299) : 1;
    for (u16 n = first; n <= count; ++n) {
      ASSERT_TRUE(s->IsItemActive(count, n)) << count << " " << n;
      u8 totalizer;
      Int96 total, discount, surcharge;
      const u16 slot = s->GetItem(count, n, &totalizer, &total, &discount, &surcharge);
      // An item keeps its slot for as long as it is held: item 1 and item 301 both belong to slot
      // 0.
      ASSERT_EQ(slot, (n - 1) % 300) << count << " " << n;
      ASSERT_EQ(totalizer, n % 22);
      ASSERT_EQ(Text(total), Text(Int96(static_cast<int>(n) * 10000)));
    }
    // Below this count the subtraction would not give a valid item number. At 302 it asks for item
    // 1, whose slot item 301 has taken.
    if (count > 301) {
      EXPECT_FALSE(s->IsItemActive(count, static_cast<u16>(count - 301))) << count;
    }
    EXPECT_FALSE(s->IsItemActive(count, static_cast<u16>(count + 1))) << count;
  }
}

TEST(ItemRingTest, AdjustmentFlagsAndCancellation) {
  auto s = emutest::NewState();
  s->AddItem(5, M("10.00"), Int96(0), Int96(0));
  s->AddItem(6, M("10.00"), M("1.00"), M("2.00"));  // both with the sale: 0x40
  u8 totalizer, flags;
  Int96 total, discount, surcharge;

  // Returns the plain slot, 1 for the second item. The totalizer and the flags come back
  // separately, so the flag bits never show in the totalizer.
  EXPECT_EQ(s->GetItemWithFlags(2, 2, &totalizer, &total, &discount, &surcharge, &flags), 1);
  EXPECT_EQ(totalizer, 6);
  EXPECT_EQ(flags, kItemDiscountLast);

  // Item 1: a discount, then a surcharge: 0x20; GetItem gives the plain index.
  const u16 slot = s->GetItem(2, 1, &totalizer, &total, &discount, &surcharge);
  // The caller passes the new total as well as the adjustment: 10.00 less 1.00 is 9.00, and the
  // surcharge of 0.50 then makes 9.50. The ring stores both and does no sum of its own here.
  s->SetItemAdjustment(slot, 'D', M("9.00"), M("1.00"));
  s->GetItemWithFlags(2, 1, &totalizer, &total, &discount, &surcharge, &flags);
  // The flag records an order between two adjustments, so a discount alone leaves it at 0.
  EXPECT_EQ(flags, 0);
  s->SetItemAdjustment(slot, 'A', M("9.50"), M("0.50"));
  s->GetItemWithFlags(2, 1, &totalizer, &total, &discount, &surcharge, &flags);
  EXPECT_EQ(flags, kItemSurchargeLast);
  EXPECT_EQ(totalizer, 5);
  EXPECT_EQ(Text(total), Text(M("9.50")));
  // The later surcharge replaced the total but left the earlier discount in place.
  EXPECT_EQ(Text(discount), Text(M("1.00")));
  EXPECT_EQ(Text(surcharge), Text(M("0.50")));

  // Takes the slot from GetItem, not the item number.
  s->CancelItem(slot);
  EXPECT_FALSE(s->IsItemActive(2, 1));
  s->GetItem(2, 1, &totalizer, &total, &discount, &surcharge);
  // Cancelling overwrites the totalizer, so the one the item was sold on can no longer be read
  // from the ring.
  EXPECT_EQ(totalizer, kItemCancelled);
  EXPECT_TRUE(s->IsItemActive(2, 2));
}

TEST(ItemRingTest, AmountsKeepTheirSevenLowBytes) {
  auto s = emutest::NewState();
  // The value fills 56 bits and its seventh byte is 0xFE. A read that took the top bit of that
  // byte as a sign would turn the amount negative.
  const Int96 big = emutest::FromWide(static_cast<emutest::i128>(0x00FEDCBA98765432LL));
  s->AddItem(0, big, Int96(0), Int96(0));
  u8 totalizer;
  Int96 total, discount, surcharge;
  s->GetItem(1, 1, &totalizer, &total, &discount, &surcharge);
  EXPECT_EQ(Text(total), Text(big));
  // The stored bytes run from the lowest to the highest.
  EXPECT_EQ(std::memcmp(s->itemRing.entries[0].total, "\x32\x54\x76\x98\xBA\xDC\xFE", 7), 0);
}

TEST(ItemRingTest, RestoredPositionsOutsideTheRingAreRefused) {
  struct Case {
    u16 oldest;
    u16 write;
  };
  // One index far outside, both outside, and the near misses: 301 is just past the largest oldest
  // index that filling can produce, and 300 is already too large for a write index.
  const Case cases[] = {{0, 60000}, {60000, 0}, {301, 5}, {7000, 5000}, {300, 300}};
  for (const Case& c : cases) {
    auto s = emutest::NewState();  // on the heap: ASan sees any slot past the state
    s->itemRing.oldestIndex = c.oldest;
    s->itemRing.writeIndex = c.write;
    for (u16 n : {u16{1}, u16{2}, u16{300}, u16{999}, u16{65535}}) {
      u8 totalizer;
      Int96 total, discount, surcharge;
      const u16 slot = s->GetItem(999, n, &totalizer, &total, &discount, &surcharge);
      // Either answer is accepted. A refusal must still fill the outputs, with the cancelled mark
      // and a zero total, so that a caller ignoring the result does not use leftover values.
      if (slot == kNoItemSlot) {
        EXPECT_EQ(totalizer, kItemCancelled);
        EXPECT_TRUE(total.IsZero());
      } else {
        EXPECT_LT(slot, kItemRingSlots);
      }
      s->IsItemActive(999, n);
      // The slot may be the no-slot value here, so cancelling and adjusting must both put up with
      // it without touching memory outside the ring.
      s->CancelItem(slot);
      s->SetItemAdjustment(slot, 'A', M("1.00"), M("1.00"));
    }
    // The next sale has to bring both positions back into range, whatever they were before.
    s->AddItem(3, M("1.00"), Int96(0), Int96(0));
    EXPECT_LT(s->itemRing.writeIndex, kItemRingSlots);
    // Less or equal, since 300 is a regular value of the oldest index, as after 599 items.
    EXPECT_LE(s->itemRing.oldestIndex, kItemRingSlots);
  }
}

// Packs records, checks the header bytes and the length, then unpacks them again. The header is
// the item number, the length and a flags byte; the code with its zero follows.
TEST(ItemRecordTest, PackedForm) {
  struct Case {
    const char* code;
    const char* price;
    const char* quantity;
    u16 unit;
    u8 flags;
    u8 length;
  };
  // The low four bits of the flags hold a whole quantity below 15; the value 15 says that eight
  // quantity bytes are stored instead. The next three bits count the price bytes, and 0x80 marks a
  // unit, which adds two bytes. So 0xAE is a unit, two price bytes and quantity 14. Prices count
  // ten-thousandths: 6.5535 is 65535 and fits two bytes, 6.5536 needs a third.
  const Case cases[] = {
      {"123", "1.50", "3", 0, 0x23, 4 + 4 + 2},              // 15,000: two price bytes
      {"123", "1.50", "2.5", 0, 0x2F, 4 + 4 + 2 + 8},        // not whole: 8 quantity bytes
      {"", "0.0255", "1", 0, 0x11, 4 + 1 + 1},               // 255: one byte
      {"A", "6.5535", "14", 'K' | ('G' << 8), 0xAE, 4 + 2 + 2 + 2},
      {"A", "6.5536", "15", 0, 0x3F, 4 + 2 + 3 + 8},         // 15 is not below 15
      {"AB", "429496.7295", "0", 0, 0x40, 4 + 3 + 4},
      {"AB", "429496.7296", "1", 0, 0x51, 4 + 3 + 5},
  };
  for (const Case& c : cases) {
    ItemRecord r;
    r.Clear();
    // 258 is 0x0102, so the two bytes of the number differ and a swapped order would be noticed.
    r.itemNumber = 258;
    std::strcpy(r.itemCode, c.code);
    r.unitPrice = M(c.price);
    r.quantity = M(c.quantity);
    r.unit = c.unit;
    // The eight extra bytes keep the 0xEE fill and leave room to look just behind the longest
    // item.
    u8 packed[kMaxPackedItem + 8];
    std::memset(packed, 0xEE, sizeof packed);
    const u8 length = r.Pack(packed);
    EXPECT_EQ(length, c.length) << c.code << " " << c.price;
    EXPECT_EQ(packed[0], 2);
    EXPECT_EQ(packed[1], 1);
    EXPECT_EQ(packed[2], c.length);
    EXPECT_EQ(packed[3], c.flags) << c.code << " " << c.price;
    EXPECT_EQ(packed[c.length], 0xEE);  // nothing written past the item

    ItemRecord back;
    ASSERT_TRUE(back.Unpack(packed));
    EXPECT_EQ(back.itemNumber, 258);
    EXPECT_STREQ(back.itemCode, c.code);
    EXPECT_EQ(Text(back.unitPrice), Text(M(c.price)));
    EXPECT_EQ(Text(back.quantity), Text(M(c.quantity)));
    EXPECT_EQ(back.unit, c.unit);
  }
}

TEST(ItemRecordTest, LongCodesAndMalformedPackedItems) {
  ItemRecord r;
  r.Clear();
  // Packing must stop at the end of the field by itself, since no zero byte ends the code.
  std::memset(r.itemCode, 'C', sizeof r.itemCode);  // no terminator in the field
  r.unitPrice = M("1.00");
  r.quantity = M("1");
  u8 packed[kMaxPackedItem];
  const u8 length = r.Pack(packed);
  EXPECT_LE(length, kMaxPackedItem);
  ItemRecord back;
  ASSERT_TRUE(back.Unpack(packed));
  EXPECT_EQ(std::strlen(back.itemCode), 50u);  // unpacking keeps 50 characters

  struct Bad {
    const char* name;
    std::vector<u8> bytes;
  };
  // The smallest item takes 6 bytes: four of header, the zero of an empty code and one price byte.
  // In the fourth row 0x51 announces five price bytes where only one is left; in the last, 0x01
  // announces none.
  const Bad bad[] = {
      {"length below minimum", {1, 0, 3, 0x11, 0, 5}},
      {"length above maximum", {1, 0, 200, 0x11, 0, 5}},
      {"code without zero", {1, 0, 6, 0x11, 'A', 'B'}},
      {"price beyond length", {1, 0, 6, 0x51, 0, 1}},
      {"no price bytes", {1, 0, 6, 0x01, 0, 1}},
  };
  for (const Bad& b : bad) {
    // The row with length 200 has just six bytes behind it, so the length must be refused before
    // it is used for reading.
    std::vector<u8> heap(b.bytes);  // exactly the bytes given: ASan checks the reads
    ItemRecord out;
    EXPECT_FALSE(out.Unpack(heap.data())) << b.name;
  }
}

// Packed items of a given length with item number n.
std::vector<u8> PackedItem(u16 n, u8 length) {
  // At least four bytes, so that the header fits even when a test asks for length 3. The rest is
  // filler: the log looks at the number and the length and does not unpack the item.
  std::vector<u8> p(length < 4 ? 4 : length, 0x11);
  p[0] = static_cast<u8>(n);
  p[1] = static_cast<u8>(n >> 8);
  p[2] = length;
  p[3] = 0x11;
  return p;
}

TEST(ReceiptItemLogTest, AppendFindAndCopyAcrossTheEnd) {
  auto log = std::make_unique<ReceiptItemLog>();
  log->Clear();
  // 70-byte items: 87 fill 6,090 bytes; the 88th wraps (54 bytes at the end,
  // 16 at the start) and drops item 1.
  for (u16 n = 1; n <= 88; ++n) ASSERT_TRUE(log->Append(PackedItem(n, 70).data())) << n;
  // The area holds 6,090 + 54 = 6,144 bytes, and 6,090 + 70 - 6,144 leaves the write offset at 16.
  EXPECT_EQ(log->writeOffset, 16);
  // Writing up to offset 16 ran into item 1, which is dropped whole, so the oldest item now starts
  // at 70.
  EXPECT_EQ(log->oldestOffset, 70);
  EXPECT_EQ(log->Find(1), -1);
  EXPECT_EQ(log->Find(2), 70);
  EXPECT_EQ(log->Find(87), 86 * 70);
  const int wrapped = log->Find(88);
  EXPECT_EQ(wrapped, 87 * 70);
  u8 out[kMaxPackedItem];
  // The copy joins the 54 bytes at the end with the 16 at the start, so the caller sees one
  // unbroken item.
  EXPECT_EQ(log->CopyOut(static_cast<u16>(wrapped), out), 70);
  const std::vector<u8> expected = PackedItem(88, 70);
  EXPECT_EQ(std::memcmp(out, expected.data(), 70), 0);

  // Many more items: the log keeps the newest ones, all findable.
  for (u16 n = 89; n <= 1000; ++n) ASSERT_TRUE(log->Append(PackedItem(n, static_cast<u8>(6 + n % 60)).data()));
  // These 21 items take less than 1,400 bytes together, far less than the area, so none of them
  // can have been dropped.
  for (u16 n = 980; n <= 1000; ++n) {
    const int at = log->Find(n);
    ASSERT_GE(at, 0) << n;
    u8 copy[kMaxPackedItem];
    ASSERT_EQ(log->CopyOut(static_cast<u16>(at), copy), 6 + n % 60);
    EXPECT_EQ(copy[0] | (copy[1] << 8), n);
  }
}

TEST(ReceiptItemLogTest, ItemNumberSplitByTheEndOfTheArea) {
  auto log = std::make_unique<ReceiptItemLog>();
  log->Clear();
  // Equal offsets mean an empty log. Starting at the last byte puts the low byte of the item
  // number at the end and the high byte at the start.
  log->writeOffset = kReceiptItemLogSize - 1;
  log->oldestOffset = kReceiptItemLogSize - 1;
  ASSERT_TRUE(log->Append(PackedItem(0x1234, 10).data()));
  EXPECT_EQ(log->area[kReceiptItemLogSize - 1], 0x34);
  EXPECT_EQ(log->area[0], 0x12);
  EXPECT_EQ(log->area[1], 10);  // the length byte lies at the start
  // An item is known by the offset of its first byte, even when everything after that byte lies at
  // the start of the area.
  EXPECT_EQ(log->Find(0x1234), kReceiptItemLogSize - 1);
  u8 out[kMaxPackedItem];
  EXPECT_EQ(log->CopyOut(kReceiptItemLogSize - 1, out), 10);
  EXPECT_EQ(out[0], 0x34);
  EXPECT_EQ(out[1], 0x12);
  EXPECT_EQ(out[2], 10);
}

TEST(ReceiptItemLogTest, DamagedOffsetsAndLengthsEndEveryWalk) {
  auto log = std::make_unique<ReceiptItemLog>();
  log->Clear();
  // The write offset lies outside the area, so a walk from 7 would have no valid end. Finding
  // gives -1 and copying gives 0 bytes.
  log->writeOffset = 60000;
  log->oldestOffset = 7;
  EXPECT_EQ(log->Find(1), -1);
  u8 out[kMaxPackedItem];
  EXPECT_EQ(log->CopyOut(60000, out), 0);
  ASSERT_TRUE(log->Append(PackedItem(1, 8).data()));  // offsets repaired to 0
  EXPECT_EQ(log->Find(1), 0);

  // An item whose length byte reads 0 stops the walk instead of looping.
  log->Clear();
  ASSERT_TRUE(log->Append(PackedItem(1, 8).data()));
  ASSERT_TRUE(log->Append(PackedItem(2, 8).data()));
  // Offset 2 is the length byte of item 1. Item 2 can be reached only by stepping over item 1, so
  // it is lost as well.
  log->area[2] = 0;
  EXPECT_EQ(log->Find(2), -1);
  log->area[2] = 255;  // longer than any packed item
  // The copy is cut to the size of the caller's buffer, whatever the length byte claims.
  EXPECT_EQ(log->CopyOut(0, out), kMaxPackedItem);
  EXPECT_EQ(log->Find(2), -1);

  // A packed item shorter than the smallest or longer than the longest one
  // is refused.
  EXPECT_FALSE(log->Append(PackedItem(3, 3).data()));
  EXPECT_FALSE(log->Append(PackedItem(3, kMaxPackedItem + 1).data()));
  EXPECT_TRUE(log->Append(PackedItem(3, kMaxPackedItem).data()));

  // The log full of items whose length byte was damaged: no room is made.
  log->Clear();
  // Only the 8 bytes from 100 to 107 are free, so an item of 20 needs the oldest one dropped. That
  // one starts at 108 and its length byte, at 110, reads 1, too short to step over, so the append
  // is refused.
  log->writeOffset = 100;
  log->oldestOffset = 108;
  log->area[110] = 1;
  EXPECT_FALSE(log->Append(PackedItem(4, 20).data()));
}

TEST(PaymentMethodsTest, AddAndFind) {
  auto s = emutest::NewState();
  char card[16], card2[16];
  // All 16 characters are used and no zero byte follows, so the name is a fixed field and not a C
  // string.
  std::memcpy(card, "Cartao credito A", 16);
  std::memcpy(card2, "Cartao credito B", 16);  // differs in the 16th character only
  EXPECT_EQ(s->AddPaymentMethod(card, '1'), 0);
  EXPECT_EQ(s->paymentMethods[0].linked, 1);
  // Adding compares all 16 characters, so this counts as a new method, while finding compares 15
  // and returns the first of the two.
  EXPECT_EQ(s->AddPaymentMethod(card2, '0'), 1);
  EXPECT_EQ(s->paymentMethods[1].linked, 0);
  // A repeated name gives back the existing index instead of a second entry.
  EXPECT_EQ(s->AddPaymentMethod(card, '3'), 0);  // already there
  EXPECT_EQ(s->FindPaymentMethod("Cartao credito B"), 0);  // 15 characters compared
  EXPECT_EQ(s->FindPaymentMethod("Cartao credito "), 0);
  EXPECT_EQ(s->FindPaymentMethod("Cheque"), -1);

  for (int i = 2; i < 20; ++i) {
    char name[16];
    std::memset(name, ' ', 16);
    // The blank-padded names run from c at index 2 to t at index 19.
    name[0] = static_cast<char>('a' + i);
    EXPECT_EQ(s->AddPaymentMethod(name, '0'), i);
  }
  EXPECT_TRUE(s->IsPaymentTableFull());
  // This name is in the table, yet the answer is -1: a full table is reported before a repeated
  // name is looked for.
  EXPECT_EQ(s->AddPaymentMethod(card, '1'), -1);
  EXPECT_EQ(s->FindPaymentMethod("t               "), 19);

  // The search stops at the first free entry.
  s->paymentMethods[1].name[0] = 0;
  EXPECT_EQ(s->FindPaymentMethod("c               "), -1);
}

PaymentRecord Payment(u32 coo, u8 method, const char* amount, u8 vouchers) {
  PaymentRecord p;
  // Clears the whole record first, so that anything not set below reads as 0.
  std::memset(&p, 0, sizeof p);
  p.voucherCount = vouchers;
  p.methodIndex = method;
  p.coo = coo;
  p.amount = M(amount);
  p.secondAmount = Int96(0);
  return p;
}

TEST(PaymentListTest, PushFindAndDropTheOldest) {
  auto s = emutest::NewState();
  PaymentList& list = s->paymentList;
  // The ring has 100 entries but holds 99 payments, because equal indexes mean an empty list. The
  // hundredth push wraps the end to 0 and moves the first index to 1.
  for (u32 coo = 1; coo <= 100; ++coo) list.Push(Payment(coo, 1, "5.00", 2));
  EXPECT_EQ(list.endIndex, 0);
  EXPECT_EQ(list.firstIndex, 1);  // the first entry was dropped
  PaymentRecord q = Payment(1, 1, "5.00", 0);
  EXPECT_EQ(list.FindOpen(q), -1);
  q = Payment(2, 1, "5.00", 0);
  EXPECT_EQ(list.FindOpen(q), 1);
  EXPECT_EQ(q.voucherCount, 2);  // copied out
  // The entry also keeps the count it was pushed with, apart from the one in the record.
  EXPECT_EQ(list.entries[1].pushedVoucherCount, 2);

  // Built anew for each search, because a successful search writes into the record it is given.
  q = Payment(2, 2, "5.00", 0);
  EXPECT_EQ(list.FindOpen(q), -1);  // other method
  q = Payment(2, 1, "5.01", 0);
  EXPECT_EQ(list.FindOpen(q), -1);  // other amount
}

TEST(PaymentListTest, VoucherCountsAndMarks) {
  auto s = emutest::NewState();
  PaymentList& list = s->paymentList;
  list.Push(Payment(7, 0, "1.00", 30));
  list.Push(Payment(7, 0, "1.00", ','));
  list.Push(Payment(7, 0, "1.00", 1));
  PaymentRecord q = Payment(7, 0, "1.00", 0);
  // The counts 30 and 44 are marks and not vouchers left to use, so the open search passes over
  // both and stops at the third entry.
  EXPECT_EQ(list.FindOpen(q), 2);
  q = Payment(7, 0, "1.00", 30);
  EXPECT_EQ(list.FindExact(q), 0);
  q = Payment(7, 0, "1.00", 25);
  EXPECT_EQ(list.FindExact(q), -1);  // exact marks start at 26
  q = Payment(7, 0, "1.00", 0);
  // This search ignores the voucher count and returns the first entry for the payment.
  EXPECT_EQ(list.FindAny(q), 0);

  u16 counter = 5;
  // Takes one voucher from the entry and one from the caller's counter, and touches neither once
  // the entry is at 0.
  list.UseOne(2, &counter);
  EXPECT_EQ(list.entries[2].record.voucherCount, 0);
  EXPECT_EQ(counter, 4);
  list.UseOne(2, &counter);  // nothing left
  EXPECT_EQ(counter, 4);
  // A failed search returns -1, and 100 is one past the last entry. Both are ignored, so a search
  // result can be passed on unchecked.
  list.UseOne(-1, &counter);
  list.UseOne(100, &counter);
  EXPECT_EQ(counter, 4);

  list.ClearPayment(Payment(7, 0, "9.99", 0));  // the amount plays no part
  // The marks 30 and 44 are cleared just like ordinary counts.
  EXPECT_EQ(list.entries[0].record.voucherCount, 0);
  EXPECT_EQ(list.entries[1].record.voucherCount, 0);
}

TEST(PaymentListTest, ReleaseCooRunsLinkedVouchersDown) {
  auto s = emutest::NewState();
  s->paymentMethods[1].linked = 1;
  PaymentList& list = s->paymentList;
  list.Push(Payment(9, 1, "10.00", 3));   // linked method
  list.Push(Payment(9, 0, "10.00", 4));   // not linked
  list.Push(Payment(8, 1, "10.00", 2));   // another document
  // Index 200 lies far beyond the 20 payment methods, so it must not be used to look up the linked
  // flag.
  list.Push(Payment(9, 200, "1.00", 2));  // a method index from a damaged state
  u16 counter = 10;
  list.ReleaseCoo(9, &counter, *s);
  // Only the linked payment counts: 10 - 3 = 7. The other two payments of document 9 are set to 0
  // without lowering the counter, and document 8 keeps its vouchers.
  EXPECT_EQ(counter, 7);
  EXPECT_EQ(list.entries[0].record.voucherCount, 0);
  EXPECT_EQ(list.entries[1].record.voucherCount, 0);
  EXPECT_EQ(list.entries[2].record.voucherCount, 2);
  EXPECT_EQ(list.entries[3].record.voucherCount, 0);
}

TEST(PaymentListTest, CorruptIndexesEmptyTheList) {
  struct Case {
    u16 first;
    u16 end;
  };
  // 100 is the first index outside the entries, tried on either side, and 65535 is the largest
  // 16-bit value.
  for (const Case& c : {Case{100, 0}, Case{0, 100}, Case{65535, 65535}}) {
    auto s = emutest::NewState();
    PaymentList& list = s->paymentList;
    list.Push(Payment(1, 0, "1.00", 1));
    list.firstIndex = c.first;
    list.endIndex = c.end;
    PaymentRecord q = Payment(1, 0, "1.00", 0);
    // The payment is still stored in entry 0, but with a bad index the list cannot be trusted, so
    // the search empties it by setting both indexes to 0.
    EXPECT_EQ(list.FindAny(q), -1);
    EXPECT_EQ(list.firstIndex, 0);
    EXPECT_EQ(list.endIndex, 0);
    list.Push(Payment(2, 0, "1.00", 1));
    q = Payment(2, 0, "1.00", 0);
    // Index 0 shows that the list is usable again and starts from its first entry.
    EXPECT_EQ(list.FindOpen(q), 0);
  }
}

TEST(PaymentRecordTest, MatchesAndDocumentMark) {
  PaymentRecord a = Payment(5, 3, "2.00", 1);
  PaymentRecord b = a;
  b.voucherCount = 9;
  EXPECT_TRUE(a.Matches(b));  // the voucher count plays no part
  // The second amount does take part in the match, even when the main amounts are equal.
  b.secondAmount = M("0.01");
  EXPECT_FALSE(a.Matches(b));

  DocumentTotalMark mark;
  // Filled with 0xFF so that a field Set leaves out would show, above all the status, which has to
  // become 0.
  std::memset(&mark, 0xFF, sizeof mark);
  mark.Set(77, M("12.34"));
  EXPECT_EQ(mark.status, 0u);
  EXPECT_EQ(mark.coo, 77u);
  EXPECT_EQ(Text(mark.amount), Text(M("12.34")));
}

}  // namespace
