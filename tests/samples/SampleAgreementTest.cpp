// The files of a sample dump agree with what its printer printed: every Z
// reduction read off the text report (serial number, CRO, CRZ, COO, day,
// grand total, gross sale, non-fiscal operations) against Sintegra's 60M
// and 60A, SPED's C400, C405 and C420, the register file's E01, E12 and E13
// and the fiscal-memory reading; and a reading that a scripted day prints
// lists every reduction before it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fixtures/ShopScript.h"
#include "fixtures/TempDir.h"
#include "platform/ModuleState.h"
#include "support/SampleFiles.h"
#include "support/ScopedCurrentDir.h"
#include "tavidrel.h"

namespace {

using testsupport::ReadFileBytes;

// The lines of a file, without their CR LF.
std::vector<std::string> Lines(const std::string& bytes) {
  // A missing LF is taken as the end of the bytes, so a last line without one still counts, while
  // a closing LF adds no empty line: "a\r\nb" and "a\r\nb\r\n" both give "a" and "b".
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    at = end + 1;
  }
  return out;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  // Text of blanks only ends here; substr with npos as its start would throw.
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "1.841,92" -> 184192.
long long Cents(const std::string& text) {
  // Only digits count: points, commas, letters and a sign are skipped. The result is in cents only
  // when the text carries two decimals, and text without a digit gives 0.
  long long v = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  }
  return v;
}

// A Z reduction as the printer printed it.
struct PrintedZ {
  std::string serial;
  std::string day;  // movement day, DDMMYYYY
  // Numbers whose line the report lacks stay 0, so a label that no longer matches shows up as a
  // mismatch with the files wherever they hold a value.
  u32 cro = 0, crz = 0, coo = 0;
  long long grandTotal = 0, gross = 0, opnf = 0;  // cents
};

// Every Z reduction of a text report, in order.
std::vector<PrintedZ> PrintedReductions(const std::string& report) {
  const std::vector<std::string> lines = Lines(report);
  std::vector<PrintedZ> out;
  // True from a reduction's title to its "FAB:" line. Lines outside are ignored, so the same
  // labels in other documents of the report are not picked up.
  bool inside = false;
  auto value = [](const std::string& line, const std::string& label, std::string* text) {
    // rfind from position 0 can match only at the start of the line, which makes this a prefix
    // test; on a miss the caller's text is left as it was.
    if (line.rfind(label, 0) != 0) return false;
    *text = Trimmed(line.substr(label.size()));
    return true;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // The whole trimmed line must equal the title. The first line of the report cannot open a
    // reduction, because the COO is read from the line above the title.
    if (Trimmed(line) == "REDU\xC7\xC3O Z" && i > 0) {
      inside = true;
      out.emplace_back();
      const std::size_t coo = lines[i - 1].find("COO:");
      // stoul skips leading blanks and stops at the first character that is no digit, so whatever
      // follows the number on that line does no harm.
      if (coo != std::string::npos) out.back().coo = static_cast<u32>(std::stoul(lines[i - 1].substr(coo + 4)));
      continue;
    }
    if (!inside) continue;
    // Fetched again for each line, since emplace_back may move the vector's elements and leave an
    // older reference dangling.
    PrintedZ& z = out.back();
    std::string t;
    // "15/03/2024" becomes "15032024"; a date of another length leaves the day empty, which SetUp
    // then reports. In the labels below, two literals are split after a hex escape because the
    // escape would otherwise take in the next letter (c or e) as one more hex digit.
    if (value(line, "MOVIMENTO DO DIA: ", &t) && t.size() == 10) {
      z.day = t.substr(0, 2) + t.substr(3, 2) + t.substr(6, 4);
    } else if (value(line, "Contador de Rein\xED" "cio de Opera\xE7\xE3o:", &t)) {
      z.cro = static_cast<u32>(std::stoul(t));
    } else if (value(line, "Contador de Redu\xE7\xF5" "es Z:", &t)) {
      z.crz = static_cast<u32>(std::stoul(t));
    } else if (value(line, "TOTALIZADOR GERAL:", &t)) {
      z.grandTotal = Cents(t);
    } else if (value(line, "VENDA BRUTA DI\xC1RIA:", &t)) {
      z.gross = Cents(t);
    } else if (value(line, "Total Oper N\xE3o-Fiscais", &t)) {
      z.opnf = Cents(t);
    } else if (value(line, "FAB:", &t)) {
      // The foot line closes the reduction. Its first 20 characters after the label are the serial
      // number, the width that the compared records give it.
      z.serial = t.substr(0, 20);
      inside = false;
    }
  }
  return out;
}

// "DDMMYYYY" -> "YYYYMMDD", and -> "DDMMYY".
std::string YearFirst(const std::string& day) { return day.substr(4, 4) + day.substr(2, 2) + day.substr(0, 2); }
// "15032024" -> "150324". Both day helpers cut at fixed places and need the eight characters that
// SetUp asserts.
std::string ShortDay(const std::string& day) { return day.substr(0, 4) + day.substr(6, 2); }

std::vector<std::string> Split(const std::string& line, char separator) {
  // Empty fields are kept, so positions stay fixed: "|C405|x|" gives "", "C405", "x", "", with the
  // record name at index 1.
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t next = line.find(separator, at);
    out.push_back(line.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) return out;
    at = next + 1;
  }
}

long long Number(const std::string& line, std::size_t at, std::size_t width) {
  // Columns count from 0. Leading zeros are read as decimal ("000042" -> 42), and a line too short
  // or a column without digits throws, which fails the test.
  return std::stoll(line.substr(at, width));
}

class SampleAgreement : public testsupport::InTempDirTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    InTempDirTest::SetUp();
    // The library keeps state in module globals, so each test starts from a reset and prints the
    // report from its own copy of the dump.
    platform::ResetModuleState();
    dump_ = testsupport::CopySampleFile(dir_, TAVI_SAMPLES_BUILT, GetParam());
    ASSERT_EQ(TaviGeraTxtTotal(dump_.c_str(), dir_.File("report.txt").c_str()), 0);
    printed_ = PrintedReductions(ReadFileBytes(dir_.File("report.txt")));
    // The tests call front() and back() on this list, which is undefined on an empty one. A fatal
    // failure in SetUp keeps the test body from running.
    ASSERT_FALSE(printed_.empty());
    for (const PrintedZ& z : printed_) {
      ASSERT_EQ(z.day.size(), 8u) << "CRZ " << z.crz;
      ASSERT_EQ(z.serial.size(), 20u) << "CRZ " << z.crz;
    }
  }
  void TearDown() override {
    platform::ResetModuleState();
    InTempDirTest::TearDown();
  }

  std::string dump_;
  std::vector<PrintedZ> printed_;
};

TEST_P(SampleAgreement, TheSamplePrinterKeepsOneSerialNumberAndOneRestartCounter) {
  // A registered printer: its first reduction carries the restart of its
  // registration.
  EXPECT_EQ(printed_.front().cro, 1u);
  for (const PrintedZ& z : printed_) {
    EXPECT_EQ(z.serial, "TV000000000000000001");
    EXPECT_EQ(z.cro, 1u) << "CRZ " << z.crz;
  }
  // Numbering from 1 without a gap makes the last CRZ equal the count, so a reduction missed or
  // read twice by the report reader shows here.
  EXPECT_EQ(printed_.back().crz, printed_.size());
}

TEST_P(SampleAgreement, SintegraNamesThePrinterAndItsReductionsAsPrinted) {
  const PrintedZ& first = printed_.front();
  const std::string out = dir_.File("sintegra.txt");
  // The export takes one year and month, those of the first reduction (2024 and 3 for "15032024").
  // The count check below therefore needs all of a sample's reductions to fall in one month.
  ASSERT_EQ(TaviGeraSintegra(dump_.c_str(), out.c_str(), std::stoi(first.day.substr(4, 4)),
                             std::stoi(first.day.substr(2, 2)), "LOJA EXEMPLO", "RUA DAS FLORES", 42, "", "CENTRO",
                             "01234-567", "SAO PAULO", "(11) 5555-1234", "", "JOSE", 63),
            0);
  std::map<std::string, std::string> sixtyM;  // day -> record
  std::size_t sixtyA = 0;
  for (const std::string& r : Lines(ReadFileBytes(out))) {
    // Keyed by the YYYYMMDD at column 3. Two records of one day would collapse into one entry, and
    // the count would no longer match.
    if (r.rfind("60M", 0) == 0) sixtyM[r.substr(3, 8)] = r;
    if (r.rfind("60A", 0) == 0) {
      ++sixtyA;
      EXPECT_EQ(r.substr(11, 20), first.serial) << r;
    }
  }
  // Without this, an export with no 60A record would pass, as the serial check above would never
  // run.
  EXPECT_GT(sixtyA, 0u);
  EXPECT_EQ(sixtyM.size(), printed_.size());
  for (const PrintedZ& z : printed_) {
    SCOPED_TRACE("CRZ " + std::to_string(z.crz));
    const auto it = sixtyM.find(YearFirst(z.day));
    ASSERT_NE(it, sixtyM.end());
    const std::string& r = it->second;
    EXPECT_EQ(r.substr(11, 20), z.serial);
    EXPECT_EQ(Number(r, 48, 6), z.crz);
    EXPECT_EQ(Number(r, 54, 3), z.cro);
    // Amounts are zero-filled cents without separators, so they compare directly with what Cents
    // read from the report.
    EXPECT_EQ(Number(r, 57, 16), z.gross);
    EXPECT_EQ(Number(r, 73, 16), z.grandTotal);
  }
}

TEST_P(SampleAgreement, SpedHoldsEachReductionWithItsRestartCounterAndNonFiscalOperations) {
  const std::string out = dir_.File("sped.txt");
  ASSERT_EQ(TaviGeraSpedFiscalECF(dump_.c_str(), out.c_str(), ShortDay(printed_.front().day).c_str(),
                                  ShortDay(printed_.back().day).c_str(), 'T', "5102", "", "65", "300"),
            0);
  std::vector<std::string> c400;
  std::vector<std::vector<std::string>> c405;
  std::map<std::size_t, long long> opnf;  // index of the C405 -> its C420 OPNF
  for (const std::string& line : Lines(ReadFileBytes(out))) {
    const std::vector<std::string> f = Split(line, '|');
    if (f.size() < 3) continue;
    if (f[1] == "C400") c400.push_back(f[4]);
    if (f[1] == "C405") c405.push_back(f);
    // A C420 belongs to the C405 last seen above it. The empty test keeps size() - 1 from wrapping
    // round when no C405 has come yet.
    if (f[1] == "C420" && f[2] == "OPNF" && !c405.empty()) opnf[c405.size() - 1] = Cents(f[3]);
  }
  ASSERT_EQ(c400.size(), 1u);
  EXPECT_EQ(c400[0], printed_.front().serial);
  // Fatal, because the loop pairs records and printed reductions by position.
  ASSERT_EQ(c405.size(), printed_.size());
  bool anyOpnf = false;
  for (std::size_t i = 0; i < printed_.size(); ++i) {
    const PrintedZ& z = printed_[i];
    SCOPED_TRACE("CRZ " + std::to_string(z.crz));
    const std::vector<std::string>& f = c405[i];
    ASSERT_GE(f.size(), 8u);
    EXPECT_EQ(f[2], z.day);
    EXPECT_EQ(std::stoul(f[3]), z.cro);
    EXPECT_EQ(std::stoul(f[4]), z.crz);
    EXPECT_EQ(std::stoul(f[5]), z.coo);
    EXPECT_EQ(Cents(f[6]), z.grandTotal);
    EXPECT_EQ(Cents(f[7]), z.gross);
    if (z.opnf != 0) {
      anyOpnf = true;
      ASSERT_EQ(opnf.count(i), 1u);
      EXPECT_EQ(opnf.at(i), z.opnf);
    } else {
      // A zero total may be either left out or written as zero.
      EXPECT_EQ(opnf.count(i) == 0 || opnf.at(i) == 0, true);
    }
  }
  if (std::string(GetParam()) == "one-day.mfd") {
    // If the printed label stopped matching, every opnf would read as 0 and the loop could pass
    // without comparing a single amount; this sample is known to have one.
    EXPECT_TRUE(anyOpnf);  // its 150,00
  }
}

TEST_P(SampleAgreement, TheRegisterFileHoldsThePrintedReductions) {
  const std::string out = dir_.File("tipo-e.txt");
  const std::string start = ShortDay(printed_.front().day), end = ShortDay(printed_.back().day);
  ASSERT_EQ(TaviGeraRegistrosTipoE(dump_.c_str(), out.c_str(), start.c_str(), end.c_str(), "", "", "", "2", "", "",
                                   "", "", "", "", "", "", "", "", "", "", ""),
            0);
  std::map<std::string, std::vector<std::string>> records;
  for (const std::string& line : Lines(ReadFileBytes(out))) {
    if (line.size() >= 3) records[line.substr(0, 3)].push_back(line);
  }
  // operator[] makes an empty list for a missing record type, so its absence fails this check
  // instead of throwing.
  ASSERT_EQ(records["E01"].size(), 1u);
  EXPECT_EQ(records["E01"][0].substr(3, 20), printed_.front().serial);
  EXPECT_EQ(records["E01"][0].substr(71, 10), "01.01.01  ");
  std::map<long long, std::string> e12;  // CRZ -> record
  for (const std::string& r : records["E12"]) e12[Number(r, 46, 6)] = r;
  std::map<long long, long long> e13Opnf;  // CRZ -> OPNF
  for (const std::string& r : records["E13"]) {
    // The totalizer name is blank-padded to seven characters (columns 52 to 58), and its amount in
    // cents fills the 13 columns from 59.
    if (r.substr(52, 7) == "OPNF   ") e13Opnf[Number(r, 46, 6)] = Number(r, 59, 13);
  }
  ASSERT_EQ(e12.size(), printed_.size());
  for (const PrintedZ& z : printed_) {
    SCOPED_TRACE("CRZ " + std::to_string(z.crz));
    ASSERT_EQ(e12.count(z.crz), 1u);
    const std::string& r = e12.at(z.crz);
    EXPECT_EQ(r.substr(3, 20), z.serial);
    EXPECT_EQ(r.substr(44, 2), "01");  // the user of the registration
    EXPECT_EQ(Number(r, 52, 6), z.coo);
    EXPECT_EQ(Number(r, 58, 6), z.cro);
    EXPECT_EQ(r.substr(64, 8), YearFirst(z.day));
    EXPECT_EQ(Number(r, 86, 14), z.gross);
    const auto on = e13Opnf.find(z.crz);
    // A reduction without an OPNF record counts as zero non-fiscal operations.
    EXPECT_EQ(on == e13Opnf.end() ? 0 : on->second, z.opnf);
  }
}

TEST_P(SampleAgreement, TheFiscalMemoryReadingListsEveryPrintedReduction) {
  char last[8];
  // Gives the same six-digit form as the first number: CRZ 31 becomes "000031".
  std::snprintf(last, sizeof last, "00%04u", printed_.back().crz);
  const std::string out = dir_.File("lmf.txt");
  ASSERT_EQ(TaviRelatorioMFTxt(dump_.c_str(), out.c_str(), "I", "000001", last), 0);
  const std::vector<std::string> lines = Lines(ReadFileBytes(out));
  for (const PrintedZ& z : printed_) {
    SCOPED_TRACE("CRZ " + std::to_string(z.crz));
    char head[48];
    // The start of a reduction's line, such as "0001  001   000002          15/03/2024". The time
    // that follows is not compared, since PrintedZ does not hold it.
    std::snprintf(head, sizeof head, "%04u  %03u   %06u          %s/%s/%s", z.crz, z.cro, z.coo,
                  z.day.substr(0, 2).c_str(), z.day.substr(2, 2).c_str(), z.day.substr(4, 4).c_str());
    std::size_t i = 0;
    while (i < lines.size() && lines[i].rfind(head, 0) != 0) ++i;
    // Covers both a head that was not found (i is then the line count) and a listing that ends
    // before the two lines read next.
    ASSERT_LT(i + 2, lines.size()) << head;
    // The gross sale, then the totals (a full line of 48 columns goes on in
    // the next); ON is the non-fiscal operations.
    EXPECT_EQ(Cents(lines[i + 1]), z.gross);
    std::size_t k = i + 2;
    std::string totals = lines[k];
    while (lines[k].size() == 48 && k + 1 < lines.size()) totals += lines[++k];
    const std::size_t on = totals.find("ON=");
    // The piece runs from "ON=" to the next blank, or to the end if there is none; Cents skips the
    // letters and the sign, so "ON=150,00" gives 15000.
    EXPECT_EQ(on == std::string::npos ? 0 : Cents(totals.substr(on, totals.find(' ', on) - on)), z.opnf) << totals;
  }
}

// The text from the head of the fiscal-memory reading to its foot.
std::string Reading(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  std::string out;
  // Only the first reading is returned, foot included, and a text without the head gives an empty
  // string. Lines drops the CR, so live text and report file compare equal whatever their line
  // ends.
  bool inside = false;
  for (const std::string& line : lines) {
    if (line.find("LEITURA MEM\xD3RIA FISCAL") != std::string::npos) inside = true;
    if (!inside) continue;
    out += line + "\n";
    if (line.rfind("FAB:", 0) == 0) break;
  }
  return out;
}

class ScriptedReading : public testsupport::InTempDirTest {
 protected:
  void TearDown() override {
    platform::ResetModuleState();
    InTempDirTest::TearDown();
  }
};

TEST_F(ScriptedReading, ListsEveryReductionLiveAndReplayed) {
  // Three days, then the reading of reductions 1 to 3 on the fourth: the
  // live printer reads the fiscal memory it wrote, and so does the replay.
  std::vector<testsupport::ScriptCommand> commands;
  testsupport::ScriptError bad;
  // {d} is the number of the day in the block: day 3 sells 3 at 10.00 and pays "30.00", so each
  // receipt is paid exactly.
  ASSERT_TRUE(testsupport::ParseShopScript("day 15/03/2024\n"
                                           "days 3\n"
                                           "08:00:00 open\n"
                                           "08:00:10 sell 7891000100103 \"ARROZ\" 01 {d} 10.00\n"
                                           "08:00:15 subtotal\n"
                                           "08:00:17 total\n"
                                           "08:00:20 pay 01 {d}0.00\n"
                                           "08:00:30 close\n"
                                           "20:00:00 z\n"
                                           "end\n"
                                           "day 18/03/2024\n"
                                           "08:00:00 raw 0x08 000001000003I\n",
                                           &commands, &bad))
      << bad.Text();
  testsupport::ShopRunOptions options;
  options.keepDocuments = true;
  testsupport::ShopRunResult result;
  std::string error;
  const std::string dump = dir_.File("reading.mfd");
  ASSERT_TRUE(testsupport::RunShopScript(commands, dump, options, &result, &error)) << error;
  // A refused command would leave the days incomplete and the document numbers expected below
  // wrong.
  ASSERT_TRUE(result.refusals.empty());
  ASSERT_EQ(result.reductions, 3u);
  const std::string live = Reading(result.document);
  // Clears what the live run left in the module, so the replay has only the dump to draw on.
  platform::ResetModuleState();
  ASSERT_EQ(TaviGeraTxtTotal(dump.c_str(), dir_.File("reading.txt").c_str()), 0);
  const std::string replayed = Reading(ReadFileBytes(dir_.File("reading.txt")));
  // Two empty readings would compare equal.
  ASSERT_FALSE(live.empty());
  EXPECT_EQ(replayed, live);
  // Each day prints a receipt and then its Z, so the reductions take the even document numbers 2,
  // 4 and 6.
  const char* reductions[] = {"0001  001   000002          15/03/2024 20:00:00",
                              "0002  001   000004          16/03/2024 20:00:00",
                              "0003  001   000006          17/03/2024 20:00:00"};
  for (const char* z : reductions) EXPECT_NE(live.find(z), std::string::npos) << z;
  EXPECT_NE(live.find("Usu\xE1rio:0001    CRO:001     15/03/2024 08:00:00"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleAgreement, ::testing::Values("one-day.mfd", "month.mfd"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the file name cannot serve. Names must also be unique: a
                           // third sample needs its own case here, or it would be a second
                           // "Month".
                           const std::string name = i.param;
                           return name == "one-day.mfd" ? std::string("OneDay") : std::string("Month");
                         });

}  // namespace
