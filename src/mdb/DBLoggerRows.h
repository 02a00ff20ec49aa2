// The helpers that every writer of CDBLogger shares: values in the form the
// report database takes them, texts of the command bytes, and the three ways
// to reach a row (append, edit the newest row of a query, look a value up).
//
// The record-set helpers throw what the DAO classes throw; the writers run
// them under TAVI_DAO_GUARD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "format/CommandRecord.h"
#include "format/EcfTime.h"
#include "format/Int96.h"
#include "format/Types.h"
#include "dao/DaoRecordset.h"
#include "dao/DaoVariant.h"

struct EcfState;

namespace mdbrows {

// --- values -----------------------------------------------------------------
inline COleVariant Long(u32 counter) { return COleVariant(static_cast<std::int32_t>(counter)); }
inline COleVariant Integer(u16 counter) { return COleVariant(static_cast<std::int16_t>(counter)); }
inline COleVariant Byte(u8 value) { return COleVariant(value); }
COleVariant Currency(const Int96& amount);
// The date-time of a time stamp, or Null for a time stamp that is not set
// (0): a command that the detail tape keeps without a time of its own
// (an item sale, say) gets no invented date.
COleVariant Date(EcfTime time);
// The local date-time of the time value 0 (1970-01-01 00:00:00 UTC): the
// start time that rows of a document without a Documentos row carry.
COleDateTime NoDocumentStart();

// The start and end time stamps of a command. A command recorded with one
// time stamp started and ended at that time.
inline EcfTime StartOf(const CommandRecord& record) {
  return record.time != EcfTime(0u) ? record.time : record.documentTime;
}
inline EcfTime EndOf(const CommandRecord& record) {
  return record.documentTime != EcfTime(0u) ? record.documentTime : record.time;
}

// --- texts ------------------------------------------------------------------
// Code page 850 (the printer's) to code page 1252, byte by byte.
std::string OemToAnsi(const std::string& text);
// The bytes of a field up to its first zero byte, at most width.
std::string FieldText(const u8* bytes, std::size_t width);
// The command bytes from 'from' for width bytes, up to a zero byte, never
// beyond the record's buffer.
std::string CommandText(const CommandRecord& record, std::size_t from, std::size_t width);
// The same text converted from the OEM code page.
inline std::string CommandOemText(const CommandRecord& record, std::size_t from, std::size_t width) {
  return OemToAnsi(CommandText(record, from, width));
}
// The text without its trailing blanks, tabs and line ends.
std::string TrimRight(const std::string& text);
// Sets a text field; an empty text is written as Null (no text field takes
// an empty text).
void SetText(CDaoRecordset& row, const char* field, const std::string& text);

// Sets a text field from a fixed-width field of width bytes when its first
// byte is not zero. The text keeps its full width: its control and zero
// bytes become blanks (in place). oem: the bytes are in the OEM code page.
void SetPaddedText(CDaoRecordset& row, const char* field, u8* bytes, std::size_t width, bool oem);
// Where such a field is in its bytes.
struct PaddedField {
  const char* name;
  u16 at;
  u16 width;
  bool oem;
};
template <std::size_t N>
void SetPaddedFields(CDaoRecordset& row, u8* bytes, const PaddedField (&fields)[N]) {
  for (const PaddedField& f : fields) SetPaddedText(row, f.name, bytes + f.at, f.width, f.oem);
}

// The state's grand total in the form the printer prints it on documents:
// the first 18 of its 20 zero-padded digits (its hundredths), each digit d
// replaced by character d of the taxpayer's code word; a code word character
// that is a zero byte ends the text there.
std::string CodedGrandTotal(const EcfState& state);

// The text of a tax rate held in hundredths of a percent: two integer
// digits, a comma, two decimals and a percent sign, blank-padded to six
// characters (1800 gives "18,00%", 700 "07,00%"); a rate of 100,00 % or
// more gives seven characters, which the rate fields hold.
std::string RateText(u16 rate);

// A number of a definition as its two-digit code ("%02u": "01" .. "30").
std::string TwoDigits(unsigned number);

// The amount stored at byte 'at' of the receipt scratch area.
Int96 ScratchAmount(const u8* scratch, std::size_t at);

// The receipt table of the state's printer: BilhetesPassagem on a
// passenger-ticket printer, CuponsFiscais otherwise.
const char* ReceiptTable(const EcfState& state);

// --- rows -------------------------------------------------------------------
using Parameters = std::vector<COleVariant>;

// Drops the values of a row being added or edited, whatever the state of
// the database (a kept record set after a failure).
void CancelNoThrow(CDaoRecordset& rs) noexcept;

// Record sets that add rows, kept open from one row to the next, one for
// each table: a command writes rows to the same few tables, and opening,
// filling and closing a record set for every row costs about as much as
// setting its fields. A record set that only adds rows reads none and
// holds nothing of a row once it is written or refused (AddNew starts
// every row empty, a refused row is cancelled), so reusing it leaks
// nothing from one row, or one command, into the next. One is opened
// again when its database has dropped its plans since (the schema
// changed, or the database was closed).
class RowAppenders {
 public:
  // The open append-only record set of table on db.
  CDaoRecordset& For(CDaoDatabase* db, const char* table);

 private:
  struct Kept {
    CDaoDatabase* db = nullptr;
    const char* key = nullptr;  // the table name as last asked for
    std::string table;
    std::uint64_t generation = 0;  // the database's plans when opened
    std::unique_ptr<CDaoRecordset> rs;
  };
  CDaoRecordset& Reopen(Kept& kept);
  std::vector<Kept> kept_;
};

// Sets the fields of the row in add or edit mode on a kept record set
// (set(rs)) and updates it; a row refused is cancelled, so that nothing of
// it stays for the next use of the record set.
template <class Set>
void UpdateOrCancel(CDaoRecordset& rs, Set&& set) {
  try {
    set(rs);
    rs.Update();
  } catch (...) {
    CancelNoThrow(rs);
    throw;
  }
}

// Appends one row to table through the record set kept for it, when it
// can be updated: set(row) sets its fields. Returns whether a row was added.
template <class Set>
bool Append(RowAppenders& appenders, CDaoDatabase* db, const char* table, Set&& set) {
  CDaoRecordset& rs = appenders.For(db, table);
  if (!rs.CanUpdate()) return false;
  rs.AddNew();
  UpdateOrCancel(rs, std::forward<Set>(set));
  return true;
}

// Appends one row through a dynaset on sql, which orders the table by its
// autoincrement key, descending, and reads the key of the row just added
// (the highest) into *key. Returns whether it did: false when the set
// cannot be updated (no row) or the key reads Null; *key is left alone then.
template <class Set>
bool AppendKeyed(CDaoDatabase* db, const char* sql, const char* keyField, std::int32_t* key, Set&& set) {
  CDaoRecordset rs(db);
  rs.Open(dbOpenDynaset, sql);
  bool keyed = false;
  if (rs.CanUpdate()) {
    rs.AddNew();
    set(rs);
    rs.Update();
    rs.Requery();
    std::int64_t id = 0;
    if (!rs.IsEOF() && rs.GetFieldValue(keyField).GetInteger(&id)) {
      *key = static_cast<std::int32_t>(id);
      keyed = true;
    }
  }
  rs.Close();
  return keyed;
}

// Record sets that edit the newest row of a query, kept open from one
// edit to the next, one for each query text: a receipt edits its row
// several times, and opening a record set for every edit costs about as
// much as the edit. Each use runs the query again with the parameters of
// the edit, so the row edited is the one the query finds now; nothing of
// an edit stays pending (a refused edit is cancelled), and a record set
// whose use failed is closed, to be opened afresh. One is opened again
// when its database has dropped its plans since.
class RowEditors {
 public:
  // The record set of sql on db, run with parameters.
  CDaoRecordset& Run(CDaoDatabase* db, const std::string& sql, const Parameters& parameters);

 private:
  struct Kept {
    CDaoDatabase* db = nullptr;
    std::string sql;
    std::uint64_t generation = 0;  // the database's plans when opened
    std::unique_ptr<CDaoRecordset> rs;
  };
  // Queries kept at most; the writers use a few dozen texts.
  static constexpr std::size_t kKept = 64;
  std::vector<Kept> kept_;
};

// Edits the first row of a query through the record set kept for it when
// there is a row and it can be updated. Returns whether a row was edited.
template <class Set>
bool EditFirst(RowEditors& editors, CDaoDatabase* db, const std::string& sql, const Parameters& parameters,
               Set&& set) {
  CDaoRecordset& rs = editors.Run(db, sql, parameters);
  if (rs.IsEOF() || !rs.CanUpdate()) return false;
  rs.Edit();
  UpdateOrCancel(rs, std::forward<Set>(set));
  return true;
}

// Edits the first row of a query when there is one and it can be updated.
// Returns whether a row was edited.
template <class Set>
bool EditFirst(CDaoDatabase* db, const std::string& sql, const Parameters& parameters, Set&& set) {
  CDaoRecordset rs(db);
  rs.Open(dbOpenDynaset, sql, 0, parameters);
  bool edited = false;
  if (!rs.IsEOF() && rs.CanUpdate()) {
    rs.Edit();
    set(rs);
    rs.Update();
    edited = true;
  }
  rs.Close();
  return edited;
}

// The first field of the first row of a read-only query; Null when the
// query gives no row.
COleVariant LookUp(CDaoDatabase* db, const std::string& sql, const Parameters& parameters);
// The same for an id: false when there is no row or the value is Null.
bool LookUpId(CDaoDatabase* db, const std::string& sql, const Parameters& parameters, std::int32_t* id);
// The id of the newest definition of a numbered entry (a payment method,
// a non-fiscal totalizer, a report type): the greatest idField of the rows
// of table whose Tipo is number as two digits ("%02u"; 256 gives "256").
bool NewestDefinitionId(CDaoDatabase* db, const char* idField, const char* table, unsigned number,
                        std::int32_t* id);
bool LookUpInt64(CDaoDatabase* db, const std::string& sql, const Parameters& parameters, std::int64_t* value);

}  // namespace mdbrows

