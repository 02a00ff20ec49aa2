// Check and repair of dump files: the page checks, the repair lists, the gap
// copy and the repaired copy. The layouts are described in DumpRepair.h.
#include "signing/DumpRepair.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "format/Checksums.h"
#include "fiscalmemory/EmulatedMf.h"
#include "fiscalmemory/MfRecords.h"
#include "platform/ModuleState.h"
#include "platform/PosixFile.h"
#include "platform/SafeFile.h"

namespace {

// ---- Module-wide repair state -----------------------------------------------

std::vector<RepairRecord> g_RepairSections;  // one per section start page, file order
std::vector<RepairRecord> g_RepairZRecords;  // one per Z reduction of the fiscal memory
std::size_t g_RepairPairingZ = kNoRepairIndex;        // first matching pair: Z index
std::size_t g_RepairPairingSection = kNoRepairIndex;  // first matching pair: section index
std::size_t g_RepairCurrentZ = kNoRepairIndex;        // Z record the repaired copy expects next

void ResetRepairState() {
  g_RepairSections.clear();
  g_RepairSections.shrink_to_fit();
  g_RepairZRecords.clear();
  g_RepairZRecords.shrink_to_fit();
  g_RepairPairingZ = kNoRepairIndex;
  g_RepairPairingSection = kNoRepairIndex;
  g_RepairCurrentZ = kNoRepairIndex;
}

[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetRepairState);

// ---- Geometry ----------------------------------------------------------------

constexpr u32 kModelNameOffset = 44;     // inside identification copy 0
constexpr u32 kModelNameLength = 20;
constexpr u32 kIdentificationStride = 241;
constexpr u32 kIdentificationCopies = 3;
constexpr std::size_t kDumpHeadBytes = kModelNameOffset + kIdentificationStride * 2 + kModelNameLength;
constexpr u32 kTagBytes = 8;  // page type + "PDF-417"

// A dump file opened for reading, with its size and geometry.
class DumpInput {
 public:
  DumpInput() = default;
  ~DumpInput() { Close(); }
  DumpInput(const DumpInput&) = delete;
  DumpInput& operator=(const DumpInput&) = delete;

  // Opens path and reads its model name; the next read is from byte 0.
  // False when it cannot be opened or read (a directory, a read error).
  bool Open(const char* path) {
    Close();
    if (path == nullptr || *path == '\0') return false;
    file_ = std::fopen(path, "rb");
    if (file_ == nullptr) return false;
    if (std::fseek(file_, 0, SEEK_END) != 0) return Fail();
    const long end = std::ftell(file_);
    if (end < 0 || std::fseek(file_, 0, SEEK_SET) != 0) return Fail();
    size_ = static_cast<u64>(end);
    u8 head[kDumpHeadBytes];
    const std::size_t n = Read(head, std::min<u64>(sizeof head, size_));
    if (failed_) return Fail();
    dataOffset_ = DumpDataOffset(DumpModelName(head, n));
    return Seek(0);
  }
  void Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }

  u64 Size() const { return size_; }
  u64 DataOffset() const { return dataOffset_; }
  // Whole pages of the detail-tape part, and the bytes after the last one.
  u64 PageCount() const { return size_ > dataOffset_ ? (size_ - dataOffset_) / kDumpPageSize : 0; }
  u64 TailBytes() const { return size_ > dataOffset_ ? (size_ - dataOffset_) % kDumpPageSize : 0; }
  bool Failed() const { return failed_; }

  bool Seek(u64 offset) {
    if (file_ == nullptr || failed_) return false;
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return Fail();
    return true;
  }
  // Reads up to length bytes; a short count at the end of the file, a
  // failure (and the Failed flag) on a read error.
  std::size_t Read(void* out, std::size_t length) {
    if (file_ == nullptr || failed_) return 0;
    const std::size_t n = std::fread(out, 1, length, file_);
    if (n < length && std::ferror(file_) != 0) failed_ = true;
    return n;
  }
  // Reads exactly length bytes; false otherwise.
  bool ReadExact(void* out, std::size_t length) {
    if (Read(out, length) != length) return Fail();
    return true;
  }

 private:
  bool Fail() {
    failed_ = true;
    return false;
  }
  std::FILE* file_ = nullptr;
  u64 size_ = 0;
  u64 dataOffset_ = kDumpDataOffsetDefault;
  bool failed_ = false;
};

bool AllBytesAre(const u8* data, std::size_t length, u8 value) {
  for (std::size_t i = 0; i < length; ++i) {
    if (data[i] != value) return false;
  }
  return true;
}

// SafeFileWriter with a write buffer, so that a page at a time costs no
// system call.
class BufferedOutput {
 public:
  bool Begin(const std::string& target, const std::vector<std::string>& inputs) {
    buffer_.clear();
    buffer_.reserve(kCapacity);
    return writer_.Begin(target, inputs, nullptr);
  }
  bool Write(const void* data, std::size_t length) {
    const u8* p = static_cast<const u8*>(data);
    if (buffer_.size() + length > kCapacity && !Flush()) return false;
    if (length >= kCapacity) return writer_.Write(p, length);
    buffer_.insert(buffer_.end(), p, p + length);
    return true;
  }
  bool Commit() { return Flush() && writer_.Commit(nullptr); }
  void Abort() { writer_.Abort(); }

 private:
  static constexpr std::size_t kCapacity = 1 << 16;
  bool Flush() {
    if (buffer_.empty()) return !writer_.Failed();
    const bool ok = writer_.Write(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
  }
  platform::SafeFileWriter writer_;
  std::vector<u8> buffer_;
};

// Copies length bytes from the input's current position to out.
bool CopyBytes(DumpInput& in, BufferedOutput& out, u64 length) {
  u8 chunk[1 << 14];
  while (length > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<u64>(sizeof chunk, length));
    if (!in.ReadExact(chunk, n) || !out.Write(chunk, n)) return false;
    length -= n;
  }
  return true;
}

bool CurrentZRecord(const RepairRecord** out) {
  if (g_RepairCurrentZ >= g_RepairZRecords.size()) return false;
  *out = &g_RepairZRecords[g_RepairCurrentZ];
  return true;
}

// The fields that RepairRecord::Matches compares, as one key.
u64 MatchKey(const RepairRecord& r) { return (static_cast<u64>(r.coo) << 32) | r.time.value; }

// Removes a file this call wrote (the gap copy); quietly.
void RemoveOwnFile(const std::string& path) { std::remove(path.c_str()); }

}  // namespace

// ---- Repair lists --------------------------------------------------------------

void FreeRepairRecords() { ResetRepairState(); }

const std::vector<RepairRecord>& RepairSectionList() { return g_RepairSections; }
const std::vector<RepairRecord>& RepairZList() { return g_RepairZRecords; }

bool RepairPairingStart(std::size_t* zIndex, std::size_t* sectionIndex) {
  if (zIndex != nullptr) *zIndex = g_RepairPairingZ;
  if (sectionIndex != nullptr) *sectionIndex = g_RepairPairingSection;
  return g_RepairPairingZ != kNoRepairIndex;
}

std::size_t RepairCurrentZIndex() { return g_RepairCurrentZ; }
void SetRepairCurrentZIndex(std::size_t index) { g_RepairCurrentZ = index; }

bool BuildRepairRecordLists(const char* source) {
  DumpInput in;
  if (!in.Open(source)) return false;

  // The fiscal-memory part, for the record readers. A dump cut inside it
  // gives a shorter image; the readers refuse slots beyond its end.
  const u64 imageBytes = std::min(in.DataOffset(), in.Size());
  std::vector<u8> image(static_cast<std::size_t>(imageBytes));
  if (!in.ReadExact(image.data(), image.size())) return false;

  std::vector<RepairRecord> sections;
  u8 page[kDumpPageSize];
  for (u64 i = 0; i < in.PageCount(); ++i) {
    if (!in.ReadExact(page, sizeof page)) return false;
    if (page[0] == kPageTypeSectionStart) sections.push_back(ReadSectionStartHeader(page));
  }
  in.Close();

  // The image is read from the bytes of the source itself rather than
  // through the module-wide mapped dump, which a caller may hold open.
  EmulatedMf mf;
  mf.image.AttachBytes(image.data(), static_cast<u32>(image.size()));
  std::vector<RepairRecord> zRecords;
  // Slots 0 .. 2,046 + the extra slots of the dump geometry.
  const u16 slots = EmulatedMf::RecordAreaSlots();
  MfRecord record;
  for (u16 slot = 0; slot < slots; ++slot) {
    if (mf.ReadReducaoZ(&record, slot) != kMfRead) continue;
    if (record.GetKind() != kMfKindReducaoZ) continue;
    RepairRecord z;
    z.coo = record.coo;
    z.time = record.GetTime();
    z.kind = 1;
    z.paired = 1;
    if (!zRecords.empty() && zRecords.back().coo == z.coo) zRecords.pop_back();
    zRecords.push_back(z);
  }
  mf.image.Detach();

  g_RepairSections.insert(g_RepairSections.end(), sections.begin(), sections.end());
  g_RepairZRecords.insert(g_RepairZRecords.end(), zRecords.begin(), zRecords.end());

  // Pairing start: the first section that matches any Z record, with the
  // first Z record that it matches (a search with the sections outer and
  // the Z records inner, through an index of the Z records).
  g_RepairPairingZ = kNoRepairIndex;
  g_RepairPairingSection = kNoRepairIndex;
  std::unordered_map<u64, std::size_t> firstZ;
  for (std::size_t z = g_RepairZRecords.size(); z-- > 0;) firstZ[MatchKey(g_RepairZRecords[z])] = z;
  for (std::size_t s = 0; s < g_RepairSections.size(); ++s) {
    const auto found = firstZ.find(MatchKey(g_RepairSections[s]));
    if (found != firstZ.end()) {
      g_RepairPairingZ = found->second;
      g_RepairPairingSection = s;
      break;
    }
  }
  if (g_RepairPairingZ == kNoRepairIndex) return true;

  // Pairing walk: a Z record without its section is passed over (flag 0).
  std::size_t s = g_RepairPairingSection;
  std::size_t z = g_RepairPairingZ;
  while (s < g_RepairSections.size() && z < g_RepairZRecords.size()) {
    if (g_RepairZRecords[z].Matches(g_RepairSections[s])) {
      g_RepairZRecords[z].paired = 1;
      ++s;
    } else {
      g_RepairZRecords[z].paired = 0;
    }
    ++z;
  }
  return true;
}

// ---- Page helpers ------------------------------------------------------------

void StorePageCrc(u8* page) {
  const u16 crc = Crc16Kermit(page, kDumpPageCrcOffset);
  page[kDumpPageCrcOffset] = static_cast<u8>(crc & 0xFF);
  page[kDumpPageCrcOffset + 1] = static_cast<u8>(crc >> 8);
}

bool IsPageCrcGood(const u8* page) {
  const u16 stored = static_cast<u16>(page[kDumpPageCrcOffset] | (page[kDumpPageCrcOffset + 1] << 8));
  return Crc16Kermit(page, kDumpPageCrcOffset) == stored;
}

bool IsPageOpen(const u8* page) {
  return AllBytesAre(page + kDumpPageSize - kDumpPageUnitSize, kDumpPageUnitSize, 0xFF);
}

bool IsPageDamaged(const u8* page) { return !IsPageCrcGood(page) && !IsPageOpen(page); }

RepairRecord ReadSectionStartHeader(const u8* page) {
  RepairRecord r;
  r.coo = MfGetU32(page + 1);
  const u8 timeByte3 = static_cast<u8>((page[8] << 1) | (page[9] >> 7));
  r.time = EcfTime(static_cast<u32>(page[5]) | (static_cast<u32>(page[6]) << 8) |
                   (static_cast<u32>(page[7]) << 16) | (static_cast<u32>(timeByte3) << 24));
  r.kind = static_cast<u8>((page[9] << 1) | (page[10] >> 7));
  r.paired = 1;
  return r;
}

void WriteSectionStartHeader(u8* page, u32 coo, EcfTime time, u8 kind) {
  MfPutU32(page + 1, coo);
  page[5] = static_cast<u8>(time.value);
  page[6] = static_cast<u8>(time.value >> 8);
  page[7] = static_cast<u8>(time.value >> 16);
  const u8 timeByte3 = static_cast<u8>(time.value >> 24);
  page[8] = static_cast<u8>(timeByte3 >> 1);
  page[9] = static_cast<u8>((kind >> 1) | ((timeByte3 & 1) != 0 ? 0x80 : 0x00));
  page[10] = static_cast<u8>((page[10] & 0x7F) | ((kind & 1) != 0 ? 0x80 : 0x00));
}

// The CRC of bytes 0..253 is linear in those bytes (initial value 0, no
// final XOR): flipping data bit j changes it by the CRC of a page holding
// only that bit, kDataBitSyndrome[j]. A copy with one flipped bit is good
// when that change equals the syndrome (computed CRC XOR stored word) for a
// data bit, or when the syndrome is the flipped bit itself for a bit of the
// stored word. This gives the same answer as testing the 2,048 flipped
// copies one by one, at the cost of one CRC.
const std::array<u16, kDumpPageCrcOffset * 8>& DataBitSyndromes() {
  static const std::array<u16, kDumpPageCrcOffset * 8> table = [] {
    std::array<u16, kDumpPageCrcOffset * 8> t{};
    u8 unitPage[kDumpPageCrcOffset] = {};
    for (u32 bit = 0; bit < t.size(); ++bit) {
      const u8 mask = static_cast<u8>(1u << (bit % 8));
      unitPage[bit / 8] = mask;
      t[bit] = Crc16Kermit(unitPage, kDumpPageCrcOffset);
      unitPage[bit / 8] = 0;
    }
    return t;
  }();
  return table;
}

bool FixSingleBitError(u8* page) {
  const u16 stored = static_cast<u16>(page[kDumpPageCrcOffset] | (page[kDumpPageCrcOffset + 1] << 8));
  const u16 syndrome = static_cast<u16>(Crc16Kermit(page, kDumpPageCrcOffset) ^ stored);
  if (syndrome == 0) return false;  // already good
  const auto& table = DataBitSyndromes();
  u32 goodFlips = 0;
  u32 goodBit = 0;
  for (u32 bit = 0; bit < table.size(); ++bit) {
    if (table[bit] == syndrome) {
      ++goodFlips;
      goodBit = bit;
    }
  }
  for (u32 bit = 0; bit < 16; ++bit) {
    if (syndrome == static_cast<u16>(1u << bit)) {
      ++goodFlips;
      goodBit = kDumpPageCrcOffset * 8 + bit;
    }
  }
  if (goodFlips != 1) return false;
  page[goodBit / 8] ^= static_cast<u8>(1u << (goodBit % 8));
  return true;
}

u32 RebuildDamagedPage(const u8* page, u8 out[2][kDumpPageSize]) {
  const u8 type = page[0];
  if (type == kPageTypeContinuation) {
    std::memcpy(out[0], page, kDumpPageSize);
    StorePageCrc(out[0]);
    return 1;
  }
  if (type != kPageTypeContinuation127) return 0;

  const RepairRecord* z = nullptr;
  if (!CurrentZRecord(&z)) {
    // No Z record is expected here: keep the page whole with a fresh CRC.
    std::memcpy(out[0], page, kDumpPageSize);
    StorePageCrc(out[0]);
    return 1;
  }
  if (z->paired != 0) {
    // Keep the units before the first one that was never written.
    u32 keep = kDumpPageSize;
    for (u32 unit = 0; unit < kDumpPageUnits; ++unit) {
      if ((page[unit * kDumpPageUnitSize] & 0x80) != 0) {
        keep = unit * kDumpPageUnitSize;
        break;
      }
    }
    std::memset(out[0], 0, kDumpPageSize);
    std::memcpy(out[0], page, keep);
    StorePageCrc(out[0]);
    return 1;
  }

  // The tape lacks the section that this Z reduction opened: the page is
  // split where a unit follows two zero bytes, and the rest becomes a new
  // section start page for the reduction.
  u32 split = kDumpPageUnits;
  for (u32 unit = 3; unit < kDumpPageUnits; ++unit) {
    if (page[unit * kDumpPageUnitSize - 2] == 0 && page[unit * kDumpPageUnitSize - 1] == 0) {
      split = unit;
      break;
    }
  }
  const u32 splitByte = split * kDumpPageUnitSize;
  std::memset(out[0], 0, kDumpPageSize);
  std::memcpy(out[0], page, splitByte);
  StorePageCrc(out[0]);

  std::memset(out[1], 0, kDumpPageSize);
  out[1][0] = kPageTypeSectionStart;
  WriteSectionStartHeader(out[1], z->coo, z->time, z->kind);
  if (splitByte < kDumpPageCrcOffset) {
    std::memcpy(out[1] + splitByte, page + splitByte, kDumpPageCrcOffset - splitByte);
  }
  StorePageCrc(out[1]);
  ++g_RepairCurrentZ;
  return 2;
}

// ---- Geometry and the gap copy -------------------------------------------------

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
  const bool large = modelName.compare(0, 13, "RQ-9600 LN KZ") == 0 ||
                     modelName.compare(0, 13, "RQ-9800 LN KZ") == 0 ||
                     modelName.compare(0, 8, "7193-QJ2") == 0;
  return large ? kDumpDataOffsetLarge : kDumpDataOffsetDefault;
}

std::string RepairCopyPath(const std::string& dumpPath) { return dumpPath + kRepairCopySuffix; }

bool FindZeroGaps(const char* source, std::vector<ByteRange>* cuts) {
  cuts->clear();
  DumpInput in;
  if (!in.Open(source)) return false;
  if (in.PageCount() == 0) return true;
  if (!in.Seek(in.DataOffset())) return false;

  // Positions are of the source. After a cut the search starts afresh, and
  // the all-0xFF pages before a later run are looked for only after the cut
  // (the page before a cut is never such a page, or is the fiscal memory).
  u64 floor = in.DataOffset();
  constexpr u64 kNone = ~0ull;
  u64 ffStart = kNone;            // first of the all-0xFF pages just read
  u64 runStart = kNone;           // first page of the zero run
  u64 ffBeforeRun = 0;            // where the run start moves back to
  u8 page[kDumpPageSize];
  u64 pos = in.DataOffset();
  for (u64 i = 0; i < in.PageCount(); ++i, pos += kDumpPageSize) {
    if (!in.ReadExact(page, sizeof page)) return false;
    if (!AllBytesAre(page, sizeof page, 0x00)) {
      runStart = kNone;
      if (AllBytesAre(page, sizeof page, 0xFF)) {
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
    const u64 end = pos + kDumpPageSize;
    if (end - runStart >= kZeroGapBytes) {
      cuts->push_back(ByteRange{ffBeforeRun, end});
      floor = end;
      runStart = kNone;
      ffStart = kNone;
    }
  }
  return true;
}

int CopyWithoutRange(const char* source, const char* target, const std::vector<ByteRange>& cuts,
                     const std::vector<std::string>& inputs) {
  DumpInput in;
  if (!in.Open(source) || target == nullptr) return -1;
  BufferedOutput out;
  std::vector<std::string> refused = inputs;
  refused.emplace_back(source);
  if (!out.Begin(target, refused)) return -1;
  u64 pos = 0;
  for (const ByteRange& cut : cuts) {
    if (cut.from < pos || cut.to < cut.from || cut.to > in.Size()) return -1;  // Abort by destructor
    if (!CopyBytes(in, out, cut.from - pos) || !in.Seek(cut.to)) return -1;
    pos = cut.to;
  }
  if (!CopyBytes(in, out, in.Size() - pos)) return -1;
  in.Close();
  return out.Commit() ? 1 : -1;
}

GapCopyResult RemoveZeroGaps(const char* source, const char* target) {
  std::vector<ByteRange> cuts;
  if (!FindZeroGaps(source, &cuts)) return GapCopyResult::kFailed;
  if (cuts.empty()) return GapCopyResult::kNone;
  return CopyWithoutRange(source, target, cuts, {}) == 1 ? GapCopyResult::kWritten
                                                         : GapCopyResult::kFailed;
}

// ---- The check ---------------------------------------------------------------

namespace {

// Writes the repaired copy of source to target: the fiscal-memory part and
// every page as the repairs leave it, then any bytes after the last whole
// page unchanged.
bool WriteRepairedCopy(const std::string& source, const std::string& target,
                       const std::vector<std::string>& inputs) {
  DumpInput in;
  if (!in.Open(source.c_str())) return false;
  BufferedOutput out;
  if (!out.Begin(target, inputs)) return false;
  if (!CopyBytes(in, out, std::min(in.DataOffset(), in.Size()))) return false;

  g_RepairCurrentZ = g_RepairPairingZ;
  u8 page[kDumpPageSize];
  u8 rebuilt[2][kDumpPageSize];
  for (u64 i = 0; i < in.PageCount(); ++i) {
    if (!in.ReadExact(page, sizeof page)) return false;
    if (page[0] == kPageTypeSectionStart) {
      const RepairRecord* z = nullptr;
      if (CurrentZRecord(&z) && z->Matches(ReadSectionStartHeader(page))) ++g_RepairCurrentZ;
    }
    if (IsPageCrcGood(page) || IsPageOpen(page) || FixSingleBitError(page)) {
      if (!out.Write(page, sizeof page)) return false;
      continue;
    }
    const u32 count = RebuildDamagedPage(page, rebuilt);
    if (count > 0 && !out.Write(rebuilt, static_cast<std::size_t>(count) * kDumpPageSize)) return false;
  }
  if (!CopyBytes(in, out, in.TailBytes())) return false;
  in.Close();
  return out.Commit();
}

// Whether source has a damaged page; false with *readable false on a read
// error.
bool HasDamagedPage(const std::string& source, bool* readable) {
  *readable = false;
  DumpInput in;
  if (!in.Open(source.c_str()) || !in.Seek(in.DataOffset())) return false;
  u8 page[kDumpPageSize];
  for (u64 i = 0; i < in.PageCount(); ++i) {
    if (!in.ReadExact(page, sizeof page)) return false;
    if (IsPageDamaged(page)) {
      *readable = true;
      return true;
    }
  }
  *readable = true;
  return false;
}

DumpCheckResult Finish(DumpCheckResult result, const std::string& dumpPath, std::string* readPath) {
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

  // The dump must hold its fiscal-memory part and the tag bytes after it. A
  // scanner-made image is left alone before anything is copied.
  {
    DumpInput in;
    if (!in.Open(dumpPath)) return Finish(DumpCheckResult::kFailed, input, readPath);
    if (in.Size() < in.DataOffset() + kTagBytes) return Finish(DumpCheckResult::kFailed, input, readPath);
    u8 tag[kTagBytes];
    if (!in.Seek(in.DataOffset()) || !in.ReadExact(tag, sizeof tag)) {
      return Finish(DumpCheckResult::kFailed, input, readPath);
    }
    if (std::memcmp(tag + 1, kScannerImageTag, kTagBytes - 1) == 0) {
      return Finish(DumpCheckResult::kClean, input, readPath);
    }
  }

  // 1. Gap copy; the file checked from here on.
  const GapCopyResult gap = RemoveZeroGaps(dumpPath, gapCopy.c_str());
  if (gap == GapCopyResult::kFailed) return Finish(DumpCheckResult::kFailed, input, readPath);
  const bool haveGapCopy = gap == GapCopyResult::kWritten;
  const std::string& source = haveGapCopy ? gapCopy : input;
  auto fail = [&]() {
    if (haveGapCopy) RemoveOwnFile(gapCopy);
    return Finish(DumpCheckResult::kFailed, input, readPath);
  };

  // 2. The repair lists.
  if (!BuildRepairRecordLists(source.c_str())) return fail();

  // 3. Find the first damaged page.
  bool readable = false;
  const bool damaged = HasDamagedPage(source, &readable);
  if (!readable) return fail();
  if (!damaged) {
    if (!haveGapCopy) return Finish(DumpCheckResult::kClean, input, readPath);
    // The gap copy is the repaired copy. It replaces an older copy of that
    // name, but never a link or the dump itself.
    if (platform::IsSymbolicLink(repairCopy) || platform::SameFile(input, repairCopy) ||
        std::rename(gapCopy.c_str(), repairCopy.c_str()) != 0) {
      return fail();
    }
    return Finish(DumpCheckResult::kRepaired, input, readPath);
  }

  // 4. The repaired copy, page by page.
  if (!WriteRepairedCopy(source, repairCopy, {input, gapCopy})) return fail();
  if (haveGapCopy) RemoveOwnFile(gapCopy);
  return Finish(DumpCheckResult::kRepaired, input, readPath);
}
