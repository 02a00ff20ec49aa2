// The SPED file of the varied-days sample against what the live run of its
// script booked, figure by figure: each Z reduction's C405 (date, CRO, CRZ,
// COO, grand total, gross sale), its C420 totalizers and its C490 ICMS
// summary with E110; each receipt's C460 (COO, situation, date, total,
// buyer) and its C470 items (code, quantity, unit, value, situation, rate).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/ModuleState.h"
#include "support/LiveBooking.h"
#include "support/SampleFiles.h"
#include "support/ScopedCurrentDir.h"
#include "support/TaxFilesTestSupport.h"
#include "tavidrel.h"

namespace {

using testsupport::BookedItem;
using testsupport::BookedReceipt;
using testsupport::BookedReduction;
using testsupport::FigureTable;

using taxtest::BarFields;

// Ten-thousandths as the file writes an amount: "1234,56".
std::string Money(long long v) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld,%02lld", v / 10000, v / 100 % 100);
  return text;
}

std::string Quantity(long long thousandths) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld,%03lld", thousandths / 1000, thousandths % 1000);
  return text;
}

std::string Rate(u16 hundredths) {
  char text[16];
  std::snprintf(text, sizeof text, "%u,%02u", hundredths / 100u, hundredths % 100u);
  return text;
}

// The ICMS of a C490 line is computed from its base: base x rate, rounded
// half up to the cent. It may differ by a cent from the tax the Z printed
// (which sums the taxes as the printer kept them).
std::string IcmsFromBase(u16 rate, long long base) {
  const long long cents = (base / 100 * rate + 5000) / 10000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld,%02lld", cents / 100, cents % 100);
  return text;
}

// The situation of an item's totalizer: taxed ICMS, substitution, exempt,
// non-incidence, ISSQN.
std::string Situation(const BookedReduction& z, u8 totalizer) {
  if (totalizer < 16) return z.issqn[totalizer] ? "090" : "000";
  if (totalizer == 16) return "030";
  if (totalizer == 17) return "040";
  return "041";
}

class SpedVariedDays : public testsupport::InCleanTempDirTest {};

TEST_F(SpedVariedDays, EveryFigureIsWhatTheLiveRunBooked) {
  const testsupport::Booking live =
      testsupport::BookLiveRun(std::string(TAVI_SAMPLES_SOURCE) + "/varied-days.tvs", dir_.File("live.mfd"));
  ASSERT_EQ(live.reductions.size(), 2u);
  const std::string dump = testsupport::CopySampleFile(dir_, TAVI_SAMPLES_BUILT, "varied-days.mfd");
  ASSERT_EQ(TaviGeraSpedFiscalCompleto(dump.c_str(), dir_.File("out.txt").c_str(), "100424", "120424", 'T', "5102",
                                       "", "65", "300", "LOJA DE TESTE", "3550308"),
            0);
  const std::string bytes = testsupport::ReadFileBytes(dir_.File("out.txt"));
  std::vector<std::vector<std::string>> lines;
  for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(BarFields(bytes.substr(at, end - at)));
  }

  // The lines of each C405 group: its C420, C460 (with their C470) and C490.
  struct Group {
    std::vector<std::string> c405;
    std::map<std::string, std::string> c420;  // code -> value
    std::vector<std::vector<std::string>> c460;
    std::map<std::string, std::vector<std::vector<std::string>>> c470;  // COO -> items
    std::map<std::string, std::vector<std::string>> c490;  // rate or situation -> line
  };
  std::vector<Group> groups;
  std::string e110;
  for (const std::vector<std::string>& f : lines) {
    if (f.empty()) continue;
    if (f[0] == "C405") groups.push_back(Group{f, {}, {}, {}, {}});
    if (groups.empty()) continue;
    Group& g = groups.back();
    if (f[0] == "C420") g.c420[f[1]] = f[2];
    if (f[0] == "C460") g.c460.push_back(f);
    if (f[0] == "C470" && !g.c460.empty()) g.c470[g.c460.back()[3]].push_back(f);
    if (f[0] == "C490") g.c490[f[1] == "000" ? f[3] : f[1]] = f;
    if (f[0] == "E110") e110 = f[1];
  }
  ASSERT_EQ(groups.size(), live.reductions.size());

  FigureTable table;
  long long icmsTotal = 0;  // cents of the C490 ICMS
  u32 previousCoo = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const BookedReduction& z = live.reductions[i];
    const Group& g = groups[i];
    const std::string at = "Z " + std::to_string(z.crz) + " ";
    ASSERT_EQ(g.c405.size(), 7u);
    table.Add(at + "C405 date", testsupport::DayDigits(z.movementDay), g.c405[1]);
    table.Add(at + "C405 CRO", std::to_string(z.cro), g.c405[2]);
    table.Add(at + "C405 CRZ", z.crz, std::stoll(g.c405[3]));
    table.Add(at + "C405 COO", z.coo, std::stoll(g.c405[4]));
    table.Add(at + "C405 grand total", Money(z.grandTotal), g.c405[5]);
    table.Add(at + "C405 gross sale", Money(z.gross), g.c405[6]);
    if (z.gross == 0) {
      // A day without sales has its C405 and no register that depends on it.
      table.Add(at + "dependent lines", "0",
                std::to_string(g.c420.size() + g.c460.size() + g.c470.size() + g.c490.size()));
      previousCoo = z.coo;
      continue;
    }

    // C420: every totalizer the Z printed, by code, OPNF included.
    const std::map<std::string, long long> totals = testsupport::TotalizersByCode(z);
    std::map<std::string, std::string> want;
    for (const auto& [code, v] : totals) want[code] = Money(v);
    for (const auto& [code, v] : want) {
      table.Add(at + "C420 " + code, v, g.c420.count(code) ? g.c420.at(code) : "(none)");
    }
    table.Add(at + "C420 lines", static_cast<long long>(want.size()), static_cast<long long>(g.c420.size()));

    // C490: the ICMS rates with value, base and the ICMS of the base; the
    // untaxed totalizers with their value and no base.
    long long zIcms = 0;
    for (u8 t = 0; t < z.rates; ++t) {
      if (z.issqn[t] || z.partial[t] == 0) continue;
      const std::string rate = Rate(z.rate[t]);
      const auto line = g.c490.find(rate);
      if (line == g.c490.end()) {
        table.Add(at + "C490 " + rate, "present", "(none)");
        continue;
      }
      table.Add(at + "C490 " + rate + " value", Money(z.partial[t]), line->second[4]);
      table.Add(at + "C490 " + rate + " base", Money(z.partial[t]), line->second[5]);
      const std::string icms = IcmsFromBase(z.rate[t], z.partial[t]);
      table.Add(at + "C490 " + rate + " ICMS", icms, line->second[6]);
      zIcms += std::stoll(icms.substr(0, icms.find(','))) * 100 + std::stoll(icms.substr(icms.find(',') + 1));
    }
    for (const auto& [code, situation] : std::map<std::string, std::string>{{"F1", "030"}, {"I1", "040"}, {"N1", "041"}}) {
      if (totals.count(code) == 0) continue;
      const auto line = g.c490.find(situation);
      table.Add(at + "C490 " + code + " value", want.at(code), line == g.c490.end() ? "(none)" : line->second[4]);
    }
    icmsTotal += zIcms;

    // C460 and C470: the receipts of this Z, in order.
    std::vector<const BookedReceipt*> receipts;
    for (const BookedReceipt& r : live.receipts) {
      if (r.coo > previousCoo && r.coo < z.coo) receipts.push_back(&r);
    }
    previousCoo = z.coo;
    table.Add(at + "C460 lines", static_cast<long long>(receipts.size()), static_cast<long long>(g.c460.size()));
    for (std::size_t k = 0; k < receipts.size() && k < g.c460.size(); ++k) {
      const BookedReceipt& r = *receipts[k];
      const std::vector<std::string>& f = g.c460[k];
      const std::string of = "COO " + std::to_string(r.coo) + " ";
      ASSERT_EQ(f.size(), 10u);
      table.Add(of + "C460 COO", r.coo, std::stoll(f[3]));
      table.Add(of + "C460 situation", r.cancelled ? "02" : "00", f[2]);
      const std::vector<std::vector<std::string>> none;
      const auto items = g.c470.find(f[3]);
      const std::vector<std::vector<std::string>>& c470 = items == g.c470.end() ? none : items->second;
      if (r.cancelled) {
        // A cancelled receipt: situation 02, nothing after its COO, no items.
        table.Add(of + "C460 fields after the COO", "", f[4] + f[5] + f[6] + f[7] + f[8] + f[9]);
        table.Add(of + "C470 lines", 0, static_cast<long long>(c470.size()));
        continue;
      }
      table.Add(of + "C460 date", testsupport::DayDigits(r.opened), f[4]);
      table.Add(of + "C460 total", Money(r.total), f[5]);
      std::string digits;
      for (char c : r.buyerId) {
        if (c >= '0' && c <= '9') digits += c;
      }
      table.Add(of + "C460 buyer", digits, f[8]);
      table.Add(of + "C460 buyer name", r.buyerName, f[9]);

      // The items not cancelled, in order. A C470 value carries the item's
      // share of the subtotal discount or surcharge, so the values of a
      // receipt make up its total; without a subtotal adjustment each is the
      // item's own net value.
      std::vector<const BookedItem*> sold;
      for (const BookedItem& item : r.items) {
        if (!item.cancelled) sold.push_back(&item);
      }
      table.Add(of + "C470 lines", static_cast<long long>(sold.size()), static_cast<long long>(c470.size()));
      long long sum = 0;
      for (std::size_t n = 0; n < sold.size() && n < c470.size(); ++n) {
        const BookedItem& item = *sold[n];
        const std::vector<std::string>& l = c470[n];
        const std::string it = of + "item " + std::to_string(item.number) + " C470 ";
        table.Add(it + "code", item.code, l[1]);
        table.Add(it + "quantity", Quantity(item.quantity), l[2]);
        table.Add(it + "unit", "UN", l[4]);
        if (r.discount == 0 && r.surcharge == 0) {
          table.Add(it + "value", Money(item.value - item.discount + item.surcharge), l[5]);
        }
        sum += std::stoll(l[5].substr(0, l[5].find(','))) * 100 + std::stoll(l[5].substr(l[5].find(',') + 1));
        table.Add(it + "situation", Situation(z, item.totalizer), l[6]);
        table.Add(it + "rate",
                  item.totalizer < 16 && !z.issqn[item.totalizer] ? Rate(z.rate[item.totalizer]) : "0,00", l[8]);
      }
      table.Add(of + "C470 sum", r.total / 100, sum);
    }
  }
  char e110Text[32];
  std::snprintf(e110Text, sizeof e110Text, "%lld,%02lld", icmsTotal / 100, icmsTotal % 100);
  table.Add("E110 ICMS", e110Text, e110);
  table.Expect();
}

}  // namespace
