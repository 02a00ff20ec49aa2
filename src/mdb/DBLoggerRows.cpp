/*
 * Turns time stamps, amounts and command bytes into values and texts for the report database, and
 * finds or opens the rows they go to. Lookups open a snapshot, read one value and close it, while
 * appends and edits go through record sets that RowAppenders and RowEditors keep open. A kept set
 * is used again while it is open and its database's plan generation is the one noted at opening;
 * otherwise it is opened anew. The converted dates and the definition ids are cached per thread,
 * so those caches need no lock.
 */
#include "mdb/DBLoggerRows.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>

#include "format/FieldHelpers.h"
#include "format/OleConversions.h"
#include "format/VirtualPrinter.h"
#include "platform/Clock.h"
#include "state/EcfState.h"

namespace mdbrows {

namespace {

// The total is laid out in 20 digits and the first 18 are coded: 123456 becomes
// 00000000000000123456, of which the closing 56 is dropped.
constexpr std::size_t kGrandTotalDigits = 20;
constexpr std::size_t kCodedDigits = 18;

}  // namespace

COleVariant Currency(const Int96& amount) { return COleVariant(MakeOleCurrency(amount)); }

COleVariant Date(EcfTime time) {
  if (time == EcfTime(0u)) return COleVariant::Null();
  // The rows of a command carry the same few times: the last two converted
  // are kept (per thread; the conversion depends on the time alone).
  struct Converted {
    // 0 marks an empty slot. It can't match by mistake, since Date has already returned Null for
    // time 0.
    EcfTime time{0u};
    COleDateTime date;
  };
  thread_local Converted last[2];
  // The slot to overwrite next, 0 or 1 in turn: after times A and B, a new time C replaces A. A
  // hit leaves the turn as it is.
  thread_local unsigned older = 0;
  for (const Converted& c : last) {
    if (c.time == time) return COleVariant(c.date);
  }
  Converted& made = last[older];
  older ^= 1u;
  // The date is converted before the time is stored, so a conversion that throws leaves the slot's
  // old pair matching.
  made.date = EcfTimeToOleDateTime(time);
  made.time = time;
  return COleVariant(made.date);
}

COleDateTime NoDocumentStart() {
  // tm_year counts from 1900 and tm_mon from 0. Three hours behind UTC, time 0 gives 69 and 11,
  // hence 1969-12-31 21:00:00.
  const std::tm t = platform::LocalTimeOf(0);
  return COleDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

std::string OemToAnsi(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // char may be signed, so the byte is made unsigned before it is compared and used as an index;
    // byte 128 reads entry 32.
    const u8 b = static_cast<u8>(c);
    // Below 128 the two code pages agree; the table is indexed from 96.
    if (b >= 128) c = static_cast<char>(Cp850ToCp1252Map[b - 96u]);
  }
  return out;
}

// A field that fills its width needs no zero byte: the scan stops at width.
std::string FieldText(const u8* bytes, std::size_t width) {
  std::size_t n = 0;
  while (n < width && bytes[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

std::string CommandText(const CommandRecord& record, std::size_t from, std::size_t width) {
  // This test must come first: with from below the capacity, the unsigned subtraction that clamps
  // width can't wrap.
  if (from >= CommandRecord::kCommandCapacity) return std::string();
  if (width > CommandRecord::kCommandCapacity - from) width = CommandRecord::kCommandCapacity - from;
  return FieldText(record.command + from, width);
}

std::string TrimRight(const std::string& text) {
  std::size_t n = text.size();
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
  return text.substr(0, n);
}

void SetText(CDaoRecordset& row, const char* field, const std::string& text) {
  if (text.empty()) {
    row.SetFieldValueNull(field);
  } else {
    row.SetFieldValue(field, COleVariant(text));
  }
}

void SetPaddedText(CDaoRecordset& row, const char* field, u8* bytes, std::size_t width, bool oem) {
  // An empty field leaves the column untouched, whereas SetText would write Null to it.
  if (bytes[0] == 0) return;
  BlankControlChars(bytes, static_cast<u16>(width));
  const std::string text(reinterpret_cast<const char*>(bytes), width);
  SetText(row, field, oem ? OemToAnsi(text) : text);
}

std::string CodedGrandTotal(const EcfState& state) {
  const std::string digits = Formatted(state.GetGrandTotal(), '0', static_cast<i16>(kGrandTotalDigits));
  const char* codeWord = state.identification.codeWord;
  std::string out;
  for (std::size_t i = 0; i < kCodedDigits && i < digits.size(); ++i) {
    const char d = digits[i];
    // Anything but a digit ends the text, which also keeps the index into the code word within 0
    // to 9.
    if (d < '0' || d > '9') break;
    const char c = codeWord[d - '0'];
    if (c == '\0') break;
    out += c;
  }
  return out;
}

std::string TwoDigits(unsigned number) {
  char text[12];
  std::snprintf(text, sizeof text, "%02u", number);
  return text;
}

std::string RateText(u16 rate) { return Formatted(Int96(static_cast<u32>(rate)), '%', 6); }

Int96 ScratchAmount(const u8* scratch, std::size_t at) {
  Int96 value;
  // Copied bytewise because the offset need not be aligned for an Int96.
  std::memcpy(&value, scratch + at, sizeof value);
  return value;
}

const char* ReceiptTable(const EcfState& state) {
  return state.identification.IsBilhetePassagem() ? "BilhetesPassagem" : "CuponsFiscais";
}

COleVariant LookUp(CDaoDatabase* db, const std::string& sql, const Parameters& parameters) {
  CDaoRecordset rs(db);
  rs.Open(dbOpenSnapshot, sql, dbReadOnly, parameters);
  COleVariant value = COleVariant::Null();
  // The value is taken out before the record set closes; without a row it stays Null.
  if (!rs.IsEOF()) value = rs.GetFieldValue(0);
  rs.Close();
  return value;
}

bool LookUpInt64(CDaoDatabase* db, const std::string& sql, const Parameters& parameters, std::int64_t* value) {
  return LookUp(db, sql, parameters).GetInteger(value);
}

bool NewestDefinitionId(CDaoDatabase* db, const char* idField, const char* table, unsigned number,
                        std::int32_t* id) {
  // The definitions change with the programming only, while every receipt
  // looks up its payment methods: what a query found is kept while the
  // table's version stays, for the database last asked about (the versions
  // of every database differ, so a new one at the same place finds none).
  struct Found {
    std::uint64_t version = 0;
    bool listed = false;
    std::int32_t id = 0;
  };
  thread_local const CDaoDatabase* lastDatabase = nullptr;
  thread_local std::unordered_map<std::string, Found> found;
  if (lastDatabase != db) {
    found.clear();
    lastDatabase = db;
  }
  char tipo[16];
  std::snprintf(tipo, sizeof tipo, "%02u", number);
  // Zero bytes separate the parts, so that different table and field names can't run together into
  // the same key.
  std::string key = table;
  key += '\0';
  key += idField;
  key += '\0';
  key += tipo;
  // Read before the query: if the table changes meanwhile, the result is filed under the older
  // version and the next call asks again.
  const std::uint64_t version = db->TableVersion(table);
  const auto known = found.find(key);
  if (known != found.end() && known->second.version == version) {
    // A number without a definition is remembered too, so it costs no second query until the table
    // changes; *id is then left alone.
    if (known->second.listed) *id = known->second.id;
    return known->second.listed;
  }
  Found now;
  now.version = version;
  now.listed = LookUpId(db,
                        std::string("SELECT TOP 1 ") + idField + " FROM " + table + " WHERE (Tipo = ?) ORDER BY " +
                            idField + " DESC",
                        {COleVariant(tipo)}, &now.id);
  found[key] = now;
  if (now.listed) *id = now.id;
  return now.listed;
}

bool LookUpId(CDaoDatabase* db, const std::string& sql, const Parameters& parameters, std::int32_t* id) {
  std::int64_t n = 0;
  // On failure *id keeps the caller's value.
  if (!LookUpInt64(db, sql, parameters, &n)) return false;
  *id = static_cast<std::int32_t>(n);
  return true;
}


// Called while another exception is being handled, so nothing may escape here: the caller rethrows
// the original error afterwards.
void CancelNoThrow(CDaoRecordset& rs) noexcept {
  try {
    if (rs.IsOpen()) rs.CancelUpdate();
  } catch (...) {
    // A closed database: the record set is opened again before its next row.
  }
}

CDaoRecordset& RowAppenders::For(CDaoDatabase* db, const char* table) {
  // The writers name their tables with literals: the name's address finds
  // the kept record set, its text confirms it.
  Kept* found = nullptr;
  for (Kept& k : kept_) {
    // Comparing addresses is the quick test. The text must match as well, because the same address
    // could later hold another name.
    if (k.key == table && k.db == db && k.table == table) {
      found = &k;
      break;
    }
  }
  if (found == nullptr) {
    for (Kept& k : kept_) {
      if (k.db == db && k.table == table) {
        found = &k;
        // The same name came from another address; noting it lets the next call from there match
        // in the first loop.
        found->key = table;
        break;
      }
    }
  }
  if (found == nullptr) {
    Kept made;
    made.db = db;
    made.key = table;
    made.table = table;
    kept_.push_back(std::move(made));
    // Taken after push_back, which may move the entries. The record sets themselves stay in place
    // behind their unique_ptr, so references handed out earlier survive the growth.
    found = &kept_.back();
  }
  if (found->rs != nullptr && found->rs->IsOpen() && found->generation == db->PlanGeneration()) return *found->rs;
  return Reopen(*found);
}

CDaoRecordset& RowAppenders::Reopen(Kept& kept) {
  if (kept.rs != nullptr && kept.rs->IsOpen()) kept.rs->Close();
  kept.rs = std::make_unique<CDaoRecordset>(kept.db);
  kept.rs->Open(dbOpenDynaset, "SELECT TOP 1 * FROM " + kept.table, dbAppendOnly);
  // Noted once the open has succeeded, so that For can tell when the plans have been dropped
  // since.
  kept.generation = kept.db->PlanGeneration();
  return *kept.rs;
}

// The returned record set belongs to this object and should be used before the next Run, which may
// requery it for other parameters or discard it.
CDaoRecordset& RowEditors::Run(CDaoDatabase* db, const std::string& sql, const Parameters& parameters) {
  Kept* found = nullptr;
  for (Kept& k : kept_) {
    if (k.db == db && k.sql == sql) {
      found = &k;
      break;
    }
  }
  if (found == nullptr) {
    // The entry added first goes, however recently it was used, and its record set is destroyed
    // with it. This happens before found is set, as erase shifts the entries.
    if (kept_.size() >= kKept) kept_.erase(kept_.begin());
    Kept made;
    made.db = db;
    made.sql = sql;
    kept_.push_back(std::move(made));
    found = &kept_.back();
  }
  try {
    if (found->rs != nullptr && found->rs->IsOpen() && found->generation == db->PlanGeneration()) {
      // The same query text is run again with new parameters, which spares the cost of opening.
      found->rs->Requery(parameters);
    } else {
      if (found->rs != nullptr && found->rs->IsOpen()) found->rs->Close();
      found->rs = std::make_unique<CDaoRecordset>(db);
      found->rs->Open(dbOpenDynaset, sql, 0, parameters);
      found->generation = db->PlanGeneration();
    }
  } catch (...) {
    // Closing makes the next Run for this query take the opening branch instead of requerying a
    // set in an unknown state; the error still reaches the caller.
    if (found->rs != nullptr) found->rs->Close();
    throw;
  }
  return *found->rs;
}

}  // namespace mdbrows
