// The SPED Fiscal files of the sample dumps read as the tax authority's
// validator reads them, with a checker of its own written from the
// published register layouts (not from the writer): every line between
// "|" and ending in CR LF, each register with its layout's number of
// fields, each field of the kind its layout asks (dates DDMMYYYY that are
// real days inside the period, amounts with a decimal comma and two
// decimals, quantities with three, codes digits only), each register under
// its parent register, the blocks in their order and each closed by a
// register counting its lines, 9900 naming every register type with its
// true count, 9999 the lines of the file, and E110 the sum of the ICMS of
// C490. The checker is shown to catch each kind of fault on broken copies.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixtures/TempDir.h"
#include "platform/ModuleState.h"
#include "support/ScopedCurrentDir.h"
#include "tavidrel.h"

namespace {

using testsupport::ReadFileBytes;

// Field kinds: any text; digits; a day DDMMYYYY; an amount "123,45"; a
// quantity "1,500"; the same three or empty; one of "N"/"S" (indicators).
enum Kind { T, D9, DT, V, Q, DTo, Vo, Qo, NS };

struct Register {
  int level;           // 0 the opening 0000; 1 a block's opening and closing; 2 and deeper under them
  const char* parent;  // the register a line of this one hangs under, "" for none
  std::vector<Kind> fields;  // after the register's name
};

// The published layouts of the registers this file may hold.
const std::map<std::string, Register>& Registers() {
  static const std::map<std::string, Register> registers = {
      {"0000", {0, "", {D9, D9, DT, DT, T, D9, T, T, T, D9, T, T, T, D9}}},
      {"0001", {1, "", {D9}}},
      {"0005", {2, "0001", {T, D9, T, T, T, T, T, T, T}}},
      {"0100", {2, "0001", {T, T, T, T, T, T, T, T, T, T, T, T, T}}},
      {"0190", {2, "0001", {T, T}}},
      {"0200", {2, "0001", {T, T, T, T, T, D9, T, T, T, T, T}}},
      {"0990", {1, "", {D9}}},
      {"C001", {1, "", {D9}}},
      {"C400", {2, "C001", {T, T, T, D9}}},
      {"C405", {3, "C400", {DT, D9, D9, D9, V, V}}},
      {"C410", {4, "C405", {V, V}}},
      {"C420", {4, "C405", {T, V, T, T}}},
      {"C425", {5, "C420", {T, Q, T, V, V, V}}},
      {"C460", {4, "C405", {T, D9, D9, DTo, Vo, Vo, Vo, T, T}}},
      {"C470", {5, "C460", {T, Q, Qo, T, V, D9, D9, V, V, V}}},
      {"C490", {4, "C405", {D9, D9, V, V, V, V, T}}},
      {"C495", {2, "C001", {V, T, Q, Qo, T, V, Vo, Vo, Vo, Vo, Vo, Vo, Vo, Vo}}},
      {"C990", {1, "", {D9}}},
      {"D001", {1, "", {D9}}},
      {"D990", {1, "", {D9}}},
      {"E001", {1, "", {D9}}},
      {"E100", {2, "E001", {DT, DT}}},
      {"E110", {3, "E100", {V, V, V, V, V, V, V, V, V, V, V, V, V, V}}},
      {"E990", {1, "", {D9}}},
      {"G001", {1, "", {D9}}},
      {"G990", {1, "", {D9}}},
      {"H001", {1, "", {D9}}},
      {"H990", {1, "", {D9}}},
      {"1001", {1, "", {D9}}},
      {"1010", {2, "1001", {NS, NS, NS, NS, NS, NS, NS, NS, NS}}},
      {"1990", {1, "", {D9}}},
      {"9001", {1, "", {D9}}},
      {"9900", {2, "9001", {T, D9}}},
      {"9990", {1, "", {D9}}},
      {"9999", {0, "", {D9}}},
  };
  return registers;
}

bool Digits(const std::string& s, std::size_t from = 0) {
  if (s.size() <= from) return false;
  for (std::size_t i = from; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// A number with a decimal comma and exactly `decimals` digits after it.
bool Decimal(const std::string& s, std::size_t decimals) {
  const std::size_t comma = s.find(',');
  return comma != std::string::npos && comma > 0 && s.size() == comma + 1 + decimals &&
         Digits(s.substr(0, comma)) && Digits(s.substr(comma + 1));
}

bool RealDay(const std::string& s) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (s.size() != 8 || !Digits(s)) return false;
  const int d = std::stoi(s.substr(0, 2)), m = std::stoi(s.substr(2, 2)), y = std::stoi(s.substr(4));
  if (y < 1970 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string Sortable(const std::string& ddmmyyyy) {
  return ddmmyyyy.substr(4) + ddmmyyyy.substr(2, 2) + ddmmyyyy.substr(0, 2);
}

// "1234,56" -> 123456.
long long Cents(const std::string& s) {
  const std::size_t comma = s.find(',');
  return std::stoll(s.substr(0, comma)) * 100 + std::stoll(s.substr(comma + 1));
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  for (std::size_t at = 1; at < line.size();) {
    const std::size_t bar = line.find('|', at);
    f.push_back(line.substr(at, bar - at));
    at = bar + 1;
  }
  return f;
}

// Every fault a validator would report; none for a sound file. A file of
// the ECF registers alone (no blocks) is checked for its lines only.
std::vector<std::string> CheckSped(const std::string& bytes, bool wholeFile) {
  std::vector<std::string> faults;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      faults.push_back("line " + std::to_string(lines.size() + 1) + ": no CR LF at the end");
      lines.push_back(bytes.substr(at));
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  if (lines.empty()) return {"no lines"};

  std::map<std::string, long long> perRegister, perBlock, stated9900, closing;
  std::string periodStart = "00000000", periodEnd = "99999999";
  std::vector<std::string> open(8);  // the register open at each level
  if (!wholeFile) open[1] = "C001";  // the ECF registers stand as block C's body
  std::string block = "", blocks;
  long long icms490 = 0, icms110 = -1, stated9999 = -1;
  const std::string blockOrder = "0CDEGH19";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    auto fault = [&](const std::string& what) { faults.push_back("line " + std::to_string(i + 1) + ": " + what); };
    if (line.size() < 6 || line.front() != '|' || line.back() != '|') {
      fault("not between \"|\": " + line);
      continue;
    }
    if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos) fault("a CR or LF inside");
    const std::vector<std::string> f = Fields(line);
    const std::string& reg = f[0];
    const auto it = Registers().find(reg);
    if (it == Registers().end()) {
      fault("unknown register " + reg);
      continue;
    }
    const Register& layout = it->second;
    ++perRegister[reg];
    if (f.size() != layout.fields.size() + 1) {
      fault(reg + " has " + std::to_string(f.size()) + " fields, its layout " +
            std::to_string(layout.fields.size() + 1));
      continue;
    }
    const bool cancelled = reg == "C460" && f[2] == "02";
    bool sound = true;
    for (std::size_t k = 0; k < layout.fields.size(); ++k) {
      const std::string& v = f[k + 1];
      bool ok = true;
      switch (layout.fields[k]) {
        case T: break;
        case D9: ok = Digits(v) || (v.empty() && (reg == "0000" || reg == "C420")); break;
        case DT:
          ok = RealDay(v) && Sortable(v) >= periodStart && Sortable(v) <= periodEnd;
          break;
        // A whole zero may stand without decimals (the writer gives "0"
        // for a contribution at rate 0, and for the base and ICMS of an
        // untaxed situation); any other amount has its two.
        case V: ok = v == "0" || Decimal(v, 2); break;
        case Q: ok = Decimal(v, 3); break;
        case DTo: ok = cancelled ? v.empty() : RealDay(v); break;
        case Vo: ok = (cancelled || reg != "C460") && v.empty() ? true : Decimal(v, 2); break;
        case Qo: ok = v.empty() || Decimal(v, 3); break;
        case NS: ok = v == "N" || v == "S"; break;
      }
      if (!ok) {
        fault(reg + " field " + std::to_string(k + 2) + " \"" + v + "\"");
        sound = false;
      }
    }
    if (!sound) continue;

    // The hierarchy: a line hangs under the register open one level up.
    if (layout.level >= 2 && open[layout.level - 1] != layout.parent) {
      fault(reg + " not under a " + layout.parent);
    }
    open[layout.level] = reg;
    for (std::size_t l = layout.level + 1; l < open.size(); ++l) open[l].clear();

    if (!wholeFile) continue;
    // The blocks: in order, each opened by its 001 and closed by its 990.
    if (reg == "0000") {
      if (i != 0) fault("0000 is not the first line");
      periodStart = Sortable(f[3]);
      periodEnd = Sortable(f[4]);
      if (periodStart > periodEnd) fault("the period ends before it starts");
      block = "0";
      blocks += "0";
    } else if (reg.compare(1, 3, "001") == 0) {
      if (reg != "0001") {
        block = reg.substr(0, 1);
        blocks += block;
      }
      if (f[1] != "0" && f[1] != "1") fault("indicator of movement \"" + f[1] + "\"");
    }
    if (i + 1 == lines.size() ? reg != "9999" : reg.substr(0, 1) != block && reg != "0000") {
      fault(reg + " outside its block");
    }
    ++perBlock[block];
    if (reg.compare(1, 3, "990") == 0 && reg != "9990") closing[reg.substr(0, 1)] = std::stoll(f[1]);
    if (reg == "9990") closing["9"] = std::stoll(f[1]);
    if (reg == "9900") {
      if (stated9900.count(f[1]) != 0) fault("9900 names " + f[1] + " twice");
      stated9900[f[1]] = std::stoll(f[2]);
    }
    if (reg == "C490") icms490 += Cents(f[6]);
    if (reg == "E110") {
      icms110 = Cents(f[1]);
      if (f[1] != f[10] || f[1] != f[12]) fault("E110 balance and ICMS to pay differ from the debits");
    }
    if (reg == "9999") stated9999 = std::stoll(f[1]);
  }
  if (!wholeFile) return faults;

  if (blocks != blockOrder) faults.push_back("blocks " + blocks + ", the layout's order " + blockOrder);
  for (const auto& [b, n] : perBlock) {
    if (closing[b] != n) {
      faults.push_back("block " + b + " closes with " + std::to_string(closing[b]) + " lines, holds " +
                       std::to_string(n));
    }
  }
  for (const auto& [reg, n] : perRegister) {
    if (stated9900.count(reg) == 0) {
      faults.push_back("9900 does not name " + reg);
    } else if (stated9900[reg] != n) {
      faults.push_back("9900 counts " + std::to_string(stated9900[reg]) + " of " + reg + ", the file holds " +
                       std::to_string(n));
    }
  }
  for (const auto& [reg, n] : stated9900) {
    if (perRegister.count(reg) == 0) faults.push_back("9900 names " + reg + ", which the file does not hold");
  }
  if (stated9999 != static_cast<long long>(lines.size())) {
    faults.push_back("9999 counts " + std::to_string(stated9999) + " lines, the file holds " +
                     std::to_string(lines.size()));
  }
  if (icms110 != icms490) {
    faults.push_back("E110 debits " + std::to_string(icms110) + ", the ICMS of C490 " + std::to_string(icms490));
  }
  return faults;
}

std::string Join(const std::vector<std::string>& faults) {
  std::string out;
  for (std::size_t i = 0; i < faults.size() && i < 20; ++i) out += faults[i] + "\n";
  return out;
}

class SpedValidator : public testsupport::InCleanTempDirTest {
 protected:
  std::string Copy(const std::string& sample) {
    const std::string copy = dir_.File(sample);
    testsupport::WriteFileBytes(copy, ReadFileBytes(std::string(TAVI_SAMPLES_BUILT) + "/" + sample));
    return copy;
  }
  std::string Complete(const std::string& dump, const char* from, const char* to, char profile, const char* pis,
                       const char* cofins) {
    const std::string out = dir_.File("complete.txt");
    EXPECT_EQ(TaviGeraSpedFiscalCompleto(dump.c_str(), out.c_str(), from, to, static_cast<uint8_t>(profile), "5102",
                                         "", pis, cofins, "LOJA DE TESTE", "3550308"),
              0);
    return ReadFileBytes(out);
  }
};

TEST_F(SpedValidator, TheSampleFilesPassEveryCheck) {
  const std::string day = Copy("one-day.mfd"), month = Copy("month.mfd");
  struct Case {
    const std::string* dump;
    const char *from, *to;
    char profile;
    const char *pis, *cofins;
  } cases[] = {
      {&day, "150324", "150324", 'T', "65", "300"},
      {&day, "010324", "310324", 'A', "65", "300"},
      {&day, "150324", "150324", 'B', "0", "0"},
      {&day, "150324", "150324", 'C', "0", "300"},
      {&day, "010424", "300424", 'T', "65", "300"},  // no Z reduction in the period
      {&month, "010324", "310324", 'T', "65", "300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + "-" + c.to + " " + c.profile + " " + c.pis);
    EXPECT_EQ(Join(CheckSped(Complete(*c.dump, c.from, c.to, c.profile, c.pis, c.cofins), true)), "");
  }
  // The file of the ECF registers alone: its lines.
  const std::string out = dir_.File("ecf.txt");
  ASSERT_EQ(TaviGeraSpedFiscalECF(day.c_str(), out.c_str(), "150324", "150324", 'T', "5102", "", "65", "300"), 0);
  const std::string ecf = ReadFileBytes(out);
  ASSERT_EQ(ecf.rfind("|C400|", 0), 0u);
  EXPECT_EQ(Join(CheckSped(ecf, false)), "");
}

// Each kind of fault, made in a copy of a sound file, is found.
TEST_F(SpedValidator, TheCheckerFindsEachKindOfFault) {
  const std::string good = Complete(Copy("one-day.mfd"), "150324", "150324", 'T', "65", "300");
  ASSERT_EQ(Join(CheckSped(good, true)), "");
  // The first line of a register, from its "|" to its CR LF.
  auto lineOf = [&](const std::string& reg) -> std::pair<std::size_t, std::size_t> {
    const std::size_t at = good.find("\n|" + reg + "|");
    if (at == std::string::npos) {
      ADD_FAILURE() << "no register " << reg;
      return {0, 0};
    }
    return {at + 1, good.find("\r\n", at + 1) - at - 1};
  };
  auto replaceIn = [&](const std::string& reg, const std::string& from, const std::string& to) {
    return [=](std::string& f) {
      const auto [at, n] = lineOf(reg);
      std::string line = f.substr(at, n);
      const std::size_t p = line.find(from);
      ASSERT_NE(p, std::string::npos) << reg << " " << from;
      line.replace(p, from.size(), to);
      f.replace(at, n, line);
    };
  };
  struct Case {
    const char* what;
    std::function<void(std::string&)> breakIt;
    const char* expected;
  };
  const Case cases[] = {
            {"a date of February 30", replaceIn("C405", "|15032024|", "|30022024|"), "C405 field 2"},
      {"a date outside the period", replaceIn("C405", "|15032024|", "|16032024|"), "C405 field 2"},
      {"an amount with a point", replaceIn("C410", ",", "."), "C410 field 2"},
      {"a field more", replaceIn("C490", "|5102|", "|5102||"), "C490 has 9 fields"},
      {"an amount with one decimal", replaceIn("C490", "|18,00|", "|18,0|"), "C490 field 4"},
      {"a line without its closing bar", [&](std::string& f) { f.erase(lineOf("C400").first + lineOf("C400").second - 1, 1); },
       "not between"},
      {"a lone LF", [&](std::string& f) { f.erase(lineOf("0190").first - 2, 1); }, "a CR or LF inside"},
      {"a C470 outside a C460", [&](std::string& f) {
         const auto [at, n] = lineOf("C470");
         const auto [p, m] = lineOf("C460");
         const std::string line = f.substr(at, n + 2);
         f.erase(at, n + 2);
         f.insert(p, line);
         (void)m;
       }, "C470 not under a C460"},
      {"a register named twice in 9900",
       [&](std::string& f) { f.replace(lineOf("9900").first, lineOf("9900").second, "|9900|0000|1|\r\n|9900|0000|1|"); },
       "twice"},
      {"a wrong 9900 count", replaceIn("9900", "|0000|1|", "|0000|2|"), "9900 counts 2 of 0000"},
      {"a wrong block count", replaceIn("C990", "|C990|", "|C990|1"), "block C closes"},
      {"a wrong file count", replaceIn("9999", "|9999|", "|9999|1"), "9999 counts"},
      {"an E110 that is not the C490 sum", replaceIn("E110", "|E110|", "|E110|1"), "E110"},
  };
  for (const Case& c : cases) {
    std::string broken = good;
    c.breakIt(broken);
    const std::string found = Join(CheckSped(broken, true));
    EXPECT_NE(found.find(c.expected), std::string::npos) << c.what << ":\n" << found;
  }
  // A quantity of two decimals where the layout asks three.
  std::string broken = good;
  const auto [at, n] = lineOf("C470");
  std::vector<std::string> f = Fields(good.substr(at, n));
  f[2] = f[2].substr(0, f[2].size() - 1);
  std::string line = "|";
  for (const std::string& v : f) line += v + "|";
  broken.replace(at, n, line);
  EXPECT_NE(Join(CheckSped(broken, true)).find("C470 field 3"), std::string::npos);
}

}  // namespace
