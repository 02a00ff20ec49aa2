// CDBLogger: the logger that writes a replayed detail tape into a report
// database, one transaction per command.
//
// The walk of CWinLogger hands every replayed command, with the printer
// state after it, to ProcessCommand, which
//
//   1. begins a transaction on the database's workspace;
//   2. appends the raw command to the hidden table AppTableA (WriteCommandRow:
//      id = command code, start and end times, data = the command bytes after
//      ESC and the code);
//   3. calls the handler of the command's code in DBCommandHandlerTable
//      (DBCommandTable.cpp: 256 rows, every code has one, unknown codes point
//      to IgnoreCommand);
//   4. commits when the handler returns true, rolls back when it returns
//      false: a failing handler leaves neither its rows nor the command's
//      AppTableA row behind.
//
// The handlers get a copy of the walk's record: they may blank or zero-fill
// its bytes without the walk seeing it.
//
// Row conventions of every writer (DBLoggerRows.h holds the helpers):
//   - a counter goes to a Long field from its u32 value, or to an Integer
//     field from its u16 value; an amount to a Currency field as the low 64
//     bits of its Int96 (ten-thousandths, the currency's own scale); a time
//     to a Date field through its year, month, day, hour, minute and second;
//   - a text the printer holds in its OEM code page (850) is converted to
//     code page 1252 before it is written;
//   - a text that comes out empty is written as Null: no Text or Memo field
//     of the database accepts an empty text, and the command's rows would
//     otherwise be rolled back for it;
//   - a command recorded with one time stamp starts and ends at it; one
//     recorded without any (an item sale) gets Null times, never 1970;
//   - rows are appended through an append-only dynaset on "SELECT TOP 1 *
//     FROM <table>"; a document's row is found again as the newest row of
//     its COO (ORDER BY HoraInicio DESC); a programmed definition as the
//     newest row of its code (ORDER BY its id DESC). Every text value goes
//     to the query as a bound parameter;
//   - a record set that cannot be updated makes a write a no-op, not an
//     error; a DAO error (logged through ReportDaoError) or a lack of memory
//     makes the handler return false.
//
// The keys of the configuration rows in force (store and ECF, taxpayer,
// cliché) start at the ids of the default rows that the schema builders left
// in the module-wide variables of ReportSchema.h, so the schema must be built
// before the logger is made.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/DaoVariant.h"

#include "reports/WinLogger.h"

class CDaoDatabase;
class CDaoRecordset;
struct CommandRecord;
struct EcfState;

class CDBLogger : public CWinLogger {
 public:
  using Handler = bool (CDBLogger::*)(CommandRecord* record, EcfState* state);

  // db is not owned (the CDBLoggerDoc owns it).
  explicit CDBLogger(CDaoDatabase* db);
  ~CDBLogger() override;

  // One transaction per command (see the file head). true: the command's
  // rows are committed; false: none of them is kept.
  bool ProcessCommand(CommandRecord* record, EcfState* state) override;

  // The AppTableA row of a command.
  bool WriteCommandRow(const CommandRecord* record);
  // Writes nothing: the command keeps only its AppTableA row.
  bool IgnoreCommand(CommandRecord* record, EcfState* state);

  // The Documentos row of a document (DBLoggerDocument.cpp): true also when
  // the record set cannot be updated; false after a reported error.
  bool WriteDocumentRow(const CommandRecord* record, EcfState* state);

  // Fiscal receipts and passenger tickets (DBLoggerReceipts.cpp).
  bool LogFiscalReceipt(CommandRecord* record, EcfState* state);            // 0
  bool LogPassengerTicket(CommandRecord* record, EcfState* state);          // 37
  bool LogAdditionalFiscalReceipt(CommandRecord* record, EcfState* state);  // 85

  // Items (DBLoggerItems.cpp).
  bool LogItemSale(CommandRecord* record, EcfState* state);             // 176, 9, 56, 63
  bool LogItemCancellation(CommandRecord* record, EcfState* state);     // 31, 13
  bool LogLaterItemAdjustment(CommandRecord* record, EcfState* state);  // 93

  // Totals, payments and the end of a receipt (DBLoggerTotals.cpp).
  bool LogReceiptClosingStart(CommandRecord* record, EcfState* state);  // 177, 32
  bool LogReceiptTotal(CommandRecord* record, EcfState* state);         // 106
  bool LogPayment(CommandRecord* record, EcfState* state);              // 178, 72, 90
  bool LogReceiptEnd(CommandRecord* record, EcfState* state);           // 34

  // The rows of non-fiscal receipts (DBLoggerNonFiscal.cpp). The writers
  // that take a row set its fields on the caller's row (in add or edit
  // mode) and throw what the database throws; the caller updates the row.
  void WriteConsumerFields(CDaoRecordset& row, const CommandRecord* record, EcfState* state);
  bool WriteNonFiscalEntry(const CommandRecord* record, EcfState* state);
  void WriteNonFiscalTotals(CDaoRecordset& row, const CommandRecord* record, EcfState* state);
  void WriteReceiptClosing(CDaoRecordset& row, const CommandRecord* record, EcfState* state);

  CDaoDatabase* Database() const { return db_; }

  // The newest Documentos row of a COO (the greatest HoraInicio; of equal
  // ones the last written) and the query that edits one of its columns.
  // Documentos has no index, so the logger keeps where each COO's newest
  // row is: a row it appended in a command that was rolled back is
  // forgotten with the command. A COO that it has not written is looked up
  // in the table. The logger is the only writer of the table's rows.
  struct DocumentRef {
    COleVariant start;       // HoraInicio (Null when the document had no time)
    std::int64_t rowid = 0;  // the row's place in the table
  };
  bool NewestDocument(u32 coo, DocumentRef* ref) const;
  // The HoraInicio of the newest document of a COO, or the local date-time
  // of 1970-01-01 00:00:00 UTC when there is none (or it has no time).
  COleVariant DocumentStart(u32 coo);
  // "SELECT TOP 1 <column> FROM Documentos ..." for the newest row of coo,
  // with its parameters.
  std::string NewestDocumentQuery(const char* column, u32 coo, std::vector<COleVariant>* parameters) const;

  // Ids of the configuration rows in force.
  std::int32_t storeEcfKey;   // IDCodECFLoja of SeqLojaECF
  std::int32_t clicheKey;     // IDCodCliche of Cliches
  std::int32_t taxpayerKey;   // IDCodContribuinte of Contribuintes; 0 before any row

 private:
  void NoteDocument(u32 coo, DocumentRef ref);

  CDaoDatabase* db_;
  bool inCommand_ = false;
  std::unordered_map<u32, DocumentRef> documents_;           // committed
  std::vector<std::pair<u32, DocumentRef>> newDocuments_;    // of the command in progress
};

// One row of the command table: the command's name in the printer's
// vocabulary (code page 1252; null for a code without a name; nothing reads
// it) and its handler.
struct DBCommandHandlerEntry {
  std::uint8_t code;
  const char* name;
  CDBLogger::Handler handler;
};

// Indexed by the command code (command byte 1).
extern const std::array<DBCommandHandlerEntry, 256> DBCommandHandlerTable;
