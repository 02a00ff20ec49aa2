// Fiscal-memory images for tests; see FiscalMemoryImageBuilder.h. Every
// record is laid out here from the documented byte positions.
#include "support/FiscalMemoryImageBuilder.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace testsupport {

// Builds an in-memory image of numbered-slot records and writes it out as a dump. Each Put method
// lays out its record's plain bytes, gets the place from an offset method that range-checks the
// slot, and ends in PutPlain, which stores the bitwise complement in the shared stored_ buffer.
// Records share a nine-byte head and a CRC-16, while blocks carry a CRC-32 instead. A later Put to
// the same slot replaces the earlier bytes, so deliberate damage with FlipStoredBits has to come
// after the Put it is meant to spoil.
u16 TestCrc16Kermit(const u8* data, std::size_t length) {
  u16 crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    // Bits leave at the low end, so the polynomial 0x1021 appears in its reflected form 0x8408.
    // With a zero start and no final inversion, the nine ASCII digits "123456789" give 0x2189.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<u16>((crc >> 1) ^ 0x8408) : crc >> 1;
  }
  return crc;
}

// Reflected CRC-32 with an all-ones start and a final inversion; "123456789" gives 0xCBF43926.
u32 TestCrc32(const u8* data, std::size_t length) {
  u32 crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

namespace {

void Check(bool inside, const char* what) {
  if (!inside) throw std::out_of_range(what);
}

void PutU16(std::vector<u8>& r, std::size_t at, u16 v) {
  r[at] = static_cast<u8>(v);
  r[at + 1] = static_cast<u8>(v >> 8);
}

// Low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void PutU32(std::vector<u8>& r, std::size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) r[at + i] = static_cast<u8>(v >> (8 * i));
}

// Text longer than width is cut and shorter text is padded with spaces; no terminator is written.
void PutText(std::vector<u8>& r, std::size_t at, const std::string& text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) r[at + i] = i < text.size() ? static_cast<u8>(text[i]) : ' ';
}

// A record of size bytes with its head (CRC left 0 for PutRecord).
std::vector<u8> Head(std::size_t size, u16 crz, u8 kind, u32 time) {
  // The zero fill matters twice: bytes a record never sets read as 0, and BitWriter can only turn
  // bits on. Bytes 0-1 hold the CRC, 2-3 crz, 4 the kind and 5-8 the time, so bodies begin at byte
  // 9.
  std::vector<u8> r(size, 0);
  PutU16(r, 2, crz);
  r[4] = kind;
  PutU32(r, 5, time);
  return r;
}

// Appends bits least significant first: bit k of the stream is bit k % 8 of
// byte k / 8.
class BitWriter {
 public:
  explicit BitWriter(std::vector<u8>& bytes, std::size_t start) : bytes_(bytes), start_(start) {}
  // Bits of value above width are dropped silently. The target must start as zeros, because bits
  // are ORed in, and must be long enough, because there is no bounds check here.
  void Put(u64 value, int width) {
    for (int i = 0; i < width; ++i, ++bit_) {
      if ((value >> i) & 1) bytes_[start_ + bit_ / 8] |= static_cast<u8>(1u << (bit_ % 8));
    }
  }
  std::size_t Bits() const { return bit_; }

 private:
  std::vector<u8>& bytes_;
  std::size_t start_;
  std::size_t bit_ = 0;
};

}  // namespace

// Filling with 0xFF makes every unwritten byte read as plain 0 through PlainBytes.
FiscalMemoryImageBuilder::FiscalMemoryImageBuilder(MfGeometry geometry)
    : geometry_(geometry), stored_(geometry.imageSize, 0xFF) {}

u32 FiscalMemoryImageBuilder::IdentificationOffset(u32 copy) const {
  Check(copy < 3, "identification copy");
  return copy * 241;
}
// The 26 slots of 50 bytes start right after the three 241-byte identification copies (3 * 241 =
// 723) and end at 2023, below the records at 2048.
u32 FiscalMemoryImageBuilder::SerialOffset(u32 slot) const {
  Check(slot < 26, "MFD serial slot");
  return 723 + slot * 50;
}
u32 FiscalMemoryImageBuilder::RecordOffset(u32 slot) const {
  Check(slot < geometry_.RecordSlots(), "record slot");
  return 2048 + slot * 241;
}
// Six blocks of 1024 bytes end at tail offset 408480, exactly where the decimals slots begin, so a
// seventh would overwrite them.
u32 FiscalMemoryImageBuilder::BlockOffset(u32 slot) const {
  Check(slot < 6, "block slot");
  return geometry_.tailOffset + 402336 + slot * 1024;
}
u32 FiscalMemoryImageBuilder::DecimalsOffset(u32 slot) const {
  Check(slot < 20, "decimals slot");
  return geometry_.tailOffset + 408480 + slot * 15;
}
u32 FiscalMemoryImageBuilder::MfdInitOffset(u32 slot) const {
  Check(slot < 10, "MFD init slot");
  return geometry_.tailOffset + 496384 + slot * 16;
}
u32 FiscalMemoryImageBuilder::PrintOffset(u32 slot) const {
  Check(slot < 1000, "detail-tape print slot");
  return geometry_.tailOffset + 500224 + slot * 23;
}
u32 FiscalMemoryImageBuilder::SbVersionOffset(u32 slot) const {
  Check(slot < 44, "software-basic slot");
  return geometry_.tailOffset + 523264 + slot * 23;
}

// The end is computed in 64 bits so that a large offset cannot wrap past the check, which runs
// before the first byte is stored: a refused write leaves the image unchanged.
void FiscalMemoryImageBuilder::PutPlain(u32 offset, const std::vector<u8>& bytes) {
  Check(static_cast<u64>(offset) + bytes.size() <= stored_.size(), "image offset");
  for (std::size_t i = 0; i < bytes.size(); ++i) stored_[offset + i] = static_cast<u8>(~bytes[i]);
}

// Flipping a stored bit flips the same plain bit, and no CRC is recomputed. The same mask applied
// twice restores the byte.
void FiscalMemoryImageBuilder::FlipStoredBits(u32 offset, u8 mask) {
  Check(offset < stored_.size(), "image offset");
  stored_[offset] ^= mask;
}

std::vector<u8> FiscalMemoryImageBuilder::PlainBytes(u32 offset, u32 length) const {
  Check(static_cast<u64>(offset) + length <= stored_.size(), "image offset");
  std::vector<u8> out(length);
  for (u32 i = 0; i < length; ++i) out[i] = static_cast<u8>(~stored_[offset + i]);
  return out;
}

// The CRC covers everything from byte 2 to the end, unused tail included, so the record must be
// complete before it gets here. It works on its own copy; the caller's bytes 0-1 stay 0.
void FiscalMemoryImageBuilder::PutRecord(u32 offset, std::vector<u8> record) {
  PutU16(record, 0, TestCrc16Kermit(record.data() + 2, record.size() - 2));
  PutPlain(offset, record);
}

void FiscalMemoryImageBuilder::PutIdentification(u32 copy, const MfIdentificationFields& f, u16 crz,
                                                 u32 time) {
  std::vector<u8> r = Head(241, crz, 0x40, time);
  const std::size_t b = 9;  // body
  PutText(r, b + 0, f.serialNumber, 20);
  PutText(r, b + 20, f.brand, 15);
  PutText(r, b + 35, f.model, 20);
  PutText(r, b + 55, f.ecfType, 7);
  r[b + 62] = f.byte62;
  r[b + 63] = f.serialSuffix;
  PutText(r, b + 64, f.field15, 15);
  for (std::size_t i = 0; i < 10; ++i) r[b + 79 + i] = f.extra[i];
  PutRecord(IdentificationOffset(copy), r);
}

void FiscalMemoryImageBuilder::PutUser(u32 slot, const MfUserFields& f, u16 crz, u32 time) {
  std::vector<u8> r = Head(241, crz, 0x0C, time);
  const std::size_t b = 9;
  r[b + 0] = f.daylightSaving;
  PutU16(r, b + 1, f.cro);
  PutText(r, b + 3, f.cnpj, 20);
  PutText(r, b + 23, f.ie, 20);
  PutText(r, b + 43, f.im, 20);
  PutText(r, b + 63, f.codeWord, 10);
  r[b + 73] = f.printerKind;
  PutText(r, b + 74, f.uf, 2);
  for (std::size_t i = 0; i < 10; ++i) r[b + 76 + i] = f.opaque[i];
  PutText(r, b + 86, f.currency, 2);
  r[b + 88] = f.decimals;
  r[b + 89] = f.userNumber;
  r[b + 90] = f.byte90;
  PutRecord(RecordOffset(slot), r);
}

void FiscalMemoryImageBuilder::PutRestart(u32 slot, u8 daylightSaving, u16 cro, u8 flag, u16 crz,
                                          u32 time) {
  std::vector<u8> r = Head(241, crz, 0x03, time);
  r[9] = daylightSaving;
  PutU16(r, 10, cro);
  r[12] = flag;
  PutRecord(RecordOffset(slot), r);
}

// The fields are packed without byte alignment, so their order and widths fix every later
// position: changing one width shifts all that follows.
void FiscalMemoryImageBuilder::PutReducaoZ(u32 slot, const MfZFields& f, u16 crz, u32 time) {
  std::vector<u8> r = Head(241, crz, 0x30, time);
  BitWriter bits(r, 9);
  bits.Put(f.daylightSaving ? 1 : 0, 1);
  bits.Put(f.coo, 20);
  bits.Put(f.cro, 14);
  for (u64 partial : f.partial) bits.Put(partial, 44);
  for (u64 total : {f.dt, f.ds, f.at, f.as, f.ct, f.cs}) bits.Put(total, 44);
  bits.Put(f.on, 47);
  bits.Put(f.gt, 60);
  for (std::size_t i = 0; i < 16; ++i) {
    bits.Put(f.rates[i], 14);
    bits.Put(f.issqn[i] ? 1 : 0, 1);
  }
  // The packed fields take 35 + 22 * 44 + 6 * 44 + 47 + 60 + 16 * 15 = 1614 bits, rounded up to
  // 202 bytes. The raw bytes therefore start at 211, and 30 of them end exactly at the record's
  // 241.
  const std::size_t raw = 9 + (bits.Bits() + 7) / 8;  // next whole byte: body byte 202
  for (std::size_t i = 0; i < 30; ++i) r[raw + i] = f.raw[i];
  PutRecord(RecordOffset(slot), r);
}

void FiscalMemoryImageBuilder::PutMfdSerial(u32 slot, const std::string& serial, u16 crz, u32 time,
                                            u8 daylightSaving) {
  std::vector<u8> r = Head(50, crz, 0x50, time);
  r[9] = daylightSaving;
  PutText(r, 10, serial, 20);
  // Bytes 30 to 49 get the letters 'a' to 't', a recognisable filler that differs at each
  // position.
  for (std::size_t i = 30; i < 50; ++i) r[i] = static_cast<u8>('a' + (i - 30));
  PutRecord(SerialOffset(slot), r);
}

// The two Plus1 values are stored as passed; nothing is added here, so the caller supplies them
// already incremented.
void FiscalMemoryImageBuilder::PutMfdPrint(u32 slot, u32 firstCoo, u32 lastCoo, u16 lastUserPlus1,
                                           u16 cfdPlus1, u16 crz, u32 time) {
  std::vector<u8> r = Head(23, crz, 0x60, time);
  r[9] = ' ';
  PutU32(r, 10, firstCoo);
  PutU32(r, 14, lastCoo);
  PutU16(r, 18, lastUserPlus1);
  PutU16(r, 20, cfdPlus1);
  PutRecord(PrintOffset(slot), r);
}

void FiscalMemoryImageBuilder::PutSbVersion(u32 slot, u8 major, u8 minor, u8 release, u16 crz,
                                            u32 time) {
  std::vector<u8> r = Head(23, crz, 0x70, time);
  r[9] = ' ';
  r[10] = major;
  r[11] = minor;
  r[12] = release;
  PutRecord(SbVersionOffset(slot), r);
}

void FiscalMemoryImageBuilder::PutDecimals(u32 slot, u8 quantityDecimals, u8 priceDecimals, u16 crz,
                                           u32 time, u8 daylightSaving) {
  std::vector<u8> r = Head(15, crz, 0x90, time);
  r[9] = daylightSaving;
  r[10] = quantityDecimals;
  r[11] = priceDecimals;
  PutRecord(DecimalsOffset(slot), r);
}

void FiscalMemoryImageBuilder::PutMfdInit(u32 slot, u8 marker, u16 crz, u32 time) {
  std::vector<u8> r = Head(16, crz, 0x80, time);
  r[9] = ' ';
  r[10] = marker;
  PutRecord(MfdInitOffset(slot), r);
}

// A block has no head: its first four bytes are the CRC-32 of the 1020 data bytes, low byte first.
// It goes straight to PutPlain, since PutRecord would overwrite the first two bytes with a CRC-16.
void FiscalMemoryImageBuilder::PutBlock(u32 slot, const std::vector<u8>& data1020) {
  Check(data1020.size() == 1020, "block data size");
  std::vector<u8> r(1024, 0);
  for (std::size_t i = 0; i < 1020; ++i) r[4 + i] = data1020[i];
  PutU32(r, 0, TestCrc32(r.data() + 4, 1020));
  PutPlain(BlockOffset(slot), r);
}

// Values derive from crz so that records can be told apart: crz 2 gives coo 207, partials 2000 to
// 2021 and daylightSaving true. The totals are plain markers, not sums of the partials. From crz
// 10486 on, coo no longer fits the 20 bits PutReducaoZ gives it.
MfZFields FiscalMemoryImageBuilder::TypicalReducaoZ(u16 crz) {
  MfZFields z;
  z.daylightSaving = (crz % 2) == 0;
  z.coo = 100u * crz + 7;
  z.cro = 1;
  for (std::size_t i = 0; i < 22; ++i) z.partial[i] = 1000u * crz + i;
  z.dt = 11;
  z.ds = 12;
  z.at = 13;
  z.as = 14;
  z.ct = 15;
  z.cs = 16;
  z.on = 17u * crz;
  z.gt = 123456789ull * crz;
  z.rates[0] = 1800;
  z.rates[1] = 700;
  z.rates[2] = 500;
  z.issqn[2] = true;
  for (std::size_t i = 0; i < 30; ++i) z.raw[i] = static_cast<u8>(0xA0 + i);
  return z;
}

// Record slots 0 and 1 go to the user and restart records, so zCount may be at most RecordSlots()
// - 2; beyond that RecordOffset throws with the earlier records already in place. The print,
// version, decimals, init and block data are the same for any zCount.
void FiscalMemoryImageBuilder::PutTypicalMemory(u32 zCount) {
  const u32 t = kTypicalTime;
  for (u32 copy = 0; copy < 3; ++copy) PutIdentification(copy, MfIdentificationFields{}, 0, t);
  PutMfdSerial(0, "MFD00000000000000001", 0, t);
  PutMfdSerial(1, "MFD00000000000000002", 0, t + 10);
  PutUser(0, MfUserFields{}, 0, t + 20);
  PutRestart(1, ' ', 1, 0, 0, t + 30);
  for (u32 i = 0; i < zCount; ++i) {
    const u16 crz = static_cast<u16>(i + 1);
    // Z records are one day (86400 seconds) apart, the first a day after t.
    PutReducaoZ(2 + i, TypicalReducaoZ(crz), crz, t + 86400 * (i + 1));
  }
  PutMfdPrint(0, 1, 50, 1, 1, 1, t + 100);
  PutMfdPrint(1, 51, 90, 1, 2, 2, t + 200);
  PutMfdPrint(2, 91, 120, 1, 3, 3, t + 300);
  PutSbVersion(0, 1, 0, 1, 0, t);
  PutSbVersion(1, 1, 0, 2, 2, t + 400);
  PutDecimals(0, 2, 3, 0, t);
  PutMfdInit(0, 0xAA, 0, t);
  std::vector<u8> block(1020);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<u8>(i * 7);
  PutBlock(0, block);
}

// Writes the stored, complemented bytes, then detailTape as given. An imageBytes below the image
// size cuts the image, and the tape follows directly at the cut. On false, a partial file may
// remain.
bool FiscalMemoryImageBuilder::WriteDump(const std::string& path, const std::string& detailTape,
                                         u32 imageBytes) const {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const std::size_t n = std::min<std::size_t>(imageBytes, stored_.size());
  bool ok = std::fwrite(stored_.data(), 1, n, file) == n;
  if (ok && !detailTape.empty()) ok = std::fwrite(detailTape.data(), 1, detailTape.size(), file) == detailTape.size();
  // fclose stands first so that the file is closed even after a failed write; its result counts
  // because buffered data may only fail to reach the file at this point.
  ok = (std::fclose(file) == 0) && ok;
  return ok;
}

}  // namespace testsupport
