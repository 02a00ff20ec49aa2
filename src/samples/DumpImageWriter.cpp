// Complete dump files from command lists (see mfd/DumpImageWriter.h).
#include "samples/DumpImageWriter.h"

#include <cstring>
#include <new>

#include "emulation/CommandTable.h"
#include "emulation/ParentLogger.h"
#include "state/EcfState.h"
#include "format/Checksums.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "mfd/MfdMemory.h"
#include "mfd/MfdSectionHeader.h"
#include "mfd/MfdSectionWriter.h"
#include "platform/SafeFile.h"

namespace {

constexpr u32 kIdentificationSize = 241;
constexpr u8 kIdentificationKind = 0x40;
constexpr u32 kMinimumPages = 9;  // six sector pages and the three checked pages
constexpr u8 kEsc = 0x1B;

// Text longer than the field is cut and shorter text is padded with blanks; no terminating zero is
// written.
void PutText(u8* at, const std::string& text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) at[i] = i < text.size() ? static_cast<u8>(text[i]) : ' ';
}

}  // namespace

std::vector<u8> MakeErasedMfImage(u32 imageSize) { return std::vector<u8>(imageSize, 0xFF); }

// Lays up to three identical records end to end, at bytes 0, 241 and 482. An image under 723 bytes
// gets only the copies that fit whole, possibly none.
std::vector<u8> MakeIdentificationImage(u32 imageSize, const DumpIdentity& identity, EcfTime time) {
  std::vector<u8> image = MakeErasedMfImage(imageSize);
  for (u32 copy = 0; copy < 3; ++copy) {
    const u32 offset = copy * kIdentificationSize;
    if (offset + kIdentificationSize > image.size()) break;
    u8 record[kIdentificationSize] = {};
    record[4] = kIdentificationKind;
    for (int i = 0; i < 4; ++i) record[5 + i] = static_cast<u8>(time.value >> (8 * i));
    PutText(record + 9, identity.serialNumber, 20);
    PutText(record + 29, identity.brand, 15);
    PutText(record + 44, identity.model, 20);
    PutText(record + 64, identity.ecfType, 7);
    // Computed on the plain record from byte 2, after all fields are set, and stored low byte
    // first. A reader must therefore undo the complement below before checking it. The unused
    // bytes from 71 on are zero here and so end up as 0xFF, like erased ones.
    const u16 crc = Crc16Kermit(record + 2, kIdentificationSize - 2);
    record[0] = static_cast<u8>(crc);
    record[1] = static_cast<u8>(crc >> 8);
    for (u32 i = 0; i < kIdentificationSize; ++i) image[offset + i] = static_cast<u8>(~record[i]);
  }
  return image;
}

std::vector<u8> MakeSectorRecord(const std::string& text) {
  std::vector<u8> record(kMfdSectorTextLength);
  PutText(record.data(), text, kMfdSectorTextLength);
  return record;
}

// memory_ points into the logger's own memory object, so it is valid only as long as logger_
// lives.
DumpImageWriter::DumpImageWriter() : logger_(new Logger()), memory_(&logger_->mfdMemory) {
  memory_->GetWorkingWriter();
  memory_->GetBackupWriter();
}

DumpImageWriter::~DumpImageWriter() {
  // A dump that was never finished is closed here without being committed.
  if (open_) memory_->Close();
}

u32 DumpImageWriter::WriterPage() const { return memory_->GetWriterPage(); }

MfdSectionWriter& DumpImageWriter::Writer() { return memory_->GetWorkingWriter(); }

CParentLogger& DumpImageWriter::Recorder() { return *logger_; }

// Builds the whole file in its erased form first, then reopens it through the detail-tape memory
// and writes the two sector records. Every failure after output_.Begin aborts the output, and
// open_ is true on return only if everything succeeded.
bool DumpImageWriter::Create(const std::string& path, const std::vector<u8>& mfImage, u32 pages,
                             const std::vector<u8>& serialRecord,
                             const std::vector<u8>& equipmentRecord, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (open_) {
    *error = "a dump is already being written";
    return false;
  }
  if (pages < kMinimumPages) {
    *error = "a dump needs at least 9 detail-tape pages";
    return false;
  }
  // The upper limit also keeps the casts to u8 below from cutting the sizes.
  if (serialRecord.empty() || serialRecord.size() > kMfdMaxSectorRecord || equipmentRecord.empty() ||
      equipmentRecord.size() > kMfdMaxSectorRecord) {
    *error = "sector records must hold 1 to 243 bytes";
    return false;
  }
  // Summed in 64 bits so that a total past 32 bits is caught here instead of wrapping.
  const u64 size = static_cast<u64>(mfImage.size()) + static_cast<u64>(pages) * kMfdPageBytes;
  if (size > 0xFFFFFFFFull) {
    *error = "dump too large";
    return false;
  }
  std::vector<u8> bytes(static_cast<std::size_t>(size), 0xFF);
  if (!mfImage.empty()) std::memcpy(bytes.data(), mfImage.data(), mfImage.size());
  if (!output_.Begin(path, {}, error) || !output_.Write(bytes.data(), bytes.size()) ||
      !output_.Complete(error)) {
    output_.Abort();
    return false;
  }

  // The image size and the path are process-wide settings and must be in place before CreateImage
  // opens the dump. The path is that of the temporary file, so the final name is untouched until
  // Finish commits.
  SetMfImageSize(static_cast<u32>(mfImage.size()));
  g_DumpPath = output_.TemporaryPath();
  g_DumpOpenReadOnly = 0;
  memory_->CreateImage(2);
  if (!memory_->IsOpen()) {
    *error = "the dump cannot be opened for writing";
    output_.Abort();
    return false;
  }
  open_ = true;
  if (memory_->WriteSerialSector(serialRecord.data(), static_cast<u8>(serialRecord.size())) != 0 ||
      memory_->WriteEquipmentSector(equipmentRecord.data(), static_cast<u8>(equipmentRecord.size())) != 0) {
    *error = "a sector copy could not be written";
    // The memory lets go of the file before the output is aborted.
    memory_->Close();
    open_ = false;
    output_.Abort();
    return false;
  }
  memory_->GetCommand() = CommandRecord();
  sections_ = 0;
  return true;
}

u32 DumpImageWriter::StartSection(EcfState* state, CommandRecord* record) {
  if (!open_ || state == nullptr) return kSectionWriteFailed;
  memory_->GetCommand() = CommandRecord();
  // Every start seals the page before it, so that no partly written page
  // stands in front of a written one.
  const u32 r = memory_->StartNewSection(state, record, 1);
  // The count and the last page change only on success, so after a failed start StartFirstSection
  // will try again.
  if (r == kSectionOk) {
    ++sections_;
    lastSectionPage_ = memory_->LastSectionPage();
  }
  return r;
}

// Opens the first section lazily, from the first command added, and does nothing once one exists.
// It works on a copy because StartSection takes a record it may change.
bool DumpImageWriter::StartFirstSection(const CommandRecord& record, EcfState* state) {
  if (sections_ != 0) return true;
  CommandRecord first = record;
  return StartSection(state, &first) == kSectionOk;
}

bool DumpImageWriter::AddCommand(const CommandRecord& record, EcfState* state) {
  if (!open_ || state == nullptr || !StartFirstSection(record, state)) return false;
  CommandRecord copy = record;
  copy.command[0] = kEsc;
  const i16 row = CommandTableRowOf(copy);
  // Read after the first section is open, so that section is not counted as one opened by this
  // command.
  const u32 before = memory_->SectionsOpened();
  if (!logger_->RecordCommand(&copy, state)) return false;
  // A new section that the row does not open stands for a command that
  // could not be written.
  const u32 opened = memory_->SectionsOpened() - before;
  const bool opensSection = row >= 0 && (g_CommandTable[row].recordInMfd == &CParentLogger::RecordAndStartSection ||
                                         g_CommandTable[row].recordInMfd == &CParentLogger::RecordReducaoZ);
  sections_ += opened;
  if (opened > 0) lastSectionPage_ = memory_->LastSectionPage();
  // A row that opens no section must leave the count unchanged, and one that does must raise it by
  // exactly one. If an ordinary command raises it by 1, the result is false, although sections_
  // already includes the new section.
  return opened == (opensSection ? 1u : 0u);
}

// Encodes straight through the working writer instead of the logger's RecordCommand, so the
// command table is not consulted. Trailing bytes are limited to 65,535 because their count is
// passed as a u16.
bool DumpImageWriter::AddPlainCommand(const CommandRecord& record, EcfState* state,
                                      const std::vector<u8>& trailing) {
  if (!open_ || state == nullptr || trailing.size() > 0xFFFF || !StartFirstSection(record, state)) return false;
  CommandRecord copy = record;
  copy.command[0] = kEsc;
  return Writer().EncodePlainCommand(&copy, state, static_cast<u16>(trailing.size()),
                                     trailing.empty() ? nullptr : trailing.data());
}

void DumpImageWriter::SealLastPage() {
  // The writer's page, when it is partly written, is sealed in the mapped
  // file as the page layer seals a page: unwritten units zeroed, bit 7 of
  // byte 0 cleared, CRC-16/KERMIT of bytes 0..253 in bytes 254..255.
  if (g_MfdData == nullptr) return;
  const MfdPageCursor& writer = memory_->GetWriterCursor();
  const u32 page = writer.GetPage();
  const u16 used = writer.GetUnitsUsed();
  // An unused page has nothing to seal, and a full one is left as it is.
  if (page < kMfdFirstDataPage || used == 0 || used >= kMfdUnitsPerPage) return;
  const u64 end = static_cast<u64>(page + 1) * kMfdPageBytes;
  // Pages reaching into the last 96 units of the memory are left alone.
  if (end > static_cast<u64>(memory_->GetCapacity() - 96u) * kFlashUnitBytes) return;
  u8* p = g_MfdData + static_cast<std::size_t>(page) * kMfdPageBytes;
  std::memset(p + used * kFlashUnitBytes, 0, kMfdPageBytes - used * kFlashUnitBytes);
  // Comes before the CRC, which covers byte 0: 0xC2 becomes 0x42 and is summed as such.
  p[0] = static_cast<u8>(p[0] & 0x7F);
  const u16 crc = Crc16Kermit(p, kMfdPageBytes - 2);
  p[254] = static_cast<u8>(crc);
  p[255] = static_cast<u8>(crc >> 8);
}

bool DumpImageWriter::Finish(EcfState* state) {
  if (!open_) return false;
  const u32 before = memory_->SectionsOpened();
  // A section opened while the held command is flushed counts as a failure, by the same reasoning
  // as in AddCommand.
  bool ok = logger_->FlushHeldCommand(state) && memory_->SectionsOpened() == before;
  // The call stands before "&& ok" so that it runs even after an earlier failure; the close below
  // is written the same way.
  ok = Writer().FlushPackage(&memory_->GetCommand(), state) && ok;
  // Has to follow both flushes, which may still fill units of the page, and precede the close,
  // which ends the mapping it writes to.
  SealLastPage();
  // The mapping is written back and closed here, checked, before the memory
  // lets go of it (it would close it without looking at the results).
  std::string error;
  ok = g_DumpFile.FlushAndClose(&error) && ok;
  memory_->Close();
  open_ = false;
  if (!ok) {
    output_.Abort();
    return false;
  }
  return output_.Commit(&error);
}
