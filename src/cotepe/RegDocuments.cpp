// The document collectors of the register manager: the opening of fiscal
// receipts and non-fiscal documents, their subtotals, totals and subtotal
// adjustments, and their writing to the work files when they end or are
// cancelled.
#include <cstring>
#include <string>

#include "cotepe/RegCommandBytes.h"
#include "cotepe/RegManager.h"
#include "cotepe/RegText.h"
#include "format/CommandRecord.h"
#include "format/FieldHelpers.h"
#include "format/ModelFeatures.h"

using cotepe::PutBytes;
using cotepe::PutCents;
using cotepe::PutNumber;
using cotepe::PutPercent;
using cotepe::SameText;

namespace {

constexpr char kZeros13[] = "0000000000000";
constexpr char kZeros14[] = "00000000000000";
constexpr char kBlankModel[] = "                    ";

// The buyer identification of an opening command: the 29 bytes from byte
// 14, control bytes blanked, the decimal digits kept, the last 14 of them
// right-aligned with '0' into the 14 characters at 143.
void TakeBuyerId(CotepeDocumentRecord& document, const CommandRecord* record) {
  // Nothing is taken unless the command has at least one parameter byte (ESC, code and byte 14
  // make a length of 3) and that byte is not zero.
  if (*cotepe::At(record, 14) == 0 || record->length < 3) return;
  u8 field[29];
  std::memcpy(field, cotepe::At(record, 14), sizeof field);
  BlankControlChars(field, sizeof field);
  std::string digits;
  for (u8 c : field) {
    if (c >= '0' && c <= '9') digits.push_back(static_cast<char>(c));
  }
  // Cutting to 14 digits keeps the count of the insert below from wrapping around. Eleven digits
  // such as 12345678909 become 00012345678909; a field without digits gives 14 zeros, which
  // FlushFiscalDocument treats as no buyer given.
  if (digits.size() > 14) digits = digits.substr(digits.size() - 14);
  digits.insert(0, 14 - digits.size(), '0');
  std::memcpy(document.buyerId, digits.data(), 14);
}

// The buyer name: 30 bytes from byte 43, control bytes blanked.
void TakeBuyerName(CotepeDocumentRecord& document, const CommandRecord* record) {
  // Byte 43 is the 32nd byte of the command (byte 12 is the first), so a shorter command carries
  // no name.
  if (*cotepe::At(record, 43) == 0 || record->length < 32) return;
  u8 field[30];
  std::memcpy(field, cotepe::At(record, 43), sizeof field);
  BlankControlChars(field, sizeof field);
  std::memcpy(document.buyerName, field, sizeof field);
}

// The common fields of a document that opens.
void OpenRecord(CotepeDocumentRecord& document, const CommandRecord* record, const EcfState* state, u32 counter) {
  // The reset comes first because fields that no later collector fills must not carry over from
  // the previous document.
  document.Reset();
  PutNumber(document.coo, 6, state->GetCoo());
  PutNumber(document.counter, 6, counter);
  PutNumber(document.userNumber, 2, state->GetUserNumber());
  document.cancelled = 'N';
  CRegManager::FormatDate(&record->time, document.date);
}

void PutTotal(char (&field)[15], const Int96& amount) { PutCents(field, 14, amount); }

bool Empty(const char* field) { return field[0] == 0; }

void FillEmptyAdjustments(CotepeDocumentRecord& document) {
  if (Empty(document.surcharge)) std::memcpy(document.surcharge, kZeros13, 14);
  if (Empty(document.discount)) std::memcpy(document.discount, kZeros13, 14);
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening

void CRegManager::OpenFiscalDocument(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr) return;
  // A receipt still open is written first: what was collected stays.
  if (fiscalOpen_) FlushFiscalDocument(nullptr, nullptr, nullptr);
  RefreshCurrentTaxpayer(state, false);
  OpenRecord(fiscalDocument_, record, state, state->GetCcf());
  fiscalOpen_ = 1;
  items_.clear();
  // payments_ serves fiscal and non-fiscal documents alike, so opening either kind empties it and
  // sets the limit and the flag that go with that kind. Payments still to be written must be
  // flushed before this point.
  payments_.clear();
  paymentCapacity_ = kCotepeMaxFiscalPayments;
  paymentsFiscal_ = true;
  TakeBuyerId(fiscalDocument_, record);
  TakeBuyerName(fiscalDocument_, record);
}

// Shared by the openings of commands 77, 25 and 66. Its callers have checked record and state for
// null, and they add the buyer or the totals and entry afterwards.
void CRegManager::BeginNonFiscalDocument(const CommandRecord* record, const EcfState* state) {
  // A document still open is written first: what was collected stays.
  if (nonFiscalOpen_) FlushNonFiscalDocument(nullptr, nullptr);
  OpenRecord(nonFiscalDocument_, record, state, state->GetGnf());
  nonFiscalOpen_ = 1;
  entries_.clear();
  payments_.clear();
  paymentCapacity_ = kCotepeMaxNonFiscalPayments;
  paymentsFiscal_ = false;
}

void CRegManager::OpenNonFiscalDocument(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr) return;
  BeginNonFiscalDocument(record, state);
  TakeBuyerId(nonFiscalDocument_, record);
  TakeBuyerName(nonFiscalDocument_, record);
}

// A voucher has its value in the opening command itself: the same record supplies the entry, and
// the totals come from the state at once, without a subtotal command.
void CRegManager::OpenVoucherDocument(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr) return;
  BeginNonFiscalDocument(record, state);
  const Int96 total = state->receiptNonFiscalTotals.GetTotal();
  PutTotal(nonFiscalDocument_.subtotal, total);
  PutTotal(nonFiscalDocument_.netTotal, total);
  AppendEntry(record, state);
}

void CRegManager::CollectNonFiscalItem(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr || !nonFiscalOpen_) return;
  AppendEntry(record, state);
}

// The command holds a two-character totalizer number at byte 14 and 14 digits in cents at byte 16.
// When AppendLimited gives no record, the entry is left out and the document goes on.
void CRegManager::AppendEntry(const CommandRecord* record, const EcfState* state) {
  CotepeNonFiscalItemRecord* entry = AppendLimited(entries_, kCotepeMaxEntries, "lista de itens n\xC3\xA3o fiscais");
  if (entry == nullptr) return;
  const char* code = reinterpret_cast<const char*>(cotepe::At(record, 14));
  // The letters SA and SU stand for the fixed numbers 29 and 30; other codes are read as two
  // digits, so "05" gives 5 and, further down, the name at index 4.
  u32 number;
  if (code[0] == 'S' && code[1] == 'A') {
    number = 29;
  } else if (code[0] == 'S' && code[1] == 'U') {
    number = 30;
  } else {
    number = ParseTwoDigits(code);
  }
  // The digits 00000000001234 mean 12.34 and are held as 123400 in the four-decimal scale. No
  // adjustment is known yet, so the net value starts equal to the value.
  const Int96 value = cotepe::CentsAt(record, 16, 14);
  PutCents(entry->value, 13, value);
  PutCents(entry->netValue, 13, value);
  std::memcpy(entry->discount, kZeros13, 13);
  std::memcpy(entry->surcharge, kZeros13, 13);
  std::memcpy(entry->cancelledSurcharge, kZeros13, 13);
  PutNumber(entry->coo, 6, state->GetCoo());
  PutNumber(entry->gnf, 6, state->GetGnf());
  PutNumber(entry->userNumber, 2, state->GetUserNumber());
  // 29 and 30 are tested first, so they get their fixed names and not one from the state's table.
  // A number out of range leaves the name as AppendLimited gave it.
  if (number == 29) {
    PutBytes(entry->totalizerName, "Sangria        ", 15);
  } else if (number == 30) {
    PutBytes(entry->totalizerName, "Suprimento     ", 15);
  } else if (number >= 1 && number <= kNonFiscalTotalizers) {
    PutBytes(entry->totalizerName, state->nonFiscalTotalizerNames[number - 1], 15);
  }
  entry->cancelled = 'N';
}

// ---------------------------------------------------------------------------
// Subtotals and totals

void CRegManager::CollectFiscalSubtotal(const CommandRecord*, const EcfState* state) {
  // The net total starts out equal to the subtotal; the subtotal adjustment and total collectors
  // later rewrite the net total and leave the subtotal, so the two fields show what was adjusted.
  if (state == nullptr || !fiscalOpen_) return;
  PutTotal(fiscalDocument_.subtotal, state->GetNetSale());
  PutTotal(fiscalDocument_.netTotal, state->GetNetSale());
}

void CRegManager::CollectFiscalTotal(const CommandRecord*, const EcfState* state) {
  if (state == nullptr || !fiscalOpen_) return;
  PutTotal(fiscalDocument_.netTotal, state->GetNetSale());
}

void CRegManager::CollectNonFiscalSubtotal(const CommandRecord*, const EcfState* state) {
  if (state == nullptr || !nonFiscalOpen_) return;
  PutTotal(nonFiscalDocument_.subtotal, state->receiptNonFiscalTotals.GetTotal());
  PutTotal(nonFiscalDocument_.netTotal, state->receiptNonFiscalTotals.GetTotal());
}

void CRegManager::CollectNonFiscalTotal(const CommandRecord*, const EcfState* state) {
  if (state == nullptr || !nonFiscalOpen_) return;
  PutTotal(nonFiscalDocument_.netTotal, state->receiptNonFiscalTotals.GetTotal());
}

// ---------------------------------------------------------------------------
// Subtotal adjustments: 'D'/'A' and a percentage of 4 digits (two
// decimals) in a command of 7 bytes, 'd'/'a' and 14 digits in cents in one
// of 17 bytes.

namespace {

// Writes the adjustment into the document; false for another length or
// kind. surchargeOrderAlways: a surcharge sets the order byte whatever it
// held.
bool PutSubtotalAdjustment(CotepeDocumentRecord& document, const CommandRecord* record, bool surchargeOrderAlways,
                           char* kind, Int96* amount) {
  // The command length separates the two forms: ESC, code and letter take 3 bytes, so 4 digits
  // make 7 and 14 digits make 17. A letter in the wrong case for its length is refused.
  const u8 letter = *cotepe::At(record, 14);
  if (record->length == 7 && (letter == 'A' || letter == 'D')) {
    Int96 percent;
    // The digits 0525 mean 5.25 percent and are held as 525, which is 0.0525 in the four-decimal
    // scale. amount is thus a rate for 'A' and 'D' but money for 'a' and 'd', and a caller must
    // look at kind before calculating with it.
    percent.ParseDigits(reinterpret_cast<const char*>(cotepe::At(record, 15)), 4);
    *amount = percent;
  } else if (record->length == 17 && (letter == 'a' || letter == 'd')) {
    *amount = cotepe::CentsAt(record, 15, 14);
  } else {
    // Nothing has been written at this point: document, kind and amount keep what they held.
    return false;
  }
  *kind = static_cast<char>(letter);
  const bool percentage = letter == 'A' || letter == 'D';
  if (letter == 'D' || letter == 'd') {
    if (percentage) {
      PutPercent(document.discount, *amount);
    } else {
      PutCents(document.discount, 13, *amount);
    }
    document.discountKind = percentage ? 'P' : 'V';
    // A blank means that no adjustment has set the order yet, so a discount that follows a
    // surcharge leaves the 'A' in place.
    if (document.adjustmentOrder == ' ') document.adjustmentOrder = 'D';
  } else {
    if (percentage) {
      PutPercent(document.surcharge, *amount);
    } else {
      PutCents(document.surcharge, 13, *amount);
    }
    document.surchargeKind = percentage ? 'P' : 'V';
    if (document.adjustmentOrder == ' ' || surchargeOrderAlways) document.adjustmentOrder = 'A';
  }
  return true;
}

}  // namespace

void CRegManager::CollectFiscalSubtotalAdjustment(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr || !fiscalOpen_) return;
  // Models without the later treatment of subtotal adjustments put the
  // surcharge first whatever came before.
  const bool surchargeFirst = !ModelHasFeature("CONV_29_07_TRATAMENTO_ACR_DESC", kBlankModel, "");
  char kind = 0;
  Int96 amount(0);
  const bool taken = PutSubtotalAdjustment(fiscalDocument_, record, surchargeFirst, &kind, &amount);
  PutTotal(fiscalDocument_.netTotal, state->GetNetSale());
  // A net total that still equals the subtotal shows that the state's net sale has not moved with
  // the discount, so it is worked out from the gross sale: gross 100.00 and a 'd' of 10.00 give
  // 90.00. Percentage discounts are left out because amount is then a rate. The comparison needs
  // the net total already formatted, hence the PutTotal before it.
  if (taken && kind == 'd' && SameText(fiscalDocument_.subtotal, fiscalDocument_.netTotal, 15)) {
    Int96 gross;
    state->GetReceiptGrossSale(&gross);
    PutTotal(fiscalDocument_.netTotal, gross - amount);
  }
}

void CRegManager::CollectNonFiscalSubtotalAdjustment(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr || !nonFiscalOpen_) return;
  char kind = 0;
  Int96 amount(0);
  // The result is not needed here: whether or not an adjustment was taken, the net total is read
  // again from the state.
  PutSubtotalAdjustment(nonFiscalDocument_, record, true, &kind, &amount);
  PutTotal(nonFiscalDocument_.netTotal, state->receiptNonFiscalTotals.GetTotal());
}

void CRegManager::CollectFiscalAdjustmentCancellation(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr || !fiscalOpen_) return;
  const u8 kind = cotepe::Upper(*cotepe::At(record, 14));
  // Any letter but 'A' or 'a' is taken as the cancellation of the discount.
  if (kind != 'A') {
    std::memcpy(fiscalDocument_.discount, kZeros13, 13);
    fiscalDocument_.discountKind = 'V';
  } else {
    // The surcharge field may hold a percentage, as PutSubtotalAdjustment writes it for 'A', so
    // the cancelled amount is taken from the state.
    PutCents(fiscalDocument_.cancelledSurcharge, 13, state->pendingSurchargeCancelled);
    std::memcpy(fiscalDocument_.surcharge, kZeros13, 13);
    fiscalDocument_.surchargeKind = 'V';
  }
  PutTotal(fiscalDocument_.netTotal, state->GetNetSale());
}

void CRegManager::CollectNonFiscalAdjustmentCancellation(const CommandRecord* record, const EcfState* state) {
  if (record == nullptr || state == nullptr || !nonFiscalOpen_) return;
  const u8 kind = cotepe::Upper(*cotepe::At(record, 14));
  if (kind != 'A') {
    std::memcpy(nonFiscalDocument_.discount, kZeros13, 13);
  } else {
    // The copy must come before the zeros, or the cancelled surcharge would be lost.
    std::memcpy(nonFiscalDocument_.cancelledSurcharge, nonFiscalDocument_.surcharge, 13);
    std::memcpy(nonFiscalDocument_.surcharge, kZeros13, 13);
  }
  nonFiscalDocument_.surchargeKind = 'V';
  PutTotal(nonFiscalDocument_.netTotal, state->receiptNonFiscalTotals.GetTotal());
}

// ---------------------------------------------------------------------------
// Writing a document

bool CRegManager::WriteDocument(CotepeWorkFileId documentFile, const CotepeDocumentRecord& document,
                                CotepeWorkFileId itemFile, const void* items, std::size_t itemBytes) {
  // The later writes stand to the left of the && so that they run even after an earlier one
  // failed; one failure is enough to make the result false. payments_ is emptied in either case,
  // so a failed document cannot be written again with its payments.
  bool ok = WriteWork(documentFile, &document, sizeof document);
  ok = WriteWork(itemFile, items, itemBytes) && ok;
  ok = WriteWork(kCotepeFileMP, payments_.data(), payments_.size() * sizeof(CotepePaymentRecord)) && ok;
  payments_.clear();
  return ok;
}

bool CRegManager::FlushFiscalDocument(const CommandRecord*, const EcfState*, const char* buyerId) {
  if (!fiscalOpen_) return true;
  FillEmptyAdjustments(fiscalDocument_);
  // The number found in command 34 is used when the receipt holds 14 zeros as its buyer. It is
  // laid right-aligned over them: 11 digits start at offset 3. strnlen looks at up to 15
  // characters, enough to recognise a number longer than 14, which is ignored.
  if (SameText(fiscalDocument_.buyerId, kZeros14, 14) && buyerId != nullptr) {
    const std::size_t length = strnlen(buyerId, 15);
    if (length >= 1 && length <= 14) std::memcpy(fiscalDocument_.buyerId + 14 - length, buyerId, length);
  }
  const bool ok = WriteDocument(kCotepeFileCF, fiscalDocument_, kCotepeFileVI, items_.data(),
                                items_.size() * sizeof(CotepeItemRecord));
  // The items are dropped and the receipt is closed even if a write failed; a second flush then
  // returns true without writing.
  items_.clear();
  fiscalOpen_ = 0;
  return ok;
}

bool CRegManager::FlushNonFiscalDocument(const CommandRecord*, const EcfState*) {
  if (!nonFiscalOpen_) return true;
  FillEmptyAdjustments(nonFiscalDocument_);
  const bool ok = WriteDocument(kCotepeFileCNF, nonFiscalDocument_, kCotepeFileVINF, entries_.data(),
                                entries_.size() * sizeof(CotepeNonFiscalItemRecord));
  entries_.clear();
  nonFiscalOpen_ = 0;
  return ok;
}

namespace {

// A cancellation may come before any subtotal, so empty totals are filled with 14 zeros and their
// closing zero. The payments are marked as reversed in full and must be marked before
// WriteDocument writes and empties them.
void MarkCancelled(CotepeDocumentRecord& document, std::vector<CotepePaymentRecord>& payments) {
  document.cancelled = 'S';
  FillEmptyAdjustments(document);
  if (Empty(document.subtotal)) std::memcpy(document.subtotal, kZeros14, 15);
  if (Empty(document.netTotal)) std::memcpy(document.netTotal, kZeros14, 15);
  for (CotepePaymentRecord& payment : payments) {
    payment.reversed = 'S';
    std::memcpy(payment.reversedAmount, payment.amount, sizeof payment.reversedAmount);
  }
}

}  // namespace

// A receipt already flushed is no longer open, so a later cancellation writes nothing and returns
// true; DispatchRegisterCommand therefore holds back the flush on command 14.
bool CRegManager::CancelFiscalDocument(const CommandRecord*, const EcfState*) {
  if (!fiscalOpen_) return true;
  MarkCancelled(fiscalDocument_, payments_);
  for (CotepeItemRecord& item : items_) item.cancelled = 'S';
  const bool ok = WriteDocument(kCotepeFileCF, fiscalDocument_, kCotepeFileVI, items_.data(),
                                items_.size() * sizeof(CotepeItemRecord));
  items_.clear();
  fiscalOpen_ = 0;
  return ok;
}

bool CRegManager::CancelNonFiscalDocument(const CommandRecord*, const EcfState*) {
  if (!nonFiscalOpen_) return true;
  MarkCancelled(nonFiscalDocument_, payments_);
  // The entries are marked before the write, since WriteDocument takes their bytes as they stand
  // and the list is emptied afterwards.
  for (CotepeNonFiscalItemRecord& entry : entries_) entry.cancelled = 'S';
  const bool ok = WriteDocument(kCotepeFileCNF, nonFiscalDocument_, kCotepeFileVINF, entries_.data(),
                                entries_.size() * sizeof(CotepeNonFiscalItemRecord));
  entries_.clear();
  nonFiscalOpen_ = 0;
  return ok;
}
