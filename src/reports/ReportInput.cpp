/*
 * Chooses the reader for an input from its name and its count of valid header blocks, and holds
 * the repaired copy for as long as the decision lives. Decide must run first, since it sets the
 * paths, g_DumpPath and the watch; Unchanged is asked after the walk. The object has to outlive
 * the reading, because its destructor deletes the copy.
 */
#include "reports/ReportInput.h"

#include <cstdio>
#include <cstring>

#include "format/MapFile.h"
#include "mfd/MfdMemory.h"
#include "platform/PosixFile.h"
#include "reports/DumpIdentification.h"
#include "reports/ExportContext.h"
#include "reports/LogFiles.h"
#include "signing/DumpRepair.h"

namespace {

constexpr char kRfdSuffix[] = ".rfd";
constexpr char kScannerTag[] = "PDF-417";
constexpr u8 kSerialRecordLength = 20;

bool EndsWith(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

ReportInput::~ReportInput() {
  if (repaired_) {
    // The comparison keeps the caller's own dump from being deleted; the repair lists are freed in
    // either case.
    if (!readPath_.empty() && readPath_ != input_) std::remove(readPath_.c_str());
    FreeRepairRecords();
  }
}

int ReportInput::Decide(const std::string& inPath, bool blockHeaderDump) {
  input_ = inPath;
  readPath_ = inPath;
  g_DumpPath = inPath;
  if (EndsWith(inPath, kRfdSuffix)) {
    kind_ = ReportInputKind::kRfd;
    return kReportDone;
  }
  if (inPath.empty()) return kReportNotOpened;

  headerBlocks_ = CountHeaderBlocksAfterImage(inPath.c_str());
  if (headerBlocks_ < 0) {
    AppendLogMessage("A MFD n\xC3\xA3o p\xC3\xB4" "de ser lida: " + inPath);
    return kReportNotOpened;
  }
  kind_ = headerBlocks_ == 0 || headerBlocks_ == 1 ? ReportInputKind::kLinearForm : ReportInputKind::kSections;
  // The watch starts before the check and repair, so a change made to the input during them is
  // noticed too.
  watch_.Watch(inPath);
  if (!blockHeaderDump && kind_ == ReportInputKind::kSections) {
    for (const std::string& copy : {RepairCopyPath(inPath), inPath + kGapCopySuffix}) {
      if (platform::NameTaken(copy)) {
        AppendLogMessage("O nome da c\xC3\xB3pia reparada j\xC3\xA1 est\xC3\xA1 em uso: " + copy);
        // Returns while repaired_ is still false, so the destructor leaves the file that holds the
        // name alone.
        return kReportNotOpened;
      }
    }
    std::string checkedPath;
    const DumpCheckResult check = CheckAndRepairDump(inPath.c_str(), &checkedPath);
    if (check == DumpCheckResult::kFailed) {
      AppendLogMessage("A MFD não pôde ser verificada (arquivo ausente, curto ou ilegível): " + inPath);
      return kReportNotOpened;
    }
    if (check == DumpCheckResult::kRepaired) {
      repaired_ = true;
      readPath_ = checkedPath;
      g_DumpPath = checkedPath;
      watch_.Watch(checkedPath);
      // The copy is counted again: the repair may have mended header blocks.
      headerBlocks_ = CountHeaderBlocksAfterImage(checkedPath.c_str());
    }
  }
  if (headerBlocks_ < 0) return kReportNotOpened;
  // Tested again because the copy's count can differ from the input's.
  if (headerBlocks_ < 2) kind_ = ReportInputKind::kLinearForm;
  return kReportDone;
}

bool ReportInput::Unchanged() const {
  const std::string changed = watch_.Changed();
  if (changed.empty()) return true;
  AppendLogMessage("A MFD mudou durante a leitura: " + changed);
  return false;
}

bool IsScannerTag(const u8* record, std::size_t length) {
  const std::size_t n = sizeof kScannerTag - 1;
  if (length < n || std::memcmp(record, kScannerTag, n) != 0) return false;
  // Of the 20 bytes, 7 are the tag and the other 13 must be zero or blank, so "PDF-4171" is
  // refused.
  for (std::size_t i = n; i < length; ++i) {
    if (record[i] != 0 && record[i] != ' ') return false;
  }
  return true;
}

u32 ScannerImageFlag(MfdMemory& memory) {
  u8 serialRecord[kSerialRecordLength + 1] = {};
  memory.ReadSerialSector(serialRecord, kSerialRecordLength);
  return IsScannerTag(serialRecord, kSerialRecordLength) ? 1 : 0;
}
