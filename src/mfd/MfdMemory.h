// The detail-tape memory as the rest of the library sees it.
//
// MfdMemory owns the flash view of the dump (a CFlashFile), a writer and a
// reader MfdPageCursor over it, the pointer to the section reader in use and
// one working CommandRecord. It adds the three-copy sectors that identify the
// memory, the memory status with its free-space thresholds, and thin entries
// to the cursor operations for the section layer and the loggers.
//
// Sectors. Two identification records live in three copies each at the front
// of the memory, each copy one record (mfd/MfdPageCursor.h packing) from
// unit 0 of a sealed page:
//
//   pages    type  record
//   0, 1, 2  0     serial number of the memory (20 bytes; "PDF-417" for an
//                  image made from barcode symbols)
//   3, 4, 5  1     equipment information (20 bytes)
//
// A sector reads when any one copy has the right page status (a valid seal,
// or the last written page) and yields a whole record.
//
// Status (GetStatus):
//   0  closed, or the flash view is not usable
//   1  serial-number sector unreadable
//   2  equipment sector unreadable
//   3  usable
//   4  usable, free units below capacity / 33
//   5  usable, free units below 8,192
//   6  usable, free units below 4,096
// (among 4, 5 and 6 the last that holds wins).
//
// Head. The first members, mode, driver and the two cursors (MfdMemoryHead),
// are what the report drivers copy from a logger's memory into the memory of
// the fiscal-memory emulation, so that both read the same open dump
// (CopyHeadFrom), and that a logger takes back after the emulation has moved
// the reader. The copy borrows the driver: it never closes or deletes it, and
// it must not be used after the owner's Close. Copying a head that reads
// through the memory's own view back into it keeps the view owned.
//
// Opening. Open maps the dump read-only. OpenWritable maps it for writing
// when g_DumpOpenReadOnly is 0 and keeps its contents; CreateImage does the
// same and then erases the detail-tape part (a fresh image).
#pragma once

#include <cstddef>
#include <type_traits>

#include "format/EcfTime.h"
#include "format/Types.h"
#include "format/CommandRecord.h"
#include "mfd/FlashFile.h"
#include "mfd/MfdPageCursor.h"
#include "mfd/MfdSectionWriter.h"

class MfdSectionReader;
struct EcfState;

// Step of the stepwise status check (0 at load).
extern u32 g_MfdStatusStep;

// MfdMemory::GetStatus results.
constexpr u32 kMfdStatusClosed = 0;
constexpr u32 kMfdStatusNoSerialSector = 1;
constexpr u32 kMfdStatusNoEquipmentSector = 2;
constexpr u32 kMfdStatusReady = 3;
constexpr u32 kMfdStatusLowSpace = 4;
constexpr u32 kMfdStatusVeryLowSpace = 5;
constexpr u32 kMfdStatusNearlyFull = 6;

// Pages of the two sectors, and the longest sector record (it must end before
// unit 31 of its page, so that it never runs into the next copy).
constexpr u32 kMfdSerialSectorPage = 0;
constexpr u32 kMfdEquipmentSectorPage = 3;
constexpr u32 kMfdSectorCopies = 3;
constexpr u8 kMfdMaxSectorRecord = 243;
constexpr u8 kMfdSectorTextLength = 20;

// Elements of MfdMemory::CollectPageStatistics.
enum MfdPageStatistic : u32 {
  kStatSerialGood = 0,  // serial pages: seal matches, or all 0xFF
  kStatSerialBad = 1,
  kStatSerialWritten = 2,
  kStatEquipmentGood = 3,  // equipment pages, likewise
  kStatEquipmentBad = 4,
  kStatEquipmentWritten = 5,
  kStatDataSealed = 6,  // data pages up to the end of the data
  kStatDataBadSeal = 7,
  kStatDataWritten = 8,
  kStatTailErased = 9,  // pages from the end of the data on
  kStatTailNotErased = 10,
  kStatTailPages = 11,
  kStatCapacity = 12,  // capacity in units
  kStatCount = 13,
};

struct MfdMemoryHead {
  u32 mode;              // open mode (kept for Reopen; the loggers use 2)
  CFlashDrv* driver;     // the flash view; null when closed
  MfdPageCursor writer;  // end of the written data
  MfdPageCursor reader;  // read position
};

static_assert(std::is_standard_layout_v<MfdMemoryHead>);
static_assert(std::is_trivially_copyable_v<MfdMemoryHead>);
static_assert(offsetof(MfdMemoryHead, mode) == 0);
static_assert(offsetof(MfdMemoryHead, driver) == sizeof(void*));
static_assert(offsetof(MfdMemoryHead, writer) == 2 * sizeof(void*));
static_assert(offsetof(MfdMemoryHead, reader) == 2 * sizeof(void*) + sizeof(MfdPageCursor));
// 560 bytes with 4-byte pointers, as the drivers copy it; 576 with 8-byte
// pointers (the driver pointer and each cursor's driver pointer grow).
static_assert(sizeof(MfdMemoryHead) == (sizeof(void*) == 4 ? 560 : 576));

class MfdMemory {
 public:
  MfdMemory();
  ~MfdMemory();
  MfdMemory(const MfdMemory&) = delete;
  MfdMemory& operator=(const MfdMemory&) = delete;

  // Opening and closing. Each returns GetStatus(false), 0 when the view
  // cannot be made. An open memory is closed first.
  u32 Open(u32 mode);
  u32 OpenWritable(u32 mode);
  u32 CreateImage(u32 mode);
  void Close();
  // Closes and opens again with the stored mode and access; 0 when closed.
  u32 Reopen();
  // Puts the reader cursor on another driver.
  u32 AttachReader(CFlashDrv* driver);
  // Takes over the head of other (mode, driver, cursors); see the file head.
  void CopyHeadFrom(const MfdMemory& other);
  bool IsOpen() const { return head_.driver != nullptr; }
  bool OwnsDriver() const { return ownedFile_ != nullptr; }
  const MfdMemoryHead& GetHead() const { return head_; }

  // Status and space.
  u32 GetStatus(bool stepwise);
  u32 GetFreeUnits() const;
  u32 GetReaderUnitsLeft() const;
  u32 GetCapacity() const;

  // Sectors. The writers return a bitmask of the copies that failed (bit i:
  // copy i), 0 when all three were written; the readers fill buffer from the
  // first good copy.
  u8 WriteSerialSector(const u8* record, u8 length);
  u8 WriteEquipmentSector(const u8* record, u8 length);
  bool ReadSerialSector(u8* buffer, u8 length);
  bool ReadEquipmentSector(u8* buffer, u8 length);
  bool GetSerialNumber(u8* buffer, u8 length = kMfdSectorTextLength);
  bool GetEquipmentInfo(u8* buffer, u8 length = kMfdSectorTextLength);

  // Reader-cursor entries.
  u32 FindNextSection(MfdCancelCallback callback, u8* flag);
  u32 FindPreviousSection(MfdCancelCallback callback, u8* flag);
  u32 SeekSection(u32 page, MfdCancelCallback callback, u8* flag);
  u32 AdvanceReader();
  u32 ReadRecord(u8* data, u16 length, u16* read);
  bool SkipUnits(i32 units);
  u32 PeekReaderPageStatus(u32 page);
  bool SelectReaderPage(u32 page);
  u32 GetReaderPage() const { return head_.reader.GetPage(); }
  // Reader page x 256 + unit index x 8.
  u32 GetReaderByteAddress() const;

  // Writer-cursor entries.
  u32 WriteRecord(const u8* data, u16 length, u16* written);
  u32 GetWriterPage() const { return head_.writer.GetPage(); }
  u32 GetWriterAddress() const { return head_.writer.GetByteAddress(); }
  // Opens a section page and writes its first record; counter is not used.
  bool WriteSectionStart(const u8* data, u16 length, u16* written, u8 closePrevious, u32 counter);
  // Section pages opened since the memory was opened, and the last one.
  u32 SectionsOpened() const { return sectionsOpened_; }
  u32 LastSectionPage() const { return lastSectionPage_; }

  // Reads a record back from a byte address that GetWriterAddress gave
  // before it was written: 2 when the reader cannot be moved there, else the
  // result of ReadRecord.
  u32 ReadBack(u8* buffer, u32 byteAddress, u16 length, u16* read);

  // Diagnostics.
  void GetSectionExtent(bool fromWriter, u32* size, u32* start);
  void CollectPageStatistics(u32 statistics[kStatCount]);

  // Belong to the section layer and are defined with it (section reader and
  // snapshot restore); nothing calls them before then.
  u32 ReadNextCommand(CommandRecord* record);
  u32 RestoreSnapshot(EcfState* state);

  // Sections (mfd/MfdSectionHeader.h): the header at the reader position,
  // the searches by counter and by date (the finds search up to the
  // writer's page without a cancel callback), and a new section opened in
  // the working writer, which is then copied over the backup writer.
  u32 ReadSectionHeader(u32* coo, EcfTime* time, u8* user);
  bool FindSectionByNumber(u32 coo, u8 user);
  bool FindSectionByDate(EcfTime date);
  bool SearchSectionByNumber(u32 coo, u8 user, MfdCancelCallback callback, u8* flag, u32 highestPage);
  bool SearchSectionByDate(EcfTime date, MfdCancelCallback callback, u8* flag, u32 highestPage);
  u32 StartNewSection(EcfState* state, CommandRecord* record, u8 closePrevious);
  // The two section writers, linked to this memory.
  MfdSectionWriter& GetWorkingWriter();
  MfdSectionWriter& GetBackupWriter();
  // Repairs the two section writers from each other by their check words:
  // the intact one is copied over the other (and g_SectionBackup marked).
  // When neither passes, the first halves of their coders are exchanged and
  // the one that then passes (the backup first) is copied over the other.
  // True when the working writer passes its check afterwards.
  bool RecoverWriters();

  void SetSectionReader(MfdSectionReader* reader) { sectionReader_ = reader; }
  MfdSectionReader* GetSectionReader() const { return sectionReader_; }
  CommandRecord& GetCommand() { return command_; }
  EcfTime GetSectionTime() const { return sectionTime_; }
  void SetSectionTime(EcfTime time) { sectionTime_ = time; }

  const MfdPageCursor& GetWriterCursor() const { return head_.writer; }
  const MfdPageCursor& GetReaderCursor() const { return head_.reader; }
  // Puts the reader back where GetReaderCursor found it (on the same open
  // memory): a search that stopped there goes on as if it had never left.
  void SetReaderCursor(const MfdPageCursor& cursor) { head_.reader = cursor; }

 private:
  u32 OpenView(u32 mode, FlashAccess access, bool erase);
  u8 WriteSector(u32 firstPage, u8 type, const u8* record, u8 length);
  bool ReadSector(u32 firstPage, u8 type, u8* buffer, u8 length);
  u32 FreeSpaceStatus() const;

  MfdMemoryHead head_;
  MfdSectionWriter workingWriter_;  // encodes replayed commands into sections
  MfdSectionWriter backupWriter_;   // copy of the working writer, refreshed after each recording
  MfdSectionReader* sectionReader_ = nullptr;  // not owned; set by the walk
  CommandRecord command_;                      // working record
  EcfTime sectionTime_{0};                     // time of the first section
  CFlashFile* ownedFile_ = nullptr;            // the view this memory made (null for a copied head)
  FlashAccess access_ = FlashAccess::ReadOnly;  // how it was opened, for Reopen
  u32 sectionsOpened_ = 0;                     // WriteSectionStart calls that opened a page
  u32 lastSectionPage_ = 0;                    // the page the last of them opened
};
