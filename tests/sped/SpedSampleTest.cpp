// The SPED files of the sample dumps against what the live run of their
// scripts booked: every receipt with its COO, net total and items, every
// cancelled receipt, each day's gross sale and its sales by ICMS rate; the
// counting registers against the lines of the file. Then small days of
// their own (three receipts and a Z; a receipt left open) and every return
// code of the SPED exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fixtures/ShopScript.h"
#include "fixtures/TempDir.h"
#include "format/CommandRecord.h"
#include "format/InternalCommands.h"
#include "platform/ModuleState.h"
#include "platform/PosixFile.h"
#include "state/EcfState.h"
#include "support/ScopedCurrentDir.h"
#include "support/SampleFiles.h"
#include "support/TaxFilesTestSupport.h"
#include "sped/SpedManager.h"
#include "tavidrel.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

struct Item {
  std::string code;
  long long quantity = 0;  // thousandths
};

struct Receipt {
  u32 coo = 0;
  long long net = 0;  // cents
  bool cancelled = false;
  std::vector<Item> items;
};

struct Day {
  long long gross = 0;                     // cents
  std::map<std::string, long long> byRate;  // ICMS rate "18,00" -> cents
};

struct Booked {
  std::vector<Receipt> receipts;
  std::vector<Day> days;
};

using taxtest::Trimmed;

std::string RateText(u16 hundredths) {
  char text[16];
  std::snprintf(text, sizeof text, "%u,%02u", hundredths / 100u, hundredths % 100u);
  return text;
}

// What the live printer booked, from its state after every accepted
// command. The day's figures are those of the command before the Z
// reduction (the reduction clears them).
Booked RunLive(const std::string& scriptPath, const std::string& dump) {
  Booked booked;
  bool fiscalOpen = false;
  Day today;
  testsupport::ShopRunOptions options;
  options.onRun = [&] {
    booked = Booked();
    fiscalOpen = false;
  };
  options.onAccepted = [&](const CommandRecord& r, const EcfState& s) {
    Receipt* open = booked.receipts.empty() || !fiscalOpen ? nullptr : &booked.receipts.back();
    switch (r.command[1]) {
      case 0x00:
        booked.receipts.push_back(Receipt{s.GetCoo(), 0, false, {}});
        fiscalOpen = true;
        break;
      case 0x4D: fiscalOpen = false; break;
      case 0x0E:
        if (open != nullptr) open->cancelled = true;
        fiscalOpen = false;
        break;
      case kItemSaleCommandCode:
        if (open != nullptr) {
          const ItemSaleCommand c = LoadInternalCommand<ItemSaleCommand>(r);
          open->items.push_back(Item{Trimmed(c.itemCode, sizeof c.itemCode), c.quantity.Low64() / 10});
        }
        break;
      case kSubtotalAdjustmentCommandCode:
      case 0x6A:  // the total of a closing in steps
        if (open != nullptr) open->net = s.GetNetSale().Low64() / 100;
        break;
      case 0x22:
        if (open != nullptr && open->net == 0) open->net = s.GetNetSale().Low64() / 100;
        fiscalOpen = false;
        break;
      case 0x05: booked.days.push_back(today); break;
      default: break;
    }
    if (r.command[1] != 0x05) {
      Int96 gross;
      today = Day();
      today.gross = s.GetDailyGrossSale(&gross)->Low64() / 100;
      for (u8 t = 0; t < kTaxRateSlots; ++t) {
        const long long cents = s.dayFiscalTotals.partial[t].Low64() / 100;
        if (s.GetTaxRate(t) != 0 && s.GetTaxKind(t) == 0 && cents != 0) today.byRate[RateText(s.GetTaxRate(t))] += cents;
      }
    }
  };
  testsupport::ShopRunResult result;
  testsupport::RunScriptFile(scriptPath, dump, options, &result);
  return booked;
}

using taxtest::BarFields;

// "1234,56" -> 123456 (cents); "1,500" -> 1500 (thousandths).
long long Number(const std::string& text) {
  long long v = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  }
  return v;
}

// The lines of a file; a line without CR LF or without its bars fails.
std::vector<std::string> Lines(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF at byte " << at;
    if (end == std::string::npos) break;
    const std::string line = bytes.substr(at, end - at);
    EXPECT_TRUE(line.size() > 6 && line.front() == '|' && line.back() == '|') << line;
    lines.push_back(line);
    at = end + 2;
  }
  return lines;
}

// The counting registers of a complete file against its lines: each
// block's x990, one 9900 line per register type with its number of lines,
// 9990 and 9999.
void ExpectCountsMatchLines(const std::vector<std::string>& lines) {
  std::map<std::string, long long> perRegister, perBlock, stated;
  std::map<std::string, long long> closing;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = BarFields(line);
    ASSERT_FALSE(f.empty());
    ++perRegister[f[0]];
    ++perBlock[f[0].substr(0, 1)];
    if (f[0] == "9900") {
      ASSERT_EQ(f.size(), 3u) << line;
      EXPECT_EQ(stated.count(f[1]), 0u) << "two 9900 lines for " << f[1];
      stated[f[1]] = Number(f[2]);
    }
    if (f[0].size() == 4 && f[0].compare(1, 3, "990") == 0) closing[f[0].substr(0, 1)] = Number(f[1]);
  }
  for (const auto& [reg, n] : perRegister) {
    EXPECT_EQ(stated[reg], n) << "9900 of " << reg;
  }
  EXPECT_EQ(stated.size(), perRegister.size());
  for (const auto& [block, n] : perBlock) {
    EXPECT_EQ(closing[block], n) << "closing register of block " << block;
  }
  EXPECT_EQ(lines.back(), "|9999|" + std::to_string(lines.size()) + "|");
}

class SpedSamples : public testsupport::InCleanTempDirTest {
 protected:
  // A copy of a sample the build made (a mapped dump is locked for its
  // reader, and other tests read the same samples at the same time).
  std::string Sample(const std::string& name) {
    return testsupport::CopySampleFile(dir_, TAVI_SAMPLES_BUILT, name);
  }
  int Complete(const std::string& dump, const std::string& out, const char* from, const char* to, char profile = 'T') {
    return TaviGeraSpedFiscalCompleto(dump.c_str(), out.c_str(), from, to, static_cast<uint8_t>(profile), "5102",
                                      "", "65", "300", "LOJA DE TESTE", "3550308");
  }
};

// The receipts of the file (C460 with their C470 lines) and its days
// (C405 with their C490 lines) against the live run.
void ExpectSameAsLive(const Booked& live, const std::vector<std::string>& lines) {
  std::vector<Receipt> receipts;
  std::vector<Day> days;
  long long itemSum = 0;
  bool checking = false;  // the items of the last C460 are being summed
  const auto endReceipt = [&] {
    if (checking && !receipts.back().cancelled) {
      EXPECT_EQ(itemSum, receipts.back().net) << "items of COO " << receipts.back().coo;
    }
    checking = false;
    itemSum = 0;
  };
  for (const std::string& line : lines) {
    const std::vector<std::string> f = BarFields(line);
    if (f[0] == "C460") {
      endReceipt();
      Receipt r;
      r.coo = static_cast<u32>(Number(f[3]));
      r.cancelled = f[2] == "02";
      r.net = r.cancelled ? 0 : Number(f[5]);
      receipts.push_back(r);
      checking = true;
    } else if (f[0] == "C470") {
      receipts.back().items.push_back(Item{f[1], Number(f[2])});
      itemSum += Number(f[5]);
    } else if (f[0] == "C405") {
      endReceipt();
      days.push_back(Day{Number(f[6]), {}});
    } else if (f[0] == "C490" && f[1] == "000") {
      days.back().byRate[f[3]] += Number(f[4]);
    }
  }
  endReceipt();

  ASSERT_EQ(receipts.size(), live.receipts.size());
  for (std::size_t i = 0; i < receipts.size(); ++i) {
    const Receipt& want = live.receipts[i];
    const Receipt& got = receipts[i];
    SCOPED_TRACE("COO " + std::to_string(want.coo));
    EXPECT_EQ(got.coo, want.coo);
    EXPECT_EQ(got.cancelled, want.cancelled);
    if (want.cancelled) {
      EXPECT_TRUE(got.items.empty());
      continue;
    }
    EXPECT_EQ(got.net, want.net);
    ASSERT_EQ(got.items.size(), want.items.size());
    for (std::size_t k = 0; k < want.items.size(); ++k) {
      EXPECT_EQ(got.items[k].code, want.items[k].code);
      EXPECT_EQ(got.items[k].quantity, want.items[k].quantity);
    }
  }
  ASSERT_EQ(days.size(), live.days.size());
  for (std::size_t i = 0; i < days.size(); ++i) {
    SCOPED_TRACE("day " + std::to_string(i + 1));
    EXPECT_EQ(days[i].gross, live.days[i].gross);
    EXPECT_EQ(days[i].byRate, live.days[i].byRate);
  }
}

TEST_F(SpedSamples, TheOneDaySampleHoldsWhatTheLiveRunBooked) {
  const Booked live = RunLive(std::string(TAVI_SAMPLES_SOURCE) + "/one-day.tvs", dir_.File("live.mfd"));
  ASSERT_FALSE(live.receipts.empty());
  ASSERT_EQ(live.days.size(), 1u);
  const std::string dump = Sample("one-day.mfd");
  ASSERT_EQ(Complete(dump, dir_.File("day.txt"), "150324", "150324"), 0);
  const std::vector<std::string> lines = Lines(dir_.File("day.txt"));
  ExpectSameAsLive(live, lines);
  ExpectCountsMatchLines(lines);
  EXPECT_EQ(lines.front().rfind("|0000|008|0|15032024|15032024|LOJA DE TESTE|12345678000195||SP|", 0), 0u);

  // E110 states the ICMS of the C490 lines.
  long long icms = 0;
  for (const std::string& line : lines) {
    if (line.rfind("|C490|", 0) == 0) icms += Number(BarFields(line)[6]);
  }
  EXPECT_GT(icms, 0);
  const auto e110 = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("|E110|", 0) == 0; });
  ASSERT_NE(e110, lines.end());
  EXPECT_EQ(Number(BarFields(*e110)[1]), icms);

  // The ECF file is the complete file's C400 to C495.
  ASSERT_EQ(TaviGeraSpedFiscalECF(dump.c_str(), dir_.File("ecf.txt").c_str(), "150324", "150324", 'T', "5102", "",
                                  "65", "300"),
            0);
  const auto c001 = std::find(lines.begin(), lines.end(), "|C001|0|");
  const auto c990 = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("|C990|", 0) == 0; });
  ASSERT_TRUE(c001 != lines.end() && c990 != lines.end());
  EXPECT_EQ(Lines(dir_.File("ecf.txt")), std::vector<std::string>(c001 + 1, c990));
}

TEST_F(SpedSamples, TheMonthSampleHoldsWhatTheLiveRunBooked) {
  const Booked live = RunLive(std::string(TAVI_SAMPLES_SOURCE) + "/month.tvs", dir_.File("live.mfd"));
  ASSERT_EQ(live.days.size(), 30u);
  const std::string dump = Sample("month.mfd");
  ASSERT_EQ(Complete(dump, dir_.File("month.txt"), "010324", "310324", 'A'), 0);
  const std::vector<std::string> lines = Lines(dir_.File("month.txt"));
  ExpectSameAsLive(live, lines);
  ExpectCountsMatchLines(lines);
  // Each 0200 unit has its 0190 line.
  std::vector<std::string> units;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = BarFields(line);
    if (f[0] == "0190") units.push_back(f[1]);
    if (f[0] == "0200") {
      EXPECT_NE(std::find(units.begin(), units.end(), f[5]), units.end()) << line;
    }
  }

  // A period of two days holds those days only.
  ASSERT_EQ(Complete(dump, dir_.File("two.txt"), "100324", "110324", 'A'), 0);
  const std::vector<std::string> two = Lines(dir_.File("two.txt"));
  const auto c405 = std::count_if(two.begin(), two.end(), [](const std::string& l) { return l.rfind("|C405|", 0) == 0; });
  EXPECT_EQ(c405, 2);
  EXPECT_NE(std::find_if(two.begin(), two.end(), [](const std::string& l) { return l.rfind("|C405|10032024|", 0) == 0; }),
            two.end());
  ExpectCountsMatchLines(two);
}

// A day of its own: the script written here, run live into a dump.
class SpedOwnDay : public SpedSamples {
 protected:
  std::string MakeDump(const std::string& script) {
    const std::string path = dir_.File("day.tvs");
    WriteFileBytes(path, script);
    testsupport::ShopRunResult result;
    testsupport::RunScriptFile(path, dir_.File("day.mfd"), {}, &result);
    return dir_.File("day.mfd");
  }
};

constexpr char kThreeReceipts[] =
    "day 02/04/2024\n"
    "08:00:00 x\n"
    "09:00:00 open\n"
    "09:00:10 sell 111 \"ARROZ\" 01 1 10.00\n"
    "09:00:15 subtotal\n"
    "09:00:18 total\n"
    "09:00:20 pay 01 10.00\n"
    "09:00:30 close\n"
    "10:00:00 open\n"
    "10:00:10 sell 222 \"FEIJAO\" 01 2 5.50\n"
    "10:00:15 subtotal\n"
    "10:00:18 total\n"
    "10:00:20 pay 01 11.00\n"
    "10:00:30 close \"CPF: 123.456.789-09\"\n"
    "11:00:00 open\n"
    "11:00:10 sell 333 \"SAL\" 02 3 1.00\n"
    "11:00:15 subtotal\n"
    "11:00:18 total\n"
    "11:00:20 pay 01 5.00\n"
    "11:00:30 close\n"
    "18:00:00 z\n";

TEST_F(SpedOwnDay, ADayOfThreeReceiptsAndAZGivesThreeReceiptLines) {
  const std::string dump = MakeDump(kThreeReceipts);
  ASSERT_EQ(Complete(dump, dir_.File("out.txt"), "020424", "020424", 'A'), 0);
  const std::vector<std::string> lines = Lines(dir_.File("out.txt"));
  std::vector<std::string> c460, c405;
  for (const std::string& line : lines) {
    if (line.rfind("|C460|", 0) == 0) c460.push_back(line);
    if (line.rfind("|C405|", 0) == 0) c405.push_back(line);
  }
  ASSERT_EQ(c405.size(), 1u);
  EXPECT_EQ(c405[0].rfind("|C405|02042024|", 0), 0u);
  ASSERT_EQ(c460.size(), 3u);
  EXPECT_EQ(BarFields(c460[0])[5], "10,00");
  EXPECT_EQ(BarFields(c460[1])[5], "11,00");
  EXPECT_EQ(BarFields(c460[1])[8], "12345678909");  // the CPF of the closing text
  EXPECT_EQ(BarFields(c460[2])[5], "3,00");
  ExpectCountsMatchLines(lines);
}

TEST_F(SpedOwnDay, AReceiptOpenAtTheEndOfTheTapeIsWritten) {
  const std::string dump = MakeDump(
      "day 02/04/2024\n"
      "09:00:00 open\n"
      "09:00:10 sell 111 \"ARROZ\" 01 1 10.00\n"
      "09:00:15 subtotal\n"
      "09:00:18 total\n"
      "09:00:20 pay 01 10.00\n"
      "09:00:30 close\n"
      "10:00:00 open\n"
      "10:00:10 sell 999 \"ABERTO\" 01 1 2.00\n");
  ASSERT_EQ(Complete(dump, dir_.File("out.txt"), "020424", "020424"), 0);
  const std::vector<std::string> lines = Lines(dir_.File("out.txt"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "|0200|111|ARROZ|||UN|99||||||"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "|0200|999|ABERTO|||UN|99||||||"), lines.end());
  ExpectCountsMatchLines(lines);
}

TEST_F(SpedOwnDay, ReturnCodesAndFilesLeftBehind) {
  const std::string dump = MakeDump(kThreeReceipts);
  const std::string before = ReadFileBytes(dump);
  // Files of the same names as the work files, in the current directory:
  // the export's own work files lie elsewhere and these stay.
  for (const char* name : {"Item.mdb", "VI.dat", "CF.dat"}) WriteFileBytes(dir_.File(name), name);

  // A date that does not convert: 3, before the dump is looked at.
  EXPECT_EQ(Complete(dir_.File("missing.mfd"), dir_.File("a.txt"), "320124", "020424"), 3);
  EXPECT_EQ(TaviGeraSpedFiscalECF(dump.c_str(), dir_.File("a.txt").c_str(), "020424", "xx", 'B', "", "", "", ""), 3);
  // A dump that does not exist, an output that names the input, a dump
  // without sections.
  EXPECT_EQ(Complete(dir_.File("missing.mfd"), dir_.File("a.txt"), "020424", "020424"), 1);
  EXPECT_EQ(Complete(dump, dump, "020424", "020424"), 1);
  EXPECT_EQ(Complete(Sample("linear-day.mfd"), dir_.File("a.txt"), "020424", "020424"), 1);
  EXPECT_EQ(Complete(dump, dir_.File("none/a.txt"), "020424", "020424"), 1);
  EXPECT_FALSE(platform::FileExists(dir_.File("a.txt")));
  EXPECT_EQ(ReadFileBytes(dump), before);

  // A start after the end: no walk, the file of the fixed registers.
  ASSERT_EQ(Complete(dump, dir_.File("r.txt"), "030424", "020424"), 0);
  const std::vector<std::string> reversed = Lines(dir_.File("r.txt"));
  EXPECT_EQ(std::count_if(reversed.begin(), reversed.end(), [](const std::string& l) { return l.rfind("|C4", 0) == 0; }),
            1);  // C400 alone
  ExpectCountsMatchLines(reversed);

  for (const char* name : {"Item.mdb", "VI.dat", "CF.dat"}) EXPECT_EQ(ReadFileBytes(dir_.File(name)), name);
  EXPECT_EQ(g_SpedManager.WorkDirectory(), "");
}

}  // namespace
