// Block C of the SPED file: the ECF (C400) and, for each Z reduction of the
// period, its day (C405) with the PIS and COFINS of the day (C410), the
// partial totalizers (C420) with their items (C425), the receipts (C460)
// with their items (C470) and the ICMS summary (C490); then the item
// summary of the period (C495) and the closing count C990.
//
//   |C400|2D|MODELO|SERIE0001|001|
//   |C405|02012024|1|7|37|12345,67|234,50|
//   |C410|1,52|7,03|
//   |C420|01T1800|200,00|01|Totalizador 01|
//   |C460|2D|00|000031|02012024|34,50|0,22|1,03|12345678909|CLIENTE|
//   |C470|789100|1,000||UN|34,50|000|5102|18,00|0,22|1,03|
//   |C490|000|5102|18,00|200,00|200,00|36,00||
//
// The work files are read forward once: the documents (CF.dat) and items
// (VI.dat) of a Z reduction are those whose COO lies above the COO of the
// Z reduction before it in the list and below its own. The window moves on
// at every Z reduction of the list, also at those outside the period, so
// the records of a day outside the period never hold back the next one.
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "cotepe/RegWorkFiles.h"
#include "sped/SpedManager.h"

namespace {

i64 Number(const char* field, std::size_t width) {
  i64 v = 0;
  std::size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  for (; i < width && field[i] >= '0' && field[i] <= '9'; ++i) {
    if (v < 99999999999999999LL) v = v * 10 + (field[i] - '0');
  }
  return v;
}

// Sums that stop at the largest amount instead of wrapping.
void AddTo(i64& sum, i64 v) {
  constexpr i64 kLimit = 999999999999999999LL;
  sum = v > 0 && sum > kLimit - v ? kLimit : sum + v;
}

// Cents of an Int96 of ten-thousandths, cut toward zero.
i64 CentsOf(const Int96& amount) { return amount.Low64() / 100; }

// YYYYMMDD as DDMMYYYY.
std::string DayOfRecord(const char* date) {
  const std::string d = SpedField(date, 8);
  if (d.size() < 8) return d;
  return d.substr(6, 2) + d.substr(4, 2) + d.substr(0, 4);
}

// One record of lookahead over a work file read forward (buffered; a read
// error ends the records and is kept by the reader's failure record).
template <typename Record>
class ForwardReader {
 public:
  CotepeWorkFileReader& File() { return file_; }
  // The next whole record, or null at the end or on a failure.
  const Record* Peek() {
    if (!held_) {
      if (!file_.Next(&next_)) return nullptr;
      held_ = true;
    }
    return &next_;
  }
  void Take() { held_ = false; }

 private:
  CotepeWorkFileReader file_;
  Record next_;
  bool held_ = false;
};

// The records of the window (previous, own COO) into list when keep; the
// window's records of a Z reduction outside the period are passed over.
template <typename Record>
void TakeWindow(ForwardReader<Record>& reader, i64 previousCoo, i64 zCoo, bool keep, std::vector<Record>& list) {
  for (const Record* r = reader.Peek(); r != nullptr; r = reader.Peek()) {
    const i64 coo = Number(r->coo, sizeof r->coo);
    if (coo >= zCoo) break;
    if (keep && coo > previousCoo) list.push_back(*r);
    reader.Take();
  }
}

// A date as the number YYYYMMDD, for ordering.
long DayNumber(const COleDateTime& date) { return date.GetYear() * 10000L + date.GetMonth() * 100L + date.GetDay(); }

// The day of a Z reduction: its movement date, or the date of the
// reduction itself when none was collected (a reduction that the walk did
// not replay).
COleDateTime MovementDay(const CotepeReducaoZRecord& z) {
  const bool none = std::memcmp(z.movementDate, "19700101", 8) == 0 || std::memcmp(z.movementDate, "        ", 8) == 0;
  COleDateTime day;
  CRegManager::MakeDateTime(&day, none ? z.date : z.movementDate, "000000");
  return day;
}

bool IsIssqnCode(const std::string& code) {
  return (code.size() >= 3 && code[2] == 'S') || code == "FS1" || code == "IS1" || code == "NS1" || code == "AS" ||
         code == "DS" || code == "Can-S";
}

bool TaxedCode(const char* code) { return code[0] == 'T' || (code[0] != '\0' && code[1] != '\0' && code[2] == 'T'); }

}  // namespace

bool CSpedManager::WriteBlockC(const COleDateTime& start, const COleDateTime& end, bool complete) {
  summary_.clear();
  ForwardReader<CotepeDocumentRecord> documents;
  ForwardReader<CotepeItemRecord> items;
  if (!OpenWorkFile(documents.File(), kCotepeFileCF, sizeof(CotepeDocumentRecord)) ||
      !OpenWorkFile(items.File(), kCotepeFileVI, sizeof(CotepeItemRecord)))
    return false;
  if (complete && !WriteRegister({"C001", "0"}, kSpedBlockC)) return false;

  const CotepeIdentificationRecord& id = mfIdentification_;
  std::string ecf = SanitizeField(SpedField(ecfNumberText_, 3).c_str(), 3);
  if (Number(ecf.c_str(), ecf.size()) == 0) ecf = "001";
  if (!WriteRegister({"C400", "2D", SanitizeField(SpedField(id.model, sizeof id.model).c_str(), 20),
                      SanitizeField(SpedField(id.serialNumber, sizeof id.serialNumber).c_str(), 20), ecf},
                     kSpedBlockC, kSpedC400)) {
    return false;
  }

  i64 previousCoo = 0;
  for (std::size_t i = 0; i < reducaoZ_.size(); ++i) {
    const CotepeReducaoZRecord& z = reducaoZ_[i];
    const COleDateTime day = MovementDay(z);
    const bool inPeriod = day.GetStatus() == COleDateTime::valid && DayNumber(start) <= DayNumber(day) && DayNumber(day) <= DayNumber(end);
    const i64 zCoo = Number(z.coo, sizeof z.coo);
    TakeWindow(documents, previousCoo, zCoo, inPeriod, zDocuments_);
    TakeWindow(items, previousCoo, zCoo, inPeriod, zItems_);
    if (inPeriod) WriteC405(i);
    zDocuments_.clear();
    zItems_.clear();
    if (zCoo > previousCoo) previousCoo = zCoo;
  }

  if (profile_ == 'T' || std::strncmp(uf_, "BA", 2) == 0) WriteC495();
  if (complete) WriteRegister({"C990", std::to_string(counters_[kSpedBlockC] + 1)}, kSpedBlockC);
  workFilesClosed_ = 1;
  afterWorkFilesClosed_ = 1;
  return true;
}

void CSpedManager::WriteC405(std::size_t zIndex) {
  const CotepeReducaoZRecord& z = reducaoZ_[zIndex];
  const COleDateTime day = MovementDay(z);
  const std::string cro = SpedField(z.cro, sizeof z.cro);
  WriteRegister({"C405", SpedDayText(day), FormatAmount(cro.c_str(), static_cast<int>(cro.size()), 0),
                 SanitizeField(SpedField(z.crz, sizeof z.crz).c_str(), 6), SanitizeField(SpedField(z.coo, sizeof z.coo).c_str(), 6),
                 FormatAmount(z.grandTotal, 15, 5), FormatAmount(z.grossSale, 15, 3)},
                kSpedBlockC, kSpedC405);
  if (Number(z.grossSale, 14) > 0) {
    if (pisRate_ > 0 || cofinsRate_ > 0) WriteC410();
    WriteC420(zIndex);
    if (profile_ == 'A' || profile_ == 'T') WriteC460();
    WriteC490(zIndex);
  }
  // The summary is written for profile T and for the UF BA: it is
  // gathered for both.
  if (profile_ == 'T' || std::strncmp(uf_, "BA", 2) == 0) CollectItemSummary();
}

void CSpedManager::WriteC410() {
  i64 sum = 0;
  for (const CotepeDocumentRecord& d : zDocuments_) {
    if (d.cancelled != 'S') AddTo(sum, Number(d.netTotal, 14));
  }
  WriteRegister({"C410", ComputeContribution(sum, 'P'), ComputeContribution(sum, 'C')}, kSpedBlockC, kSpedC410);
}

void CSpedManager::WriteC420(std::size_t zIndex) {
  const CotepeReducaoZRecord& z = reducaoZ_[zIndex];
  for (const CotepeTotalizerRecord& t : totalizers_) {
    if (std::strncmp(t.crz, z.crz, 6) != 0) continue;
    const std::string code = SanitizeField(SpedField(t.code, 7).c_str(), 7);
    std::string number, description;
    if (code.size() >= 3 && (code[2] == 'T' || code[2] == 'S')) {
      number = code.substr(0, 2);
      description = "Totalizador " + number;
    }
    if (!WriteRegister({"C420", code, FormatAmount(t.value, 14, 2), number, description}, kSpedBlockC, kSpedC420)) {
      return;
    }
    const bool itemized = !code.empty() && (code[0] == 'T' || code[0] == 'F' || code[0] == 'I' || code[0] == 'N' ||
                                            (code.size() >= 3 && code[2] == 'T'));
    if ((profile_ == 'B' || profile_ == 'T') && itemized) WriteC425(code.c_str());
  }
}

void CSpedManager::WriteC425(const char* totalizerCode) {
  struct Entry {
    std::string code;
    std::string unit;
    i64 quantity = 0;
    i64 value = 0;   // cents of the item amounts
    i64 total = 0;   // cents of the item totals
  };
  std::vector<Entry> entries;
  std::map<std::string, std::size_t> byCode;
  const std::size_t codeLength = std::strlen(totalizerCode);
  for (const CotepeItemRecord& item : zItems_) {
    if (item.cancelled == 'S') continue;
    const std::string own = SanitizeField(SpedField(item.totalizer, sizeof item.totalizer).c_str(), 7);
    if (own.empty() || own.size() > codeLength || std::strncmp(own.c_str(), totalizerCode, own.size()) != 0) continue;
    std::string code = ItemCode(item);
    auto found = byCode.find(code);
    if (found == byCode.end()) {
      found = byCode.emplace(code, entries.size()).first;
      entries.push_back({std::move(code), ItemUnit(item)});
    }
    Entry& e = entries[found->second];
    AddTo(e.quantity, Number(item.quantity, 7));
    AddTo(e.value, CentsOf(item.amount));
    AddTo(e.total, Number(item.netTotal, 14));
  }
  for (const Entry& e : entries) {
    WriteRegister({"C425", e.code, FormatThousandths(e.quantity), e.unit, FormatCents(e.value),
                   ComputeContribution(e.total, 'P'), ComputeContribution(e.total, 'C')},
                  kSpedBlockC, kSpedC425);
  }
}

void CSpedManager::WriteC460() {
  for (const CotepeDocumentRecord& d : zDocuments_) {
    const bool cancelled = d.cancelled == 'S';
    std::vector<std::string> fields = {"C460", "2D", cancelled ? "02" : "00",
                                       SanitizeField(SpedField(d.coo, sizeof d.coo).c_str(), 9)};
    if (cancelled) {
      fields.insert(fields.end(), 6, std::string());
    } else {
      const i64 net = Number(d.netTotal, 14);
      std::string buyer = FormatBuyerId(SanitizeField(SpedField(d.buyerId, 14).c_str(), 14).c_str());
      // A buyer identification of zeros only names no buyer.
      if (buyer.find_first_not_of('0') == std::string::npos) buyer.clear();
      fields.push_back(DayOfRecord(d.date));
      fields.push_back(FormatCents(net));
      fields.push_back(ComputeContribution(net, 'P'));
      fields.push_back(ComputeContribution(net, 'C'));
      fields.push_back(buyer);
      fields.push_back(SanitizeField(SpedField(d.buyerName, sizeof d.buyerName).c_str(), 60));
    }
    if (!WriteRegister(fields, kSpedBlockC, kSpedC460)) return;
    if (!cancelled) WriteC470(d);
  }
}

void CSpedManager::WriteC470(const CotepeDocumentRecord& document) {
  for (const CotepeItemRecord& item : zItems_) {
    if (item.cancelled == 'S' || std::strncmp(item.ccf, document.counter, 7) != 0) continue;
    const std::string totalizer = SpedField(item.totalizer, sizeof item.totalizer);
    const i64 total = Number(item.netTotal, 14);
    if (!WriteRegister({"C470", ItemCode(item), FormatQuantity(item.quantity, 7), "", ItemUnit(item),
                        FormatCents(CentsOf(item.amount)), CstForTotalizer(totalizer.c_str()), cfop_,
                        RateForTotalizer(totalizer.c_str()), ComputeContribution(total, 'P'),
                        ComputeContribution(total, 'C')},
                       kSpedBlockC, kSpedC470)) {
      return;
    }
  }
}

void CSpedManager::WriteC490(std::size_t zIndex) {
  // One line per situation and rate (the CFOP is the generation's), the
  // ISSQN totalizers left out; ICMS on the summed value.
  struct Line {
    std::string cst;
    std::string rate;
    bool taxed = false;
    i64 value = 0;
  };
  std::vector<Line> lines;
  const CotepeReducaoZRecord& z = reducaoZ_[zIndex];
  for (const CotepeTotalizerRecord& t : totalizers_) {
    if (std::strncmp(t.crz, z.crz, 6) != 0) continue;
    const std::string code = SanitizeField(SpedField(t.code, 7).c_str(), 7);
    if (code.empty() || code.compare(0, 3, "Can") == 0 || code == "DT" || code == "AT" || code == "OPNF" ||
        IsIssqnCode(code)) {
      continue;
    }
    const std::string cst = CstForTotalizer(code.c_str());
    const bool taxed = cst != "090" && cst != "030" && cst != "040" && cst != "041" && cst != "050" && cst != "060";
    const std::string rate = taxed ? RateForTotalizer(code.c_str()) : "0";
    Line* line = nullptr;
    for (Line& l : lines) {
      if (l.cst == cst && l.rate == rate) line = &l;
    }
    if (line == nullptr) {
      lines.push_back({cst, rate, taxed});
      line = &lines.back();
    }
    AddTo(line->value, Number(t.value, 13));
  }
  for (const Line& l : lines) {
    std::string base = "0", icms = "0";
    i64 icmsCents = 0;
    if (l.taxed) {
      icmsCents = IcmsCents(l.rate.c_str(), l.value);
      base = FormatCents(l.value);
      icms = FormatCents(icmsCents);
    }
    if (WriteRegister({"C490", l.cst, cfop_, l.rate, FormatCents(l.value), base, icms, observationCode_}, kSpedBlockC,
                      kSpedC490)) {
      AddTo(icmsTotal_, icmsCents);
    }
  }
}

void CSpedManager::CollectItemSummary() {
  for (const CotepeItemRecord& item : zItems_) {
    if (item.cancelled == 'S') continue;
    const std::string totalizer = SanitizeField(SpedField(item.totalizer, sizeof item.totalizer).c_str(), 7);
    const bool taxedItem = !totalizer.empty() && (TaxedCode(totalizer.c_str()) || totalizer[0] == 'S' ||
                                                  (totalizer.size() >= 3 && totalizer[2] == 'S'));
    std::string code = ItemCode(item).substr(0, 19);
    SpedItemSummary* entry = nullptr;
    for (SpedItemSummary& e : summary_) {
      if (e.code != code) continue;
      const char kind = e.totalizer.empty() ? ' ' : e.totalizer[0];
      if ((kind == 'I' || kind == 'F' || kind == 'N') && taxedItem) continue;
      entry = &e;
      break;
    }
    if (entry == nullptr) {
      summary_.push_back({totalizer, code, ItemUnit(item)});
      entry = &summary_.back();
    }
    const i64 total = Number(item.netTotal, 14);
    AddTo(entry->quantity, Number(item.quantity, 7));
    AddTo(entry->value, total);
    AddTo(entry->discount, Number(item.discount, 8));
    AddTo(entry->surcharge, Number(item.surcharge, 8));
    if (TaxedCode(totalizer.c_str())) {
      AddTo(entry->icmsBase, total);
    } else if (totalizer[0] == 'F') {
      AddTo(entry->substitution, total);
    } else if (totalizer[0] == 'I') {
      AddTo(entry->exempt, total);
    } else if (totalizer[0] == 'N') {
      AddTo(entry->notTaxed, total);
    }
  }
}

void CSpedManager::WriteC495() {
  const auto optional = [](i64 v, bool quantity) {
    if (v <= 0) return std::string();
    return quantity ? FormatThousandths(v) : FormatCents(v);
  };
  for (const SpedItemSummary& e : summary_) {
    const std::string rate = RateForTotalizer(e.totalizer.c_str());
    const std::string icms = e.icmsBase > 0 ? FormatCents(IcmsCents(rate.c_str(), e.icmsBase)) : std::string();
    if (!WriteRegister({"C495", rate, SanitizeField(e.code.c_str(), 60), FormatThousandths(e.quantity),
                        optional(e.cancelledQuantity, true), e.unit, FormatCents(e.value), optional(e.discount, false),
                        optional(e.cancellations, false), optional(e.surcharge, false), optional(e.icmsBase, false),
                        icms, optional(e.exempt, false), optional(e.notTaxed, false),
                        optional(e.substitution, false)},
                       kSpedBlockC, kSpedC495)) {
      return;
    }
  }
}
