// CWinLogger: the logger that walks a detail-tape dump section by section
// and hands every replayed command to its output.
//
// The walk (WalkMfd, WinLogger.cpp) finds the first section of a number
// range, a date range or the whole tape, and for each section: takes a
// day-start snapshot when a fresh section begins (compressed once to learn
// the length hint of snapshots stored without their length), restores the
// section's state snapshot into the working state of g_SectionBackup, checks
// it, notes whether the fiscal memory of the dump belongs to the section
// (g_MfUnavailable), calls ProcessHeader when the printer identity changes,
// replays the section (WalkSection, WinLoggerSection.cpp) and copies the
// identity fields from the state. Problems go to the log (reports/LogFiles.h)
// with the reader page; the walk never reports an error to its caller.
//
// Retries. A section whose commands cannot be decoded or replayed is tried
// again from its start, at most kMaxSectionAttempts times for the same page
// (the count is kept per page, so a section that fails after another one
// succeeds keeps its count), and the walk as a whole visits at most a fixed
// number of sections per page of the memory, and reads a bounded number of
// commands: no dump makes it loop forever. A replayed command never moves
// the reader back (the header-text command takes over the read position that
// its handler reached, and one that lies behind the command is refused).
//
// The output (WinLoggerOutput.cpp): ProcessCommand renders the command
// through the emulated printer into the report text file, or, for a
// fiscal-memory reading of a scanner-made image, a heading only; ListDav
// writes the DAV listing.
//
// Identity fields (fixed width, no terminator), filled after every section:
//
//   field            width  after construction
//   serialNumber     20     blanks
//   memoryLetter     1      blank
//   ecfType          8      blanks
//   brand            20     blanks
//   model            20     blanks
//   firmware         10     blanks
//   cnpj             20     "0" x 20
//   ie               14     "0" x 14
//   taxpayerName     40     blanks
//   taxpayerAddress  120    blanks
//   crz, cro, cfd    6      "000000"
//   grandTotal       18     "0" x 18
//   coo, gnf, ccf, grg 6+1  "000000"
//   userNumberText   2      "00"
//   letters          1+1    "2", "2"
//   field8           8      blanks
//   field6           6      blanks
//   ecfNumberText    3      "000"
#pragma once

#include <map>
#include <memory>

#include "emulation/ParentLogger.h"
#include "format/EcfTime.h"
#include "format/Types.h"

struct CommandRecord;
struct EcfState;
struct HeaderTextBlock;
class MfdSectionWriter;

// The walk's modes.
constexpr u8 kWalkByDate = 0;
constexpr u8 kWalkByRange = 1;
// The last time of a whole-tape walk: 31/12/2099 23:59:58.
constexpr u32 kWholeTapeEnd = 4102444798u;
// Attempts at one section before the walk moves on.
constexpr u32 kMaxSectionAttempts = 60;
// Commands read per 8-byte unit of the memory, at most, over a whole walk
// (a unit of run-length coded zeros can hold some hundreds of commands): the
// last bound that ends a walk whatever the data.
constexpr u64 kMaxPassesPerUnit = 1024;

// The walks show their progress (the COO reached) about once a second. The
// clock is read at the first command and then once every kStride commands,
// not at every command.
class WalkProgress {
 public:
  static constexpr u32 kStride = 256;
  static constexpr u64 kIntervalMs = 1000;
  // True when the progress is due at this command; counts the command.
  bool Due();

 private:
  u32 commands_ = 0;  // commands counted so far
  u64 lastMs_ = 0;    // monotonic time of the last progress shown
};

struct WinLoggerIdentity {
  char serialNumber[20];
  char memoryLetter[1];
  char ecfType[8];
  char brand[20];
  char model[20];
  char firmware[10];
  char cnpj[20];
  char ie[14];
  char taxpayerName[40];
  char taxpayerAddress[120];
  char crz[6];
  char cro[6];
  char cfd[6];
  char grandTotal[18];
  char coo[7];
  char gnf[7];
  char ccf[7];
  char grg[7];
  char userNumberText[2];
  char letters[2];
  char field8[8];
  char field6[6];
  char ecfNumberText[3];

  void Clear();
};

// Fills the identity fields from a replayed state (the shared rule of every
// logger that keeps them); the printer's user number goes to *userNumber.
void FillIdentity(WinLoggerIdentity& identity, u32* userNumber, const EcfState& state);

class CWinLogger : public CParentLogger {
 public:
  CWinLogger();
  virtual ~CWinLogger();

  int ProcessByDate(EcfTime start, EcfTime end) override;
  int ProcessByRange(u8 kind, u32 first, u32 last) override;
  int ProcessAll() override;
  void Close() override;
  // Called before the first section and whenever the printer identity
  // changes; does nothing here.
  virtual bool ProcessHeader(EcfState* state);
  // Called for each replayed command that is to be output.
  virtual bool ProcessCommand(CommandRecord* record, EcfState* state);

  // mode kWalkByRange: the documents first..last of user number kind (CRZ
  // numbers in a CRZ date search); kWalkByDate: commands in [start, end].
  void WalkMfd(u8 mode, u8 kind, u32 first, u32 last, EcfTime start, EcfTime end);
  // One section (WinLoggerSection.cpp); false ends the walk.
  bool WalkSection(EcfState* state, u8 mode, u8 kind, u32 first, u32 last, EcfTime start,
                   EcfTime end);
  // The shop header text recorded in the detail tape `distance` bytes before
  // the writer's position.
  bool ReadHeaderText(u32 distance, HeaderTextBlock* out);

  void PrintMfReadingHeader(const CommandRecord* record, const EcfState* state);
  bool ListDav(const CommandRecord* record, const EcfState* state, EcfTime start, EcfTime end);

  // Fills the identity fields from the state.
  void CopyIdentity(const EcfState& state);

  // The first state of a new day made from state (its day cleared at its
  // last Z time, no replay mode, the per-receipt totalizer marks cleared),
  // coded once through writer and work (kSnapshotWorkSize bytes) to learn
  // the length hint of snapshots stored without their length
  // (g_SnapshotLengthBase). False when it cannot be coded.
  bool EncodeDayStart(const EcfState& state, EcfState* dayStart, MfdSectionWriter* writer, u8* work);

  // Settings given by the drivers.
  u8 scannerImage = 0;
  u8 printFlash = 0;
  u8 davListing = 0;
  u8 findCooDates = 0;
  u8 findCrzDates = 0;
  u32 blockHeaderDump = 0;
  // Date texts of a date search (DD/MM/YYYY and a zero).
  char firstDate[11] = {};
  char lastDate[11] = {};
  char dateBeforeRange[11] = {};
  char lastDateSeen[11] = {};

  WinLoggerIdentity identity;

  EcfTime lastReplayedTime{0u};  // kept by the day walks of derived loggers
  u32 resumePage = 0;            // highest reader page at which a section walk started
  u32 renderedCount = 0;         // commands of that section already output
  u32 userNumber = 1;            // the printer's user number after the last section
  u32 registerLogger = 0;        // 1 for the register and SPED loggers
  u8 davOpen = 0;                // a DAV line waits for its total

  // Diagnostics of the last walk (tests): commands replayed and accepted,
  // sections started.
  u64 ReplayedCommands() const { return replayed_; }
  u32 SectionsWalked() const { return sectionsWalked_; }

 protected:
  // The day walks (reports/DayWalk.h) share the retry bookkeeping.
  friend class CDayWalk;

  // Asks for another attempt at the section that started at the current
  // section page: true (and the snapshot probe advanced) while attempts
  // remain for that page.
  bool TakeRetry();
  // The section at the current section page was walked to its end.
  void SectionCompleted();

  u32 sectionPage_ = 0;              // reader page at which the current section began
  u64 passesLeft_ = 0;               // commands the walk may still read
  std::unique_ptr<MfdMemory> headKeeper_;  // a copy of the memory's head, to put it back
  std::map<u32, u32> attempts_;      // failed attempts per section page
  u64 replayed_ = 0;
  u32 sectionsWalked_ = 0;
};
