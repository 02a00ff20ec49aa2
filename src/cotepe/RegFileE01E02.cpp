// Records E01 (the printer, the kind of file and the range it covers) and
// E02 (the current taxpayer), the first two lines of every register file.
//
// Both read the identification from the fiscal memory (completed by
// GenerateFile), the texts block and the lists of the manager. E01 also
// fixes the range values A, B, C and D: A and B the first and last of the
// file as indexes into the Z list or CRZ numbers, C and D the indexes of the
// first and last reduction of the period; E02 takes its grand total from
// Z[B - 1] in mode 0.
//
// The fields are set in the order of the fields of a version-2 line.
#include <cstring>

#include "cotepe/RegFileFields.h"
#include "cotepe/RegManager.h"
#include "format/LibraryVersion.h"
#include "format/PrintStreamTokenizer.h"

namespace {

constexpr u32 kE01 = 0;
constexpr u32 kE02 = 1;

bool SameDate(const COleDateTime& a, const COleDateTime& b) { return a.m_dt == b.m_dt; }

}  // namespace

u32 CRegManager::WriteE01() {
  const CotepeIdentificationRecord& id = mfIdentification_;
  const u32 zCount = ReducaoZCount();
  const bool detailModes = generationMode_ == kCotepeModeDetailTape || generationMode_ == kCotepeModeBoth;
  CRegRegistro line = NewLine();

  line.SetField(kE01, 1, "E01", 0);
  line.SetField(kE01, 2, FieldText(id.serialNumber), 0);
  line.SetField(kE01, 3, CharText(id.memoryLetter), 0);
  line.SetField(kE01, 4, FieldText(id.ecfType, 7), 0);
  line.SetField(kE01, 5, FieldText(id.brand), 0);
  line.SetField(kE01, 6, FieldText(id.model), 0);

  // Software version: the last one collected, else the identification's.
  if (!versions_.empty()) {
    const CotepeSoftwareVersionRecord& v = versions_.back();
    line.SetField(kE01, 7, FieldText(v.version, 10), 0);
    line.SetField(kE01, 8, FieldText(v.date, 8), 0);
    line.SetField(kE01, 9, FieldText(v.time, 6), 0);
  } else {
    line.SetField(kE01, 7, FieldText(id.softwareVersion), 0);
    line.SetField(kE01, 8, FieldText(id.versionDate), 0);
    line.SetField(kE01, 9, FieldText(id.versionTime), 0);
  }
  line.SetField(kE01, 10, FieldText(fileTexts_.ecfNumber, 3), 0);
  if (!detailModes && !users_.empty())
    line.SetField(kE01, 11, FieldText(users_.back().cnpj, 14), 0);
  else
    line.SetField(kE01, 11, FieldText(id.cnpj), 0);

  // The range of the file.
  i32& a = range_[0];
  i32& b = range_[1];
  i32& c = range_[2];
  i32& d = range_[3];
  a = b = c = d = -1;
  const u32 kind = selectionMode_;
  const i64 first = firstNumber_;
  const i64 last = lastNumber_;
  if (generationMode_ <= kCotepeModeBoth) {
    if (kind == kCotepeRangeDates) {
      COleDateTime start, end;
      MakeDateTime(&start, periodStart_, "000000");
      MakeDateTime(&end, periodEnd_, "000000");
      if (start.GetStatus() != COleDateTime::valid || end.GetStatus() != COleDateTime::valid) return 0;
      for (u32 i = 0; i < zCount; ++i) {
        COleDateTime day;
        MakeDateTime(&day, reducaoZ_[i].date, "000000");
        if (day.GetStatus() == COleDateTime::valid && start.m_dt <= day.m_dt && day.m_dt <= end.m_dt) {
          if (a < 0) a = static_cast<i32>(i);
          b = static_cast<i32>(i);
        }
      }
      if (generationMode_ == kCotepeModeFiscalMemory) b = b + 1;
    } else if (kind == kCotepeRangeNumbers && generationMode_ == kCotepeModeFiscalMemory) {
      a = static_cast<i32>(first);
      b = static_cast<i32>(last);
      for (u32 i = 0; i < zCount; ++i) {
        const i64 n = DecimalValue(FieldText(reducaoZ_[i].crz, 6));
        if (first == last && n >= first) {
          c = d = static_cast<i32>(i);
          break;
        }
        if (first <= n && n <= last) {
          if (c < 0) c = static_cast<i32>(i);
          d = static_cast<i32>(i);
        }
      }
    } else if (kind == kCotepeRangeNumbers) {
      for (u32 i = 0; i < zCount; ++i) {
        const i64 n = DecimalValue(FieldText(reducaoZ_[i].coo, 6));
        const i32 crz = static_cast<i32>(DecimalValue(FieldText(reducaoZ_[i].crz, 6)));
        if (first == last && n >= first) {
          a = b = crz;
          c = d = static_cast<i32>(i);
          break;
        }
        if (first <= n && n <= last) {
          if (c < 0) {
            c = static_cast<i32>(i);
            a = crz;
          }
          d = static_cast<i32>(i);
          b = crz;
        }
      }
    }
  }
  if (a < 0) a = firstCrz_ > 0 ? firstCrz_ : 0;
  if (b < 0) b = lastCrz_ > 0 ? lastCrz_ : static_cast<i32>(zCount) - 1;
  if (c < 0) c = 0;
  if (d < 0) d = static_cast<i32>(zCount) - 1;

  // Fields 12 to 14: the kind of file and its first and last CRZ. A CRZ of a
  // reduction that was not collected is left empty (zeros).
  auto crzOf = [&](i32 k) {
    return k >= 0 && static_cast<u32>(k) < zCount ? FieldText(reducaoZ_[k].crz, 6) : std::string();
  };
  const std::string idFirstCrz = FieldText(id.firstCrz, 6);
  const std::string idLastCrz = FieldText(id.lastCrz, 6);
  std::string kindText, firstCrz, lastCrz;
  if (generationMode_ <= kCotepeModeBoth) {
    kindText = generationMode_ == kCotepeModeFiscalMemory ? "MF " : (generationMode_ == 1 ? "MFD" : "TDM");
    if (zCount != 0) {
      if ((kind == kCotepeRangeDates || kind == kCotepeRangeWhole) && partialRange_ != 0) {
        if (generationMode_ == kCotepeModeFiscalMemory) {
          firstCrz = crzOf(a);
          lastCrz = crzOf(b);
        } else {
          firstCrz = OrDefault(idFirstCrz, "000000");
          lastCrz = OrDefault(idLastCrz, "000000");
        }
      } else if (kind == kCotepeRangeDates || kind == kCotepeRangeWhole) {
        if (generationMode_ == kCotepeModeFiscalMemory) {
          firstCrz = crzOf(a);
          lastCrz = crzOf(b);
        } else {
          firstCrz = idFirstCrz.empty() ? SixDigits(b) : (a == b ? idLastCrz : idFirstCrz);
          lastCrz = idLastCrz.empty() ? SixDigits(b) : idLastCrz;
        }
      } else if (kind == kCotepeRangeNumbers) {
        firstCrz = SixDigits(a);
        lastCrz = SixDigits(b);
      } else if (kind == kCotepeRangeRfd) {
        firstCrz = crzOf(a);
        lastCrz = crzOf(b);
      }
    } else if (firstCrz_ > 0 && lastCrz_ > 0) {
      firstCrz = SixDigits(firstCrz_);
      lastCrz = SixDigits(lastCrz_);
    } else {
      firstCrz = lastCrz = "000000";
    }
  } else if (generationMode_ == kCotepeModeScanner || generationMode_ == kCotepeModeRfd) {
    kindText = generationMode_ == kCotepeModeScanner ? "RZ " : "RFD";
    firstCrz = lastCrz = OrDefault(FieldText(fileTexts_.crz, 6), "000000");
  }
  line.SetField(kE01, 12, kindText, 0);
  line.SetField(kE01, 13, firstCrz, 0);
  line.SetField(kE01, 14, lastCrz, 0);

  // Fields 15 and 16: the first and last date of the file.
  std::string firstDate, lastDate;
  if (generationMode_ == kCotepeModeScanner) {
    CotepeWorkFileReader reader;
    if (!OpenWorkFile(reader, kCotepeFileCF, sizeof(CotepeDocumentRecord))) return 0;
    CotepeDocumentRecord document;
    bool any = false;
    while (reader.Next(&document)) {
      if (!any) firstDate = FieldText(document.date, 8);
      lastDate = FieldText(document.date, 8);
      any = true;
    }
  } else {
    const COleDateTime zero;
    COleDateTime ds, de;
    if (zCount != 0) MakeDateTime(&ds, reducaoZ_[c].date, "000000");
    const std::string interventionDate =
        interventions_.empty() ? std::string() : FieldText(interventions_.front().date, 8);
    if (!interventions_.empty()) MakeDateTime(&de, interventions_.front().date, "000000");
    const bool dsSet = !SameDate(ds, zero);
    std::string lastReductionDate;
    if (zCount != 0) {
      const CotepeReducaoZRecord& z = reducaoZ_[d];
      lastReductionDate = std::memcmp(z.movementDate, "      ", 6) == 0 ? FieldText(z.date, 8)
                                                                         : FieldText(z.movementDate, 8);
    }
    const std::string start = FieldText(periodStart_, 8);
    const std::string end = FieldText(periodEnd_, 8);
    const bool endOfMemory = end == "20221231";
    // The partial files of kinds 1 and 2: the replayed period when the
    // reductions start it, else from the first restart.
    auto partialDates = [&](bool startsIt) {
      if (startsIt && dsSet) {
        firstDate = FieldText(id.firstDate, 8);
        lastDate = FieldText(id.lastDate, 8);
      } else {
        firstDate = interventionDate;
        lastDate = zCount == 0 ? interventionDate : lastReductionDate;
      }
    };
    if (kind == kCotepeRangeDates && partialRange_ == 0) {
      firstDate = start;
      lastDate = end;
    } else if (kind == kCotepeRangeDates && generationMode_ == kCotepeModeFiscalMemory) {
      if (!endOfMemory) {
        firstDate = start;
        lastDate = end;
      } else if (ds.m_dt <= de.m_dt && dsSet) {
        firstDate = FieldText(reducaoZ_[c].date, 8);
        lastDate = FieldText(reducaoZ_[d].date, 8);
      } else {
        firstDate = interventionDate;
        lastDate = zCount != 0 ? FieldText(reducaoZ_[d].date, 8) : interventionDate;
      }
    } else if (kind == kCotepeRangeDates) {
      if (endOfMemory) {
        if (zCount != 0) {
          firstDate = FieldText(id.firstDate, 8);
          lastDate = FieldText(id.lastDate, 8);
        } else {
          firstDate = lastDate = interventionDate;
        }
      }
    } else if (kind == kCotepeRangeWhole && partialRange_ == 0) {
      firstDate = start;
      lastDate = end;
    } else if (kind == kCotepeRangeWhole) {
      partialDates(generationMode_ == kCotepeModeDetailTape || ds.m_dt < de.m_dt);
    } else if (kind == kCotepeRangeNumbers && partialRange_ != 0) {
      partialDates(generationMode_ == kCotepeModeDetailTape || ds.m_dt <= de.m_dt);
    }
  }
  line.SetField(kE01, 15, firstDate, 0);
  line.SetField(kE01, 16, lastDate, 0);

  // Field 17: the library version as three groups of two digits.
  const std::string version = LibraryVersionText();
  line.SetField(kE01, 17, version.substr(0, 2) + "." + version.substr(2, 2) + "." + version.substr(4, 2), 0);
  // Field 18: the layout of the file.
  const char* layout = generationMode_ == kCotepeModeRfd ? "PC5207 01.00.00"
                       : fileVersion_ == 2                ? "AC1704 02.00.00"
                                                          : "AC1704 01.00.00";
  line.SetField(kE01, 18, layout, 0);
  WriteRecordLine(line);
  return 1;
}

u32 CRegManager::WriteE02() {
  const CotepeIdentificationRecord& id = mfIdentification_;
  const bool detailModes = generationMode_ == kCotepeModeDetailTape || generationMode_ == kCotepeModeBoth;

  // The taxpayer's name and address without the printer's escape sequences
  // and control characters, in the file's code page.
  std::string name = FieldText(fileTexts_.name);
  std::string address(fileTexts_.address, 120);
  for (char& ch : address)
    if (ch == '\r' || ch == '\n' || ch == '\0') ch = ' ';
  PrintStreamTokenizer tokenizer;
  auto keepPlain = [&](const std::string& text) {
    std::string kept;
    for (char ch : text) {
      const u8 byte = static_cast<u8>(ch);
      if (tokenizer.IsIdle() && byte >= 0x20) kept.push_back(ch);
      tokenizer.Feed(byte);
    }
    kept = TranslatedText(kept);
    for (char& k : kept)
      if (static_cast<u8>(k) < 0x14) k = ' ';
    return kept;
  };
  name = keepPlain(name);
  address = keepPlain(address);

  CRegRegistro line = NewLine();
  line.SetField(kE02, 1, "E02", 0);
  line.SetField(kE02, 2, FieldText(id.serialNumber), 0);
  line.SetField(kE02, 3, CharText(id.memoryLetter), 0);
  line.SetField(kE02, 4, FieldText(id.model), 0);

  // CNPJ and IE. One IE in both layouts: the last user's when there is one,
  // else the current taxpayer's.
  if (!detailModes && !users_.empty()) {
    line.SetField(kE02, 5, FieldText(users_.back().cnpj, 14), 0);
    line.SetField(kE02, 6, FieldText(users_.back().ie, 14), 0);
  } else {
    line.SetField(kE02, 5, FieldText(id.cnpj), 0);
    line.SetField(kE02, 6,
                  users_.empty() ? FieldText(currentTaxpayer_.ie, 14) : FieldText(users_.back().ie, 14), 0);
  }
  line.SetField(kE02, 7, name, 0);
  line.SetField(kE02, 8, address, 0);

  // The grand total: of the identification, or in mode 0 that of the last
  // reduction of the file.
  std::string grandTotal;
  if (FieldText(id.grandTotal).empty()) {
    grandTotal = "000000000000000000";
  } else if (generationMode_ == kCotepeModeFiscalMemory) {
    const i32 k = range_[1] - 1;
    if (k >= 0 && static_cast<u32>(k) < ReducaoZCount())
      grandTotal = "000000" + FieldText(reducaoZ_[k].grandTotal, 12);
  } else {
    grandTotal = FieldText(id.grandTotal);
  }

  if (!users_.empty()) {
    const CotepeUserRecord& user = users_.back();
    char date[9], time[7];
    FormatDate(&id.lastDocumentTime, date);
    FormatTime(&id.lastDocumentTime, time);
    if (std::strcmp(date, "19700101") == 0) {
      line.SetField(kE02, 9, FieldText(user.date, 8), 0);
      line.SetField(kE02, 10, FieldText(user.time, 6), 0);
    } else {
      line.SetField(kE02, 9, date, 0);
      line.SetField(kE02, 10, time, 0);
    }
    line.SetField(kE02, 11, FieldText(user.cro, 6), 0);
    line.SetField(kE02, 12, grandTotal, 0);
    line.SetField(kE02, 13, FieldText(user.userNumber, 2), 0);
  } else {
    line.SetField(kE02, 9, "        ", 0);
    line.SetField(kE02, 10, "      ", 0);
    line.SetField(kE02, 11, "000000", 0);
    line.SetField(kE02, 12, grandTotal, 0);
    line.SetField(kE02, 13, FieldText(id.userNumber), 0);
  }
  WriteRecordLine(line);
  return 1;
}
