// The records of type 60 of the Sintegra file: what the fiscal printer did
// in the month (field tables in SintegraLayout.cpp).
//
//   60M  one per movement day: the Z entry, with the day's first and last
//        COO from the day table
//   60A  the day's totals by rate ("Totalizadores"), one per rate text
//   60D  the day's items ("Itens") summed per product and rate
//   60I  every item of the day, in the order of the receipts
//   60R  the month's items summed per product and rate, cancelled left out
//
// Groups (60D, 60R): consecutive rows with the same product code, rate text
// and cancel mark. Codes are compared without their blanks ("123" and
// "1 23" are one product), and the rows are sorted by the same stripped
// code, so that the rows of one product are always consecutive.
//
// Discounts: an item (60I) or a group (60D) whose ICMS base is below its
// gross value was discounted. 60I then writes the item with "DESC" in its
// rate field (a cancelled item twice: "DESC", then "CANC"); 60D writes the
// group and a second record "DESC" whose value is the discount: a group of
// 10.00 gross and 9.50 base gives the value 9.50 and a "DESC" record of
// 0.50.
//
// The day of a query is selected by the range [its midnight, the next
// midnight), so that a movement date stored with a time of day still counts
// for its day. A query that cannot be run fails the generation
// (QueryFailed): a file without the records of the day would be wrong.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "format/Int96.h"
#include "reports/LogFiles.h"
#include "sintegra/AuxDatabase.h"
#include "sintegra/SintegraManager.h"

namespace {

// Stripped-code order: the same comparison as the groups make.
constexpr char kStrippedCode[] = "REPLACE(Codigo, ' ', '')";
// The columns a group reads (the queries name only what they read: the
// rows are sorted, and smaller rows sort faster).
constexpr char kGroupColumns[] = "Codigo, Aliquota, Cancelado, Quantidade, BaseICMS, ValorBruto, ValorICMS";

// The parameters [day, next day) of a movement date text YYYYMMDD; false
// for a text that names no date.
bool DayRange(const char* dateText, std::vector<COleVariant>* parameters) {
  int year = 0, month = 0, day = 0;
  if (dateText == nullptr || std::strlen(dateText) != 8 ||
      std::sscanf(dateText, "%4d%2d%2d", &year, &month, &day) != 3) {
    return false;
  }
  COleDateTime first;
  if (first.SetDate(year, month, day) != 0) return false;
  const COleDateTime next(first.m_dt + 1.0);
  *parameters = {COleVariant(first), COleVariant(next)};
  return true;
}

Int96 Currency(CAuxQuery& rs, const char* field) {
  const COleCurrency value = rs.GetFieldCurrency(field);
  return OleCurrencyToInt96(&value);
}

// The product code as groups compare it: without its blanks.
std::string StrippedCode(const std::string& code) {
  std::string out;
  for (char c : code) {
    if (c != ' ') out += c;
  }
  return out;
}

// A stored text that reads back as it is stored: plain ASCII without '%'
// (the field readers convert any other text and remove its '%').
bool PlainStoredText(const CAuxQuery& rs, const char* field, std::string_view* text) {
  if (!rs.GetStoredText(field, text)) return false;
  for (char c : *text) {
    if ((c & 0x80) != 0 || c == '%') return false;
  }
  return true;
}

// rs.GetFieldString(field) == value, read without a copy where it can.
bool FieldIs(const CAuxQuery& rs, const char* field, const std::string& value) {
  std::string_view text;
  if (PlainStoredText(rs, field, &text)) return text == value;
  return rs.GetFieldString(field) == value;
}

// StrippedCode(rs.GetFieldString("Codigo")) == key, likewise.
bool CodeIs(const CAuxQuery& rs, const std::string& key) {
  std::string_view text;
  if (!PlainStoredText(rs, "Codigo", &text)) return StrippedCode(rs.GetFieldString("Codigo")) == key;
  std::size_t k = 0;
  for (char c : text) {
    if (c == ' ') continue;
    if (k >= key.size() || key[k] != c) return false;
    ++k;
  }
  return k == key.size();
}

bool AllZeros(const std::string& text) { return text.find_first_not_of('0') == std::string::npos; }

// A rate text of the positions without ICMS base in 60I.
bool WithoutBase(const std::string& rate) {
  return rate == "F   " || rate == "I   " || rate == "N   " || rate == "ISS ";
}

}  // namespace

int CSintegraManager::WriteRecord60M(int entryIndex, char dateText[9]) {
  if (entryIndex < 0 || static_cast<u32>(entryIndex) >= GetZEntryCount()) return 0;
  const SintegraReducaoZEntry& entry = *zEntries[static_cast<std::size_t>(entryIndex)];
  std::memcpy(dateText, entry.movementDate, 9);

  SintegraRecordBuffer r;
  NewRecord(&r);
  SetRecordField(&r, kLayout60M, 0, "60");
  SetRecordField(&r, kLayout60M, 1, "M");
  SetRecordField(&r, kLayout60M, 2, dateText);
  SetRecordField(&r, kLayout60M, 3, equipmentText);
  SetRecordField(&r, kLayout60M, 4, entry.ecfNumber);
  SetRecordField(&r, kLayout60M, 5, "2D");  // model of the fiscal document
  SetRecordField(&r, kLayout60M, 8, SintegraCountText(entry.crz, 6));
  SetRecordField(&r, kLayout60M, 9, SintegraCountText(entry.cro, 3));
  SetRecordField(&r, kLayout60M, 10, SintegraAmountText(entry.grossSale, 16));
  SetRecordField(&r, kLayout60M, 11, SintegraAmountText(entry.grandTotal, 16));

  // The first and last COO of the day: the day's first document, and the
  // one before the next day's first (the last accepted for the last day).
  u32 day = 0;
  while (day < dayCount && std::memcmp(dayTable[day].date, dateText, 8) != 0) ++day;
  if (day < dayCount) {
    const u32 nextFirst = day + 1 < dayCount ? dayTable[day + 1].firstCoo : 0;
    const u32 lastOfDay = day + 1 < dayCount ? (nextFirst > 0 ? nextFirst - 1 : 0) : lastCoo;
    SetRecordField(&r, kLayout60M, 6, SintegraCountText(dayTable[day].firstCoo, 6));
    SetRecordField(&r, kLayout60M, 7, SintegraCountText(lastOfDay, 6));
  } else {
    // The fields are numeric and mandatory: zeros, not blanks.
    AppendLogMessage(std::string("Sintegra: nenhum documento do dia ") + dateText +
                     " na tabela de dias; o registro 60M leva os COO 000000.");
    SetRecordField(&r, kLayout60M, 6, "000000");
    SetRecordField(&r, kLayout60M, 7, "000000");
  }
  if (entry.grossSale.IsZero()) return 0;
  return WriteRecord(r) ? 1 : 0;
}

int CSintegraManager::WriteRecord60A(const char* dateText) {
  std::vector<COleVariant> day;
  if (!DayRange(dateText, &day)) return 0;
  CAuxQuery rs;
  if (!rs.Open(g_AuxFileManager, "SELECT Data, Aliquota, Valor FROM Totalizadores WHERE Data >= ? AND Data < ? ORDER BY Data, Aliquota, Id", day)) {
    QueryFailed("60A");
    return 0;
  }
  int written = 0;
  SintegraRecordBuffer r;
  while (!rs.IsEOF()) {
    // The rows of one day and rate are summed.
    const std::string date = SintegraDateText(rs.GetFieldDate("Data"));
    const std::string rate = rs.GetFieldString("Aliquota");
    Int96 sum(0);
    while (!rs.IsEOF() && SintegraDateText(rs.GetFieldDate("Data")) == date && rs.GetFieldString("Aliquota") == rate) {
      sum += Currency(rs, "Valor");
      if (!rs.MoveNext()) {
        QueryFailed("60A");
        return written;
      }
    }
    const std::string value = SintegraAmountText(sum, 12);
    if (AllZeros(value) || date != dateText) continue;
    NewRecord(&r);
    SetRecordField(&r, kLayout60A, 0, "60");
    SetRecordField(&r, kLayout60A, 1, "A");
    SetRecordField(&r, kLayout60A, 2, date);
    SetRecordField(&r, kLayout60A, 3, equipmentText);
    SetRecordField(&r, kLayout60A, 4, rate);
    SetRecordField(&r, kLayout60A, 5, value);
    if (WriteRecord(r)) ++written;
  }
  if (rs.Failed()) QueryFailed("60A");  // a read error is not the end of the rows
  return written;
}

namespace {

// One group of item rows: its first row's texts and the sums.
struct ItemGroup {
  std::string date;  // "DataMovto" (60D) or "Data" (60R) of the first row, formatted
  std::string code;  // "Codigo" of the first row, as stored
  std::string rate;
  bool cancelled = false;
  Int96 quantity{0}, base{0}, gross{0}, icms{0};
  bool discounted = false;  // the base fell below the gross value at some row
};

// Reads the group that starts at the current row and moves past it; *moved
// false when the record set could not move on (a DAO error, logged).
ItemGroup ReadGroup(CAuxQuery& rs, const char* dateField, const char* dateFormat, bool* moved) {
  *moved = true;
  ItemGroup g;
  g.date = SintegraDateText(rs.GetFieldDate(dateField), dateFormat);
  g.code = rs.GetFieldString("Codigo");
  g.rate = rs.GetFieldString("Aliquota");
  const std::string mark = rs.GetFieldString("Cancelado");
  g.cancelled = mark.empty() || mark[0] != 'N';
  const std::string key = StrippedCode(g.code);
  while (!rs.IsEOF() && CodeIs(rs, key) && FieldIs(rs, "Aliquota", g.rate) && FieldIs(rs, "Cancelado", mark)) {
    g.quantity += Currency(rs, "Quantidade");
    g.base += Currency(rs, "BaseICMS");
    g.gross += Currency(rs, "ValorBruto");
    g.icms += Currency(rs, "ValorICMS");
    if (g.base < g.gross) g.discounted = true;
    if (!rs.MoveNext()) {
      *moved = false;
      break;
    }
  }
  return g;
}

}  // namespace

int CSintegraManager::WriteRecord60D(const char* dateText) {
  std::vector<COleVariant> day;
  if (!DayRange(dateText, &day)) return 0;
  CAuxQuery rs;
  if (!rs.Open(g_AuxFileManager, std::string("SELECT ") + kGroupColumns + ", DataMovto FROM Itens WHERE (DataMovto >= ? AND DataMovto < ?) ORDER BY " + kStrippedCode +
                   ", Aliquota, Cancelado, Id",
               day)) {
    QueryFailed("60D");
    return 0;
  }
  int written = 0;
  SintegraRecordBuffer r;
  while (!rs.IsEOF()) {
    bool moved = true;
    const ItemGroup g = ReadGroup(rs, "DataMovto", "%Y%m%d", &moved);
    if (!moved) {
      QueryFailed("60D");
      return written;
    }
    NewRecord(&r);
    SetRecordField(&r, kLayout60D, 0, "60");
    SetRecordField(&r, kLayout60D, 1, "D");
    SetRecordField(&r, kLayout60D, 2, g.date);
    SetRecordField(&r, kLayout60D, 3, equipmentText);
    SetRecordField(&r, kLayout60D, 4, g.code);
    SetRecordField(&r, kLayout60D, 5, SintegraQuantityText(g.quantity, 13));
    const std::string base = SintegraAmountText(g.base, 16);
    const std::string discount = SintegraAmountText(g.gross - g.base, 16);
    SetRecordField(&r, kLayout60D, 6, base);
    SetRecordField(&r, kLayout60D, 7, base);
    SetRecordField(&r, kLayout60D, 8, g.cancelled ? "CANC" : g.rate);
    SetRecordField(&r, kLayout60D, 9, SintegraAmountText(g.icms, 13));
    if (!g.cancelled) {
      if (!AllZeros(base) && WriteRecord(r)) ++written;
      if (g.discounted) {
        SetRecordField(&r, kLayout60D, 8, "DESC");
        SetRecordField(&r, kLayout60D, 6, discount);
        if (WriteRecord(r)) ++written;
      }
    } else if (!AllZeros(base)) {
      if (g.discounted) {
        SetRecordField(&r, kLayout60D, 8, "DESC");
        SetRecordField(&r, kLayout60D, 6, discount);
        if (WriteRecord(r)) ++written;
      }
      SetRecordField(&r, kLayout60D, 8, "CANC");
      SetRecordField(&r, kLayout60D, 6, base);
      if (WriteRecord(r)) ++written;
    }
  }
  if (rs.Failed()) QueryFailed("60D");  // a read error is not the end of the rows
  return written;
}

int CSintegraManager::WriteRecord60I(const char* dateText) {
  std::vector<COleVariant> day;
  if (!DayRange(dateText, &day)) return 0;
  CAuxQuery rs;
  if (!rs.Open(g_AuxFileManager, "SELECT DataMovto, COO, NumOrdem, Codigo, Quantidade, Unitario, BaseICMS, ValorBruto, ValorICMS, Aliquota, Cancelado "
               "FROM Itens WHERE (DataMovto >= ? AND DataMovto < ?) ORDER BY Data, COO, NumOrdem, Id",
               day)) {
    QueryFailed("60I");
    return 0;
  }
  int written = 0;
  SintegraRecordBuffer r;
  // The rows of a day share their movement date: its text is formatted
  // once for each stored text.
  std::string storedDay;
  std::string dayText;
  bool dayMade = false;
  for (bool moved = true; !rs.IsEOF(); moved = rs.MoveNext()) {
    if (!moved) {
      QueryFailed("60I");
      return written;
    }
    const std::string rate = rs.GetFieldString("Aliquota");
    const Int96 base = Currency(rs, "BaseICMS");
    const bool discounted = base < Currency(rs, "ValorBruto");
    const bool cancelled = rs.GetFieldString("Cancelado") == "S";
    NewRecord(&r);
    SetRecordField(&r, kLayout60I, 0, "60");
    SetRecordField(&r, kLayout60I, 1, "I");
    std::string_view stored;
    if (!rs.GetStoredText("DataMovto", &stored)) {
      dayMade = false;
      dayText = SintegraDateText(rs.GetFieldDate("DataMovto"));
    } else if (!dayMade || stored != storedDay) {
      storedDay.assign(stored);
      dayText = SintegraDateText(rs.GetFieldDate("DataMovto"));
      dayMade = true;
    }
    SetRecordField(&r, kLayout60I, 2, dayText);
    SetRecordField(&r, kLayout60I, 3, equipmentText);
    SetRecordField(&r, kLayout60I, 4, "2D");
    SetRecordField(&r, kLayout60I, 5, SintegraCountText(static_cast<u32>(rs.GetFieldLong("COO")), 6));
    SetRecordField(&r, kLayout60I, 6, SintegraCountText(static_cast<u32>(rs.GetFieldLong("NumOrdem")), 3));
    SetRecordField(&r, kLayout60I, 7, rs.GetFieldString("Codigo"));
    SetRecordField(&r, kLayout60I, 8, SintegraQuantityText(Currency(rs, "Quantidade"), 13));
    SetRecordField(&r, kLayout60I, 9, SintegraAmountText(Currency(rs, "Unitario"), 13));
    SetRecordField(&r, kLayout60I, 10, WithoutBase(rate) ? std::string(12, '0') : SintegraAmountText(base, 12));
    SetRecordField(&r, kLayout60I, 12, SintegraAmountText(Currency(rs, "ValorICMS"), 12));
    if (cancelled && discounted) {
      SetRecordField(&r, kLayout60I, 11, "DESC");
      if (WriteRecord(r)) ++written;
    }
    SetRecordField(&r, kLayout60I, 11, cancelled ? "CANC" : discounted ? "DESC" : rate);
    if (WriteRecord(r)) ++written;
  }
  if (rs.Failed()) QueryFailed("60I");  // a read error is not the end of the rows
  return written;
}

int CSintegraManager::WriteRecord60R() {
  CAuxQuery rs;
  if (!rs.Open(g_AuxFileManager, std::string("SELECT ") + kGroupColumns + ", Data FROM Itens ORDER BY " + kStrippedCode + ", Aliquota, Cancelado, Id")) {
    QueryFailed("60R");
    return 0;
  }
  int written = 0;
  SintegraRecordBuffer r;
  while (!rs.IsEOF()) {
    const std::string mark = rs.GetFieldString("Cancelado");
    if (mark.empty() || mark[0] != 'N') {
      if (!rs.MoveNext()) {
        QueryFailed("60R");
        return written;
      }
      continue;
    }
    bool moved = true;
    const ItemGroup g = ReadGroup(rs, "Data", "%m%Y", &moved);
    if (!moved) {
      QueryFailed("60R");
      return written;
    }
    NewRecord(&r);
    SetRecordField(&r, kLayout60R, 0, "60");
    SetRecordField(&r, kLayout60R, 1, "R");
    SetRecordField(&r, kLayout60R, 2, g.date);
    SetRecordField(&r, kLayout60R, 3, g.code);
    SetRecordField(&r, kLayout60R, 4, SintegraQuantityText(g.quantity, 13));
    SetRecordField(&r, kLayout60R, 5, SintegraAmountText(g.base, 16));
    SetRecordField(&r, kLayout60R, 6, SintegraAmountText(g.base, 16));
    SetRecordField(&r, kLayout60R, 7, g.rate);
    if (WriteRecord(r)) ++written;
  }
  if (rs.Failed()) QueryFailed("60R");  // a read error is not the end of the rows
  return written;
}
