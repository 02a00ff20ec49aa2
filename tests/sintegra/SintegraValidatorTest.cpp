// The Sintegra files of the sample dumps read as a tax validator reads
// them, with a checker of its own written from the published record
// layouts (not from the writer's tables): every record 126 characters and
// CR LF, every field of a record at its columns, numeric fields digits
// only, dates real days inside the period, the record types in their order
// (10, 11, each 60M with its day's 60A/60D/60I, 60R, 75, 90), the rate
// fields one of the codes the layout allows, each day's 60A summing to its
// 60M gross sale, and the totals of record 90 equal to what the file holds.
// The checker is shown to catch each kind of fault on broken copies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixtures/TempDir.h"
#include "platform/ModuleState.h"
#include "sintegra/SintegraManager.h"
#include "tavidrel.h"

namespace {

using testsupport::ReadFileBytes;

// Kinds of a field: digits only, free text, a day YYYYMMDD, a month
// MMYYYY, a rate code, blanks only.
enum Kind { N, X, D, M, R, B };

// Columns count from zero, so the CNPJ at 2 starts in the third column. The name is quoted in the
// fault text, and the broken-copy cases search for some of these names, so renaming one here can
// break a case there.
struct Field {
  std::size_t at, width;
  Kind kind;
  const char* name;
};

// The published layouts, field by field; each covers all 126 columns.
const std::map<std::string, std::vector<Field>>& Layouts() {
  // Keyed by what TypeOf returns: three characters for the 60 records, two for the others. A type
  // without an entry here is reported as unknown, and a new one needs a place in the order list of
  // CheckSintegra too.
  static const std::map<std::string, std::vector<Field>> layouts = {
      {"10",
       {{0, 2, N, "tipo"},
        {2, 14, N, "CNPJ"},
        {16, 14, X, "IE"},
        {30, 35, X, "razao social"},
        {65, 30, X, "municipio"},
        {95, 2, X, "UF"},
        {97, 10, N, "fax"},
        {107, 8, D, "data inicial"},
        {115, 8, D, "data final"},
        {123, 1, X, "estrutura"},
        {124, 1, X, "natureza"},
        {125, 1, X, "finalidade"}}},
      {"11",
       {{0, 2, N, "tipo"},
        {2, 34, X, "logradouro"},
        {36, 5, N, "numero"},
        {41, 22, X, "complemento"},
        {63, 15, X, "bairro"},
        {78, 8, N, "CEP"},
        {86, 28, X, "contato"},
        {114, 12, N, "telefone"}}},
      {"60M",
       {{0, 3, X, "tipo"},
        {3, 8, D, "data"},
        {11, 20, X, "serie"},
        {31, 3, N, "numero do ECF"},
        {34, 2, X, "modelo"},
        {36, 6, N, "COO inicial"},
        {42, 6, N, "COO final"},
        {48, 6, N, "CRZ"},
        {54, 3, N, "CRO"},
        {57, 16, N, "venda bruta"},
        {73, 16, N, "totalizador geral"},
        {89, 37, B, "brancos"}}},
      {"60A",
       {{0, 3, X, "tipo"},
        {3, 8, D, "data"},
        {11, 20, X, "serie"},
        {31, 4, R, "aliquota"},
        {35, 12, N, "valor"},
        {47, 79, B, "brancos"}}},
      {"60D",
       {{0, 3, X, "tipo"},
        {3, 8, D, "data"},
        {11, 20, X, "serie"},
        {31, 14, X, "codigo"},
        {45, 13, N, "quantidade"},
        {58, 16, N, "valor"},
        {74, 16, N, "base de calculo"},
        {90, 4, R, "aliquota"},
        {94, 13, N, "ICMS"},
        {107, 19, B, "brancos"}}},
      {"60I",
       {{0, 3, X, "tipo"},
        {3, 8, D, "data"},
        {11, 20, X, "serie"},
        {31, 2, X, "modelo"},
        {33, 6, N, "COO"},
        {39, 3, N, "item"},
        {42, 14, X, "codigo"},
        {56, 13, N, "quantidade"},
        {69, 13, N, "valor"},
        {82, 12, N, "base de calculo"},
        {94, 4, R, "aliquota"},
        {98, 12, N, "ICMS"},
        {110, 16, B, "brancos"}}},
      {"60R",
       {{0, 3, X, "tipo"},
        {3, 6, M, "mes e ano"},
        {9, 14, X, "codigo"},
        {23, 13, N, "quantidade"},
        {36, 16, N, "valor"},
        {52, 16, N, "base de calculo"},
        {68, 4, R, "aliquota"},
        {72, 54, B, "brancos"}}},
      {"75",
       {{0, 2, N, "tipo"},
        {2, 8, D, "data inicial"},
        {10, 8, D, "data final"},
        {18, 14, X, "codigo"},
        {32, 8, X, "NCM"},
        {40, 53, X, "descricao"},
        {93, 6, X, "unidade"},
        {99, 5, N, "aliquota IPI"},
        {104, 4, N, "aliquota ICMS"},
        {108, 5, N, "reducao da base"},
        {113, 13, N, "base de ST"}}},
      // Record 90's pairs of type and total are read apart.
      {"90", {{0, 2, N, "tipo"}, {2, 14, N, "CNPJ"}, {16, 14, X, "IE"}, {125, 1, N, "numero de registros 90"}}},
  };
  return layouts;
}

// Blanks, signs and an empty text all fail, so text that passes can go to stoi or stoll. The cast
// is needed because isdigit is undefined for a negative char, which an accented letter may be.
bool Digits(const std::string& s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The month is tested before it indexes the table. 2024 divides by 4 and not by 100, so its
// February has 28 + 1 = 29 days and the 30th is refused.
bool RealDay(int year, int month, int day) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1970 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool ValidDay(const std::string& s) {
  // Expects eight characters, the width of each D field in the layouts. Digits runs first because
  // stoi throws on letters.
  return Digits(s) && RealDay(std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 2)), std::stoi(s.substr(6, 2)));
}

// A tax-rate code: four digits, or a situation letter or word left-aligned.
bool ValidRate(const std::string& s) {
  // The comparison is exact, padding included: "F   " passes, while "F" in another column or in
  // lower case does not.
  static const char* const words[] = {"F   ", "I   ", "N   ", "CANC", "DESC", "ISS "};
  if (Digits(s)) return true;
  for (const char* w : words) {
    if (s == w) return true;
  }
  return false;
}

std::string TypeOf(const std::string& r) { return r.compare(0, 2, "60") == 0 ? r.substr(0, 3) : r.substr(0, 2); }

// Throws on text that is not a number, so it is called only on records whose N fields have already
// passed. The widest field has 16 digits, which fits a long long.
long long Value(const std::string& r, std::size_t at, std::size_t width) { return std::stoll(r.substr(at, width)); }

// Every fault a validator would report, one text each; none for a sound file.
std::vector<std::string> CheckSintegra(const std::string& bytes) {
  // The work goes in three steps: cut the bytes into records, walk them once while carrying the
  // state of the period and the open day, then compare the totals gathered from record 90 with the
  // counts.
  std::vector<std::string> faults;
  // Takes an index from zero and prints it from one. The loop below recognises a record's own
  // faults by this "record N:" prefix, so the two must change together.
  auto fault = [&](std::size_t line, const std::string& what) {
    faults.push_back("record " + std::to_string(line + 1) + ": " + what);
  };
  std::vector<std::string> records;
  for (std::size_t at = 0; at < bytes.size();) {
    // Only the pair CR LF ends a record. If one CR is lost, two records run together into 126 + 1
    // + 126 = 253 characters, which shows up as a wrong length.
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      fault(records.size(), "no CR LF at the end");
      // The unterminated rest is still kept as a record, so its length and fields are checked as
      // well.
      records.push_back(bytes.substr(at));
      break;
    }
    records.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  // Leaves before anything below reads the first or the last record.
  if (records.empty()) return {"no records"};

  // The types in their order; a day's 60A, 60D and 60I after its 60M.
  static const std::vector<std::string> order = {"10", "11", "60M", "60R", "75", "90"};
  auto rank = [](const std::string& t) {
    // The daily details share the rank of 60M, so the days can follow one another as 60M, 60A,
    // 60I, 60M without counting as a step back. A detail before any 60M is caught by its date
    // instead, since no day is set yet.
    const std::string group = t == "60A" || t == "60D" || t == "60I" ? "60M" : t;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (order[i] == group) return static_cast<int>(i);
    }
    return -1;
  };
  std::map<std::string, long long> count;
  std::string periodStart, periodEnd, day;
  int lastRank = -1;
  // -1 means that no day is open or no reduction has been read; zero would not do, as it is a
  // possible figure.
  long long dayGross = -1, daySum = 0, lastCrz = -1, lastGrandTotal = 0;
  std::string grossDay;
  // Runs when the next 60M, a 60R, a 90 or the end of the file closes a day. Resetting dayGross to
  // -1 makes a repeated call harmless. The fault carries the number of the closing record, not
  // that of the 60M.
  auto closeDay = [&](std::size_t line) {
    if (dayGross >= 0 && daySum != dayGross) {
      fault(line, "60A of " + grossDay + " sum " + std::to_string(daySum) + ", 60M gross " + std::to_string(dayGross));
    }
    dayGross = -1;
    daySum = 0;
  };
  std::vector<std::pair<std::string, long long>> totals;
  long long ninetyCount = -1;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& r = records[i];
    // A record of the wrong length is left out of the counts by type but stays in records.size(),
    // so it can also upset its type's total in record 90.
    if (r.size() != 126) {
      fault(i, "length " + std::to_string(r.size()));
      continue;
    }
    const std::string t = TypeOf(r);
    const auto layout = Layouts().find(t);
    if (layout == Layouts().end()) {
      fault(i, "unknown type " + t);
      continue;
    }
    ++count[t];
    if (rank(t) < lastRank) fault(i, "type " + t + " out of order");
    // Keeps the highest rank seen. After a 75 (rank 4) that comes too early, each later 60R (rank
    // 3) is reported, not just the first.
    lastRank = std::max(lastRank, rank(t));
    if (i == 0 && t != "10") fault(i, "the file does not open with record 10");

    for (const Field& f : layout->second) {
      const std::string v = r.substr(f.at, f.width);
      bool ok = true;
      switch (f.kind) {
        case N: ok = Digits(v); break;
        case X: break;
        case D: ok = ValidDay(v); break;
        // The month comes first: "032024" gives year 2024 and month 3, tested with day 1 so that
        // only month and year matter.
        case M: ok = Digits(v) && RealDay(std::stoi(v.substr(2)), std::stoi(v.substr(0, 2)), 1); break;
        case R: ok = ValidRate(v); break;
        case B: ok = v == std::string(f.width, ' '); break;
      }
      if (!ok) fault(i, std::string(t) + " " + f.name + " \"" + v + "\"");
    }
    // A record with a fault so far skips the checks of meaning, because Value would throw on a
    // field that is not a number. A record out of order is skipped too. Looking at the last fault
    // is enough, since a record's faults are added together; the colon keeps record 1 apart from
    // record 11.
    if (!faults.empty() && faults.back().find("record " + std::to_string(i + 1) + ":") == 0) continue;

    if (t == "10") {
      periodStart = r.substr(107, 8);
      periodEnd = r.substr(115, 8);
      if (periodStart > periodEnd) fault(i, "period ends before it starts");
    }
    auto inPeriod = [&](const std::string& d) {
      // Dates written as YYYYMMDD sort as text in calendar order, so plain string comparison
      // works.
      if (d < periodStart || d > periodEnd) fault(i, t + " date " + d + " outside the period");
    };
    if (t == "60M") {
      // The day before must be judged before its gross sale is overwritten below.
      closeDay(i);
      day = r.substr(3, 8);
      inPeriod(day);
      if (Value(r, 36, 6) > Value(r, 42, 6)) fault(i, "60M first COO above its last");
      dayGross = Value(r, 57, 16);
      grossDay = day;
      // The grand total grows by each day's gross sale from one reduction
      // to the next.
      const long long crz = Value(r, 48, 6), grandTotal = Value(r, 73, 16);
      if (lastCrz >= 0 && crz <= lastCrz) fault(i, "60M CRZ " + std::to_string(crz) + " after " + std::to_string(lastCrz));
      // Compared only when the reductions are consecutive, as a gap leaves sales unseen. With a
      // grand total of 5000 at CRZ 7 and 6200 at CRZ 8, the second gross sale must be 1200.
      if (lastCrz >= 0 && crz == lastCrz + 1 && grandTotal - lastGrandTotal != dayGross) {
        fault(i, "60M grand total grows by " + std::to_string(grandTotal - lastGrandTotal) + ", the gross sale is " +
              std::to_string(dayGross));
      }
      lastCrz = crz;
      lastGrandTotal = grandTotal;
    } else if (t == "60A" || t == "60D" || t == "60I") {
      // The date of the 60M has been held to the period, so its details need only match that day.
      if (r.substr(3, 8) != day) fault(i, t + " dated " + r.substr(3, 8) + " under the 60M of " + day);
      if (t == "60A") daySum += Value(r, 35, 12);
    } else if (t == "60R") {
      closeDay(i);
      // Turns the start of the period into MMYYYY: "20240301" gives "03" + "2024".
      if (r.substr(3, 6) != periodStart.substr(4, 2) + periodStart.substr(0, 4)) fault(i, "60R month outside the period");
    } else if (t == "75") {
      if (r.substr(2, 8) != periodStart || r.substr(10, 8) != periodEnd) fault(i, "75 period differs from record 10");
    } else if (t == "90") {
      closeDay(i);
      // The 28 characters are CNPJ and IE together, which sit at the same columns in records 10
      // and 90.
      if (r.substr(2, 28) != records[0].substr(2, 28)) fault(i, "90 CNPJ/IE differ from record 10");
      const long long n = Value(r, 125, 1);
      if (ninetyCount >= 0 && n != ninetyCount) fault(i, "90 records disagree on their number");
      ninetyCount = n;
      // Pairs of type (2) and total (8) from column 30 up to the blanks.
      for (std::size_t at = 30; at + 10 <= 125 && r[at] != ' '; at += 10) {
        // "7500000012" reads as type 75 with 12 records. Pairs start at columns 30 to 110, nine at
        // most in one record.
        const std::string type = r.substr(at, 2), total = r.substr(at + 2, 8);
        if (!Digits(type) || !Digits(total)) {
          fault(i, "90 pair \"" + r.substr(at, 10) + "\"");
          break;
        }
        totals.emplace_back(type, std::stoll(total));
      }
    }
  }
  // Settles the last day when neither a 60R nor a 90 has closed it.
  closeDay(records.size());

  // Record 90: its number, and each total against the records of the file.
  if (count["10"] != 1 || count["11"] != 1) faults.push_back("records 10 and 11 are not once each");
  // With no record 90 read, ninetyCount is still -1 and differs from the zero held, so the absence
  // is reported here too.
  if (count["90"] != ninetyCount) {
    faults.push_back("records 90 say " + std::to_string(ninetyCount) + " of them, the file holds " +
                     std::to_string(count["90"]));
  }
  // Record 90 gives one total for type 60, so the five subtypes are added up.
  long long sixty = 0;
  for (const auto& [t, n] : count) {
    if (t.compare(0, 2, "60") == 0) sixty += n;
  }
  bool total99 = false;
  for (const auto& [type, total] : totals) {
    long long held = -1;
    if (type == "99") {
      // Type 99 stands for the whole file, records 90 included.
      held = static_cast<long long>(records.size());
      total99 = true;
    } else if (type == "60") {
      held = sixty;
    } else {
      held = count[type];
    }
    if (held != total) {
      faults.push_back("record 90 totals " + std::to_string(total) + " of type " + type + ", the file holds " +
                       std::to_string(held));
    }
  }
  if (!total99) faults.push_back("record 90 has no total of the file (type 99)");
  if (TypeOf(records.back()) != "90") faults.push_back("the file does not end with record 90");
  return faults;
}

std::string Join(const std::vector<std::string>& faults) {
  std::string out;
  // An empty result means no faults. The limit of 20 also bounds what the broken-copy test can
  // find, as it searches this text.
  for (std::size_t i = 0; i < faults.size() && i < 20; ++i) out += faults[i] + "\n";
  return out;
}

class SintegraValidator : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetModuleState();
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    // The working directory belongs to the whole process, so TearDown has to restore it, which it
    // does before dir_ is destroyed.
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
  }
  void TearDown() override {
    platform::ResetModuleState();
    ASSERT_EQ(chdir(previous_), 0);
  }
  // The file of a copy of a built sample (a mapped dump is locked).
  std::string FileOf(const std::string& sample, int year, int month) {
    const std::string copy = dir_.File(sample);
    testsupport::WriteFileBytes(copy, ReadFileBytes(std::string(TAVI_SAMPLES_BUILT) + "/" + sample));
    const std::string out = dir_.File(sample + ".txt");
    // EXPECT rather than ASSERT, because an ASSERT can only return from a function without a
    // result.
    EXPECT_EQ(TaviGeraSintegra(copy.c_str(), out.c_str(), year, month, "LOJA EXEMPLO", "RUA DAS FLORES", 42, "",
                               "CENTRO", "01234-567", "SAO PAULO", "(11) 5555-1234", "", "JOSE", 63),
              0);
    return ReadFileBytes(out);
  }

  testsupport::TempDir dir_;
  char previous_[4096] = {};
};

TEST_F(SintegraValidator, TheSampleFilesPassEveryCheck) {
  for (const char* sample : {"one-day.mfd", "month.mfd"}) {
    SCOPED_TRACE(sample);
    const std::string file = FileOf(sample, 2024, 3);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Join(CheckSintegra(file)), "");
  }
}

// Each kind of fault, made in a copy of a sound file, is found.
TEST_F(SintegraValidator, TheCheckerFindsEachKindOfFault) {
  const std::string good = FileOf("month.mfd", 2024, 3);
  ASSERT_EQ(Join(CheckSintegra(good)), "");
  // 126 characters and CR LF make 128 bytes, so record i starts at i * 128. This holds only
  // because the file has just passed every check.
  const std::size_t lines = good.size() / 128;  // the month: thirty 60M
  ASSERT_GE(lines, 6u);
  // Gives the offset of the first record of a type, searched in the sound file. Each case must
  // therefore use it before its own change moves the bytes.
  auto recordOf = [&](const std::string& type) -> std::size_t {
    for (std::size_t i = 0; i < lines; ++i) {
      if (TypeOf(good.substr(i * 128, 126)) == type) return i * 128;
    }
    ADD_FAILURE() << "no record " << type;
    return 0;
  };
  struct Case {
    const char* what;
    std::function<void(std::string&)> breakIt;
    const char* expected;
  };
  // Offsets add a column to the start of a record: 60M + 72 is the last digit of the gross sale
  // (57 + 16 - 1). The expected text need only appear among the faults, as one change may cause
  // several.
  const Case cases[] = {
      {"a record one short", [&](std::string& f) { f.erase(recordOf("11") + 50, 1); }, "length 125"},
      {"a lone LF", [&](std::string& f) { f.erase(recordOf("75") + 126, 1); }, "length"},
      {"no CR LF at the end", [&](std::string& f) { f.resize(f.size() - 2); }, "no CR LF"},
      {"a letter in a number", [&](std::string& f) { f[recordOf("60M") + 60] = 'O'; }, "venda bruta"},
      {"February 30", [&](std::string& f) { f.replace(recordOf("60M") + 7, 4, "0230"); }, "60M data"},
      {"a rate code not in the layout", [&](std::string& f) { f.replace(recordOf("60A") + 31, 4, "XX  "); },
       "aliquota"},
      {"text in the blanks", [&](std::string& f) { f[recordOf("60M") + 100] = 'X'; }, "brancos"},
      {"75 before 60R", [&](std::string& f) {
         const std::size_t r = recordOf("60R"), s = recordOf("75");
         const std::string a = f.substr(r, 128), b = f.substr(s, 128);
         // Both pieces are 128 bytes long, so the swap moves no other record.
         f.replace(r, 128, b);
         f.replace(s, 128, a);
       }, "out of order"},
      {"a 60M gross that its 60A do not make up",
       [&](std::string& f) { f[recordOf("60M") + 72] = f[recordOf("60M") + 72] == '9' ? '8' : '9'; }, "60A of"},
      {"a grand total that does not grow by the gross sale", [&](std::string& f) {
         // The search starts at the first 60M itself, past the CR LF before it, so the match is
         // the second one; adding 2 steps over the CR LF.
         const std::size_t second = f.find("\r\n60M", recordOf("60M")) + 2;
         // Column 88 ends the grand total. The new character differs but is still a digit, so the
         // field check passes and the growth check is reached.
         f[second + 88] = f[second + 88] == '9' ? '8' : '9';
       }, "grand total grows"},
      {"a record more than record 90 counts",
       [&](std::string& f) { f.insert(recordOf("75"), f.substr(recordOf("75"), 128)); }, "of type 75"},
      {"a wrong file total", [&](std::string& f) { f.replace(f.size() - 128 + 32, 8, "00000001"); }, "type 99"},
      {"a day outside the period", [&](std::string& f) { f.replace(recordOf("60M") + 3, 8, "20240401"); },
       "outside the period"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that a fault from one cannot satisfy another.
    std::string broken = good;
    c.breakIt(broken);
    const std::string found = Join(CheckSintegra(broken));
    EXPECT_NE(found.find(c.expected), std::string::npos) << c.what << ":\n" << found;
  }
}

}  // namespace
