// The linear detail-tape decoder (see mfd/LinearMfdDecoder.h).
#include "mfd/LinearMfdDecoder.h"

#include <cstring>
#include <memory>
#include <new>

#include "coders/HuffmanCoder.h"
#include "coders/RleCoder.h"
#include "format/CommandRecord.h"
#include "format/ModelFeatures.h"
#include "mfd/MfdSectionHeader.h"
#include "state/EcfState.h"

namespace {

constexpr u8 kEsc = 0x1B;
constexpr u16 kItemRecordLength = 324;
// Offsets into the item command. An amount takes 12 bytes, so those at 284, 296 and 308 touch one
// another and end at 320, where the rounding byte sits; moving one offset makes neighbours
// overlap.
constexpr u16 kQuantityOffset = 268;
constexpr u16 kUnitOffset = 280;
constexpr u16 kSurchargeOffset = 284;
constexpr u16 kDiscountOffset = 296;
constexpr u16 kThirdAmountOffset = 308;
constexpr u16 kRoundingOffset = 320;
constexpr u16 kPaymentDiscountOffset = 4;
constexpr u16 kPaymentSurchargeOffset = 16;
constexpr u32 kUnitQuantity = 10000;
constexpr u16 kMaxCodeLength = MfdDictionary::kCodeField - 1;  // 48, the field keeps its 0
constexpr u16 kMaxRawLength = CommandRecord::kCommandCapacity;
const Int96 kPackedAmountFactor(100000);  // v x 100,000 / 1,000,000 x 100 = v / 10 x 100
// Widths chosen by a 2-bit selector, which cannot index past the four entries.
constexpr u8 kDeltaBits[4] = {6, 11, 16, 32};
constexpr u8 kQuantityBits[4] = {10, 14, 17, 24};

// Copies bytes because the target is a place inside a byte buffer, which need not be aligned for
// an Int96.
void StoreAmount(u8* at, const Int96& v) { std::memcpy(at, v.w, sizeof v.w); }

bool DumpHasConv2907() { return DumpModelHasFeature(ModelFeature::kConv2907, ""); }

// The command and length of the opcodes that stand for a bare command.
struct MarkOpcode {
  u32 opcode;
  u8 code;
  bool timed;
};
// The timed flag says whether a time delta follows the opcode in the stream. A wrong flag would
// make the next opcode start at the wrong bit and spoil the rest of the decoding.
constexpr MarkOpcode kMarks[] = {
    {kLinearReceiptCancel, 0x0E, false},    {kLinearOpenReceipt, 0x00, true},
    {kLinearNonFiscalOpen, 0x4D, false},    {kLinearReportOpen, 0x53, false},
    {kLinearReducaoZ, 0x05, true},          {kLinearFiscalMemoryReading, 0x08, true},
    {kLinearVoucher, 0xB3, false},          {kLinearNonFiscalCancel, 0x51, false},
};

}  // namespace

LinearMfdDecoder::LinearMfdDecoder() : currentTime_(0u) {
  core_.pendingDiscount = Int96(0);
  core_.pendingSurcharge = Int96(0);
}

bool LinearMfdDecoder::Init(const u8* image, u32 imageBytes, EcfState* state) {
  image_ = image;
  // A null image counts as 0 bytes, so RestoreSnapshot gives up before it touches the pointer.
  // Bytes past the window are ignored.
  imageBytes_ = image == nullptr ? 0 : (imageBytes < kLinearWindowSize ? imageBytes : kLinearWindowSize);
  core_.dictionary.Reset();
  // The stream only reads; it is laid over the caller's bytes as far as
  // they are mapped.
  core_.stream.Init(static_cast<u16>(imageBytes_), const_cast<u8*>(image_));
  currentTime_ = EcfTime(0u);
  if (RestoreSnapshot(state)) return true;
  // With a length of 0 a later NextCommand fails at its first opcode, so no commands come out of
  // an image whose snapshot was refused.
  core_.stream.Init(0, const_cast<u8*>(image_));  // nothing to read
  return false;
}

// The image starts with a 2-byte little-endian length and that many coded bytes; the commands
// follow. Bytes 20 01 mean 0x0120 = 288 coded bytes, so the commands start at byte 290. Decoding
// undoes the Huffman coding first and the run-length coding second.
bool LinearMfdDecoder::RestoreSnapshot(EcfState* state) {
  if (state == nullptr || imageBytes_ < 2) return false;
  const u32 length = image_[0] | (image_[1] << 8);
  if (length == 0 || length + 2 > imageBytes_) return false;
  std::unique_ptr<u8[]> coded(new (std::nothrow) u8[kSnapshotWorkSize]);
  std::unique_ptr<u8[]> bytes(new (std::nothrow) u8[kSnapshotStateSize]);
  std::unique_ptr<HuffmanCoder> huffman(new (std::nothrow) HuffmanCoder());
  if (!coded || !bytes || !huffman) return false;
  const u16 produced = huffman->Decompress(image_ + 2, coded.get(), static_cast<u16>(length), kSnapshotWorkSize);
  if (produced == HuffmanCoder::kFailed || produced > kSnapshotWorkSize) return false;
  RleCoder rle;
  u16 stateBytes = 0;
  // The result must fill the state exactly. The caller's state is overwritten only after this
  // check, so a snapshot that fails up to here leaves it as it was.
  if (rle.DecodeBlock(coded.get(), produced, bytes.get(), kSnapshotStateSize, &stateBytes) != CoderStatus::Ok ||
      stateBytes != kSnapshotStateSize) {
    return false;
  }
  std::memcpy(static_cast<void*>(state), bytes.get(), kSnapshotStateSize);
  return core_.stream.SeekByte(static_cast<u16>(length + 2));
}

// Stamps the record after decoding, so a timed command carries the time its own delta has just
// produced, and an untimed one repeats the time of the command before it. False stands for the end
// of the stream as well as for unreadable data, and the stream position is not put back.
bool LinearMfdDecoder::NextCommand(CommandRecord* record) {
  if (record == nullptr || !DecodeCommand(record)) return false;
  record->time = currentTime_;
  record->documentTime = currentTime_;
  return true;
}

bool LinearMfdDecoder::ReadBitValue(u32* value, u8 bits) {
  *value = 0;
  return core_.stream.ReadValue(value, bits);
}

// Opcodes take 2, 5 or 7 bits. A first pair of 0 or 1 is the opcode itself; 2 or 3 is extended by
// three bits to 16..31, so 2 followed by 3 gives 8 x 2 + 3 = 19. The escape value takes two more
// bits and gives 92..95.
bool LinearMfdDecoder::ReadOpcode(u32* opcode) {
  u32 v = 0;
  if (!ReadBitValue(&v, 2)) return false;
  if (v < 2) {
    *opcode = v;
    return true;
  }
  u32 w = 0;
  if (!ReadBitValue(&w, 3)) return false;
  *opcode = 8 * v + w;
  if (*opcode != kLinearEscape) return true;
  u32 x = 0;
  if (!ReadBitValue(&x, 2)) return false;
  *opcode = 92 + x;
  return true;
}

// Moves the running clock by an unsigned step, so the stream cannot express a step back. A delta
// of 45 fits the 6-bit form (up to 63) and costs 8 bits with its selector; 100 needs the 11-bit
// form. Deltas add up, so commands must be decoded in order from Init on.
bool LinearMfdDecoder::ReadTimeDelta() {
  u32 selector = 0;
  u32 seconds = 0;
  if (!ReadBitValue(&selector, 2) || !ReadBitValue(&seconds, kDeltaBits[selector])) return false;
  currentTime_ = currentTime_ + EcfTime(seconds);
  return true;
}

bool LinearMfdDecoder::DecodeCommand(CommandRecord* record) {
  if (record == nullptr) return false;
  *record = CommandRecord();
  // Bytes that no branch below writes must read as 0; a payment whose flag is 0 relies on this for
  // its two amounts.
  std::memset(record->command, 0, sizeof record->command);
  record->command[0] = kEsc;
  u32 opcode = 0;
  if (!ReadOpcode(&opcode)) return false;
  switch (opcode) {
    case kLinearItem:
    case kLinearItemQuantity:
    case kLinearItemFields:
      return ReadItemSale(record, opcode);
    case kLinearPayment: {
      record->command[1] = 0x22;
      record->length = 2;
      u32 flag = 0;
      if (!ReadBitValue(&flag, 1)) return false;
      // Both amounts come together or not at all. They lie beyond the record length of 2, so
      // copying only length bytes would lose them.
      if (flag != 0 && (!ReadPackedAmount(record->command + kPaymentDiscountOffset) ||
                        !ReadPackedAmount(record->command + kPaymentSurchargeOffset))) {
        return false;
      }
      return ReadTimeDelta();
    }
    case kLinearRaw:
      return ReadRaw(record);
    case kLinearRawTimed:
      return ReadRaw(record) && ReadTimeDelta();
    default:
      break;
  }
  for (const MarkOpcode& mark : kMarks) {
    if (mark.opcode != opcode) continue;
    record->command[1] = mark.code;
    record->length = 2;
    return !mark.timed || ReadTimeDelta();
  }
  return false;  // 17, 18, 19, 21, 31, 93, 95: the end of the stream
}

// The stored length counts the ESC byte, which DecodeCommand has already set and the stream does
// not repeat. A length of 5 thus reads 4 bytes into command[1] to command[4], and the limit keeps
// the last one inside the command buffer.
bool LinearMfdDecoder::ReadRaw(CommandRecord* record) {
  u32 length = 0;
  if (!ReadBitValue(&length, 16)) return false;
  if (length == 0 || length > kMaxRawLength) return false;
  record->length = static_cast<u16>(length);
  if (length == 1) return true;
  return core_.stream.ReadWriteBytes(record->command + 1, static_cast<u16>(length - 1), false);
}

// Builds the item command in two steps: the text, from the dictionary or spelled out in the
// stream, then the quantity and other fields that the opcode calls for. The text goes first
// because TextToItemCommand gets the whole command buffer, and the amounts are then stored at
// their own offsets.
bool LinearMfdDecoder::ReadItemSale(CommandRecord* record, u32 opcode) {
  u8* c = record->command;
  c[1] = 0xB0;
  record->length = kItemRecordLength;
  u32 fromDictionary = 0;
  if (!ReadBitValue(&fromDictionary, 1)) return false;
  if (fromDictionary != 0) {
    u32 index = 0;
    const u8* text = nullptr;
    u16 length = 0;
    if (!ReadBitValue(&index, 14) || !core_.dictionary.Get(static_cast<u16>(index), &text, &length) ||
        !MfdDictionary::TextToItemCommand(text, length, c)) {
      return false;
    }
  } else {
    u8 text[MfdDictionary::kItemTextSize] = {};
    u16 length = 0;
    if (!ReadItemText(text, &length)) return false;
    u16 index = 0;
    // Later sales name this text by its 14-bit index alone, so each spelled-out text has to be
    // entered in stream order. Skipping one could shift the indexes that follow.
    core_.dictionary.FindOrAdd(text, length, &index);
    if (!MfdDictionary::TextToItemCommand(text, length, c)) return false;
  }
  switch (opcode) {
    case kLinearItemQuantity:
      return ReadQuantity(c + kQuantityOffset);
    case kLinearItemFields:
      return ReadItemFields(record);
    default:
      StoreAmount(c + kQuantityOffset, Int96(kUnitQuantity));
      return true;
  }
}

// Rebuilds the text in the layout that the dictionary and TextToItemCommand share, with an empty
// description because the stream carries none.
bool LinearMfdDecoder::ReadItemText(u8* text, u16* length) {
  // code (48) + 0 + 0 + B + 7 price bytes: 58 bytes at most.
  u16 at = 0;
  if (!ReadItemCode(text, &at)) return false;
  text[at++] = 0;  // end of the code
  text[at++] = 0;  // the empty description
  u32 b = 0;
  if (!ReadBitValue(&b, 8)) return false;
  text[at++] = static_cast<u8>(b);
  // The top three bits of B give the number of price bytes, 0 to 7: 0x62 >> 5 = 3.
  for (u32 i = 0; i < (b >> 5); ++i) {
    u32 v = 0;
    if (!ReadBitValue(&v, 8)) return false;
    text[at++] = static_cast<u8>(v);
  }
  *length = at;
  return true;
}

bool LinearMfdDecoder::ReadItemCode(u8* text, u16* at) {
  u32 selector = 0;
  if (!ReadBitValue(&selector, 2)) return false;
  switch (selector) {
    case 0:
      return ReadDigits(text, at, 13);
    case 1:
      return ReadDigits(text, at, 8);
    case 2: {
      u32 b = 0;
      if (!ReadBitValue(&b, 8)) return false;
      // b is the size of the digits in bits, turned back into a digit count: 10 bits hold three
      // digits, and a rest of 8 or 4 bits holds two or one. 44 gives 4 x 3 + 1 = 13 digits; 255
      // would give 76 and is refused, as the code field has room for 48.
      const u16 count = static_cast<u16>((b / 10) * 3 + ((b % 10) >> 2));
      if (count > kMaxCodeLength) return false;
      return ReadDigits(text, at, count);
    }
    default:
      // Bytes up to and including a 0 byte; the code field keeps room for
      // its 0, so a longer code is refused.
      for (u16 count = 0;; ++count) {
        u32 v = 0;
        if (!ReadBitValue(&v, 8)) return false;
        if (v == 0) return true;
        if (count >= kMaxCodeLength) return false;
        text[(*at)++] = static_cast<u8>(v);
      }
  }
}

// Reads groups of three digits, then a shorter last group, and appends them at *at. Eight digits
// take 10 + 10 + 8 = 28 bits.
bool LinearMfdDecoder::ReadDigits(u8* text, u16* at, u16 count) {
  // count is at most 48, so the digits fit the code's place in the text.
  while (count > 0) {
    const u8 width = count >= 3 ? 3 : static_cast<u8>(count);
    const u8 bits = width == 3 ? 10 : width == 2 ? 8 : 4;
    const u32 limit = width == 3 ? 999 : width == 2 ? 99 : 9;
    u32 value = 0;
    // A group can hold more than its digits can show, such as 1,000 to 1,023 in 10 bits; such a
    // value is refused as bad data.
    if (!ReadBitValue(&value, bits) || value > limit) return false;
    // Filling from the right keeps leading zeros: 7 in a group of three becomes 007.
    for (u8 i = width; i > 0; --i) {
      text[*at + i - 1] = static_cast<u8>('0' + value % 10);
      value /= 10;
    }
    *at = static_cast<u16>(*at + width);
    count = static_cast<u16>(count - width);
  }
  return true;
}

bool LinearMfdDecoder::ReadQuantity(u8* at) {
  u32 selector = 0;
  u32 v = 0;
  if (!ReadBitValue(&selector, 2) || !ReadBitValue(&v, kQuantityBits[selector])) return false;
  // The stream leaves out the last decimal digit: a stored 1,000 becomes 10,000, the same as
  // kUnitQuantity.
  StoreAmount(at, Int96(static_cast<unsigned long long>(v) * 10));
  return true;
}

// The 3-bit n gives the size in 12-bit steps, from 12 bits for 0 to 96 bits for 7. The buffer is
// cleared first, so a short amount has zeros in the bytes it does not fill.
bool LinearMfdDecoder::ReadPackedAmount(u8* at) {
  u32 n = 0;
  if (!ReadBitValue(&n, 3)) return false;
  u8 bytes[sizeof(Int96)] = {};  // at most 8 x 12 = 96 bits
  if (!core_.stream.ReadWriteBits(bytes, static_cast<u16>(12 * (n + 1)), false)) return false;
  Int96 stored;
  std::memcpy(&stored, bytes, sizeof stored);
  StoreAmount(at, stored.MultiplyDecimal(kPackedAmountFactor));
  return true;
}

// One leading flag of 0 means that all fields take their defaults. Otherwise a flag comes before
// each of quantity, unit, surcharge and discount, in this order, and the value follows only when
// its flag is 1. The order of the reads is the format itself.
bool LinearMfdDecoder::ReadItemFields(CommandRecord* record) {
  u8* c = record->command;
  const bool conv = DumpHasConv2907();
  u32 flag = 0;
  if (!ReadBitValue(&flag, 1)) return false;
  if (flag == 0) {
    StoreAmount(c + kQuantityOffset, Int96(kUnitQuantity));
    StoreAmount(c + kSurchargeOffset, Int96(0));
    StoreAmount(c + kDiscountOffset, Int96(0));
    if (conv) {
      c[kUnitOffset] = 'U';
      c[kUnitOffset + 1] = 'N';
      c[kRoundingOffset] = 'T';
    } else {
      c[kUnitOffset] = 0;
      c[kUnitOffset + 1] = 0;
    }
    return true;
  }
  if (!ReadBitValue(&flag, 1)) return false;
  if (flag != 0) {
    if (!ReadQuantity(c + kQuantityOffset)) return false;
  } else {
    StoreAmount(c + kQuantityOffset, Int96(kUnitQuantity));
  }
  if (!ReadBitValue(&flag, 1)) return false;
  if (flag != 0) {
    if (!core_.stream.ReadWriteBytes(c + kUnitOffset, 2, false)) return false;
  } else {
    c[kUnitOffset] = 0;
    c[kUnitOffset + 1] = 0;
  }
  if (!ReadBitValue(&flag, 1)) return false;
  if (flag != 0) {
    if (!ReadPackedAmount(c + kSurchargeOffset)) return false;
  } else {
    StoreAmount(c + kSurchargeOffset, Int96(0));
  }
  if (!ReadBitValue(&flag, 1)) return false;
  if (flag != 0) {
    // One flag covers two amounts, so both must be read to stay in step with the stream.
    if (!ReadPackedAmount(c + kDiscountOffset) || !ReadPackedAmount(c + kThirdAmountOffset)) return false;
  } else {
    StoreAmount(c + kDiscountOffset, Int96(0));
  }
  // The rounding flag is in the stream only for models with this feature. Reading it for others
  // would take a bit that belongs to the next opcode.
  if (!conv) {
    c[kRoundingOffset] = 'T';
    return true;
  }
  if (!ReadBitValue(&flag, 1)) return false;
  if (flag == 0) {
    c[kRoundingOffset] = 'T';
    return true;
  }
  u32 rounding = 0;
  if (!ReadBitValue(&rounding, 8)) return false;
  c[kRoundingOffset] = static_cast<u8>(rounding);
  return true;
}
