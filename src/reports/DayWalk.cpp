// CDayWalk: the day-by-day walk of a detail tape (see DayWalk.h).
#include "reports/DayWalk.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "emulation/ModuleObjects.h"
#include "fiscalmemory/EmulatedMf.h"
#include "format/CommandRecord.h"
#include "format/DumpGeometry.h"
#include "format/ModuleGlobals.h"
#include "mfd/MfdPageCursor.h"
#include "mfd/MfdSectionHeader.h"
#include "mfd/MfdSectionReader.h"
#include "mfd/MfdSectionWriter.h"
#include "mfd/SectionBackup.h"
#include "reports/LogFiles.h"
#include "reports/WalkLogTexts.h"
#include "reports/WinLogger.h"
#include "state/EcfState.h"

namespace {

constexpr u8 kReductionCode = 0x05;
constexpr u8 kDocumentTimeCode = 197;
// The log of repeated days is written in blocks of about this size.
constexpr std::size_t kRepeatedLogBlock = 1u << 16;

constexpr char kRetriesFailedText[] =
    "Foram encontrados erros na geração do arquivo!\n\nFim dos dados contidos na região selecionada da MFD.\n\n";

EcfTime DayEnd(EcfTime t) { return MidnightOf(t) + (kSecondsPerDay - 1); }
bool Within(EcfTime t, EcfTime from, EcfTime to) { return t >= from && t <= to; }

EcfTime MovementDate(const EcfState& state) {
  EcfTime m{0u};
  state.GetMovementDate(&m);
  return m;
}

}  // namespace

u8 g_DayWalkFromFirstSection = 0;

bool CDayWalk::ProcessDays(EcfTime first, EcfTime last) {
  StartWalkLog();
  bool result = true;
  daysWalked = 0;
  daysReplayed = 0;
  endOfMemory = false;
  resume = false;
  search_ = SectionSearch{};
  // Only the days of this walk resume each other's search: a day walked on
  // its own (ProcessDay) searches from the first section.
  struct Walking {
    bool& flag;
    ~Walking() { flag = false; }
  } walking{walking_};
  walking_ = true;
  MfdMemory& memory = logger_.mfdMemory;

  // The first day moves to the day before the first section when the period
  // starts earlier.
  if (options_.startBeforeFirstSection) {
    memory.SeekSection(0, nullptr, nullptr);
    if (memory.FindNextSection(nullptr, nullptr) == kMfdReadSectionStart) {
      EcfTime t{0u};
      memory.ReadSectionHeader(nullptr, &t, nullptr);
      if (t > first) first = t - kSecondsPerDay;
    }
  }

  EcfTime cursor = first;
  DayOutcome ends[2];
  u32 latest = 0;
  bool repeating = false;
  std::string repeatedLog;  // the log texts of the repeated days, written in blocks
  while (first <= last && first.value != kEcfTimeMax) {
    ++daysWalked;
    bool ok = false;
    // A day after the time of the section where the search stopped searches
    // on: it is walked again.
    if (repeating && !search_.atEnd && search_.time < first) repeating = false;
    if (repeating) {
      // The day would repeat the last one (see the file head): its hook,
      // its log texts and its result, without the replay.
      if (options_.clearBuyerEachDay && beginDay) beginDay();
      repeatedLog += ends[latest].log;
      if (repeatedLog.size() >= kRepeatedLogBlock) {
        AppendLogBytes(repeatedLog);
        repeatedLog.clear();
      }
      ok = ends[latest].result;
    } else {
      ok = ProcessDay(first);
      ++daysReplayed;
      if (g_DayWalkFromFirstSection == 0) {
        const u32 next = latest ^ 1u;
        repeating = TakeDayOutcome(ok, &ends[next], ends[latest]);
        latest = next;
      }
    }
    if (!ok) {
      result = false;
    } else if (options_.stopAtEndOfMemory && endOfMemory) {
      result = true;
      break;
    }
    first = NextStart(first, &cursor, resume, logger_.lastReplayedTime);
  }
  if (!repeatedLog.empty()) AppendLogBytes(repeatedLog);
  return result;
}

bool CDayWalk::TakeDayOutcome(bool result, DayOutcome* end, const DayOutcome& previous) {
  end->inert = !collected_ && latestCompared_ < dayWalked_;
  if (!end->inert) return false;
  EcfState* state = g_SectionBackup.TakeState();
  if (!end->state) end->state.reset(new (std::nothrow) u8[sizeof(EcfState)]);
  if (state == nullptr || !end->state) {
    end->inert = false;
    return false;
  }
  std::memcpy(end->state.get(), static_cast<const void*>(state), sizeof(EcfState));
  end->result = result;
  end->resume = resume;
  end->endOfMemory = endOfMemory;
  end->lastReplayed = logger_.lastReplayedTime;
  end->lastDocument = lastDocumentTime;
  end->lengthBase = g_SnapshotLengthBase;
  end->lengthProbe = g_SnapshotLengthProbe;
  end->lengthGuessed = g_SnapshotLengthGuessed;
  end->thirdAmount = g_ItemThirdAmount;
  end->userNumber = logger_.userNumber;
  end->identity = logger_.identity;
  end->reader = logger_.mfdMemory.GetReaderCursor();
  end->log = dayLog_;
  return previous.inert && previous.result == end->result && previous.resume == end->resume &&
         previous.endOfMemory == end->endOfMemory && previous.lastReplayed == end->lastReplayed &&
         previous.lastDocument == end->lastDocument && previous.lengthBase == end->lengthBase &&
         previous.lengthProbe == end->lengthProbe && previous.lengthGuessed == end->lengthGuessed &&
         previous.thirdAmount == end->thirdAmount && previous.userNumber == end->userNumber &&
         std::memcmp(&previous.identity, &end->identity, sizeof(WinLoggerIdentity)) == 0 &&
         std::memcmp(&previous.reader, &end->reader, sizeof(MfdPageCursor)) == 0 &&
         std::memcmp(previous.state.get(), end->state.get(), sizeof(EcfState)) == 0 && previous.log == end->log;
}

void CDayWalk::Log(const char* text) {
  const std::string bytes = LogMessageBytes(text);
  dayLog_ += bytes;
  AppendLogBytes(bytes);
}

void CDayWalk::FindFirstSectionOf(EcfTime day) {
  MfdMemory& memory = logger_.mfdMemory;
  const u32 pages = memory.GetCapacity() / kMfdUnitsPerPage + 1;
  const bool resumed = walking_ && g_DayWalkFromFirstSection == 0 && search_.valid && day >= search_.day;
  u32 n = 0;
  if (resumed) {
    memory.SetReaderCursor(search_.reader);
    n = search_.passed;
  } else {
    memory.SeekSection(0, nullptr, nullptr);
  }
  search_.valid = false;
  if (resumed && search_.atEnd) {
    searchRanOut_ = true;
  } else if (!resumed || search_.time < day) {
    // Resumed, the count goes on from the section where the search stopped.
    if (resumed) ++n;
    for (;; ++n) {
      EcfTime t{0u};
      if (n > pages || memory.FindNextSection(nullptr, nullptr) != kMfdReadSectionStart) {
        searchRanOut_ = true;
        break;
      }
      memory.ReadSectionHeader(nullptr, &t, nullptr);
      if (t >= day) {
        search_.time = t;
        break;
      }
    }
  }
  if (searchRanOut_ && options_.stopAtEndOfMemory) endOfMemory = true;
  // The sections before this point are all earlier than this day, so also
  // earlier than every later day of the walk.
  search_.valid = true;
  search_.atEnd = searchRanOut_;
  search_.day = day;
  search_.passed = n;
  search_.reader = memory.GetReaderCursor();
}

EcfTime CDayWalk::NextStart(EcfTime first, EcfTime* cursor, bool resume, EcfTime lastReplayed) {
  // A resume time that does not lie after the day just walked (the clock
  // was set back) cannot hold the walk in place: the next midnight is taken
  // instead.
  const EcfTime resumeAt = lastReplayed + 1u;
  if (resume && resumeAt > first) {
    *cursor = first;
    return resumeAt;
  }
  EcfTime next = MidnightOf(*cursor) + kSecondsPerDay;
  if (next <= first) next = MidnightOf(first) + kSecondsPerDay;
  *cursor = next;
  return next;
}

void CDayWalk::ReturnToPage(u32 page) {
  MfdMemory& memory = logger_.mfdMemory;
  const u32 pages = memory.GetCapacity() / kMfdUnitsPerPage + 1;
  for (u32 n = 0; n < pages && memory.GetReaderPage() > page; ++n) {
    if (memory.FindPreviousSection(nullptr, nullptr) != kMfdReadSectionStart) break;
  }
  for (u32 n = 0; n < pages && memory.GetReaderPage() < page; ++n) {
    if (memory.FindNextSection(nullptr, nullptr) != kMfdReadSectionStart) break;
  }
  memory.ReadSectionHeader(nullptr, nullptr, nullptr);
}

u32 CDayWalk::RestoreSnapshot(EcfState* state) {
  MfdMemory& memory = logger_.mfdMemory;
  const u32 status = memory.RestoreSnapshot(state);
  // A snapshot whose code was read whole but does not decode leaves the
  // reader inside its last unit: the commands start on the next one.
  if (status == kSnapshotBad) memory.AdvanceReader();
  return status;
}

void CDayWalk::EndDay(const EcfState& state, const char* text) {
  logger_.CopyIdentity(state);
  MfdSectionReader* reader = logger_.mfdMemory.GetSectionReader();
  if (reader != nullptr) reader->EndRead();
  if (text != nullptr) Log(text);
}

bool CDayWalk::ProcessDay(EcfTime day) {
  MfdMemory& memory = logger_.mfdMemory;
  if (options_.clearBuyerEachDay && beginDay) beginDay();
  searchRanOut_ = false;
  collected_ = false;
  latestCompared_ = EcfTime(0u);
  dayWalked_ = day;
  dayLog_.clear();

  // 1. The first section whose time is not earlier than the day.
  const u32 pages = memory.GetCapacity() / kMfdUnitsPerPage + 1;
  FindFirstSectionOf(day);
  // 2. One section back.
  if (memory.GetReaderPage() == kMfdFirstDataPage) {
    memory.SeekSection(kMfdFirstDataPage, nullptr, nullptr);
  } else {
    memory.FindPreviousSection(nullptr, nullptr);
  }
  memory.ReadSectionHeader(nullptr, nullptr, nullptr);

  // 3. The working state; no rebuilt day start yet.
  std::unique_ptr<EcfState> saved;
  std::unique_ptr<MfdSectionWriter> writer(new (std::nothrow) MfdSectionWriter());
  std::unique_ptr<u8[]> work(new (std::nothrow) u8[kSnapshotWorkSize]);
  if (!writer || !work) return false;
  bool restored = false;
  EcfState* state = g_SectionBackup.TakeState();
  g_MfEmulationContext.mf.Open();
  logger_.attempts_.clear();
  logger_.SectionCompleted();
  g_SnapshotLengthGuessed = 0;

  // The hint of a snapshot stored without its length, from the state as a
  // new day would start it.
  const auto computeHint = [&](const EcfState& from) {
    std::unique_ptr<EcfState> dayStart(new (std::nothrow) EcfState());
    if (!dayStart || !logger_.EncodeDayStart(from, dayStart.get(), writer.get(), work.get())) g_SnapshotLengthBase = -6;
  };
  const auto restoreSnapshot = [&](MfdSectionReader* reader) {
    reader->Init(&memory, state);
    const u32 status = RestoreSnapshot(state);
    if (restored && saved) {
      *state = *saved;
    } else {
      computeHint(*state);
    }
    return status;
  };

  const u64 maxVisits = static_cast<u64>(pages) * kMaxSectionAttempts + 16;
  bool goBack = false;
  for (u64 visit = 0; visit < maxVisits && !goBack; ++visit) {
    bool ok = true;
    MfdSectionReader* reader = g_SectionBackup.TakeReader();
    memory.SetSectionReader(reader);
    const u32 pageBefore = memory.GetReaderPage();
    logger_.sectionPage_ = pageBefore;
    const u32 status = restoreSnapshot(reader);
    // No further section: the data end here. The state was not restored, so
    // its checksum says nothing about a snapshot.
    if (status == kSectionNone) {
      EndDay(*state, kLogEndOfData);
      resume = false;
      return true;
    }

    // A snapshot that fails its checksum, or that cannot be decoded (the
    // state then keeps what it held before, checksum and all): the section
    // before it is replayed silently and its end becomes the state of this
    // section.
    const auto unusable = [&](u32 restoredStatus) {
      return restoredStatus != kSectionOk || !state->IsChecksumValid();
    };
    if (unusable(status)) {
      for (u32 n = 0; n < pages && memory.GetReaderPage() >= pageBefore && memory.GetReaderPage() > 0; ++n) {
        if (memory.FindPreviousSection(nullptr, nullptr) != kMfdReadSectionStart) break;
      }
      memory.ReadSectionHeader(nullptr, nullptr, nullptr);
      reader->Init(&memory, state);
      const u32 again = RestoreSnapshot(state);
      computeHint(*state);
      if (unusable(again)) {
        EndDay(*state, kLogEndOfData);
        if (options_.badSnapshotClearsResume) resume = false;
        return false;
      }
      if (ReplaySection(state, false, day, false, false) != kDayReplayDone) {
        ok = false;
        if (options_.failedRebuildEndsDay) {
          reader->EndRead();
          return false;
        }
      } else {
        saved.reset(new (std::nothrow) EcfState());
        if (!saved || !logger_.EncodeDayStart(*state, saved.get(), writer.get(), work.get())) return false;
        restored = true;
        memory.FindNextSection(nullptr, nullptr);
        memory.ReadSectionHeader(nullptr, nullptr, nullptr);
        reader->Init(&memory, state);
        RestoreSnapshot(state);
        *state = *saved;
      }
    }

    if (ok) reader->EndRead();

    const int r = ReplaySection(state, restored, day, true, false);
    switch (r) {
      case kDayReplayDone:
        memory.FindPreviousSection(nullptr, nullptr);
        memory.ReadSectionHeader(nullptr, nullptr, nullptr);
        goBack = true;
        break;
      case kDayReplayReadError:
      case kDayReplayRefused:
        if (restored) {
          // Again from the same section, with the next snapshot-length
          // guess, while attempts remain.
          ReturnToPage(pageBefore);
          if (!logger_.TakeRetry()) {
            reader->EndRead();
            Log(kRetriesFailedText);
            return false;
          }
        } else if (options_.searchErrorCollects) {
          memory.FindPreviousSection(nullptr, nullptr);
          memory.ReadSectionHeader(nullptr, nullptr, nullptr);
          goBack = true;
        } else {
          ReturnToPage(pageBefore);
          resume = false;
          reader->EndRead();
          return false;
        }
        break;
      case kDayReplayAfterDay:
        EndDay(*state, kLogEndOfData);
        return false;
      default:  // kDayReplayBeforeDay
        memory.FindNextSection(nullptr, nullptr);
        memory.ReadSectionHeader(nullptr, nullptr, nullptr);
        restored = false;
        saved.reset();
        break;
    }
    reader->EndRead();
  }
  if (!goBack) {
    // The sections of the memory were all visited without reaching the day.
    EndDay(*state, kLogEndOfData);
    return false;
  }

  // 4. The day itself, collected.
  MfdSectionReader* reader = g_SectionBackup.TakeReader();
  memory.SetSectionReader(reader);
  reader->Init(&memory, state);
  RestoreSnapshot(state);
  if (restored && saved) *state = *saved;
  collected_ = true;
  ReplaySection(state, false, day, false, true);
  EndDay(*state, kLogEndOfData);
  return true;
}

int CDayWalk::ReplaySection(EcfState* state, bool restored, EcfTime day, bool search, bool collect) {
  const EcfTime dayStart = day;
  const EcfTime dayEnd = DayEnd(day);
  std::unique_ptr<CommandRecord> record(new (std::nothrow) CommandRecord());
  if (!record) return kDayReplayReadError;
  MfdMemory& memory = logger_.mfdMemory;
  state->SetReplayMode(options_.replayMode);
  if (state->daylightSaving == 0) state->daylightSaving = ' ';
  state->checksum = state->ComputeChecksum();

  WalkProgress progress;
  // Every command read counts against the walk's bound.
  for (u64 left = (static_cast<u64>(memory.GetCapacity()) + 1) * kMaxPassesPerUnit + 4096; left > 0; --left) {
    g_ItemThirdAmount = std::memcmp(state->identification.model, "RQ-8400 LN KZ       ", 20) == 0 &&
                                std::memcmp(state->firmwareVersion, "010001", 6) < 0
                            ? 0
                            : 1;
    // Progress, about once a second.
    if (progress.Due()) {
      char title[32];
      std::snprintf(title, sizeof title, "COO: %06u", state->GetCoo());
      BeginProgress(title);
    }
    const u32 r = memory.ReadNextCommand(record.get());
    if (r == kStreamEndOfData || r == kStreamEndMarker) {
      if (search) Compared(record->time);
      if (search && record->time < dayStart && MovementDate(*state) == EcfTime(0u)) return kDayReplayBeforeDay;
      return kDayReplayDone;
    }
    if (r == kStreamDamagedPage || r == kStreamBadEntry || r == kStreamBadDescription || r == kStreamBadPackage ||
        r == kStreamBadText) {
      return kDayReplayReadError;
    }
    if (r != kStreamCommand && r != kStreamCommandNewSection) return kDayReplayDone;

    const u8 code = record->command[1];
    const u16 keptMode = state->replayMode;
    if (!logger_.ExecuteCommand(record.get(), state)) return kDayReplayRefused;
    state->SetReplayMode(keptMode);

    const EcfTime when = record->time;
    if (search) Compared(when);
    if (collect && state->interventionMode != 0 && Within(when, dayStart, dayEnd)) resume = true;
    if (options_.everyCommandTimed) logger_.lastReplayedTime = when;
    if (collect) {
      logger_.ProcessCommand(record.get(), state);
      logger_.lastReplayedTime = when;
    }
    const EcfTime movement = MovementDate(*state);
    if (search) Compared(movement);
    if (search && movement != EcfTime(0u)) {
      if (!restored) {
        if (movement == day) return kDayReplayDone;
        if (Within(when, dayStart, dayEnd)) {
          resume = false;
          return kDayReplayDone;
        }
        if (movement > day) {
          resume = false;
          return kDayReplayAfterDay;
        }
        return kDayReplayBeforeDay;
      }
      if (movement > day) return kDayReplayAfterDay;
      if (movement < day) return kDayReplayBeforeDay;
    } else if (search) {
      if (!restored) {
        if (code == kReductionCode && Within(when, dayStart, dayEnd)) return kDayReplayDone;
      } else if (options_.restoredUndatedClears) {
        resume = false;
      }
    }
    if (options_.trackDocumentTime && code == kDocumentTimeCode) lastDocumentTime = when;
    if (collect && code == kReductionCode) {
      const bool inDay = options_.zResumeNeedsDayStart ? Within(when, dayStart, dayEnd) : when <= dayEnd;
      if (inDay && (movement <= dayStart)) resume = true;
      if (options_.reinitReaderAtZ && memory.GetSectionReader() != nullptr) {
        memory.GetSectionReader()->Init(&memory, state);
      }
      return kDayReplayDone;
    }
  }
  return kDayReplayReadError;
}
