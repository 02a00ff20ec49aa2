// Command streams for tests, assembled field by field from the stream
// format (mfd/MfdSectionReader.h, mfd/MfdDictionaryEntries.h) without the
// library's section writer.
//
// Fields are appended to the pending bit string, least significant bit
// first (the first bit of the string is bit 0 of its byte 0). A record is
// then closed from the pending bits:
//
//   DirectRecord  the bit 1 and the pending bits, in ceil(bits / 8) bytes
//   Package       the u16 word L x 2 (bit 0 clear; L = 8 x coded + r), the
//                 pending bits' whole bytes run-length coded (0xFE escape,
//                 coded here from the format table), then the partial byte
//   EndMarker     the u16 word 0
//   RawRecord     any bytes (damaged records, trailing blocks)
//   BitRecord     the pending bits alone (no flag bit)
//
// LayOut packs the records into the pages of a DumpFileBuilder, each on a
// fresh unit, and gives the position after the last one.
//
// Description and LzwText need the coders' own output: the assembler keeps a
// Huffman model and an LZW coder that run on from entry to entry, as the
// section's writer does (NewSection resets them).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "format/Types.h"
#include "coders/HuffmanCoder.h"
#include "coders/LzwCoder.h"
#include "support/DumpFileBuilder.h"

namespace testsupport {

// The test-side run-length coder (format of mfd/RleCoder.h).
std::vector<u8> RleEncode(const std::vector<u8>& data);

class CommandStreamAssembler {
 public:
  CommandStreamAssembler();

  // --- fields -----------------------------------------------------------------
  CommandStreamAssembler& Bits(u64 value, u32 n);  // n <= 64
  CommandStreamAssembler& Bit(bool set) { return Bits(set ? 1 : 0, 1); }
  CommandStreamAssembler& Byte(u8 value) { return Bits(value, 8); }
  CommandStreamAssembler& Bytes(const std::vector<u8>& bytes);
  CommandStreamAssembler& Text(const std::string& text);  // the bytes, no terminator
  CommandStreamAssembler& Type(u8 type) { return Bits(type, 3); }
  // Length: selector 0 (length 2, no bits), 1 (6 bits), 2 (8 bits), 3 (10
  // bits). Length picks 0 for 2 and otherwise the smallest that holds n.
  CommandStreamAssembler& Length(u16 n);
  CommandStreamAssembler& LengthSel(u8 selector, u16 n);
  // Delta: 6, 11, 16 or 32 bits.
  CommandStreamAssembler& Delta(u32 seconds);
  CommandStreamAssembler& DeltaSel(u8 selector, u32 seconds);
  // Length16: 2, 6, 8 or 16 bits.
  CommandStreamAssembler& Length16(u16 n);
  CommandStreamAssembler& Length16Sel(u8 selector, u16 n);
  // Quantity: the stored value (quantity / 10) in 10, 14, 17 or 24 bits.
  CommandStreamAssembler& Quantity(u32 stored);
  // Packed amount: 3-bit n, then 12 x (n + 1) bits of the stored value
  // (amount / 10); PackedAmount picks the smallest n.
  CommandStreamAssembler& PackedAmount(u64 stored);
  CommandStreamAssembler& PackedAmountN(u8 n, u64 stored);
  // An item description: Length16 of its Huffman code, then the code.
  CommandStreamAssembler& Description(const std::string& text);
  // Plain text of the dictionary commands: Length16 b, Length16 c, b LZW
  // bits of the c run-length coded bytes of the text.
  CommandStreamAssembler& LzwText(const std::vector<u8>& text);
  // The same for bytes that are already run-length coded, with the coded
  // length the entry states (a damaged entry when it is not coded.size()).
  CommandStreamAssembler& LzwCoded(const std::vector<u8>& coded, u16 statedLength);

  // --- records ----------------------------------------------------------------
  void DirectRecord();
  void Package();
  void EndMarker();
  void RawRecord(const std::vector<u8>& bytes);
  // The pending bits as they stand, without a flag bit, as one record.
  void BitRecord();
  // Drops the pending bits.
  void Discard() { pending_.clear(); }
  // Fresh Huffman model and LZW coder (a new section).
  void NewSection();

  std::size_t PendingBits() const { return pending_.size(); }
  const std::vector<std::vector<u8>>& Records() const { return records_; }
  std::vector<std::vector<u8>>& Records() { return records_; }

  // Packs every record from at on; gives the position after the last.
  PackPosition LayOut(DumpFileBuilder& dump, PackPosition at) const;

 private:
  std::vector<u8> PendingBytes(std::size_t* bits) const;

  std::vector<u8> pending_;  // one entry per bit, 0 or 1
  std::vector<std::vector<u8>> records_;
  HuffmanCoder huffman_;
  LzwCoder lzw_;
};

}  // namespace testsupport
