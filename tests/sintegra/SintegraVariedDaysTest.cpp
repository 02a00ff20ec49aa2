// The Sintegra file of the varied-days sample against what the live run of
// its script booked, figure by figure: the 60M of the movement day (counters,
// COO range, gross sale, grand total), its 60A totals by position, a 60I for
// every item the printer sold (code, quantity, unit price, base, position,
// ICMS) and a 75 for every product.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fixtures/TempDir.h"
#include "format/Int96.h"
#include "platform/ModuleState.h"
#include "sintegra/SintegraManager.h"
#include "support/LiveBooking.h"
#include "support/SampleFiles.h"
#include "tavidrel.h"

namespace {

using testsupport::BookedItem;
using testsupport::BookedReceipt;
using testsupport::BookedReduction;
using testsupport::Digits;
using testsupport::FigureTable;

// The four-character position of a totalizer.
std::string Position(const BookedReduction& z, u8 t) {
  if (t < 16) return z.issqn[t] ? "ISS " : Digits(z.rate[t], 4);
  return t == 16 ? "F   " : t == 17 ? "I   " : "N   ";
}

class SintegraVariedDays : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetModuleState();
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    workFile_ = g_SintegraManager.workFilePath;
    g_SintegraManager.workFilePath = dir_.File("VI.dat");
  }
  void TearDown() override {
    g_SintegraManager.workFilePath = workFile_;
    platform::ResetModuleState();
    ASSERT_EQ(chdir(previous_), 0);
  }
  testsupport::TempDir dir_;
  char previous_[4096] = {};
  std::string workFile_;
};

TEST_F(SintegraVariedDays, EveryFigureIsWhatTheLiveRunBooked) {
  const testsupport::Booking live =
      testsupport::BookLiveRun(std::string(TAVI_SAMPLES_SOURCE) + "/varied-days.tvs", dir_.File("live.mfd"));
  ASSERT_EQ(live.reductions.size(), 2u);
  const std::string dump = testsupport::CopySampleFile(dir_, TAVI_SAMPLES_BUILT, "varied-days.mfd");
  const std::string out = dir_.File("out.txt");
  ASSERT_EQ(TaviGeraSintegra(dump.c_str(), out.c_str(), 2024, 4, "LOJA EXEMPLO", "RUA DAS FLORES", 42, "", "CENTRO",
                             "01234-567", "SAO PAULO", "(11) 5555-1234", "", "JOSE", 63),
            0);
  const std::string bytes = testsupport::ReadFileBytes(out);
  ASSERT_EQ(bytes.size() % 128, 0u);
  std::map<std::string, std::vector<std::string>> byType;
  for (std::size_t at = 0; at + 128 <= bytes.size(); at += 128) {
    const std::string r = bytes.substr(at, 126);
    byType[r.substr(0, 2) == "60" ? r.substr(0, 3) : r.substr(0, 2)].push_back(r);
  }
  FigureTable table;

  // 60M: one per movement day with sales; the day of only a Z has a zero
  // gross sale and no 60M. The last COO of the day is the last COO of the
  // month for the month's last movement day (here the next day's Z follows,
  // whose COO starts the next day entry: one less).
  const BookedReduction& z = live.reductions[0];
  ASSERT_GT(z.gross, 0);
  EXPECT_EQ(live.reductions[1].gross, 0);
  ASSERT_EQ(byType["60M"].size(), 1u);
  const std::string& m = byType["60M"][0];
  const std::string day = testsupport::IsoDayDigits(z.movementDay);
  table.Add("60M date", day, m.substr(3, 8));
  table.Add("60M serial number", "TV000000000000000001", m.substr(11, 20));
  table.Add("60M first COO", Digits(z.firstCoo, 6), m.substr(36, 6));
  table.Add("60M last COO", Digits(live.reductions[1].coo - 1, 6), m.substr(42, 6));
  table.Add("60M CRZ", Digits(z.crz, 6), m.substr(48, 6));
  table.Add("60M CRO", Digits(z.cro, 3), m.substr(54, 3));
  table.Add("60M gross sale", Digits(z.gross / 100, 16), m.substr(57, 16));
  table.Add("60M grand total", Digits(z.grandTotal / 100, 16), m.substr(73, 16));

  // 60A: the day's totals by position. "CANC" is Can-T and "DESC" is DT;
  // "ISS " is the ISSQN sales plus Can-S plus DS (the ISSQN positions in
  // one record).
  std::map<std::string, long long> positions;
  for (u8 t = 0; t < z.rates; ++t) {
    if (!z.issqn[t]) positions[Position(z, t)] += z.partial[t];
  }
  long long issqn = z.canS + z.ds;
  for (u8 t = 0; t < z.rates; ++t) {
    if (z.issqn[t]) issqn += z.partial[t];
  }
  positions["ISS "] += issqn + z.partial[19] + z.partial[20] + z.partial[21];
  positions["F   "] += z.partial[16];
  positions["I   "] += z.partial[17];
  positions["N   "] += z.partial[18];
  positions["CANC"] += z.canT;
  positions["DESC"] += z.dt;
  std::map<std::string, std::string> a;
  for (const std::string& r : byType["60A"]) {
    a[r.substr(31, 4)] = r.substr(35, 12);
    table.Add("60A " + r.substr(31, 4) + " serial number", "TV000000000000000001", r.substr(11, 20));
  }
  for (const auto& [position, v] : positions) {
    if (v != 0) table.Add("60A " + position, Digits(v / 100, 12), a.count(position) ? a.at(position) : "(none)");
  }
  for (const auto& [position, v] : a) {
    if (positions[position] == 0) table.Add("60A " + position, "(none)", v);
  }

  // 60I: every item by COO and number; a cancelled one ends with its
  // "CANC" record, a discounted one (base below its gross value) is named
  // "DESC" (and a cancelled discounted one has both records).
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> items;
  for (const std::string& r : byType["60I"]) items[{r.substr(33, 6), r.substr(39, 3)}].push_back(r);
  std::map<std::string, const BookedItem*> products;
  std::size_t booked = 0;
  for (const BookedReceipt& receipt : live.receipts) {
    // The bases of a receipt with a subtotal discount or surcharge are its
    // items' net values spread over the receipt's totalizers (their sum by
    // position is the receipt's totalizer) and their ICMS is the base times
    // the rate cut to the cent; otherwise each base is the item's net value
    // and its ICMS is rounded half to even.
    const bool spread = receipt.discount != 0 || receipt.surcharge != 0;
    std::map<std::string, long long> bases, wanted;
    for (u8 t = 0; t < 19; ++t) {
      if (receipt.partial[t] != 0) wanted[Position(z, t)] += receipt.partial[t];
    }
    std::map<std::string, int> sharing;  // items not cancelled by position
    for (const BookedItem& item : receipt.items) {
      if (!item.itemCancelled) ++sharing[Position(z, item.totalizer)];
    }
    for (const BookedItem& item : receipt.items) {
      ++booked;
      if (products.count(item.code) == 0) products[item.code] = &item;
      const std::string of = "COO " + std::to_string(receipt.coo) + " item " + std::to_string(item.number) + " 60I ";
      const auto found = items.find({Digits(receipt.coo, 6), Digits(item.number, 3)});
      if (found == items.end()) {
        table.Add(of + "record", "present", "(none)");
        continue;
      }
      const std::vector<std::string>& records = found->second;
      const std::string& r = records.back();
      const std::string position = Position(z, item.totalizer);
      // The item's gross value and base take the discount and surcharge of
      // the sale itself; an item adjustment given later (command ']') is
      // not among the item's figures, only in the receipt's totalizers that
      // the bases are spread over.
      const long long gross = item.value + item.saleSurcharge;
      const long long net = gross - item.saleDiscount;
      const bool taxed = position != "F   " && position != "I   " && position != "N   " && position != "ISS ";
      // A spread base: the position's totalizer when the item is its only
      // one, else the file's (checked by their sum below; the file writes no
      // base for the untaxed positions).
      long long base = net;
      bool baseKnown = true;
      if (spread && !item.itemCancelled) {
        base = sharing[position] == 1 ? wanted[position] : std::stoll(r.substr(82, 12)) * 100;
        baseKnown = taxed || sharing[position] == 1;
      }
      table.Add(of + "code", item.code + std::string(14 - item.code.size(), ' '), r.substr(42, 14));
      table.Add(of + "quantity", Digits(item.quantity, 13), r.substr(56, 13));
      table.Add(of + "unit price", Digits(item.unitPrice / 100, 13), r.substr(69, 13));
      const bool discounted = base < gross;
      std::vector<std::string> kinds;
      if (item.cancelled) {
        if (discounted) kinds.push_back("DESC");
        kinds.push_back("CANC");
      } else {
        kinds.push_back(discounted ? "DESC" : position);
      }
      std::string got;
      for (const std::string& rec : records) got += rec.substr(94, 4) + ";";
      std::string want;
      for (const std::string& k : kinds) want += k + ";";
      if (baseKnown) table.Add(of + "positions", want, got);
      if (!spread || item.itemCancelled || sharing[position] == 1) {
        table.Add(of + "base", Digits(taxed ? base / 100 : 0, 12), r.substr(82, 12));
      }
      if (!item.itemCancelled) bases[position] += taxed || !spread ? base : 0;
      if (taxed) {
        const Int96 rate(static_cast<i64>(z.rate[item.totalizer]));  // 1800 = 0.1800
        long long icms = 0;
        if (spread && !item.itemCancelled) {
          icms = base * z.rate[item.totalizer] / 10000 / 100 * 100;
        } else {
          Int96 value;
          value = RoundProductHalfEven(Int96(static_cast<i64>(base)), rate);
          icms = static_cast<long long>(value.Low64());
        }
        table.Add(of + "ICMS", Digits(icms / 100, 12), r.substr(98, 12));
      }
    }
    if (spread && !receipt.cancelledWhileOpen) {
      for (const auto& [position, v] : wanted) {
        if (position == "F   " || position == "I   " || position == "N   " || position == "ISS ") continue;
        table.Add("COO " + std::to_string(receipt.coo) + " 60I bases of " + position, v, bases[position]);
      }
    }
  }
  table.Add("60I items", static_cast<long long>(booked), static_cast<long long>(items.size()));

  // 75: one per product, with its description, unit, ICMS rate and, for a
  // substitution item, its unit price as the base of the substitution.
  std::map<std::string, std::string> products75;
  for (const std::string& r : byType["75"]) {
    std::string code = r.substr(18, 14);
    while (!code.empty() && code.back() == ' ') code.pop_back();
    products75[code] = r;
  }
  table.Add("75 records", static_cast<long long>(products.size()), static_cast<long long>(products75.size()));
  for (const auto& [code, item] : products) {
    const auto found = products75.find(code);
    if (found == products75.end()) {
      table.Add("75 " + code, "present", "(none)");
      continue;
    }
    const std::string& r = found->second;
    const std::string position = Position(z, item->totalizer);
    std::string description = r.substr(40, 53);
    while (!description.empty() && description.back() == ' ') description.pop_back();
    table.Add("75 " + code + " period", "2024040120240430", r.substr(2, 16));
    table.Add("75 " + code + " description", item->description, description);
    table.Add("75 " + code + " unit", "UN    ", r.substr(93, 6));
    const bool untaxed = position[0] == 'F' || position[0] == 'I' || position[0] == 'N';
    table.Add("75 " + code + " rate", untaxed ? "0000" : position, r.substr(104, 4));
    table.Add("75 " + code + " substitution base", Digits(position[0] == 'F' ? item->unitPrice / 100 : 0, 13),
              r.substr(113, 13));
  }
  table.Expect();
}

}  // namespace
