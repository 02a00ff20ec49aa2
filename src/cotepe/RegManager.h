// CRegManager: gathers, while a detail tape is replayed and while the fiscal
// memory is read, everything the register file (records E01 to E21) is made
// of, and later writes that file.
//
// Two sources feed it:
//   - the register loggers hand every replayed command (after the emulated
//     printer applied it) to the document collectors (RegDocuments.cpp,
//     RegItems.cpp, RegClosing.cpp, RegPayments.cpp, RegOtherDocuments.cpp):
//     each fiscal receipt and non-fiscal document is built in memory with its
//     items or entries and its payments, and written to the work files when
//     it ends; every other document goes to OD.dat at once;
//   - CollectFiscalMemory reads the emulated fiscal memory of the dump
//     (RegFiscalMemory.cpp), and CollectReducaoZ completes or makes the
//     record of every replayed Z reduction (RegReducaoZ.cpp). These records
//     stay in the manager's lists.
//
// One generation: Reset, SetCollecting, SetMode, CollectFiscalMemory,
// CreateWorkFiles, the walk, CloseWorkFiles, the register file, then
// DeleteWorkFiles (a CotepeWorkFilesGuard does the last on every exit path).
// The work files lie in a directory made for the generation and removed
// with them (RegWorkFiles.h).
//
// Capacities: 999 items or entries per document, 500 payments per fiscal
// receipt and 99 per non-fiscal document; the Z-reduction, intervention and
// user lists hold as many records as the fiscal memory has record slots
// (2,047 plus the extra slots of the dump geometry), the totalizer list 22
// per slot, the non-fiscal and payment named-total lists 30 and 21 per slot;
// 44 software versions, 26 devices, 1,000 detail-tape prints. A full list
// takes no more: what it drops is counted and logged.
//
// The SPED manager derives from this class: it calls the same collectors
// and reads the lists, the records in memory, the identification groups, the
// UF, the ECF number and the work-file paths through the accessors below
// (or the protected members).
#pragma once

#include <array>
#include <utility>
#include <string>
#include <vector>

#include "cotepe/RegModelTable.h"
#include "cotepe/RegRecords.h"
#include "cotepe/RegFileTexts.h"
#include "cotepe/RegRegistro.h"
#include "cotepe/RegWorkFiles.h"
#include "format/EcfTime.h"
#include "format/Int96.h"
#include "format/Types.h"
#include "platform/OleTypes.h"
#include "platform/SafeFile.h"
#include "reports/CotepeDocumentRecord.h"
#include "state/EcfState.h"

struct CommandRecord;
struct MfRecord;

// Capacities of the document arrays.
inline constexpr u32 kCotepeMaxItems = 999;
inline constexpr u32 kCotepeMaxEntries = 999;
inline constexpr u32 kCotepeMaxFiscalPayments = 500;
inline constexpr u32 kCotepeMaxNonFiscalPayments = 99;
// Per record slot of the fiscal memory.
inline constexpr u32 kCotepeTotalizersPerSlot = 22;
inline constexpr u32 kCotepeNonFiscalTotalsPerSlot = 30;
inline constexpr u32 kCotepePaymentTotalsPerSlot = 21;
// Fixed tables.
inline constexpr u32 kCotepeMaxSoftwareVersions = 44;
inline constexpr u32 kCotepeMaxMfdDevices = 26;
inline constexpr u32 kCotepeMaxMfdPrints = 1000;

class CRegManager {
 public:
  CRegManager();
  virtual ~CRegManager();
  CRegManager(const CRegManager&) = delete;
  CRegManager& operator=(const CRegManager&) = delete;

  // --- generation (RegManager.cpp) -----------------------------------------
  // Prepares a new generation: empties every list, clears both
  // identification records, the counts, the open flags and the period
  // texts, and deletes the work files of an earlier generation.
  void Reset();
  // Reset, and every other field back to its value after construction (the
  // module reset runs it on the global manager).
  void RestoreLoadTimeState();
  // The data-read flag becomes 1.
  void SetCollecting() { dataRead_ = 1; }
  // Stores the model index (the drivers store 10 before a walk).
  void SetMode(u32 value) { modelIndex_ = value; }
  // The range that a driver selected: first and last number and its kind.
  void SetRange(u32 first, u32 last, u32 mode) {
    firstNumber_ = first;
    lastNumber_ = last;
    selectionMode_ = mode;
  }
  // The ECF number text of the driver (3 characters are kept).
  void SetEcfNumberText(const char* text);
  // Makes the generation's directory and creates the six work files in it,
  // empty. False, logged, when the directory or a file cannot be made (the
  // files made stay, and are removed by DeleteWorkFiles).
  bool CreateWorkFiles();
  // Closes the six files and sets the work-files-closed flag; false when a
  // close or an earlier write failed.
  bool CloseWorkFiles();
  // Closes and removes the six files and their directory.
  void DeleteWorkFiles();
  // Whether a create, write or close of a work file has failed since
  // CreateWorkFiles.
  bool WorkFilesFailed() const;
  // Writes the printer-model table into the profile file "Tavikelo.ini" of
  // the configuration directory (section "MODELOS"). False when it cannot
  // be written.
  bool WriteModelTable();

  // --- documents, items and payments ---------------------------------------
  // Each takes the replayed command and the state after it. The flushes and
  // cancellations (and CollectOtherDocument) write the work files and answer
  // false when a write failed; a document that is not open writes nothing
  // and answers true.
  void OpenFiscalDocument(const CommandRecord* record, const EcfState* state);       // 0, 37
  void OpenNonFiscalDocument(const CommandRecord* record, const EcfState* state);    // 77
  void OpenVoucherDocument(const CommandRecord* record, const EcfState* state);      // 25, 66
  void CollectItemSale(const CommandRecord* record, const EcfState* state);          // 176
  void CancelLastItem(const CommandRecord* record, const EcfState* state);           // 13
  void CancelItem(const CommandRecord* record, const EcfState* state);               // 31
  void CancelNonFiscalItem(const CommandRecord* record, const EcfState* state);      // 116
  void CollectItemAdjustment(const CommandRecord* record, const EcfState* state);    // 93
  void CollectNonFiscalItemAdjustment(const CommandRecord* record, const EcfState* state);  // 117
  void CancelItemAdjustment(const CommandRecord* record, const EcfState* state);     // 114
  void CancelNonFiscalItemAdjustment(const CommandRecord* record, const EcfState* state);   // 118
  void CollectNonFiscalItem(const CommandRecord* record, const EcfState* state);     // 78
  void CollectFiscalSubtotal(const CommandRecord* record, const EcfState* state);    // 103
  void CollectNonFiscalSubtotal(const CommandRecord* record, const EcfState* state); // 107
  void CollectFiscalTotal(const CommandRecord* record, const EcfState* state);       // 106
  void CollectNonFiscalTotal(const CommandRecord* record, const EcfState* state);    // 110
  void CollectFiscalSubtotalAdjustment(const CommandRecord* record, const EcfState* state);     // 104
  void CollectNonFiscalSubtotalAdjustment(const CommandRecord* record, const EcfState* state);  // 108
  void CollectFiscalAdjustmentCancellation(const CommandRecord* record, const EcfState* state);     // 105
  void CollectNonFiscalAdjustmentCancellation(const CommandRecord* record, const EcfState* state);  // 109
  void CollectFiscalClosing(const CommandRecord* record, const EcfState* state);     // 177
  void CollectFiscalClosingUnapplied(const CommandRecord* record, const EcfState* state);  // 34
  void CollectNonFiscalClosing(const CommandRecord* record, const EcfState* state);  // 79, 185
  void CollectPayment(const CommandRecord* record, const EcfState* state);           // 178
  void CollectPaymentReversal(const CommandRecord* record, const EcfState* state);   // 74
  void ApplyChange(const CommandRecord* record, const EcfState* state);              // 25, 34, 66
  bool CancelFiscalDocument(const CommandRecord* record, const EcfState* state);     // 14
  bool CancelNonFiscalDocument(const CommandRecord* record, const EcfState* state);  // 81
  // Writes the open receipt; buyerId: a CPF or CNPJ text (1 to 14
  // characters) for a receipt that did not carry one, or null. The record
  // and the state may be null (the drivers flush after the walk).
  bool FlushFiscalDocument(const CommandRecord* record, const EcfState* state, const char* buyerId);
  bool FlushNonFiscalDocument(const CommandRecord* record, const EcfState* state);
  // 5, 6, 8, 21, 25, 34, 74, 81, 181, 182, 193
  bool CollectOtherDocument(const CommandRecord* record, const EcfState* state);
  // Every command: the first and last date and CRZ of the replayed period.
  void TrackCommandPeriod(const CommandRecord* record, const EcfState* state);

  // --- Z reductions and the fiscal memory ----------------------------------
  // Reads the emulated fiscal memory of the mapped dump (the emulation
  // context's EmulatedMf, already open).
  void CollectFiscalMemory();
  // A replayed Z reduction (command 5, the state after it). create: make
  // the records from the state (an ".rfd" replay); fallback: make a record
  // when none matches (a dump whose fiscal memory was not read).
  // The record's movement date is the state's day; a reduction replayed in
  // a day walk has already cleared it when its collector sees the state, so
  // the day of the last command before it that carried one is taken
  // instead (NoteMovementDay), once: a following reduction of a day without
  // movement keeps none.
  void CollectReducaoZ(const CommandRecord* record, const EcfState* state, bool create, bool fallback);
  // Every dispatched command: remembers the state's movement day while one
  // is set.
  void NoteMovementDay(const EcfState* state);
  // The appenders of CollectFiscalMemory, one record each.
  void CollectMfUserRecord(const MfRecord& registration, const PackedDateTime& restartTime, u16 cro);
  void CollectMfReducaoZ(const MfRecord& reduction);
  void CollectMfTotalizers(const MfRecord& reduction);
  void CollectMfIntervention(const MfRecord& restart);
  void CollectMfSoftwareVersion(const u8* record23);
  void CollectMfdDevice(const u8* record50);
  void CollectMfdPrintRecord(const u8* record23);

  // --- text helpers --------------------------------------------------------
  // YYYYMMDD and a zero; hhmmss and a zero.
  static void FormatDate(const EcfTime* time, char out[9]);
  static void FormatTime(const EcfTime* time, char out[7]);

  // --- what the register and SPED writers read -----------------------------
  const std::vector<CotepeReducaoZRecord>& ReducaoZRecords() const { return reducaoZ_; }
  const std::vector<CotepeTotalizerRecord>& TotalizerRecords() const { return totalizers_; }
  const std::vector<CotepeUserRecord>& UserRecords() const { return users_; }
  const std::vector<CotepeInterventionRecord>& InterventionRecords() const { return interventions_; }
  const std::vector<CotepeSoftwareVersionRecord>& SoftwareVersionRecords() const { return versions_; }
  const std::vector<CotepeMfdDeviceRecord>& MfdDeviceRecords() const { return devices_; }
  const std::vector<CotepeMfdPrintRecord>& MfdPrintRecords() const { return prints_; }
  const std::vector<CotepeNamedTotalRecord>& NonFiscalTotalRecords() const { return nonFiscalTotals_; }
  const std::vector<CotepeNamedTotalRecord>& PaymentTotalRecords() const { return paymentTotals_; }
  u32 ReducaoZCount() const { return static_cast<u32>(reducaoZ_.size()); }
  u32 TotalizerCount() const { return static_cast<u32>(totalizers_.size()); }
  u32 UserCount() const { return static_cast<u32>(users_.size()); }
  u32 InterventionCount() const { return static_cast<u32>(interventions_.size()); }
  u32 SoftwareVersionCount() const { return static_cast<u32>(versions_.size()); }
  u32 MfdDeviceCount() const { return static_cast<u32>(devices_.size()); }
  u32 MfdPrintCount() const { return static_cast<u32>(prints_.size()); }
  u32 NonFiscalTotalCount() const { return static_cast<u32>(nonFiscalTotals_.size()); }
  u32 PaymentTotalCount() const { return static_cast<u32>(paymentTotals_.size()); }

  // The open documents and their arrays.
  const CotepeDocumentRecord& FiscalDocument() const { return fiscalDocument_; }
  const CotepeDocumentRecord& NonFiscalDocument() const { return nonFiscalDocument_; }
  const std::vector<CotepeItemRecord>& Items() const { return items_; }
  const std::vector<CotepeNonFiscalItemRecord>& Entries() const { return entries_; }
  const std::vector<CotepePaymentRecord>& Payments() const { return payments_; }
  bool IsFiscalDocumentOpen() const { return fiscalOpen_ != 0; }
  bool IsNonFiscalDocumentOpen() const { return nonFiscalOpen_ != 0; }

  // Identification groups: from the replayed state and from the fiscal
  // memory; the current taxpayer.
  const CotepeIdentificationRecord& ReplayIdentification() const { return replayIdentification_; }
  const CotepeIdentificationRecord& MfIdentification() const { return mfIdentification_; }
  // The group the generators complete from their logger's identity before
  // GenerateFile.
  CotepeIdentificationRecord& GeneratorIdentification() { return mfIdentification_; }
  const CotepeUserRecord& CurrentTaxpayer() const { return currentTaxpayer_; }
  // The taxpayer's state code (2 letters and a zero) and the ECF number
  // text (3 digits and a zero).
  const char* Uf() const { return uf_; }
  const char* EcfNumberText() const { return ecfNumberText_; }
  // First and last CRZ seen by CollectReducaoZ (-1: none yet).
  i32 FirstCrz() const { return firstCrz_; }
  i32 LastCrz() const { return lastCrz_; }
  // The running grand total of the fiscal-memory collection.
  const Int96& RunningGrandTotal() const { return runningGrandTotal_; }

  // The work file of an id and its path (empty until CreateWorkFiles).
  const std::string& WorkFilePath(CotepeWorkFileId id) const { return workFiles_[id].Path(); }
  const std::string& WorkDirectory() const { return workDirectory_; }

  u32 DataRead() const { return dataRead_; }
  u32 ModelIndex() const { return modelIndex_; }
  bool FiscalMemoryCollected() const { return mfCollected_ != 0; }
  bool WorkFilesClosed() const { return workFilesClosed_ != 0; }

  // Period texts (YYYYMMDD or eight blanks) and the selected range.
  const char* PeriodStart() const { return periodStart_; }
  const char* PeriodEnd() const { return periodEnd_; }
  u32 FirstNumber() const { return firstNumber_; }
  u32 LastNumber() const { return lastNumber_; }
  u32 SelectionMode() const { return selectionMode_; }

  // Records a full list or array refused since the last Reset.
  u32 DroppedRecords() const { return dropped_; }

  // --- the register file: the generator's operations ------------------------
  // (RegFileGenerate.cpp, RegFileE01E02.cpp, RegFileE03E13.cpp,
  // RegFileE14E21.cpp)
  //
  // Writes one register file at outPath after the collection: stores the
  // texts, completes the identification, picks the printer model, and calls
  // the record writers of the mode in the order of the record numbers
  // (E01 and E02 always; mode 0: E03-E13; 1: E14-E21; 2 and 4: E03-E21;
  // 3: E14-E16). The file is written through a temporary and put in place
  // only when every line was written: 1 then; 0, logged, when it cannot be
  // created or written, and no file (nor a partial one) is left. name and
  // address: the taxpayer's, read up to 40 and 120 characters (may be null).
  // startText, endText: the period, "%Y%m%d".
  u32 GenerateFile(const std::string& outPath, const char* name, const char* address, u32 mode,
                   const char* modelName, const CotepeGenerationTexts& texts, const char* startText,
                   const char* endText);
  // Writes the builder's line and CR LF to the open register file; false
  // when no file is open or the write fails.
  bool WriteRecordLine(const CRegRegistro& record);
  // The date-time of an eight-character date YYYYMMDD and a six-character
  // time hhmmss; invalid when they do not name one (blanks, "00000000", a
  // text that ends early, a null text).
  static void MakeDateTime(COleDateTime* out, const char* date, const char* time);

  // The record writers: 1 when the writer ran, 0 when it declined.
  u32 WriteE01();
  u32 WriteE02();
  u32 WriteE03();
  u32 WriteE04();
  u32 WriteE05();
  u32 WriteE06();
  u32 WriteE07();
  u32 WriteE08();
  u32 WriteE09();
  u32 WriteE10();
  u32 WriteE11();
  u32 WriteE12();
  u32 WriteE13();
  u32 WriteE14();
  u32 WriteE15();
  u32 WriteE16();
  u32 WriteE17();
  u32 WriteE18();
  u32 WriteE19();
  u32 WriteE20();
  u32 WriteE21();

  // Settings of the exports for one call: the file-layout version (1 or 2),
  // the CAT52 flag (no placeholder lines), and whether the range (SetRange)
  // is a part of the memory only.
  void SetFileVersion(u32 version) { fileVersion_ = version == 2 ? 2 : 1; }
  u32 FileVersion() const { return fileVersion_; }
  void SetCat52(bool on) { cat52_ = on ? 1 : 0; }
  bool Cat52() const { return cat52_ != 0; }
  void SetPartialRange(bool on) { partialRange_ = on ? 1 : 0; }
  // Paths that the register file must never replace (the call's inputs).
  void SetInputPaths(std::vector<std::string> paths) { inputPaths_ = std::move(paths); }

  // What the generation left: mode, counter width (6, or 9 in version 2),
  // the E03 request, the texts, the range values of E01.
  u32 GenerationMode() const { return generationMode_; }
  u32 CounterWidth() const { return counterWidth_; }
  bool E03Requested() const { return e03Requested_ != 0; }
  const CotepeFileTexts& FileTexts() const { return fileTexts_; }
  i32 RangeValue(u32 k) const { return k < 4 ? range_[k] : -1; }

 protected:
  // --- helpers shared by the collectors ------------------------------------
  // Capacity of the lists that follow the record area of the fiscal memory.
  static u32 RecordSlots();
  // Appends to a list unless it holds capacity records; a refusal is
  // counted and logged once per list and generation.
  template <typename Record>
  Record* AppendLimited(std::vector<Record>& list, u32 capacity, const char* what);
  // Notes one refused record (the first of a kind is logged with what).
  void NoteDropped(const char* what, u32 capacity);
  // Closes and removes the work files and their directory; report: log a
  // directory that cannot be removed.
  void RemoveWorkFiles(bool report);
  // Writes the records to the work file; false when it fails.
  bool WriteWork(CotepeWorkFileId id, const void* data, std::size_t length);
  // Opens a work file to be read back; a failed open, a read error or a
  // record cut short is kept in workReadFailure_, which makes the file being
  // generated fail (a read error is never the end of a file).
  bool OpenWorkFile(CotepeWorkFileReader& reader, CotepeWorkFileId id, std::size_t recordSize) {
    return reader.Open(workFiles_[id].Path(), recordSize, &workReadFailure_);
  }
  // The fiscal-memory identification record refreshed from the state.
  void RefreshReplayIdentification(const EcfState* state);
  // The CNPJ and IE of the state into the current taxpayer's record.
  void RefreshCurrentTaxpayer(const EcfState* state, bool withIe);
  // Completes a Z-reduction record from the replayed state.
  void CompleteReducaoZ(CotepeReducaoZRecord* z, const EcfState* state, const char* movementDate);
  // A Z-reduction record made from the replayed state.
  CotepeReducaoZRecord* AppendReducaoZFromState(const CommandRecord* record, const EcfState* state,
                                                EcfTime when);
  // The closing's apportionment of subtotal adjustments over the items.
  void ApportionAdjustments(const EcfState* state);
  // A payment of the open document (COO, CCF or GNF, user number, 'N' and
  // zeros as reversed amount) with the method name and amount; null when the
  // payment array is full.
  CotepePaymentRecord* AppendPayment(const EcfState* state, u32 coo, const char* name15, const Int96& amount);
  // Opens the non-fiscal record and its arrays (a document still open is
  // written first).
  void BeginNonFiscalDocument(const CommandRecord* record, const EcfState* state);
  // An entry of the open non-fiscal document from the totalizer number at
  // byte 14 and the cents amount at byte 16 of the command.
  void AppendEntry(const CommandRecord* record, const EcfState* state);
  // Writes one finished document: its record to the document file, its
  // items or entries and its payments; the arrays are emptied.
  bool WriteDocument(CotepeWorkFileId documentFile, const CotepeDocumentRecord& document,
                     CotepeWorkFileId itemFile, const void* items, std::size_t itemBytes);

  // --- fields, in the order of their roles ---------------------------------
  u32 modelCount_ = kCotepeModelCount;  // models of the model table
  u32 modelIndex_ = 0;                  // SetMode; -1 (all bits) when none matches
  u32 constantTwo_ = 2;                 // set to 2 at construction
  u32 dataRead_ = 0;                    // SetCollecting

  CotepeDocumentRecord fiscalDocument_;
  CotepeDocumentRecord nonFiscalDocument_;
  std::vector<CotepeItemRecord> items_;              // of the open fiscal receipt
  std::vector<CotepeNonFiscalItemRecord> entries_;   // of the open non-fiscal document
  std::vector<CotepePaymentRecord> payments_;        // of the open document
  u32 paymentCapacity_ = 0;                          // 500 for a receipt, 99 otherwise
  bool paymentsFiscal_ = false;                      // the payments are a receipt's

  char uf_[3] = {};                      // the taxpayer's state, from the replay
  char ecfNumberText_[4] = {};           // "%03d", set by the SPED driver
  CotepeOtherDocumentRecord otherDocument_;

  std::array<CotepeWorkFile, kCotepeWorkFileCount> workFiles_;
  std::string workDirectory_;            // the generation's own directory
  // Their slots in the list a front end's signal handler removes
  // (platform/LiveTemporaries.h); -1 when not covered.
  std::array<int, kCotepeWorkFileCount> workFileSlots_{-1, -1, -1, -1, -1, -1};
  int workDirectorySlot_ = -1;
  bool workFileFailed_ = false;          // a create failed
  CotepeWorkReadFailure workReadFailure_;  // the first failed read-back of this file

  u32 fiscalOpen_ = 0;
  u32 nonFiscalOpen_ = 0;
  u32 mfCollected_ = 0;
  u32 workFilesClosed_ = 0;
  u32 afterWorkFilesClosed_ = 0;

  // Period and range of the generation (set by the file generator).
  char periodStart_[9] = "        ";
  char periodEnd_[9] = "        ";
  u32 firstNumber_ = 0;
  u32 lastNumber_ = 0;
  u32 selectionMode_ = 2;

  i32 firstCrz_ = -1;
  i32 lastCrz_ = -1;
  EcfTime lastMovementDay_{0u};  // of the last command since the last reduction that had one

  CotepeIdentificationRecord replayIdentification_;
  CotepeUserRecord currentTaxpayer_;
  CotepeIdentificationRecord mfIdentification_;

  std::vector<CotepeReducaoZRecord> reducaoZ_;
  Int96 runningGrandTotal_ = Int96(0);
  std::vector<CotepeInterventionRecord> interventions_;
  std::vector<CotepeUserRecord> users_;
  std::vector<CotepeTotalizerRecord> totalizers_;
  std::vector<CotepeSoftwareVersionRecord> versions_;
  std::vector<CotepeMfdDeviceRecord> devices_;
  std::vector<CotepeMfdPrintRecord> prints_;
  std::vector<CotepeNamedTotalRecord> nonFiscalTotals_;
  std::vector<CotepeNamedTotalRecord> paymentTotals_;

  u32 dropped_ = 0;                      // refused records since Reset
  std::vector<std::string> droppedLogged_;  // lists whose refusal was logged

  // --- the register file: the generator's fields ----------------------------
  u32 generationMode_ = 0;                 // the register group of the call
  std::string outputPath_;                 // the register file
  platform::BufferedFileWriter output_;    // its temporary until it is complete
  u32 outputOpen_ = 0;                     // 1 while GenerateFile writes
  bool outputFailed_ = false;              // a line could not be written
  std::vector<std::string> inputPaths_;    // never replaced by the output
  u32 counterWidth_ = 6;                   // 6, or 9 in file version 2
  std::array<i32, 4> range_ = {-1, -1, -1, -1};  // A, B, C, D of E01, read by E02
  u8 partialRange_ = 0;                    // a part of the memory only
  u8 cat52_ = 0;                           // no placeholder lines
  u32 fileVersion_ = 1;                    // file-layout version, 1 or 2
  u32 e03Requested_ = 0;                   // the option text asked for E03
  u32 afterE03Flag_ = 0;                   // set to 1 with the request; not read
  CotepeFileTexts fileTexts_{};

  // What Reset clears of a generation: the mode, the texts, the E03
  // request, the range values.
  void ResetGeneration();
  // The load-time values of the generator, the exports' settings included.
  void RestoreGenerationSettings();

  // Helpers of the writers (RegFileGenerate.cpp).
  // A builder for the file's layout version.
  CRegRegistro NewLine() const { return CRegRegistro(fileVersion_); }
  // Fields 1 to 4 of E03 to E21: record name, serial number,
  // additional-memory letter and model of the identification.
  void SetLineHead(CRegRegistro& line, u32 recordIndex) const;
  // The model row of the generation, null when the index names none.
  const CotepeModelRow* ModelRow() const;
  // The gates of the detail-tape writers: data read, a model row, and its
  // detail-tape flag (always for E19 and E20, outside mode 4 for the
  // others).
  bool DetailTapeAllowed(bool everyMode) const;
  // The record's user number when above 0, else the identification's.
  std::string UserNumberOrIdentification(const char* userNumber) const;
  // E05 and E06: one line per registration.
  u32 WriteRegistrationLines(u32 recordIndex);
  // E14 and E19: fields 8 to 19 of a document, and the placeholder line.
  void SetDocumentFields(CRegRegistro& line, u32 recordIndex, const CotepeDocumentRecord& document) const;
  void WriteDocumentPlaceholder(u32 recordIndex);
  // E17 and E18: one line per named total of the reductions.
  u32 WriteNamedTotals(u32 recordIndex, const std::vector<CotepeNamedTotalRecord>& totals);
};

template <typename Record>
Record* CRegManager::AppendLimited(std::vector<Record>& list, u32 capacity, const char* what) {
  if (list.size() >= capacity) {
    NoteDropped(what, capacity);
    return nullptr;
  }
  list.emplace_back();
  return &list.back();
}

// The manager of the register exports, built when the library loads.
extern CRegManager g_RegManager;

// Removes the manager's work files when it goes out of scope: a driver
// keeps one from CreateWorkFiles on, so that every exit path removes them.
class CotepeWorkFilesGuard {
 public:
  explicit CotepeWorkFilesGuard(CRegManager& manager) : manager_(manager) {}
  ~CotepeWorkFilesGuard() { manager_.DeleteWorkFiles(); }
  CotepeWorkFilesGuard(const CotepeWorkFilesGuard&) = delete;
  CotepeWorkFilesGuard& operator=(const CotepeWorkFilesGuard&) = delete;

 private:
  CRegManager& manager_;
};
