// The fixed-width records of the register data: what the register manager
// collects while a detail tape is replayed and while the fiscal memory is
// read, and what the register file is later written from.
//
// Every record is an array of 8-bit characters with fixed field positions;
// the work files (VI.dat, VINF.dat, MP.dat, OD.dat, and CF.dat / CNF.dat with
// the document record of reports/CotepeDocumentRecord.h) hold them back to
// back, in the order in which they were finished, without any header.
// Numbers are decimal text ("%06d" counters, "%02d" user numbers), dates
// YYYYMMDD, times hhmmss; "NUL" below is the zero byte that ends a formatted
// text; a field copied over a fixed number of characters gets none.
//
// Amount texts: an Int96 (four implied decimals) as an N-digit cents text is
// its digits zero-padded on the left to N + 2 characters of which the first
// N are kept (the two digits below the cent are dropped, never rounded):
// 12.3456 as an 8-digit text is "00001234". Percentages (two implied
// decimals) are padded to 13 digits without dropping any: 10.00 % is
// "0000000001000".
//
// A record is zero-filled when made, then the initial texts named at each
// struct are copied in. Every struct below is standard-layout and trivially
// copyable; the static_asserts pin every field offset and the size.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "format/EcfTime.h"
#include "format/Int96.h"
#include "format/Types.h"
#include "reports/CotepeDocumentRecord.h"

namespace cotepe_detail {
// Zero-fills a record before its initial texts go in.
template <typename T>
inline void ZeroRecord(T* record) {
  std::memset(static_cast<void*>(record), 0, sizeof *record);
}
}  // namespace cotepe_detail

// ---------------------------------------------------------------------------
// CotepeItemRecord (284 bytes): one item sold on a fiscal receipt (VI.dat).
//
//   OFFSET  WIDTH  CONTENT
//   0       7      COO "%06d", NUL
//   7       7      CCF "%06d", NUL
//   14      101    description: at most 100 characters, the rest zero
//   115     3      user number "%02d", NUL
//   118     61     product code, zero-terminated
//   179     8      quantity: 7 digits, 3 decimals; zero
//   187     4      unit: 2 characters, zeros
//   191     9      unit price, 9 digits (2 or 3 decimals, see 257); no NUL
//   200     9      item discount, 8-digit cents text, zero
//   209     9      item surcharge, 8-digit cents text, zero
//   218     14     cancelled item surcharge, 13 digits in cents, zero
//   232     15     item net total, 14-digit cents text, zero
//   247     8      partial totalizer: "NNTrrrr"/"NNSrrrr" or F1 I1 N1 FS1
//                  IS1 NS1, zero-terminated
//   255     1      cancelled: 'S' or 'N'
//   256     1      decimals of the quantity: '3'
//   257     1      decimals of the unit price: '2' or '3'
//   258     1      'A' rounding or 'T' truncation
//   259     1      zero
//   260     12     Int96: the item's amount after the subtotal adjustments
//                  have been apportioned (binary)
//   272     12     Int96: the item's tax at its rate (binary)
// Made with "0000000000000" at 218, '3' '2' 'T' at 256..258, both Int96 0.
struct CotepeItemRecord {
  char coo[7];
  char ccf[7];
  char description[101];
  char userNumber[3];
  char code[61];
  char quantity[8];
  char unit[4];
  char unitPrice[9];
  char discount[9];
  char surcharge[9];
  char cancelledSurcharge[14];
  char netTotal[15];
  char totalizer[8];
  char cancelled;
  char quantityDecimals;
  char priceDecimals;
  char rounding;
  char zero259;
  Int96 amount;  // after the apportionment of subtotal adjustments
  Int96 tax;     // amount x rate, cut to the cent

  CotepeItemRecord() {
    cotepe_detail::ZeroRecord(this);
    std::memcpy(cancelledSurcharge, "0000000000000", 13);
    quantityDecimals = '3';
    priceDecimals = '2';
    rounding = 'T';
    amount = Int96(0);
    tax = Int96(0);
  }
};
static_assert(offsetof(CotepeItemRecord, coo) == 0);
static_assert(offsetof(CotepeItemRecord, ccf) == 7);
static_assert(offsetof(CotepeItemRecord, description) == 14);
static_assert(offsetof(CotepeItemRecord, userNumber) == 115);
static_assert(offsetof(CotepeItemRecord, code) == 118);
static_assert(offsetof(CotepeItemRecord, quantity) == 179);
static_assert(offsetof(CotepeItemRecord, unit) == 187);
static_assert(offsetof(CotepeItemRecord, unitPrice) == 191);
static_assert(offsetof(CotepeItemRecord, discount) == 200);
static_assert(offsetof(CotepeItemRecord, surcharge) == 209);
static_assert(offsetof(CotepeItemRecord, cancelledSurcharge) == 218);
static_assert(offsetof(CotepeItemRecord, netTotal) == 232);
static_assert(offsetof(CotepeItemRecord, totalizer) == 247);
static_assert(offsetof(CotepeItemRecord, cancelled) == 255);
static_assert(offsetof(CotepeItemRecord, quantityDecimals) == 256);
static_assert(offsetof(CotepeItemRecord, priceDecimals) == 257);
static_assert(offsetof(CotepeItemRecord, rounding) == 258);
static_assert(offsetof(CotepeItemRecord, zero259) == 259);
static_assert(offsetof(CotepeItemRecord, amount) == 260);
static_assert(offsetof(CotepeItemRecord, tax) == 272);
static_assert(sizeof(CotepeItemRecord) == 284);

// ---------------------------------------------------------------------------
// CotepeNonFiscalItemRecord (104 bytes): one entry of a non-fiscal document
// (VINF.dat).
//
//   OFFSET  WIDTH  CONTENT
//   0       3      user number "%02d", NUL
//   3       7      COO "%06d", NUL
//   10      7      GNF "%06d", NUL
//   17      16     non-fiscal totalizer name, 15 characters, zero
//   33      14     discount, 13-digit cents text, zero
//   47      14     surcharge, 13-digit cents text, zero
//   61      14     cancelled surcharge, 13 digits, zero
//   75      14     entry value, 13-digit cents text, zero
//   89      14     net value, 13-digit cents text, zero
//   103     1      cancelled: 'S' or 'N'
// Made with "0000000000000" at 61.
struct CotepeNonFiscalItemRecord {
  char userNumber[3];
  char coo[7];
  char gnf[7];
  char totalizerName[16];
  char discount[14];
  char surcharge[14];
  char cancelledSurcharge[14];
  char value[14];
  char netValue[14];
  char cancelled;

  CotepeNonFiscalItemRecord() {
    cotepe_detail::ZeroRecord(this);
    std::memcpy(cancelledSurcharge, "0000000000000", 13);
  }
};
static_assert(offsetof(CotepeNonFiscalItemRecord, userNumber) == 0);
static_assert(offsetof(CotepeNonFiscalItemRecord, coo) == 3);
static_assert(offsetof(CotepeNonFiscalItemRecord, gnf) == 10);
static_assert(offsetof(CotepeNonFiscalItemRecord, totalizerName) == 17);
static_assert(offsetof(CotepeNonFiscalItemRecord, discount) == 33);
static_assert(offsetof(CotepeNonFiscalItemRecord, surcharge) == 47);
static_assert(offsetof(CotepeNonFiscalItemRecord, cancelledSurcharge) == 61);
static_assert(offsetof(CotepeNonFiscalItemRecord, value) == 75);
static_assert(offsetof(CotepeNonFiscalItemRecord, netValue) == 89);
static_assert(offsetof(CotepeNonFiscalItemRecord, cancelled) == 103);
static_assert(sizeof(CotepeNonFiscalItemRecord) == 104);

// ---------------------------------------------------------------------------
// CotepePaymentRecord (69 bytes): one payment of a document (MP.dat).
//
//   OFFSET  WIDTH  CONTENT
//   0       3      user number "%02d", NUL
//   3       7      COO "%06d", NUL
//   10      7      CCF "%06d" of a fiscal receipt, else "000000"; NUL
//   17      7      GNF "%06d" of a non-fiscal document, else "000000"; NUL
//   24      16     payment-method name, 15 characters, zero
//   40      14     amount, 13-digit cents text, zero
//   54      1      reversed: 'S' or 'N'
//   55      14     reversed amount, 13 digits, zero
// Made with zeros.
struct CotepePaymentRecord {
  char userNumber[3];
  char coo[7];
  char ccf[7];
  char gnf[7];
  char methodName[16];
  char amount[14];
  char reversed;
  char reversedAmount[14];

  CotepePaymentRecord() { cotepe_detail::ZeroRecord(this); }
};
static_assert(offsetof(CotepePaymentRecord, userNumber) == 0);
static_assert(offsetof(CotepePaymentRecord, coo) == 3);
static_assert(offsetof(CotepePaymentRecord, ccf) == 10);
static_assert(offsetof(CotepePaymentRecord, gnf) == 17);
static_assert(offsetof(CotepePaymentRecord, methodName) == 24);
static_assert(offsetof(CotepePaymentRecord, amount) == 40);
static_assert(offsetof(CotepePaymentRecord, reversed) == 54);
static_assert(offsetof(CotepePaymentRecord, reversedAmount) == 55);
static_assert(sizeof(CotepePaymentRecord) == 69);

// ---------------------------------------------------------------------------
// CotepeOtherDocumentRecord (55 bytes): one other document (Z reduction, X
// reading, fiscal-memory reading, management report, credit/debit voucher,
// non-fiscal voucher or its cancellation), written to OD.dat at once.
//
//   OFFSET  WIDTH  CONTENT
//   0       3      user number "%02d", NUL
//   3       7      COO "%06d", NUL
//   10      7      GNF "%06d", NUL, or "0000000"
//   17      7      GRG "%06d", NUL, or "0000000"
//   24      5      CDC "%04d", NUL, or "00000"
//   29      7      CRZ "%06d", NUL, or "0000000"
//   36      3      kind, 2 letters, NUL: RZ LX MF RG CC CN NC
//   39      9      date YYYYMMDD, NUL
//   48      7      time hhmmss, NUL
// Made (and Reset) with "0000000" at 10, 17 and 29, "00000" at 24, eight
// blanks and a zero at 39, six blanks and a zero at 48.
struct CotepeOtherDocumentRecord {
  char userNumber[3];
  char coo[7];
  char gnf[7];
  char grg[7];
  char cdc[5];
  char crz[7];
  char kind[3];
  char date[9];
  char time[7];

  CotepeOtherDocumentRecord() { Reset(); }
  void Reset() {
    cotepe_detail::ZeroRecord(this);
    std::memcpy(gnf, "0000000", 7);
    std::memcpy(grg, "0000000", 7);
    std::memcpy(cdc, "00000", 5);
    std::memcpy(crz, "0000000", 7);
    std::memcpy(date, "        ", 8);
    std::memcpy(time, "      ", 6);
  }
};
static_assert(offsetof(CotepeOtherDocumentRecord, userNumber) == 0);
static_assert(offsetof(CotepeOtherDocumentRecord, coo) == 3);
static_assert(offsetof(CotepeOtherDocumentRecord, gnf) == 10);
static_assert(offsetof(CotepeOtherDocumentRecord, grg) == 17);
static_assert(offsetof(CotepeOtherDocumentRecord, cdc) == 24);
static_assert(offsetof(CotepeOtherDocumentRecord, crz) == 29);
static_assert(offsetof(CotepeOtherDocumentRecord, kind) == 36);
static_assert(offsetof(CotepeOtherDocumentRecord, date) == 39);
static_assert(offsetof(CotepeOtherDocumentRecord, time) == 48);
static_assert(sizeof(CotepeOtherDocumentRecord) == 55);

// ---------------------------------------------------------------------------
// CotepeReducaoZRecord (84 bytes): one Z reduction, from the fiscal memory or
// from a replayed reduction.
//
//   OFFSET  WIDTH  CONTENT
//   0       7      CRZ "%06d", NUL
//   7       7      CRO "%06d", NUL
//   14      7      COO "%06d", NUL
//   21      9      date of the fiscal day (movement date) YYYYMMDD, NUL
//   30      9      date of the reduction YYYYMMDD, NUL
//   39      7      time of the reduction hhmmss, NUL
//   46      15     gross sale of the day, 14-digit cents text; byte 60 '0'
//   61      15     grand total: the raw digits (four decimals) zero-padded
//                  to 14; byte 75 '0'
//   76      3      user number, 2 characters, NUL
//   79      1      subtotal discounts reach ISSQN totalizers: 'S' / 'N'
//   80      4      i32: index of the user record in force (user list)
// Made with "0000000" at 0, 7, 14; eight blanks and a zero at 21 and 30; six
// blanks and a zero at 39; fifteen '0' at 46 and 61; "000" at 76; 'S' at 79;
// the index 0.
struct CotepeReducaoZRecord {
  char crz[7];
  char cro[7];
  char coo[7];
  char movementDate[9];
  char date[9];
  char time[7];
  char grossSale[15];
  char grandTotal[15];
  char userNumber[3];
  char issqnDiscounts;
  i32 userIndex;

  CotepeReducaoZRecord() {
    cotepe_detail::ZeroRecord(this);
    std::memcpy(crz, "0000000", 7);
    std::memcpy(cro, "0000000", 7);
    std::memcpy(coo, "0000000", 7);
    std::memcpy(movementDate, "        ", 8);
    std::memcpy(date, "        ", 8);
    std::memcpy(time, "      ", 6);
    std::memset(grossSale, '0', 15);
    std::memset(grandTotal, '0', 15);
    std::memcpy(userNumber, "000", 3);
    issqnDiscounts = 'S';
    userIndex = 0;
  }
};
static_assert(offsetof(CotepeReducaoZRecord, crz) == 0);
static_assert(offsetof(CotepeReducaoZRecord, cro) == 7);
static_assert(offsetof(CotepeReducaoZRecord, coo) == 14);
static_assert(offsetof(CotepeReducaoZRecord, movementDate) == 21);
static_assert(offsetof(CotepeReducaoZRecord, date) == 30);
static_assert(offsetof(CotepeReducaoZRecord, time) == 39);
static_assert(offsetof(CotepeReducaoZRecord, grossSale) == 46);
static_assert(offsetof(CotepeReducaoZRecord, grandTotal) == 61);
static_assert(offsetof(CotepeReducaoZRecord, userNumber) == 76);
static_assert(offsetof(CotepeReducaoZRecord, issqnDiscounts) == 79);
static_assert(offsetof(CotepeReducaoZRecord, userIndex) == 80);
static_assert(sizeof(CotepeReducaoZRecord) == 84);

// ---------------------------------------------------------------------------
// CotepeTotalizerRecord (41 bytes): one non-zero totalizer of a Z reduction.
//
//   OFFSET  WIDTH  CONTENT
//   0       3      user number, 2 characters, zero
//   3       7      CRZ "%06d", NUL
//   10      8      code: "NNTrrrr" / "NNSrrrr", or a named code padded with
//                  blanks to 5 ("F1   " .. "OPNF "); zero-terminated
//   18      14     value, 13-digit cents text, zero
//   32      9      date YYYYMMDD, NUL (not every source writes it)
// Made with zeros.
struct CotepeTotalizerRecord {
  char userNumber[3];
  char crz[7];
  char code[8];
  char value[14];
  char date[9];

  CotepeTotalizerRecord() { cotepe_detail::ZeroRecord(this); }
};
static_assert(offsetof(CotepeTotalizerRecord, userNumber) == 0);
static_assert(offsetof(CotepeTotalizerRecord, crz) == 3);
static_assert(offsetof(CotepeTotalizerRecord, code) == 10);
static_assert(offsetof(CotepeTotalizerRecord, value) == 18);
static_assert(offsetof(CotepeTotalizerRecord, date) == 32);
static_assert(sizeof(CotepeTotalizerRecord) == 41);

// The named totalizer codes, 5 characters each.
inline constexpr const char* kCotepeUntaxedCodes[6] = {"F1   ", "I1   ", "N1   ", "FS1  ", "IS1  ", "NS1  "};
inline constexpr const char* kCotepeAdjustmentCodes[7] = {"DT   ", "DS   ", "AT   ", "AS   ",
                                                          "Can-T", "Can-S", "OPNF "};

// ---------------------------------------------------------------------------
// CotepeNamedTotalRecord (40 bytes): one named amount of a Z reduction (a
// non-fiscal totalizer or a payment method).
//
//   OFFSET  WIDTH  CONTENT
//   0       3      user number, 2 characters, NUL
//   3       7      CRZ, 6 characters, zero
//   10      16     name, 15 characters, zero
//   26      14     amount, 13-digit cents text, zero
// Made with zeros.
struct CotepeNamedTotalRecord {
  char userNumber[3];
  char crz[7];
  char name[16];
  char amount[14];

  CotepeNamedTotalRecord() { cotepe_detail::ZeroRecord(this); }
};
static_assert(offsetof(CotepeNamedTotalRecord, userNumber) == 0);
static_assert(offsetof(CotepeNamedTotalRecord, crz) == 3);
static_assert(offsetof(CotepeNamedTotalRecord, name) == 10);
static_assert(offsetof(CotepeNamedTotalRecord, amount) == 26);
static_assert(sizeof(CotepeNamedTotalRecord) == 40);

// ---------------------------------------------------------------------------
// CotepeUserRecord (107 bytes): one taxpayer registration of the fiscal
// memory; the manager keeps one more for the current taxpayer.
//
//   OFFSET  WIDTH  CONTENT
//   0       15     CNPJ or CPF: 14 characters, NUL
//   15      15     IE: 14 characters, blank-padded, zero
//   30      7      CRO at the registration "%06d", NUL
//   37      9      date of the registration YYYYMMDD, NUL
//   46      7      time of the registration hhmmss, NUL
//   53      19     grand total when the next taxpayer took over (the last:
//                  at the end of the memory), 18-digit cents text; zero
//   72      11     the grand-total code word of the registration, NUL
//   83      3      user number "%02d", NUL
//   86      2      the currency symbol of the registration
//   88      2      blanks
//   90      1      zero
//   91      9      date of the registration record itself, NUL
//   100     7      its time, NUL
// Made with fifteen '0' at 0.
struct CotepeUserRecord {
  char cnpj[15];
  char ie[15];
  char cro[7];
  char date[9];
  char time[7];
  char grandTotal[19];
  char codeWord[11];
  char userNumber[3];
  char currency[2];
  char blanks[2];
  char zero90;
  char recordDate[9];
  char recordTime[7];

  CotepeUserRecord() {
    cotepe_detail::ZeroRecord(this);
    std::memset(cnpj, '0', 15);
  }
};
static_assert(offsetof(CotepeUserRecord, cnpj) == 0);
static_assert(offsetof(CotepeUserRecord, ie) == 15);
static_assert(offsetof(CotepeUserRecord, cro) == 30);
static_assert(offsetof(CotepeUserRecord, date) == 37);
static_assert(offsetof(CotepeUserRecord, time) == 46);
static_assert(offsetof(CotepeUserRecord, grandTotal) == 53);
static_assert(offsetof(CotepeUserRecord, codeWord) == 72);
static_assert(offsetof(CotepeUserRecord, userNumber) == 83);
static_assert(offsetof(CotepeUserRecord, currency) == 86);
static_assert(offsetof(CotepeUserRecord, blanks) == 88);
static_assert(offsetof(CotepeUserRecord, zero90) == 90);
static_assert(offsetof(CotepeUserRecord, recordDate) == 91);
static_assert(offsetof(CotepeUserRecord, recordTime) == 100);
static_assert(sizeof(CotepeUserRecord) == 107);

// ---------------------------------------------------------------------------
// CotepeSoftwareVersionRecord (27 bytes): one software-basic version.
//
//   OFFSET  WIDTH  CONTENT
//   0       11     version text, 10 characters, NUL: "%02d.%02d.%02d  "
//                  from the fiscal memory, "VERaa.bb  " from a replayed
//                  reduction (aa, bb the state's firmware digits)
//   11      9      date YYYYMMDD, NUL (fiscal memory only)
//   20      7      time hhmmss, NUL (fiscal memory only)
// Made with zeros.
struct CotepeSoftwareVersionRecord {
  char version[11];
  char date[9];
  char time[7];

  CotepeSoftwareVersionRecord() { cotepe_detail::ZeroRecord(this); }
};
static_assert(offsetof(CotepeSoftwareVersionRecord, version) == 0);
static_assert(offsetof(CotepeSoftwareVersionRecord, date) == 11);
static_assert(offsetof(CotepeSoftwareVersionRecord, time) == 20);
static_assert(sizeof(CotepeSoftwareVersionRecord) == 27);

// ---------------------------------------------------------------------------
// CotepeMfdDeviceRecord (36 bytes): one detail-tape memory device.
//
//   OFFSET  WIDTH  CONTENT
//   0       20     its serial number
//   20      1      zero
//   21      14     CNPJ of the taxpayer in force, or 14 blanks
//   35      1      zero
struct CotepeMfdDeviceRecord {
  char serialNumber[20];
  char zero20;
  char cnpj[14];
  char zero35;

  CotepeMfdDeviceRecord() { cotepe_detail::ZeroRecord(this); }
};
static_assert(offsetof(CotepeMfdDeviceRecord, serialNumber) == 0);
static_assert(offsetof(CotepeMfdDeviceRecord, zero20) == 20);
static_assert(offsetof(CotepeMfdDeviceRecord, cnpj) == 21);
static_assert(offsetof(CotepeMfdDeviceRecord, zero35) == 35);
static_assert(sizeof(CotepeMfdDeviceRecord) == 36);

// ---------------------------------------------------------------------------
// CotepeMfdPrintRecord (45 bytes): one print of the detail tape recorded in
// the fiscal memory.
//
//   OFFSET  WIDTH  CONTENT
//   0       7      sequence number "%06d", NUL (1 for the first)
//   7       9      date YYYYMMDD, NUL
//   16      7      first COO "%06d", NUL
//   23      7      last COO "%06d", NUL
//   30      14     CNPJ of the taxpayer in force, or 14 blanks
//   44      1      zero
struct CotepeMfdPrintRecord {
  char sequence[7];
  char date[9];
  char firstCoo[7];
  char lastCoo[7];
  char cnpj[14];
  char zero44;

  CotepeMfdPrintRecord() { cotepe_detail::ZeroRecord(this); }
};
static_assert(offsetof(CotepeMfdPrintRecord, sequence) == 0);
static_assert(offsetof(CotepeMfdPrintRecord, date) == 7);
static_assert(offsetof(CotepeMfdPrintRecord, firstCoo) == 16);
static_assert(offsetof(CotepeMfdPrintRecord, lastCoo) == 23);
static_assert(offsetof(CotepeMfdPrintRecord, cnpj) == 30);
static_assert(offsetof(CotepeMfdPrintRecord, zero44) == 44);
static_assert(sizeof(CotepeMfdPrintRecord) == 45);

// ---------------------------------------------------------------------------
// CotepeInterventionRecord (24 bytes): one restart of operation recorded in
// the fiscal memory.
//
//   OFFSET  WIDTH  CONTENT
//   0       7      CRO "%06d", NUL
//   7       9      date YYYYMMDD, NUL
//   16      7      time hhmmss, NUL
//   23      1      'S' when the restart lost data, else 'N'
struct CotepeInterventionRecord {
  char cro[7];
  char date[9];
  char time[7];
  char dataLoss;

  CotepeInterventionRecord() { cotepe_detail::ZeroRecord(this); }
};
static_assert(offsetof(CotepeInterventionRecord, cro) == 0);
static_assert(offsetof(CotepeInterventionRecord, date) == 7);
static_assert(offsetof(CotepeInterventionRecord, time) == 16);
static_assert(offsetof(CotepeInterventionRecord, dataLoss) == 23);
static_assert(sizeof(CotepeInterventionRecord) == 24);

// ---------------------------------------------------------------------------
// CotepeIdentificationRecord (184 bytes): the printer and period
// identification of a register file. The manager keeps two: one taken from
// the replayed state, one from the fiscal memory (completed by the register
// file generator from the other and from the logger's identity).
//
//   OFFSET  WIDTH  CONTENT
//   0       20     serial number
//   20      1      zero
//   21      1      additional-memory letter (a blank when the serial
//                  number ends in a digit)
//   22      8      ECF type (7 characters and a zero)
//   30      20     brand (15 characters, then blanks)
//   50      1      zero
//   51      20     model
//   71      1      zero
//   72      10     software version
//   82      1      zero
//   83      8      date of that version YYYYMMDD
//   91      1      zero
//   92      6      its time hhmmss
//   98      1      zero
//   99      3      number of the ECF
//   102     1      zero
//   103     14     CNPJ
//   117     1      zero
//   118     2      two one-letter fields of the logger's identity
//   120     18     grand total at the end of the memory, 18-digit cents
//                  text
//   138     1      zero
//   139     2      user number
//   141     1      zero
//   142     4      four-character field of an ".rfd" identity
//   146     1      zero
//   147     7      first CRZ of the replayed period "%.6d", NUL
//   154     7      last CRZ of the replayed period "%.6d", NUL
//   161     9      first date of the replayed commands YYYYMMDD, NUL
//   170     9      last date of the replayed commands YYYYMMDD, NUL
//   179     1      zero
//   180     4      EcfTime of the last document
// Cleared to zeros by Clear.
struct CotepeIdentificationRecord {
  char serialNumber[20];
  char zero20;
  char memoryLetter;
  char ecfType[8];
  char brand[20];
  char zero50;
  char model[20];
  char zero71;
  char softwareVersion[10];
  char zero82;
  char versionDate[8];
  char zero91;
  char versionTime[6];
  char zero98;
  char ecfNumber[3];
  char zero102;
  char cnpj[14];
  char zero117;
  char letters[2];
  char grandTotal[18];
  char zero138;
  char userNumber[2];
  char zero141;
  char fourCharField[4];
  char zero146;
  char firstCrz[7];
  char lastCrz[7];
  char firstDate[9];
  char lastDate[9];
  char zero179;
  EcfTime lastDocumentTime;

  CotepeIdentificationRecord() { Clear(); }
  void Clear() { cotepe_detail::ZeroRecord(this); }
};
static_assert(offsetof(CotepeIdentificationRecord, serialNumber) == 0);
static_assert(offsetof(CotepeIdentificationRecord, memoryLetter) == 21);
static_assert(offsetof(CotepeIdentificationRecord, ecfType) == 22);
static_assert(offsetof(CotepeIdentificationRecord, brand) == 30);
static_assert(offsetof(CotepeIdentificationRecord, zero50) == 50);
static_assert(offsetof(CotepeIdentificationRecord, model) == 51);
static_assert(offsetof(CotepeIdentificationRecord, softwareVersion) == 72);
static_assert(offsetof(CotepeIdentificationRecord, versionDate) == 83);
static_assert(offsetof(CotepeIdentificationRecord, versionTime) == 92);
static_assert(offsetof(CotepeIdentificationRecord, ecfNumber) == 99);
static_assert(offsetof(CotepeIdentificationRecord, cnpj) == 103);
static_assert(offsetof(CotepeIdentificationRecord, letters) == 118);
static_assert(offsetof(CotepeIdentificationRecord, grandTotal) == 120);
static_assert(offsetof(CotepeIdentificationRecord, userNumber) == 139);
static_assert(offsetof(CotepeIdentificationRecord, fourCharField) == 142);
static_assert(offsetof(CotepeIdentificationRecord, firstCrz) == 147);
static_assert(offsetof(CotepeIdentificationRecord, lastCrz) == 154);
static_assert(offsetof(CotepeIdentificationRecord, firstDate) == 161);
static_assert(offsetof(CotepeIdentificationRecord, lastDate) == 170);
static_assert(offsetof(CotepeIdentificationRecord, zero179) == 179);
static_assert(offsetof(CotepeIdentificationRecord, lastDocumentTime) == 180);
static_assert(sizeof(CotepeIdentificationRecord) == 184);

template <typename T>
inline constexpr bool kCotepeStoredLayout = std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>;
static_assert(kCotepeStoredLayout<CotepeItemRecord> && kCotepeStoredLayout<CotepeNonFiscalItemRecord> &&
              kCotepeStoredLayout<CotepePaymentRecord> && kCotepeStoredLayout<CotepeOtherDocumentRecord> &&
              kCotepeStoredLayout<CotepeReducaoZRecord> && kCotepeStoredLayout<CotepeTotalizerRecord> &&
              kCotepeStoredLayout<CotepeNamedTotalRecord> && kCotepeStoredLayout<CotepeUserRecord> &&
              kCotepeStoredLayout<CotepeSoftwareVersionRecord> && kCotepeStoredLayout<CotepeMfdDeviceRecord> &&
              kCotepeStoredLayout<CotepeMfdPrintRecord> && kCotepeStoredLayout<CotepeInterventionRecord> &&
              kCotepeStoredLayout<CotepeIdentificationRecord> && kCotepeStoredLayout<CotepeDocumentRecord>);
