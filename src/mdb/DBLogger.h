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
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/EcfTime.h"
#include "format/Int96.h"
#include "dao/DaoDatabase.h"
#include "dao/DaoVariant.h"
#include "mdb/DBLoggerRows.h"

#include "reports/WinLogger.h"

class CDaoDatabase;
class CDaoRecordset;
struct CommandRecord;
struct EcfState;
struct MfRecord;
struct ReducaoZTotals;

class CDBLogger : public CWinLogger {
 public:
  using Handler = bool (CDBLogger::*)(CommandRecord* record, EcfState* state);

  // db is not owned (the CDBLoggerDoc owns it).
  explicit CDBLogger(CDaoDatabase* db);
  ~CDBLogger() override;

  // One transaction per command (see the file head). true: the command's
  // rows are committed; false: none of them is kept.
  bool ProcessCommand(CommandRecord* record, EcfState* state) override;

  // The AppTableA row of a command. It is kept with the rows of the
  // commands before it and written with them by FlushCommandRows, many
  // rows to a statement: a command that is rolled back takes its row out
  // again.
  bool WriteCommandRow(const CommandRecord* record);
  // Writes the AppTableA rows kept so far (ProcessCommand does when a
  // statement's worth is kept; the owner of the logger does once the walk
  // is over). false after a reported DAO error: those rows are lost, and
  // from then on no command is kept and every flush fails, so the report
  // cannot be taken for complete. Rows still kept when the logger is
  // destroyed are not written.
  bool FlushCommandRows();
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

  // The report header: the configuration of the printer whose tape follows
  // (DBLoggerHeader.cpp), in one transaction of its own.
  bool ProcessHeader(EcfState* state) override;
  bool WriteIdentityRow(EcfState* state);
  // Configuration rows (DBLoggerHeader.cpp). record is null when the header
  // writes them: no event row then.
  bool LogCurrencyChange(CommandRecord* record, EcfState* state);       // 1
  bool LogCliche(CommandRecord* record, EcfState* state);               // 3
  bool LogUserChange(CommandRecord* record, EcfState* state);           // 4
  bool LogStoreEcfProgramming(CommandRecord* record, EcfState* state);  // 17

  // Programming of rates, payment methods, non-fiscal totalizers and report
  // types (DBLoggerProgramming.cpp).
  bool LogTaxRateProgramming(CommandRecord* record, EcfState* state);              // 7
  bool LogTaxSituationChange(CommandRecord* record, EcfState* state);              // 36
  bool LogIssqnLink(CommandRecord* record, EcfState* state);                       // 38
  bool LogNonFiscalTotalizerProgramming(CommandRecord* record, EcfState* state);   // 40
  bool LogPaymentMethodProgramming(CommandRecord* record, EcfState* state);        // 71
  bool LogPaymentMethodDescriptions(CommandRecord* record, EcfState* state);       // 73
  bool LogReportTypeProgramming(CommandRecord* record, EcfState* state);           // 82

  // The fiscal-memory reading (DBLoggerFiscalMemory.cpp).
  bool LogFiscalMemoryReading(CommandRecord* record, EcfState* state);  // 8
  bool WriteRestartRows(EcfState* state);
  bool WriteMfdPrintRows(EcfState* state);
  bool WriteSbVersionRows(EcfState* state);
  bool WriteMfdSerialRows(EcfState* state);
  bool WriteReducaoZRateRows(const MfRecord& reduction, std::int32_t key);
  bool WriteMonthlySummary(ReducaoZTotals* sums, EcfState* state, u16 order, u8 month, u16 year);
  bool WriteGeneralSummary(ReducaoZTotals* sums, EcfState* state, u16 order);

  // The event log (DBLoggerEvents.cpp). WriteEventRow appends one
  // InicializacaoIntervencao row: true also when the record set cannot be
  // updated, false after a reported error. LogEvent is the handler of every
  // command whose only row is its event (2, 11, 18, 60, 61, 69, 84, 97..101,
  // 111, 123, 125, 180..184).
  bool WriteEventRow(const EcfTime* time, long coo, const std::string& event, const std::string& details);
  bool LogEvent(CommandRecord* record, EcfState* state);
  // Entering (181) and leaving (182) technical intervention: the X reading
  // the printer prints then (on entering only for a day without sales),
  // then the event.
  bool LogInterventionStart(CommandRecord* record, EcfState* state);
  bool LogInterventionEnd(CommandRecord* record, EcfState* state);

  // Cancellations and the payment reversal (DBLoggerCancellations.cpp).
  bool LogReceiptCancellation(CommandRecord* record, EcfState* state);    // 14
  bool LogPaymentReversal(CommandRecord* record, EcfState* state);        // 74
  bool LogNonFiscalCancellation(CommandRecord* record, EcfState* state);  // 81

  // The commands of non-fiscal receipts (DBLoggerNonFiscalReceipts.cpp).
  // WriteNonFiscalDocumentRow writes the Documentos row of a non-fiscal
  // receipt, whose document type is 240 whatever the command.
  bool WriteNonFiscalDocumentRow(const CommandRecord* record, EcfState* state);
  bool LogSingleCommandNonFiscalReceipt(CommandRecord* record, EcfState* state);  // 25
  bool LogNonFiscalReceipt(CommandRecord* record, EcfState* state);               // 77
  bool LogNonFiscalEntry(CommandRecord* record, EcfState* state);                 // 78
  bool LogAdditionalReceipt(CommandRecord* record, EcfState* state);              // 91
  bool LogNonFiscalClosingStart(CommandRecord* record, EcfState* state);          // 185

  // Management reports and document text (DBLoggerReports.cpp).
  bool LogSingleCommandManagementReport(CommandRecord* record, EcfState* state);  // 20
  bool LogReportEnd(CommandRecord* record, EcfState* state);                      // 21
  bool LogDocumentText(CommandRecord* record, EcfState* state);                   // 67
  bool LogManagementReport(CommandRecord* record, EcfState* state);               // 83

  // Credit and debit vouchers (DBLoggerVouchers.cpp): 179, the internal
  // form the emulation makes of a voucher (66) and of its reversal (102).
  bool LogCreditDebitVoucher(CommandRecord* record, EcfState* state);  // 179, 66, 102

  // X readings and Z reductions (DBLoggerReadings.cpp). WriteReadingFields
  // sets the fields after HoraInicio on a LeiturasX_ReducoesZ row in add
  // mode and writes the child rows: false when a child writer failed (it
  // reported why). WriteRateRows writes the AliqPorReducao rows of one tax
  // kind (issqn 0 ICMS, 1 ISSQN) and gives their partial and tax sums.
  bool LogReducaoZ(CommandRecord* record, EcfState* state);  // 5
  bool LogLeituraX(CommandRecord* record, EcfState* state);  // 6, 181, 182
  bool WriteReadingFields(CDaoRecordset& row, const CommandRecord* record, EcfState* state);
  bool WriteRateRows(EcfState* state, Int96* partialSum, Int96* taxSum, int issqn);
  bool WriteNonFiscalOperationRows(EcfState* state);
  bool WritePaymentRows(EcfState* state);
  bool WriteReportCounterRows(EcfState* state);

  CDaoDatabase* Database() const { return db_; }

  // The newest Documentos row of a COO (the greatest HoraInicio; of equal
  // ones the last written) and the query that edits one of its columns.
  // Documentos has no index, so the logger keeps where each COO's newest
  // row is: a row it appended in a command that was rolled back is
  // forgotten with the command. A COO that it has not written is looked up
  // in the table. The logger is the only writer of the table's rows.
  struct DocumentRef {
    // HoraInicio, kept small (one is kept per document): Null when the
    // document had no time.
    DATE date = 0.0;
    std::int64_t rowid = 0;  // the row's place in the table
    // The row of the receipt (CuponsFiscais) or ticket (BilhetesPassagem)
    // that the document's command added beside it, 0 when none.
    std::int64_t receiptRowid = 0;
    bool hasDate = false;
    bool dateValid = true;
    bool ticket = false;

    void SetStart(const COleVariant& start) {
      hasDate = start.vt == VT_DATE;
      date = hasDate ? start.date : 0.0;
      dateValid = !hasDate || start.dateValid;
    }
    COleVariant Start() const {
      if (!hasDate) return COleVariant::Null();
      COleVariant v;
      v.vt = VT_DATE;
      v.date = date;
      v.dateValid = dateValid;
      return v;
    }
  };
  bool NewestDocument(u32 coo, DocumentRef* ref) const;
  // The HoraInicio of the newest document of a COO, or the local date-time
  // of 1970-01-01 00:00:00 UTC when there is none (or it has no time).
  COleVariant DocumentStart(u32 coo);
  // "SELECT TOP 1 <column> FROM Documentos ..." for the newest row of coo,
  // with its parameters.
  std::string NewestDocumentQuery(const char* column, u32 coo, std::vector<COleVariant>* parameters) const;
  // After a receipt's or ticket's row was added: the row is the one of the
  // document row this command added for coo (see WriteDocumentRow).
  void NoteReceiptRow(u32 coo, bool ticket);
  // The row id of the newest receipt (or ticket) row of coo: the one added
  // with the newest document of coo. Every receipt row has its document row
  // of the same COO and start, and no two receipt rows share both, so no
  // other receipt row of coo starts later. False when the newest document
  // has none: the caller asks the table then.
  bool NewestReceiptRowid(u32 coo, bool ticket, std::int64_t* rowid) const;

  // The ItensCadastrados id of an item: the row of its code and description
  // (the first the logger wrote), or a new row; 0 for an item without a
  // code. The logger keeps the ids it wrote (those of a command rolled back
  // are forgotten with it), so the catalogue is never searched.
  std::int32_t CatalogueId(const std::string& code, const std::string& description, const std::string& unit);

  // Ids of the configuration rows in force.
  std::int32_t storeEcfKey;   // IDCodECFLoja of SeqLojaECF
  std::int32_t clicheKey;     // IDCodCliche of Cliches
  std::int32_t taxpayerKey;   // IDCodContribuinte of Contribuintes; 0 before any row

 private:
  void NoteDocument(u32 coo, DocumentRef ref);
  // A ResumoMensalRedZ row (monthly, with its month and year) or a
  // ResumoGeralRedZ row, and its rate rows.
  bool WriteSummary(ReducaoZTotals* sums, EcfState* state, u16 order, bool monthly, u8 month, u16 year);
  // The second pass of a fiscal-memory reading: the Z reductions of slots
  // last down to first with their rate rows and the period sums.
  bool WriteReadingReductions(u16 first, u16 last, u16 order, const COleVariant& start, EcfState* state,
                              CDaoRecordset& reductions);
  // The twin programming of a name (a non-fiscal totalizer, a report type):
  // its definition row, then the event "%02d - name". stored is the state's
  // name of the entry, null for a number outside the printer's table (no
  // row then).
  bool LogProgrammedName(const CommandRecord* record, EcfState* state, u8 index, const char* stored,
                         std::size_t width, const char* table, const char* field, const char* event);
  // The event row of a configuration command (none when record is null).
  bool LogConfigurationEvent(const CommandRecord* record, EcfState* state, const std::string& event,
                             const std::string& details);
  bool LogReading(CommandRecord* record, EcfState* state, bool reduction);

  CDaoDatabase* db_;
  // The record sets that add the rows, kept open from row to row.
  mdbrows::RowAppenders appenders_;
  bool inCommand_ = false;
  std::unordered_map<u32, DocumentRef> documents_;           // committed
  std::vector<std::pair<u32, DocumentRef>> newDocuments_;    // of the command in progress
  // Catalogue ids by code, '\0' and description: committed, and of the
  // command in progress.
  std::unordered_map<std::string, std::int32_t> catalogue_;
  std::vector<std::pair<std::string, std::int32_t>> newCatalogue_;
  // The rate ids the items looked up, by kind and rate text (0 for a rate
  // without a row), while the Aliquotas table keeps the version they were
  // read at.
  std::uint64_t rateIdsVersion_ = 0;
  std::unordered_map<std::string, std::int32_t> rateIds_;
  bool RateId(u8 tipo, const std::string& rate, std::int32_t* id);
  // The record sets that edit rows, kept open from edit to edit.
  mdbrows::RowEditors editors_;

  // The AppTableA rows not yet written (see WriteCommandRow): a date is its
  // stored text, or empty for Null; the command bytes lie in
  // commandBytes_.
  struct CommandRow {
    std::uint8_t id = 0;
    std::uint8_t startSize = 0;
    std::uint8_t endSize = 0;
    char start[19] = {};
    char end[19] = {};
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  // The stored text of a command's time (size 0: Null); the last one made
  // is kept, as most commands share it.
  void StoredTime(EcfTime time, char (&text)[19], std::uint8_t* size);
  std::int64_t lastDocumentRowid_ = 0;  // the Documentos row WriteDocumentRow added last
  std::unique_ptr<CommandRecord> scratchRecord_;  // the handlers' copy of a command
  std::vector<CommandRow> commandRows_;
  std::vector<std::uint8_t> commandBytes_;
  std::vector<CDaoDatabase::AppendCell> commandCells_;
  bool commandRowsLost_ = false;
  bool timeHeld_ = false;
  EcfTime heldTime_;
  char heldText_[19] = {};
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
