// The download registry "sorvak.bin" (DownloadRegistry.h).
#include "link/DownloadRegistry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "format/Checksums.h"
#include "link/MfdBlock.h"
#include "platform/PosixFile.h"
#include "platform/SafeFile.h"
#include "platform/Settings.h"

namespace {

// Header plus checksum are 36 bytes, so the largest registry, with 4,095 records of 16 bytes, is
// 65,556 bytes.
constexpr u32 kFixedBytes = sizeof(DownloadRegistryHeader) + sizeof(DownloadRegistryChecksum);
constexpr u32 kMaxFileBytes = kFixedBytes + 16 * kRegistryMaxRecords;

std::string TimeText(u32 t) {
  char text[PackedDateTime::kTextSize];
  return PackedDateTime(EcfTime(t)).Format(text);
}

}  // namespace

// -------------------------------------------------------------- the records

void DownloadRegistryRecord::Set(u32 a, u32 c, EcfTime t, u32 u) {
  // Keeps the packed time as its raw value, because Update recognises a section header by
  // comparing that number.
  address = a;
  coo = c;
  dateTime = t.value;
  user = u;
}

void DownloadRegistryRecord::Clear() { std::memset(this, 0, sizeof *this); }

std::string DownloadRegistryRecord::FormatDateTime() const { return TimeText(dateTime); }

// The counter is printed as a signed number, zero-filled to six places: 123 gives "000123" and
// 0xFFFFFFFF gives "-00001". Longer numbers are not cut.
std::string DownloadRegistryRecord::FormatCoo() const {
  char text[16];
  std::snprintf(text, sizeof text, "%06ld", static_cast<long>(static_cast<i32>(coo)));
  return text;
}

std::string DownloadRegistryRecord::FormatAddress() const {
  char text[16];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(address));
  return text;
}

// Clears the whole field first, so that a null serial leaves it empty and no old characters stay
// behind a shorter one. These bytes go into the header CRC as they are. Copying one character less
// than the field holds keeps a zero at its end.
void DownloadRegistryHeader::SetSerialNumber(const char* serial) {
  std::memset(serialNumber, 0, sizeof serialNumber);
  std::memset(zero, 0, sizeof zero);
  if (serial != nullptr) std::strncpy(serialNumber, serial, sizeof serialNumber - 1);
}

// The header may come straight from a file, where the field need not end in a zero, so the length
// is bounded by the field.
std::string DownloadRegistryHeader::SerialNumber() const {
  return std::string(serialNumber, strnlen(serialNumber, sizeof serialNumber));
}

std::string DownloadRegistryHeader::FormatCreationTime() const { return TimeText(creationTime); }
std::string DownloadRegistryHeader::FormatUpdateTime() const { return TimeText(updateTime); }

EcfTime GetCurrentPackedTime(EcfTime* out) {
  const EcfTime now(PackedDateTime::Now());
  if (out != nullptr) *out = now;
  return now;
}

// Both CRCs run over the bytes as they lie in memory, which are also the bytes WriteFile puts in
// the file. An empty list has 0 as its CRC, without a call on its data.
DownloadRegistryChecksum ComputeRegistryChecksum(const DownloadRegistryHeader& header,
                                                 const std::vector<DownloadRegistryRecord>& records) {
  DownloadRegistryChecksum c{};
  c.headerCrc = Crc16Kermit(&header, sizeof header);
  c.recordsCrc = records.empty() ? 0 : Crc16Kermit(records.data(), static_cast<u32>(records.size() * 16));
  return c;
}

// ------------------------------------------------------------ the registry

CDownloadRegistry::CDownloadRegistry()
    : CDownloadRegistry(platform::DataDir() + "/" + kDownloadRegistryName) {}

CDownloadRegistry::CDownloadRegistry(std::string path) : path_(std::move(path)) {}

// Only tries to open the file: one that cannot be opened for reading counts as missing, and the
// content is not looked at.
BOOL CDownloadRegistry::Exists() const {
  std::ifstream in(path_, std::ios::binary);
  return in.is_open() ? TRUE : FALSE;
}

bool CDownloadRegistry::Parts::ChecksumsMatch() const {
  const DownloadRegistryChecksum computed = ComputeRegistryChecksum(header, records);
  return checksum.Matches(computed.headerCrc, computed.recordsCrc);
}

// Checks the size and splits the bytes into header, records and checksum; comparing the CRCs is
// left to the callers. badContent tells a file that cannot be a registry from one that could not
// be read, and Load deletes only the former. On failure parts is untouched and error_ holds the
// reason.
bool CDownloadRegistry::ReadFile(Parts* parts, bool* badContent) {
  *badContent = false;
  std::string bytes;
  int error = 0;
  // One byte more than the largest registry, so that a longer file shows.
  if (!platform::ReadWholeFile(path_, bytes, kMaxFileBytes + 1, &error)) {
    error_ = "cannot read " + path_ + ": " + platform::ErrorText(error);
    // A file too large to be a registry is bad content, not a read failure.
    *badContent = platform::FileExists(path_) && error == EFBIG;
    return false;
  }
  const std::size_t size = bytes.size();
  // The lower limit has to be tested first, since the unsigned subtraction would wrap for a
  // shorter file. A file of 68 bytes passes with (68 - 36) / 16 = 2 records; one of 70 is refused.
  if (size < kFixedBytes || size > kMaxFileBytes || (size - kFixedBytes) % 16 != 0) {
    error_ = path_ + ": size " + std::to_string(size) + " is not 36 + 16 x N";
    *badContent = true;
    return false;
  }
  const std::size_t n = (size - kFixedBytes) / 16;
  const char* p = bytes.data();
  std::memcpy(&parts->header, p, sizeof parts->header);
  parts->records.resize(n);
  if (n != 0) std::memcpy(parts->records.data(), p + sizeof parts->header, n * 16);
  std::memcpy(&parts->checksum, p + sizeof parts->header + n * 16, sizeof parts->checksum);
  return true;
}

// Writes header, records and checksum in the order in which ReadFile takes them apart, with the
// CRCs computed afresh. The caller must therefore have checked records that came from a file. The
// members holding the loaded registry are not changed.
bool CDownloadRegistry::WriteFile(const DownloadRegistryHeader& header,
                                  const std::vector<DownloadRegistryRecord>& records) {
  if (records.size() > kRegistryMaxRecords) {
    error_ = "more than 4,095 records";
    return false;
  }
  const DownloadRegistryChecksum checksum = ComputeRegistryChecksum(header, records);
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  if (!records.empty()) bytes.append(reinterpret_cast<const char*>(records.data()), records.size() * 16);
  bytes.append(reinterpret_cast<const char*>(&checksum), sizeof checksum);
  platform::MakeDirectories(platform::DirectoryOf(path_));
  return platform::WriteFileSafely(path_, bytes.data(), bytes.size(), {}, &error_);
}

// A file that is already gone counts as deleted. A failure is appended to error_, so the reason
// for deleting, which the caller has set before, stays in front.
void CDownloadRegistry::Delete() {
  if (std::remove(path_.c_str()) != 0 && errno != ENOENT) {
    error_ += "; cannot delete " + path_ + ": " + platform::ErrorText(errno);
  }
}

// Makes the parts the loaded registry. cursor_ is left alone, because the load methods have
// already set it to 0 through Unload. The count fits 16 bits, as ReadFile accepts at most 4,095
// records.
void CDownloadRegistry::Take(Parts parts) {
  header_ = parts.header;
  records_ = std::move(parts.records);
  checksum_ = parts.checksum;
  count_ = static_cast<u16>(records_.size());
  loaded_ = true;
}

// header_ and checksum_ keep their old values; loaded_ tells whether they may be used.
void CDownloadRegistry::Unload() {
  records_.clear();
  count_ = 0;
  loaded_ = false;
  cursor_ = 0;
}

// Drops the old content before reading, so a failed load leaves the registry empty. A file of the
// wrong size, of another serial number or with wrong checksums is deleted; one that merely could
// not be read stays.
BOOL CDownloadRegistry::Load(const char* serialNumber) {
  Unload();
  error_.clear();
  Parts parts;
  bool bad = false;
  if (!ReadFile(&parts, &bad)) {
    if (bad) Delete();
    return FALSE;
  }
  // The serial number as the header stores it: at most 21 characters.
  DownloadRegistryHeader wanted{};
  wanted.SetSerialNumber(serialNumber);
  if (parts.header.SerialNumber() != wanted.SerialNumber()) {
    error_ = "registry of another printer (" + parts.header.SerialNumber() + ")";
    Delete();
    return FALSE;
  }
  if (!parts.ChecksumsMatch()) {
    error_ = "registry checksums do not match";
    Delete();
    return FALSE;
  }
  Take(std::move(parts));
  return TRUE;
}

// Compares neither serial number nor checksums and never deletes the file, so a registry of
// another printer or with damaged records can still be loaded. The size rules of ReadFile apply.
BOOL CDownloadRegistry::LoadUnchecked() {
  Unload();
  error_.clear();
  Parts parts;
  bool bad = false;
  if (!ReadFile(&parts, &bad)) return FALSE;
  Take(std::move(parts));
  return TRUE;
}

// Writes a registry without records, 36 bytes long, whose two times come from one clock reading.
// The object is unloaded afterwards: Load has to follow before records can be read.
BOOL CDownloadRegistry::Create(const char* serialNumber) {
  cursor_ = 0;
  error_.clear();
  DownloadRegistryHeader header{};
  header.SetSerialNumber(serialNumber);
  const EcfTime now = GetCurrentPackedTime();
  header.SetCreationTime(now);
  header.SetUpdateTime(now);
  Unload();
  return WriteFile(header, {}) ? TRUE : FALSE;
}

// Works on the file's records rather than on those loaded before, and rewrites the whole file. It
// does not look for a record with the same time. The object is left unloaded, even on success.
BOOL CDownloadRegistry::AppendRecord(const DownloadRegistryRecord& record) {
  Unload();
  error_.clear();
  Parts parts;
  bool bad = false;
  if (!ReadFile(&parts, &bad)) return FALSE;
  // Damaged records are not given fresh checksums.
  if (!parts.ChecksumsMatch()) {
    error_ = "registry checksums do not match";
    return FALSE;
  }
  // Refusing at 4,095 already leaves room for the record added below, so WriteFile's own limit is
  // not passed.
  if (parts.records.size() >= kRegistryMaxRecords) {
    error_ = "the registry is full (4,095 records)";
    return FALSE;
  }
  parts.records.push_back(record);
  parts.header.SetUpdateTime(GetCurrentPackedTime());
  return WriteFile(parts.header, parts.records) ? TRUE : FALSE;
}

namespace {

// The 256-byte blocks of the detail-tape part of a download, in order.
class DownloadBlocks {
 public:
  // Skips what precedes the detail-tape part. A null name leaves the stream closed, which IsOpen
  // reports.
  explicit DownloadBlocks(const char* fileName) {
    if (fileName != nullptr) in_.open(fileName, std::ios::binary);
    if (in_.is_open()) in_.seekg(kDownloadMfdOffset);
  }
  bool IsOpen() const { return in_.is_open(); }
  // The next whole block; false at the end (a partial last block is left).
  bool Next() {
    // The count of bytes read decides: with 600 bytes left, two blocks are delivered and the last
    // 88 bytes are not.
    in_.read(reinterpret_cast<char*>(block_), sizeof block_);
    return in_.gcount() == static_cast<std::streamsize>(sizeof block_);
  }
  MfdBlock Block() const { return MfdBlock(block_); }

 private:
  std::ifstream in_;
  u8 block_[MfdBlock::kBytes] = {};
};

}  // namespace

// Walks the download block by block with a running address and adds a record for each section
// header whose time is not yet known. Nothing is written until the walk is over, and then only if
// a record was added, so an update without news leaves the update time as it was.
BOOL CDownloadRegistry::Update(const char* serialNumber, const char* downloadFileName) {
  cursor_ = 0;
  u32 address = 0;
  Load(serialNumber);  // a missing registry makes every addition fail
  DownloadBlocks blocks(downloadFileName);
  if (!blocks.IsOpen()) {
    error_ = "cannot open the download";
    return FALSE;
  }
  // A working copy: records_ keeps what the file holds until the reload after the write. The
  // search below also sees the records added during this walk.
  std::vector<DownloadRegistryRecord> records = records_;
  bool added = false;
  bool failed = false;
  while (blocks.Next()) {
    const MfdBlock block = blocks.Block();
    if (block.IsSectionHeader()) {
      const u32 when = block.GetDateTime().value;
      const DownloadRegistryRecord* known = nullptr;
      for (const DownloadRegistryRecord& r : records) {
        if (r.dateTime == when) {
          known = &r;
          break;
        }
      }
      if (known != nullptr) {
        // The download may hold only a part of the memory: this re-bases it.
        address = known->address;
      } else if (!loaded_ || records.size() >= kRegistryMaxRecords) {
        // The walk goes on after a refused record, and those added earlier are still written,
        // although the answer is then FALSE.
        failed = true;
      } else {
        DownloadRegistryRecord r{};
        r.Set(address, block.GetCoo(), block.GetDateTime(), block.GetUser());
        records.push_back(r);
        added = true;
      }
    }
    // Every block moves the address by 256, whether or not it is a section header.
    address += MfdBlock::kBytes;
  }
  if (added) {
    DownloadRegistryHeader header = header_;
    header.SetUpdateTime(GetCurrentPackedTime());
    if (!WriteFile(header, records)) failed = true;
    // Reads the file back, so that the loaded records, count and checksum are those now on disk.
    Load(serialNumber);
  }
  // A reason already in error_, such as the one Load left for a missing registry, is more exact
  // and is kept.
  if (failed && error_.empty()) error_ = "a record could not be added";
  return failed ? FALSE : TRUE;
}

// Starts from an empty registry and records every section header, counting addresses from the
// download's first detail-tape block without re-basing them. The old records are given up before
// the download is opened, so a download that cannot be opened leaves the empty registry behind.
// The object is not loaded at the end.
BOOL CDownloadRegistry::Rebuild(const char* serialNumber, const char* downloadFileName) {
  if (!Create(serialNumber)) return FALSE;
  DownloadBlocks blocks(downloadFileName);
  if (!blocks.IsOpen()) {
    error_ = "cannot open the download";
    return FALSE;
  }
  std::vector<DownloadRegistryRecord> records;
  bool failed = false;
  u32 address = 0;
  while (blocks.Next()) {
    const MfdBlock block = blocks.Block();
    if (block.IsSectionHeader()) {
      if (records.size() >= kRegistryMaxRecords) {
        // Headers past the limit are passed over; the first 4,095 are still written and the answer
        // is FALSE.
        failed = true;
      } else {
        DownloadRegistryRecord r{};
        r.Set(address, block.GetCoo(), block.GetDateTime(), block.GetUser());
        records.push_back(r);
      }
    }
    address += MfdBlock::kBytes;
  }
  // Without any section header, the empty file that Create wrote is already the result.
  if (!records.empty()) {
    DownloadRegistryHeader header{};
    header.SetSerialNumber(serialNumber);
    const EcfTime now = GetCurrentPackedTime();
    header.SetCreationTime(now);
    header.SetUpdateTime(now);
    if (!WriteFile(header, records)) return FALSE;
  }
  if (failed) error_ = "more than 4,095 section headers";
  return failed ? FALSE : TRUE;
}

// An unloaded registry or a cursor past the last record gives a record of zeros, so the caller
// cannot tell that case from a stored record of zeros.
DownloadRegistryRecord CDownloadRegistry::GetCurrentRecord() const {
  DownloadRegistryRecord r{};
  if (loaded_ && cursor_ < records_.size()) r = records_[cursor_];
  return r;
}

// Lists the records in memory, so one of the load methods must have succeeded first. A refusal for
// want of a registry or a name leaves error_ as it was.
BOOL CDownloadRegistry::WriteListing(const char* textFileName) const {
  if (!loaded_ || textFileName == nullptr || *textFileName == '\0') return FALSE;
  const std::string dashes(56, '-');
  std::string text;
  text += dashes + "\n";
  text += "Numere de Serie:    " + header_.SerialNumber() + "\n";
  text += "Data de criacao:    " + header_.FormatCreationTime() + "\n";
  text += "Ultima atualizacao: " + header_.FormatUpdateTime() + "\n";
  text += dashes + "\n";
  text += "Address   Data                 COO     User\n";
  for (const DownloadRegistryRecord& r : records_) {
    char user[16];
    // The text carries the line end of the row: user 7 becomes "007" and a line feed.
    std::snprintf(user, sizeof user, "%03d\n", static_cast<int>(r.user));
    text += r.FormatAddress() + "  " + r.FormatDateTime() + "  " + r.FormatCoo() + "  " + user;
  }
  text += dashes + "\n";
  return platform::WriteFileSafely(textFileName, text.data(), text.size(), {}, &error_) ? TRUE : FALSE;
}
