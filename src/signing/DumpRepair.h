// Check and repair of dump files before a report reads them.
//
// A dump is the fiscal-memory image followed by the detail-tape image in
// 256-byte pages. CheckAndRepairDump checks every page of the detail-tape
// part and, where it finds damage, writes a repaired copy for the report to
// read instead. The dump itself is only ever read.
//
// Geometry as the check reads it:
//
//   FILE OFFSET        SIZE  FIELD
//   44 + 241 x i       20    model name of identification copy i (0..2),
//                            stored complemented; the first copy whose first
//                            read byte is not NUL gives the name
//   D                  ...   detail-tape pages; D is the image size of the
//                            model in the list of format/DumpModels.h
//                            (0x100000 for "RQ-9600 LN KZ", "RQ-9800 LN KZ"
//                            and "7193-QJ2", 13 characters compared with
//                            blanks after a shorter name; else 0x80000)
//
// A page (256 bytes):
//
//   OFFSET  SIZE  FIELD
//   0       1     page type: 3 section start, 4 and 127 continuation
//   1       253   32 units of 8 bytes from offset 0; bit 7 of the first byte
//                 of every written unit is clear
//   254     2     CRC-16/KERMIT of bytes 0..253, low byte first
//
// A page is good when bytes 254..255 hold the CRC of bytes 0..253. A page
// whose bytes 248..255 are all 0xFF is still open (its last unit was never
// written) and never counts as damaged. An all-zero page is good (the CRC of
// zero bytes is 0).
//
// Section start page header (type 3):
//
//   OFFSET  FIELD
//   1..4    COO, u32 low byte first
//   5..7    bytes 0..2 of the section time (EcfTime, low byte first)
//   8..9    byte 3 of the time = (page[8] << 1) | (page[9] >> 7)
//   9..10   section kind = (page[9] << 1) | (page[10] >> 7)
//
// Worked example: COO 0x00012345, time 0x659B1E25, kind 1 give
//   page[1..4] = 45 23 01 00, page[5..7] = 25 1E 9B, page[8] = 0x32
//   (0x65 >> 1), page[9] = 0x80 (0x65 is odd, kind >> 1 = 0),
//   page[10] bit 7 = 1 (kind & 1).
//
// The three repairs, in this order:
//   1. Gap copy: a run of 512 all-zero pages (0x20000 bytes) is cut out,
//      together with the all-0xFF pages directly before it (never reaching
//      back into the fiscal-memory part); the search goes on after the cut,
//      so a run of 1,024 pages is cut twice and a run of 511 stays. The copy
//      goes to dumpPath + ".tvmrkfixb" and becomes the file checked next;
//      without further damage it is renamed to dumpPath + ".tvmrkfix", else
//      it is removed once the repaired copy is written from it.
//   2. A damaged page with exactly one bit flipped (among all 2,048 bits,
//      the stored CRC included) is corrected.
//   3. Any other damaged page is rebuilt by its type: type 4 gets a fresh
//      CRC; type 127 is cut after its last unit or, when the fiscal memory
//      has a Z reduction whose section start is missing from the tape, split
//      into its first part and a new section start page for that reduction;
//      a page of any other type is left out.
//   The pairing of rebuild 3 comes from two module-wide lists: one
//   RepairRecord per section start page of the tape and one per Z reduction
//   of the fiscal memory, walked side by side from their first match.
//
// A scanner-made image (bytes 1..7 of its first detail-tape page are
// "PDF-417") is never checked, copied or repaired.
//
// Outputs are written through platform::SafeFileWriter (a temporary file and
// a rename): a failed check leaves no copy behind, and an older copy of the
// same name is replaced only by a complete new one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "format/DumpGeometry.h"
#include "format/EcfTime.h"
#include "format/Types.h"
#include "mfd/FlashDrv.h"
#include "mfd/MfdPageCursor.h"
#include "platform/InputFile.h"

// The page layout is the detail-tape memory's (mfd/MfdPageCursor.h), the
// data offsets are the fiscal-memory image sizes (format/DumpGeometry.h).
inline constexpr u32 kZeroGapBytes = 0x20000;  // 512 pages
inline constexpr u8 kPageTypeContinuation127 = 127;
inline constexpr char kRepairCopySuffix[] = ".tvmrkfix";
inline constexpr char kGapCopySuffix[] = ".tvmrkfixb";
inline constexpr char kScannerImageTag[] = "PDF-417";  // bytes 1..7 of the first page

// ---- The check --------------------------------------------------------------

// What CheckAndRepairDump found, and so which file the report reads.
enum class DumpCheckResult : u8 {
  // No damage (or a scanner-made image): read dumpPath itself. Nothing was
  // written and the repair lists are empty.
  kClean = 0,
  // A repaired copy, dumpPath + ".tvmrkfix", was written: read that copy
  // instead of dumpPath, delete it when done, then call FreeRepairRecords.
  kRepaired = 1,
  // The dump could not be checked: it cannot be opened or read, it ends
  // before its detail-tape part begins (fewer than 8 bytes after the data
  // offset), it changed while it was checked, the repairs would leave no
  // page of its tape (every page damaged and of a type that is left out),
  // or a copy could not be written (for example a symbolic link
  // stands at its name). Nothing was written (no copy of either name is left by this
  // call) and the repair lists are empty; the report must not read the dump.
  kFailed = 2,
};

// Checks dumpPath and writes a repaired copy where needed (see the file
// head). readPath, when given, receives the file to read: dumpPath (kClean),
// dumpPath + ".tvmrkfix" (kRepaired) or an empty text (kFailed). Lists left
// by an earlier check are freed first.
DumpCheckResult CheckAndRepairDump(const char* dumpPath, std::string* readPath = nullptr);

// dumpPath + ".tvmrkfix", the name of the repaired copy.
std::string RepairCopyPath(const std::string& dumpPath);

// For tests: called with the pass number before each pass of the check (1
// the gap search and copy, 2 the repair lists, 3 the search for damage, 4
// the repaired copy), so that a test can change the dump between two; an
// empty function removes the hook.
void SetDumpCheckPassHook(std::function<void(int pass)> hook);

// ---- The dump as the check reads it -------------------------------------------

// A dump opened for reading, with its size and the start of its detail-tape
// part. The check opens the dump once and reads it in several passes; each
// pass starts with Rewind, which fails when the file has changed since it
// was opened (its size, inode or modification time), so that no output is
// ever built from two versions of a dump.
class DumpSource {
 public:
  // Opens path and reads its model name. False when it cannot be opened or
  // read (a directory, a read error).
  bool Open(const char* path);
  // Back to byte 0; false when the file changed since Open.
  bool Rewind();

  // The pages of the detail-tape part, in order: StartPages rewinds (false
  // when the file changed) and goes to the first page; each NextPage then
  // answers the next whole page, read ahead in large pieces (null on a read
  // error). File reads in between need a StartPages or Rewind first.
  bool StartPages();
  const u8* NextPage();

  platform::InputFile& File() { return file_; }
  u64 Size() const { return size_; }
  u64 DataOffset() const { return dataOffset_; }
  // Whole pages of the detail-tape part, and the bytes after the last one.
  u64 PageCount() const { return size_ > dataOffset_ ? (size_ - dataOffset_) / kMfdPageBytes : 0; }
  u64 TailBytes() const { return size_ > dataOffset_ ? (size_ - dataOffset_) % kMfdPageBytes : 0; }

 private:
  static constexpr std::size_t kReadAheadPages = 256;  // 64 KiB per read

  platform::InputFile file_;
  platform::FileIdentity identity_;
  u64 size_ = 0;
  u64 dataOffset_ = kDefaultMfImageSize;
  std::vector<u8> readAhead_;   // pages read and not yet answered
  std::size_t readAheadAt_ = 0; // offset of the next page in readAhead_
  u64 pagesLeft_ = 0;           // pages of the tape not yet read from the file
};

// ---- The repair lists -------------------------------------------------------

// One section start page of the tape or one Z reduction of the fiscal
// memory. Not stored anywhere; held only in the module-wide lists.
struct RepairRecord {
  u32 coo = 0;
  EcfTime time = EcfTime(0);
  u8 kind = 0;      // section kind from the page header; 1 for a Z reduction
  u32 paired = 1;   // Z list: 0 when the walk found no section for it

  // COO and time equal (kind and flag are ignored).
  bool Matches(const RepairRecord& other) const { return coo == other.coo && time == other.time; }
};

// "No index" for the pairing start and the current Z index.
inline constexpr std::size_t kNoRepairIndex = static_cast<std::size_t>(-1);

// Empties both lists and unsets the pairing start and the current Z index.
void FreeRepairRecords();

// The lists as the last check left them.
const std::vector<RepairRecord>& RepairSectionList();
const std::vector<RepairRecord>& RepairZList();
// The first matching pair (Z index, section index); false when none.
bool RepairPairingStart(std::size_t* zIndex, std::size_t* sectionIndex);
// The Z record that the repaired copy expects next (kNoRepairIndex: none).
std::size_t RepairCurrentZIndex();
void SetRepairCurrentZIndex(std::size_t index);

// Appends to both lists from the dump at source (as they stand; free them
// first), then computes the pairing start and the paired flags. The section
// list gets one record per type-3 page in file order (flag 1); the Z list
// one per Z reduction read from the fiscal-memory part (slots 0 to 2,046 +
// GetMfExtraReducaoZSlots()), a reduction with the same COO as the last one
// listed replacing it. The fiscal memory is read from the bytes of source
// itself, never from the module-wide mapped dump. False when source cannot
// be read (the lists then stay as they were).
bool BuildRepairRecordLists(const char* source);
bool BuildRepairRecordLists(DumpSource& source);
// The Z record that the repaired copy expects next; null when none.
const RepairRecord* RepairCurrentZRecord();

// ---- Page helpers -----------------------------------------------------------

// Every one of the length bytes is value.
bool AllBytesAre(const u8* data, std::size_t length, u8 value);

// The CRC of bytes 0..253 stored low byte first in bytes 254..255.
void StorePageCrc(u8* page);
bool IsPageCrcGood(const u8* page);
// Bytes 248..255 all 0xFF.
bool IsPageOpen(const u8* page);
// Bad CRC and not open.
bool IsPageDamaged(const u8* page);

// The header of a section start page, and its inverse (bytes 1..10 only).
RepairRecord ReadSectionStartHeader(const u8* page);
void WriteSectionStartHeader(u8* page, u32 coo, EcfTime time, u8 kind);

// Tries each of the 2,048 single-bit flips of the page; when exactly one
// makes its CRC good, the page is corrected in place and the result is
// true. A page that is already good, or that no flip or more than one flip
// makes good, is left as it is and gives false.
bool FixSingleBitError(u8* page);

// Rebuilds a damaged page that FixSingleBitError could not correct, by its
// type, into out (room for two pages); returns the number of pages written
// to out (0: the page is left out). Type 127 reads the current Z record and,
// when it splits the page, advances the current Z index by one. Type 127
// without a current Z record gets a fresh CRC, like type 4.
u32 RebuildDamagedPage(const u8* page, u8 out[2][kMfdPageBytes]);

// ---- One read of the tape pages -----------------------------------------------

// A byte range [from, to) of a file.
struct ByteRange {
  u64 from;
  u64 to;
};


// What the pages of a dump hold for the check, found in one read of them: the
// cuts of the gap copy (FindZeroGaps), the section start headers in file
// order (the section list of BuildRepairRecordLists) and whether any page is
// damaged.
struct PageScan {
  std::vector<ByteRange> cuts;
  std::vector<RepairRecord> sections;
  bool damaged = false;
};
// False when source cannot be read.
bool ScanPages(DumpSource& source, PageScan* scan);
// BuildRepairRecordLists with the section list already read by ScanPages:
// only the fiscal-memory part is read.
bool BuildRepairRecordLists(DumpSource& source, const std::vector<RepairRecord>& sections);

// ---- Dump geometry and the gap copy ------------------------------------------

// The model name (up to 20 characters, trailing NULs removed) from the first
// bytes of a dump (head: its first `length` bytes; bytes beyond them read as
// erased), and the start of the detail-tape part for it.
std::string DumpModelName(const u8* head, std::size_t length);
u32 DumpDataOffset(const std::string& modelName);

// The ranges that the gap copy cuts out of source, in file order and
// disjoint (see the file head). False when source cannot be read.
bool FindZeroGaps(const char* source, std::vector<ByteRange>* cuts);
bool FindZeroGaps(DumpSource& source, std::vector<ByteRange>* cuts);

// Copies every byte of source outside the cuts (sorted, disjoint) to a new
// file target through SafeFileWriter; inputs are paths target must not
// name. 1 on success, -1 when a file cannot be read or written (target is
// then left as it was).
int CopyWithoutRange(const char* source, const char* target, const std::vector<ByteRange>& cuts,
                     const std::vector<std::string>& inputs);
int CopyWithoutRange(DumpSource& source, const char* target, const std::vector<ByteRange>& cuts,
                     const std::vector<std::string>& inputs);

enum class GapCopyResult : u8 { kNone, kWritten, kFailed };
// The gap copy of source to target (a target that names source is refused).
GapCopyResult RemoveZeroGaps(const char* source, const char* target);
GapCopyResult RemoveZeroGaps(DumpSource& source, const char* sourcePath, const char* target);
