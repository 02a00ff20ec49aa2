// DumpImageWriter: makes a complete dump file from a list of commands, with
// the library's own writers. Fixture and sample builders use it.
//
// The file it makes:
//
//   file offset                        content
//   0 .. image size - 1                the fiscal-memory image, as the caller
//                                      gives it (stored, complemented form),
//                                      or all erased (stored 0xFF) with or
//                                      without the three identification
//                                      copies (MakeIdentificationImage)
//   image size + 0 .. + 767            serial-number sector, pages 0..2
//   image size + 768 .. + 1,535        equipment sector, pages 3..5
//   image size + 1,536 ..              sections from page 6: header, state
//                                      snapshot, command stream; the pages
//                                      are sealed, the last one too (Finish)
//   to image size + 256 x pages        erased pages
//
// The report drivers take a dump for a detail-tape dump with sections when
// at least two of the three pages at image size + 1,536 (pages 6, 7, 8)
// carry a valid seal: a dump needs data on three pages, or two sealed ones,
// for that.
//
// Commands go in through AddCommand, which chooses the entry for each
// command as the recording of replayed commands does:
//
//   rows                                      entry
//   0x01 0x07 0x11 0x1F 0x20 0x24 0x26 0x28   type 1 in a package (opened
//   0x3C 0x3D 0x47 0x48 0x49 0x4E 0x52 0x54   when none is pending)
//   0x5A 0x5D 0x65 0x67..0x6E 0x72 0x74 0x75
//   0x76 0x7B '>'9 '>'; '>'< '>'= '>'> '>'F
//   0xB9 0xC0 0xC3
//   0x00 0x12 0x25 0x4D 0x53 0x79 '>'? '>'@   type 2 in a package
//   '>'S '>'V 0xB3 0xB4 0xBB 0xC4
//   0x03 0x15                                 type 3 (1 without a document
//                                             time), then the package ends
//   0x06 0x19 0x3F 0x4A 0x51 0x55 0x5B 0x5C   type 4 (2 without a document
//   0xB5 0xB6 0xB8 0xC1, 0x08 (not 'R'/'r')   time), then the package ends
//   0x0E                                      type 3 and the package ends
//                                             when one is pending and a
//                                             receipt is open, else type 4
//   0xB0 / 0xB1                               type 0 / type 6
//   0x14 0x22 0x43 0xB2                       type 5 (0x14 opens a package,
//                                             0x22 ends it)
//   0x04 0x05 0xB7 0xC5                       type 4 (32-bit second delta),
//                                             the package ends, a new section
//   0xC2                                      type 7 and the header text
//   anything else (0x02 and 0x08 'R' too)     nothing
//
// Text lines (0x43) are held and merged as the recording does: lines are
// joined while the held command stays below 1,024 bytes; 0x15 writes the
// held lines first; 0x14, 0x53 and 0xB3 drop them; Finish writes them.
//
// An entry that cannot be written makes the writer open a new section (the
// section's snapshot holds the state after the command, the command itself
// is lost), as the recording does.
//
// The writer works on g_DumpPath, g_DumpOpenReadOnly and the module's
// fiscal-memory image size, and maps the file through g_DumpFile while it is
// open: one writer at a time, and nothing else may map a dump meanwhile.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "format/EcfTime.h"
#include "format/Types.h"
#include "format/CommandRecord.h"
#include "platform/SafeFile.h"

class MfdMemory;
class MfdSectionWriter;
struct EcfState;

struct DumpIdentity {
  std::string serialNumber = "TV000000000000000001";  // 20 characters, blank-padded
  std::string brand = "TAVIMARK";                     // 14 characters used by the identification
  std::string model = "TV-1000 FI";                   // 20
  std::string ecfType = "ECF-IF";                     // 7
};

// An erased fiscal-memory image of imageSize bytes (every stored byte
// 0xFF); with an identity, the three identification copies (kind 0x40,
// CRC-16 sealed, stored complemented) at offsets 0, 241 and 482.
std::vector<u8> MakeErasedMfImage(u32 imageSize);
std::vector<u8> MakeIdentificationImage(u32 imageSize, const DumpIdentity& identity,
                                        EcfTime time = EcfTime(0u));

// The 20-byte sector records: the text blank-padded (cut) to 20 bytes.
std::vector<u8> MakeSectorRecord(const std::string& text);

// How a command goes into the stream (the table above).
enum class DumpEntryKind : u8 {
  Nothing,
  Package,          // type 1, opens a package
  PackageTimed,     // type 2, opens a package
  Closing,          // type 3, ends the package
  ClosingTwoTimes,  // type 4, ends the package
  ReceiptCancel,    // 0x0E
  ItemSale,         // type 0
  Amounts,          // type 6
  Dictionary,       // type 5
  StartSection,     // type 4 long, ends the package, new section
  HeaderText,       // type 7
};
DumpEntryKind ClassifyDumpCommand(const CommandRecord& record);

class DumpImageWriter {
 public:
  DumpImageWriter();
  ~DumpImageWriter();
  DumpImageWriter(const DumpImageWriter&) = delete;
  DumpImageWriter& operator=(const DumpImageWriter&) = delete;

  // Writes the file (the image, then `pages` erased pages of 256 bytes),
  // sets the module's image size to mfImage.size(), opens it writable and
  // writes the two sectors. False (with *error) when the file cannot be
  // written or opened, or a sector copy fails; pages must be at least 9.
  // The dump is built in a temporary file beside path and takes its name
  // only when Finish succeeds: until then an older file of that name stays
  // as it was, and a writer that fails or is dropped leaves nothing.
  bool Create(const std::string& path, const std::vector<u8>& mfImage, u32 pages,
              const std::vector<u8>& serialRecord, const std::vector<u8>& equipmentRecord,
              std::string* error);

  // Opens a section: header from the state (COO, user) and the record's
  // time, snapshot of the state. 0 written, 1 a write failed, 5 out of
  // memory.
  u32 StartSection(EcfState* state, CommandRecord* record);
  // Adds one command as the table says (kind Nothing writes nothing) and
  // gives false when it could not be written. The state's clock moves as
  // the stream's does. The caller's record is not changed.
  bool AddCommand(const CommandRecord& record, EcfState* state);
  bool AddCommandAs(const CommandRecord& record, EcfState* state, DumpEntryKind kind);
  // A type-7 command followed by its trailing block.
  bool AddPlainCommand(const CommandRecord& record, EcfState* state, const std::vector<u8>& trailing);

  // Writes the held text lines and the open package, seals the last page,
  // writes the mapping back (checking the write-back, the unmap and the
  // close) and puts the dump at its name. False when something could not be
  // written; the dump then does not appear.
  bool Finish(EcfState* state);

  // Sections opened so far, the page on which the last one starts, and the
  // writer's page.
  u32 SectionCount() const { return sections_; }
  u32 LastSectionPage() const { return lastSectionPage_; }
  u32 WriterPage() const;
  MfdMemory& Memory() { return *memory_; }
  MfdSectionWriter& Writer() { return *working_; }

 private:
  bool WriteHeld(EcfState* state);
  bool Record(CommandRecord* record, EcfState* state, DumpEntryKind kind);
  bool NewSectionAfter(CommandRecord* record, EcfState* state);
  void SealLastPage();

  std::unique_ptr<MfdMemory> memory_;
  std::unique_ptr<MfdSectionWriter> working_;
  std::unique_ptr<MfdSectionWriter> backup_;
  CommandRecord held_;  // merged 0x43 lines; length 0 = none
  u32 sections_ = 0;
  u32 lastSectionPage_ = 0;
  bool open_ = false;
  platform::SafeFileWriter output_;  // the temporary that becomes the dump at Finish
};
