// The dump check: the scanner-image test, the gap copy, the search for
// damage and the repaired copy, in that order. The layouts are described in
// DumpRepair.h; the pages, the lists and the gap copy have their own files.
#include "signing/DumpRepair.h"

#include <cstdio>
#include <cstring>

#include "platform/ModuleState.h"
#include "platform/PosixFile.h"
#include "platform/SafeFile.h"

namespace {

constexpr u32 kTagBytes = 8;  // page type + "PDF-417"

std::function<void(int)> g_DumpCheckPassHook;  // tests only

void ResetDumpCheckPassHook() { g_DumpCheckPassHook = nullptr; }
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetDumpCheckPassHook);

void BeforePass(int pass) {
  if (g_DumpCheckPassHook) g_DumpCheckPassHook(pass);
}

}  // namespace

void SetDumpCheckPassHook(std::function<void(int pass)> hook) { g_DumpCheckPassHook = std::move(hook); }

std::string RepairCopyPath(const std::string& dumpPath) { return dumpPath + kRepairCopySuffix; }

namespace {

// Writes the repaired copy of source to target: the fiscal-memory part and
// every page as the repairs leave it, then any bytes after the last whole
// page unchanged. False (nothing written) when no page of the tape is left.
bool WriteRepairedCopy(DumpSource& in, const std::string& target,
                       const std::vector<std::string>& inputs) {
  if (!in.Rewind()) return false;
  platform::BufferedFileWriter out;
  if (!out.Begin(target, inputs, nullptr)) return false;
  if (!platform::CopyFileBytes(in.File(), out, std::min(in.DataOffset(), in.Size()))) return false;
  if (!in.StartPages()) return false;

  std::size_t pairingZ = kNoRepairIndex;
  RepairPairingStart(&pairingZ, nullptr);
  SetRepairCurrentZIndex(pairingZ);
  u8 page[kMfdPageBytes];
  u8 rebuilt[2][kMfdPageBytes];
  u64 pagesWritten = 0;
  for (u64 i = 0; i < in.PageCount(); ++i) {
    const u8* next = in.NextPage();
    if (next == nullptr) return false;
    std::memcpy(page, next, sizeof page);
    if (page[0] == kMfdPageSectionStart) {
      const RepairRecord* z = RepairCurrentZRecord();
      if (z != nullptr && z->Matches(ReadSectionStartHeader(page))) {
        SetRepairCurrentZIndex(RepairCurrentZIndex() + 1);
      }
    }
    if (IsPageCrcGood(page) || IsPageOpen(page) || FixSingleBitError(page)) {
      if (!out.Write(page, sizeof page)) return false;
      ++pagesWritten;
      continue;
    }
    const u32 count = RebuildDamagedPage(page, rebuilt);
    if (count > 0 && !out.Write(rebuilt, static_cast<std::size_t>(count) * kMfdPageBytes)) return false;
    pagesWritten += count;
  }
  // A copy without a single page of tape is no dump that a report could
  // read (the check itself refuses it): that is a failure, not a repair.
  // The file stands after the last whole page: the tail follows.
  if (pagesWritten == 0) return false;
  if (!platform::CopyFileBytes(in.File(), out, in.TailBytes())) return false;
  return out.Commit(nullptr);
}

// The check's answer: the lists are kept only for a repaired copy, and
// readPath names the file the report reads.
DumpCheckResult AnswerCheck(DumpCheckResult result, const std::string& dumpPath,
                            std::string* readPath) {
  if (result != DumpCheckResult::kRepaired) FreeRepairRecords();
  if (readPath != nullptr) {
    switch (result) {
      case DumpCheckResult::kClean: *readPath = dumpPath; break;
      case DumpCheckResult::kRepaired: *readPath = RepairCopyPath(dumpPath); break;
      case DumpCheckResult::kFailed: readPath->clear(); break;
    }
  }
  return result;
}

}  // namespace

DumpCheckResult CheckAndRepairDump(const char* dumpPath, std::string* readPath) {
  FreeRepairRecords();
  if (readPath != nullptr) readPath->clear();
  if (dumpPath == nullptr || *dumpPath == '\0') return DumpCheckResult::kFailed;
  const std::string input(dumpPath);
  const std::string gapCopy = input + kGapCopySuffix;
  const std::string repairCopy = RepairCopyPath(input);

  // The dump is opened once: every pass reads the same file and fails when
  // it has changed since (DumpSource::Rewind).
  DumpSource dump;
  if (!dump.Open(dumpPath)) return AnswerCheck(DumpCheckResult::kFailed, input, readPath);

  // The dump must hold its fiscal-memory part and the tag bytes after it. A
  // scanner-made image is left alone before anything is copied.
  if (dump.Size() < dump.DataOffset() + kTagBytes) {
    return AnswerCheck(DumpCheckResult::kFailed, input, readPath);
  }
  u8 tag[kTagBytes];
  if (!dump.File().Seek(dump.DataOffset()) || !dump.File().ReadExact(tag, sizeof tag)) {
    return AnswerCheck(DumpCheckResult::kFailed, input, readPath);
  }
  if (std::memcmp(tag + 1, kScannerImageTag, kTagBytes - 1) == 0) {
    return AnswerCheck(DumpCheckResult::kClean, input, readPath);
  }

  // 1. Gap copy; the file checked from here on. One read of the pages finds
  // the gaps and, for a dump without gaps, the section starts and any
  // damage as well; the later passes only check that the file is unchanged.
  BeforePass(1);
  PageScan scan;
  if (!ScanPages(dump, &scan)) return AnswerCheck(DumpCheckResult::kFailed, input, readPath);
  const bool haveGapCopy = !scan.cuts.empty();
  if (haveGapCopy && CopyWithoutRange(dump, gapCopy.c_str(), scan.cuts, {input}) != 1) {
    return AnswerCheck(DumpCheckResult::kFailed, input, readPath);
  }
  auto failRemovingGapCopy = [&]() {
    if (haveGapCopy) platform::RemoveQuietly(gapCopy);
    return AnswerCheck(DumpCheckResult::kFailed, input, readPath);
  };
  DumpSource gapSource;
  if (haveGapCopy && !gapSource.Open(gapCopy.c_str())) return failRemovingGapCopy();
  DumpSource& source = haveGapCopy ? gapSource : dump;

  // 2. The repair lists (the gap copy's pages are read here).
  BeforePass(2);
  if (haveGapCopy && !ScanPages(source, &scan)) return failRemovingGapCopy();
  if (!BuildRepairRecordLists(source, scan.sections)) return failRemovingGapCopy();

  // 3. Whether a page is damaged, as the read found it.
  BeforePass(3);
  if (!source.Rewind()) return failRemovingGapCopy();
  const bool damaged = scan.damaged;
  if (!damaged) {
    if (!haveGapCopy) return AnswerCheck(DumpCheckResult::kClean, input, readPath);
    // The gap copy is the repaired copy. It replaces an older copy of that
    // name, but never a link or the dump itself.
    if (platform::IsSymbolicLink(repairCopy) || platform::SameFile(input, repairCopy) ||
        std::rename(gapCopy.c_str(), repairCopy.c_str()) != 0) {
      return failRemovingGapCopy();
    }
    return AnswerCheck(DumpCheckResult::kRepaired, input, readPath);
  }

  // 4. The repaired copy, page by page.
  BeforePass(4);
  if (!WriteRepairedCopy(source, repairCopy, {input, gapCopy})) return failRemovingGapCopy();
  if (haveGapCopy) platform::RemoveQuietly(gapCopy);
  return AnswerCheck(DumpCheckResult::kRepaired, input, readPath);
}
