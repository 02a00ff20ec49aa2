// Complete dump files from command lists (see mfd/DumpImageWriter.h).
#include "samples/DumpImageWriter.h"

#include <cstring>
#include <new>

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

void PutText(u8* at, const std::string& text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) at[i] = i < text.size() ? static_cast<u8>(text[i]) : ' ';
}

u16 RowOf(const CommandRecord& record) {
  const u8 code = record.command[1];
  if (code == '>') return static_cast<u16>(record.command[2] + 80);
  return code;
}

bool IsIn(u16 row, std::initializer_list<u16> rows) {
  for (u16 r : rows) {
    if (r == row) return true;
  }
  return false;
}

constexpr u16 Ext(char c) { return static_cast<u16>(static_cast<u8>(c) + 80); }

}  // namespace

std::vector<u8> MakeErasedMfImage(u32 imageSize) { return std::vector<u8>(imageSize, 0xFF); }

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

DumpEntryKind ClassifyDumpCommand(const CommandRecord& record) {
  const u16 row = RowOf(record);
  if (IsIn(row, {0x01, 0x07, 0x11, 0x1F, 0x20, 0x24, 0x26, 0x28, 0x3C, 0x3D, 0x47, 0x48, 0x49, 0x4E,
                 0x52, 0x54, 0x5A, 0x5D, 0x65, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x72,
                 0x74, 0x75, 0x76, 0x7B, Ext('9'), Ext(';'), Ext('<'), Ext('='), Ext('>'), Ext('F'),
                 0xB9, 0xC0, 0xC3})) {
    return DumpEntryKind::Package;
  }
  if (IsIn(row, {0x00, 0x12, 0x25, 0x4D, 0x53, 0x79, Ext('?'), Ext('@'), Ext('S'), Ext('V'), 0xB3,
                 0xB4, 0xBB, 0xC4})) {
    return DumpEntryKind::PackageTimed;
  }
  if (IsIn(row, {0x03, 0x15})) return DumpEntryKind::Closing;
  if (IsIn(row, {0x06, 0x19, 0x3F, 0x4A, 0x51, 0x55, 0x5B, 0x5C, 0xB5, 0xB6, 0xB8, 0xC1})) {
    return DumpEntryKind::ClosingTwoTimes;
  }
  if (row == 0x08) {
    const u8 kind = record.command[2];
    return (kind == 'R' || kind == 'r') ? DumpEntryKind::Nothing : DumpEntryKind::ClosingTwoTimes;
  }
  if (row == 0x0E) return DumpEntryKind::ReceiptCancel;
  if (row == 0xB0) return DumpEntryKind::ItemSale;
  if (row == 0xB1) return DumpEntryKind::Amounts;
  if (IsIn(row, {0x14, 0x22, 0x43, 0xB2})) return DumpEntryKind::Dictionary;
  if (IsIn(row, {0x04, 0x05, 0xB7, 0xC5})) return DumpEntryKind::StartSection;
  if (row == 0xC2) return DumpEntryKind::HeaderText;
  return DumpEntryKind::Nothing;
}

DumpImageWriter::DumpImageWriter()
    : memory_(new MfdMemory()), working_(new MfdSectionWriter()), backup_(new MfdSectionWriter()) {
  working_->SetMemory(memory_.get());
  backup_->SetMemory(memory_.get());
}

DumpImageWriter::~DumpImageWriter() {
  if (open_) memory_->Close();
}

u32 DumpImageWriter::WriterPage() const { return memory_->GetWriterPage(); }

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
  if (serialRecord.empty() || serialRecord.size() > kMfdMaxSectorRecord || equipmentRecord.empty() ||
      equipmentRecord.size() > kMfdMaxSectorRecord) {
    *error = "sector records must hold 1 to 243 bytes";
    return false;
  }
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
    memory_->Close();
    open_ = false;
    output_.Abort();
    return false;
  }
  held_ = CommandRecord();
  sections_ = 0;
  return true;
}

u32 DumpImageWriter::StartSection(EcfState* state, CommandRecord* record) {
  if (!open_ || state == nullptr) return kSectionWriteFailed;
  held_ = CommandRecord();
  // Every start seals the page before it, so that no partly written page
  // stands in front of a written one.
  // The section page: the writer's page when nothing of it is written yet,
  // else the one after it.
  const MfdPageCursor& cursor = memory_->GetWriterCursor();
  const u32 page = cursor.GetPage() + (cursor.GetUnitsUsed() == 0 ? 0 : 1);
  const u32 r = StartMfdSection(*memory_, *working_, *backup_, state, record, 1);
  if (r == kSectionOk) {
    ++sections_;
    lastSectionPage_ = page;
  }
  return r;
}

bool DumpImageWriter::NewSectionAfter(CommandRecord* record, EcfState* state) {
  for (int attempt = 0; attempt < 6; ++attempt) {
    if (StartSection(state, record) != kSectionWriteFailed) return true;
  }
  return false;
}

bool DumpImageWriter::Record(CommandRecord* record, EcfState* state, DumpEntryKind kind) {
  MfdSectionWriter& w = *working_;
  switch (kind) {
    case DumpEntryKind::Nothing:
      return true;
    case DumpEntryKind::Package:
      if (!w.IsPackageOpen()) w.StartPackage();
      return w.EncodeDatedCommand(record, state);
    case DumpEntryKind::PackageTimed:
      if (!w.IsPackageOpen()) w.StartPackage();
      return w.EncodeDeltaCommand(record, state);
    case DumpEntryKind::Closing:
      return w.EncodeEndTimeCommand(record, state) && w.FlushPackage(record, state);
    case DumpEntryKind::ClosingTwoTimes:
      return w.EncodeSpanCommand(record, state) && w.FlushPackage(record, state);
    case DumpEntryKind::ReceiptCancel:
      if (w.IsPackageOpen() && state != nullptr && state->fiscalReceiptOpen) {
        return w.EncodeEndTimeCommand(record, state) && w.FlushPackage(record, state);
      }
      return w.EncodeSpanCommand(record, state);
    case DumpEntryKind::ItemSale:
      return w.EncodeTextBlock(record, state);
    case DumpEntryKind::Amounts:
      return w.EncodeNumericCommand(record, state);
    case DumpEntryKind::Dictionary:
      return w.EncodeDictionaryCommand(record, state);
    case DumpEntryKind::StartSection:
      if (!w.EncodeSpanCommandLong(record, state) || !w.FlushPackage(record, state)) return false;
      return NewSectionAfter(record, state);
    case DumpEntryKind::HeaderText:
      return w.EncodePlainCommand(record, state, 0, nullptr);
  }
  return false;
}

bool DumpImageWriter::WriteHeld(EcfState* state) {
  if (held_.length == 0) return true;
  CommandRecord text = held_;
  held_ = CommandRecord();
  if (Record(&text, state, DumpEntryKind::Dictionary)) return true;
  NewSectionAfter(&text, state);
  return false;
}

bool DumpImageWriter::AddCommandAs(const CommandRecord& record, EcfState* state, DumpEntryKind kind) {
  if (!open_ || state == nullptr) return false;
  if (sections_ == 0) {
    CommandRecord first = record;
    if (StartSection(state, &first) != kSectionOk) return false;
  }
  CommandRecord copy = record;
  copy.command[0] = kEsc;
  const u16 row = RowOf(copy);
  if (row == 0x14 || row == 0x53 || row == 0xB3) held_ = CommandRecord();
  if (row == 0x15 && !WriteHeld(state)) return false;
  if (row == 0x43 && kind == DumpEntryKind::Dictionary) {
    const u32 h = held_.length;
    const u32 l = copy.length > CommandRecord::kCommandCapacity ? CommandRecord::kCommandCapacity : copy.length;
    if (l < 2) return true;
    if (h + l - 2 < CommandRecord::kCommandCapacity) {
      if (h == 0) {
        held_ = copy;
      } else {
        std::memcpy(held_.command + h, copy.command + 2, l - 2);
        held_.length = static_cast<u16>(h + l - 2);
      }
      return true;
    }
    if (!WriteHeld(state)) return false;
    held_ = copy;
    return true;
  }
  if (Record(&copy, state, kind)) return true;
  // A command that cannot be written ends the section; the next one holds
  // the state after it.
  NewSectionAfter(&copy, state);
  return false;
}

bool DumpImageWriter::AddCommand(const CommandRecord& record, EcfState* state) {
  return AddCommandAs(record, state, ClassifyDumpCommand(record));
}

bool DumpImageWriter::AddPlainCommand(const CommandRecord& record, EcfState* state,
                                      const std::vector<u8>& trailing) {
  if (!open_ || state == nullptr || trailing.size() > 0xFFFF) return false;
  if (sections_ == 0) {
    CommandRecord first = record;
    if (StartSection(state, &first) != kSectionOk) return false;
  }
  CommandRecord copy = record;
  copy.command[0] = kEsc;
  return working_->EncodePlainCommand(&copy, state, static_cast<u16>(trailing.size()),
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
  if (page < kMfdFirstDataPage || used == 0 || used >= kMfdUnitsPerPage) return;
  const u64 end = static_cast<u64>(page + 1) * kMfdPageBytes;
  if (end > static_cast<u64>(memory_->GetCapacity() - 96u) * kFlashUnitBytes) return;
  u8* p = g_MfdData + static_cast<std::size_t>(page) * kMfdPageBytes;
  std::memset(p + used * kFlashUnitBytes, 0, kMfdPageBytes - used * kFlashUnitBytes);
  p[0] = static_cast<u8>(p[0] & 0x7F);
  const u16 crc = Crc16Kermit(p, kMfdPageBytes - 2);
  p[254] = static_cast<u8>(crc);
  p[255] = static_cast<u8>(crc >> 8);
}

bool DumpImageWriter::Finish(EcfState* state) {
  if (!open_) return false;
  bool ok = WriteHeld(state);
  ok = working_->FlushPackage(&held_, state) && ok;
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
