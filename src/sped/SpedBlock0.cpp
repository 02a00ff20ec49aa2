// Block 0 of the SPED file: the period and the taxpayer (0000, 0005), the
// fixed registers 0001 and 0100, the units (0190) and items (0200) of the
// items sold in the period, and the closing count 0990.
//
//   |0000|008|0|01012024|31012024|LOJA|12345678000195||SP|111222333444|0000000|||B|1|
//   |0190|UN|Sem Descricao|
//   |0200|789100|ARROZ 5KG|||UN|99||||||
//
// 0190 and 0200 read the item work file VI.dat once each; a cancelled item
// is listed in neither. An item's unit is written by the same rule in 0190,
// 0200, C425 and C470, and units are compared exactly, so every unit of a
// 0200 line has its 0190 line.
#include <cstring>
#include <set>
#include <string>

#include "cotepe/RegWorkFiles.h"
#include "sped/SpedManager.h"


template <typename Record, typename Visit>
bool CSpedManager::ReadWorkRecords(CotepeWorkFileId id, Visit visit) {
  CotepeWorkFileReader reader;
  if (!OpenWorkFile(reader, id, sizeof(Record))) return false;
  Record record;
  while (reader.Next(&record)) visit(record);
  return !reader.Failed();
}

std::string CSpedManager::ItemUnit(const CotepeItemRecord& item) {
  std::string unit = SanitizeField(SpedField(item.unit, sizeof item.unit).c_str(), 6);
  return unit.empty() ? "UN" : unit;
}

std::string CSpedManager::ItemCode(const CotepeItemRecord& item) {
  return SanitizeField(SpedField(item.code, sizeof item.code).c_str(), 60);
}

bool CSpedManager::WriteBlock0(const COleDateTime& start, const COleDateTime& end) {
  Write0000(start, end);
  WriteRegister({"0001", "0"}, kSpedBlock0, kSped0001);
  // The trade name (FANTASIA) is at most 60 characters in the layout.
  WriteRegister({"0005", name_.substr(0, 60), "00000000", "", "", "", "", "0000000000", "0000000000", ""},
                kSpedBlock0, kSped0005);
  WriteRegister({"0100", "", "00000000000", "", "00000000000000", "00000000", "", "", "", "", "0000000000",
                 "0000000000", "", "0000000"},
                kSpedBlock0, kSped0100);
  Write0190();
  Write0200();
  WriteRegister({"0990", std::to_string(counters_[kSpedBlock0] + 1)}, kSpedBlock0);
  return true;
}

void CSpedManager::Write0000(const COleDateTime& start, const COleDateTime& end) {
  std::string cnpj, ie;
  if (!users_.empty()) {
    const CotepeUserRecord& user = users_.back();
    // The CNPJ field holds digits only.
    for (std::size_t i = 0; i < 14 && user.cnpj[i] != '\0'; ++i) {
      if (user.cnpj[i] >= '0' && user.cnpj[i] <= '9') cnpj.push_back(user.cnpj[i]);
    }
    ie = SanitizeField(SpedField(user.ie, 14).c_str(), 14);
  }
  const char profile = profile_ == 'A' || profile_ == 'B' || profile_ == 'C' ? profile_ : 'C';
  WriteRegister({"0000", "008", "0", SpedDayText(start), SpedDayText(end), name_.substr(0, 60), cnpj, "",
                 SanitizeField(uf_, 2), ie, municipalityCode_, "", "", std::string(1, profile), "1"},
                kSpedBlock0);
}

void CSpedManager::Write0190() {
  std::vector<std::string> units;
  std::set<std::string> seen;
  const bool read = ReadWorkRecords<CotepeItemRecord>(kCotepeFileVI, [&](const CotepeItemRecord& item) {
    if (item.cancelled == 'S') return;
    std::string unit = ItemUnit(item);
    if (seen.insert(unit).second) units.push_back(std::move(unit));
  });
  if (!read) return;
  for (const std::string& unit : units) WriteRegister({"0190", unit, "Sem Descricao"}, kSpedBlock0, kSped0190);
}

void CSpedManager::Write0200() {
  // The codes are compared as they are written, so no two 0200 lines name
  // the same item.
  std::set<std::string> seen;
  std::vector<std::vector<std::string>> lines;
  const bool read = ReadWorkRecords<CotepeItemRecord>(kCotepeFileVI, [&](const CotepeItemRecord& item) {
    if (item.cancelled == 'S') return;
    std::string code = ItemCode(item);
    if (!seen.insert(code).second) return;
    lines.push_back({"0200", std::move(code),
                     SanitizeField(SpedField(item.description, sizeof item.description).c_str(), 60), "", "",
                     ItemUnit(item), "99", "", "", "", "", ""});
  });
  if (!read) return;
  for (const auto& fields : lines) WriteRegister(fields, kSpedBlock0, kSped0200);
}
