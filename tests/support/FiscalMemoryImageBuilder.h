// FiscalMemoryImageBuilder: makes fiscal-memory images for tests.
//
// The builder lays out every record byte by byte from the documented record
// layouts (it shares no code with the readers): it fills the head (CRC-16,
// crz, kind, time), the body field by field, computes the check value
// (CRC-16/KERMIT of bytes 2 .. end; CRC-32 of bytes 4 .. 1,023 for the
// 1,024-byte blocks) and stores every byte complemented, as the printer does.
// A new builder holds an all-erased image (every stored byte 0xFF).
//
// Usage:
//   FiscalMemoryImageBuilder b;                     // default geometry, erased
//   b.PutIdentification(0, MfIdentificationFields{});
//   b.PutMfdSerial(0, "MFD SERIAL 000000001", 1, kTime);
//   b.PutUser(0, MfUserFields{}, 1, kTime);
//   b.PutReducaoZ(1, zFields, 1, kTime);
//   b.WriteDump(path, "detail tape bytes");       // image, then the tape
//
// Amounts of Z reductions are given as the stored numbers, in hundredths.
// Slots and copies outside their area throw std::out_of_range. Texts are
// blank-padded (cut to their field width).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "format/Types.h"

namespace testsupport {

// Where the areas lie: image size, tail area offset, extra record slots.
struct MfGeometry {
  u32 imageSize = 524288;
  u32 tailOffset = 0;
  u16 extraSlots = 0;
  static MfGeometry Default() { return {}; }
  static MfGeometry Large() { return {1048576, 407552, 1303}; }
  u32 RecordSlots() const { return 2047u + extraSlots; }
};

struct MfIdentificationFields {
  std::string serialNumber = "TV000000000000000001";  // 20
  std::string brand = "TAVIDREL";                     // 15
  std::string model = "TV-1000 FI";                   // 20
  std::string ecfType = "ECF-IF";                     // 7
  u8 byte62 = 0x31;
  u8 serialSuffix = 'A';
  std::string field15 = "OPAQUE FIELD 15";            // 15
  std::array<u8, 10> extra = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
};

struct MfUserFields {
  u8 daylightSaving = ' ';
  u16 cro = 1;
  std::string cnpj = "12345678000195";    // 20
  std::string ie = "123456789";           // 20
  std::string im = "987654";              // 20
  std::string codeWord = "ABCDEFGHIJ";    // 10
  u8 printerKind = 'F';
  std::string uf = "SP";                  // 2
  std::array<u8, 10> opaque = {};         // bytes 76..85 of the body
  std::string currency = "R$";            // 2
  u8 decimals = 2;
  u8 userNumber = 1;
  u8 byte90 = 0;
};

// A Z reduction as stored: amounts in hundredths.
struct MfZFields {
  bool daylightSaving = false;
  u32 coo = 0;       // 20 bits
  u16 cro = 0;       // 14 bits
  std::array<u64, 22> partial = {};  // 44 bits each
  u64 dt = 0, ds = 0, at = 0, as = 0, ct = 0, cs = 0;  // 44 bits each
  u64 on = 0;        // 47 bits
  u64 gt = 0;        // 60 bits
  std::array<u16, 16> rates = {};    // 14 bits each
  std::array<bool, 16> issqn = {};
  std::array<u8, 30> raw = {};
};

class FiscalMemoryImageBuilder {
 public:
  explicit FiscalMemoryImageBuilder(MfGeometry geometry = MfGeometry::Default());

  const MfGeometry& Geometry() const { return geometry_; }

  // Offsets of the slots (from the start of the image).
  u32 IdentificationOffset(u32 copy) const;
  u32 SerialOffset(u32 slot) const;
  u32 RecordOffset(u32 slot) const;
  u32 BlockOffset(u32 slot) const;
  u32 DecimalsOffset(u32 slot) const;
  u32 MfdInitOffset(u32 slot) const;
  u32 PrintOffset(u32 slot) const;
  u32 SbVersionOffset(u32 slot) const;

  // 241-byte records: identification copies 0..2 and the record area.
  void PutIdentification(u32 copy, const MfIdentificationFields& fields, u16 crz = 0, u32 time = 0);
  void PutUser(u32 slot, const MfUserFields& fields, u16 crz, u32 time);
  void PutRestart(u32 slot, u8 daylightSaving, u16 cro, u8 flag, u16 crz, u32 time);
  void PutReducaoZ(u32 slot, const MfZFields& fields, u16 crz, u32 time);

  // Small records; the daylight-saving flag (byte 9) is ' ' unless given.
  void PutMfdSerial(u32 slot, const std::string& serial, u16 crz, u32 time, u8 daylightSaving = ' ');
  void PutMfdPrint(u32 slot, u32 firstCoo, u32 lastCoo, u16 lastUserPlus1, u16 cfdPlus1, u16 crz,
                   u32 time);
  void PutSbVersion(u32 slot, u8 major, u8 minor, u8 release, u16 crz, u32 time);
  void PutDecimals(u32 slot, u8 quantityDecimals, u8 priceDecimals, u16 crz, u32 time,
                   u8 daylightSaving = ' ');
  void PutMfdInit(u32 slot, u8 marker, u16 crz, u32 time);
  // A 1,024-byte block: 1,020 data bytes after their CRC-32.
  void PutBlock(u32 slot, const std::vector<u8>& data1020);

  // Fills a typical memory: three identification copies, two MFD serial
  // records, in the record area a user record (slot 0), a restart (1) and Z
  // reductions with crz 1..zCount (slots 2 ..), three detail-tape prints, two
  // software-basic versions, a decimal-places record, an MFD-initialisation
  // record and a block.
  void PutTypicalMemory(u32 zCount = 3);
  // The Z reduction that PutTypicalMemory writes for crz (distinct amounts).
  static MfZFields TypicalReducaoZ(u16 crz);
  static constexpr u32 kTypicalTime = 1704164645;  // 2024-01-02 03:04:05 UTC

  // Raw access. PutPlain stores read-form bytes (complementing them);
  // FlipStoredBits damages a stored byte; PlainBytes reads back.
  void PutPlain(u32 offset, const std::vector<u8>& bytes);
  void FlipStoredBits(u32 offset, u8 mask = 0x01);
  std::vector<u8> PlainBytes(u32 offset, u32 length) const;
  const std::vector<u8>& Stored() const { return stored_; }

  // Writes the image (its first `imageBytes` bytes when given, to make a cut
  // image) followed by the detail-tape bytes. False when the file cannot be
  // written.
  bool WriteDump(const std::string& path, const std::string& detailTape = std::string(),
                 u32 imageBytes = 0xFFFFFFFFu) const;

 private:
  void PutRecord(u32 offset, std::vector<u8> record);  // seals bytes 0..1 with the CRC-16
  MfGeometry geometry_;
  std::vector<u8> stored_;
};

// Independent check values for the builder (bitwise, from the definitions).
u16 TestCrc16Kermit(const u8* data, std::size_t length);
u32 TestCrc32(const u8* data, std::size_t length);

}  // namespace testsupport
