/*
 * Appends item rows to a scratch file and, in the same call, indexes them by movement text and
 * folds them into two in-memory maps. Reading a day back then walks the index and seeks straight
 * to the matching stretches of the file. One stdio stream serves both directions, so a flag shared
 * by the adding and reading methods says when to flush or reposition. The first failure latches:
 * further adds and file reads are refused until the file is created anew. Nothing here empties the
 * maps when they reach their limit; the caller has to check and clear them.
 */
#include "sintegra/AuxItems.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dao/DaoEngine.h"
#include "platform/PosixFile.h"
#include "platform/TempFiles.h"
#include "reports/LogFiles.h"

namespace {

// The stream's buffer, and the most rows read by one call.
constexpr std::size_t kBufferBytes = 64 * 1024;
// 65536 / 96 gives 682 whole rows, so a run of 1500 rows is read in pieces of 682, 682 and 136.
constexpr std::size_t kRowsPerRead = kBufferBytes / sizeof(AuxItemRow);

// Bytes below 0x80 are the same in code page 1252 and UTF-8, so such a text can skip the
// conversion.
bool Ascii(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80u) != 0; });
}

}  // namespace

std::string AuxReadBack(std::string_view stored) {
  // Every code page 1252 byte string comes back from the database as it
  // went in; only the '%' characters are dropped by the readers.
  std::string text;
  text.reserve(stored.size());
  for (char c : stored) {
    if (c != '%') text += c;
  }
  return text;
}

// With stripBlanks "12 3" gives "123"; without it the blank stays and the two are different keys.
std::string AuxSortKey(std::string_view stored, bool stripBlanks) {
  std::string text;
  text.reserve(stored.size());
  for (char c : stored) {
    if (!stripBlanks || c != ' ') text += c;
  }
  // Blanks are one byte in both forms: removing them before or after the
  // conversion gives the same key.
  return Ascii(text) ? text : platform::dao::Cp1252ToUtf8(text);
}

// std::string compares its chars as unsigned bytes, a prefix before the longer text; the mark is
// cast to follow the same order. With equal code and rate, 'N' sorts before 'S'.
bool AuxGroupKey::operator<(const AuxGroupKey& other) const {
  if (const int c = code.compare(other.code); c != 0) return c < 0;
  if (const int c = rate.compare(other.rate); c != 0) return c < 0;
  return static_cast<unsigned char>(cancelled) < static_cast<unsigned char>(other.cancelled);
}

CAuxItemFile::~CAuxItemFile() { Drop(); }

// Returns false so that callers can return its result directly. Later failures of the same file
// are not logged, as they mostly follow from the first.
bool CAuxItemFile::Fail(const std::string& what, int error) {
  if (!failed_) {
    AppendLogMessage(std::string(kAuxItemFileName) + ": " + what + " (" + platform::ErrorText(error) + ").");
  }
  failed_ = true;
  return false;
}

bool CAuxItemFile::Create(const std::string& path) {
  Drop();
  path_ = path;
  failed_ = false;
  reading_ = false;
  rows_ = 0;
  runs_.clear();
  codes_.clear();
  groups_.clear();
  limit_ = kDefaultAggregateLimit;
  day_ = AuxDayRows();
  dayRead_ = false;
  int error = 0;
  // ENOENT only means there was nothing to remove.
  if (!platform::RemoveFile(path, &error) && error != ENOENT) return Fail("o arquivo antigo n\xC3\xA3o p\xC3\xB4" "de ser removido", error);
  // A new file, never one that appeared in its place since.
  errno = 0;
  file_ = std::fopen(path.c_str(), "w+bx");
  if (file_ == nullptr) return Fail("o arquivo n\xC3\xA3o p\xC3\xB4" "de ser criado", errno);
  buffer_ = std::make_unique<char[]>(kBufferBytes);
  // setvbuf has to come before any other operation on the stream, and the buffer must outlive it.
  std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
  return true;
}

bool CAuxItemFile::Add(const AuxItemRow& row, std::string_view movement, const char* description, const char* unit) {
  if (file_ == nullptr || failed_) return false;
  errno = 0;
  // C allows no write straight after a read on an update stream without repositioning. Seeking to
  // the end also puts the row at index rows_, which the runs rely on.
  if (reading_ && std::fseek(file_, 0, SEEK_END) != 0) return Fail("falha ao posicionar o arquivo", errno);
  reading_ = false;
  if (std::fwrite(&row, sizeof row, 1, file_) != 1) return Fail("falha ao gravar um item", errno);
  // The cached day might lack this row, so the next ReadDay goes back to the file.
  dayRead_ = false;
  // Only the last run can grow. Movements A, A, B, A give three runs, (first 0, count 2), (2, 1)
  // and (3, 1), so stored order is kept.
  if (!runs_.empty() && runs_.back().movement == movement) {
    ++runs_.back().count;
  } else {
    runs_.push_back(Run{std::string(movement), rows_, 1});
  }
  ++rows_;

  // The first row of each code as stored (75) ...
  const std::string_view code(row.code, ::strnlen(row.code, sizeof row.code));
  // strnlen bounds the text by its field, which may be filled to the last byte without a
  // terminator.
  const std::string_view rate(row.rate, ::strnlen(row.rate, sizeof row.rate));
  auto [entry, isNew] = codes_.try_emplace(AuxSortKey(code, false));
  if (isNew) {
    entry->second.description = description;
    entry->second.unit = unit;
    entry->second.rate = rate;
    entry->second.unitPrice = row.unitPrice;
  }
  // ... and the sums of each product, rate and cancel mark (60R).
  auto [group, isNewGroup] = groups_.try_emplace(AuxGroupKey{AuxSortKey(code, true), AuxSortKey(rate, false), row.cancelled});
  AuxGroupSums& sums = group->second;
  // Later rows of the key only add to the sums; the texts stay those of the first.
  if (isNewGroup) {
    sums.code = code;
    sums.time.assign(row.time, ::strnlen(row.time, sizeof row.time));
  }
  Int96 value(0);
  value.InitLong(row.quantity);
  sums.quantity += value;
  value.InitLong(row.icmsBase);
  sums.base += value;
  return true;
}

void CAuxItemFile::ClearAggregates() {
  codes_.clear();
  groups_.clear();
}

bool CAuxItemFile::Close() {
  // A second Close, or one after Drop, just repeats whether a failure was recorded.
  if (file_ == nullptr) return !failed_;
  // The last rows are written first, so that a failed write is told apart
  // from a failed close.
  errno = 0;
  const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  const int flushError = errno;
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  const int closeError = errno;
  file_ = nullptr;
  // Freed only now, since fclose may still use the buffer.
  buffer_.reset();
  if (!flushed) return Fail("falha ao gravar um item", flushError);
  if (!closed) return Fail("o arquivo n\xC3\xA3o p\xC3\xB4" "de ser fechado", closeError);
  return !failed_;
}

void CAuxItemFile::Drop() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  buffer_.reset();
}

// A null first selects every run, and next is then not looked at. On false, out may be partly
// filled and must not be used.
bool CAuxItemFile::ReadRuns(const std::string* first, const std::string* next, AuxDayRows* out) {
  out->rows.clear();
  out->movementOf.clear();
  out->movements.clear();
  if (file_ == nullptr || failed_) return false;
  errno = 0;
  if (!reading_ && std::fflush(file_) != 0) return Fail("falha ao gravar um item", errno);
  // Set even if no run matches, so the next Add seeks to the end first.
  reading_ = true;
  for (const Run& run : runs_) {
    if (first != nullptr && (run.movement.empty() || run.movement < *first || !(run.movement < *next))) continue;
    // A movement that returns after another gets a new entry, so movements can hold the same text
    // twice.
    if (out->movements.empty() || out->movements.back() != run.movement) out->movements.push_back(run.movement);
    const auto movement = static_cast<std::uint32_t>(out->movements.size() - 1);
    if (std::fseek(file_, static_cast<long>(run.first) * static_cast<long>(sizeof(AuxItemRow)), SEEK_SET) != 0) {
      return Fail("falha ao posicionar o arquivo", errno);
    }
    std::size_t at = out->rows.size();
    out->rows.resize(at + run.count);
    out->movementOf.resize(at + run.count, movement);
    for (std::size_t left = run.count; left > 0;) {
      const std::size_t want = std::min(left, kRowsPerRead);
      if (std::fread(&out->rows[at], sizeof(AuxItemRow), want, file_) != want) {
        // A file shorter than its rows is as wrong as one that cannot be read.
        return Fail("falha ao ler os itens", std::ferror(file_) != 0 ? errno : EIO);
      }
      at += want;
      left -= want;
    }
  }
  return true;
}

// The cache is keyed by first alone, so a given first must always come with the same next. The
// pointer refers to day_, which a later read of another day overwrites.
bool CAuxItemFile::ReadDay(const std::string& first, const std::string& next, const AuxDayRows** day) {
  if (!dayRead_ || dayFirst_ != first) {
    // Cleared before reading, so a failed read is not served as a cached day afterwards.
    dayRead_ = false;
    if (!ReadRuns(&first, &next, &day_)) return false;
    dayFirst_ = first;
    dayRead_ = true;
  }
  *day = &day_;
  return true;
}

bool CAuxItemFile::ReadAll(AuxDayRows* out) { return ReadRuns(nullptr, nullptr, out); }
