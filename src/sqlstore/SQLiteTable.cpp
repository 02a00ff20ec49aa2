/*
 * Runs one SQL statement to its end and copies the whole result into memory as text, so that
 * moving and reading afterwards need no SQLite call. SetConnection has to supply a handle before
 * Query can succeed. Query drops the former result, fills the names and rows and stands on the
 * first row. The moves change only the current row and the end mark. The value getters reach their
 * text through Cell, which checks column and row, and convert it anew on each call.
 */
#include "sqlstore/SQLiteTable.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "dao/SqliteApi.h"

const std::string g_BeginTransactionSql = "BEGIN TRANSACTION;";
// In SQLite, END TRANSACTION is another spelling of COMMIT.
const std::string g_EndTransactionSql = "END TRANSACTION;";

void CSQLiteTable::SetConnection(CSQLiteConnection& connection) {
  connection.Reopen();
  // Read after Reopen, since closing ends the old handle and opening gives a new one.
  handle_ = connection.GetHandle();
  connectionOpen_ = connection.IsOpen();
}

void CSQLiteTable::Clear() {
  columnNames_.clear();
  rows_.clear();
  rowCount_ = 0;
  columnCount_ = 0;
  currentRow_ = -1;
  end_ = true;
}

bool CSQLiteTable::Query(const char* sql) {
  Clear();
  if (handle_ == nullptr || sql == nullptr) return false;
  // The statement is finalized when it leaves this function, on every path.
  platform::SqlStatement st;
  // SQLite prepares blank or comment-only text without an error but yields no statement, hence the
  // second test.
  if (st.Prepare(handle_, sql) != platform::kSqlOk || !st.IsPrepared()) return false;
  int rc = st.Step();
  // No row at all: the state stays as Clear left it, with the end set and no column names.
  if (rc == platform::kSqlDone) return true;
  if (rc != platform::kSqlRow) return false;
  const int columns = st.DataCount();
  if (columns == 0) return false;
  columnCount_ = columns;
  for (int c = 0; c < columns; ++c) columnNames_.push_back(st.ColumnName(c));
  currentRow_ = 0;
  while (rc == platform::kSqlRow) {
    std::vector<std::string> row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) row.push_back(st.ColumnText(c));  // NULL reads as ""
    rows_.push_back(std::move(row));
    ++rowCount_;
    rc = st.Step();
  }
  if (rc != platform::kSqlDone) {
    // A result cut short by a failed step is not kept as if it were whole.
    Clear();
    return false;
  }
  end_ = false;
  return true;
}

const char* CSQLiteTable::GetColumnName(int column) const {
  if (column < 0 || column >= columnCount_) return nullptr;
  return columnNames_[static_cast<std::size_t>(column)].c_str();
}

// Names are stored only once a first row arrives, so after a statement without rows every name
// gives -1.
int CSQLiteTable::FindColumn(const char* name) const {
  if (name == nullptr) return -1;
  const std::string wanted = name;
  for (int c = 0; c < columnCount_; ++c) {
    const std::string& have = columnNames_[static_cast<std::size_t>(c)];
    if (have.size() != wanted.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < have.size() && same; ++i) {
      // toupper is undefined for negative char values, so bytes above 127 must pass as unsigned.
      same = std::toupper(static_cast<unsigned char>(have[i])) ==
             std::toupper(static_cast<unsigned char>(wanted[i]));
    }
    if (same) return c;
  }
  return -1;
}

bool CSQLiteTable::StandOnNoRow() {
  currentRow_ = -1;
  end_ = true;
  return false;
}

bool CSQLiteTable::MoveFirst() {
  if (rowCount_ == 0) return StandOnNoRow();
  currentRow_ = 0;
  end_ = false;
  return true;
}

bool CSQLiteTable::MoveLast() {
  if (rowCount_ == 0) return StandOnNoRow();
  currentRow_ = rowCount_ - 1;
  end_ = false;
  return true;
}

bool CSQLiteTable::MoveNext() {
  if (rowCount_ == 0) return StandOnNoRow();
  if (currentRow_ + 1 < rowCount_) {
    ++currentRow_;
    end_ = false;
    return true;
  }
  // The cursor stays on the last row, so only end_ and the false result tell that the rows are
  // used up.
  currentRow_ = rowCount_ - 1;
  end_ = true;
  return false;
}

bool CSQLiteTable::MovePrevious() {
  if (rowCount_ == 0) return StandOnNoRow();
  // Leaving the end does not revisit the last row: with 3 rows, MoveNext on row 2 sets the end,
  // and MovePrevious then goes to row 1.
  end_ = false;
  if (currentRow_ - 1 >= 0) {
    --currentRow_;
    return true;
  }
  currentRow_ = 0;
  return false;
}

bool CSQLiteTable::SetRow(int row) {
  if (rowCount_ == 0) {
    currentRow_ = -1;
    return false;
  }
  if (row < 0 || row >= rowCount_) return false;
  currentRow_ = row;
  end_ = false;
  return true;
}

// The pointer refers into rows_, so it and the text from GetText last only until the next Query or
// Clear.
const std::string* CSQLiteTable::Cell(int column) const {
  if (column < 0 || column >= columnCount_ || currentRow_ < 0 || currentRow_ >= rowCount_) {
    return nullptr;
  }
  return &rows_[static_cast<std::size_t>(currentRow_)][static_cast<std::size_t>(column)];
}

std::int32_t CSQLiteTable::GetInt(int column) const {
  const std::string* cell = Cell(column);
  if (cell == nullptr) return -1;
  // strtoll already stops at the 64-bit limits; the tests below narrow that to 32 bits, so
  // "3000000000" gives 2147483647.
  const long long value = std::strtoll(cell->c_str(), nullptr, 10);
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::int64_t CSQLiteTable::GetInt64(int column) const {
  const std::string* cell = Cell(column);
  if (cell == nullptr) return -1;
  return std::strtoll(cell->c_str(), nullptr, 10);
}

double CSQLiteTable::GetDouble(int column) const {
  const std::string* cell = Cell(column);
  if (cell == nullptr) return 0.0;
  return std::strtod(cell->c_str(), nullptr);
}

const char* CSQLiteTable::GetText(int column) const {
  const std::string* cell = Cell(column);
  return cell != nullptr ? cell->c_str() : nullptr;
}

COleDateTime CSQLiteTable::GetDateTime(int column) const {
  const std::string* cell = Cell(column);
  if (cell == nullptr) return COleDateTime();
  std::string digits;
  for (char c : *cell) {
    if (std::isdigit(static_cast<unsigned char>(c)) != 0) digits += c;
  }
  // "2024-03-05 14:07:09" leaves 20240305140709 and passes; a date alone leaves 8 digits, and
  // fractional seconds leave more than 14.
  if (digits.size() != 14) return COleDateTime(0, 0, 0, 0, 0, 0);
  auto num = [&](std::size_t at, std::size_t n) { return std::stoi(digits.substr(at, n)); };
  return COleDateTime(num(0, 4), num(4, 2), num(6, 2), num(8, 2), num(10, 2), num(12, 2));
}

COleCurrency CSQLiteTable::GetCurrency(int column) const {
  const std::string* cell = Cell(column);
  if (cell == nullptr) return COleCurrency();
  const std::string& t = *cell;
  std::size_t i = 0;
  const bool negative = !t.empty() && t[0] == '-';
  if (negative) ++i;
  std::string units, fraction;
  bool point = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '.' && !point) {
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      (point ? fraction : units) += c;
    } else {
      return COleCurrency();  // another character, or a second point
    }
  }
  if (units.empty() && fraction.empty()) return COleCurrency();
  // Magnitude in ten-thousandths, at most 2^63 (the negative limit). The
  // units stay at or below 2^63 / 10,000, so the sums below fit 64 bits.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  constexpr std::uint64_t kUnitsLimit = kLimit / 10000;
  std::uint64_t value = 0;
  auto overflow = [] {
    COleCurrency out;
    out.SetStatus(COleCurrency::invalid);
    return out;
  };
  for (char c : units) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so that value * 10 + digit never passes kUnitsLimit,
    // 922337203685477. With value 92233720368547 a next digit 7 is accepted, while 8 lowers the
    // quotient to 92233720368546 and overflows.
    if (value > (kUnitsLimit - digit) / 10) return overflow();
    value = value * 10 + digit;
  }
  // Padding on the right gives the decimals their weight: "1.5" keeps "5000", so value becomes
  // 10000 + 5000 = 15000.
  std::string kept = fraction.substr(0, 4);
  kept.append(4 - kept.size(), '0');
  value = value * 10000 + static_cast<std::uint64_t>(std::stoi(kept));
  if (fraction.size() > 4) {
    // Round to the nearest ten-thousandth, ties to even.
    const char first = fraction[4];
    bool beyond = false;
    for (std::size_t k = 5; k < fraction.size(); ++k) beyond = beyond || fraction[k] != '0';
    // "0.00005" is a tie on even 0 and stays 0, "0.00015" is a tie on odd 1 and becomes 2, and
    // "0.000051" lies beyond the tie and becomes 1.
    if (first > '5' || (first == '5' && (beyond || (value & 1) != 0))) ++value;
  }
  // Checked after rounding, which may carry past the limit. The negative side reaches one step
  // further: "-922337203685477.5808" is exactly 2^63 and fits, while the same text without the
  // sign overflows.
  if (value > kLimit || (!negative && value == kLimit)) return overflow();
  CURRENCY cur;
  // Two's complement: 0 - value is the negative magnitude, 2^63 included.
  cur.int64 = negative ? static_cast<std::int64_t>(std::uint64_t{0} - value)
                       : static_cast<std::int64_t>(value);
  return COleCurrency(cur);
}

bool CSQLiteTable::ExecuteInTransaction(const char* sql) {
  // All three run before their outcomes are combined, so the end is sent even when the statement
  // failed.
  const bool begun = BeginTransaction();
  const bool done = Query(sql);
  const bool ended = EndTransaction();
  return begun && done && ended;
}
