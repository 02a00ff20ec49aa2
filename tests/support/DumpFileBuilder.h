// Dump files of a chosen geometry for tests, built byte by byte.
//
// A dump is a fiscal-memory image of imageSize bytes (filled with a
// recognisable pattern, so that a test sees any change to it) followed by
// the detail-tape area: pages of 256 bytes, erased (0xFF) when made.
//
// PackRecord lays a record into the pages the way the detail tape stores it,
// written here from the slot table alone (not by the library's writer):
//
//   unit in page  payload slots                                  bits
//   0             bytes 1..7 (byte 0 is the page type)            56
//   1..30         bits 6..0 of byte 0, then bytes 1..7            63
//   31            bits 6..0 of byte 0, then bytes 1..5            47
//
// The record's bits go most significant bit first into consecutive slots;
// unused slots are 0; a record that fills its last unit exactly is followed
// by an all-zero unit; after unit 31 the page is sealed and the next page
// starts as type 4.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "format/Types.h"

namespace testsupport {

// Where the next record goes: page, unit in the page, and the type that unit
// 0 of the page gets when the record starts a page.
struct PackPosition {
  u32 page;
  u32 unit;
  u8 pageType;
};

class DumpFileBuilder {
 public:
  explicit DumpFileBuilder(u32 pages, u32 imageSize = 0);

  u32 ImageSize() const { return imageSize_; }
  u32 PageCount() const { return pages_; }

  // The 256 bytes of a detail-tape page, and the 8 bytes of a unit.
  u8* Page(u32 page);
  u8* Unit(u32 unit);
  const u8* Page(u32 page) const;

  // Zeroes the units from the first unwritten one to the end of the page,
  // clears bit 7 of byte 0 and stores the CRC-16/KERMIT of bytes 0..253 in
  // bytes 254..255, low byte first.
  void SealPage(u32 page);
  // Packs a record at a position (see the file head) and returns the
  // position of the next record. An empty record writes nothing.
  PackPosition PackRecord(PackPosition at, const std::vector<u8>& record);
  // A sealed page of the given type holding one record from unit 0: the form
  // of a sector copy.
  void WriteSectorPage(u32 page, u8 type, const std::vector<u8>& record);

  // The whole file.
  std::string& Bytes() { return bytes_; }
  const std::string& Bytes() const { return bytes_; }
  // Writes the file and returns its path.
  std::string Save(const std::string& path) const;

 private:
  u32 pages_;
  u32 imageSize_;
  std::string bytes_;
};

}  // namespace testsupport
