// Blocks D, E, G, H, 1 and 9 of the complete SPED file. They hold no data
// of the ECF except the ICMS of block E (the sum of the C490 lines) and the
// indicators of register 1010 (all "N": no exports, no other activities),
// which the layout requires whenever block 1 exists:
//
//   |D001|1|  |D990|2|
//   |E001|0|  |E100|01012024|31012024|  |E110|36,00|0,00|...|36,00|0,00|36,00|0,00|0,00|  |E990|4|
//   |G001|1|  |G990|2|    |H001|1|  |H990|2|
//   |1001|0|  |1010|N|N|N|N|N|N|N|N|N|  |1990|3|
//   |9001|0|  |9900|0000|1| ... |9900|9900|n|  |9990|k|  |9999|lines|
//
// Block 9 counts what was written: a 9900 line per register type present,
// with the number of its lines, 9990 the lines of block 9 and 9999 every
// line of the file.
#include <string>

#include "sped/SpedManager.h"

bool CSpedManager::WriteBlockD() {
  WriteRegister({"D001", "1"}, kSpedBlockD);
  WriteRegister({"D990", std::to_string(counters_[kSpedBlockD] + 1)}, kSpedBlockD);
  return true;
}

bool CSpedManager::WriteBlockE(const COleDateTime& start, const COleDateTime& end) {
  WriteRegister({"E001", "0"}, kSpedBlockE);
  WriteRegister({"E100", SpedDayText(start), SpedDayText(end)}, kSpedBlockE);
  const std::string icms = FormatCents(icmsTotal_);
  WriteRegister({"E110", icms, "0,00", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00", icms, "0,00", icms,
                 "0,00", "0,00"},
                kSpedBlockE);
  WriteRegister({"E990", std::to_string(counters_[kSpedBlockE] + 1)}, kSpedBlockE);
  return true;
}

bool CSpedManager::WriteBlockG() {
  WriteRegister({"G001", "1"}, kSpedBlockG);
  WriteRegister({"G990", std::to_string(counters_[kSpedBlockG] + 1)}, kSpedBlockG);
  return true;
}

bool CSpedManager::WriteBlockH() {
  WriteRegister({"H001", "1"}, kSpedBlockH);
  WriteRegister({"H990", std::to_string(counters_[kSpedBlockH] + 1)}, kSpedBlockH);
  return true;
}

bool CSpedManager::WriteBlock1() {
  // Block 1 with data: the 1010 register is mandatory in it.
  WriteRegister({"1001", "0"}, kSpedBlock1);
  WriteRegister({"1010", "N", "N", "N", "N", "N", "N", "N", "N", "N"}, kSpedBlock1, kSped1010);
  WriteRegister({"1990", std::to_string(counters_[kSpedBlock1] + 1)}, kSpedBlock1);
  return true;
}

bool CSpedManager::WriteBlock9() {
  WriteRegister({"9001", "0"}, kSpedBlock9);
  Write9900();
  WriteRegister({"9990", std::to_string(counters_[kSpedBlock9] + 2)}, kSpedBlock9);
  const u32 lines = counters_[kSpedBlock0] + counters_[kSpedBlock9] + counters_[kSpedBlock1] +
                    counters_[kSpedBlockC] + counters_[kSpedBlockD] + counters_[kSpedBlockE] +
                    counters_[kSpedBlockG] + counters_[kSpedBlockH] + 1;
  WriteRegister({"9999", std::to_string(lines)}, kSpedBlock9);
  return true;
}

void CSpedManager::Write9900() {
  const auto count = [this](const char* reg, u32 n) {
    if (n > 0) WriteRegister({"9900", reg, std::to_string(n)}, kSpedBlock9, kSped9900);
  };
  struct Counted {
    const char* reg;
    SpedCounter counter;
  };
  if (counters_[kSpedBlock0] > 0) {
    count("0000", 1);
    for (const Counted& c : {Counted{"0001", kSped0001}, Counted{"0005", kSped0005}, Counted{"0100", kSped0100},
                             Counted{"0190", kSped0190}, Counted{"0200", kSped0200}, Counted{"0205", kSped0205}}) {
      count(c.reg, counters_[c.counter]);
    }
    count("0990", 1);
  }
  if (counters_[kSpedBlockC] > 0) {
    count("C001", 1);
    for (const Counted& c : {Counted{"C400", kSpedC400}, Counted{"C405", kSpedC405}, Counted{"C410", kSpedC410},
                             Counted{"C420", kSpedC420}, Counted{"C425", kSpedC425}, Counted{"C460", kSpedC460},
                             Counted{"C470", kSpedC470}, Counted{"C490", kSpedC490}, Counted{"C495", kSpedC495}}) {
      count(c.reg, counters_[c.counter]);
    }
    count("C990", 1);
  }
  if (counters_[kSpedBlockD] > 0) {
    count("D001", 1);
    count("D990", 1);
  }
  if (counters_[kSpedBlockE] > 0) {
    for (const char* reg : {"E001", "E100", "E110", "E990"}) count(reg, 1);
  }
  if (counters_[kSpedBlockG] > 0) {
    count("G001", 1);
    count("G990", 1);
  }
  if (counters_[kSpedBlockH] > 0) {
    count("H001", 1);
    count("H990", 1);
  }
  if (counters_[kSpedBlock1] > 0) {
    count("1001", 1);
    count("1010", counters_[kSped1010]);
    count("1990", 1);
  }
  if (counters_[kSpedBlock9] > 0) {
    count("9001", 1);
    count("9900", counters_[kSped9900] + 3);
    count("9990", 1);
    count("9999", 1);
  }
}
