/*
 * Collects fields as a string of single bits and closes that string into byte records for a dump.
 * The field methods append to pending_ and return the object, so calls chain; a variable-width
 * field writes a selector, then the value in the width it selects. DirectRecord, Package and
 * BitRecord turn the pending bits into one entry of records_ and empty pending_; LayOut later
 * hands the entries to a DumpFileBuilder. The two coders carry state from text to text, so the
 * order of coded fields matters.
 */
#include "support/CommandStreamAssembler.h"

#include <stdexcept>

namespace testsupport {

namespace {

constexpr u8 kEscape = 0xFE;
constexpr u8 kLengthBits[4] = {0, 6, 8, 10};
constexpr u8 kDeltaBits[4] = {6, 11, 16, 32};
constexpr u8 kLength16Bits[4] = {2, 6, 8, 16};
constexpr u8 kQuantityBits[4] = {10, 14, 17, 24};

// Gives the first index, from first on, whose width holds the value: with the delta widths, 100 is
// too large for 6 bits but fits 11, so the answer is 1. The width test comes first because a shift
// by 64 would be undefined.
u8 SmallestSelector(const u8 (&widths)[4], u64 value, u8 first) {
  for (u8 s = first; s < 4; ++s) {
    if (widths[s] >= 64 || value < (u64{1} << widths[s])) return s;
  }
  throw std::invalid_argument("value too large for its field");
}

}  // namespace

// Runs of a byte b, k times:
//   b != FE, k <= 2    b (k times)
//   b == FE, k == 1    FE FE
//   k - 1 in 1..253    FE (k - 1) b
//   otherwise          FE 00 lo hi b   with (hi x 256 + lo) = k - 1
std::vector<u8> RleEncode(const std::vector<u8>& data) {
  std::vector<u8> out;
  std::size_t i = 0;
  while (i < data.size()) {
    const u8 b = data[i];
    // A run stops at 65536 so that k - 1 fits the two count bytes; a longer one continues as a new
    // run.
    std::size_t k = 1;
    while (i + k < data.size() && data[i + k] == b && k < 65536) ++k;
    if (b != kEscape && k <= 2) {
      out.insert(out.end(), k, b);
    } else if (b == kEscape && k == 1) {
      out.push_back(kEscape);
      out.push_back(kEscape);
    } else if (k - 1 <= 253) {
      out.push_back(kEscape);
      out.push_back(static_cast<u8>(k - 1));
      out.push_back(b);
    } else {
      // A count of 254 in the short form would read FE FE, the literal FE, so it comes here. For k
      // = 300, k - 1 is 0x012B, giving FE 00 2B 01 b.
      out.push_back(kEscape);
      out.push_back(0);
      out.push_back(static_cast<u8>((k - 1) & 0xFF));
      out.push_back(static_cast<u8>((k - 1) >> 8));
      out.push_back(b);
    }
    i += k;
  }
  return out;
}

CommandStreamAssembler::CommandStreamAssembler() { NewSection(); }

void CommandStreamAssembler::NewSection() {
  huffman_.Reset();
  lzw_.Reset();
}

CommandStreamAssembler& CommandStreamAssembler::Bits(u64 value, u32 n) {
  if (n > 64) throw std::invalid_argument("at most 64 bits at a time");
  for (u32 i = 0; i < n; ++i) pending_.push_back(static_cast<u8>((value >> i) & 1));
  return *this;
}

CommandStreamAssembler& CommandStreamAssembler::Bytes(const std::vector<u8>& bytes) {
  for (u8 b : bytes) Byte(b);
  return *this;
}

CommandStreamAssembler& CommandStreamAssembler::Text(const std::string& text) {
  for (char c : text) Byte(static_cast<u8>(c));
  return *this;
}

CommandStreamAssembler& CommandStreamAssembler::Length(u16 n) {
  // The search starts at 1 because selector 0 has width 0 and would accept n = 0, although it
  // stands for length 2.
  return LengthSel(n == 2 ? 0 : SmallestSelector(kLengthBits, n, 1), n);
}

CommandStreamAssembler& CommandStreamAssembler::LengthSel(u8 selector, u16 n) {
  Bits(selector, 2);
  return Bits(n, kLengthBits[selector & 3]);
}

CommandStreamAssembler& CommandStreamAssembler::Delta(u32 seconds) {
  return DeltaSel(SmallestSelector(kDeltaBits, seconds, 0), seconds);
}

CommandStreamAssembler& CommandStreamAssembler::DeltaSel(u8 selector, u32 seconds) {
  Bits(selector, 2);
  return Bits(seconds, kDeltaBits[selector & 3]);
}

CommandStreamAssembler& CommandStreamAssembler::Length16(u16 n) {
  return Length16Sel(SmallestSelector(kLength16Bits, n, 0), n);
}

CommandStreamAssembler& CommandStreamAssembler::Length16Sel(u8 selector, u16 n) {
  Bits(selector, 2);
  return Bits(n, kLength16Bits[selector & 3]);
}

CommandStreamAssembler& CommandStreamAssembler::Quantity(u32 stored) {
  const u8 selector = SmallestSelector(kQuantityBits, stored, 0);
  Bits(selector, 2);
  return Bits(stored, kQuantityBits[selector]);
}

CommandStreamAssembler& CommandStreamAssembler::PackedAmount(u64 stored) {
  // Each step adds 12 bits: 5000 is at least 4096 but below 2^24, so n = 1. The loop stops at 4
  // because going on would shift by 72, beyond a u64; values from 2^60 up take n = 5.
  u8 n = 0;
  while (n < 4 && stored >= (u64{1} << (12 * (n + 1)))) ++n;
  if (n == 4 && stored >= (u64{1} << 60)) n = 5;
  return PackedAmountN(n, stored);
}

CommandStreamAssembler& CommandStreamAssembler::PackedAmountN(u8 n, u64 stored) {
  Bits(n, 3);
  const u32 bits = 12u * (n + 1u);
  if (bits <= 64) return Bits(stored, bits);
  Bits(stored, 64);
  return Bits(0, bits - 64);
}

CommandStreamAssembler& CommandStreamAssembler::Description(const std::string& text) {
  std::vector<u8> out(5 * text.size() + 5);
  const u16 size = huffman_.Compress(reinterpret_cast<const u8*>(text.data()), static_cast<u16>(text.size()),
                                     out.data(), static_cast<u16>(out.size()));
  if (size == 0) throw std::runtime_error("description does not compress");
  out.resize(size);
  Length16(size);
  return Bytes(out);
}

CommandStreamAssembler& CommandStreamAssembler::LzwText(const std::vector<u8>& text) {
  const std::vector<u8> coded = RleEncode(text);
  return LzwCoded(coded, static_cast<u16>(coded.size()));
}

CommandStreamAssembler& CommandStreamAssembler::LzwCoded(const std::vector<u8>& coded, u16 statedLength) {
  if (coded.empty()) {
    Length16(0);
    return Length16(0);
  }
  std::vector<u8> out(2 * coded.size() + 2);
  // This count is in bits, unlike the byte count in Description, so the code is appended bit by
  // bit without filler.
  const u16 bits = lzw_.Compress(coded.data(), static_cast<u16>(coded.size()), out.data(),
                                 static_cast<u16>(out.size()));
  if (bits == 0) throw std::runtime_error("text does not compress");
  Length16(bits);
  Length16(statedLength);
  for (u32 i = 0; i < bits; ++i) Bit((out[i / 8] >> (i % 8)) & 1);
  return *this;
}

std::vector<u8> CommandStreamAssembler::PendingBytes(std::size_t* bits) const {
  *bits = pending_.size();
  std::vector<u8> bytes((pending_.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i]) bytes[i / 8] = static_cast<u8>(bytes[i / 8] | (1u << (i % 8)));
  }
  return bytes;
}

void CommandStreamAssembler::DirectRecord() {
  // The flag must be bit 0, so it goes in front at closing and moves the other bits up: 10 pending
  // bits become 11, stored in 2 bytes.
  pending_.insert(pending_.begin(), 1);
  std::size_t bits = 0;
  records_.push_back(PendingBytes(&bits));
  pending_.clear();
}

void CommandStreamAssembler::Package() {
  std::size_t bits = 0;
  std::vector<u8> content = PendingBytes(&bits);
  const std::size_t whole = bits / 8;
  const u32 partial = static_cast<u32>(bits % 8);
  std::vector<u8> coded = RleEncode(std::vector<u8>(content.begin(), content.begin() + whole));
  const std::size_t length = coded.size() * 8 + partial;
  // The length shares its u16 with the clear bit 0, which leaves 15 bits, and length 0 would equal
  // the end marker. A throw here keeps the pending bits.
  if (length == 0 || length > 0x7FFF) throw std::invalid_argument("package length out of range");
  // With 20 pending bits whose two whole bytes code to two bytes, length is 2 x 8 + 4 = 20 and the
  // word is 40, stored as 28 00 in hex.
  std::vector<u8> record = {static_cast<u8>((length << 1) & 0xFF), static_cast<u8>(length >> 7)};
  record.insert(record.end(), coded.begin(), coded.end());
  if (partial != 0) record.push_back(content[whole]);
  records_.push_back(record);
  pending_.clear();
}

void CommandStreamAssembler::EndMarker() { records_.push_back({0x00, 0x00}); }

void CommandStreamAssembler::RawRecord(const std::vector<u8>& bytes) { records_.push_back(bytes); }

void CommandStreamAssembler::BitRecord() {
  std::size_t bits = 0;
  records_.push_back(PendingBytes(&bits));
  pending_.clear();
}

PackPosition CommandStreamAssembler::LayOut(DumpFileBuilder& dump, PackPosition at) const {
  // Each record starts where the previous one ended. A last page that is not filled stays
  // unsealed, because PackRecord seals only after unit 31.
  for (const std::vector<u8>& record : records_) at = dump.PackRecord(at, record);
  return at;
}

}  // namespace testsupport
