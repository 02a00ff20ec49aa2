// Records E03 to E13: the taxpayers, software versions, detail-tape
// devices, restarts, detail-tape prints, counters, reductions Z and their
// totalizers, from the lists of the manager.
//
//   E03  the current taxpayer's registration, on request    data read, E03 requested
//   E04  previous taxpayers                                  placeholder when one user
//   E05  each registration: CNPJ, date, time, code word      data read
//   E06  each registration: CNPJ, date, time, currency       data read
//   E07  software versions                                   data read; placeholder unless two or more
//   E08  detail-tape devices                                 data read
//   E09  restarts of operation                               placeholder unless CAT52
//   E10  prints of the detail tape                           data read; placeholder unless CAT52
//   E11  counters and grand total                            always one line
//   E12  reductions Z of the range                           placeholder unless CAT52
//   E13  totalizers of those reductions                      placeholder unless CAT52
//
// Every line starts with the record name and the serial number, the
// additional-memory letter and the model of the identification. Fields
// marked (w) in the comments take the counter width (6, or 9 in version 2).
#include <algorithm>
#include <cstring>
#include <ctime>

#include "cotepe/RegFileFields.h"
#include "cotepe/RegManager.h"
#include "platform/Clock.h"

namespace {

// Positions of the records counted from zero, continuing from E01 at 0 and E02 at 1, so a record's
// index is its number less one: E03 is 2 and E13 is 12. Within one line, SetLineHead and each
// SetField call must get the same index, while the field numbers passed beside it are those of the
// layout.
constexpr u32 kE03 = 2, kE04 = 3, kE05 = 4, kE06 = 5, kE07 = 6, kE08 = 7, kE09 = 8, kE10 = 9, kE11 = 10,
              kE12 = 11, kE13 = 12;

// Registrations are compared by the value of their two-digit number, not by its text.
i64 UserNumberOf(const CotepeUserRecord& user) { return DecimalValue(FieldText(user.userNumber, 2)); }

// Whether user record i is followed by a record of the same taxpayer number
// (the later registration stands for both).
bool FollowedBySameUser(const std::vector<CotepeUserRecord>& users, std::size_t i) {
  // Only the direct neighbour is looked at, so equal numbers must be adjacent to be merged.
  // Numbers 1, 1, 2 make the first record be skipped and the other two stand; 1, 2, 1 skips none.
  // The last record has no follower and is never skipped. Writing i + 1 on the left keeps an empty
  // list from wrapping below zero.
  return i + 1 < users.size() && UserNumberOf(users[i + 1]) == UserNumberOf(users[i]);
}

// Both ends count. The callers build their dates with time 000000, so a day equal to the end date
// is still inside. The status is tested first because the value of an invalid date must not be
// compared.
bool InPeriod(const COleDateTime& day, const COleDateTime& start, const COleDateTime& end) {
  return day.GetStatus() == COleDateTime::valid && start.m_dt <= day.m_dt && day.m_dt <= end.m_dt;
}

}  // namespace

// Returns 0, with nothing written, unless the data was read and the record was requested.
u32 CRegManager::WriteE03() {
  if (dataRead_ == 0 || e03Requested_ == 0) return 0;
  CRegRegistro line = NewLine();
  SetLineHead(line, kE03);
  line.SetField(kE03, 5, "01", 0);
  // The last user record is the current registration. With no users the line is still written,
  // with empty text passed for fields 6 to 10.
  const CotepeUserRecord* user = users_.empty() ? nullptr : &users_.back();
  line.SetField(kE03, 6, user ? FieldText(user->date, 8) : "", 0);
  line.SetField(kE03, 7, user ? FieldText(user->time, 6) : "", 0);
  line.SetField(kE03, 8, user ? FieldText(user->cnpj, 14) : "", 0);
  line.SetField(kE03, 9, user ? FieldText(user->ie, 14) : "", 0);
  line.SetField(kE03, 10, user ? FieldText(user->grandTotal, 18) : "", 0);
  WriteRecordLine(line);
  return 1;
}

// Writes the taxpayers before the current one. A single user has no predecessor, so the
// placeholder goes out and the loop below runs zero times. With no users at all neither part
// writes a line, and the result is still 1.
u32 CRegManager::WriteE04() {
  if (users_.size() == 1) {
    CRegRegistro line = NewLine();
    SetLineHead(line, kE04);
    line.SetField(kE04, 5, "00", 0);  // numeric: zeros, never blanks
    line.SetField(kE04, 6, "        ", 0);
    line.SetField(kE04, 7, "      ", 0);
    line.SetField(kE04, 8, "00000000000000", 0);
    line.SetField(kE04, 9, "              ", 0);
    line.SetField(kE04, 10, "000000", 0);
    line.SetField(kE04, 11, "000000000000000000", 0);
    WriteRecordLine(line);
  }
  // The bound leaves out the last user, who is the current taxpayer and not a previous one. For
  // user numbers 1, 1, 2 the first record is skipped as superseded, the second is written and the
  // third is left out.
  for (std::size_t i = 0; i + 1 < users_.size(); ++i) {
    if (FollowedBySameUser(users_, i)) continue;
    const CotepeUserRecord& user = users_[i];
    // The CNPJ reduced to its digits, left-padded with zeros.
    std::string digits;
    for (char ch : FieldText(user.cnpj, 14))
      if (ch >= '0' && ch <= '9') digits.push_back(ch);
    // A CNPJ read as 12.345.678/90 leaves ten digits and gets four zeros in front: 00001234567890.
    // One without digits becomes fourteen zeros. The subtraction is unsigned, so digits must never
    // hold more than 14 characters; the width of 14 asked for above is what bounds it.
    digits.insert(0, 14 - digits.size(), '0');
    CRegRegistro line = NewLine();
    SetLineHead(line, kE04);
    line.SetField(kE04, 5, FieldText(user.userNumber, 2), 0);
    line.SetField(kE04, 6, FieldText(user.date, 8), 0);
    line.SetField(kE04, 7, FieldText(user.time, 6), 0);
    line.SetField(kE04, 8, digits, 0);
    line.SetField(kE04, 9, FieldText(user.ie, 14), 0);
    line.SetField(kE04, 10, FieldText(user.cro, 6), 0);
    line.SetField(kE04, 11, FieldText(user.grandTotal, 18), 0);
    WriteRecordLine(line);
  }
  return 1;
}

// E05 and E06 share one writer because their lines differ only in field 8: the code word in E05,
// the currency symbol in E06.
u32 CRegManager::WriteE05() { return WriteRegistrationLines(kE05); }
u32 CRegManager::WriteE06() { return WriteRegistrationLines(kE06); }

// Unlike E04, this includes the last user, so the current registration gets a line too. An empty
// user list writes nothing and still returns 1.
u32 CRegManager::WriteRegistrationLines(u32 recordIndex) {
  if (dataRead_ == 0) return 0;
  const bool detailModes = generationMode_ == kCotepeModeDetailTape || generationMode_ == kCotepeModeBoth;
  for (std::size_t i = 0; i < users_.size(); ++i) {
    if (FollowedBySameUser(users_, i)) continue;
    const CotepeUserRecord& user = users_[i];
    CRegRegistro line = NewLine();
    SetLineHead(line, recordIndex);
    // In the two detail-tape modes each line carries the CNPJ of the identification, whichever
    // registration it describes; in the other modes each registration shows its own.
    line.SetField(recordIndex, 5,
                  !detailModes ? FieldText(user.cnpj, 14) : FieldText(mfIdentification_.cnpj), 0);
    line.SetField(recordIndex, 6, FieldText(user.recordDate, 8), 0);
    line.SetField(recordIndex, 7, FieldText(user.recordTime, 6), 0);
    if (recordIndex == kE05) {
      line.SetField(recordIndex, 8, FieldText(user.codeWord, 10), 0);
    } else {
      // The currency symbol of the registration and two blanks; a symbol
      // that starts with a blank moves to the front.
      char symbol[4] = {user.currency[0], user.currency[1], user.blanks[0], user.blanks[1]};
      // A symbol stored as blank and $ becomes $ and blank, while R$ stays as it is. If both
      // characters are blank the swap changes nothing.
      if (symbol[0] == ' ') {
        symbol[0] = symbol[1];
        symbol[1] = ' ';
      }
      // The array has no terminating zero, so the length of 4 must be passed along.
      line.SetField(recordIndex, 8, FieldText(symbol, 4), 0);
    }
    WriteRecordLine(line);
  }
  return 1;
}

u32 CRegManager::WriteE07() {
  if (dataRead_ == 0) return 0;
  // A single version is not listed here: it gives the same blank line as none. It still reaches
  // the file through E01, which takes fields 7 to 9 from the last version collected.
  if (versions_.size() > 1) {
    for (const CotepeSoftwareVersionRecord& version : versions_) {
      CRegRegistro line = NewLine();
      SetLineHead(line, kE07);
      line.SetField(kE07, 5, FieldText(version.version, 10), 0);
      line.SetField(kE07, 6, FieldText(version.date, 8), 0);
      WriteRecordLine(line);
    }
    return 1;
  }
  CRegRegistro line = NewLine();
  SetLineHead(line, kE07);
  line.SetField(kE07, 5, "          ", 0);
  line.SetField(kE07, 6, "        ", 0);
  WriteRecordLine(line);
  return 1;
}

u32 CRegManager::WriteE08() {
  if (dataRead_ == 0) return 0;
  // Without reductions only the first device is written.
  const std::size_t count = reducaoZ_.empty() ? std::min<std::size_t>(1, devices_.size()) : devices_.size();
  // With no devices the count is 0 in both cases, so no line is written; this record has no
  // placeholder.
  for (std::size_t i = 0; i < count; ++i) {
    const CotepeMfdDeviceRecord& device = devices_[i];
    CRegRegistro line = NewLine();
    SetLineHead(line, kE08);
    line.SetField(kE08, 5, OrDefault(FieldText(device.cnpj), "00000000000000"), 0);
    line.SetField(kE08, 6, FieldText(device.serialNumber), 0);
    WriteRecordLine(line);
  }
  return 1;
}

// The placeholder needs both an empty list and CAT52 off. With CAT52 on and no restarts, nothing
// is written and the result is still 1.
u32 CRegManager::WriteE09() {
  if (interventions_.empty() && cat52_ == 0) {
    CRegRegistro line = NewLine();
    SetLineHead(line, kE09);
    line.SetField(kE09, 5, "000000", 0);
    line.SetField(kE09, 6, "        ", 0);
    line.SetField(kE09, 7, "      ", 0);
    line.SetField(kE09, 8, " ", 0);
    WriteRecordLine(line);
  }
  for (const CotepeInterventionRecord& restart : interventions_) {
    CRegRegistro line = NewLine();
    SetLineHead(line, kE09);
    line.SetField(kE09, 5, FieldText(restart.cro, 6), 0);
    line.SetField(kE09, 6, FieldText(restart.date, 8), 0);
    line.SetField(kE09, 7, FieldText(restart.time, 6), 0);
    line.SetField(kE09, 8, CharText(restart.dataLoss), 0);
    WriteRecordLine(line);
  }
  return 1;
}

u32 CRegManager::WriteE10() {
  if (dataRead_ == 0) return 0;
  // Only the two COO fields, 7 and 8, take this width; the sequence number in field 5 does not.
  const u32 w = counterWidth_;
  if (prints_.empty() && cat52_ == 0) {
    CRegRegistro line = NewLine();
    SetLineHead(line, kE10);
    line.SetField(kE10, 5, "000000", 0);
    line.SetField(kE10, 6, "        ", 0);
    line.SetField(kE10, 7, "000000", w);
    line.SetField(kE10, 8, "000000", w);
    line.SetField(kE10, 9, "00000000000000", 0);
    WriteRecordLine(line);
  }
  for (const CotepeMfdPrintRecord& print : prints_) {
    CRegRegistro line = NewLine();
    SetLineHead(line, kE10);
    line.SetField(kE10, 5, FieldText(print.sequence, 6), 0);
    line.SetField(kE10, 6, FieldText(print.date, 8), 0);
    line.SetField(kE10, 7, FieldText(print.firstCoo, 6), w);
    line.SetField(kE10, 8, FieldText(print.lastCoo, 6), w);
    // A blank first character is enough to treat the CNPJ as absent, and the field is then filled
    // with fourteen zeros.
    line.SetField(kE10, 9, print.cnpj[0] == ' ' ? std::string("00000000000000") : FieldText(print.cnpj), 0);
    WriteRecordLine(line);
  }
  return 1;
}

// Has no test of dataRead_ and no early return, so one line is written even when the lists are
// empty; each source below therefore needs its own fallback of zeros.
u32 CRegManager::WriteE11() {
  const u32 w = counterWidth_;
  const CotepeFileTexts& t = fileTexts_;
  // Reads a six-character counter of the texts block and puts zeros in place of an empty one.
  auto text = [](const char* field) { return OrDefault(FieldText(field, 6), "000000"); };
  CRegRegistro line = NewLine();
  SetLineHead(line, kE11);
  // In mode 0 the counters come from the last reduction collected, without regard to the period or
  // numbers selected. The other modes take them from the texts block.
  if (generationMode_ == kCotepeModeFiscalMemory) {
    const CotepeReducaoZRecord* z = reducaoZ_.empty() ? nullptr : &reducaoZ_.back();
    line.SetField(kE11, 5, z ? FieldText(z->crz, 6) : "000000", 0);
    line.SetField(kE11, 6, z ? FieldText(z->cro, 6) : "000000", 0);
    line.SetField(kE11, 7, z ? FieldText(z->coo, 6) : "000000", w);
  } else {
    line.SetField(kE11, 5, text(t.crz), 0);
    line.SetField(kE11, 6, text(t.cro), 0);
    line.SetField(kE11, 7, text(t.coo), w);
  }
  // The same sequence number that the last E10 line shows in its field 5, or zeros when there are
  // no prints.
  line.SetField(kE11, 14, prints_.empty() ? "000000" : FieldText(prints_.back().sequence, 6), 0);
  line.SetField(kE11, 8, text(t.gnf), w);
  // One value, the ccf text, goes to field 9 or field 11 depending on whether E03 was requested,
  // and the other field gets zeros. With 000123 and no request, field 9 is 000123 and field 11 is
  // 000000; a request swaps them. Both tests must change together.
  line.SetField(kE11, 9, e03Requested_ != 0 ? "000000" : text(t.ccf), w);
  line.SetField(kE11, 10, "000000", 0);
  line.SetField(kE11, 11, e03Requested_ != 0 ? text(t.ccf) : "000000", w);
  line.SetField(kE11, 12, text(t.grg), w);
  line.SetField(kE11, 13, "000000", 0);
  // Mode 0 prefers the total kept with the last registration and falls back to the texts block
  // when there are no users.
  if (generationMode_ == kCotepeModeFiscalMemory && !users_.empty())
    line.SetField(kE11, 15, FieldText(users_.back().grandTotal, 18), 0);
  else
    line.SetField(kE11, 15, OrDefault(FieldText(t.grandTotal, 18), "000000000000000000"), 0);
  // The moment the file is written, in the computer's local time.
  const std::tm now = platform::LocalNow();
  // Both texts are formatted from the one reading of the clock, so a file written at midnight
  // cannot pair the old date with the new time.
  char date[16], time[16];
  std::strftime(date, sizeof date, "%Y%m%d", &now);
  std::strftime(time, sizeof time, "%H%M%S", &now);
  line.SetField(kE11, 16, date, 0);
  line.SetField(kE11, 17, time, 0);
  WriteRecordLine(line);
  return 1;
}

// Picks reductions by the kind of selection and writes one line for each. In a period file an
// invalid start or end date returns 0 before anything is written; an empty selection is not a
// failure and returns 1.
u32 CRegManager::WriteE12() {
  const u32 w = counterWidth_;
  const u32 kind = selectionMode_;
  COleDateTime start, end;
  if (kind == kCotepeRangeDates) {
    MakeDateTime(&start, periodStart_, "000000");
    MakeDateTime(&end, periodEnd_, "000000");
    if (start.GetStatus() != COleDateTime::valid || end.GetStatus() != COleDateTime::valid) return 0;
  }
  bool any = false;
  for (const CotepeReducaoZRecord& z : reducaoZ_) {
    const std::string movement = FieldText(z.movementDate, 8);
    bool take = false;
    if (kind == kCotepeRangeDates) {
      COleDateTime day;
      // In mode 0 a reduction is judged by the date it was made, in the other modes by its
      // movement date.
      MakeDateTime(&day, generationMode_ == kCotepeModeFiscalMemory ? z.date : z.movementDate, "000000");
      // A movement date of 19700101 stands for none, so such a reduction is taken whatever the
      // period, provided the date chosen above is valid.
      take = day.GetStatus() == COleDateTime::valid && (InPeriod(day, start, end) || movement == "19700101");
    } else if (kind == kCotepeRangeNumbers) {
      const i64 crz = DecimalValue(FieldText(z.crz, 6));
      // Both bounds are included: 10 to 12 takes CRZ 10, 11 and 12. A first number above the last
      // takes nothing.
      take = firstNumber_ <= crz && crz <= lastNumber_;
    } else {
      take = kind == kCotepeRangeWhole || kind == kCotepeRangeRfd;
    }
    if (!take) continue;
    // In a period file a reduction without its own movement date is dated
    // by the reduction.
    std::string day = movement;
    // With movement date 19700101 and reduction date 20200305, fields 9 and 10 both show 20200305.
    // Outside period files the stored movement date is written unchanged.
    if (kind == kCotepeRangeDates && (movement == "19700101" || movement == "        "))
      day = FieldText(z.date, 8);
    CRegRegistro line = NewLine();
    SetLineHead(line, kE12);
    line.SetField(kE12, 5, FieldText(z.userNumber, 2), 0);
    line.SetField(kE12, 6, FieldText(z.crz, 6), 0);
    line.SetField(kE12, 7, FieldText(z.coo, 6), w);
    line.SetField(kE12, 8, FieldText(z.cro, 6), 0);
    line.SetField(kE12, 9, day, 0);
    line.SetField(kE12, 10, FieldText(z.date, 8), 0);
    line.SetField(kE12, 11, FieldText(z.time, 6), 0);
    line.SetField(kE12, 12, FieldText(z.grossSale, 14), 0);
    line.SetField(kE12, 13, CharText(z.issqnDiscounts), 0);
    WriteRecordLine(line);
    any = true;
  }
  // Depends on lines written, not on reductions collected: a list whose entries all fall outside
  // the selection also gives the placeholder.
  if (!any && cat52_ == 0) {
    CRegRegistro line = NewLine();
    SetLineHead(line, kE12);
    line.SetField(kE12, 5, "00", 0);
    line.SetField(kE12, 6, "000000", 0);
    line.SetField(kE12, 7, "000000", w);
    line.SetField(kE12, 8, "000000", 0);
    line.SetField(kE12, 9, "        ", 0);
    line.SetField(kE12, 10, "        ", 0);
    line.SetField(kE12, 11, "      ", 0);
    line.SetField(kE12, 12, "00000000000000", 0);
    line.SetField(kE12, 13, " ", 0);
    WriteRecordLine(line);
  }
  return 1;
}

// Selects totalizers as E12 selects reductions, but outside mode 0 a period file has to find each
// totalizer's day through the reduction with the same CRZ.
u32 CRegManager::WriteE13() {
  const u32 kind = selectionMode_;
  COleDateTime start, end;
  if (kind == kCotepeRangeDates) {
    MakeDateTime(&start, periodStart_, "000000");
    MakeDateTime(&end, periodEnd_, "000000");
    if (start.GetStatus() != COleDateTime::valid || end.GetStatus() != COleDateTime::valid) return 0;
  }
  bool any = false;
  // The search restarts at the last match and not after it, because several totalizers can share a
  // reduction. With reductions 5, 6, 7 and totalizers 5, 5, 6 the matches are at indexes 0, 0 and
  // 1. It never goes back, so totalizers must follow the order of the reductions.
  std::size_t searchFrom = 0;  // where the previous totalizer found its reduction
  // Declared outside the loop on purpose: a totalizer whose CRZ matches no reduction is judged by
  // the day of the totalizer before it. Moving it inside would lose that day.
  COleDateTime day;            // kept when a totalizer finds no reduction
  for (const CotepeTotalizerRecord& totalizer : totalizers_) {
    const std::string crz = FieldText(totalizer.crz, 6);
    bool take = false;
    if (kind == kCotepeRangeDates) {
      if (generationMode_ == kCotepeModeFiscalMemory) {
        // Here the totalizer's own date is used, so no search is needed and searchFrom stays at 0.
        MakeDateTime(&day, totalizer.date, "000000");
      } else {
        for (std::size_t k = searchFrom; k < reducaoZ_.size(); ++k) {
          // The CRZ values are compared as text, so both records must write the number in the same
          // form.
          if (FieldText(reducaoZ_[k].crz, 6) == crz) {
            MakeDateTime(&day, reducaoZ_[k].movementDate, "000000");
            searchFrom = k;
            break;
          }
        }
      }
      take = InPeriod(day, start, end);
    } else if (kind == kCotepeRangeNumbers) {
      const i64 n = DecimalValue(crz);
      take = firstNumber_ <= n && n <= lastNumber_;
    } else {
      take = kind == kCotepeRangeWhole || kind == kCotepeRangeRfd;
    }
    if (!take) continue;
    CRegRegistro line = NewLine();
    SetLineHead(line, kE13);
    line.SetField(kE13, 5, FieldText(totalizer.userNumber, 2), 0);
    line.SetField(kE13, 6, crz, 0);
    line.SetField(kE13, 7, FieldText(totalizer.code, 7), 0);
    line.SetField(kE13, 8, FieldText(totalizer.value, 13), 0);
    WriteRecordLine(line);
    any = true;
  }
  // As in E12, an empty selection gives one line of zeros and blanks unless CAT52 is on, when the
  // record is left out altogether.
  if (!any && cat52_ == 0) {
    CRegRegistro line = NewLine();
    SetLineHead(line, kE13);
    line.SetField(kE13, 5, "00", 0);
    line.SetField(kE13, 6, "000000", 0);
    line.SetField(kE13, 7, "       ", 0);
    line.SetField(kE13, 8, "0000000000000", 0);
    WriteRecordLine(line);
  }
  return 1;
}
