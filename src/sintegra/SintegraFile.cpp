// The Sintegra file of a month as a whole, and its taxpayer records 10, 11
// and 90 (the field tables are in SintegraLayout.cpp).
//
// Order of the records:
//
//   10                       the taxpayer and the period
//   11                       the taxpayer's address and contact
//   per Z entry, in the order of the movement days met by the walk:
//     60M                    the day's Z reduction (when its gross sale is
//                            not zero)
//     60A ...                the day's totals by rate
//     60D ...                the day's sales per product and rate
//     60I ...                every item of the day
//   60R ...                  the month's sales per product and rate
//   75 ...                   every product code of the month
//   90 90 90                 the totals of the types 60, 75 and 99 (all)
//
// Each record type can be switched off by the register flags (bit 0 60M, 1
// 60A, 2 60D, 3 60I, 4 60R, 5 75); 10, 11 and 90 are always written, and a
// type switched off counts 0 in record 90. A month whose walk met no Z
// reduction gives an empty file.
//
// Worked record 90 totals: 12 records of type 60 and 3 of type 75 give the
// totals 00000012, 00000003 and 00000020 (the 15 plus records 10 and 11 and
// the three records 90).
#include <cstring>
#include <string>

#include "reports/LogFiles.h"
#include "sintegra/SintegraManager.h"

namespace {

std::string Upper(const char* text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

void CSintegraManager::QueryFailed(const char* record) {
  AppendLogMessage(std::string("Sintegra: os registros ") + record +
                   " n\xC3\xA3o puderam ser lidos do banco de itens; o arquivo n\xC3\xA3o ser\xC3\xA1 criado.");
  outputFailed_ = true;
}

bool CSintegraManager::GenerateFile(const char* nameText, const char* streetText, u32 number,
                                    const char* complementText, const char* districtText, const char* cepText,
                                    const char* municipalityText, const char* telephoneText, const char* faxText,
                                    const char* contactText, u8 registerFlags) {
  SetRecordValues(nameText, streetText, number, complementText, districtText, cepText, municipalityText,
                  telephoneText, faxText, contactText, registerFlags);
  if (GetZEntryCount() < 1) return !outputFailed_;

  WriteRecord10();
  WriteRecord11();
  u32 count60 = 0;
  for (u32 i = 0; i < GetZEntryCount(); ++i) {
    char dateText[9] = {};
    std::memcpy(dateText, zEntries[i]->movementDate, 9);
    if (write60M != 0) count60 += static_cast<u32>(WriteRecord60M(static_cast<int>(i), dateText));
    if (write60A != 0) count60 += static_cast<u32>(WriteRecord60A(dateText));
    if (write60D != 0) count60 += static_cast<u32>(WriteRecord60D(dateText));
    if (write60I != 0) count60 += static_cast<u32>(WriteRecord60I(dateText));
  }
  if (write60R != 0) count60 += static_cast<u32>(WriteRecord60R());
  const u32 count75 = write75 != 0 ? static_cast<u32>(WriteRecord75()) : 0;
  WriteRecord90(count60, count75);
  return !outputFailed_;
}

void CSintegraManager::WriteRecord10() {
  char first[9];
  char last[9];
  GetPeriodTexts(first, last);
  SintegraRecordBuffer r;
  NewRecord(&r);
  SetRecordField(&r, kLayout10, 0, "10");
  SetRecordField(&r, kLayout10, 1, taxpayerCnpj);
  SetRecordField(&r, kLayout10, 2, taxpayerIe);
  SetRecordField(&r, kLayout10, 3, name);
  SetRecordField(&r, kLayout10, 4, municipality);
  SetRecordField(&r, kLayout10, 5, Upper(uf));
  SetRecordField(&r, kLayout10, 6, SintegraNumberText(fax, 10));
  SetRecordField(&r, kLayout10, 7, first);
  SetRecordField(&r, kLayout10, 8, last);
  SetRecordField(&r, kLayout10, 9, "3");   // code of the layout structure
  SetRecordField(&r, kLayout10, 10, "3");  // nature of the operations reported
  SetRecordField(&r, kLayout10, 11, "1");  // purpose of the file: normal
  WriteRecord(r);
}

void CSintegraManager::WriteRecord11() {
  SintegraRecordBuffer r;
  NewRecord(&r);
  SetRecordField(&r, kLayout11, 0, "11");
  SetRecordField(&r, kLayout11, 1, street);
  SetRecordField(&r, kLayout11, 2, SintegraCountText(streetNumber, 5));
  SetRecordField(&r, kLayout11, 3, complement);
  SetRecordField(&r, kLayout11, 4, district);
  SetRecordField(&r, kLayout11, 5, SintegraNumberText(cep, 8));
  SetRecordField(&r, kLayout11, 6, contact);
  SetRecordField(&r, kLayout11, 7, SintegraNumberText(telephone, 12));
  WriteRecord(r);
}

void CSintegraManager::WriteRecord90(u32 count60, u32 count75) {
  const struct {
    const char* type;
    u32 total;
  } pairs[] = {{"60", count60}, {"75", count75}, {"99", count60 + count75 + 5}};
  SintegraRecordBuffer r;
  for (const auto& pair : pairs) {
    NewRecord(&r);
    SetRecordField(&r, kLayout90, 0, "90");
    SetRecordField(&r, kLayout90, 1, taxpayerCnpj);
    SetRecordField(&r, kLayout90, 2, taxpayerIe);
    SetRecordField(&r, kLayout90, 3, pair.type);
    SetRecordField(&r, kLayout90, 4, SintegraCountText(pair.total, 8));
    SetRecordField(&r, kLayout90, 5, "3");  // records 90 in the file
    WriteRecord(r);
  }
}
