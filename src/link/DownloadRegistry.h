// CDownloadRegistry: "sorvak.bin", where each section of one printer's
// detail-tape memory begins.
//
// The file lies in the data directory (platform/Settings.h, DataDir) and
// holds the records of one printer, named by its serial number. All values
// little-endian; size = 36 + 16 x N bytes for N records (at most 4,095):
//
//   OFFSET   SIZE    FIELD
//   0        22      serial number, at most 21 characters, zero-padded
//   22       2       zero
//   24       4       creation time, u32 EcfTime
//   28       4       last update time, u32 EcfTime
//   32       16 x N  records, in the order in which they were added:
//                      0  4  address: offset of the section-header block
//                            within the detail-tape part of a download
//                            (its file offset minus 524,288)
//                      4  4  COO
//                      8  4  date-time, EcfTime
//                      12 4  user number (0 to 255)
//   32 + 16N 2       u16 CRC-16/KERMIT of the 32 header bytes
//   34 + 16N 2       u16 CRC-16/KERMIT of the 16 x N record bytes (0 for none)
//
// A file of another size is refused, and so is one whose checksums do not
// match; Load then deletes it (and one of another printer), so that the
// indexed download rebuilds it from a whole download. Every change is
// written whole to a temporary file beside the registry, synced and renamed
// over it: a failed change leaves the old registry as it was. Update and
// Rebuild gather their new records and write them in one such change.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "format/EcfTime.h"
#include "format/Types.h"

struct DownloadRegistryRecord {
  u32 address;   // offset within the detail-tape part
  u32 coo;       // COO of the section
  u32 dateTime;  // EcfTime of the section
  u32 user;      // user number, 0 to 255

  void Set(u32 address, u32 coo, EcfTime dateTime, u32 user);
  void Clear();
  EcfTime GetDateTime() const { return EcfTime(dateTime); }
  // "dd/mm/yyyy hh:mm:ss", "%06ld", "%08lX".
  std::string FormatDateTime() const;
  std::string FormatCoo() const;
  std::string FormatAddress() const;
};
static_assert(sizeof(DownloadRegistryRecord) == 16);
static_assert(std::is_standard_layout_v<DownloadRegistryRecord>);
static_assert(std::is_trivially_copyable_v<DownloadRegistryRecord>);
static_assert(offsetof(DownloadRegistryRecord, address) == 0);
static_assert(offsetof(DownloadRegistryRecord, coo) == 4);
static_assert(offsetof(DownloadRegistryRecord, dateTime) == 8);
static_assert(offsetof(DownloadRegistryRecord, user) == 12);

struct DownloadRegistryHeader {
  char serialNumber[22];  // at most 21 characters, zero-padded
  u8 zero[2];             // always 0
  u32 creationTime;       // EcfTime
  u32 updateTime;         // EcfTime

  // 22 zero bytes, then at most 21 characters of serial.
  void SetSerialNumber(const char* serial);
  void SetCreationTime(EcfTime t) { creationTime = t.value; }
  void SetUpdateTime(EcfTime t) { updateTime = t.value; }
  std::string SerialNumber() const;
  std::string FormatCreationTime() const;
  std::string FormatUpdateTime() const;
};
static_assert(sizeof(DownloadRegistryHeader) == 32);
static_assert(std::is_standard_layout_v<DownloadRegistryHeader>);
static_assert(std::is_trivially_copyable_v<DownloadRegistryHeader>);
static_assert(offsetof(DownloadRegistryHeader, serialNumber) == 0);
static_assert(offsetof(DownloadRegistryHeader, zero) == 22);
static_assert(offsetof(DownloadRegistryHeader, creationTime) == 24);
static_assert(offsetof(DownloadRegistryHeader, updateTime) == 28);

struct DownloadRegistryChecksum {
  u16 headerCrc;   // CRC-16/KERMIT of the header
  u16 recordsCrc;  // CRC-16/KERMIT of the records, 0 when there is none

  bool Matches(u16 header, u16 records) const { return headerCrc == header && recordsCrc == records; }
};
static_assert(sizeof(DownloadRegistryChecksum) == 4);
static_assert(std::is_standard_layout_v<DownloadRegistryChecksum>);
static_assert(offsetof(DownloadRegistryChecksum, headerCrc) == 0);
static_assert(offsetof(DownloadRegistryChecksum, recordsCrc) == 2);

inline constexpr const char* kDownloadRegistryName = "sorvak.bin";
inline constexpr u32 kRegistryMaxRecords = 4095;
// The detail-tape part of a download begins here.
inline constexpr u32 kDownloadMfdOffset = 524288;

// The current local date and time as an EcfTime.
EcfTime GetCurrentPackedTime(EcfTime* out = nullptr);

class CDownloadRegistry {
 public:
  // The registry in the data directory.
  CDownloadRegistry();
  // A registry at a path of the caller's (tools, tests).
  explicit CDownloadRegistry(std::string path);

  const std::string& Path() const { return path_; }

  BOOL Exists() const;
  BOOL Load(const char* serialNumber);
  BOOL LoadUnchecked();
  void Unload();

  BOOL Create(const char* serialNumber);
  BOOL AppendRecord(const DownloadRegistryRecord& record);

  // Brings the registry up to date from a download file: a section header
  // whose date-time a record already has re-bases the running address on
  // that record; any other is added. FALSE when the download does not open
  // or a record could not be added (the registry is then unchanged).
  BOOL Update(const char* serialNumber, const char* downloadFileName);
  // A new registry with every section header of the download.
  BOOL Rebuild(const char* serialNumber, const char* downloadFileName);

  BOOL WriteListing(const char* textFileName) const;

  void MoveFirst() { cursor_ = 0; }
  void MoveLast() { cursor_ = count_ == 0 ? 0 : static_cast<u16>(count_ - 1); }
  void MoveNext() {
    if (count_ != 0 && cursor_ + 1 < count_) ++cursor_;
  }
  void MovePrevious() {
    if (cursor_ > 0) --cursor_;
  }
  bool IsAtFirst() const { return cursor_ == 0; }
  bool IsAtLast() const { return count_ == 0 || cursor_ + 1 >= count_; }
  // The record under the cursor; a cleared record when none is loaded.
  DownloadRegistryRecord GetCurrentRecord() const;
  const DownloadRegistryHeader& GetHeader() const { return header_; }
  const DownloadRegistryChecksum& GetChecksum() const { return checksum_; }
  u16 GetRecordCount() const { return count_; }
  bool IsLoaded() const { return loaded_; }
  // Why the last operation failed (for logs and tests).
  const std::string& LastError() const { return error_; }

 private:
  struct Parts {
    DownloadRegistryHeader header{};
    std::vector<DownloadRegistryRecord> records;
    DownloadRegistryChecksum checksum{};
    bool ChecksumsMatch() const;
  };
  // Reads and splits the file; false (with error_) when it cannot be read or
  // its size is not 36 + 16N with N at most 4,095 (*badContent set then).
  bool ReadFile(Parts* parts, bool* badContent);
  bool WriteFile(const DownloadRegistryHeader& header,
                 const std::vector<DownloadRegistryRecord>& records);
  void Delete();
  void Take(Parts parts);

  std::string path_;
  DownloadRegistryHeader header_{};
  std::vector<DownloadRegistryRecord> records_;
  DownloadRegistryChecksum checksum_{};
  u16 count_ = 0;
  bool loaded_ = false;
  u16 cursor_ = 0;
  mutable std::string error_;
};

// The checksum pair of a header and its records.
DownloadRegistryChecksum ComputeRegistryChecksum(const DownloadRegistryHeader& header,
                                                 const std::vector<DownloadRegistryRecord>& records);
