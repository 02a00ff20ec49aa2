// The Sintegra manager: what the Sintegra file of one calendar month needs,
// collected during one walk over the detail tape, and the output it is
// written to.
//
// One generation uses the module's manager (g_SintegraManager) in this
// order: the equipment text and the period (SetEquipmentText, SetStartDate,
// SetEndDate); OpenFiles (the output, the work file "VI.dat" and the item
// database "Item.mdb", both in a private directory made for the generation
// under the temporary directory); the collectors, called for every replayed command of the walk
// (SintegraCollectors.cpp); the values of records 10 and 11 with the
// register flags (SetRecordValues), the record writers; CloseFiles, which
// puts the output in place and removes the scratch files.
//
// The output is written through a temporary file in its directory and
// renamed over the final name by CloseFiles, so a failed generation leaves
// no partial file. Nothing is ever written to the work file: it exists from
// OpenFiles to CloseFiles.
//
// The scratch directory (mode 0700, a new name for every generation) holds
// only the work file, the item database, its journal and its item table's
// file, so a user's own
// files of those names are never touched, a read-only current directory
// does not matter and two processes never share them. The directory and
// its files are on the live-temporaries list (platform/LiveTemporaries.h):
// a front end's SIGINT or SIGTERM handler removes them. Every end of a
// generation removes them; what cannot be removed is named in the log.
//
// A failed store into the item database (a receipt's items, a day's total,
// its last commit) or a failed query fails the generation: the file would
// lack records, so the output is not made.
//
// Fixed capacities: 40 day entries, 999 items per receipt and 2,047 + E Z
// entries (E: the extra Z-reduction slots of the dump model when the
// manager is built). A command beyond them is ignored with a log line.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "format/CommandRecord.h"
#include "format/Int96.h"
#include "format/Types.h"
#include "platform/OleTypes.h"
#include "platform/SafeFile.h"
#include "sintegra/SintegraLayout.h"

struct EcfState;

// The Z reductions of one movement day.
struct SintegraReducaoZEntry {
  char movementDate[9] = {};  // YYYYMMDD of the day the reductions close
  char ecfNumber[4] = {};     // the printer's ECF number, "%03d"
  u32 coo = 0;                // COO at the reduction
  u32 crz = 0;                // Z-reduction counter
  u32 cro = 0;                // restarts of operation
  Int96 grossSale{0};         // the day's gross sale, summed over its reductions
  Int96 grandTotal{0};        // the grand total at the day's last reduction
};

// The first COO of one movement day.
struct SintegraDayEntry {
  char date[9];  // YYYYMMDD
  u32 firstCoo;
};

// One sold item of the receipt in progress.
struct SintegraItem {
  u32 coo = 0;                // COO of the receipt
  COleDateTime time;          // date and time of the receipt
  Int96 quantity{0};          // four implied decimals
  Int96 unitPrice{0};
  Int96 icmsBase{0};          // gross value less discounts, after the subtotal share
  Int96 icmsValue{0};         // the item's tax (0 outside the ICMS rates)
  Int96 grossValue{0};        // quantity x unit price cut to cents, plus surcharge
  u32 itemNumber = 0;         // within the receipt, from 1
  char description[201] = {};  // zero-terminated
  char userNumber[3] = {};    // "%02d" of the user number
  char productCode[15] = {};  // zero-terminated
  char unit[7] = {};          // six characters, blank-filled
  char rateText[5] = {};      // "1800", "F   ", "I   ", "N   " or "ISS "
  char cancelMark = 0;        // 'N', or 'S' when cancelled
  char rateKind = 0;          // 'T' ICMS, 'S' ISSQN
};

inline constexpr u32 kSintegraDayEntries = 40;
inline constexpr u32 kSintegraReceiptItems = 999;
inline constexpr u32 kSintegraZEntriesBase = 2047;

class CSintegraManager {
 public:
  CSintegraManager();
  virtual ~CSintegraManager();
  CSintegraManager(const CSintegraManager&) = delete;
  CSintegraManager& operator=(const CSintegraManager&) = delete;

  // Back to the state of a new manager (the work-file path stays); an open
  // generation is dropped: its output is not written, its work file removed
  // and the item database closed.
  void Reset();

  // --- setup of a generation ----------------------------------------------
  void SetEquipmentText(const char* text);  // at most 20 characters kept
  void SetStartDate(const COleDateTime& date);
  void SetEndDate(const COleDateTime& date);
  // Clears the Z entries, the day table, the last COO and the receipt in
  // progress; creates the scratch directory with the work file, the output
  // (inputs: paths the output must not replace) and the item database.
  // FALSE, with nothing left behind, when any of them cannot be made; the
  // failure is logged.
  bool OpenFiles(const char* outPath, const std::vector<std::string>& inputs = {});
  // Closes the item database, puts the output in place, removes the work
  // file, the item database and the scratch directory. FALSE when the output
  // could not be written whole or the item database failed (the output is
  // then not made; the reason is logged). Nothing when no generation is
  // open.
  bool CloseFiles();
  bool IsOutputOpen() const { return outputOpen_; }

  // The first steps of the file's generation: the register switches from the
  // flags (bit 0 60M, 1 60A, 2 60D, 3 60I, 4 60R, 5 75; other bits
  // ignored), the ten values of records 10 and 11, and the equipment text
  // without its leading blanks.
  void SetRecordValues(const char* name, const char* street, u32 streetNumber, const char* complement,
                       const char* district, const char* cep, const char* municipality,
                       const char* telephone, const char* fax, const char* contact, u8 registerFlags);

  // The first and last days of the period as YYYYMMDD: the period start and
  // the day before the period end.
  void GetPeriodTexts(char first[9], char last[9]) const;

  // --- records --------------------------------------------------------------
  static void NewRecord(SintegraRecordBuffer* record) { NewSintegraRecord(record); }
  static void SetRecordField(SintegraRecordBuffer* record, u32 layoutIndex, u16 field,
                             std::string_view value) {
    SetSintegraRecordField(record, layoutIndex, field, value);
  }
  // Writes the 128 bytes of the record to the output. FALSE when no output
  // is open or a write failed (logged once; the output is then not made).
  bool WriteRecord(const SintegraRecordBuffer& record);

  // Writes the whole file (SintegraFile.cpp): SetRecordValues, then, when
  // the walk met a Z reduction of the month, record 10, record 11, per Z
  // entry its 60M, 60A, 60D and 60I records, all 60R records, all 75
  // records and the three records 90. A month without a Z reduction leaves
  // the output empty. FALSE when a record could not be written or a query of
  // the item database failed: the file would miss records, so the output is
  // then not made (CloseFiles fails).
  bool GenerateFile(const char* name, const char* street, u32 streetNumber, const char* complement,
                    const char* district, const char* cep, const char* municipality, const char* telephone,
                    const char* fax, const char* contact, u8 registerFlags);

  // --- record writers; each returns the number of records written -----------
  void WriteRecord10();
  void WriteRecord11();
  // The 60M of Z entry entryIndex (0 or 1 record); its movement date goes to
  // dateText.
  int WriteRecord60M(int entryIndex, char dateText[9]);
  // The records of one movement day (YYYYMMDD).
  int WriteRecord60A(const char* dateText);
  int WriteRecord60D(const char* dateText);
  int WriteRecord60I(const char* dateText);
  // The records of the whole period.
  int WriteRecord60R();
  int WriteRecord75();
  void WriteRecord90(u32 count60, u32 count75);

  // --- collectors (SintegraCollectors.cpp) -----------------------------------
  bool IsInPeriod(const CommandRecord* command, EcfState* state);
  void BeginReceipt(const CommandRecord* command, EcfState* state);
  void AddItemSale(const CommandRecord* command, EcfState* state);
  void SetReceiptTotals(const CommandRecord* command, EcfState* state);
  void CancelPreviousItem(const CommandRecord* command, EcfState* state);
  void CancelItem(const CommandRecord* command, EcfState* state);
  void CancelReceipt(const CommandRecord* command, EcfState* state);
  void EndReceipt(const CommandRecord* command, EcfState* state);
  void AddReducaoZ(const CommandRecord* command, EcfState* state);

  // --- the data of the generation (read by the record writers) ---------------
  std::string workFilePath;  // "VI.dat" in the scratch directory; empty outside a generation
  // Register switches, non-zero: the record type is written.
  u32 write60M = 0, write60A = 0, write60I = 0, write60D = 0, write60R = 0, write75 = 0;
  SintegraDayEntry dayTable[kSintegraDayEntries] = {};
  u32 dayCount = 0;
  u32 lastCoo = 0;  // COO at the last command accepted by IsInPeriod
  std::string name;          // record 10: company name
  std::string municipality;  // record 10
  u32 streetNumber = 0;      // record 11
  std::string street;        // record 11
  std::string complement;    // record 11
  std::string district;      // record 11
  std::string cep;           // record 11
  std::string contact;       // record 11
  std::string telephone;     // record 11
  std::string fax;           // record 10
  char taxpayerCnpj[21] = {};   // separators removed
  char taxpayerIe[21] = {};     // separators removed
  char equipmentText[21] = {};  // the printer's serial number
  char uf[3] = {};              // the taxpayer's state code
  std::vector<std::unique_ptr<SintegraReducaoZEntry>> zEntries;  // in the order of the days met
  u32 zEntryCapacity;            // 2,047 + E
  std::unique_ptr<SintegraItem[]> receiptItems;  // 999 items of the receipt in progress
  u32 itemCount = 0;
  u32 receiptOpen = 0;
  u32 receiptCoo = 0;
  COleDateTime receiptTime;
  u32 nextItemNumber = 1;
  COleDateTime periodStart;  // first day of the month, 00:00:00
  COleDateTime periodEnd;    // first day of the next month, 00:00:00

  u32 GetZEntryCount() const { return static_cast<u32>(zEntries.size()); }

 private:
  // Stores the receipt's items in the item database and closes it.
  void StoreReceipt(EcfState* state);
  // Drops the output and removes the scratch files of an open generation.
  void DropFiles();
  // The generation's scratch directory, on the live-temporaries list with
  // the paths of its files; *error the reason it could not be made.
  bool MakeScratch(std::string* error);
  // Removes the scratch files and the directory; each one left is logged.
  bool RemoveScratch();
  // A store into the item database failed: logged once, and the output is
  // not made.
  void StoreFailed(const std::string& what);
  // A record writer's query could not be run: logged, and the output is not
  // made.
  void QueryFailed(const char* record);

  platform::BufferedFileWriter output_;
  bool outputOpen_ = false;
  bool outputFailed_ = false;
  std::string periodStartText_;    // SintegraDateText(periodStartTextOf_)
  COleDateTime periodStartTextOf_;
  bool periodStartTextMade_ = false;
  std::string scratchDirectory_;
  int scratchSlots_[5] = {-1, -1, -1, -1, -1};  // directory, work file, database, journal, item file
};

// The period of the Sintegra file of a month: its first day and the first
// day of the next month, both at 00:00:00. FALSE for a month outside 1 to
// 12 or a year outside 1970 to 2099.
bool MakeSintegraPeriod(int year, int month, COleDateTime* start, COleDateTime* end);

extern CSintegraManager g_SintegraManager;
