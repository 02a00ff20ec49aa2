// What the live printer booked while a shop script ran: every fiscal
// receipt with its items, adjustments, payments and buyer, and every Z
// reduction with the day's figures as the printer held them when it
// printed the Z. The export tests compare the files of the dump with this
// booking, field by field. Amounts in ten-thousandths (the state's scale),
// quantities in thousandths.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fixtures/ShopScript.h"
#include "format/EcfTime.h"
#include "format/Types.h"

namespace testsupport {

struct BookedItem {
  u32 number = 0;            // 1.. within its receipt
  std::string code, description;
  u8 totalizer = 0;          // 0..15 rates, 16 F, 17 I, 18 N, 19 FS, 20 IS, 21 NS
  long long quantity = 0;    // thousandths
  long long unitPrice = 0;
  long long value = 0;       // quantity x unit price as the printer booked it
  long long discount = 0;    // of the sale or of a later item adjustment
  long long surcharge = 0;
  long long saleDiscount = 0, saleSurcharge = 0;  // those the sale itself gave
  bool cancelled = false;    // the item, or its whole receipt
  bool itemCancelled = false;  // the item itself (command 0x1F or 0x0D)
};

struct BookedReceipt {
  u32 coo = 0, ccf = 0;
  EcfTime opened{0u};
  std::string buyerId, buyerName;  // as the opening gave them, trimmed
  std::vector<BookedItem> items;
  long long gross = 0;              // items after their adjustments, cancelled ones out
  long long discount = 0, surcharge = 0;  // of the subtotal
  long long discountPercent = 0, surchargePercent = 0;  // 0.1000 = 10 %; 0 for an amount
  char firstAdjustment = ' ';       // 'D' or 'A': which of the two came first
  u32 gnf = 0;                      // non-fiscal receipts
  long long total = 0;              // net
  long long partial[22] = {};       // the receipt's partial totalizers at its end
  std::map<u32, long long> payments;  // method number 1.. -> amount
  long long sumPaid = 0, change = 0;
  bool closed = false;
  bool cancelled = false;
  bool cancelledWhileOpen = false;
};

// A document other than a receipt: X reading "LX", Z reduction "RZ",
// non-fiscal receipt "CN", credit/debit voucher "CC", management report "RG".
struct BookedDocument {
  std::string kind;
  u32 coo = 0, gnf = 0, grg = 0, cdc = 0, crz = 0;
  EcfTime end{0u};  // when it ended
};

struct BookedReduction {
  EcfTime movementDay{0u};  // midnight of the day the Z closed (of the Z itself when no document came)
  EcfTime time{0u};         // of the Z
  u32 crz = 0, cro = 0, coo = 0;  // as the Z printed them (after it)
  u32 firstCoo = 0;         // the day's first fiscal or non-fiscal receipt
  long long grandTotal = 0, gross = 0;
  long long partial[22] = {};
  long long dt = 0, ds = 0, at = 0, as = 0, canT = 0, canS = 0;
  long long nonFiscal = 0;  // OPNF: the non-fiscal operations of the day
  long long suprimento = 0, sangria = 0;
  std::map<u32, long long> payments;  // method number 1.. -> the day's amount
  long long change = 0;               // the day's change
  std::vector<std::string> methods;   // names of the programmed methods, trimmed
  u16 rate[16] = {};
  bool issqn[16] = {};
  u8 rates = 0;
};

struct Booking {
  std::vector<BookedReceipt> receipts;
  std::vector<BookedReduction> reductions;
  std::vector<BookedReceipt> nonFiscalReceipts;  // their payments and totals
  std::vector<BookedDocument> documents;         // every other document
  ShopRunResult run;
  // The booking's receipt of a COO, or null.
  const BookedReceipt* Receipt(u32 coo) const;
};

// Runs the script at scriptPath live into dumpPath and books what the
// printer did. A failed run fails the running test.
Booking BookLiveRun(const std::string& scriptPath, const std::string& dumpPath, ShopRunOptions options = {});

// The totalizers the Z printed, by the codes of the tax files: "01T1800"
// (rate slot, T for ICMS or S for ISSQN, rate), "F1", "I1", "N1", "FS1",
// "IS1", "NS1", "DT", "DS", "AT", "AS", "Can-T", "Can-S" and "OPNF"; the
// ones at zero left out.
std::map<std::string, long long> TotalizersByCode(const BookedReduction& z);

// One table of a file's figures against the booking's: each row names the
// figure, what the live run booked and what the file holds; Expect fails
// the running test once per row that differs, with its name.
class FigureTable {
 public:
  void Add(const std::string& what, const std::string& booked, const std::string& file);
  void Add(const std::string& what, long long booked, long long file) {
    Add(what, std::to_string(booked), std::to_string(file));
  }
  void Expect() const;
  std::size_t Rows() const { return rows_.size(); }

 private:
  struct Row {
    std::string what, booked, file;
  };
  std::vector<Row> rows_;
};

// v in width digits, zeros in front ("%0*lld").
std::string Digits(long long v, int width);

// "DDMMYYYY" and "YYYYMMDD" of a time.
std::string DayDigits(EcfTime t);
std::string IsoDayDigits(EcfTime t);

}  // namespace testsupport
