// CotepeDocumentRecord: one fiscal receipt (work file CF.dat) or one
// non-fiscal document (CNF.dat) of the register files, 158 bytes of fixed
// width text fields.
//
//   OFFSET  WIDTH  CONTENT
//   0       3      user number "%02d", NUL
//   3       7      CCF of a fiscal receipt, GNF of a non-fiscal one, "%06d", NUL
//   10      7      COO "%06d", NUL
//   17      9      date of the opening command, YYYYMMDD, NUL
//   26      15     subtotal, 14-digit cents text, zero
//   41      14     discount on the subtotal: 13-digit cents text, or the
//                  percentage when byte 55 is 'P'; zero
//   55      1      discount kind: 'V' value, 'P' percentage
//   56      14     surcharge on the subtotal, the same way; zero
//   70      1      surcharge kind: 'V' or 'P'
//   71      14     cancelled surcharge, 13-digit cents text, zero
//   85      15     net total, 14-digit cents text, zero
//   100     1      cancelled: 'S' yes, 'N' no
//   101     1      order of the subtotal adjustments: 'A' surcharge first,
//                  'D' discount, blank none
//   102     41     buyer name: 30 characters, the rest zero
//   143     15     buyer CPF or CNPJ: 14 digits, right-aligned, zero-padded; NUL
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "format/Types.h"

struct CotepeDocumentRecord {
  char userNumber[3];
  char counter[7];
  char coo[7];
  char date[9];
  char subtotal[15];
  char discount[14];
  char discountKind;
  char surcharge[14];
  char surchargeKind;
  char cancelledSurcharge[14];
  char netTotal[15];
  char cancelled;
  char adjustmentOrder;
  char buyerName[41];
  char buyerId[15];

  // Zeros and "0000000000000" in the cancelled surcharge.
  CotepeDocumentRecord() { Construct(); }
  // As a document opens: zeros, the cancelled surcharge "0000000000000",
  // 'V' in both kinds, a blank order, "00000000000000" as buyer id.
  void Reset() {
    Construct();
    discountKind = 'V';
    surchargeKind = 'V';
    adjustmentOrder = ' ';
    std::memcpy(buyerId, "00000000000000", 14);
  }

 private:
  void Construct() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    std::memcpy(cancelledSurcharge, "0000000000000", 13);
  }
};
static_assert(offsetof(CotepeDocumentRecord, counter) == 3);
static_assert(offsetof(CotepeDocumentRecord, coo) == 10);
static_assert(offsetof(CotepeDocumentRecord, date) == 17);
static_assert(offsetof(CotepeDocumentRecord, subtotal) == 26);
static_assert(offsetof(CotepeDocumentRecord, discount) == 41);
static_assert(offsetof(CotepeDocumentRecord, discountKind) == 55);
static_assert(offsetof(CotepeDocumentRecord, surcharge) == 56);
static_assert(offsetof(CotepeDocumentRecord, surchargeKind) == 70);
static_assert(offsetof(CotepeDocumentRecord, cancelledSurcharge) == 71);
static_assert(offsetof(CotepeDocumentRecord, netTotal) == 85);
static_assert(offsetof(CotepeDocumentRecord, cancelled) == 100);
static_assert(offsetof(CotepeDocumentRecord, adjustmentOrder) == 101);
static_assert(offsetof(CotepeDocumentRecord, buyerName) == 102);
static_assert(offsetof(CotepeDocumentRecord, buyerId) == 143);
static_assert(sizeof(CotepeDocumentRecord) == 158);
static_assert(std::is_standard_layout_v<CotepeDocumentRecord>);
static_assert(std::is_trivially_copyable_v<CotepeDocumentRecord>);
