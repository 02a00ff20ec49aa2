// The register files (records E01 to E21) of the sample dumps read as a
// tax validator reads them, with a checker of its own written from the
// published record layouts (not from the record builder's tables): each
// record of its layout's length in the fixed-column version, CR LF after
// every line, the records in their order, numeric fields digits only,
// dates and times real or blank, every record of the same printer as E01,
// the reductions and documents inside E01's range of CRZ and dates, each
// receipt's items numbered from 001 and every item, entry and payment
// belonging to a document of the file. The version of appended fields is
// read for its order and counts, which must be those of the fixed file.
// The checker is shown to catch each kind of fault on broken copies.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixtures/TempDir.h"
#include "platform/ModuleState.h"
#include "support/ScopedCurrentDir.h"
#include "tavidrel.h"

namespace {

using testsupport::ReadFileBytes;

// Field kinds: text, digits, a day YYYYMMDD or blanks, a time hhmmss or blanks.
enum Kind { X, N, D, H };

struct Field {
  std::size_t width;
  Kind kind;
};

// The published layouts, field by field from field 1; the fields follow
// each other without gaps.
const std::map<std::string, std::vector<Field>>& Layouts() {
  static const std::map<std::string, std::vector<Field>> layouts = [] {
    const std::vector<Field> head = {{3, X}, {20, X}, {1, X}, {20, X}};
    auto with = [&](std::vector<Field> rest) {
      std::vector<Field> all = head;
      all.insert(all.end(), rest.begin(), rest.end());
      return all;
    };
    const std::vector<Field> e14 = with({{2, N}, {6, N}, {6, N}, {8, D}, {14, N}, {13, N}, {1, X}, {13, N}, {1, X},
                                         {14, N}, {1, X}, {13, N}, {1, X}, {40, X}, {14, N}});
    const std::vector<Field> e17 = with({{2, N}, {6, N}, {15, X}, {13, N}});
    std::vector<Field> e11 = with({});
    for (int i = 0; i < 10; ++i) e11.push_back({6, N});
    e11.insert(e11.end(), {{18, N}, {8, D}, {6, H}});
    return std::map<std::string, std::vector<Field>>{
        {"E01",
         {{3, X}, {20, X}, {1, X}, {7, X}, {20, X}, {20, X}, {10, X}, {8, D}, {6, H}, {3, N}, {14, N}, {3, X}, {6, N},
          {6, N}, {8, D}, {8, D}, {8, X}, {15, X}}},
        {"E02", with({{14, N}, {14, X}, {40, X}, {120, X}, {8, D}, {6, H}, {6, N}, {18, N}, {2, N}})},
        {"E03", with({{2, N}, {8, D}, {6, H}, {14, N}, {14, X}, {18, N}})},
        {"E04", with({{2, N}, {8, D}, {6, H}, {14, N}, {14, X}, {6, N}, {18, N}})},
        {"E05", with({{14, N}, {8, D}, {6, H}, {10, X}})},
        {"E06", with({{14, N}, {8, D}, {6, H}, {4, X}})},
        {"E07", with({{10, X}, {8, D}})},
        {"E08", with({{14, N}, {20, X}})},
        {"E09", with({{6, N}, {8, D}, {6, H}, {1, X}})},
        {"E10", with({{6, N}, {8, D}, {6, N}, {6, N}, {14, N}})},
        {"E11", e11},
        {"E12", with({{2, N}, {6, N}, {6, N}, {6, N}, {8, D}, {8, D}, {6, H}, {14, N}, {1, X}})},
        {"E13", with({{2, N}, {6, N}, {7, X}, {13, N}})},
        {"E14", e14},
        {"E15", with({{2, N}, {6, N}, {6, N}, {3, N}, {14, X}, {100, X}, {7, N}, {3, X}, {8, N}, {8, N}, {8, N},
                      {14, N}, {7, X}, {1, X}, {7, N}, {13, N}, {13, N}, {1, X}, {1, N}, {1, N}})},
        {"E16", with({{2, N}, {6, N}, {6, N}, {6, N}, {4, N}, {6, N}, {2, X}, {8, D}, {6, H}})},
        {"E17", e17},
        {"E18", e17},
        {"E19", e14},
        {"E20", with({{2, N}, {6, N}, {6, N}, {3, N}, {15, X}, {13, N}, {13, N}, {13, N}, {13, N}, {1, X}, {13, N}})},
        {"E21", with({{2, N}, {6, N}, {6, N}, {6, N}, {15, X}, {13, N}, {1, X}, {13, N}})},
    };
  }();
  return layouts;
}

// The columns of field n (from 1) of a record.
std::pair<std::size_t, std::size_t> Columns(const std::string& record, std::size_t n) {
  std::size_t at = 0;
  const std::vector<Field>& fields = Layouts().at(record);
  for (std::size_t k = 0; k + 1 < n; ++k) at += fields[k].width;
  return {at, fields[n - 1].width};
}

std::string FieldOf(const std::string& line, std::size_t n) {
  const auto [at, width] = Columns(line.substr(0, 3), n);
  return line.substr(at, width);
}

bool Digits(const std::string& s) {
  for (const char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return !s.empty();
}

bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

bool RealDay(const std::string& s) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (!Digits(s)) return false;
  const int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(4, 2)), d = std::stoi(s.substr(6, 2));
  if (y < 1970 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

bool RealTime(const std::string& s) {
  return Digits(s) && std::stoi(s.substr(0, 2)) < 24 && std::stoi(s.substr(2, 2)) < 60 && std::stoi(s.substr(4, 2)) < 60;
}

std::vector<std::string> Lines(const std::string& bytes, std::vector<std::string>* faults) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      faults->push_back("line " + std::to_string(lines.size() + 1) + ": no CR LF at the end");
      lines.push_back(bytes.substr(at));
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    if (lines.back().find_first_of("\r\n") != std::string::npos) {
      faults->push_back("line " + std::to_string(lines.size()) + ": a CR or LF inside");
    }
    at = end + 2;
  }
  return lines;
}

// Every fault a validator would report in a fixed-column file; none for a
// sound one.
std::vector<std::string> CheckRegisterFile(const std::string& bytes) {
  std::vector<std::string> faults;
  const std::vector<std::string> lines = Lines(bytes, &faults);
  if (lines.empty() || lines[0].compare(0, 3, "E01") != 0) return {"the file does not open with E01"};

  std::string last = "E00";
  std::string e01;
  std::set<std::string> receiptCoos, nonFiscalCoos;
  std::string itemCoo, entryCoo;
  int itemNumber = 0, entryNumber = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    auto fault = [&](const std::string& what) { faults.push_back("line " + std::to_string(i + 1) + ": " + what); };
    const std::string name = line.substr(0, 3);
    const auto layout = Layouts().find(name);
    if (layout == Layouts().end()) {
      fault("unknown record " + name);
      continue;
    }
    if (name < last) fault(name + " after " + last);
    if (name == "E01" && i != 0) fault("a second E01");
    last = name;
    std::size_t length = 0;
    for (const Field& f : layout->second) length += f.width;
    if (line.size() != length) {
      fault(name + " of " + std::to_string(line.size()) + " characters, its layout " + std::to_string(length));
      continue;
    }
    bool sound = true;
    std::size_t at = 0;
    for (std::size_t k = 0; k < layout->second.size(); ++k) {
      const Field& f = layout->second[k];
      const std::string v = line.substr(at, f.width);
      at += f.width;
      const bool ok = f.kind == N   ? Digits(v)
                      : f.kind == D ? RealDay(v) || Blank(v)
                      : f.kind == H ? RealTime(v) || Blank(v)
                                    : true;
      if (!ok) {
        fault(name + " field " + std::to_string(k + 1) + " \"" + v + "\"");
        sound = false;
      }
    }
    if (!sound) continue;

    if (name == "E01") {
      e01 = line;
      static const std::set<std::string> kinds = {"MF ", "MFD", "TDM", "RZ ", "RFD"};
      if (kinds.count(FieldOf(line, 12)) == 0) fault("E01 kind of file \"" + FieldOf(line, 12) + "\"");
      // A file of the fiscal memory alone ("MF ") names as its last CRZ the
      // reduction after its period, zeros when there is none: its range
      // is read as first <= CRZ < last.
      const bool memoryOnly = FieldOf(line, 12) == "MF ";
      if (FieldOf(line, 13) > FieldOf(line, 14) && !(memoryOnly && FieldOf(line, 14) == "000000")) {
        fault("E01 first CRZ above the last");
      }
      if (!Blank(FieldOf(line, 15)) && FieldOf(line, 15) > FieldOf(line, 16)) fault("E01 first date after the last");
      continue;
    }
    // Every record of the printer that E01 names.
    if (FieldOf(line, 2) != FieldOf(e01, 2) || FieldOf(line, 3) != FieldOf(e01, 3)) {
      fault(name + " of another printer");
    }
    const std::string model = FieldOf(line, 4);
    std::string unnamed = FieldOf(e01, 6);
    for (char& c : unnamed) c = c == ' ' ? '?' : c;
    if (model != FieldOf(e01, 6) && !(name == "E15" && model == unnamed)) fault(name + " of model \"" + model + "\"");

    auto insideDates = [&](const std::string& day) {
      if (!Blank(FieldOf(e01, 15)) && (day < FieldOf(e01, 15) || day > FieldOf(e01, 16))) {
        fault(name + " dated " + day + " outside E01's " + FieldOf(e01, 15) + "-" + FieldOf(e01, 16));
      }
    };
    if (name == "E12" && FieldOf(line, 6) != "000000") {
      const std::string crz = FieldOf(line, 6), first = FieldOf(e01, 13), lastCrz = FieldOf(e01, 14);
      const bool above = FieldOf(e01, 12) == "MF " ? lastCrz != "000000" && crz >= lastCrz : crz > lastCrz;
      if (crz < first || above) {
        fault("E12 of CRZ " + FieldOf(line, 6) + " outside E01's " + FieldOf(e01, 13) + "-" + FieldOf(e01, 14));
      }
      insideDates(FieldOf(line, 9));
    } else if ((name == "E14" || name == "E19") && FieldOf(line, 7) != "000000") {
      insideDates(FieldOf(line, 8));
      (name == "E14" ? receiptCoos : nonFiscalCoos).insert(FieldOf(line, name == "E14" ? 7 : 6));
    } else if (name == "E15" && FieldOf(line, 6) != "000000") {
      // Items numbered from 001 within their receipt.
      if (FieldOf(line, 6) != itemCoo) itemNumber = 0;
      itemCoo = FieldOf(line, 6);
      if (std::stoi(FieldOf(line, 8)) != ++itemNumber) fault("E15 item " + FieldOf(line, 8) + " out of sequence");
      if (receiptCoos.count(itemCoo) == 0) fault("E15 of COO " + itemCoo + " without its E14");
    } else if (name == "E20" && FieldOf(line, 6) != "000000") {
      if (FieldOf(line, 6) != entryCoo) entryNumber = 0;
      entryCoo = FieldOf(line, 6);
      if (std::stoi(FieldOf(line, 8)) != ++entryNumber) fault("E20 entry " + FieldOf(line, 8) + " out of sequence");
      if (nonFiscalCoos.count(entryCoo) == 0) fault("E20 of COO " + entryCoo + " without its E19");
    } else if (name == "E21" && FieldOf(line, 6) != "000000") {
      const std::string coo = FieldOf(line, 6);
      if (receiptCoos.count(coo) == 0 && nonFiscalCoos.count(coo) == 0) fault("E21 of COO " + coo + " without its document");
    }
  }
  return faults;
}

// In the version of appended fields the counters (COO, CCF, GNF, GRG and
// the like) take nine digits instead of six: a record is its fixed length
// plus three for each of them.
std::vector<std::string> CheckAppendedLengths(const std::string& bytes) {
  static const std::map<std::string, std::size_t> counters = {{"E10", 2}, {"E11", 5}, {"E12", 1}, {"E14", 2},
                                                              {"E15", 2}, {"E16", 3}, {"E19", 2}, {"E20", 2},
                                                              {"E21", 3}};
  std::vector<std::string> faults;
  const std::vector<std::string> lines = Lines(bytes, &faults);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string name = lines[i].substr(0, 3);
    if (Layouts().count(name) == 0) continue;
    std::size_t length = 0;
    for (const Field& f : Layouts().at(name)) length += f.width;
    const auto it = counters.find(name);
    length += it != counters.end() ? 3 * it->second : 0;
    if (lines[i].size() != length) {
      faults.push_back("line " + std::to_string(i + 1) + ": " + name + " of " + std::to_string(lines[i].size()) +
                       " characters, its layout " + std::to_string(length));
    }
  }
  if (!lines.empty() && lines[0].size() >= 166 && lines[0].substr(151, 15) != "AC1704 02.00.00") {
    faults.push_back("E01 names layout \"" + lines[0].substr(151, 15) + "\"");
  }
  return faults;
}

// The records of a file by name, in order.
std::vector<std::string> Names(const std::string& bytes) {
  std::vector<std::string> faults, names;
  for (const std::string& line : Lines(bytes, &faults)) names.push_back(line.substr(0, 3));
  return names;
}

std::string Join(const std::vector<std::string>& faults) {
  std::string out;
  for (std::size_t i = 0; i < faults.size() && i < 20; ++i) out += faults[i] + "\n";
  return out;
}

using TipoEExport = int (*)(const char*, const char*, const char*, const char*, const char*, const char*,
                            const char*, const char*, const char*, const char*, const char*, const char*,
                            const char*, const char*, const char*, const char*, const char*, const char*,
                            const char*, const char*, const char*);

class RegFileValidator : public testsupport::InTempDirTest {
 protected:
  void TearDown() override {
    InTempDirTest::TearDown();
    platform::ResetModuleState();
  }
  std::string Copy(const std::string& sample) {
    const std::string copy = dir_.File(sample);
    testsupport::WriteFileBytes(copy, ReadFileBytes(std::string(TAVI_SAMPLES_BUILT) + "/" + sample));
    return copy;
  }
  std::string FileOf(TipoEExport fn, const std::string& dump, const char* start, const char* end, const char* group) {
    const std::string out = dir_.File("out.txt");
    EXPECT_EQ(fn(dump.c_str(), out.c_str(), start, end, "", "", "", group, "", "", "", "", "", "", "", "", "", "", "",
                 "", ""),
              0);
    return ReadFileBytes(out);
  }
};

TEST_F(RegFileValidator, TheSampleFilesPassEveryCheckInBothVersionsAndForms) {
  const std::string day = Copy("one-day.mfd"), month = Copy("month.mfd");
  struct Case {
    const std::string* dump;
    const char *start, *end, *group;
  } cases[] = {
      {&day, "150324", "150324", "1"}, {&day, "150324", "150324", "2"}, {&day, "150324", "150324", "0"},
      {&day, "150324", "150324", "3"}, {&day, "010424", "300424", "1"},  // no reduction in the period
      {&month, "010324", "300324", "1"}, {&month, "100324", "110324", "2"}, {&month, "100324", "110324", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + "-" + c.end + " group " + c.group);
    const std::string fixed = FileOf(TaviGeraRegistrosTipoE, *c.dump, c.start, c.end, c.group);
    ASSERT_FALSE(fixed.empty());
    EXPECT_EQ(Join(CheckRegisterFile(fixed)), "");
    EXPECT_EQ(Join(CheckRegisterFile(FileOf(TaviGeraRegistrosTipoE_CAT52, *c.dump, c.start, c.end, c.group))), "");
    // The appended version holds the same records in the same order.
    const std::string appended = FileOf(TaviGeraRegistrosTipoE_V2, *c.dump, c.start, c.end, c.group);
    EXPECT_EQ(Join(CheckAppendedLengths(appended)), "");
    EXPECT_EQ(Names(appended), Names(fixed));
    EXPECT_EQ(FieldOf(fixed.substr(0, 166), 18), "AC1704 01.00.00");
  }
}

// Each kind of fault, made in a copy of a sound file, is found.
TEST_F(RegFileValidator, TheCheckerFindsEachKindOfFault) {
  const std::string good = FileOf(TaviGeraRegistrosTipoE, Copy("one-day.mfd"), "150324", "150324", "2");
  ASSERT_EQ(Join(CheckRegisterFile(good)), "");
  auto lineOf = [&](const std::string& name) -> std::size_t {
    const std::size_t at = good.find("\n" + name);
    if (at == std::string::npos) ADD_FAILURE() << "no record " << name;
    return at + 1;
  };
  auto setField = [&](const std::string& name, std::size_t n, const std::string& value) {
    return [=](std::string& f) { f.replace(lineOf(name) + Columns(name, n).first, value.size(), value); };
  };
  struct Case {
    const char* what;
    std::function<void(std::string&)> breakIt;
    const char* expected;
  };
  const Case cases[] = {
      {"a record one short", [&](std::string& f) { f.erase(lineOf("E14") + 60, 1); }, "E14 of 190 characters"},
      {"a lone LF", [&](std::string& f) { f.erase(lineOf("E15") - 2, 1); }, "a CR or LF inside"},
      {"no CR LF at the end", [&](std::string& f) { f.resize(f.size() - 2); }, "no CR LF"},
      {"a blank in a number", setField("E14", 14, " "), "E14 field 14"},
      {"a date of February 30", setField("E14", 8, "20240230"), "E14 field 8"},
      {"an hour 24", setField("E12", 11, "240000"), "E12 field 11"},
      {"records out of order", [&](std::string& f) {
         const std::size_t a = lineOf("E12"), b = lineOf("E14");
         const std::string line = f.substr(b, f.find("\r\n", b) + 2 - b);
         f.erase(b, line.size());
         f.insert(a, line);
       }, "E12 after E14"},
      {"another printer", setField("E21", 2, "X"), "E21 of another printer"},
      {"a reduction outside E01's CRZ", setField("E12", 6, "000009"), "outside E01's"},
      {"a receipt outside E01's dates", setField("E14", 8, "20240316"), "outside E01's"},
      {"an item numbered twice", setField("E15", 8, "002"), "out of sequence"},
      {"a payment of no document", setField("E21", 6, "999999"), "without its document"},
  };
  for (const Case& c : cases) {
    std::string broken = good;
    c.breakIt(broken);
    const std::string found = Join(CheckRegisterFile(broken));
    EXPECT_NE(found.find(c.expected), std::string::npos) << c.what << ":\n" << found;
  }
  // A counter of the appended version one digit short.
  std::string appended = FileOf(TaviGeraRegistrosTipoE_V2, dir_.File("one-day.mfd"), "150324", "150324", "2");
  ASSERT_EQ(Join(CheckAppendedLengths(appended)), "");
  appended.erase(appended.find("\nE14") + 1 + 50, 1);
  EXPECT_NE(Join(CheckAppendedLengths(appended)).find("E14 of 196 characters"), std::string::npos);
}

}  // namespace
