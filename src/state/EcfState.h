// The emulated fiscal printer: EcfState and the records it is made of.
//
// EcfState is the whole memory of one emulated printer. Every detail-tape
// section starts with a coded image of it and the decoder restores that image
// byte for byte, so the layout below is a stored format: 19,416 bytes,
// little-endian, natural alignment, every padding and reserved span named.
// The static_asserts after each struct pin every offset.
//
// EcfState (offsets in bytes):
//
//   OFFSET  SIZE  FIELD
//        0     4  checksum            CRC-32 of bytes 710..19415
//        4   706  identification      EcfIdentification (below)
//      710     2  replayMode          0 live, other values replay
//      712     6  firmwareVersion     "010002"
//      720    12  grandTotal
//      732    24  cro crz coo gnf ccf grg cfd
//      756    16  lastReportTime clock dayStart lastZTime
//      772     2  daylightSaving, padding
//      774   510  managementReportNames     30 x 17
//     1284   532  nonFiscalTotalizerNames   28 x 19
//     1816     2  taxRateCount, padding
//     1818    64  taxRates                  16 x TaxRateEntry
//     1882   340  paymentMethods            20 x PaymentMethodEntry
//     2222   186  clicheText
//     2408    10  ecfNumber storeNumber (u16) lineSpacing cutFeedLines
//                 autoZReductionDisabled issDiscountBlocked
//     2418    60  reserved
//     2478   130  day counters              (cleared by ClearDay)
//     2608  7048  fiscal receipt area       receiptTotals .. lastItem
//     9656   480  non-fiscal receipt area   receiptNonFiscalTotals ..
//    10136   348  dayFiscalTotals
//    10484   408  dayNonFiscalTotals
//    10892   276  dayPaymentTotals
//    11168   276  receiptPaymentTotals
//    11444    16  fiscalDocumentSeconds fiscalDocumentStart codeLineCoo
//                 codeLineCount (+3 padding)
//    11460   204  pendingItemText (+3 padding)
//    11664     4  operationStart
//    11668    20  document flags
//    11688  3604  paymentList
//    15292     4  detailTapePrintsSinceIntervention (+3 padding)
//    15296    40  subtotal group
//    15336     8  unused, taxpayerDataPrinted partialCutEnabled
//                 unitDecimals (+1 padding)
//    15344    20  dayFirstDocument
//    15364     7  option bytes
//    15371    84  applicationText
//    15455     7  guardedModeBytes serviceFlagF discountAfterSurcharge
//                 surchargeAfterDiscount
//    15462    22  receiptTotalizerUsed
//    15484    24  subtotalSurchargePercent subtotalDiscountPercent
//    15508  3884  reserved
//    19392    20  lastDocumentMark
//    19412     4  headerTextPosition
//
// Worked example: a fresh printer after Initialize has "Dinheiro" followed by
// eight blanks at bytes 1882..1897, 'R' at byte 774, "010002" at 712 and
// 10 (lineSpacing) at 2414.
//
// Invariants kept by the operations (checked after each replayed command by
// VerifyTotals): the partial totalizers of a TotalizerBlock sum to its net
// sale; at most one of fiscalReceiptOpen and nonFiscalReceiptOpen is set;
// itemRing keeps the last 300 items of the open receipt.
//
// A restored image is outside input. Counts and positions taken from it
// (taxRateCount, ring indexes, payment-method indexes, log offsets and the
// lengths of packed items) are checked or clamped wherever they index an
// array; see the comments at each operation.
#pragma once

#include <cstddef>
#include <type_traits>

#include "format/EcfTime.h"
#include "format/Int96.h"
#include "format/Types.h"

struct CommandRecord;
struct EcfState;
struct LmfWorkRecord;
struct SubtotalAdjustmentCommand;

constexpr u16 kTaxRateSlots = 16;          // programmable tax rates
constexpr u8 kPartialTotalizers = 22;      // 16 rates, F I N, FS IS NS
constexpr u8 kTotalizerF = 16;
constexpr u8 kTotalizerI = 17;
constexpr u8 kTotalizerN = 18;
constexpr u8 kTotalizerFS = 19;
constexpr u8 kTotalizerIS = 20;
constexpr u8 kTotalizerNS = 21;
constexpr u16 kNonFiscalTotalizers = 28;   // programmable non-fiscal totalizers
constexpr u16 kPaymentMethodSlots = 20;
constexpr u16 kManagementReportSlots = 30;
constexpr u16 kItemRingSlots = 300;
constexpr u16 kPaymentListSlots = 100;
constexpr u16 kNoItemSlot = 0xFFFF;        // GetItem: the item is not in the ring

// ---------------------------------------------------------------------------
// Identification block (706 bytes), filled from the fiscal memory.

struct UserIdentity;

struct EcfIdentification {
  u16 mfCounterHead[11];       // fiscal-memory counter head; word 10 = user number
  char cnpj[20];               // taxpayer CNPJ
  char ie[20];                 // state registration
  char im[20];                 // municipal registration
  char identificationText[15]; // text of the identification record (unused)
  char serialNumber[20];       // ECF serial number
  char brand[15];              // ECF brand
  char model[20];              // ECF model
  char ecfType[7];             // ECF type
  char mfdSerialNumber[20];    // detail-tape memory serial number
  char codeWord[10];           // character d stands for digit d in the coded GT
  u8 printerKind;              // 'B' = passenger-ticket printer
  char taxpayerUf[2];          // taxpayer's state code
  u8 serialNumberSuffix;       // printed after the serial number in the foot
  char currencySymbol[2];      // printed before "$"
  u8 mfUnitDecimals;           // decimals of quantity/unit price in the MF (2, 3)
  u8 decimalsRecordIndex;      // last decimals record of the MF (0..19)
  u8 reserved[509];            // zero when filled from the fiscal memory

  // Counter head words (byte offsets 0..20 of the block).
  u16 GetLastMfdSerialRecord() const { return mfCounterHead[0]; }
  u16 GetLastReducaoZRecord() const { return mfCounterHead[1]; }
  u16 GetLastZRecordIndex() const { return mfCounterHead[1]; }
  u16 GetLastRestartRecord() const { return mfCounterHead[2]; }
  u16 GetLastUserRecord() const { return mfCounterHead[3]; }
  u16 GetLastTaxpayerRecordIndex() const { return mfCounterHead[3]; }
  u16 GetLastMfdPrintRecord() const { return mfCounterHead[4]; }
  u16 GetLastSbVersionRecord() const { return mfCounterHead[5]; }
  u16 GetFirstFreeRecordSlot() const { return mfCounterHead[7]; }
  u16 GetRecordAreaUsed() const { return mfCounterHead[7]; }
  u16 GetFreeMfdPrintSlot() const { return mfCounterHead[8]; }
  u16 GetUserNumber() const { return mfCounterHead[10]; }
  // Index of the last decimal-places record kept in the block (byte 196).
  u8 GetDecimalsRecordIndex() const { return decimalsRecordIndex; }
  // Z-reduction slots left in the record area; 0 when the stored free slot
  // lies beyond the area.
  u16 GetRemainingReductions() const;
  bool IsBilhetePassagem() const { return printerKind == 'B'; }
  UserIdentity GetUserIdentity() const;
};

static_assert(offsetof(EcfIdentification, mfCounterHead) == 0);
static_assert(offsetof(EcfIdentification, cnpj) == 22);
static_assert(offsetof(EcfIdentification, ie) == 42);
static_assert(offsetof(EcfIdentification, im) == 62);
static_assert(offsetof(EcfIdentification, identificationText) == 82);
static_assert(offsetof(EcfIdentification, serialNumber) == 97);
static_assert(offsetof(EcfIdentification, brand) == 117);
static_assert(offsetof(EcfIdentification, model) == 132);
static_assert(offsetof(EcfIdentification, ecfType) == 152);
static_assert(offsetof(EcfIdentification, mfdSerialNumber) == 159);
static_assert(offsetof(EcfIdentification, codeWord) == 179);
static_assert(offsetof(EcfIdentification, printerKind) == 189);
static_assert(offsetof(EcfIdentification, taxpayerUf) == 190);
static_assert(offsetof(EcfIdentification, serialNumberSuffix) == 192);
static_assert(offsetof(EcfIdentification, currencySymbol) == 193);
static_assert(offsetof(EcfIdentification, mfUnitDecimals) == 195);
static_assert(offsetof(EcfIdentification, decimalsRecordIndex) == 196);
static_assert(offsetof(EcfIdentification, reserved) == 197);
static_assert(sizeof(EcfIdentification) == 706);

// The identification block read as the taxpayer's user information
// (EcfUserInfo::GetUserNumber: the eleventh word of the counter head).
using EcfUserInfo = EcfIdentification;

// The taxpayer identity of the state (CNPJ, IE, IM), compared with a taxpayer
// record of the fiscal memory. A view, never stored.
struct UserIdentity {
  const char* cnpj;  // 20 characters
  const char* ie;    // 20 characters
  const char* im;    // 20 characters
  // userRecord: a taxpayer record of the fiscal memory, CNPJ at byte 3, IE at
  // 23, IM at 43 (at least 63 bytes).
  bool DiffersFrom(const u8* userRecord) const;
};

// ---------------------------------------------------------------------------
// Programming entries.

struct TaxRateEntry {
  u16 rate;    // hundredths of a percent (1700 = 17.00 %); 0 = not programmed
  u8 issqn;    // 1 = ISSQN ("S"), 0 = ICMS ("T")
  u8 unused;
};
static_assert(offsetof(TaxRateEntry, rate) == 0);
static_assert(offsetof(TaxRateEntry, issqn) == 2);
static_assert(offsetof(TaxRateEntry, unused) == 3);
static_assert(sizeof(TaxRateEntry) == 4);

struct PaymentMethodEntry {
  char name[16];  // blank-padded; first byte 0 = free
  u8 linked;      // 1 = admits linked credit/debit vouchers
};
static_assert(offsetof(PaymentMethodEntry, name) == 0);
static_assert(offsetof(PaymentMethodEntry, linked) == 16);
static_assert(sizeof(PaymentMethodEntry) == 17);

// What the totalizer operations need of the programming: the rate table with
// its ISSQN flags, the number of rates (clamped to 16) and whether discounts
// on ISSQN are blocked. A view built from a state; never stored.
struct TaxProgramming {
  const TaxRateEntry* rates;  // 16 entries
  u8 rateCount;               // 0..16
  bool issDiscountBlocked;

  TaxProgramming(const EcfState& state);  // NOLINT: implicit on purpose
  TaxProgramming(const TaxRateEntry* rateTable, u8 count, bool discountBlocked);
  // Kind of partial totalizer index: a flagged rate or FS, IS, NS.
  bool IsIssqn(u8 index) const;
};

// A subtotal discount or surcharge to spread over a TotalizerBlock.
struct AdjustmentDescriptor {
  TaxProgramming programming;
  Int96 amount;          // the amount to spread, > 0
  Int96 givenRatio;      // the percentage of the command as a four-decimal ratio
  bool allowGivenRatio;  // use givenRatio when it is not 0
};

// ---------------------------------------------------------------------------
// Totalizer blocks.

// Fiscal totalizers of a receipt or of the day (348 bytes).
struct TotalizerBlock {
  Int96 gross;                         // gross sale, subtotal surcharges included
  Int96 partial[kPartialTotalizers];   // 0..15 rates, 16 F 17 I 18 N 19 FS 20 IS 21 NS
  Int96 dt;                            // discounts on ICMS totalizers
  Int96 ds;                            // discounts on ISSQN totalizers
  Int96 at;                            // surcharges on ICMS totalizers
  Int96 as;                            // surcharges on ISSQN totalizers
  Int96 canT;                          // cancellations on ICMS totalizers
  Int96 canS;                          // cancellations on ISSQN totalizers

  Int96 GetNetSales() const;  // gross - (dt + ds) - (canT + canS)
  Int96 GetIssqnTotal(const TaxProgramming& programming) const;
  Int96 ComputeIcmsTax(const TaxProgramming& programming) const;
  Int96 ComputeIssqnTax(const TaxProgramming& programming) const;
  // Sum of the 22 partial totalizers.
  Int96 GetPartialSum() const;
  // Add or subtract gross, the partial totalizers and dt, ds, at, as.
  TotalizerBlock& operator+=(const TotalizerBlock& other);
  TotalizerBlock& operator-=(const TotalizerBlock& other);
  void ApplySubtotalSurcharge(const AdjustmentDescriptor& adjustment);
  void ApplySubtotalDiscount(const AdjustmentDescriptor& adjustment);
  void DistributeAmount(const TaxProgramming& programming, Int96& remainder, bool surcharge);
  u8 ChooseTotalizer(const TaxProgramming& programming, bool includeIssqn) const;
  // Step of ChooseTotalizer for the fixed totalizers: index becomes the
  // candidate when its amount is not 0 and best is 0 or smaller.
  void ConsiderFixedTotalizer(u8 index, Int96& best, u8& chosen) const;
};
static_assert(offsetof(TotalizerBlock, gross) == 0);
static_assert(offsetof(TotalizerBlock, partial) == 12);
static_assert(offsetof(TotalizerBlock, dt) == 276);
static_assert(offsetof(TotalizerBlock, ds) == 288);
static_assert(offsetof(TotalizerBlock, at) == 300);
static_assert(offsetof(TotalizerBlock, as) == 312);
static_assert(offsetof(TotalizerBlock, canT) == 324);
static_assert(offsetof(TotalizerBlock, canS) == 336);
static_assert(sizeof(TotalizerBlock) == 348);

// Non-fiscal totalizers of a receipt or of the day (408 bytes).
struct TotalizerBlockWide {
  Int96 total[kNonFiscalTotalizers];  // in the order of nonFiscalTotalizerNames
  Int96 sangria;
  Int96 suprimento;
  Int96 cancellations;                // "CANC NÇO-FISC"
  Int96 discounts;                    // "DESC NÇO-FISC"
  Int96 surcharges;                   // "ACRE NÇO-FISC"
  Int96 runningTotal;                 // left alone by the block operations

  Int96 GetTotal() const;  // the 28 totals + sangria + suprimento
  TotalizerBlockWide& operator+=(const TotalizerBlockWide& other);
  TotalizerBlockWide& operator-=(const TotalizerBlockWide& other);
  void ApplySubtotalSurcharge(const Int96& amount);
  void ApplySubtotalDiscount(const Int96& amount);
};
static_assert(offsetof(TotalizerBlockWide, total) == 0);
static_assert(offsetof(TotalizerBlockWide, sangria) == 336);
static_assert(offsetof(TotalizerBlockWide, suprimento) == 348);
static_assert(offsetof(TotalizerBlockWide, cancellations) == 360);
static_assert(offsetof(TotalizerBlockWide, discounts) == 372);
static_assert(offsetof(TotalizerBlockWide, surcharges) == 384);
static_assert(offsetof(TotalizerBlockWide, runningTotal) == 396);
static_assert(sizeof(TotalizerBlockWide) == 408);

// Totals by payment method (276 bytes).
struct PaymentTotals {
  Int96 methodTotal[kPaymentMethodSlots];  // in the order of paymentMethods
  Int96 sumPaid;                           // "SOMA"
  Int96 change;                            // "TROCO"
  Int96 amountDue;
};
static_assert(offsetof(PaymentTotals, methodTotal) == 0);
static_assert(offsetof(PaymentTotals, sumPaid) == 240);
static_assert(offsetof(PaymentTotals, change) == 252);
static_assert(offsetof(PaymentTotals, amountDue) == 264);
static_assert(sizeof(PaymentTotals) == 276);

// ---------------------------------------------------------------------------
// Items.

// One item of the ring (22 bytes). Amounts keep the seven low bytes of their
// Int96 value, without sign.
struct ItemRingEntry {
  u8 totalizer;     // 0..21, | 0x40 discount given last, | 0x20 surcharge last; 255 cancelled
  u8 total[7];
  u8 discount[7];
  u8 surcharge[7];
};
static_assert(offsetof(ItemRingEntry, totalizer) == 0);
static_assert(offsetof(ItemRingEntry, total) == 1);
static_assert(offsetof(ItemRingEntry, discount) == 8);
static_assert(offsetof(ItemRingEntry, surcharge) == 15);
static_assert(sizeof(ItemRingEntry) == 22);

// The last 300 items of the open receipt (6,604 bytes).
struct ItemRing {
  ItemRingEntry entries[kItemRingSlots];
  u16 oldestIndex;  // 0 until the ring has filled, then write index + 1 (1..300)
  u16 writeIndex;   // 0..299
};
static_assert(offsetof(ItemRing, entries) == 0);
static_assert(offsetof(ItemRing, oldestIndex) == 6600);
static_assert(offsetof(ItemRing, writeIndex) == 6602);
static_assert(sizeof(ItemRing) == 6604);

constexpr u8 kItemCancelled = 255;
constexpr u8 kItemDiscountLast = 0x40;
constexpr u8 kItemSurchargeLast = 0x20;

// The last item sold (84 bytes) and its packed form (see ItemRecord::Pack).
struct ItemRecord {
  u8 packedLength;   // length of the packed form
  u8 flags;          // flags of the packed form
  u16 itemNumber;
  char itemCode[52]; // zero-terminated
  Int96 unitPrice;
  u16 unit;          // two characters, 0 when absent
  u8 padding[2];
  Int96 quantity;    // four implied decimals

  void Clear();
  // Writes the packed form (at most kMaxPackedItem bytes) and returns its
  // length; also stores that length and the flags in the record.
  u8 Pack(u8* out);
  // Rebuilds the record from a packed item; reads no further than the
  // length byte of the packed item allows. False when the packed item is
  // malformed (the record is then cleared).
  bool Unpack(const u8* packed);
};
static_assert(offsetof(ItemRecord, packedLength) == 0);
static_assert(offsetof(ItemRecord, flags) == 1);
static_assert(offsetof(ItemRecord, itemNumber) == 2);
static_assert(offsetof(ItemRecord, itemCode) == 4);
static_assert(offsetof(ItemRecord, unitPrice) == 56);
static_assert(offsetof(ItemRecord, unit) == 68);
static_assert(offsetof(ItemRecord, padding) == 70);
static_assert(offsetof(ItemRecord, quantity) == 72);
static_assert(sizeof(ItemRecord) == 84);

// Packed item: u16 item number, u8 length, u8 flags, the code with its zero,
// the price in 1..5 low bytes, the unit (2 bytes) when flag bit 7 is set, the
// quantity (8 low bytes) when flag bits 0..3 are 15. Longest: 4 + 52 + 5 + 2 + 8.
constexpr u8 kMaxPackedItem = 71;
constexpr u8 kMinPackedItem = 6;  // number, length, flags, empty code, one price byte

// ---------------------------------------------------------------------------
// Payments.

struct PaymentRecord {
  u8 voucherCount;   // linked vouchers still possible (1..24); 25 and up, ',' = marks
  u8 methodIndex;    // 0..19
  u8 padding[2];
  u32 coo;           // COO of the document
  Int96 amount;
  Int96 secondAmount;  // kept by the voucher commands

  bool Matches(const PaymentRecord& other) const;  // method, COO and both amounts
};
static_assert(offsetof(PaymentRecord, voucherCount) == 0);
static_assert(offsetof(PaymentRecord, methodIndex) == 1);
static_assert(offsetof(PaymentRecord, padding) == 2);
static_assert(offsetof(PaymentRecord, coo) == 4);
static_assert(offsetof(PaymentRecord, amount) == 8);
static_assert(offsetof(PaymentRecord, secondAmount) == 20);
static_assert(sizeof(PaymentRecord) == 32);

struct PaymentListEntry {
  PaymentRecord record;
  u8 pushedVoucherCount;  // voucher count when the entry was pushed
  u8 padding[3];
};
static_assert(offsetof(PaymentListEntry, record) == 0);
static_assert(offsetof(PaymentListEntry, pushedVoucherCount) == 32);
static_assert(offsetof(PaymentListEntry, padding) == 33);
static_assert(sizeof(PaymentListEntry) == 36);

// Payments of the recent documents: a ring of 100 entries from firstIndex up
// to, not including, endIndex (equal = empty); a full ring drops its oldest.
struct PaymentList {
  PaymentListEntry entries[kPaymentListSlots];
  u16 firstIndex;
  u16 endIndex;

  void Push(const PaymentRecord& entry);
  i16 FindOpen(PaymentRecord& entry);
  i16 FindExact(PaymentRecord& entry);
  i16 FindAny(PaymentRecord& entry);
  void UseOne(i16 slot, u16* counter);
  void ReleaseCoo(u32 coo, u16* counter, const EcfState& programming);
  void ClearPayment(const PaymentRecord& entry);

 private:
  void RepairIndexes();
  template <typename Accept>
  i16 FindFirst(PaymentRecord& entry, Accept accept);
};
static_assert(offsetof(PaymentList, entries) == 0);
static_assert(offsetof(PaymentList, firstIndex) == 3600);
static_assert(offsetof(PaymentList, endIndex) == 3602);
static_assert(sizeof(PaymentList) == 3604);

struct DocumentTotalMark {
  u32 status;  // 0 when set
  u32 coo;     // COO of the last document
  Int96 amount;

  void Set(u32 documentCoo, const Int96& documentAmount);
};
static_assert(offsetof(DocumentTotalMark, status) == 0);
static_assert(offsetof(DocumentTotalMark, coo) == 4);
static_assert(offsetof(DocumentTotalMark, amount) == 8);
static_assert(sizeof(DocumentTotalMark) == 20);

struct DayFirstDocument {
  u32 firstCoo;      // COO of the day's first fiscal receipt
  u32 lastCoo;       // COO of the day's last fiscal receipt
  Int96 grandTotal;  // grand total when the day's first fiscal receipt opened
};
static_assert(offsetof(DayFirstDocument, firstCoo) == 0);
static_assert(offsetof(DayFirstDocument, lastCoo) == 4);
static_assert(offsetof(DayFirstDocument, grandTotal) == 8);
static_assert(sizeof(DayFirstDocument) == 20);

// The day's document counters, as a block of their own (the last-reduction
// copy keeps them in this form); EcfState holds the same fields in place.
struct DayCounters {
  u16 nonFiscalCancelCount;
  u16 cfc;
  u16 conCounts[30];
  u16 cerCounts[30];
  u16 cdc;
  u16 ccdNotIssuedCount;
  u16 unused;
};
static_assert(offsetof(DayCounters, nonFiscalCancelCount) == 0);
static_assert(offsetof(DayCounters, cfc) == 2);
static_assert(offsetof(DayCounters, conCounts) == 4);
static_assert(offsetof(DayCounters, cerCounts) == 64);
static_assert(offsetof(DayCounters, cdc) == 124);
static_assert(offsetof(DayCounters, ccdNotIssuedCount) == 126);
static_assert(offsetof(DayCounters, unused) == 128);
static_assert(sizeof(DayCounters) == 130);

// ---------------------------------------------------------------------------
// The state.
//
// The state's own operations (totals, items, payments, lifecycle, checks,
// times, printing helpers) are defined in state/EcfState*.cpp and beside
// them. The members under "command dispatch", "document head and foot" and
// the command groups that follow them are the printer's commands: they are
// declared here, so that the command tables can name them, and defined in
// emulation/ (CommandDispatch.cpp, DocumentHeadFoot.cpp and the handler files
// named at each group), which may use the emulated memories. This header
// includes nothing above the state.

struct EcfState {
  u32 checksum;                        // CRC-32 of replayMode..end
  EcfIdentification identification;    // from the fiscal memory
  u16 replayMode;                      // 0 live; 1, 2 replay; 3 replay writing the MF
  char firmwareVersion[6];             // "010002"
  u8 paddingAfterFirmware[2];
  Int96 grandTotal;                    // GT
  u16 cro;                             // restarts of operation
  u16 crz;                             // Z reductions
  u32 coo;                             // documents
  u32 gnf;                             // non-fiscal operations
  u32 ccf;                             // fiscal receipts (tickets on a ticket printer)
  u32 grg;                             // management reports
  u32 cfd;                             // detail-tape prints
  EcfTime lastReportTime;              // a management report opened
  EcfTime clock;                       // time of the last replayed command
  EcfTime dayStart;                    // 00:00 of the day's first receipt; 0 = unset
  EcfTime lastZTime;                   // last Z reduction
  u8 daylightSaving;                   // 'V' in summer time, ' ' or 0 otherwise
  u8 paddingAfterDaylightSaving[1];
  char managementReportNames[kManagementReportSlots][17];
  char nonFiscalTotalizerNames[kNonFiscalTotalizers][19];
  u8 taxRateCount;                     // 0..16 (clamped where it indexes)
  u8 paddingAfterTaxRateCount[1];
  TaxRateEntry taxRates[kTaxRateSlots];
  PaymentMethodEntry paymentMethods[kPaymentMethodSlots];
  char clicheText[186];
  u16 ecfNumber;                       // three digits, default 1
  u16 storeNumber;                     // four digits, default 1
  u16 unusedAfterStoreNumber;
  u8 lineSpacing;                      // 10 + value of command 0x3C
  u8 cutFeedLines;                     // command 0x3D, default 4
  u8 autoZReductionDisabled;           // 1 by default
  u8 issDiscountBlocked;               // discounts on ISSQN refused
  u8 reservedAfterOptions[60];

  // Day counters (130 bytes), cleared by ClearDay.
  u16 nonFiscalCancelCount;            // cancelled non-fiscal operations
  u16 cfc;                             // cancelled fiscal receipts
  u16 conCounts[30];                   // per non-fiscal totalizer; 28 Sangria, 29 Suprimento
  u16 cerCounts[30];                   // per management report
  u16 cdc;                             // credit/debit vouchers
  u16 ccdNotIssuedCount;               // vouchers not issued
  u16 unusedDayCounter;

  // Fiscal receipt area (7,048 bytes).
  TotalizerBlock receiptTotals;
  u16 receiptItemCount;                // items of the open receipt, 1..999
  u8 paddingAfterItemCount[2];
  u32 receiptCoo;                      // COO of the open or last fiscal receipt
  ItemRing itemRing;
  u8 lastReceiptClosed;                // closed by 0x22, no additional receipt yet
  u8 paddingAfterLastReceiptClosed[1];
  u16 ccdPairsAfterReceipt;            // +2 per reversed voucher of the last receipt
  ItemRecord lastItem;

  // Non-fiscal receipt area (480 bytes).
  TotalizerBlockWide receiptNonFiscalTotals;
  u32 nonFiscalCoo;
  u32 nonFiscalGnf;
  u16 nonFiscalItemCount;
  u16 nonFiscalConCounts[30];
  u8 paddingAfterNonFiscalArea[2];

  TotalizerBlock dayFiscalTotals;
  TotalizerBlockWide dayNonFiscalTotals;
  PaymentTotals dayPaymentTotals;
  PaymentTotals receiptPaymentTotals;
  u32 fiscalDocumentSeconds;           // seconds spent on fiscal documents today
  EcfTime fiscalDocumentStart;         // start of the fiscal document in progress
  u32 codeLineCoo;                     // COO of the last 0x59 code line
  u8 codeLineCount;                    // code lines in that document (max 5)
  u8 paddingAfterCodeLineCount[3];
  char pendingItemText[201];           // '>' '4' text for the next item, zero-terminated
  u8 paddingAfterPendingItemText[3];
  EcfTime operationStart;              // start of the day's operation

  // Document flags (20 bytes).
  u8 fiscalReceiptOpen;
  u8 receiptClosingStarted;
  u8 ccdOpen;
  u8 nonFiscalReceiptOpen;
  u8 managementReportOpen;
  u8 interventionMode;
  u8 documentsSinceZ;
  u8 interventionNoReading;
  u8 unusedDocumentFlags[4];
  u8 mfWriteFailed;
  u8 awaitingOperationStart;
  u8 blockedUntilZ;
  u8 interventionWithMovement;
  u8 zDoneSinceIntervention;
  u8 paddingAfterDocumentFlags[3];

  PaymentList paymentList;
  u8 detailTapePrintsSinceIntervention;
  u8 paddingAfterDetailTapePrints[3];

  // Subtotal group (40 bytes), cleared together.
  u8 subtotalIssued;
  u8 paddingAfterSubtotalIssued[3];
  Int96 pendingSubtotalDiscount;
  Int96 pendingSubtotalSurcharge;
  Int96 pendingSurchargeCancelled;

  u8 unusedAfterSubtotalGroup[4];
  u8 taxpayerDataPrinted;              // command 0x77
  u8 partialCutEnabled;
  u8 unitDecimals;                     // 2 or 3
  u8 paddingAfterUnitDecimals[1];
  DayFirstDocument dayFirstDocument;

  // Option bytes (7).
  u8 cutSuppressed;                    // '>' ':'
  u8 leftAlignmentEnabled;             // '>' ';'
  u8 compactItemLines;                 // '>' '<', default 1
  u8 subtotalUnadjusted;               // set by 0x67 / 0x6B
  u8 lowPaperSensorEnabled;            // '>' '='
  u8 interventionClearedOption;        // cleared on entering intervention
  u8 totalCutEnabled;                  // '>' '?'

  char applicationText[84];            // printed after "Aplicativo:"
  u8 guardedModeBytes[4];              // value, 255 - value, value & 0x55, value & 0xAA
  u8 serviceFlagF;                     // '>' 'F'
  u8 discountAfterSurcharge;
  u8 surchargeAfterDiscount;
  u8 receiptTotalizerUsed[kPartialTotalizers];
  Int96 subtotalSurchargePercent;
  Int96 subtotalDiscountPercent;
  u8 reservedBeforeDocumentMark[3884];
  DocumentTotalMark lastDocumentMark;
  u32 headerTextPosition;              // detail-tape position - 24 of the header text

  // --- lifecycle (EcfStateLifecycle.cpp) ---------------------------------
  EcfState();                          // a zeroed state
  void SetReplayMode(u16 mode) { replayMode = mode; }
  void SetDefaults();
  int ResetSession();
  int ResetMemory();
  u32 ClearDay(EcfTime now);
  void RestartState();
  void Initialize();
  void SetDefaultCliche();
  void SetGuardWords();

  // --- checksum and limits (EcfStateChecks.cpp) ---------------------------
  u32 ComputeChecksum() const;
  bool IsChecksumValid() const;
  bool AreTotalsWithinLimits() const;
  bool VerifyTotals(u8 skip) const;

  // --- times (EcfStateTimes.cpp) ------------------------------------------
  PackedDateTime GetCommandTime(const CommandRecord* record) const;
  u8 CheckNewDateTime(const PackedDateTime& when) const;
  bool SetDayStartIfUnset(EcfTime t);
  void AddFiscalDocumentTime(const CommandRecord* record);
  u32 GetOperationalTime(const CommandRecord* record) const;
  u32* GetOperationalTime(u32* out, const CommandRecord* record) const;

  // --- firmware and state tests -------------------------------------------
  bool IsFirmwareAtLeast(const char version[6]) const;
  bool HasFirmwareFeature(const char* version) const { (void)version; return true; }
  bool HasFirmwareRelease(const char* version) const { (void)version; return true; }
  bool IsDocumentOpen() const {
    return fiscalReceiptOpen || ccdOpen || nonFiscalReceiptOpen || managementReportOpen;
  }
  void OnCommandRendered() {}

  // --- counter head -------------------------------------------------------
  // Both refuse (do nothing) when the record's length leaves no room for, or
  // does not hold, the 22 bytes.
  void AppendMfCounterHead(CommandRecord* record) const;
  void RestoreMfCounterHead(const CommandRecord* record);

  // --- printing services (EcfStatePrinting.cpp) ---------------------------
  void PrintEncodedGrandTotal(const Int96& value) const;
  void PrintApplicationLine() const;

  // --- totals and programming (EcfStateTotals.cpp) ------------------------
  TaxProgramming GetProgramming() const { return TaxProgramming(*this); }
  Int96 GetIcmsSalesTotal() const;
  Int96 GetIssqnSalesTotal() const;
  Int96 GetNetSale() const { return receiptTotals.GetNetSales(); }
  Int96* GetNetSale(Int96* out) const { *out = GetNetSale(); return out; }
  i8 TotalizerIndexFromCode(const char* code) const;
  bool IsIssqnTotalizer(u8 index) const;
  bool IsIcmsTaxCode(u8 index) const;
  bool FitsTwoTotalizerLimit(const TotalizerBlock& block, u8 index) const;

  // --- items and payment methods (EcfStateItems.cpp) ----------------------
  void AddItem(u8 totalizer, const Int96& total, const Int96& discount, const Int96& surcharge);
  bool IsItemActive(u16 count, u16 n) const;
  u16 GetItem(u16 count, u16 n, u8* totalizer, Int96* total, Int96* discount,
              Int96* surcharge) const;
  u16 GetItemWithFlags(u16 count, u16 n, u8* totalizer, Int96* total, Int96* discount,
                       Int96* surcharge, u8* flags) const;
  void CancelItem(u16 slot);
  void SetItemAdjustment(u16 slot, u8 kind, const Int96& newTotal, const Int96& amount);
  // Ring slot of item n (0..299), or kNoItemSlot when the stored ring
  // positions do not give a slot inside the ring.
  u16 ItemSlot(u16 count, u16 n) const;
  int AddPaymentMethod(const char name[16], char linked);
  i16 FindPaymentMethod(const char* name) const;
  bool IsPaymentTableFull() const;

  // --- getters used by the loggers ----------------------------------------
  u32 GetCoo() const { return coo; }
  u32 GetCcf() const { return ccf; }
  u32 GetGnf() const { return gnf; }
  u32 GetGrg() const { return grg; }
  u32 GetCfd() const { return cfd; }
  u16 GetCdc() const { return cdc; }
  u16 GetCrz() const { return crz; }
  u16 GetCro() const { return cro; }
  u16 GetUserNumber() const { return identification.GetUserNumber(); }
  u16 GetEcfNumber() const { return ecfNumber; }
  u8 GetRateCount() const { return taxRateCount; }
  u32 GetLastReceiptCoo() const { return receiptCoo; }
  EcfTime GetClock() const { return clock; }
  void SetClock(EcfTime t) { clock = t; }
  EcfTime GetLastZTime() const { return lastZTime; }
  EcfTime* GetMovementDate(EcfTime* out) const { *out = dayStart; return out; }
  Int96 GetGrandTotal() const { return grandTotal; }
  Int96* GetGrandTotal(Int96* out) const { *out = grandTotal; return out; }
  Int96* GetDailyGrossSale(Int96* out) const { *out = dayFiscalTotals.gross; return out; }
  // i = 0..21; any other index gives 0.
  Int96* GetPartialTotal(Int96* out, u8 i) const;
  Int96* GetTotalF1(Int96* out) const { *out = dayFiscalTotals.partial[kTotalizerF]; return out; }
  Int96* GetTotalI1(Int96* out) const { *out = dayFiscalTotals.partial[kTotalizerI]; return out; }
  Int96* GetTotalN1(Int96* out) const { *out = dayFiscalTotals.partial[kTotalizerN]; return out; }
  Int96* GetTotalFS1(Int96* out) const { *out = dayFiscalTotals.partial[kTotalizerFS]; return out; }
  Int96* GetTotalIS1(Int96* out) const { *out = dayFiscalTotals.partial[kTotalizerIS]; return out; }
  Int96* GetTotalNS1(Int96* out) const { *out = dayFiscalTotals.partial[kTotalizerNS]; return out; }
  Int96* GetTotalDT(Int96* out) const { *out = dayFiscalTotals.dt; return out; }
  Int96* GetTotalDS(Int96* out) const { *out = dayFiscalTotals.ds; return out; }
  Int96* GetTotalAT(Int96* out) const { *out = dayFiscalTotals.at; return out; }
  Int96* GetTotalAS(Int96* out) const { *out = dayFiscalTotals.as; return out; }
  Int96* GetTotalCanT(Int96* out) const { *out = dayFiscalTotals.canT; return out; }
  Int96* GetTotalCanS(Int96* out) const { *out = dayFiscalTotals.canS; return out; }
  Int96* GetReceiptGrossSale(Int96* out) const { *out = receiptTotals.gross; return out; }
  TotalizerBlock* GetReceiptTotalizers() { return &receiptTotals; }
  const TotalizerBlock* GetReceiptTotalizers() const { return &receiptTotals; }
  Int96* GetAmountPaid(Int96* out) const { *out = receiptPaymentTotals.sumPaid; return out; }
  Int96* GetChange(Int96* out) const { *out = receiptPaymentTotals.change; return out; }
  // Rate table; an index of 16 or more gives 0.
  u16 GetTaxRate(u8 index) const { return index < kTaxRateSlots ? taxRates[index].rate : 0; }
  u16 GetTaxRateAt(u8 index) const { return GetTaxRate(index); }
  u8 GetTaxKind(u8 index) const { return index < kTaxRateSlots ? taxRates[index].issqn : 0; }
  u8 GetTaxKindAt(u8 index) const { return GetTaxKind(index); }
  u8* GetReceiptScratch() const;

  // --- command dispatch (CommandDispatch.cpp) -----------------------------
  // Every handler takes the record writable: validators may rewrite it into
  // an internal command, apply handlers append the counter head, render
  // handlers stamp the document time.
  u32 ValidateCommand(CommandRecord* record);
  bool ApplyCommand(CommandRecord* record);
  bool RenderCommand(CommandRecord* record);
  u32 GetCommandPreconditions(const CommandRecord* record) const;
  u32 ValidateCommandCommon(CommandRecord* record);
  // Default operations of the command tables.
  u32 RefuseCommand(CommandRecord* record);
  u32 AcceptCommand(CommandRecord* record);
  bool ApplyNothing(CommandRecord* record);
  bool RenderNothing(CommandRecord* record);
  // Rows '>' 'G' and '>' '_': forward to the sub-tables.
  u32 ValidateServiceCommandG(CommandRecord* record);
  bool ApplyServiceCommandG(CommandRecord* record);
  bool RenderServiceCommandG(CommandRecord* record);
  u32 ValidateServiceCommandUnderscore(CommandRecord* record);
  bool ApplyServiceCommandUnderscore(CommandRecord* record);
  bool RenderServiceCommandUnderscore(CommandRecord* record);
  bool RenderServiceSubcommandG6(CommandRecord* record);

  // --- document head and foot (DocumentHeadFoot.cpp) ----------------------
  // Counters of -1 are not printed; null or empty consumer texts are absent.
  void PrintHeader(const CommandRecord* record, const char* title, u32 headCoo, i32 headCcf,
                   i32 headGnf, i16 headCdc, i32 headGrg, i16 headCer, const char* consumerId,
                   const char* consumerName, const char* consumerAddress) const;
  void PrintHeaderCcf(const CommandRecord* record, const char* title, u32 headCoo, i32 headCcf,
                      const char* consumerId, const char* consumerName,
                      const char* consumerAddress) const;
  void PrintHeaderGnf(const CommandRecord* record, const char* title, u32 headCoo, i32 headGnf,
                      u16 headCdc, const char* consumerId, const char* consumerName,
                      const char* consumerAddress) const;
  void PrintHeaderGrg(const CommandRecord* record, const char* title, u32 headCoo, i32 headGnf,
                      i32 headGrg, i16 headCer) const;
  void PrintFooter(CommandRecord* record, bool printLogo);
  // --- fiscal-memory reading (emulation/FiscalMemoryReading.cpp) ---------
  u32 ValidateFiscalMemoryReading(CommandRecord* record);
  bool ApplyFiscalMemoryReading(CommandRecord* record);
  bool RenderFiscalMemoryReading(CommandRecord* record);
  u32 ValidateCommand45(CommandRecord* record);
  bool RenderCommand45(CommandRecord* record);
  void ParseFiscalMemoryReading(const CommandRecord* record, LmfWorkRecord* work) const;
  void PrintLmfCountersAndRestarts(LmfWorkRecord* work) const;
  void PrintLmfMfdPrints(LmfWorkRecord* work) const;
  void PrintLmfUsers(LmfWorkRecord* work) const;
  void PrintLmfReducaoZ(LmfWorkRecord* work) const;
  void PrintLmfClosing(LmfWorkRecord* work) const;

  // --- fiscal receipt commands (emulation/Receipt*.cpp) -------------------
  // Opening (ReceiptOpen.cpp): 0x00 and the passenger ticket '%'.
  u32 ValidateOpenFiscalReceipt(CommandRecord* record);
  bool ApplyOpenFiscalReceipt(CommandRecord* record);
  bool RenderOpenFiscalReceipt(CommandRecord* record);
  u32 ValidateOpenPassengerTicket(CommandRecord* record);
  bool ApplyOpenPassengerTicket(CommandRecord* record);
  bool RenderOpenPassengerTicket(CommandRecord* record);
  // Items (ReceiptItemSale.cpp, ReceiptItemLine.cpp): 0x09 and '8', '?'
  // rewrite into 0xB0.
  u32 ValidateSellItem(CommandRecord* record);
  u32 ValidateSellItemExtended(CommandRecord* record);
  u32 ValidateItemSale(CommandRecord* record);
  bool ApplyItemSale(CommandRecord* record);
  bool RenderItemSale(CommandRecord* record);
  bool PrintCompactItemLine(CommandRecord* record);
  // Item cancellation and adjustments (ReceiptItemChanges.cpp).
  u32 ValidateCancelItem(CommandRecord* record);
  bool ApplyCancelItem(CommandRecord* record);
  bool RenderCancelItem(CommandRecord* record);
  u32 ValidateCancelLastItem(CommandRecord* record);
  u32 ValidateItemAdjustment(CommandRecord* record);
  bool ApplyItemAdjustment(CommandRecord* record);
  bool RenderItemAdjustment(CommandRecord* record);
  u32 ValidateCancelItemAdjustment(CommandRecord* record);
  bool ApplyCancelItemAdjustment(CommandRecord* record);
  bool RenderCancelItemAdjustment(CommandRecord* record);
  // Item n of the open receipt when the ring still holds it, it is not
  // cancelled and its totalizer index names a partial totalizer (0..21);
  // otherwise false and *item is left alone. The one lookup of the item
  // commands, so that none books totals for an item the ring no longer has.
  struct ActiveItem {
    u16 slot;
    u8 totalizer;  // 0..21
    Int96 total;   // net of the item
    Int96 discount;
    Int96 surcharge;
  };
  bool FindActiveItem(u16 n, ActiveItem* item) const;
  // Subtotal, subtotal adjustments and total (ReceiptSubtotal.cpp).
  u32 ValidateStartClosing(CommandRecord* record);
  u32 ValidateSubtotalAdjustment(CommandRecord* record);
  bool ApplySubtotalAdjustment(CommandRecord* record);
  void BookSubtotalAdjustment(const SubtotalAdjustmentCommand& c);  // 0xB1's booking, also 'j''s
  bool RenderSubtotalAdjustment(CommandRecord* record);
  u32 ValidateSubtotal(CommandRecord* record);
  bool ApplySubtotal(CommandRecord* record);
  bool RenderSubtotal(CommandRecord* record);
  u32 ValidatePendingSubtotalAdjustment(CommandRecord* record);
  bool ApplyPendingSubtotalAdjustment(CommandRecord* record);
  bool RenderPendingSubtotalAdjustment(CommandRecord* record);
  u32 ValidateCancelPendingAdjustment(CommandRecord* record);
  bool ApplyCancelPendingAdjustment(CommandRecord* record);
  bool RenderCancelPendingAdjustment(CommandRecord* record);
  u32 ValidateTotal(CommandRecord* record);
  bool ApplyTotal(CommandRecord* record);
  bool RenderTotal(CommandRecord* record);
  // Payments and closing (ReceiptPayment.cpp, ReceiptClose.cpp): 'H' and
  // 'Z' rewrite into 0xB2.
  u32 ValidatePayWithMethod(CommandRecord* record);
  u32 ValidatePayInInstalments(CommandRecord* record);
  u32 ValidatePayment(CommandRecord* record);
  bool ApplyPayment(CommandRecord* record);
  bool RenderPayment(CommandRecord* record);
  u32 ValidateProgramPaymentMethod(CommandRecord* record);
  bool ApplyProgramPaymentMethod(CommandRecord* record);
  u32 ValidateCloseReceipt(CommandRecord* record);
  bool ApplyCloseReceipt(CommandRecord* record);
  bool RenderCloseReceipt(CommandRecord* record);
  // Receipt cancellation, additional receipt, cut toggle (ReceiptCancel.cpp).
  u32 ValidateCancelFiscalReceipt(CommandRecord* record);
  bool ApplyCancelFiscalReceipt(CommandRecord* record);
  bool RenderCancelFiscalReceipt(CommandRecord* record);
  u32 ValidateAdditionalReceipt(CommandRecord* record);
  bool ApplyAdditionalReceipt(CommandRecord* record);
  bool RenderAdditionalReceipt(CommandRecord* record);
  bool ApplyToggleCutSuppression(CommandRecord* record);

  // --- set-up and event commands (emulation/Setup*.cpp) -------------------
  // Tax rates, totalizers and names (SetupTaxRates.cpp, SetupTaxRatesRender.cpp).
  u32 ValidateProgramTaxRate(CommandRecord* record);
  bool ApplyProgramTaxRate(CommandRecord* record);
  bool RenderProgramTaxRate(CommandRecord* record);
  u32 ValidateProgramTaxRateTable(CommandRecord* record);
  bool ApplyProgramTaxRateTable(CommandRecord* record);
  u32 ValidateProgramTaxRateKinds(CommandRecord* record);
  bool ApplyProgramTaxRateKinds(CommandRecord* record);
  bool RenderProgramTaxRateKinds(CommandRecord* record);
  u32 ValidateProgramNonFiscalTotalizer(CommandRecord* record);
  bool ApplyProgramNonFiscalTotalizer(CommandRecord* record);
  bool RenderProgramNonFiscalTotalizer(CommandRecord* record);
  u32 ValidateProgramManagementReportName(CommandRecord* record);
  bool ApplyProgramManagementReportName(CommandRecord* record);
  bool RenderProgramManagementReportName(CommandRecord* record);
  u32 ValidateProgramPaymentMethods(CommandRecord* record);
  bool ApplyProgramPaymentMethods(CommandRecord* record);
  // Identification and taxpayer data (SetupTaxpayer.cpp, SetupTaxpayerRender.cpp).
  u32 ValidateProgramCurrencySymbol(CommandRecord* record);
  bool ApplyProgramCurrencySymbol(CommandRecord* record);
  bool RenderProgramCurrencySymbol(CommandRecord* record);
  u32 ValidateProgramUserData(CommandRecord* record);
  bool ApplyProgramUserData(CommandRecord* record);
  bool RenderProgramUserData(CommandRecord* record);
  u32 ValidateProgramEcfAndStoreNumber(CommandRecord* record);
  bool ApplyProgramEcfAndStoreNumber(CommandRecord* record);
  bool RenderProgramEcfAndStoreNumber(CommandRecord* record);
  u32 ValidateProgramApplicationId(CommandRecord* record);
  bool ApplyProgramApplicationId(CommandRecord* record);
  bool RenderProgramApplicationId(CommandRecord* record);
  u32 ValidateProgramUserDataAtInterventionExit(CommandRecord* record);
  bool ApplyProgramUserDataAtInterventionExit(CommandRecord* record);
  bool RenderProgramUserDataAtInterventionExit(CommandRecord* record);
  bool ApplyCancelUserDataProgramming(CommandRecord* record);
  bool RenderCancelUserDataProgramming(CommandRecord* record);
  bool ApplyUserDataRecorded(CommandRecord* record);
  bool RenderUserDataRecorded(CommandRecord* record);
  u32 ValidateProgramUnitDecimals(CommandRecord* record);
  bool ApplyProgramUnitDecimals(CommandRecord* record);
  // Header and cliché (SetupHeader.cpp, SetupHeaderRender.cpp).
  u32 ValidateProgramCliche(CommandRecord* record);
  bool ApplyProgramCliche(CommandRecord* record);
  bool RenderProgramCliche(CommandRecord* record);
  u32 ValidatePrintTaxpayerHeader(CommandRecord* record);
  bool ApplyPrintTaxpayerHeader(CommandRecord* record);
  bool RenderPrintTaxpayerHeader(CommandRecord* record);
  u32 ValidateLoadHeaderBlock(CommandRecord* record);
  bool ApplyLoadHeaderBlock(CommandRecord* record);
  bool RenderLoadHeaderBlock(CommandRecord* record);
  u32 ValidateConfirmHeaderBlock(CommandRecord* record);
  bool ApplyConfirmHeaderBlock(CommandRecord* record);
  bool ApplyClicheConfirmed(CommandRecord* record);
  bool RenderClicheConfirmed(CommandRecord* record);
  // Clock, daylight saving and power events (SetupClock.cpp, SetupClockRender.cpp).
  u32 ValidateSetDateTime(CommandRecord* record);
  bool ApplySetDateTime(CommandRecord* record);
  bool RenderSetDateTime(CommandRecord* record);
  u32 ValidateDateTimeChangeRecorded(CommandRecord* record);
  u32 ValidateDaylightSavingTime(CommandRecord* record);
  bool ApplyDaylightSavingTime(CommandRecord* record);
  bool RenderDaylightSavingTime(CommandRecord* record);
  bool ApplyDaylightSavingToggleRecorded(CommandRecord* record);
  bool ApplyOperationStartRecorded(CommandRecord* record);
  bool ApplyOperationStartSet(CommandRecord* record);
  bool ApplyAwaitingZReductionRecorded(CommandRecord* record);
  bool RenderAwaitingZReductionRecorded(CommandRecord* record);
  bool RenderPowerFailureReturn(CommandRecord* record);
  bool RenderEquipmentOpened(CommandRecord* record);
  // Printer options and guarded commands (SetupOptions.cpp, SetupOptionsRender.cpp).
  u32 ValidateProgramLineSpacing(CommandRecord* record);
  bool ApplyProgramLineSpacing(CommandRecord* record);
  u32 ValidateProgramCutFeedLines(CommandRecord* record);
  bool ApplyProgramCutFeedLines(CommandRecord* record);
  u32 ValidateAutoZReduction(CommandRecord* record);
  bool ApplyAutoZReduction(CommandRecord* record);
  bool RenderAutoZReduction(CommandRecord* record);
  bool ApplyResetSettings(CommandRecord* record);
  bool RenderResetSettings(CommandRecord* record);
  u32 ValidatePartialCut(CommandRecord* record);
  bool ApplyPartialCut(CommandRecord* record);
  bool RenderPartialCut(CommandRecord* record);
  u32 ValidateIssDiscount(CommandRecord* record);
  bool ApplyIssDiscount(CommandRecord* record);
  bool RenderIssDiscount(CommandRecord* record);
  u32 ValidateOfflineTreatment(CommandRecord* record);
  bool ApplyOfflineTreatment(CommandRecord* record);
  bool RenderOfflineTreatment(CommandRecord* record);
  u32 ValidateLeftAlignment(CommandRecord* record);
  bool ApplyLeftAlignment(CommandRecord* record);
  bool RenderLeftAlignment(CommandRecord* record);
  u32 ValidateCompactItemLines(CommandRecord* record);
  bool ApplyCompactItemLines(CommandRecord* record);
  bool ApplyLowPaperSensor(CommandRecord* record);
  bool RenderLowPaperSensor(CommandRecord* record);
  u32 ValidateProgramGuardedMode(CommandRecord* record);
  bool ApplyProgramGuardedMode(CommandRecord* record);
  u32 ValidateTotalCut(CommandRecord* record);
  bool ApplyTotalCut(CommandRecord* record);
  bool RenderTotalCut(CommandRecord* record);
  u32 ValidateProgramServiceFlag(CommandRecord* record);
  bool ApplyProgramServiceFlag(CommandRecord* record);
  u32 ValidateGuillotineTime(CommandRecord* record);
  bool ApplyGuillotineTime(CommandRecord* record);
  bool RenderGuillotineTime(CommandRecord* record);
  u32 ValidateFeedAndCut(CommandRecord* record);
  bool RenderFeedAndCut(CommandRecord* record);
  // Detail-tape print, software basic and memory events (SetupMemoryEvents.cpp,
  // SetupMemoryEventsRender.cpp).
  u32 ValidateInitializeMfd(CommandRecord* record);
  u32 ValidatePrintDetailTape(CommandRecord* record);
  bool RenderPrintDetailTape(CommandRecord* record);
  bool ApplyDetailTapePrintRecorded(CommandRecord* record);
  u32 ValidateMfdRange(CommandRecord* record);
  u32 ValidateReadMfdRange(CommandRecord* record);
  u32 ValidateSoftwareBasicVersionRecorded(CommandRecord* record);
  bool ApplySoftwareBasicVersionRecorded(CommandRecord* record);
  bool RenderSoftwareBasicVersionRecorded(CommandRecord* record);
  u32 ValidateInterventionEntry(CommandRecord* record);
  bool ApplyInterventionEntry(CommandRecord* record);
  bool RenderInterventionEntry(CommandRecord* record);
  bool ApplyInterventionExit(CommandRecord* record);
  bool RenderInterventionExit(CommandRecord* record);
  // Shared by the handlers above (SetupShared.cpp): the paths that write the
  // fiscal memory (live emulation and replay mode 3), and the outcome of a
  // write (status 4 or 5: mfWriteFailed, the error box, false).
  bool WritesFiscalMemory() const { return replayMode == 0 || replayMode == 3; }
  bool MfWriteSucceeded(u32 status);

  // --- other documents and the day's end (emulation/Documents*.cpp, -------
  // --- emulation/DayEnd*.cpp, emulation/ServiceCommands.cpp) --------------
  // Service commands, queries and minor rows (ServiceCommands.cpp).
  // The reply channel: one reply field to the module's reply sink (kind 1
  // text, 2 counter, 3 date or time, 4 amount); by default the sink drops it.
  void PutReply(u8 kind, const void* data, u16 length, u8 flag) const;
  void PutReplyPad(u16 count) const;          // count filler reply bytes
  void PutReplyU16(u16 value) const;          // two text bytes, low first
  void PrintLineEndG() const;                 // "G\n", after an item line's amount
  u32 ValidateServiceDownloadMode(CommandRecord* record);
  u32 ValidateMfReadingRequest(CommandRecord* record);
  bool ApplyMfReadingRequest(CommandRecord* record);
  u32 ValidateCloseLinkedDocument(CommandRecord* record);
  bool ApplyCloseLinkedDocument(CommandRecord* record);
  bool RenderCloseLinkedDocument(CommandRecord* record);
  u32 ValidateReadVariable(CommandRecord* record);
  bool ApplyReadVariable(CommandRecord* record);
  u32 ValidateOpenCreditDebitVoucher(CommandRecord* record);
  u32 ValidatePrintCodeLine(CommandRecord* record);
  bool ApplyPrintCodeLine(CommandRecord* record);
  bool RenderPrintCodeLine(CommandRecord* record);
  u32 ValidateSetPendingItemText(CommandRecord* record);
  bool ApplySetPendingItemText(CommandRecord* record);
  bool ApplyReadTaxRates(CommandRecord* record);
  bool ApplyReadDayTotals(CommandRecord* record);
  bool ApplyReadAllTotals(CommandRecord* record);
  bool ApplyReadSubtotal(CommandRecord* record);
  bool ApplyReadCoo(CommandRecord* record);
  bool ApplyReadMfCounts(CommandRecord* record);
  bool ApplyReadMfCounters(CommandRecord* record);

  // Non-fiscal receipts (DocumentsNonFiscal.cpp, DocumentsNonFiscalRender.cpp).
  u32 ValidateOpenNonFiscalReceipt(CommandRecord* record);
  bool ApplyOpenNonFiscalReceipt(CommandRecord* record);
  bool RenderOpenNonFiscalReceipt(CommandRecord* record);
  u32 ValidateNonFiscalEntry(CommandRecord* record);
  bool ApplyNonFiscalEntry(CommandRecord* record);
  bool RenderNonFiscalEntry(CommandRecord* record);
  u32 ValidateCancelNonFiscalItem(CommandRecord* record);
  bool ApplyCancelNonFiscalItem(CommandRecord* record);
  bool RenderCancelNonFiscalItem(CommandRecord* record);
  u32 ValidateNonFiscalItemAdjustment(CommandRecord* record);
  bool ApplyNonFiscalItemAdjustment(CommandRecord* record);
  bool RenderNonFiscalItemAdjustment(CommandRecord* record);
  u32 ValidateCancelNonFiscalItemAdjustment(CommandRecord* record);
  bool ApplyCancelNonFiscalItemAdjustment(CommandRecord* record);
  bool RenderCancelNonFiscalItemAdjustment(CommandRecord* record);
  u32 ValidateNonFiscalSubtotal(CommandRecord* record);
  bool ApplyNonFiscalSubtotal(CommandRecord* record);
  bool RenderNonFiscalSubtotal(CommandRecord* record);
  u32 ValidateNonFiscalSubtotalAdjustment(CommandRecord* record);
  bool ApplyNonFiscalSubtotalAdjustment(CommandRecord* record);
  bool RenderNonFiscalSubtotalAdjustment(CommandRecord* record);
  u32 ValidateNonFiscalTotal(CommandRecord* record);
  bool ApplyNonFiscalTotal(CommandRecord* record);
  bool RenderNonFiscalTotal(CommandRecord* record);
  u32 ValidateNonFiscalAdjustment(CommandRecord* record);
  u32 ValidateNonFiscalAdjustAndTotal(CommandRecord* record);
  bool ApplyNonFiscalAdjustAndTotal(CommandRecord* record);
  bool RenderNonFiscalAdjustAndTotal(CommandRecord* record);
  u32 ValidateNonFiscalEntryWithPayments(CommandRecord* record);
  bool ApplyNonFiscalEntryWithPayments(CommandRecord* record);
  bool RenderNonFiscalEntryWithPayments(CommandRecord* record);
  u32 ValidateCancelNonFiscalReceipt(CommandRecord* record);
  bool ApplyCancelNonFiscalReceipt(CommandRecord* record);
  bool RenderCancelNonFiscalReceipt(CommandRecord* record);

  // Management reports and document text (DocumentsReports.cpp,
  // DocumentsReportsRender.cpp).
  u32 ValidateOpenManagementReport(CommandRecord* record);
  bool ApplyOpenManagementReport(CommandRecord* record);
  bool RenderOpenManagementReport(CommandRecord* record);
  u32 ValidateDocumentText(CommandRecord* record);
  bool ApplyDocumentText(CommandRecord* record);
  bool RenderDocumentText(CommandRecord* record);
  u32 ValidateManagementReportText(CommandRecord* record);
  bool ApplyManagementReportText(CommandRecord* record);
  bool RenderManagementReportText(CommandRecord* record);
  bool ApplyManagementReportBlock(CommandRecord* record);
  bool RenderManagementReportBlock(CommandRecord* record);

  // Credit/debit vouchers and payment-method reversal (DocumentsVouchers.cpp,
  // DocumentsVouchersRender.cpp).
  u32 ValidateCreditDebitVoucher(CommandRecord* record);
  bool ApplyCreditDebitVoucher(CommandRecord* record);
  bool RenderCreditDebitVoucher(CommandRecord* record);
  u32 ValidateLastCcdReversal(CommandRecord* record);
  u32 ValidateCcdReversal(CommandRecord* record);
  u32 ValidateCcdReprint(CommandRecord* record);
  bool ApplyCcdReprint(CommandRecord* record);
  bool RenderCcdReprint(CommandRecord* record);
  u32 ValidateCcdSecondCopy(CommandRecord* record);
  bool ApplyCcdSecondCopy(CommandRecord* record);
  bool RenderCcdSecondCopy(CommandRecord* record);
  bool ApplyReopenCcdSecondCopy(CommandRecord* record);
  bool RenderReopenCcdSecondCopy(CommandRecord* record);
  u32 ValidatePaymentMethodReversal(CommandRecord* record);
  bool ApplyPaymentMethodReversal(CommandRecord* record);
  bool RenderPaymentMethodReversal(CommandRecord* record);
  void PrintStoredDocumentText() const;
  void DecrementCounter9999(u16* counter) const;

  // X readings and technical intervention (DayEndReadings.cpp).
  bool ApplyXReading(CommandRecord* record);
  bool RenderXReading(CommandRecord* record);
  u32 ValidateInterventionEntryReading(CommandRecord* record);
  bool ApplyInterventionEntryReading(CommandRecord* record);
  bool RenderInterventionEntryReading(CommandRecord* record);
  bool ApplyInterventionExitReading(CommandRecord* record);
  bool RenderInterventionExitReading(CommandRecord* record);

  // The Z reduction and the counters and totals report (DayEndZReduction.cpp,
  // DayEndReport.cpp).
  u32 ValidateZReduction(CommandRecord* record);
  bool ApplyZReduction(CommandRecord* record);
  bool RenderZReduction(CommandRecord* record);
  void PrintCountersAndTotals(CommandRecord* record, bool maskEmpty) const;
};

// Every named field of the state at its stored offset.
static_assert(offsetof(EcfState, checksum) == 0);
static_assert(offsetof(EcfState, identification) == 4);
static_assert(offsetof(EcfState, replayMode) == 710);
static_assert(offsetof(EcfState, firmwareVersion) == 712);
static_assert(offsetof(EcfState, paddingAfterFirmware) == 718);
static_assert(offsetof(EcfState, grandTotal) == 720);
static_assert(offsetof(EcfState, cro) == 732);
static_assert(offsetof(EcfState, crz) == 734);
static_assert(offsetof(EcfState, coo) == 736);
static_assert(offsetof(EcfState, gnf) == 740);
static_assert(offsetof(EcfState, ccf) == 744);
static_assert(offsetof(EcfState, grg) == 748);
static_assert(offsetof(EcfState, cfd) == 752);
static_assert(offsetof(EcfState, lastReportTime) == 756);
static_assert(offsetof(EcfState, clock) == 760);
static_assert(offsetof(EcfState, dayStart) == 764);
static_assert(offsetof(EcfState, lastZTime) == 768);
static_assert(offsetof(EcfState, daylightSaving) == 772);
static_assert(offsetof(EcfState, paddingAfterDaylightSaving) == 773);
static_assert(offsetof(EcfState, managementReportNames) == 774);
static_assert(offsetof(EcfState, nonFiscalTotalizerNames) == 1284);
static_assert(offsetof(EcfState, taxRateCount) == 1816);
static_assert(offsetof(EcfState, paddingAfterTaxRateCount) == 1817);
static_assert(offsetof(EcfState, taxRates) == 1818);
static_assert(offsetof(EcfState, paymentMethods) == 1882);
static_assert(offsetof(EcfState, clicheText) == 2222);
static_assert(offsetof(EcfState, ecfNumber) == 2408);
static_assert(offsetof(EcfState, storeNumber) == 2410);
static_assert(offsetof(EcfState, unusedAfterStoreNumber) == 2412);
static_assert(offsetof(EcfState, lineSpacing) == 2414);
static_assert(offsetof(EcfState, cutFeedLines) == 2415);
static_assert(offsetof(EcfState, autoZReductionDisabled) == 2416);
static_assert(offsetof(EcfState, issDiscountBlocked) == 2417);
static_assert(offsetof(EcfState, reservedAfterOptions) == 2418);
static_assert(offsetof(EcfState, nonFiscalCancelCount) == 2478);
static_assert(offsetof(EcfState, cfc) == 2480);
static_assert(offsetof(EcfState, conCounts) == 2482);
static_assert(offsetof(EcfState, cerCounts) == 2542);
static_assert(offsetof(EcfState, cdc) == 2602);
static_assert(offsetof(EcfState, ccdNotIssuedCount) == 2604);
static_assert(offsetof(EcfState, unusedDayCounter) == 2606);
static_assert(offsetof(EcfState, receiptTotals) == 2608);
static_assert(offsetof(EcfState, receiptItemCount) == 2956);
static_assert(offsetof(EcfState, paddingAfterItemCount) == 2958);
static_assert(offsetof(EcfState, receiptCoo) == 2960);
static_assert(offsetof(EcfState, itemRing) == 2964);
static_assert(offsetof(EcfState, lastReceiptClosed) == 9568);
static_assert(offsetof(EcfState, paddingAfterLastReceiptClosed) == 9569);
static_assert(offsetof(EcfState, ccdPairsAfterReceipt) == 9570);
static_assert(offsetof(EcfState, lastItem) == 9572);
static_assert(offsetof(EcfState, receiptNonFiscalTotals) == 9656);
static_assert(offsetof(EcfState, nonFiscalCoo) == 10064);
static_assert(offsetof(EcfState, nonFiscalGnf) == 10068);
static_assert(offsetof(EcfState, nonFiscalItemCount) == 10072);
static_assert(offsetof(EcfState, nonFiscalConCounts) == 10074);
static_assert(offsetof(EcfState, paddingAfterNonFiscalArea) == 10134);
static_assert(offsetof(EcfState, dayFiscalTotals) == 10136);
static_assert(offsetof(EcfState, dayNonFiscalTotals) == 10484);
static_assert(offsetof(EcfState, dayPaymentTotals) == 10892);
static_assert(offsetof(EcfState, receiptPaymentTotals) == 11168);
static_assert(offsetof(EcfState, fiscalDocumentSeconds) == 11444);
static_assert(offsetof(EcfState, fiscalDocumentStart) == 11448);
static_assert(offsetof(EcfState, codeLineCoo) == 11452);
static_assert(offsetof(EcfState, codeLineCount) == 11456);
static_assert(offsetof(EcfState, paddingAfterCodeLineCount) == 11457);
static_assert(offsetof(EcfState, pendingItemText) == 11460);
static_assert(offsetof(EcfState, paddingAfterPendingItemText) == 11661);
static_assert(offsetof(EcfState, operationStart) == 11664);
static_assert(offsetof(EcfState, fiscalReceiptOpen) == 11668);
static_assert(offsetof(EcfState, receiptClosingStarted) == 11669);
static_assert(offsetof(EcfState, ccdOpen) == 11670);
static_assert(offsetof(EcfState, nonFiscalReceiptOpen) == 11671);
static_assert(offsetof(EcfState, managementReportOpen) == 11672);
static_assert(offsetof(EcfState, interventionMode) == 11673);
static_assert(offsetof(EcfState, documentsSinceZ) == 11674);
static_assert(offsetof(EcfState, interventionNoReading) == 11675);
static_assert(offsetof(EcfState, unusedDocumentFlags) == 11676);
static_assert(offsetof(EcfState, mfWriteFailed) == 11680);
static_assert(offsetof(EcfState, awaitingOperationStart) == 11681);
static_assert(offsetof(EcfState, blockedUntilZ) == 11682);
static_assert(offsetof(EcfState, interventionWithMovement) == 11683);
static_assert(offsetof(EcfState, zDoneSinceIntervention) == 11684);
static_assert(offsetof(EcfState, paddingAfterDocumentFlags) == 11685);
static_assert(offsetof(EcfState, paymentList) == 11688);
static_assert(offsetof(EcfState, detailTapePrintsSinceIntervention) == 15292);
static_assert(offsetof(EcfState, paddingAfterDetailTapePrints) == 15293);
static_assert(offsetof(EcfState, subtotalIssued) == 15296);
static_assert(offsetof(EcfState, paddingAfterSubtotalIssued) == 15297);
static_assert(offsetof(EcfState, pendingSubtotalDiscount) == 15300);
static_assert(offsetof(EcfState, pendingSubtotalSurcharge) == 15312);
static_assert(offsetof(EcfState, pendingSurchargeCancelled) == 15324);
static_assert(offsetof(EcfState, unusedAfterSubtotalGroup) == 15336);
static_assert(offsetof(EcfState, taxpayerDataPrinted) == 15340);
static_assert(offsetof(EcfState, partialCutEnabled) == 15341);
static_assert(offsetof(EcfState, unitDecimals) == 15342);
static_assert(offsetof(EcfState, paddingAfterUnitDecimals) == 15343);
static_assert(offsetof(EcfState, dayFirstDocument) == 15344);
static_assert(offsetof(EcfState, cutSuppressed) == 15364);
static_assert(offsetof(EcfState, leftAlignmentEnabled) == 15365);
static_assert(offsetof(EcfState, compactItemLines) == 15366);
static_assert(offsetof(EcfState, subtotalUnadjusted) == 15367);
static_assert(offsetof(EcfState, lowPaperSensorEnabled) == 15368);
static_assert(offsetof(EcfState, interventionClearedOption) == 15369);
static_assert(offsetof(EcfState, totalCutEnabled) == 15370);
static_assert(offsetof(EcfState, applicationText) == 15371);
static_assert(offsetof(EcfState, guardedModeBytes) == 15455);
static_assert(offsetof(EcfState, serviceFlagF) == 15459);
static_assert(offsetof(EcfState, discountAfterSurcharge) == 15460);
static_assert(offsetof(EcfState, surchargeAfterDiscount) == 15461);
static_assert(offsetof(EcfState, receiptTotalizerUsed) == 15462);
static_assert(offsetof(EcfState, subtotalSurchargePercent) == 15484);
static_assert(offsetof(EcfState, subtotalDiscountPercent) == 15496);
static_assert(offsetof(EcfState, reservedBeforeDocumentMark) == 15508);
static_assert(offsetof(EcfState, lastDocumentMark) == 19392);
static_assert(offsetof(EcfState, headerTextPosition) == 19412);
static_assert(sizeof(EcfState) == 19416);

// The day counters of the state have the layout of DayCounters.
static_assert(offsetof(EcfState, cfc) - offsetof(EcfState, nonFiscalCancelCount) ==
              offsetof(DayCounters, cfc));
static_assert(offsetof(EcfState, cdc) - offsetof(EcfState, nonFiscalCancelCount) ==
              offsetof(DayCounters, cdc));
static_assert(offsetof(EcfState, receiptTotals) - offsetof(EcfState, nonFiscalCancelCount) ==
              sizeof(DayCounters));

// Spans that the resets and the checksum work on.
constexpr std::size_t kChecksumStart = offsetof(EcfState, replayMode);           // 710
constexpr std::size_t kChecksumLength = sizeof(EcfState) - kChecksumStart;       // 18,706
constexpr std::size_t kMemoryResetStart = offsetof(EcfState, managementReportNames);
constexpr std::size_t kMemoryResetLength = 10699;  // up to 13 bytes into pendingItemText
constexpr std::size_t kDayCountersOffset = offsetof(EcfState, nonFiscalCancelCount);
constexpr std::size_t kFiscalReceiptAreaOffset = offsetof(EcfState, receiptTotals);
constexpr std::size_t kFiscalReceiptAreaSize = 7048;
constexpr std::size_t kNonFiscalReceiptAreaOffset = offsetof(EcfState, receiptNonFiscalTotals);
constexpr std::size_t kNonFiscalReceiptAreaSize = 480;
static_assert(kChecksumLength == 18706);
static_assert(kMemoryResetStart + kMemoryResetLength > offsetof(EcfState, pendingItemText));
static_assert(kMemoryResetStart + kMemoryResetLength < offsetof(EcfState, operationStart));
static_assert(kNonFiscalReceiptAreaOffset == kFiscalReceiptAreaOffset + kFiscalReceiptAreaSize);
static_assert(offsetof(EcfState, dayFiscalTotals) ==
              kNonFiscalReceiptAreaOffset + kNonFiscalReceiptAreaSize);

static_assert(std::is_standard_layout_v<EcfState>);
static_assert(std::is_trivially_copyable_v<EcfState>);

// ---------------------------------------------------------------------------
// Free helpers of the emulation.

// Item total price x quantity (four decimals each), rounded half to even on
// the cent.
Int96 RoundProductHalfEven(const Int96& a, const Int96& b);
// 40 - labelLength blanks (none when the label is longer), then hh:mm:ss.
void PrintDuration(u32 seconds, u8 labelLength);
// The boxed notice of a failed fiscal-memory write.
void PrintMfWriteErrorBox();

// ---------------------------------------------------------------------------
// Packed items of the open receipt (module-wide, not part of the state).
//
// A circular area of 6,144 bytes holding packed items one after the other; a
// packed item may wrap from the end of the area to its start. The length
// byte of an item (its byte 2) lies at the start of the area when the item
// starts at one of the last two positions.
constexpr u16 kReceiptItemLogSize = 6144;

struct ReceiptItemLog {
  u8 area[kReceiptItemLogSize];
  u16 writeOffset;   // where the next packed item goes
  u16 oldestOffset;  // start of the oldest packed item

  void Clear();
  // Appends a packed item (its length from its byte 2), dropping the oldest
  // items to make room; gives up after ten passes. False when the item was
  // not stored (a length outside kMinPackedItem..kMaxPackedItem is refused
  // at once).
  bool Append(const u8* packed);
  // Offset of the first packed item with number n, or -1.
  int Find(u16 n) const;
  // Copies the packed item at offset into out (kMaxPackedItem bytes at most
  // are written: a stored length above that is cut); returns the bytes copied.
  u16 CopyOut(u16 offset, u8* out) const;

 private:
  u8 LengthAt(u16 offset) const;
  void RepairOffsets();
};
static_assert(offsetof(ReceiptItemLog, area) == 0);
static_assert(offsetof(ReceiptItemLog, writeOffset) == 6144);
static_assert(offsetof(ReceiptItemLog, oldestOffset) == 6146);
static_assert(sizeof(ReceiptItemLog) == 6148);

// ---------------------------------------------------------------------------
// Z-reduction totals of a period (1,464 bytes).

struct ReducaoZRateEntry {
  u16 rate;    // hundredths of a percent
  u8 kind;     // tax kind: 0 ICMS, other ISSQN
  u8 spare;
  Int96 amount;
};
static_assert(offsetof(ReducaoZRateEntry, rate) == 0);
static_assert(offsetof(ReducaoZRateEntry, kind) == 2);
static_assert(offsetof(ReducaoZRateEntry, spare) == 3);
static_assert(offsetof(ReducaoZRateEntry, amount) == 4);
static_assert(sizeof(ReducaoZRateEntry) == 16);

constexpr u16 kReducaoZRateEntries = 80;

// Fixed totals, in stored order.
enum ReducaoZFixedTotal : u8 {
  kZTotalF = 0, kZTotalI, kZTotalN, kZTotalFS, kZTotalIS, kZTotalNS,
  kZDescontosIcms, kZDescontosIssqn, kZAcrescimosIcms, kZAcrescimosIssqn,
  kZCancelamentosIcms, kZCancelamentosIssqn, kZOperacoesNf, kZVendaBruta,
  kZPeriodGrandTotal, kZFixedTotalCount
};

struct ReducaoZTotals {
  u32 rateEntryCount;  // entries in use; the low 16 bits are read
  ReducaoZRateEntry rateEntries[kReducaoZRateEntries];
  Int96 fixedTotals[kZFixedTotalCount];

  ReducaoZTotals() { Clear(); }
  void Clear();
  // Entries in use: the low 16 bits of the count, at most 80.
  u16 GetRateEntryCount() const;
  // Index 0..79; any other index gives nullptr (GetRateTotal) or 0.
  Int96* GetRateTotal(i16 index);
  const Int96* GetRateTotal(i16 index) const;
  u16 GetRateValue(i16 index) const;
  u8 GetRateKind(i16 index) const;
  Int96* GetTotalF() { return &fixedTotals[kZTotalF]; }
  Int96* GetTotalI() { return &fixedTotals[kZTotalI]; }
  Int96* GetTotalN() { return &fixedTotals[kZTotalN]; }
  Int96* GetTotalFS() { return &fixedTotals[kZTotalFS]; }
  Int96* GetTotalIS() { return &fixedTotals[kZTotalIS]; }
  Int96* GetTotalNS() { return &fixedTotals[kZTotalNS]; }
  Int96* GetDescontosIcms() { return &fixedTotals[kZDescontosIcms]; }
  Int96* GetDescontosIssqn() { return &fixedTotals[kZDescontosIssqn]; }
  Int96* GetAcrescimosIcms() { return &fixedTotals[kZAcrescimosIcms]; }
  Int96* GetAcrescimosIssqn() { return &fixedTotals[kZAcrescimosIssqn]; }
  Int96* GetCancelamentosIcms() { return &fixedTotals[kZCancelamentosIcms]; }
  Int96* GetCancelamentosIssqn() { return &fixedTotals[kZCancelamentosIssqn]; }
  Int96* GetOperacoesNf() { return &fixedTotals[kZOperacoesNf]; }
  Int96* GetVendaBruta() { return &fixedTotals[kZVendaBruta]; }
  Int96* GetPeriodGrandTotal() { return &fixedTotals[kZPeriodGrandTotal]; }
  void SetPeriodGrandTotal(const Int96& value) { fixedTotals[kZPeriodGrandTotal] = value; }

  // Sums of a period. Each source rate entry is merged into the table: added
  // to the entry at the running position when that one has its rate and
  // kind, else to the last entry of the table that has them, else appended
  // while fewer than 80 entries are used (a further new rate is dropped).
  // When entries were appended the used ones are sorted again.
  //
  // Adds one Z reduction: partial holds its 22 partial totalizers (16 rates,
  // then F, I, N, FS, IS, NS), fixed its DT, DS, AT, AS, CT, CS, ON and GT,
  // rates and issqn the 16 rates and their kinds. The gross sale grows by GT
  // minus the reference grand total, which the caller sets to the grand
  // total before this reduction. Returns a copy of the table.
  ReducaoZTotals AddReducaoZ(const Int96 partial[22], const Int96 fixed[8], const u16 rates[16],
                             const u8 issqn[16]);
  // Adds another table: its 80 entries and its fixed totals but the
  // reference grand total. Returns a copy of the table.
  ReducaoZTotals Add(const ReducaoZTotals& other);
  // Prints the table through PrintToDocument: the title, the gross sale with
  // the currency symbol c1 c2, then the non-zero totals by label.
  void Print(const char* title, char currency1, char currency2) const;

 private:
  void Merge(const ReducaoZRateEntry& entry, u16* position);
};
static_assert(offsetof(ReducaoZTotals, rateEntryCount) == 0);
static_assert(offsetof(ReducaoZTotals, rateEntries) == 4);
static_assert(offsetof(ReducaoZTotals, fixedTotals) == 1284);
static_assert(sizeof(ReducaoZTotals) == 1464);
static_assert(std::is_standard_layout_v<ReducaoZTotals>);
static_assert(std::is_trivially_copyable_v<ReducaoZTotals>);

// Order of rate entries: rate 0 last, otherwise ascending rate; equal rates
// put kind 0 before the other kinds. A strict weak ordering (two entries of
// rate 0, or of the same rate and both kinds non-zero, are equivalent).
int CompareRateEntries(const ReducaoZRateEntry* a, const ReducaoZRateEntry* b);
// Stable sort of count entries by CompareRateEntries.
void SortRateEntries(ReducaoZRateEntry* entries, u16 count);

// ---------------------------------------------------------------------------
// Block guarded by a CRC-32 (988 bytes, one module-wide instance): the copy
// of the day's counters and totals that the last Z reduction left, laid out
// so that the COO sits at byte 12, the day's gross at 164 and the day start
// at 984.
struct CrcBlock988 {
  u32 crc;                          // CRC-32 of bytes 4..987
  u8 reserved[4];
  u16 cro;                          // copy of cro .. cfd (24 bytes)
  u16 crz;
  u32 coo;
  u32 gnf;
  u32 ccf;
  u32 grg;
  u32 cfd;
  DayCounters dayCounters;
  u8 alignment[2];
  TotalizerBlock dayFiscalTotals;
  TotalizerBlockWide dayNonFiscalTotals;
  TaxRateEntry taxRates[kTaxRateSlots];
  EcfTime dayStart;

  void Clear();
  u32 ComputeCrc() const;
  bool IsValid() const;
  // Copies the listed fields of the state over the copy; the CRC is left as
  // it is.
  void CopyLastReducaoZ(const EcfState& state);
};
static_assert(offsetof(CrcBlock988, crc) == 0);
static_assert(offsetof(CrcBlock988, reserved) == 4);
static_assert(offsetof(CrcBlock988, cro) == 8);
static_assert(offsetof(CrcBlock988, crz) == 10);
static_assert(offsetof(CrcBlock988, coo) == 12);
static_assert(offsetof(CrcBlock988, gnf) == 16);
static_assert(offsetof(CrcBlock988, ccf) == 20);
static_assert(offsetof(CrcBlock988, grg) == 24);
static_assert(offsetof(CrcBlock988, cfd) == 28);
static_assert(offsetof(CrcBlock988, dayCounters) == 32);
static_assert(offsetof(CrcBlock988, alignment) == 162);
static_assert(offsetof(CrcBlock988, dayFiscalTotals) == 164);
static_assert(offsetof(CrcBlock988, dayNonFiscalTotals) == 512);
static_assert(offsetof(CrcBlock988, taxRates) == 920);
static_assert(offsetof(CrcBlock988, dayStart) == 984);
static_assert(sizeof(CrcBlock988) == 988);
static_assert(std::is_standard_layout_v<CrcBlock988>);
static_assert(std::is_trivially_copyable_v<CrcBlock988>);

// ---------------------------------------------------------------------------
// Time record of the detail-tape walk (20 bytes).
struct TimeRecord {
  u32 crc;       // CRC-32 of times
  u32 times[4];

  bool IsValid() const;
  void RepairBoth(u32 value);  // when the CRC is wrong: times 0 and 1 = value
  void SetSecond(u32 value);
};
static_assert(offsetof(TimeRecord, crc) == 0);
static_assert(offsetof(TimeRecord, times) == 4);
static_assert(sizeof(TimeRecord) == 20);
