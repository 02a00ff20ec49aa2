// The codec of the 241-byte fiscal-memory records and the check values of
// all records. The layouts are in MfRecords.h.
#include <cstring>

#include "format/Checksums.h"
#include "coders/BitStream.h"
#include "fiscalmemory/EmulatedMf.h"

namespace {

// Converts a 241-byte record in read form to an MfRecord and back, and checks the stored CRCs. The
// kind byte in the head picks the path: three kinds are plain byte copies of a packed payload,
// while a Z reduction goes through a bit stream field by field. Its decoder and encoder must visit
// the fields in the same order and widths, since the stream carries no markers. Decoding checks
// the CRC after the body, and encoding computes it last, over the finished bytes.
constexpr u32 kBodySize = kMfRecordSize - kMfHeadSize;  // 232

// A stored amount (hundredths, below 2^60) times 100, as an Int96 with four
// implied decimals. The product stays below 2^67, so it is always positive.
Int96 AmountFromHundredths(u64 hundredths) {
  const u64 low = (hundredths & 0xFFFFFFFFu) * 100;          // < 2^39
  // The carry out of the low word must be added here. For example, 12345 (123.45) becomes 1234500,
  // which reads as 123.4500.
  const u64 high = (hundredths >> 32) * 100 + (low >> 32);   // < 2^35
  Int96 amount;
  amount.w[0] = static_cast<u32>(low);
  amount.w[1] = static_cast<u32>(high);
  amount.w[2] = static_cast<u32>(high >> 32);
  return amount;
}

// The amount in hundredths (cut), when it is not negative and fits in bits.
bool AmountToHundredths(const Int96& amount, u8 bits, u64* hundredths) {
  if (amount.w[2] & 0x80000000u) return false;
  u64 remainder = 0;
  u32 quotient[3];
  // Long division by 100, highest word first. The remainder stays below 100, so each partial
  // quotient fits in 32 bits. 1234567 (123.4567) gives 12345, and the remainder 67 is dropped.
  for (int i = 2; i >= 0; --i) {
    const u64 current = (remainder << 32) | amount.w[i];
    quotient[i] = static_cast<u32>(current / 100);
    remainder = current % 100;
  }
  if (quotient[2] != 0) return false;
  const u64 value = (static_cast<u64>(quotient[1]) << 32) | quotient[0];
  // The width test comes first because shifting a u64 by 64 is undefined.
  if (bits < 64 && (value >> bits) != 0) return false;
  *hundredths = value;
  return true;
}

// Reads a field of up to 64 bits, least significant bit first.
bool ReadField(BitStream& bits, u8 width, u64* value) {
  // Starts at zero because a narrow field need not fill all eight bytes, yet all eight are
  // combined below.
  u8 bytes[8] = {};
  if (!bits.ReadWriteBits(bytes, width, false)) return false;
  u64 v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[i];
  *value = v;
  return true;
}

bool WriteField(BitStream& bits, u8 width, u64 value) {
  // Refuses a value that would lose high bits: a CRO of 16384 does not fit in 14 bits.
  if (width < 64 && (value >> width) != 0) return false;
  u8 bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<u8>(value >> (8 * i));
  return bits.ReadWriteBits(bytes, width, true);
}

// The Z-reduction amounts in the order of the bit string, with their widths.
struct AmountField {
  Int96 MfRecord::*member;
  u8 width;
};
// One table drives both decoding and encoding, so reordering it changes the stored format.
constexpr AmountField kTotals[] = {
    {&MfRecord::dt, kMfZBitsTotal}, {&MfRecord::ds, kMfZBitsTotal}, {&MfRecord::at, kMfZBitsTotal},
    {&MfRecord::as, kMfZBitsTotal}, {&MfRecord::ct, kMfZBitsTotal}, {&MfRecord::cs, kMfZBitsTotal},
    {&MfRecord::on, kMfZBitsOn},    {&MfRecord::gt, kMfZBitsGt},
};

bool DecodeReducaoZ(MfRecord* out, const u8* body) {
  // The stream works on a private copy, which leaves the caller's const bytes untouched.
  u8 copy[kBodySize];
  std::memcpy(copy, body, kBodySize);
  BitStream bits;
  if (!bits.Init(static_cast<u16>(kBodySize), copy)) return false;
  u64 v = 0;
  if (!ReadField(bits, 1, &v)) return false;
  out->daylightSaving = v ? 'V' : ' ';
  if (!ReadField(bits, kMfZBitsCoo, &v)) return false;
  out->coo = static_cast<u32>(v);
  if (!ReadField(bits, kMfZBitsCro, &v)) return false;
  out->cro = static_cast<u32>(v);
  for (Int96& partial : out->partial) {
    if (!ReadField(bits, kMfZBitsTotal, &v)) return false;
    partial = AmountFromHundredths(v);
  }
  for (const AmountField& field : kTotals) {
    if (!ReadField(bits, field.width, &v)) return false;
    out->*field.member = AmountFromHundredths(v);
  }
  for (u32 i = 0; i < kMfZRateCount; ++i) {
    if (!ReadField(bits, kMfZBitsRate, &v)) return false;
    out->rates[i] = static_cast<u16>(v);
    if (!ReadField(bits, 1, &v)) return false;
    out->ratesIssqn[i] = v ? 1 : 0;
  }
  // The 1,614 bits end 6 bits into body byte 201. The opaque bytes start at byte 202, so they are
  // copied directly and the two spare bits are skipped.
  std::memcpy(out->raw, body + kMfZRawOffset, kMfZRawSize);
  return true;
}

// Expects a zeroed body and may leave it partly written on failure, so EncodeRecord passes a local
// buffer.
bool EncodeReducaoZ(u8* body, const MfRecord* record) {
  BitStream bits;
  if (!bits.Init(static_cast<u16>(kBodySize), body)) return false;
  if (!WriteField(bits, 1, record->daylightSaving == 'V' ? 1 : 0)) return false;
  if (!WriteField(bits, kMfZBitsCoo, record->coo)) return false;
  if (!WriteField(bits, kMfZBitsCro, record->cro)) return false;
  u64 v = 0;
  for (const Int96& partial : record->partial) {
    // Amounts that came from DecodeReducaoZ are multiples of 100, so the cut loses nothing on the
    // way back.
    if (!AmountToHundredths(partial, kMfZBitsTotal, &v) || !WriteField(bits, kMfZBitsTotal, v)) {
      return false;
    }
  }
  for (const AmountField& field : kTotals) {
    if (!AmountToHundredths(record->*field.member, field.width, &v) ||
        !WriteField(bits, field.width, v)) {
      return false;
    }
  }
  for (u32 i = 0; i < kMfZRateCount; ++i) {
    if (!WriteField(bits, kMfZBitsRate, record->rates[i])) return false;
    if (!WriteField(bits, 1, record->ratesIssqn[i] != 0 ? 1 : 0)) return false;
  }
  std::memcpy(body + kMfZRawOffset, record->raw, kMfZRawSize);
  return true;
}

}  // namespace

bool EmulatedMf::VerifyCrc16(const u8* record, u32 size) {
  // Without this, size - 2 would wrap around to a huge unsigned length.
  if (size < 2) return false;
  return Crc16Kermit(record + 2, size - 2) == MfGetU16(record);
}

bool EmulatedMf::VerifyCrc32(const u8* block1024) {
  return Crc32Bytes(block1024 + 4, static_cast<u16>(kMfBlockSize - 4)) == MfGetU32(block1024);
}

// stored241 is the record in its read form (complement already undone).
bool EmulatedMf::DecodeRecord(MfRecord* out, const u8* stored241) {
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  std::memcpy(out->head, stored241, kMfHeadSize);
  const u8* body = stored241 + kMfHeadSize;
  // GetKind reads the head, so the head must already be copied.
  switch (out->GetKind()) {
    case kMfKindIdentification:
      std::memcpy(&out->identification, body, sizeof out->identification);
      break;
    case kMfKindUser:
      std::memcpy(&out->user, body, sizeof out->user);
      break;
    case kMfKindRestart:
      std::memcpy(&out->restart, body, sizeof out->restart);
      break;
    case kMfKindReducaoZ:
      if (!DecodeReducaoZ(out, body)) return false;
      break;
    default:
      return false;
  }
  // On a CRC mismatch the fields stay filled although the result is false; an unknown kind leaves
  // crcValid at 0.
  out->crcValid = VerifyCrc16(stored241, kMfRecordSize) ? 1 : 0;
  return out->crcValid != 0;
}

bool EmulatedMf::EncodeRecord(u8* out241, const MfRecord* record) {
  u8 bytes[kMfRecordSize] = {};
  // Skips the old CRC in the head, which is computed afresh below.
  std::memcpy(bytes + 2, record->head + 2, kMfHeadSize - 2);
  u8* body = bytes + kMfHeadSize;
  switch (record->GetKind()) {
    case kMfKindIdentification:
      std::memcpy(body, &record->identification, sizeof record->identification);
      break;
    case kMfKindUser:
      std::memcpy(body, &record->user, sizeof record->user);
      break;
    case kMfKindRestart:
      std::memcpy(body, &record->restart, sizeof record->restart);
      break;
    case kMfKindReducaoZ:
      if (!EncodeReducaoZ(body, record)) return false;
      break;
    default:
      return false;
  }
  MfPutU16(bytes, Crc16Kermit(bytes + 2, kMfRecordSize - 2));
  // The output is written only on success, in read form; complementing it for storage is left to
  // the caller.
  std::memcpy(out241, bytes, kMfRecordSize);
  return true;
}
