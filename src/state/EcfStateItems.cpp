// Items of the open receipt: the ring of the last 300 items, the last-item
// record and its packed form, and the payment-method table.
//
// Ring: AddItem writes at writeIndex and advances it modulo 300; once the
// ring has filled, oldestIndex always equals writeIndex + 1 (1..300). Item n
// of a receipt with count items lives at a slot computed from those two
// indexes (ItemSlot). A restored state may carry any values there, so every
// slot is checked against the ring before it is used, and AddItem starts the
// ring anew when the stored indexes cannot be those of a ring.
#include <cstring>

#include "state/AmountHelpers.h"
#include "state/EcfState.h"

namespace {

// Keeps the low 56 bits of the value, and LoadSevenBytes fills the rest with zeros, so only
// amounts in 0 .. 2^56 - 1 come back unchanged.
void StoreSevenBytes(u8* out, const Int96& value) {
  u8 bytes[12];
  std::memcpy(bytes, value.w, sizeof bytes);
  std::memcpy(out, bytes, 7);
}

Int96 LoadSevenBytes(const u8* in) {
  u8 bytes[12] = {};
  std::memcpy(bytes, in, 7);
  Int96 value(0);
  std::memcpy(value.w, bytes, sizeof bytes);
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Ring

void EcfState::AddItem(u8 totalizer, const Int96& total, const Int96& discount,
                       const Int96& surcharge) {
  ItemRing& ring = itemRing;
  // writeIndex is a slot and stops at 299, while oldestIndex counts from one and may be 300.
  // Without this test a restored writeIndex could send the write below outside entries.
  if (ring.writeIndex >= kItemRingSlots || ring.oldestIndex > kItemRingSlots) {
    ring.writeIndex = 0;
    ring.oldestIndex = 0;
  }
  ItemRingEntry& entry = ring.entries[ring.writeIndex];
  u8 code = totalizer;
  // The order of the two adjustments matters only when an item has both. An item added with both
  // counts as discounted last.
  if (AmountIsPositive(discount) && AmountIsPositive(surcharge)) code = static_cast<u8>(code + kItemDiscountLast);
  entry.totalizer = code;
  StoreSevenBytes(entry.total, total);
  StoreSevenBytes(entry.discount, discount);
  StoreSevenBytes(entry.surcharge, surcharge);
  ring.writeIndex = static_cast<u16>((ring.writeIndex + 1) % kItemRingSlots);
  // The slot to be written next is now the oldest one. The modulo catches the two wraps: the 300th
  // item brings writeIndex to 0 and oldestIndex from 0 to 1, and later an oldestIndex of 300
  // matches writeIndex 0 and becomes 1 again.
  if (ring.writeIndex == ring.oldestIndex % kItemRingSlots) {
    ring.oldestIndex = static_cast<u16>(ring.writeIndex + 1);
  }
}

// Turns item number n, counted from one, into a distance from the oldest item kept. Beyond 300
// items the first count - 300 are overwritten: with count 305, item 6 is the oldest left and gets
// 6 - 305 + 300 - 1 = 0.
static u16 PositionInRing(u16 count, u16 n) {
  const u16 m = count <= kItemRingSlots ? n : static_cast<u16>(n - count + kItemRingSlots);
  return m != 0 ? static_cast<u16>(m - 1) : 0;
}

// While the ring is filling, oldestIndex is 0 and the position is the slot itself. Once full,
// positions run from slot oldestIndex - 1 to the ring's end and go on at slot 0. After 305 items
// writeIndex is 5 and oldestIndex 6: item 6 (k = 0) is in slot 5, item 305 (k = 299) in slot 299 -
// 294 - 1 = 4.
u16 EcfState::ItemSlot(u16 count, u16 n) const {
  const int oldest = itemRing.oldestIndex;
  const int write = itemRing.writeIndex;
  const int k = PositionInRing(count, n);
  int slot;
  if (write > oldest) {
    slot = oldest + k;
  } else if (k <= kItemRingSlots - oldest) {
    slot = oldest + k - 1;
  } else {
    slot = k - (kItemRingSlots - oldest) - 1;
  }
  if (slot < 0 || slot >= kItemRingSlots) return kNoItemSlot;
  return static_cast<u16>(slot);
}

// A slot inside the ring may still hold nothing of this receipt, so positions past the newest item
// are turned away before the slot's code is read.
bool EcfState::IsItemActive(u16 count, u16 n) const {
  const int oldest = itemRing.oldestIndex;
  const int write = itemRing.writeIndex;
  const int k = PositionInRing(count, n);
  if (write > oldest) {
    if (k >= write) return false;
  } else if (k > kItemRingSlots - oldest && oldest - kItemRingSlots + k > write) {
    return false;
  }
  const u16 slot = ItemSlot(count, n);
  if (slot == kNoItemSlot) return false;
  return itemRing.entries[slot].totalizer < kItemCancelled;
}

u16 EcfState::GetItemWithFlags(u16 count, u16 n, u8* totalizer, Int96* total, Int96* discount,
                               Int96* surcharge, u8* flags) const {
  const u16 slot = ItemSlot(count, n);
  if (slot == kNoItemSlot) {
    // Not in the ring: answer as for a cancelled item with no amounts.
    *totalizer = kItemCancelled;
    *total = Int96(0);
    *discount = Int96(0);
    *surcharge = Int96(0);
    if (flags) *flags = 0;
    return kNoItemSlot;
  }
  const ItemRingEntry& entry = itemRing.entries[slot];
  u8 code = entry.totalizer;
  if (flags) *flags = static_cast<u8>(code & (kItemDiscountLast | kItemSurchargeLast));
  // The codes 0 and 255 are passed on whole; in the others the two order flags are taken off,
  // leaving the totalizer alone.
  if (code >= 1 && code <= 254) code = static_cast<u8>(code & ~(kItemDiscountLast | kItemSurchargeLast));
  *totalizer = code;
  *total = LoadSevenBytes(entry.total);
  *discount = LoadSevenBytes(entry.discount);
  *surcharge = LoadSevenBytes(entry.surcharge);
  return slot;
}

u16 EcfState::GetItem(u16 count, u16 n, u8* totalizer, Int96* total, Int96* discount,
                      Int96* surcharge) const {
  return GetItemWithFlags(count, n, totalizer, total, discount, surcharge, nullptr);
}

// Only the code changes: the order flags go with it, but the amounts stay and GetItem still
// returns them.
void EcfState::CancelItem(u16 slot) {
  if (slot >= kItemRingSlots) return;
  itemRing.entries[slot].totalizer = kItemCancelled;
}

// Kind 'A' sets the surcharge, any other kind the discount. The new adjustment is marked as the
// last one only if it is not zero and the opposite one is already stored.
void EcfState::SetItemAdjustment(u16 slot, u8 kind, const Int96& newTotal, const Int96& amount) {
  if (slot >= kItemRingSlots) return;
  ItemRingEntry& entry = itemRing.entries[slot];
  StoreSevenBytes(entry.total, newTotal);
  const bool nonZero = !AmountIsZero(amount);
  if (kind == 'A') {
    if (nonZero && entry.totalizer != kItemCancelled && !AmountIsZero(LoadSevenBytes(entry.discount))) {
      entry.totalizer |= kItemSurchargeLast;
    }
    StoreSevenBytes(entry.surcharge, amount);
  } else {
    if (nonZero && !AmountIsZero(LoadSevenBytes(entry.surcharge))) entry.totalizer |= kItemDiscountLast;
    StoreSevenBytes(entry.discount, amount);
  }
}

// ---------------------------------------------------------------------------
// Last-item record and its packed form

void ItemRecord::Clear() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

// Gives the fewest bytes that hold the price, from 1 (also for zero) to 5 for whatever needs more
// than 32 bits. A raw value of 25000 (0x61A8) takes 2.
static u8 PriceByteCount(const Int96& price) {
  u8 count = 5;
  if (price.w[2] == 0 && price.w[1] == 0) {
    const u32 low = price.w[0];
    count = low <= 0xFF ? 1 : low <= 0xFFFF ? 2 : low <= 0xFFFFFF ? 3 : 4;
  }
  return count;
}

// Layout: item number (2 bytes), length, flags, the code with its zero, the price in 1 to 5 bytes,
// then the unit (2) and the long quantity (8) if present. Unpack reads the same order, so the two
// must change together. The record's own flags and packedLength are updated too.
u8 ItemRecord::Pack(u8* out) {
  const Int96 unitsPerWhole(10000);
  // 15 means that the quantity follows in 8 bytes. It stays for negative, fractional and larger
  // quantities: 30000 is 3 whole units and gives 3, while 25000 leaves a remainder of 5000 and
  // keeps 15.
  u8 quantityBits = 15;
  if (!AmountIsNegative(quantity)) {
    // A whole quantity below 15 goes in the flags.
    const Int96 whole = quantity.Quotient(unitsPerWhole);
    if (AmountIsZero(quantity - whole.Product(unitsPerWhole)) && whole.w[2] == 0 && whole.w[1] == 0 &&
        whole.w[0] < 15) {
      quantityBits = static_cast<u8>(whole.w[0]);
    }
  }
  const u8 priceBytes = PriceByteCount(unitPrice);
  // Quantity 30000, a two-byte price and a unit give 3 | 0x20 | 0x80 = 0xA3.
  flags = static_cast<u8>(quantityBits | (priceBytes << 4) | (unit != 0 ? 0x80 : 0));

  u16 pos = 0;
  std::memcpy(out + pos, &itemNumber, 2);
  pos += 4;  // length and flags are written last
  const std::size_t codeLength = strnlen(itemCode, sizeof itemCode - 1);
  std::memcpy(out + pos, itemCode, codeLength);
  pos = static_cast<u16>(pos + codeLength);
  out[pos++] = 0;
  u8 price[12];
  std::memcpy(price, unitPrice.w, sizeof price);
  std::memcpy(out + pos, price, priceBytes);
  pos = static_cast<u16>(pos + priceBytes);
  if (unit != 0) {
    std::memcpy(out + pos, &unit, 2);
    pos += 2;
  }
  if (quantityBits == 15) {
    u8 q[12];
    std::memcpy(q, quantity.w, sizeof q);
    std::memcpy(out + pos, q, 8);
    pos += 8;
  }
  packedLength = static_cast<u8>(pos);
  out[2] = packedLength;
  out[3] = flags;
  return packedLength;
}

// The record is cleared first and filled only after the checks have passed, so a refused item
// leaves it all zero, and a missing unit reads as 0.
bool ItemRecord::Unpack(const u8* packed) {
  Clear();
  const u8 length = packed[2];
  const u8 packedFlags = packed[3];
  // kMinPackedItem must not be below 4, or length - pos in the search for the zero would turn
  // negative.
  if (length < kMinPackedItem || length > kMaxPackedItem) return false;
  u16 pos = 4;
  // The code runs to its zero, which must lie inside the packed item.
  const u8* codeStart = packed + pos;
  const void* zero = std::memchr(codeStart, 0, length - pos);
  if (zero == nullptr) return false;
  const u16 codeLength = static_cast<u16>(static_cast<const u8*>(zero) - codeStart);
  const u8 priceBytes = static_cast<u8>((packedFlags >> 4) & 7);
  const bool hasUnit = (packedFlags & 0x80) != 0;
  const bool longQuantity = (packedFlags & 0x0F) == 15;
  const u16 needed = static_cast<u16>(pos + codeLength + 1 + priceBytes + (hasUnit ? 2 : 0) +
                                      (longQuantity ? 8 : 0));
  // The three price bits can also say 0, 6 or 7, which Pack does not write. Bytes left over after
  // the needed ones are accepted and ignored.
  if (priceBytes < 1 || priceBytes > 5 || needed > length) return false;

  std::memcpy(&itemNumber, packed, 2);
  packedLength = length;
  flags = packedFlags;
  // A longer code is cut to 50 bytes, but pos moves on by its full length, or the price would be
  // read from inside the code.
  std::memcpy(itemCode, codeStart, codeLength < 50 ? codeLength : 50);
  pos = static_cast<u16>(pos + codeLength + 1);
  u8 price[12] = {};
  std::memcpy(price, packed + pos, priceBytes);
  std::memcpy(unitPrice.w, price, sizeof price);
  pos = static_cast<u16>(pos + priceBytes);
  if (hasUnit) {
    std::memcpy(&unit, packed + pos, 2);
    pos += 2;
  }
  if (longQuantity) {
    u8 q[12] = {};
    std::memcpy(q, packed + pos, 8);
    std::memcpy(quantity.w, q, sizeof q);
  } else {
    quantity = Int96(static_cast<u32>(packedFlags & 0x0F)).Product(Int96(10000));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Payment-method table

int EcfState::AddPaymentMethod(const char name[16], char linked) {
  // This comes before the search, so with the last slot taken even a name already in the table
  // gets -1.
  if (IsPaymentTableFull()) return -1;
  for (int i = 0; i < kPaymentMethodSlots; ++i) {
    PaymentMethodEntry& entry = paymentMethods[i];
    // Slots fill from 0 without gaps, so the first empty one proves that the name is not in the
    // table yet. For a name already there, its index is returned and its linked value is kept.
    if (entry.name[0] == 0) {
      std::memcpy(entry.name, name, sizeof entry.name);
      // Only the lowest bit counts, so the character '1' (0x31) and the number 1 both give 1, and
      // '0' (0x30) gives 0.
      entry.linked = (static_cast<u8>(linked) & 1) ? 1 : 0;
      return i;
    }
    if (std::memcmp(entry.name, name, sizeof entry.name) == 0) return i;
  }
  return -1;
}

// Compares 15 of the 16 characters and stops at a zero byte, so a name shorter than that must
// carry the same padding as the entry: "Dinheiro" without its spaces does not match the default
// method.
i16 EcfState::FindPaymentMethod(const char* name) const {
  for (i16 i = 0; i < static_cast<i16>(kPaymentMethodSlots); ++i) {
    const PaymentMethodEntry& entry = paymentMethods[i];
    if (entry.name[0] == 0) break;
    if (std::strncmp(entry.name, name, 15) == 0) return i;
  }
  return -1;
}

// The last slot is the last to be filled by AddPaymentMethod, so it alone tells whether there is
// room.
bool EcfState::IsPaymentTableFull() const {
  return paymentMethods[kPaymentMethodSlots - 1].name[0] != 0;
}
