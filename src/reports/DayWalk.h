// CDayWalk: the walk of a detail tape day by day, which the register, the
// Sintegra and the SPED loggers share.
//
// Where the section walk of CWinLogger (WinLogger.h) walks one region of
// the tape once, the day walk takes the period one calendar day at a time:
// it locates the day by the section times, steps back one section, restores
// that section's snapshot (rebuilding a snapshot that fails its checksum by
// replaying the section before it), replays the sections until the
// printer's movement day reaches the day, and hands the commands of the day
// to the logger's ProcessCommand. When the day continues past the section
// that was replayed (a Z reduction in the morning closes the previous
// movement day, say) the resume flag makes the next day start one second
// after the last replayed command instead of at the next midnight.
//
// The loggers differ in a handful of points; each is a field of
// DayWalkOptions, and each logger names its row of kDayWalkOptions:
//
//   field                    register  sintegra  sped
//   startBeforeFirstSection  yes       no        yes   first day moved to the day before the first section
//   stopAtEndOfMemory        yes       no        no    no section at or after a day ends the walk
//   clearBuyerEachDay        yes       no        yes   BeginDay hook before each day
//   badSnapshotClearsResume  yes       no        yes   a snapshot failing twice clears resume
//   failedRebuildEndsDay     no        yes       yes   a failed silent rebuild ends the day at once
//   searchErrorCollects      no        yes       no    a search error without rebuild collects the section before
//   reinitReaderAtZ          no        yes       yes   the section reader starts afresh after a collected Z
//   zResumeNeedsDayStart     yes       no        yes   a collected Z sets resume only from 00:00 of the day
//   restoredUndatedClears    yes       no        yes   an undated state in a rebuilt search clears resume
//   everyCommandTimed        no        yes       no    the last replayed time follows every replayed command
//   trackDocumentTime        yes       no        no    command 197 gives the time of the last document
//   replayMode               2         2         2     the replay mode of every replay of the walk: in mode 2
//                                                      the Z reduction keeps the day's totals when it is
//                                                      applied, so that its collector reads them (mode 1
//                                                      clears them in the apply step)
//
// In every walk the step back stops at the first section page (a step back
// there would start the day after the tape's first section and lose it).
//
// The value tested against the day is the state's movement date in every
// walk (the SPED walk's "day start" is the same field of EcfState).
//
// The end marker of a section (reader status 6) ends the section's replay
// in every walk: no command was read, so there is nothing to replay.
//
// Section search. Step 1 of a day looks for the first section, in the order
// of the tape, whose time is not earlier than the day. The days of a walk
// only grow, so every section that an earlier day passed (its time earlier
// than that day) is passed again: the search resumes where the last day's
// search stopped (the reader as it stood there, the count of sections passed
// with it) instead of starting again from the first section. That holds
// whatever order the section times are in (a clock set back), over damaged
// pages (the scan from there is the scan from the start) and at the end of
// the data (the reader stays where the search ran out).
//
// Days past the data. A day that collected nothing and whose replays
// compared only times earlier than the day makes the same decisions for
// every later day whose search stops where its search stopped (the search
// ran out of sections, or stopped at a section whose time is not earlier
// than the later day). When two such days in a row leave the same state
// behind (the working state, the identity, the walk's flags and times, the
// snapshot-length values, the reader, the day's result and log texts), every
// such later day would repeat them exactly: the walk goes through those days
// without replaying them, calling the day's hook and logging the day's texts
// as the day would have. So a period far past the tape's end costs no more
// than its first two days after the end, also when every day there rebuilds
// a damaged snapshot from the section before it.
//
// Bounds: every day moves the walk forward (a resume time that lies at or
// before the day being walked, as after the printer's clock was set back,
// gives the next midnight instead); the sections visited in one day are
// bounded by the pages of the memory times the attempts per section.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "format/EcfTime.h"
#include "format/Types.h"
#include "mfd/MfdPageCursor.h"
#include "reports/WinLogger.h"

struct EcfState;

// Set (by tests) to make every day walk search each day from the first
// section and replay every day: the walk as it was before it resumed.
extern u8 g_DayWalkFromFirstSection;

struct DayWalkOptions {
  const char* name;
  u8 startBeforeFirstSection;
  u8 stopAtEndOfMemory;
  u8 clearBuyerEachDay;
  u8 badSnapshotClearsResume;
  u8 failedRebuildEndsDay;
  u8 searchErrorCollects;
  u8 reinitReaderAtZ;
  u8 zResumeNeedsDayStart;
  u8 restoredUndatedClears;
  u8 everyCommandTimed;
  u8 trackDocumentTime;
  u16 replayMode;
};

enum DayWalkKind : u32 { kRegisterDayWalk = 0, kSintegraDayWalk = 1, kSpedDayWalk = 2, kDayWalkKinds = 3 };

// name          before end  buyer clrRs rbEnd srchC zInit zDay  undat every doc   mode
inline constexpr DayWalkOptions kDayWalkOptions[kDayWalkKinds] = {
    {"register",  1,     1,   1,    1,    0,    0,    0,    1,    1,    0,    1,    2},
    {"sintegra",  0,     0,   0,    0,    1,    1,    1,    0,    0,    1,    0,    2},
    {"sped",      1,     0,   1,    1,    1,    0,    1,    1,    1,    0,    0,    2},
};

// Results of ReplaySection.
enum DayReplay : int {
  kDayReplayDone = 0,        // the day's data start here (search) or the replay ended
  kDayReplayReadError = 1,
  kDayReplayRefused = 2,     // a command failed to execute
  kDayReplayAfterDay = 3,    // the section lies after the day
  kDayReplayBeforeDay = 4,   // the section lies before the day
};

class CDayWalk {
 public:
  CDayWalk(CWinLogger& logger, const DayWalkOptions& options) : logger_(logger), options_(options) {}

  // The days from first to last; true when no day failed.
  bool ProcessDays(EcfTime first, EcfTime last);
  // One day; false when it failed.
  bool ProcessDay(EcfTime day);
  // The commands of the current section (results above).
  int ReplaySection(EcfState* state, bool restored, EcfTime day, bool search, bool collect);

  // Called before each day when the options clear the buyer identification.
  std::function<void()> beginDay;

  bool resume = false;               // the day continues after the replayed section
  bool endOfMemory = false;          // no section at or after the last day asked for
  EcfTime lastDocumentTime{0u};      // of the last command 197 replayed
  u32 daysWalked = 0;                // days of the last ProcessDays
  u32 daysReplayed = 0;              // of them, the days replayed (the others repeated the last one)

  const DayWalkOptions& Options() const { return options_; }

  // The start of the next day of a walk that has just walked the day
  // starting at first (cursor: the day whose midnight the walk counts from):
  // one second after lastReplayed while the day resumes, else the midnight
  // after cursor. Always later than first, so no walk stands still; cursor
  // follows.
  static EcfTime NextStart(EcfTime first, EcfTime* cursor, bool resume, EcfTime lastReplayed);

 private:
  // Steps from the reader's page back (or forward) to page.
  void ReturnToPage(u32 page);
  // The snapshot of the section at the reader, into state.
  u32 RestoreSnapshot(EcfState* state);
  // Identity copied, read ended, the closing text logged.
  void EndDay(const EcfState& state, const char* text);
  // Step 1 of a day (see the file head); leaves the reader at the section
  // found, after its header, or where the search ran out.
  void FindFirstSectionOf(EcfTime day);
  // A text to the walk's log, kept as one of the day's texts.
  void Log(const char* text);
  // A time that a search replay compared with the day.
  void Compared(EcfTime t) {
    if (t > latestCompared_) latestCompared_ = t;
  }

  // Where the last search stopped.
  struct SectionSearch {
    bool valid = false;
    bool atEnd = false;       // it ran out of sections
    EcfTime day{0u};          // the day it was made for
    EcfTime time{0u};         // the header time of the section found
    u32 passed = 0;           // sections passed from the first one
    MfdPageCursor reader;     // after the section's header, or at the end
  };
  // What a day leaves behind that the next day reads or the caller sees.
  struct DayOutcome {
    bool inert = false;
    bool result = false;
    bool resume = false;
    bool endOfMemory = false;
    EcfTime lastReplayed{0u};
    EcfTime lastDocument{0u};
    i32 lengthBase = 0;
    i32 lengthProbe = 0;
    u8 lengthGuessed = 0;
    u8 thirdAmount = 0;
    u32 userNumber = 0;
    WinLoggerIdentity identity{};
    MfdPageCursor reader;
    std::unique_ptr<u8[]> state;  // the working state's bytes
    std::string log;              // the day's log texts, in order
  };
  // The current end of day into end; true when it equals previous.
  bool TakeDayOutcome(bool result, DayOutcome* end, const DayOutcome& previous);

  CWinLogger& logger_;
  DayWalkOptions options_;
  SectionSearch search_;
  bool walking_ = false;  // inside ProcessDays
  // Of the day being walked: its search ran out, it collected, the latest
  // time its search replays compared, its log texts.
  bool searchRanOut_ = false;
  bool collected_ = false;
  EcfTime latestCompared_{0u};
  EcfTime dayWalked_{0u};
  std::string dayLog_;
};
