// The item table of the scratch item database ("Itens"): every sold item
// of the month's stored receipts, kept for the record writers of 60D, 60I,
// 60R and 75.
//
// The rows go, in the order they are stored, to a file of fixed-width
// records ("Itens.dat" beside "Item.mdb" in the generation's scratch
// directory); beside the file the table keeps, as the rows come:
//
//   - the runs of rows that share a movement date, so that a day's rows
//     (60D, 60I) are read back from their places in the file alone;
//   - per product code as stored, the texts of its first row (75);
//   - per product, rate and cancel mark, the sums and the texts of the
//     first row (60R);
// the last two for at most a bounded number of entries, which then go to
// two tables of the item database ("Codigos", "Produtos"), each one row per
// key, merged with the rows of the keys taken before.
//
// The record writers sort and group these as the queries of the item
// database order them: texts compared as SQLite compares its UTF-8 texts
// (byte by byte of UTF-8, a shorter text first), product codes of 60D and
// 60R without their blanks, rows of equal keys in the order they were
// stored. Memory holds one day's rows while that day is written and the
// bounded aggregates; never the rows of the month.
//
// Failures (the file cannot be made, written, flushed or read back) are
// results and one log line each, after the file's name; a table whose file
// failed refuses every row after the failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "format/Int96.h"

// The name of the item table's file, in the item database's directory.
inline constexpr char kAuxItemFileName[] = "Itens.dat";

// One stored item, as the writers read it back.
struct AuxItemRow {
  std::int64_t quantity;    // "Quantidade", ten-thousandths
  std::int64_t unitPrice;   // "Unitario"
  std::int64_t icmsBase;    // "BaseICMS"
  std::int64_t icmsValue;   // "ValorICMS"
  std::int64_t grossValue;  // "ValorBruto"
  std::int32_t coo;         // "COO"
  std::int32_t number;      // "NumOrdem", from 1 within its receipt
  char time[20];            // "Data" as stored, "YYYY-MM-DD hh:mm:ss"; empty: none
  char code[15];            // "Codigo" as stored (code page 1252, " " for none)
  char rate[5];             // "Aliquota"
  char cancelled;           // "Cancelado": 'S' or 'N'
  char unused[7];           // zeros
};
static_assert(std::is_standard_layout_v<AuxItemRow> && std::is_trivially_copyable_v<AuxItemRow>);
static_assert(sizeof(AuxItemRow) == 96);
static_assert(offsetof(AuxItemRow, unitPrice) == 8 && offsetof(AuxItemRow, icmsBase) == 16 &&
              offsetof(AuxItemRow, icmsValue) == 24 && offsetof(AuxItemRow, grossValue) == 32 &&
              offsetof(AuxItemRow, coo) == 40 && offsetof(AuxItemRow, number) == 44 &&
              offsetof(AuxItemRow, time) == 48 && offsetof(AuxItemRow, code) == 68 &&
              offsetof(AuxItemRow, rate) == 83 && offsetof(AuxItemRow, cancelled) == 88 &&
              offsetof(AuxItemRow, unused) == 89);

// The rows of one movement day, in the order they were stored.
struct AuxDayRows {
  std::vector<AuxItemRow> rows;
  std::vector<std::uint32_t> movementOf;  // per row: its index in movements
  std::vector<std::string> movements;     // "DataMovto" texts as stored
};

// The first row of a product code as stored (record 75); texts as stored.
struct AuxCodeEntry {
  std::string description;
  std::string unit;
  std::string rate;
  std::int64_t unitPrice = 0;
};

// A product of the month: the sort key of 60R's rows.
struct AuxGroupKey {
  std::string code;  // UTF-8, without blanks
  std::string rate;  // UTF-8
  char cancelled;
  bool operator<(const AuxGroupKey& other) const;
};

// The rows of one product key: the first row's texts (as stored) and the
// sums of the rows.
struct AuxGroupSums {
  std::string code;  // "Codigo" of the first row
  std::string time;  // "Data" of the first row as stored; empty: none
  Int96 quantity{0};
  Int96 base{0};
};

// A text as the record sets read it back: code page 1252 round-trips
// through the database's UTF-8, and every '%' is dropped.
std::string AuxReadBack(std::string_view stored);
// A text as the database compares it: its UTF-8 form (the text itself
// when it is ASCII); blanks removed when stripBlanks.
std::string AuxSortKey(std::string_view stored, bool stripBlanks);

class CAuxItemFile {
 public:
  // The entries of each aggregate kept in memory (some 300 bytes each).
  static constexpr std::size_t kDefaultAggregateLimit = 2048;

  CAuxItemFile() = default;
  ~CAuxItemFile();
  CAuxItemFile(const CAuxItemFile&) = delete;
  CAuxItemFile& operator=(const CAuxItemFile&) = delete;

  // Makes path as a new empty file (an existing file of that name is
  // removed first) and forgets every row of before. FALSE (logged) when it
  // cannot be made.
  bool Create(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // Open, and no row lost to a failed write: what the writers may read.
  bool Readable() const { return file_ != nullptr && !failed_; }
  // Appends one row: time and movement are the stored texts of "Data" and
  // "DataMovto" (empty for none), description and unit the item's texts
  // as stored. FALSE (logged) when the row cannot be written.
  bool Add(const AuxItemRow& row, std::string_view movement, const char* description, const char* unit);
  // Writes what is buffered and closes the file; FALSE (logged) when that
  // or an earlier write failed. The aggregates stay until the next Create.
  bool Close();
  // Closes without a result (the generation is dropped).
  void Drop();
  const std::string& Path() const { return path_; }

  // The rows whose movement text lies in [first, next) (the stored texts of
  // a day's midnight and of the next), read back from the file. FALSE
  // (logged) on a read error or a file cut short: never a day with fewer
  // rows. The last day read is kept until a row is added.
  bool ReadDay(const std::string& first, const std::string& next, const AuxDayRows** day);
  // Every row, for a reader of the whole table.
  bool ReadAll(AuxDayRows* out);

  // The aggregates of the rows added since they were last taken: per code
  // as stored (its UTF-8 form) and per product key. The item database
  // takes them (CAuxFileManager::StoreAggregates) whenever either holds
  // AggregateLimit() entries, and before the writers of 60R and 75 read.
  const std::map<std::string, AuxCodeEntry>& Codes() const { return codes_; }
  const std::map<AuxGroupKey, AuxGroupSums>& Groups() const { return groups_; }
  bool AggregatesFull() const { return codes_.size() >= limit_ || groups_.size() >= limit_; }
  void ClearAggregates();
  std::size_t AggregateLimit() const { return limit_; }
  // A smaller bound, for the tests of the aggregates taken in pieces
  // (at least 1; until the next Create).
  void SetAggregateLimit(std::size_t limit) { limit_ = limit > 0 ? limit : 1; }
  std::uint32_t RowCount() const { return rows_; }

 private:
  struct Run {
    std::string movement;  // stored text; empty: none (matches no day)
    std::uint32_t first;
    std::uint32_t count;
  };
  bool Fail(const std::string& what, int error);
  bool ReadRuns(const std::string* first, const std::string* next, AuxDayRows* out);

  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;  // the stream's buffer, freed after it closes
  bool reading_ = false;            // the last operation was a read (reposition before a write)
  bool failed_ = false;
  std::string path_;
  std::uint32_t rows_ = 0;
  std::vector<Run> runs_;
  std::map<std::string, AuxCodeEntry> codes_;   // by "Codigo" as stored, in UTF-8
  std::map<AuxGroupKey, AuxGroupSums> groups_;
  std::size_t limit_ = kDefaultAggregateLimit;
  AuxDayRows day_;
  std::string dayFirst_;
  bool dayRead_ = false;
};
