// Dump identification and the two readings of the printer identity.
#include "reports/DumpIdentification.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "emulation/ModuleObjects.h"
#include "format/Checksums.h"
#include "format/DumpGeometry.h"
#include "format/DumpModels.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "platform/InputFile.h"
#include "platform/MappingFaults.h"
#include "reports/ExportContext.h"
#include "reports/LogFiles.h"
#include "reports/LoggerOpen.h"
#include "reports/WinLogger.h"

namespace {

constexpr u32 kCopySize = 241;
constexpr u32 kCopies = 3;
constexpr u32 kSerialOffset = 9;
constexpr u32 kOldSerialOffset = 22;
constexpr u32 kBrandOffset = 29;
constexpr u32 kModelOffset = 44;
constexpr u32 kLayoutOffset = 71;
constexpr u32 kPage = 256;
constexpr u32 kHeaderBlocksAfterImage = 1536;
constexpr int kIdentityUnread = 1;

// A file read with the erased form (0xFF) where the file has no bytes. Only
// a regular file is opened (a FIFO or a device is refused before it could
// block), and a failed read is told from the end of the file.
class DumpFile {
 public:
  explicit DumpFile(const char* path) {
    if (path != nullptr && *path != '\0') file_.Open(path, &error_);
  }
  bool IsOpen() const { return file_.IsOpen(); }
  // The path names nothing (as opposed to something that cannot be read).
  bool Missing() const { return !IsOpen() && error_ == ENOENT; }
  // Reads length bytes at offset; the bytes the file lacks are 0xFF. The
  // count actually read (0 after a read error, which Failed then tells).
  std::size_t ReadAt(u64 offset, u8* out, std::size_t length) {
    std::size_t got = 0;
    if (!file_.IsOpen() || !file_.Seek(offset) || !file_.ReadUpTo(out, length, &got)) got = 0;
    std::memset(out + got, 0xFF, length - got);
    return got;
  }
  bool Failed() const { return file_.Failed(); }

 private:
  platform::InputFile file_;
  int error_ = ENOENT;
};

void Complement(u8* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<u8>(~bytes[i]);
}

bool IsValidPage(const u8* page) {
  return Crc16Kermit(page, 254) == static_cast<u16>(page[254] | (page[255] << 8));
}

void CopyText(char* out, const char* text, std::size_t max) {
  const std::size_t n = strnlen(text, max);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

bool PassesLetterTest(const char* serial) {
  return serial[0] == 'T' || serial[0] == 'Z' || serial[1] == 'Q' || serial[1] == 'V';
}

}  // namespace

namespace {

// HasBlockHeader, telling a read error apart: 1 a block-header dump, 0 not
// one (or the file cannot be opened), -1 a read of the file failed.
int ReadBlockHeader(const char* dumpPath, char* serialOut) {
  DumpFile file(dumpPath);
  if (!file.IsOpen()) return 0;
  u8 block[kPage];
  if (file.ReadAt(0, block, kPage) != kPage) return file.Failed() ? -1 : 0;
  // Only the page at 1,280 decides; a file too short to hold it is not
  // block-structured.
  if (file.ReadAt(1280, block, kPage) != kPage) return file.Failed() ? -1 : 0;
  if (!IsValidPage(block)) return 0;
  if (serialOut != nullptr) {
    char s[20];
    for (int k = 1; k <= 7; ++k) s[k - 1] = static_cast<char>(block[k]);
    for (int k = 8; k <= 14; ++k) s[k - 1] = static_cast<char>((2 * block[k] + (block[k + 1] >> 7)) & 0xFF);
    s[14] = static_cast<char>((2 * block[15] + ((block[16] >> 6) & 1)) & 0xFF);
    for (int k = 16; k <= 20; ++k) s[k - 1] = static_cast<char>((4 * block[k] + (block[k + 1] >> 6)) & 0xFF);
    std::memcpy(serialOut, s, 20);
  }
  return 1;
}

}  // namespace

bool HasBlockHeader(const char* dumpPath, char* serialOut) { return ReadBlockHeader(dumpPath, serialOut) == 1; }

bool HasIdentificationRecord(const char* path) {
  DumpFile file(path);
  u8 text[20];
  for (u32 copy = 0; copy < kCopies && file.IsOpen(); ++copy) {
    bool readable = true;
    bool named = false;
    for (const u32 offset : {kSerialOffset, kModelOffset}) {
      if (file.ReadAt(static_cast<u64>(copy) * kCopySize + offset, text, sizeof text) != sizeof text) return false;
      Complement(text, sizeof text);
      for (const u8 c : text) readable = readable && c >= 0x20 && c < 0x7F;
      if (offset == kModelOffset) named = text[0] != ' ';
    }
    if (readable && named) return true;
  }
  return false;
}

int CountHeaderBlocksAfterImage(const char* path) {
  return CountValidHeaderBlocks(path, static_cast<u64>(GetMfImageSize()) + kHeaderBlocksAfterImage);
}

int CountValidHeaderBlocks(const char* path, u64 offset) {
  DumpFile file(path);
  if (!file.IsOpen()) return -1;
  int valid = 0;
  u8 block[kPage];
  for (u32 i = 0; i < 3; ++i) {
    if (file.ReadAt(offset + i * kPage, block, kPage) == kPage && IsValidPage(block)) ++valid;
  }
  // A read error is no missing block: the dump cannot be read.
  if (file.Failed()) return -1;
  return valid;
}

bool ExportContext::IdentifyDumpModel(const char* dumpPath) {
  std::memset(g_CurrentDumpModel, ' ', 20);
  g_CurrentDumpModel[20] = '\0';
  char model[20];
  std::memset(model, ' ', sizeof model);
  u8 layoutByte = 0xFF;
  bool readFailed = false;
  if (dumpPath != nullptr && *dumpPath != '\0') {
    DumpFile file(dumpPath);
    if (!file.IsOpen()) return false;
    u8 brand[14];
    u8 stored[20];
    for (u32 copy = 0; copy < kCopies; ++copy) {
      const u64 base = static_cast<u64>(copy) * kCopySize;
      file.ReadAt(base + kBrandOffset, brand, sizeof brand);
      file.ReadAt(base + kModelOffset, stored, sizeof stored);
      file.ReadAt(base + kLayoutOffset, &layoutByte, 1);
      Complement(brand, sizeof brand);
      if (std::memcmp(brand, "ZEV           ", 14) == 0 || std::memcmp(brand, "TAVIMARK      ", 14) == 0) break;
    }
    Complement(stored, sizeof stored);
    std::memcpy(model, stored, sizeof model);
    std::memcpy(g_CurrentDumpModel, model, 20);
    readFailed = file.Failed();
  }
  SetMfTailAreaOffset(0);
  SetMfExtraReducaoZSlots(0);
  SetMfImageSize(kDefaultMfImageSize);
  const int blockHeader = ReadBlockHeader(dumpPath, nullptr);
  readFailed = readFailed || blockHeader < 0;
  blockHeaderDump = blockHeader == 1 ? 1 : 0;
  if (blockHeaderDump != 0) {
    std::memcpy(g_CurrentDumpModel, kBlockHeaderModel, 20);
    SetMfImageSize(0);
    SetMfTailAreaOffset(kLargeMfTailAreaOffset);
    SetMfExtraReducaoZSlots(kLargeMfExtraReducaoZSlots);
  } else if (const DumpModelLayout* layout = FindLargeDumpModel(model, sizeof model)) {
    SetMfTailAreaOffset(layout->tailAreaOffset);
    if (layout->extraRule == ExtraZSlotRule::kAlways || (layoutByte & 1) != 0) {
      SetMfExtraReducaoZSlots(layout->extraReducaoZSlots);
    }
    SetMfImageSize(layout->imageSize);
  }
  return !readFailed;
}

int GetPrinterModelAndSerial(const char* path, char* model, char* serial) {
  char m[21];
  char s[21];
  std::memset(m, ' ', 20);
  std::memset(s, ' ', 20);
  m[20] = s[20] = '\0';
  const bool named = path != nullptr && *path != '\0';
  if (named) {
    // A file that cannot be read, or is too short to hold the fields of the
    // identification copy, has no identity to give: nothing is invented
    // and the outputs stay as they are.
    DumpFile file(path);
    if (!file.IsOpen()) return file.Missing() ? 0 : kIdentityUnread;
    u8 bytes[20];
    if (file.ReadAt(kSerialOffset, bytes, 20) != 20) return kIdentityUnread;
    Complement(bytes, 20);
    std::memcpy(s, bytes, 20);
    if (file.ReadAt(kModelOffset, bytes, 20) != 20) return kIdentityUnread;
    Complement(bytes, 20);
    std::memcpy(m, bytes, 20);
    for (int i = 19; i >= 1 && m[i] == ' '; --i) m[i] = '\0';
  }
  if (HasBlockHeader(path, s)) {
    if (model != nullptr) CopyText(model, "RQ-9600 LN KZ", 20);
    if (serial != nullptr) CopyText(serial, s, 20);
    return 0;
  }
  if (!PassesLetterTest(s) && named) {
    DumpFile file(path);
    if (!file.IsOpen()) return kIdentityUnread;
    u8 bytes[15];
    if (file.ReadAt(kOldSerialOffset, bytes, 15) != 15) return kIdentityUnread;
    Complement(bytes, 15);
    std::memset(s, 0, sizeof s);
    std::memcpy(s, bytes, 15);
    std::memset(m, ' ', 20);
  }
  if (!PassesLetterTest(s)) CopyText(m, "RQ-31 KZ VV", 20);
  if (model != nullptr) CopyText(model, m, 20);
  if (serial != nullptr) CopyText(serial, s, 20);
  return 0;
}

int GetPrinterInfoFromMfdFile(const char* path, char* model21, char* serial21) {
  if (path == nullptr || *path == '\0') return 1;
  StartWalkLog();  // this call's log from its first step, as the report driver's
  // The layout of the dump is known before any of it is read.
  platform::InputWatch watch;
  watch.Watch(path);
  g_ExportContext.IdentifyDumpModel(path);
  g_DumpPath = path;
  const int valid = CountHeaderBlocksAfterImage(path);
  if (valid < 0) return 1;
  if (valid < 2) {
    // Without valid header blocks the tape is replayed in its linear form;
    // a stream that cannot be read gives no identity to answer.
    const int walked = WalkLinearForm();
    if (walked != kLoggerOpened) return walked == 2 ? 2 : 1;
    if (!watch.Unchanged()) return 1;
    if (model21 != nullptr) std::memcpy(model21, g_CurrentDumpModel, 21);
    if (serial21 != nullptr) std::memcpy(serial21, g_CurrentSerialNumber, 21);
    return 0;
  }
  std::unique_ptr<CWinLogger> logger(new (std::nothrow) CWinLogger());
  if (!logger) return 1;
  logger->scannerImage = 1;
  const int opened = OpenLoggerMemory(*logger);
  if (opened != kLoggerOpened) return opened;
  logger->ProcessAll();
  logger->Close();
  logger.reset();
  ReleaseEmulationHead();
  // A tape that changed under the walk gives no identity.
  if (!watch.Unchanged()) return 1;
  if (model21 != nullptr) std::memcpy(model21, g_CurrentDumpModel, 21);
  if (serial21 != nullptr) std::memcpy(serial21, g_CurrentSerialNumber, 21);
  return 0;
}
