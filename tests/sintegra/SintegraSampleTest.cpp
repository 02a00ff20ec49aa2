// The Sintegra files of the sample dumps against what the live run of their
// scripts booked: every record 128 bytes, the record types expected, one
// 60M per movement day with the day's gross sale, counters and COO range,
// the day's totals by rate in 60A as the live printer's day totals held them
// at the Z reduction, one 60I per item the live printer sold, the 60D and
// 60R sums, one 75 per product code and the totals of record 90. Then every
// return code of TaviGeraSintegra, with no file left by a failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fixtures/ShopScript.h"
#include "fixtures/TempDir.h"
#include "format/CommandRecord.h"
#include "format/DumpGeometry.h"
#include "format/InternalCommands.h"
#include "platform/ModuleState.h"
#include "state/EcfState.h"
#include "support/SampleFiles.h"
#include "support/ScopedTemporaryDirectory.h"
#include "support/TaxFilesTestSupport.h"
#include "sintegra/SintegraManager.h"
#include "tavidrel.h"

namespace {

using testsupport::ReadFileBytes;

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string DayText(EcfTime t) {
  const PackedDateTime p(t);
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", p.year, p.month, p.day);
  return text;
}

// Cents, cut, of a four-decimal amount.
long long Cents(const Int96& v) { return v.Low64() / 100; }

using taxtest::Trimmed;

struct LiveItem {
  u32 coo = 0, number = 0;
  std::string code;
  long long quantity = 0, price = 0;  // ten-thousandths
  bool cancelled = false;
};

struct LiveDay {
  long long gross = 0;                 // cents
  long long grandTotal = 0;            // cents
  u32 crz = 0, zCoo = 0, firstReceiptCoo = 0;
  std::map<std::string, long long> byRate;  // rate text -> cents (zero rates left out)
};

struct Booked {
  std::map<std::string, LiveDay> days;  // YYYYMMDD of the movement day
  std::vector<LiveItem> items;
  std::set<std::string> codes;
};

// What the live printer booked: its items, and each movement day's totals
// as they stood before its Z reduction.
Booked RunLive(const std::string& script, const std::string& dump) {
  Booked booked;
  auto before = std::make_unique<EcfState>();
  std::size_t receiptStart = 0;
  u32 receiptCoo = 0;
  testsupport::ShopRunOptions options;
  options.onRun = [&] { booked = Booked(); };
  options.onAccepted = [&](const CommandRecord& r, const EcfState& s) {
    const u8 code = r.command[1];
    if (code == 0x00) {
      receiptStart = booked.items.size();
      receiptCoo = s.GetCoo();
      LiveDay& day = booked.days[DayText(s.dayStart)];
      if (day.firstReceiptCoo == 0) day.firstReceiptCoo = receiptCoo;
    } else if (code == kItemSaleCommandCode) {
      const ItemSaleCommand c = LoadInternalCommand<ItemSaleCommand>(r);
      LiveItem item;
      item.coo = receiptCoo;
      item.number = static_cast<u32>(booked.items.size() - receiptStart + 1);
      item.code = Trimmed(c.itemCode, sizeof c.itemCode);
      item.quantity = c.quantity.Low64();
      item.price = c.unitPrice.Low64();
      booked.items.push_back(item);
      booked.codes.insert(item.code.empty() ? " " : item.code);
    } else if (code == 0x0E) {
      for (std::size_t i = receiptStart; i < booked.items.size(); ++i) booked.items[i].cancelled = true;
    } else if (code == 0x05) {
      const EcfState& b = *before;
      LiveDay& day = booked.days[DayText(b.dayStart)];
      day.gross = Cents(b.dayFiscalTotals.gross);
      day.grandTotal = Cents(s.GetGrandTotal());
      day.crz = s.GetCrz();
      day.zCoo = s.GetCoo();
      auto add = [&](const std::string& rate, const Int96& v) {
        if (Cents(v) != 0) day.byRate[rate] += Cents(v);
      };
      for (u8 i = 0; i < b.GetRateCount(); ++i) {
        if (b.GetTaxKindAt(i) != 0) continue;
        char rate[8];
        std::snprintf(rate, sizeof rate, "%04u", static_cast<unsigned>(b.GetTaxRateAt(i)));
        add(rate, b.dayFiscalTotals.partial[i]);
      }
      add("F   ", b.dayFiscalTotals.partial[kTotalizerF]);
      add("I   ", b.dayFiscalTotals.partial[kTotalizerI]);
      add("N   ", b.dayFiscalTotals.partial[kTotalizerN]);
      add("CANC", b.dayFiscalTotals.canT);
      add("DESC", b.dayFiscalTotals.dt);
      add("ISS ", b.GetIssqnSalesTotal() + b.dayFiscalTotals.canS + b.dayFiscalTotals.ds);
    }
    *before = s;
  };
  testsupport::ShopRunResult result;
  testsupport::RunScriptFile(std::string(TAVI_SAMPLES_SOURCE) + "/" + script, dump, options, &result);
  // Days without a Z reduction are no movement days of the file.
  for (auto it = booked.days.begin(); it != booked.days.end();) it = it->second.crz == 0 ? booked.days.erase(it) : ++it;
  return booked;
}

long long Number(const std::string& line, std::size_t at, std::size_t width) {
  return std::stoll(line.substr(at, width));
}

// The records of a Sintegra file without their CR LF; a record of another
// length or without its CR LF fails the test.
std::vector<std::string> ReadRecords(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  EXPECT_EQ(bytes.size() % 128, 0u);
  std::vector<std::string> out;
  for (std::size_t at = 0; at + 128 <= bytes.size(); at += 128) {
    EXPECT_EQ(bytes.substr(at + 126, 2), "\r\n") << "record " << at / 128;
    out.push_back(bytes.substr(at, 126));
  }
  return out;
}

std::string Type(const std::string& record) {
  return record.substr(0, 2) == "60" ? record.substr(0, 3) : record.substr(0, 2);
}

class SintegraSamples : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    platform::ResetModuleState();
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
  }
  void TearDown() override {
    platform::ResetModuleState();
    ASSERT_EQ(chdir(previous_), 0);
  }
  // A copy of the sample the build made: a mapped dump is locked for its
  // reader, and other tests read the same samples at the same time.
  std::string Sample(const std::string& name) {
    return testsupport::CopySampleFile(dir_, TAVI_SAMPLES_BUILT, name);
  }
  int Generate(const char* dump, const char* out, int year, int month, u8 flags = 63) {
    return TaviGeraSintegra(dump, out, year, month, "LOJA EXEMPLO", "RUA DAS FLORES", 42, "", "CENTRO", "01234-567",
                            "SAO PAULO", "(11) 5555-1234", "", "JOSE", flags);
  }
  // Only the inputs and outputs named: no scratch file is left, here or in
  // the temporary directory.
  void ExpectOnly(std::set<std::string> names) {
    names.insert("Tavidrel.log");
    for (const std::string& f : testsupport::ListDirectory(dir_.Path())) EXPECT_EQ(names.count(f), 1u) << f;
    EXPECT_EQ(testsupport::ListDirectory(tmp_.Path()), std::vector<std::string>{});
  }

  testsupport::TempDir dir_;
  testsupport::TempDir tmp_;
  testsupport::ScopedTemporaryDirectory tmpdir_{tmp_.Path()};
  char previous_[4096] = {};
};

TEST_P(SintegraSamples, TheFileHoldsWhatTheLiveRunBooked) {
  const std::string script = GetParam();
  const std::string base = script.substr(0, script.rfind('.'));
  const Booked live = RunLive(script, dir_.File("live.mfd"));
  ASSERT_FALSE(live.days.empty());
  ASSERT_FALSE(live.items.empty());
  const std::string first = live.days.begin()->first;
  const int year = std::stoi(first.substr(0, 4));
  const int month = std::stoi(first.substr(4, 2));

  const std::string dump = Sample(base + ".mfd");
  const std::string out = dir_.File(base + ".txt");
  ASSERT_EQ(Generate(dump.c_str(), out.c_str(), year, month), 0);
  const std::vector<std::string> r = ReadRecords(out);
  ExpectOnly({base + ".mfd", base + ".txt", "live.mfd"});
  ASSERT_GE(r.size(), 5u);

  // The order of the types: 10, 11, the days' 60M/60A/60D/60I, 60R, 75, 90.
  const std::string order = "10 11 60M 60A 60D 60I 60R 75 90";
  std::map<std::string, std::size_t> count;
  std::string last = "10";
  for (std::size_t i = 0; i < r.size(); ++i) {
    const std::string t = Type(r[i]);
    ++count[t];
    const bool dayRecord = t == "60M" || t == "60A" || t == "60D" || t == "60I";
    const bool lastWasDay = last == "60M" || last == "60A" || last == "60D" || last == "60I";
    if (!(dayRecord && lastWasDay)) {
      EXPECT_LE(order.find(last), order.find(t)) << "record " << i << " " << t << " after " << last;
    }
    last = t;
  }
  EXPECT_EQ(count["10"], 1u);
  EXPECT_EQ(count["11"], 1u);
  EXPECT_EQ(count["90"], 3u);
  EXPECT_EQ(count["60M"], live.days.size());
  EXPECT_EQ(count["75"], live.codes.size());
  EXPECT_EQ(r[0].substr(107, 16), first.substr(0, 6) + "01" + r[0].substr(115, 8));

  // Per movement day: 60M as the live Z left it, 60A as its day totals.
  std::map<std::string, std::map<std::string, long long>> byRate;
  std::map<std::string, long long> sixtyD;  // day -> the values of its 60D records of sales
  std::vector<std::string> itemRecords;
  long long sixtyR = 0;
  for (const std::string& rec : r) {
    const std::string t = Type(rec);
    if (t == "60A") byRate[rec.substr(3, 8)][rec.substr(31, 4)] += Number(rec, 35, 12);
    if (t == "60D" && rec.substr(90, 4) != "DESC" && rec.substr(90, 4) != "CANC") {
      sixtyD[rec.substr(3, 8)] += Number(rec, 58, 16);
    }
    if (t == "60I") itemRecords.push_back(rec);
    if (t == "60R") sixtyR += Number(rec, 36, 16);
  }
  std::vector<std::string> days;
  for (const auto& [day, d] : live.days) days.push_back(day);
  long long monthNet = 0;
  for (std::size_t k = 0; k < days.size(); ++k) {
    const LiveDay& d = live.days.at(days[k]);
    SCOPED_TRACE(days[k]);
    bool found = false;
    for (const std::string& rec : r) {
      if (Type(rec) != "60M" || rec.substr(3, 8) != days[k]) continue;
      found = true;
      EXPECT_EQ(Number(rec, 48, 6), d.crz);
      EXPECT_EQ(Number(rec, 57, 16), d.gross);
      EXPECT_EQ(Number(rec, 73, 16), d.grandTotal);
      EXPECT_EQ(Number(rec, 36, 6), d.firstReceiptCoo);
      const long long lastCoo = k + 1 < days.size() ? live.days.at(days[k + 1]).firstReceiptCoo - 1 : d.zCoo;
      EXPECT_EQ(Number(rec, 42, 6), lastCoo);
      // The day's totals by rate make up its gross sale.
      long long sum = 0;
      for (const auto& [rate, v] : byRate[days[k]]) sum += v;
      EXPECT_EQ(sum, d.gross);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(byRate[days[k]], d.byRate);
    long long net = 0;
    for (const auto& [rate, v] : d.byRate) {
      if (rate != "DESC" && rate != "CANC" && rate != "ISS ") net += v;
    }
    // 60D holds the day's ICMS positions after their discounts, at the
    // item bases; the ISSQN items are among them.
    EXPECT_EQ(sixtyD[days[k]], net + (d.byRate.count("ISS ") ? d.byRate.at("ISS ") : 0));
    monthNet += sixtyD[days[k]];
  }
  EXPECT_EQ(sixtyR, monthNet);

  // One 60I per item (the last record of an item is its "CANC" when its
  // receipt was cancelled), with the live item's code, quantity and price.
  std::map<std::pair<long long, long long>, std::string> byItem;
  for (const std::string& rec : itemRecords) byItem[{Number(rec, 33, 6), Number(rec, 39, 3)}] = rec;
  EXPECT_EQ(byItem.size(), live.items.size());
  for (const LiveItem& item : live.items) {
    const auto it = byItem.find({item.coo, item.number});
    ASSERT_NE(it, byItem.end()) << "COO " << item.coo << " item " << item.number;
    const std::string& rec = it->second;
    std::string code = item.code.empty() ? std::string(" ") : item.code.substr(0, 14);
    code.resize(14, ' ');
    EXPECT_EQ(rec.substr(42, 14), code);
    EXPECT_EQ(Number(rec, 56, 13), item.quantity / 10);
    EXPECT_EQ(Number(rec, 69, 13), item.price / 100);
    EXPECT_EQ(rec.substr(94, 4) == "CANC", item.cancelled) << "COO " << item.coo;
  }

  // The totals of record 90.
  std::size_t sixty = 0;
  for (const auto& [t, n] : count) {
    if (t.substr(0, 2) == "60") sixty += n;
  }
  EXPECT_EQ(Number(r[r.size() - 3], 32, 8), static_cast<long long>(sixty));
  EXPECT_EQ(Number(r[r.size() - 2], 32, 8), static_cast<long long>(count["75"]));
  EXPECT_EQ(Number(r[r.size() - 1], 32, 8), static_cast<long long>(r.size()));
}

INSTANTIATE_TEST_SUITE_P(Samples, SintegraSamples, ::testing::Values("one-day.tvs", "month.tvs"));

TEST_F(SintegraSamples, EveryReturnCodeAndNoFileLeftByAFailure) {
  const std::string dump = Sample("one-day.mfd");
  const std::string before = ReadFileBytes(dump);
  const std::string out = dir_.File("out.txt");
  testsupport::WriteFileBytes(out, "older file");

  // 1: no input, a missing one (also with a bad month: the input is looked
  //    at first), a dump in the linear form, an ".rfd" file.
  EXPECT_EQ(Generate(nullptr, out.c_str(), 2024, 3), 1);
  EXPECT_EQ(Generate(dir_.File("missing.mfd").c_str(), out.c_str(), 2024, 3), 1);
  EXPECT_EQ(Generate(dir_.File("missing.mfd").c_str(), out.c_str(), 2024, 13), 1);
  const std::string linear = Sample("linear-day.mfd");
  EXPECT_EQ(Generate(linear.c_str(), out.c_str(), 2024, 3), 1);
  testsupport::WriteFileBytes(dir_.File("x.rfd"), "no header");
  EXPECT_EQ(Generate(dir_.File("x.rfd").c_str(), out.c_str(), 2024, 3), 1);

  // 3: a month outside 1 to 12, a year before 1970.
  for (const auto& [year, month] : {std::pair{2024, 0}, std::pair{2024, 13}, std::pair{1969, 12}}) {
    EXPECT_EQ(Generate(dump.c_str(), out.c_str(), year, month), 3) << year << "-" << month;
  }

  // 4: an output that names the input or cannot be made.
  EXPECT_EQ(Generate(dump.c_str(), dump.c_str(), 2024, 3), 4);
  EXPECT_EQ(ReadFileBytes(dump), before);
  EXPECT_EQ(Generate(dump.c_str(), dir_.File("no/such/dir/out.txt").c_str(), 2024, 3), 4);
  EXPECT_EQ(Generate(dump.c_str(), nullptr, 2024, 3), 4);
  // The repaired copy of a damaged dump goes also when the output fails.
  std::string damaged = before;
  damaged[kDefaultMfImageSize + 7 * 256 + 40] = static_cast<char>(damaged[kDefaultMfImageSize + 7 * 256 + 40] ^ 0x04);
  testsupport::WriteFileBytes(dir_.File("damaged.mfd"), damaged);
  EXPECT_EQ(Generate(dir_.File("damaged.mfd").c_str(), dir_.File("no/such/dir/out.txt").c_str(), 2024, 3), 4);
  EXPECT_FALSE(Exists(dir_.File("damaged.mfd") + ".tvmrkfix"));

  EXPECT_EQ(ReadFileBytes(out), "older file");
  ExpectOnly({"one-day.mfd", "linear-day.mfd", "x.rfd", "out.txt", "damaged.mfd"});

  // 0: a month without a Z reduction gives an empty file; the sample's month
  //    its records.
  ASSERT_EQ(Generate(dump.c_str(), out.c_str(), 2024, 4), 0);
  EXPECT_EQ(ReadFileBytes(out), "");
  ASSERT_EQ(Generate(dump.c_str(), out.c_str(), 2024, 3), 0);
  const std::string file = ReadFileBytes(out);
  EXPECT_EQ(file.substr(0, 2), "10");

  // The same file again, and from a damaged copy read through its repaired
  // copy, which is removed.
  ASSERT_EQ(Generate(dump.c_str(), dir_.File("again.txt").c_str(), 2024, 3), 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("again.txt")), file);
  ASSERT_EQ(Generate(dir_.File("damaged.mfd").c_str(), dir_.File("damaged.txt").c_str(), 2024, 3), 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("damaged.txt")), file);
  EXPECT_FALSE(Exists(dir_.File("damaged.mfd") + ".tvmrkfix"));
  ExpectOnly({"one-day.mfd", "linear-day.mfd", "x.rfd", "out.txt", "again.txt", "damaged.mfd", "damaged.txt"});

  // The scratch files are the generation's own: a user's files of their
  // names stay, and may even be the output.
  testsupport::WriteFileBytes(dir_.File("VI.dat"), "the user's VI.dat");
  testsupport::WriteFileBytes(dir_.File("Item.mdb"), "the user's Item.mdb");
  ASSERT_EQ(Generate(dump.c_str(), dir_.File("again.txt").c_str(), 2024, 3), 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("VI.dat")), "the user's VI.dat");
  EXPECT_EQ(ReadFileBytes(dir_.File("Item.mdb")), "the user's Item.mdb");
  ASSERT_EQ(Generate(dump.c_str(), "Item.mdb", 2024, 3), 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("Item.mdb")), file);
  EXPECT_EQ(ReadFileBytes(dir_.File("VI.dat")), "the user's VI.dat");
  ExpectOnly({"one-day.mfd", "linear-day.mfd", "x.rfd", "out.txt", "again.txt", "damaged.mfd", "damaged.txt",
              "VI.dat", "Item.mdb"});
}

}  // namespace
