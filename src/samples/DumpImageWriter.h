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
// Commands go in through AddCommand, which records them as the recording
// column of the command tables does (CParentLogger::RecordCommand on the
// writer's own logger, whose memory is the dump): each row's entry type,
// packages, the merging of text lines (0x43) in the memory's held command,
// the new section after 0x04, 0x05, 0xB7 and 0xC5. Finish writes the text
// lines still held.
//
// An entry that cannot be written makes the recording open a new section
// (the section's snapshot holds the state after the command, the command
// itself is lost); AddCommand then gives false, so that a builder can start
// again with a larger memory.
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

class CParentLogger;
class Logger;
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
  // Records one command (a row whose recording column writes nothing writes
  // nothing) and gives false when it could not be written whole. The state's
  // clock moves as the stream's does. The caller's record is not changed.
  bool AddCommand(const CommandRecord& record, EcfState* state);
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
  MfdSectionWriter& Writer();
  // The logger that records the commands.
  CParentLogger& Recorder();

 private:
  bool StartFirstSection(const CommandRecord& record, EcfState* state);
  void SealLastPage();

  std::unique_ptr<Logger> logger_;  // records through the command tables
  MfdMemory* memory_;               // the logger's memory: the dump
  u32 sections_ = 0;
  u32 lastSectionPage_ = 0;
  bool open_ = false;
  platform::SafeFileWriter output_;  // the temporary that becomes the dump at Finish
};
