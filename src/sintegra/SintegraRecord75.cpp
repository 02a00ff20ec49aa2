// Record 75 of the Sintegra file: every product code the receipts of the
// month sold, once, with its description, unit and tax rate (field table in
// SintegraLayout.cpp).
//
// The codes of "Itens" (cancelled items included) are read in code order,
// one row per code as stored with the texts of its first row (table
// "Codigos", which the item table fills); a record is written for each
// code, compared exactly (codes that differ only by blanks are different
// products here, as the buyer's records name them). The rate fields by the row's rate text:
//
//   rate text               ICMS rate (field 8)  substitution base (field 10)
//   "1800"                  1800                 0000000000000
//   "F   "                  0000                 the unit price, 13 digits
//   "I   ", "N   ", "ISS "  0000                 0000000000000
//   empty                   0000                 0000000000000
//
// An item at rate "F   " with unit price 12.3456 has the substitution base
// 0000000001234.
#include <string>

#include "sintegra/AuxDatabase.h"
#include "sintegra/SintegraManager.h"

int CSintegraManager::WriteRecord75() {
  // The codes of the month as stored, one row each with the texts of its
  // first row, in code order.
  CAuxQuery rs;
  if (!g_AuxFileManager.Items().Readable() || !g_AuxFileManager.StoreAggregates() ||
      !rs.Open(g_AuxFileManager, "SELECT Codigo, Descricao, UnidMedida, Aliquota, Unitario FROM Codigos ORDER BY Codigo")) {
    QueryFailed("75");
    return 0;
  }
  char first[9];
  char last[9];
  GetPeriodTexts(first, last);
  int written = 0;
  SintegraRecordBuffer r;
  while (!rs.IsEOF()) {
    NewRecord(&r);
    SetRecordField(&r, kLayout75, 0, "75");
    SetRecordField(&r, kLayout75, 1, first);
    SetRecordField(&r, kLayout75, 2, last);
    const std::string key = rs.GetFieldString("Codigo");
    SetRecordField(&r, kLayout75, 3, key);
    SetRecordField(&r, kLayout75, 4, std::string(8, ' '));  // no NCM code
    const std::string description = rs.GetFieldString("Descricao");
    const std::size_t start = description.find_first_not_of(' ');
    SetRecordField(&r, kLayout75, 5, start == std::string::npos ? std::string() : description.substr(start));
    const std::string unit = rs.GetFieldString("UnidMedida");
    SetRecordField(&r, kLayout75, 6, unit.find_first_not_of(' ') == std::string::npos ? "UN    " : unit);
    SetRecordField(&r, kLayout75, 7, "00000");  // IPI rate
    const std::string rate = rs.GetFieldString("Aliquota");
    const char kind = rate.empty() ? '\0' : rate[0];
    // A rate text that is not a number has no ICMS rate here; an empty
    // one has neither rate nor base (zeros, the fields being numeric).
    const bool noRate = rate.empty() || kind == 'F' || kind == 'I' || kind == 'N';
    SetRecordField(&r, kLayout75, 8, noRate ? "0000" : rate.substr(0, 4));
    SetRecordField(&r, kLayout75, 9, "00000");  // reduction of the tax base
    if (kind == 'F') {
      const COleCurrency price = rs.GetFieldCurrency("Unitario");
      SetRecordField(&r, kLayout75, 10, SintegraAmountText(OleCurrencyToInt96(&price), 13));
    } else {
      SetRecordField(&r, kLayout75, 10, std::string(13, '0'));
    }
    if (WriteRecord(r)) ++written;
    // The other codes that read back as this one (they differ only by a
    // '%', which the readers drop).
    while (!rs.IsEOF() && rs.GetFieldString("Codigo") == key) {
      if (!rs.MoveNext()) {
        QueryFailed("75");
        return written;
      }
    }
  }
  if (rs.Failed()) QueryFailed("75");  // a read error is not the end of the rows
  return written;
}
