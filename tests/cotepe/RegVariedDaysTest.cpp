// The register file of the varied-days sample against what the live run of
// its script booked, figure by figure: each Z reduction's E12 and E13 and
// its payment totals in E18; each receipt's E14, its items in E15 and its
// payments in E21; the other documents in E16.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/ModuleState.h"
#include "support/LiveBooking.h"
#include "support/SampleFiles.h"
#include "support/ScopedCurrentDir.h"
#include "tavidrel.h"

namespace {

using testsupport::BookedDocument;
using testsupport::BookedItem;
using testsupport::BookedReceipt;
using testsupport::BookedReduction;
using testsupport::Digits;
using testsupport::FigureTable;

// Fits text to a fixed column: short text gains blanks on the right and longer text is cut, so a
// 20-character method name is compared by its first 15 characters in a 15-wide column.
std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The totalizer code of an item's position, 7 characters.
std::string TotalizerCode(const BookedReduction& z, u8 t) {
  // Positions 0 to 15 are the taxed totalizers, numbered from one in the code: position 2 at rate
  // 1800 gives "03T1800", or "03S1800" when its issqn flag is set.
  if (t < 16) return Digits(t + 1, 2) + (z.issqn[t] ? "S" : "T") + Digits(z.rate[t], 4);
  const char* untaxed[6] = {"F1", "I1", "N1", "FS1", "IS1", "NS1"};
  // Positions 16 to 21 select the six names, so t must not exceed 21 here. The padding brings "F1"
  // to the same 7 characters as a taxed code.
  return Padded(untaxed[t - 16], 7);
}

// Drops everything but the digits so the result can be turned into a number: "12.345-6" gives
// "123456". Text without digits gives an empty string.
std::string DigitsOf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

class RegVariedDays : public testsupport::InCleanTempDirTest {};

// The script's live booking supplies the expected figures and the generated register file the
// written ones. Differences gather in one table that is checked at the end; assertions stop the
// test early only where the code after them depends on the result.
TEST_F(RegVariedDays, EveryFigureIsWhatTheLiveRunBooked) {
  // The live run gets its own dump, while the register is made from the prebuilt sample copied
  // below. Both must come from the same script for the figures to agree.
  const testsupport::Booking live =
      testsupport::BookLiveRun(std::string(TAVI_SAMPLES_SOURCE) + "/varied-days.tvs", dir_.File("live.mfd"));
  ASSERT_EQ(live.reductions.size(), 2u);
  const std::string dump = testsupport::CopySampleFile(dir_, TAVI_SAMPLES_BUILT, "varied-days.mfd");
  const std::string out = dir_.File("out.txt");
  ASSERT_EQ(TaviGeraRegistrosTipoE(dump.c_str(), out.c_str(), "100424", "120424", "", "", "", "2", "", "", "", "", "",
                                   "", "", "", "", "", "", "", ""),
            0);
  // Groups the lines by their first three characters, keeping file order within a kind. Asking for
  // a kind that is not in the file gives an empty list, so its line count compares as zero.
  std::map<std::string, std::vector<std::string>> records;
  const std::string bytes = testsupport::ReadFileBytes(out);
  // Each pass takes the text up to the next CR LF and resumes two bytes later: a line from 0 to 10
  // is followed by one starting at 12. Text after the last CR LF is not taken.
  for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
    records[bytes.substr(at, 3)].push_back(bytes.substr(at, end - at));
  }
  FigureTable table;

  // Per Z reduction: E12, E13 (every totalizer the Z printed) and E18 (every
  // payment method, then the change).
  ASSERT_EQ(records["E12"].size(), live.reductions.size());
  // Keyed by reduction and code, so the order of the E13 lines does not matter. A repeated code
  // replaces the earlier value and is counted once.
  std::map<std::string, std::map<std::string, std::string>> e13;  // CRZ -> code -> value
  for (const std::string& l : records["E13"]) {
    // The column is blank-padded to 7 characters; trimming turns "F1     " into "F1" so that it
    // can be looked up by the bare code.
    std::string code = l.substr(52, 7);
    while (!code.empty() && code.back() == ' ') code.pop_back();
    e13[l.substr(46, 6)][code] = l.substr(59, 13);
  }
  std::map<std::string, std::vector<std::string>> e18;  // CRZ -> lines
  for (const std::string& l : records["E18"]) e18[l.substr(46, 6)].push_back(l);
  // E12 lines are matched by position, so they must come in the order of the reductions. The size
  // assertion above keeps the index in range.
  for (std::size_t i = 0; i < live.reductions.size(); ++i) {
    const BookedReduction& z = live.reductions[i];
    const std::string& l = records["E12"][i];
    const std::string crz = Digits(z.crz, 6);
    const std::string at = "Z " + std::to_string(z.crz) + " ";
    table.Add(at + "E12 CRZ", crz, l.substr(46, 6));
    table.Add(at + "E12 COO", Digits(z.coo, 6), l.substr(52, 6));
    table.Add(at + "E12 CRO", Digits(z.cro, 6), l.substr(58, 6));
    table.Add(at + "E12 movement date", testsupport::IsoDayDigits(z.movementDay), l.substr(64, 8));
    table.Add(at + "E12 date", testsupport::IsoDayDigits(z.time), l.substr(72, 8));
    // Six digits and the terminating zero fit in the buffer. The remainders discard whole days: a
    // value of 90061 seconds gives hour 25 % 24 = 1, minute 1 and second 1, hence "010101".
    char time[8];
    std::snprintf(time, sizeof time, "%02u%02u%02u", z.time.value / 3600 % 24, z.time.value / 60 % 60,
                  z.time.value % 60);
    table.Add(at + "E12 time", time, l.substr(80, 6));
    // Booked amounts are a hundred times finer than the written ones, and the integer division
    // drops the rest: 1234500 becomes 12345, padded to 14 digits. The other money figures below
    // follow the same rule.
    table.Add(at + "E12 gross sale", Digits(z.gross / 100, 14), l.substr(86, 14));

    // E13: every totalizer the Z printed, OPNF included.
    const std::map<std::string, long long> totals = testsupport::TotalizersByCode(z);
    for (const auto& [code, v] : totals) {
      // The count is tested before the value is read because indexing a missing code would insert
      // it and inflate the number of lines compared next.
      table.Add(at + "E13 " + code, Digits(v / 100, 13), e13[crz].count(code) ? e13[crz][code] : "(none)");
    }
    // Catches codes in the file that the reduction did not print, which the loop over the expected
    // totals cannot see.
    table.Add(at + "E13 lines", static_cast<long long>(totals.size()), static_cast<long long>(e13[crz].size()));

    // Builds the expected E18 lines in order: every payment method, with zero for an unused one,
    // then the change as TROCO.
    std::vector<std::pair<std::string, long long>> want;
    for (std::size_t m = 0; m < z.methods.size(); ++m) {
      // Payments are keyed by method number from one, while the list of names is indexed from
      // zero.
      const auto paid = z.payments.find(static_cast<u32>(m + 1));
      want.emplace_back(z.methods[m], paid == z.payments.end() ? 0 : paid->second);
    }
    want.emplace_back("TROCO", z.change);
    table.Add(at + "E18 lines", static_cast<long long>(want.size()), static_cast<long long>(e18[crz].size()));
    // Stops at the shorter list; a missing or extra line already shows in the count above.
    for (std::size_t k = 0; k < want.size() && k < e18[crz].size(); ++k) {
      table.Add(at + "E18 name " + std::to_string(k + 1), Padded(want[k].first, 15), e18[crz][k].substr(52, 15));
      table.Add(at + "E18 " + want[k].first, Digits(want[k].second / 100, 13), e18[crz][k].substr(67, 13));
    }
  }
  // Receipts of all days take their method names and totalizer codes from this first reduction, so
  // the script has to keep both the same on each day.
  const BookedReduction& z = live.reductions[0];

  // Per receipt: E14, its items in E15 and its payments in E21.
  std::map<std::string, std::string> e14;                // COO -> line
  std::map<std::string, std::vector<std::string>> e15;  // COO -> lines
  std::map<std::string, std::vector<std::string>> e21;  // COO -> lines
  for (const std::string& l : records["E14"]) e14[l.substr(52, 6)] = l;
  for (const std::string& l : records["E15"]) e15[l.substr(46, 6)].push_back(l);
  for (const std::string& l : records["E21"]) e21[l.substr(46, 6)].push_back(l);
  table.Add("E14 lines", static_cast<long long>(live.receipts.size()), static_cast<long long>(e14.size()));
  std::size_t payments = 0;
  for (const BookedReceipt& r : live.receipts) {
    const std::string coo = Digits(r.coo, 6);
    const std::string of = "COO " + std::to_string(r.coo) + " ";
    // A missing receipt is reported once and its other checks are skipped. Its payments are then
    // not counted either, which can also alter the E21 total compared further down.
    if (e14.count(coo) == 0) {
      table.Add(of + "E14", "present", "(none)");
      continue;
    }
    const std::string& l = e14[coo];
    table.Add(of + "E14 CCF", Digits(r.ccf, 6), l.substr(46, 6));
    table.Add(of + "E14 date", testsupport::IsoDayDigits(r.opened), l.substr(58, 8));
    // A receipt cancelled while open has a zero subtotal and total.
    table.Add(of + "E14 subtotal", Digits(r.cancelledWhileOpen ? 0 : r.gross / 100, 14), l.substr(66, 14));
    // An adjustment given as a percentage is written as the percentage with
    // two decimals (kind 'P'), one given as an amount as the amount ('V').
    table.Add(of + "E14 discount",
              Digits(r.discountPercent != 0 ? r.discountPercent : r.discount / 100, 13) +
                  (r.discountPercent != 0 ? "P" : "V"),
              l.substr(80, 14));
    // Same rule as the discount: a percentage of 1050 gives "0000000001050P", an amount of 25000
    // gives "0000000000250V", and no surcharge gives zeros with "V".
    table.Add(of + "E14 surcharge",
              Digits(r.surchargePercent != 0 ? r.surchargePercent : r.surcharge / 100, 13) +
                  (r.surchargePercent != 0 ? "P" : "V"),
              l.substr(94, 14));
    table.Add(of + "E14 total", Digits(r.cancelledWhileOpen ? 0 : r.total / 100, 14), l.substr(108, 14));
    table.Add(of + "E14 cancelled", r.cancelled ? "S" : "N", l.substr(122, 1));
    table.Add(of + "E14 order of the adjustments", std::string(1, r.firstAdjustment), l.substr(136, 1));
    table.Add(of + "E14 buyer name", Padded(r.buyerName, 40), l.substr(137, 40));
    // An absent buyer is written as 14 zeros, and the empty check keeps std::stoll from throwing
    // on it. "12.345-6" becomes "00000000123456".
    table.Add(of + "E14 buyer", Digits(r.buyerId.empty() ? 0 : std::stoll(DigitsOf(r.buyerId)), 14),
              l.substr(177, 14));

    const std::vector<std::string>& items = e15[coo];
    table.Add(of + "E15 lines", static_cast<long long>(r.items.size()), static_cast<long long>(items.size()));
    for (std::size_t n = 0; n < r.items.size() && n < items.size(); ++n) {
      const BookedItem& item = r.items[n];
      const std::string& e = items[n];
      const std::string it = of + "item " + std::to_string(item.number) + " E15 ";
      table.Add(it + "CCF", Digits(r.ccf, 6), e.substr(52, 6));
      table.Add(it + "number", Digits(item.number, 3), e.substr(58, 3));
      table.Add(it + "code", Padded(item.code, 14), e.substr(61, 14));
      table.Add(it + "description", Padded(item.description, 100), e.substr(75, 100));
      // Unlike the money figures, the quantity is compared as booked, without dividing by 100.
      table.Add(it + "quantity", Digits(item.quantity, 7), e.substr(175, 7));
      table.Add(it + "unit", "   ", e.substr(182, 3));  // the sales give no unit
      table.Add(it + "unit price", Digits(item.unitPrice / 100, 8), e.substr(185, 8));
      table.Add(it + "discount", Digits(item.discount / 100, 8), e.substr(193, 8));
      table.Add(it + "surcharge", Digits(item.surcharge / 100, 8), e.substr(201, 8));
      // The adjustments are applied before the division, so remainders count: 10020 less 50 is
      // 9970 and gives 99, where dividing each part first would give 100.
      table.Add(it + "total", Digits((item.value - item.discount + item.surcharge) / 100, 14), e.substr(209, 14));
      table.Add(it + "totalizer", TotalizerCode(z, item.totalizer), e.substr(223, 7));
      table.Add(it + "cancelled", item.cancelled ? "S" : "N", e.substr(230, 1));
      // The cancelled quantity and value are written as zeros.
      table.Add(it + "cancelled quantity and value", std::string(20, '0'), e.substr(231, 20));
      table.Add(it + "rounding and decimals", "T32", e.substr(264, 3));
    }

    // E21: each payment; those of a receipt cancelled after its end are
    // reversed in full.
    std::map<std::string, std::string> paid;  // method name -> line
    // Keyed by the padded 15-character name, as the lookup below uses. Two lines of one method
    // would count as one here.
    for (const std::string& p : e21[coo]) paid[p.substr(64, 15)] = p;
    table.Add(of + "E21 lines", static_cast<long long>(r.payments.size()), static_cast<long long>(paid.size()));
    for (const auto& [method, amount] : r.payments) {
      ++payments;
      // Method numbers start at one; at() throws for a number outside the list instead of reading
      // past it.
      const std::string name = Padded(z.methods.at(method - 1), 15);
      const auto p = paid.find(name);
      if (p == paid.end()) {
        table.Add(of + "E21 " + name, "present", "(none)");
        continue;
      }
      table.Add(of + "E21 " + name + " CCF", Digits(r.ccf, 6), p->second.substr(52, 6));
      table.Add(of + "E21 " + name + " amount", Digits(amount / 100, 13), p->second.substr(79, 13));
      // The flag and the reversed amount are compared as one 14-character field: a cancelled
      // receipt with 5000 paid expects "S0000000000050", any other "N" and 13 zeros.
      table.Add(of + "E21 " + name + " reversed", r.cancelled ? "S" + Digits(amount / 100, 13) : "N" + Digits(0, 13),
                p->second.substr(92, 14));
    }
  }
  // The non-fiscal receipts' payments, with their GNF.
  for (const BookedReceipt& n : live.nonFiscalReceipts) {
    const std::string of = "non-fiscal COO " + std::to_string(n.coo) + " E21 ";
    const std::vector<std::string>& lines = e21[Digits(n.coo, 6)];
    table.Add(of + "lines", static_cast<long long>(n.payments.size()), static_cast<long long>(lines.size()));
    for (const auto& [method, amount] : n.payments) {
      ++payments;
      // Finds the line by method name, so the order of a document's payments is free.
      for (const std::string& p : lines) {
        if (p.substr(64, 15) != Padded(z.methods.at(method - 1), 15)) continue;
        table.Add(of + "GNF", Digits(n.gnf, 6), p.substr(58, 6));
        table.Add(of + "amount", Digits(amount / 100, 13), p.substr(79, 13));
      }
    }
  }
  // Counts fiscal and non-fiscal payments together against all E21 lines, which also reveals a
  // line whose COO belongs to no booked receipt.
  table.Add("E21 lines", static_cast<long long>(payments), static_cast<long long>(records["E21"].size()));

  // E16: the other documents with their counters, kind and end.
  const std::vector<std::string>& e16 = records["E16"];
  table.Add("E16 lines", static_cast<long long>(live.documents.size()), static_cast<long long>(e16.size()));
  // E16 lines carry no key that is looked up; they are paired with the booked documents by
  // position, so both must be in the same order.
  for (std::size_t k = 0; k < live.documents.size() && k < e16.size(); ++k) {
    const BookedDocument& d = live.documents[k];
    const std::string& l = e16[k];
    const std::string of = "document " + d.kind + " COO " + std::to_string(d.coo) + " E16 ";
    table.Add(of + "COO", Digits(d.coo, 6), l.substr(46, 6));
    // The GNF, GRG and CDC count the non-fiscal documents, the CRZ the Z
    // reductions: each is written for the documents it counts.
    const bool nonFiscal = d.kind == "CN" || d.kind == "CC" || d.kind == "RG";
    table.Add(of + "GNF", Digits(nonFiscal ? d.gnf : 0, 6), l.substr(52, 6));
    table.Add(of + "CDC", Digits(d.kind == "CC" ? d.cdc : 0, 4), l.substr(64, 4));
    table.Add(of + "CRZ", Digits(d.kind == "RZ" ? d.crz : 0, 6), l.substr(68, 6));
    table.Add(of + "kind", d.kind, l.substr(74, 2));
    char time[8];
    std::snprintf(time, sizeof time, "%02u%02u%02u", d.end.value / 3600 % 24, d.end.value / 60 % 60,
                  d.end.value % 60);
    // Eight date digits and six time digits fill the 14 columns, taken from the document's end
    // rather than its opening.
    table.Add(of + "date and time", testsupport::IsoDayDigits(d.end) + time, l.substr(76, 14));
  }
  table.Expect();
}

}  // namespace
