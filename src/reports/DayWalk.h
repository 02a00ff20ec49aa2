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
// Bounds: every day moves the walk forward (a resume time that lies at or
// before the day being walked, as after the printer's clock was set back,
// gives the next midnight instead); the sections visited in one day are
// bounded by the pages of the memory times the attempts per section.
#pragma once

#include <functional>

#include "format/EcfTime.h"
#include "format/Types.h"

class CWinLogger;
struct EcfState;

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
  u32 daysWalked = 0;                // ProcessDay calls of the last ProcessDays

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

  CWinLogger& logger_;
  DayWalkOptions options_;
};
