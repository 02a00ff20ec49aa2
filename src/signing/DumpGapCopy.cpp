// The dump's geometry as the check reads it, the search for runs of zero
// pages and the gap copy that cuts them out. The layouts are described in
// DumpRepair.h.
#include <algorithm>

#include "format/DumpModels.h"
#include "signing/DumpRepair.h"

namespace {

constexpr u32 kModelNameOffset = 44;     // inside identification copy 0
constexpr u32 kModelNameLength = 20;
constexpr u32 kIdentificationStride = 241;
constexpr u32 kIdentificationCopies = 3;
constexpr std::size_t kDumpHeadBytes = kModelNameOffset + kIdentificationStride * 2 + kModelNameLength;

}  // namespace

bool DumpSource::Open(const char* path) {
  file_.Close();
  if (path == nullptr || !file_.Open(path) || !file_.Identity(&identity_)) return false;
  size_ = static_cast<u64>(identity_.size);
  u8 head[kDumpHeadBytes];
  std::size_t n = 0;
  if (!file_.ReadUpTo(head, static_cast<std::size_t>(std::min<u64>(sizeof head, size_)), &n)) return false;
  dataOffset_ = DumpDataOffset(DumpModelName(head, n));
  return true;
}

bool DumpSource::Rewind() {
  readAhead_.clear();
  readAheadAt_ = 0;
  pagesLeft_ = 0;
  platform::FileIdentity now;
  return file_.IsOpen() && file_.Identity(&now) && now == identity_ && file_.Seek(0);
}

bool DumpSource::StartPages() {
  if (!Rewind()) return false;
  pagesLeft_ = PageCount();
  return pagesLeft_ == 0 || file_.Seek(dataOffset_);
}

const u8* DumpSource::NextPage() {
  if (readAheadAt_ >= readAhead_.size()) {
    if (pagesLeft_ == 0) return nullptr;
    const u64 pages = std::min<u64>(pagesLeft_, kReadAheadPages);
    readAhead_.resize(static_cast<std::size_t>(pages) * kMfdPageBytes);
    readAheadAt_ = 0;
    if (!file_.ReadExact(readAhead_.data(), readAhead_.size())) {
      readAhead_.clear();
      pagesLeft_ = 0;
      return nullptr;
    }
    pagesLeft_ -= pages;
  }
  const u8* page = readAhead_.data() + readAheadAt_;
  readAheadAt_ += kMfdPageBytes;
  return page;
}

std::string DumpModelName(const u8* head, std::size_t length) {
  for (u32 copy = 0; copy < kIdentificationCopies; ++copy) {
    char name[kModelNameLength];
    const std::size_t start = kModelNameOffset + static_cast<std::size_t>(copy) * kIdentificationStride;
    for (u32 i = 0; i < kModelNameLength; ++i) {
      // Bytes the file does not hold read as erased cells: 0 once complemented.
      const std::size_t at = start + i;
      name[i] = static_cast<char>(at < length ? static_cast<u8>(~head[at]) : 0);
    }
    if (name[0] == '\0') continue;
    std::size_t n = kModelNameLength;
    while (n > 0 && name[n - 1] == '\0') --n;
    return std::string(name, n);
  }
  return std::string();
}

u32 DumpDataOffset(const std::string& modelName) {
  // The model identification reads the same list (format/DumpModels.h).
  return DumpModelImageSize(modelName.data(), modelName.size());
}

bool FindZeroGaps(const char* source, std::vector<ByteRange>* cuts) {
  cuts->clear();
  DumpSource in;
  return in.Open(source) && FindZeroGaps(in, cuts);
}

bool FindZeroGaps(DumpSource& in, std::vector<ByteRange>* cuts) {
  cuts->clear();
  PageScan scan;
  if (!ScanPages(in, &scan)) return false;
  *cuts = std::move(scan.cuts);
  return true;
}

bool ScanPages(DumpSource& in, PageScan* scan) {
  *scan = PageScan();
  if (!in.StartPages()) return false;

  // Positions are of the source. After a cut the search starts afresh, and
  // the all-0xFF pages before a later run are looked for only after the cut
  // (the page before a cut is never such a page, or is the fiscal memory).
  u64 floor = in.DataOffset();
  constexpr u64 kNone = ~0ull;
  u64 ffStart = kNone;            // first of the all-0xFF pages just read
  u64 runStart = kNone;           // first page of the zero run
  u64 ffBeforeRun = 0;            // where the run start moves back to
  u64 pos = in.DataOffset();
  for (u64 i = 0; i < in.PageCount(); ++i, pos += kMfdPageBytes) {
    const u8* page = in.NextPage();
    if (page == nullptr) return false;
    if (page[0] == kMfdPageSectionStart) scan->sections.push_back(ReadSectionStartHeader(page));
    if (!scan->damaged && IsPageDamaged(page)) scan->damaged = true;
    if (!AllBytesAre(page, kMfdPageBytes, 0x00)) {
      runStart = kNone;
      if (AllBytesAre(page, kMfdPageBytes, 0xFF)) {
        if (ffStart == kNone) ffStart = pos;
      } else {
        ffStart = kNone;
      }
      continue;
    }
    if (runStart == kNone) {
      runStart = pos;
      ffBeforeRun = ffStart != kNone ? std::max(ffStart, floor) : pos;
      ffStart = kNone;
    }
    const u64 end = pos + kMfdPageBytes;
    if (end - runStart >= kZeroGapBytes) {
      scan->cuts.push_back(ByteRange{ffBeforeRun, end});
      floor = end;
      runStart = kNone;
      ffStart = kNone;
    }
  }
  return true;
}

int CopyWithoutRange(const char* source, const char* target, const std::vector<ByteRange>& cuts,
                     const std::vector<std::string>& inputs) {
  DumpSource in;
  if (!in.Open(source)) return -1;
  std::vector<std::string> refused = inputs;
  refused.emplace_back(source);
  return CopyWithoutRange(in, target, cuts, refused);
}

int CopyWithoutRange(DumpSource& in, const char* target, const std::vector<ByteRange>& cuts,
                     const std::vector<std::string>& inputs) {
  if (target == nullptr || !in.Rewind()) return -1;
  platform::BufferedFileWriter out;
  if (!out.Begin(target, inputs, nullptr)) return -1;
  u64 pos = 0;
  for (const ByteRange& cut : cuts) {
    if (cut.from < pos || cut.to < cut.from || cut.to > in.Size()) return -1;  // Abort by destructor
    if (!platform::CopyFileBytes(in.File(), out, cut.from - pos) || !in.File().Seek(cut.to)) return -1;
    pos = cut.to;
  }
  if (!platform::CopyFileBytes(in.File(), out, in.Size() - pos)) return -1;
  return out.Commit(nullptr) ? 1 : -1;
}

GapCopyResult RemoveZeroGaps(const char* source, const char* target) {
  DumpSource in;
  if (!in.Open(source)) return GapCopyResult::kFailed;
  return RemoveZeroGaps(in, source, target);
}

GapCopyResult RemoveZeroGaps(DumpSource& in, const char* sourcePath, const char* target) {
  std::vector<ByteRange> cuts;
  if (!FindZeroGaps(in, &cuts)) return GapCopyResult::kFailed;
  if (cuts.empty()) return GapCopyResult::kNone;
  std::vector<std::string> refused;
  if (sourcePath != nullptr) refused.emplace_back(sourcePath);
  return CopyWithoutRange(in, target, cuts, refused) == 1 ? GapCopyResult::kWritten
                                                          : GapCopyResult::kFailed;
}
