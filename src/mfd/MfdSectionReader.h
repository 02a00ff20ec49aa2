// MfdSectionReader: reads the command stream of a detail-tape section and
// delivers one CommandRecord per call.
//
// After its 9-byte header and its state snapshot every section holds its
// command stream: records of the page layer (MfdMemory::ReadRecord), each
// starting on a fresh 8-byte unit. All bits below are taken least
// significant bit first (BitStream); multi-bit fields are unsigned.
//
// A record begins with one bit:
//
//   1  a direct record: one entry follows at once; the record ends with the
//      byte that holds the entry's last bit.
//   0  a package: 15 bits give the package length L in bits (the first two
//      bytes are a u16 word, low byte first, with bit 0 clear and L in bits
//      1..15). L = 0 is the end marker of the stream. Otherwise ceil(L / 8)
//      bytes follow: the run-length coded form (RleCoder) of the package's
//      content, L = 8 x (coded bytes) + r, where for r != 0 the last byte is
//      the content's final partial byte, stored as it is (its low r bits
//      count). The content is a bit stream of entries back to back, without
//      flag bits, that ends when its bits are used up (at most 2,047 content
//      bytes).
//
//   package record 0x00C8 ...: L = 100 bits, 12 coded bytes + 1 byte of 4 bits
//
// An entry begins with a 3-bit type:
//
//   type  entry                   code   fields after the type        times
//   0     item-sale text block    0xB0   text block (below)           both 0
//   1     dated command           entry  length, length-1 bytes       time = clock (0xC0 date rule)
//   2     command with time       entry  length, length-1 bytes, delta time = clock + delta; clock = time
//   3     command, document time  entry  length, length-1 bytes, delta doc = clock + delta; clock = doc
//   4     command, both times     entry  length, length-1 bytes, d1, d2 time = clock + d1; doc = time + d2;
//                                                                      clock = doc
//   5     dictionary command      0x14, 0x43, 0xB2, 0x22: 4-bit sub-kind and payload
//                                 (MfdDictionaryEntries.h)
//   6     amounts                 0xB1   four flagged amounts         both 0
//   7     command + trailing block entry length, length+1 bytes       time = clock
//
// Command bytes read from an entry go into the record from command byte 1
// (the code); byte 0 keeps the escape byte 0x1B. The clock is the clock of
// the reader's EcfState; every time sum saturates as EcfTime addition does.
//
// Field forms (2-bit selector, then the bits the selector names):
//
//   field          sel 0     sel 1    sel 2                      sel 3
//   length         2, none   6 bits   8 bits                     10 bits
//   delta (s)      6 bits    11 bits  16 bits                    32 bits
//   length16       2 bits    6 bits   8 bits                     16 bits
//   quantity       10 bits   14 bits  17 bits                    24 bits   (x 10)
//   packed amount  3-bit n, then 12 x (n + 1) bits of v; amount = v / 10 cut, x 100
//
// Rules:
//   type 1, code 0xC0: when the last-Z time equals the clock, or the model
//     and firmware of the state lack "DONT_USE_DATE_FROM_ENERGY_LOSS", the
//     parameters from command byte 2 ("d/m/yyyy h:m:s") become the clock; a
//     text that does not name a real date and time leaves the clock alone.
//   type 2, code 0xB4: time = last-Z time + delta; when that is not later
//     than the clock, clock + delta instead.
//   type 6: record length 52, the amounts at command bytes 4, 16, 28 and 40,
//     each a bit (1: a packed amount follows; 0: amount 0); the third and
//     fourth, when above 10,000, become amount / 10,000 (cut).
//   type 7: the memory holds a raw block right after the record, which the
//     command reads for itself during its replay.
//
// Type 0, the item-sale text block (record length 324; command bytes 0..3 =
// 00 B0 00 00), then one bit:
//   1  a 14-bit dictionary index (MfdDictionary::Get); the dictionary stays.
//   0  the text in three parts, put together as code, 0, description, 0,
//      tax/price; then MfdDictionary::FindOrAdd with it:
//        code:        selector 0: 13 digits; 1: 8 digits; 2: an 8-bit b, then
//                     (b / 10) x 3 + (b mod 10) / 4 digits; 3: bytes up to
//                     and including a 0 byte. Digits come three at a time as
//                     a 10-bit number (000..999), then a pair as 8 bits
//                     (00..99) or a single digit as 4 bits (0..9).
//        description: a length16 n (n below 649), then n bytes that the
//                     reader's Huffman coder expands; its model runs on from
//                     description to description within the section.
//        tax/price:   a byte B, then B / 32 price bytes.
//   The text fills the command (MfdDictionary::TextToItemCommand), then the
//   item tail (DecodeItemTail) gives quantity, unit, surcharge, discount,
//   third amount and rounding flag.
//
// Bounds checked here (each refusal has its result code): a code of more
// than 48 characters (the field at command bytes 2..50 keeps one byte for
// its 0) or a digit group outside its decimal range is a bad entry (8); a
// description of more than 200 bytes (the field at 51..251) is 9; a type-7
// length above 1,022 (length + 1 bytes from byte 1 would pass the 1,024
// command bytes) is 8; a direct record that would outgrow the stream
// buffer is 8; no read passes the end of a package (7).
#pragma once

#include "format/EcfTime.h"
#include "format/Int96.h"
#include "format/InternalCommands.h"
#include "format/Types.h"
#include "coders/BitStream.h"
#include "mfd/CommandStreamEntryTypes.h"
#include "format/CommandRecord.h"
#include "coders/HuffmanCoder.h"
#include "coders/LzwCoder.h"
#include "coders/MfdDictionary.h"
#include "mfd/MfdDictionaryEntries.h"

class MfdMemory;
struct EcfState;

// MfdSectionReader::ReadNextCommand results (2, 3 and 4 come from the
// memory: end of data, damaged page, a section start met inside a read).
constexpr u32 kStreamCommand = 0;           // a command was decoded
constexpr u32 kStreamEndOfData = 2;
constexpr u32 kStreamDamagedPage = 3;
constexpr u32 kStreamSectionStartInRead = 4;
constexpr u32 kStreamEndMarker = 6;         // package length 0; no command
constexpr u32 kStreamPastPackage = 7;       // an entry needed bits beyond its package
constexpr u32 kStreamBadEntry = 8;          // type, sub-kind, length, index or code
constexpr u32 kStreamBadDescription = 9;    // item description too long or undecodable
constexpr u32 kStreamBadPackage = 10;       // a package cannot be read or decoded
constexpr u32 kStreamBadText = 11;          // a dictionary-command text cannot be decoded
constexpr u32 kStreamCommandNewSection = 12;  // a command, and the next unit starts a section

class MfdSectionReader : public CommandStreamEntryTypes {
 public:
  static constexpr u8 kEscape = 0x1B;
  // The direct stream buffer: as large as the writer's largest entry buffer
  // (a type-5 entry), so that every entry the writer can write reads back.
  static constexpr u16 kDirectBufferSize = 2120;
  // Package area: the coded package (at most 32,767 bits = 4,096 bytes) and
  // then, in place, its decoded content (2,047 bytes and a partial byte).
  static constexpr u16 kPackageAreaSize = 4118;
  static constexpr u16 kMaxPackageContent = 2047;
  static constexpr u16 kMaxCodedPackage = 4094;
  static constexpr u16 kPackageTailBytes = 8;  // zero bytes after the decoded content
  static_assert(kMaxPackageContent + 1 + kPackageTailBytes <= kPackageAreaSize);
  // Item text block.
  static constexpr u16 kItemRecordLength = ItemSaleCommand::kLength;
  static constexpr u16 kMaxCodeLength = MfdDictionary::kCodeField - 1;                 // 48
  static constexpr u16 kMaxDescriptionLength = MfdDictionary::kDescriptionField - 1;   // 200
  static constexpr u16 kDescriptionCodedLimit = 649;  // coded descriptions must be shorter
  static constexpr u16 kQuantityOffset = offsetof(ItemSaleCommand, quantity);
  static constexpr u16 kUnitOffset = offsetof(ItemSaleCommand, unit);
  static constexpr u16 kSurchargeOffset = offsetof(ItemSaleCommand, surcharge);
  static constexpr u16 kDiscountOffset = offsetof(ItemSaleCommand, discount);
  static constexpr u16 kThirdAmountOffset = offsetof(ItemSaleCommand, discountPercent);
  static constexpr u16 kRoundingFlagOffset = offsetof(ItemSaleCommand, rounding);
  // Amounts entry.
  static constexpr u16 kAmountsRecordLength = SubtotalAdjustmentCommand::kLength;
  static constexpr u16 kAmountOffsets[4] = {
      offsetof(SubtotalAdjustmentCommand, surcharge), offsetof(SubtotalAdjustmentCommand, discount),
      offsetof(SubtotalAdjustmentCommand, surchargePercent),
      offsetof(SubtotalAdjustmentCommand, discountPercent)};
  // The longest type-7 length: length + 1 bytes from command byte 1 must end
  // inside the 1,024 command bytes.
  static constexpr u16 kMaxPlainLength = CommandRecord::kCommandCapacity - 2;

  explicit MfdSectionReader(MfdMemory* memory = nullptr, EcfState* state = nullptr);
  ~MfdSectionReader();
  MfdSectionReader(const MfdSectionReader&) = delete;
  MfdSectionReader& operator=(const MfdSectionReader&) = delete;

  // Clears every field, keeps both pointers, resets the dictionary, the
  // Huffman and LZW coders and the three text histories: a section starts.
  void Init(MfdMemory* memory, EcfState* state);
  // Decodes the next entry into the record (cleared first, ESC in byte 0).
  u32 ReadNextCommand(CommandRecord* record);
  // Closes the open stream when there is one.
  void EndRead();

  // The snapshot restore decompresses the section's state with this
  // reader's Huffman coder and then resets it (fresh model for the
  // descriptions). Gives the bytes produced, 65,535 on failure.
  u16 DecompressSnapshot(const u8* in, u16 length, u8* out, u16 outCapacity);
  void ResetCoder();

  // --- bit access -----------------------------------------------------------
  // Opens the direct stream (package mode 0) or reads and decodes a package
  // of bits bits (package mode 1); false when a stream is open or the
  // package cannot be read or decoded.
  bool StartBitRead(u16 bits);
  // Frees the open stream; without one it prints a note on the document.
  void StopBitRead();
  // 0 or the error: 7 past the package, 8 past the direct buffer, 2/3/4
  // from the memory. dest receives bits / 8 bytes and a partial byte.
  // Reads that the open package holds go straight to its stream; the rest
  // take the checked path, which also fills the direct buffer.
  u32 ReadBits(u8* dest, u16 bits) {
    if (PackageHolds(bits) && stream_->ReadWriteBits(dest, bits, false)) return kStreamCommand;
    return ReadBitsWide(dest, bits);
  }
  u32 ReadBytes(u8* dest, u16 bytes);
  // A value of up to 32 bits.
  u32 ReadValue(u32* value, u8 bits) {
    if (bits <= 32 && PackageHolds(bits) && stream_->ReadValue(value, bits)) return kStreamCommand;
    return ReadValueChecked(value, bits);
  }

  // --- field readers ----------------------------------------------------------
  u32 ReadCommandLength(u16* length);
  u32 ReadTimeDelta(u32* seconds);
  u32 ReadLength16(u16* value);
  u32 ReadQuantity(Int96* quantity);
  u32 ReadPackedAmount(Int96* amount);

  // --- entry decoders ---------------------------------------------------------
  u32 DecodeEntry(CommandRecord* record);
  u32 DecodeTextBlock(CommandRecord* record);
  u32 DecodeDatedCommand(CommandRecord* record);
  u32 DecodeDeltaCommand(CommandRecord* record);
  u32 DecodeEndTimeCommand(CommandRecord* record);
  u32 DecodeSpanCommand(CommandRecord* record);
  u32 DecodeDictionaryEntry(CommandRecord* record);
  u32 DecodeNumericCommand(CommandRecord* record);
  u32 DecodePlainCommand(CommandRecord* record);
  // Text-block parts. text/at: the item text being assembled (at most
  // MfdDictionary::kItemTextSize bytes).
  u32 ReadItemText(u8* text, u16* length);
  u32 ReadCodePart(u8* text, u16* at);
  u32 ReadDigits(u8* text, u16* at, u16 count);
  u32 ReadDescriptionPart(u8* text, u16* at);
  u32 ReadTaxPricePart(u8* text, u16* at);
  u32 DecodeItemTail(CommandRecord* record);

  // --- dictionary-command payloads (MfdDictionaryEntries.cpp) -----------------
  u32 DecodeTextLinesCommand(CommandRecord* record);                // 0x14
  u32 DecodeTextCommand(CommandRecord* record);                     // 0x43
  u32 DecodePaymentCommand(CommandRecord* record, u8 subKind);      // 0x22
  u32 DecodeInstallmentPayment(CommandRecord* record);              // 0xB2
  // A text with history into out (at most capacity bytes): plain, exact
  // repeat or difference; the history is updated as the writer's is.
  u32 DecodeHistoryText(u8* out, u16 capacity, u16* length, TextHistory* history);
  // bitCount bits of LZW output that expand to exactly codedLength
  // run-length coded bytes, decoded into out (at most capacity bytes).
  u32 DecodePlainText(u8* out, u16 capacity, u16 codedLength, u16 bitCount, u16* length);

  // --- state ----------------------------------------------------------------
  bool IsPackageMode() const { return packageMode_ != 0; }
  bool IsStreamOpen() const { return stream_ != nullptr; }
  u16 PackageBits() const { return packageBits_; }
  u16 BytesLoaded() const { return bytesLoaded_; }
  u32 StreamBitPosition() const { return stream_ != nullptr ? stream_->BitPosition() : 0; }
  MfdMemory* GetMemory() const { return memory_; }
  EcfState* GetState() const { return state_; }
  const MfdDictionary& GetDictionary() const { return dictionary_; }
  const HuffmanCoder& GetHuffman() const { return huffman_; }
  const LzwCoder& GetLzw() const { return lzw_; }
  const TextHistory& GetHistory(u8 kind) const { return histories_[kind % kTextHistoryCount]; }
  TextHistory& History(u8 kind) { return histories_[kind % kTextHistoryCount]; }

 private:
  // The open stream is a package that holds the next bits bits.
  bool PackageHolds(u32 bits) const {
    return stream_ != nullptr && packageMode_ != 0 && stream_->BitPosition() + bits <= packageBits_;
  }
  u32 ReadBitsWide(u8* dest, u32 bits);
  u32 ReadValueChecked(u32* value, u8 bits);
  // The checks of a read of bits bits, the direct buffer filled up to them:
  // 0 when the stream holds them, else ReadBits's error.
  u32 PrepareBits(u32 bits);
  u32 ReadCommandBytes(CommandRecord* record, u16 count);
  u32 ReadLengthAndBytes(CommandRecord* record, u16* length);
  bool OpenPackage(u16 bits);
  void CloseStream();
  EcfTime Clock() const;
  void SetClock(EcfTime time);

  u8 packageMode_ = 0;                   // 0: next read starts a record; 1: inside a package
  u16 packageWord_ = 0;                  // package bit length x 2 (bit 0 kept)
  u8 package_[kPackageAreaSize] = {};    // coded package, then its decoded content
  BitStream* stream_ = nullptr;          // open stream (the storage below) or null
  u16 bytesLoaded_ = 0;                  // direct records: bytes fetched so far
  u16 packageBits_ = 0;                  // bit length of the open package's content
  MfdMemory* memory_ = nullptr;          // where the stream is read; not owned
  EcfState* state_ = nullptr;            // replayed printer and clock; not owned
  MfdDictionary dictionary_;             // texts of the section's item-sale entries
  HuffmanCoder huffman_;                 // model of the section's item descriptions
  LzwCoder lzw_;                         // coder of the dictionary-command data
  TextHistory histories_[kTextHistoryCount];  // 0x14, 0x43 and 0x22 texts
  BitStream streamStorage_;              // the stream object stream_ points to when open
  u8 directBuffer_[kDirectBufferSize] = {};  // bytes of the direct record being read
};
