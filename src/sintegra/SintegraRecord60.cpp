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
// code, so that the rows of one product are always consecutive. 60D sorts
// the day's rows in memory; 60R reads the month's sums per product that the
// item table keeps as the rows are stored (AuxItems.h), in the same order.
//
// Discounts: an item (60I) or a group (60D) whose ICMS base is below its
// gross value was discounted. 60I then writes the item with "DESC" in its
// rate field (a cancelled item twice: "DESC", then "CANC"); 60D writes the
// group and a second record "DESC" whose value is the discount: a group of
// 10.00 gross and 9.50 base gives the value 9.50 and a "DESC" record of
// 0.50.
//
// The rows of a day are those whose movement date lies in [its midnight,
// the next midnight), so that a movement date stored with a time of day
// still counts for its day; 60D and 60I read them once for both. Rows that
// cannot be read (a query of 60A, a day's rows of the item table) fail the
// generation (QueryFailed): a file without the records of the day would be
// wrong.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "dao/DaoRecordset.h"
#include "format/Int96.h"
#include "reports/LogFiles.h"
#include "sintegra/AuxDatabase.h"
#include "sintegra/SintegraManager.h"

namespace {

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

bool AllZeros(const std::string& text) { return text.find_first_not_of('0') == std::string::npos; }

// A rate text of the positions without ICMS base in 60I.
bool WithoutBase(std::string_view rate) {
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

// The stored texts of a day's midnight and of the next: the bounds of the
// day's movement dates. False for a text that names no date.
bool DayTexts(const char* dateText, std::string* first, std::string* next) {
  std::vector<COleVariant> day;
  if (!DayRange(dateText, &day)) return false;
  *first = platform::dao::FormatStoredDate(COleDateTime(day[0].date));
  *next = platform::dao::FormatStoredDate(COleDateTime(day[1].date));
  return true;
}

// The "%Y%m%d" (or other) text of a date as stored; "" for none, as the
// record sets read a date that does not convert.
std::string StoredDateText(const std::string& stored, const char* format = "%Y%m%d") {
  COleDateTime date;
  if (stored.empty() || !platform::dao::ParseStoredDate(stored, &date)) date.SetStatus(COleDateTime::invalid);
  return SintegraDateText(date, format);
}

std::string_view Stored(const char* text, std::size_t size) { return std::string_view(text, ::strnlen(text, size)); }

// AuxReadBack(stored), without blanks when skipBlanks, equals value: a
// comparison made without a copy.
bool ReadsAs(std::string_view stored, const std::string& value, bool skipBlanks) {
  std::size_t k = 0;
  for (char c : stored) {
    if (c == '%' || (skipBlanks && c == ' ')) continue;
    if (k >= value.size() || value[k] != c) return false;
    ++k;
  }
  return k == value.size();
}

Int96 Amount(std::int64_t tenThousandths) {
  Int96 value(0);
  value.InitLong(tenThousandths);
  return value;
}

// One group of item rows: its first row's texts and the sums.
struct ItemGroup {
  std::string date;  // "DataMovto" of the first row, formatted
  std::string code;  // "Codigo" of the first row, as read back
  std::string rate;
  bool cancelled = false;
  Int96 quantity{0}, base{0}, gross{0}, icms{0};
  bool discounted = false;  // the base fell below the gross value at some row
};

// The order of a day's rows in 60D: product code without blanks, rate
// text, cancel mark, then the order of storing.
std::vector<std::uint32_t> ProductOrder(const AuxDayRows& day) {
  struct Key {
    std::string code;
    std::string rate;
    char cancelled;
  };
  std::vector<Key> keys;
  keys.reserve(day.rows.size());
  for (const AuxItemRow& row : day.rows) {
    keys.push_back({AuxSortKey(Stored(row.code, sizeof row.code), true),
                    AuxSortKey(Stored(row.rate, sizeof row.rate), false), row.cancelled});
  }
  std::vector<std::uint32_t> order(day.rows.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const Key& x = keys[a];
    const Key& y = keys[b];
    if (const int c = x.code.compare(y.code); c != 0) return c < 0;
    if (const int c = x.rate.compare(y.rate); c != 0) return c < 0;
    return static_cast<unsigned char>(x.cancelled) < static_cast<unsigned char>(y.cancelled);
  });
  return order;
}

// The order of a day's rows in 60I: the receipt's time, COO, the item's
// number, then the order of storing (almost always the order they came in).
std::vector<std::uint32_t> ReceiptOrder(const AuxDayRows& day) {
  std::vector<std::uint32_t> order(day.rows.size());
  std::iota(order.begin(), order.end(), 0u);
  auto before = [&](std::uint32_t a, std::uint32_t b) {
    const AuxItemRow& x = day.rows[a];
    const AuxItemRow& y = day.rows[b];
    if (const int c = std::strncmp(x.time, y.time, sizeof x.time); c != 0) return c < 0;
    if (x.coo != y.coo) return x.coo < y.coo;
    return x.number < y.number;
  };
  if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
  return order;
}

}  // namespace

int CSintegraManager::WriteRecord60D(const char* dateText) {
  std::string first, next;
  if (!DayTexts(dateText, &first, &next)) return 0;
  const AuxDayRows* day = nullptr;
  if (!g_AuxFileManager.Items().ReadDay(first, next, &day)) {
    QueryFailed("60D");
    return 0;
  }
  std::vector<std::string> dayTexts;
  for (const std::string& movement : day->movements) dayTexts.push_back(StoredDateText(movement));
  const std::vector<std::uint32_t> order = ProductOrder(*day);
  int written = 0;
  SintegraRecordBuffer r;
  for (std::size_t at = 0; at < order.size();) {
    // The group that starts here: the rows that read back as the same code
    // without blanks, the same rate text and the same cancel mark.
    const AuxItemRow& head = day->rows[order[at]];
    ItemGroup g;
    g.date = dayTexts[day->movementOf[order[at]]];
    g.code = AuxReadBack(Stored(head.code, sizeof head.code));
    g.rate = AuxReadBack(Stored(head.rate, sizeof head.rate));
    const char mark = head.cancelled;
    g.cancelled = mark != 'N';
    const std::string key = StrippedCode(g.code);
    for (; at < order.size(); ++at) {
      const AuxItemRow& row = day->rows[order[at]];
      if (!ReadsAs(Stored(row.code, sizeof row.code), key, true) ||
          !ReadsAs(Stored(row.rate, sizeof row.rate), g.rate, false) || row.cancelled != mark) {
        break;
      }
      g.quantity += Amount(row.quantity);
      g.base += Amount(row.icmsBase);
      g.gross += Amount(row.grossValue);
      g.icms += Amount(row.icmsValue);
      if (g.base < g.gross) g.discounted = true;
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
  return written;
}

int CSintegraManager::WriteRecord60I(const char* dateText) {
  std::string first, next;
  if (!DayTexts(dateText, &first, &next)) return 0;
  const AuxDayRows* day = nullptr;
  if (!g_AuxFileManager.Items().ReadDay(first, next, &day)) {
    QueryFailed("60I");
    return 0;
  }
  std::vector<std::string> dayTexts;
  for (const std::string& movement : day->movements) dayTexts.push_back(StoredDateText(movement));
  int written = 0;
  SintegraRecordBuffer r;
  // The fields that every record of the day shares are set once; each of
  // the others is set for every row (a field is always written whole).
  NewRecord(&r);
  SetRecordField(&r, kLayout60I, 0, "60");
  SetRecordField(&r, kLayout60I, 1, "I");
  SetRecordField(&r, kLayout60I, 3, equipmentText);
  SetRecordField(&r, kLayout60I, 4, "2D");
  char digits[32];
  for (const std::uint32_t index : ReceiptOrder(*day)) {
    const AuxItemRow& row = day->rows[index];
    const std::string_view rate = Stored(row.rate, sizeof row.rate);
    const bool readsAsStored = rate.find('%') == std::string_view::npos;
    const std::string rateRead = readsAsStored ? std::string() : AuxReadBack(rate);
    const std::string_view rateText = readsAsStored ? rate : std::string_view(rateRead);
    const Int96 base = Amount(row.icmsBase);
    const bool discounted = base < Amount(row.grossValue);
    const bool cancelled = row.cancelled == 'S';
    SetRecordField(&r, kLayout60I, 2, dayTexts[day->movementOf[index]]);
    SetRecordField(&r, kLayout60I, 5, SintegraCountDigits(static_cast<u32>(row.coo), 6, digits));
    SetRecordField(&r, kLayout60I, 6, SintegraCountDigits(static_cast<u32>(row.number), 3, digits));
    const std::string_view code = Stored(row.code, sizeof row.code);
    if (code.find('%') == std::string_view::npos) {
      SetRecordField(&r, kLayout60I, 7, code);
    } else {
      SetRecordField(&r, kLayout60I, 7, AuxReadBack(code));
    }
    SetRecordField(&r, kLayout60I, 8, SintegraQuantityDigits(Amount(row.quantity), 13, digits));
    SetRecordField(&r, kLayout60I, 9, SintegraAmountDigits(Amount(row.unitPrice), 13, digits));
    if (WithoutBase(rateText)) {
      SetRecordField(&r, kLayout60I, 10, "000000000000");
    } else {
      SetRecordField(&r, kLayout60I, 10, SintegraAmountDigits(base, 12, digits));
    }
    SetRecordField(&r, kLayout60I, 12, SintegraAmountDigits(Amount(row.icmsValue), 12, digits));
    if (cancelled && discounted) {
      SetRecordField(&r, kLayout60I, 11, "DESC");
      if (WriteRecord(r)) ++written;
    }
    SetRecordField(&r, kLayout60I, 11, cancelled ? "CANC" : discounted ? "DESC" : rateText);
    if (WriteRecord(r)) ++written;
  }
  return written;
}

int CSintegraManager::WriteRecord60R() {
  // The products of the month, one row per key (code without blanks, rate
  // text, cancel mark) in that order; a group is a run of rows that read
  // back as the same code without blanks, rate and mark.
  CAuxQuery rs;
  if (!g_AuxFileManager.Items().Readable() || !g_AuxFileManager.StoreAggregates() ||
      !rs.Open(g_AuxFileManager, "SELECT Codigo, Aliquota, Cancelado, Data, Quantidade, BaseICMS FROM Produtos "
                                 "ORDER BY Chave, Aliquota, Cancelado")) {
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
    const std::string code = rs.GetFieldString("Codigo");
    const std::string rate = rs.GetFieldString("Aliquota");
    const std::string date = SintegraDateText(rs.GetFieldDate("Data"), "%m%Y");
    const std::string key = StrippedCode(code);
    Int96 quantity(0), base(0);
    while (!rs.IsEOF() && StrippedCode(rs.GetFieldString("Codigo")) == key && rs.GetFieldString("Aliquota") == rate &&
           rs.GetFieldString("Cancelado") == mark) {
      const COleCurrency q = rs.GetFieldCurrency("Quantidade");
      const COleCurrency b = rs.GetFieldCurrency("BaseICMS");
      // A sum the library could not keep as an integer is no sum.
      if (q.GetStatus() != COleCurrency::valid || b.GetStatus() != COleCurrency::valid || !rs.MoveNext()) {
        QueryFailed("60R");
        return written;
      }
      quantity += OleCurrencyToInt96(&q);
      base += OleCurrencyToInt96(&b);
    }
    NewRecord(&r);
    SetRecordField(&r, kLayout60R, 0, "60");
    SetRecordField(&r, kLayout60R, 1, "R");
    SetRecordField(&r, kLayout60R, 2, date);
    SetRecordField(&r, kLayout60R, 3, code);
    SetRecordField(&r, kLayout60R, 4, SintegraQuantityText(quantity, 13));
    SetRecordField(&r, kLayout60R, 5, SintegraAmountText(base, 16));
    SetRecordField(&r, kLayout60R, 6, SintegraAmountText(base, 16));
    SetRecordField(&r, kLayout60R, 7, rate);
    if (WriteRecord(r)) ++written;
  }
  if (rs.Failed()) QueryFailed("60R");  // a read error is not the end of the rows
  return written;
}
