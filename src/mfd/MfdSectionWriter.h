// MfdSectionWriter: writes sections of the detail-tape memory.
//
// It opens a section (header and compressed state snapshot,
// mfd/MfdSectionHeader.h) and codes commands as entries of the command
// stream (format in mfd/MfdSectionReader.h), one record per entry or
// gathered into run-length coded packages. Its coder state (item
// dictionary, Huffman model of the descriptions, LZW coder and the three
// text histories of the dictionary commands) follows the reader's step by
// step: both start fresh at every section.
//
// Entry encoders, one per entry type (each (record, state) -> bool):
//
//   type  encoder                       fields written after the type
//   0     EncodeTextBlock (0xB0)        item text (dictionary index or the
//                                       three parts) and the item tail
//   1     EncodeDatedCommand            length, length - 1 bytes from the code
//   2     EncodeDeltaCommand            as 1, then time - clock
//   3     EncodeEndTimeCommand          as 1, then document time - clock
//                                       (type 1 when the document time is 0)
//   4     EncodeSpanCommand(Long)       as 1, then time - clock and document
//                                       time - time (type 2 when it is 0);
//                                       Long: the second delta in 32 bits
//   5     EncodeDictionaryCommand       sub-kind and payload (0x14, 0x43,
//                                       0x22, 0xB2; mfd/MfdDictionaryEntries.h)
//   6     EncodeNumericCommand (0xB1)   four flagged packed amounts
//   7     EncodePlainCommand            length, length + 1 bytes, then the
//                                       trailing block as a record of its own
//
// A direct entry is preceded by the bit 1 and written as one record. While a
// package is open (a 0x14 dictionary command opens one, 0x22 and type 7
// close it) the entries go into the package instead; a package is written as
// the header word (bits 1..15: its coded bit length) and the run-length coded
// content plus the final partial byte. Example: entries of 100 bits in all
// whose 12 whole content bytes code to 12 bytes are written as 0x00C8
// (100 x 2) and 13 bytes.
//
// Field selectors (the smallest that fits):
//
//   field     sel 0          sel 1           sel 2             sel 3
//   length    below 3, none  3..63, 6 bits   64..255, 8 bits   256..1023, 10 bits
//   delta     below 64, 6    64..2047, 11    2048..65535, 16   larger, 32
//   length16  below 4, 2     4..63, 6        64..255, 8        larger, 16
//   quantity  v below 1024   below 16384     up to 0x1FFFF     larger, 24 bits
//             (v = quantity / 10; 10, 14, 17 bits)
//   amount    3-bit n, then v = amount / 10 in 12 x (n + 1) bits, n the
//             first of 0..6 with v <= 2^(12 (n + 1)) - 1 (signed), else 7
//
// What the stream does not keep (the reader gives back something else):
// amounts cut to two decimals (negative ones lose their sign), quantities
// cut to three decimals and to 24 bits of their tenths, command lengths
// below 2 read as 2, times that go back against the clock read as the clock,
// a 0x22 without a document time reads the clock, the third item amount is
// kept only with a discount.
//
// Safety rules of this writer: packages are run-length coded
// into an area of 4,096 bytes (the coded form of 2,047 content bytes can
// pass 2,047); the encoders work on a copy of the caller's record and never
// change it; texts taken from records are measured with strnlen inside the
// command bytes; an entry that cannot be placed (too large even for an empty
// package, or a coder that fails after the coder state changed) gives false,
// so that the caller opens a new section instead of leaving the reader's
// coders out of step; an empty package is never written (its header word
// would be the end marker).
#pragma once

#include <cstddef>
#include <type_traits>

#include "format/EcfTime.h"
#include "format/Int96.h"
#include "format/Types.h"
#include "coders/BitStream.h"
#include "mfd/CommandStreamEntryTypes.h"
#include "coders/HuffmanCoder.h"
#include "coders/LzwCoder.h"
#include "coders/MfdDictionary.h"
#include "mfd/MfdDictionaryEntries.h"

class MfdMemory;
class MfdSectionReader;
struct CommandRecord;
struct EcfState;

// Called at the end of every MfdSectionWriter::OpenNewSection with the
// printer state: the point where the linear detail-tape encoder restarts
// its window at the new section. Null (nothing to restart) by default.
using SectionOpenedHook = void (*)(EcfState* state);
extern SectionOpenedHook g_SectionOpenedHook;

// The part of the writer that its check word covers: everything but the
// memory pointer and the package stream (which point into memory).
struct MfdSectionWriterCoders {
  static constexpr u16 kPackageContent = 2047;   // content bytes of a package
  static constexpr u16 kPackageArea = 4096;      // room for the coded package

  u8 packageOpen;                 // 1 while entries are gathered into the package
  u8 reserved0;                   // always 0
  u8 package[2 + kPackageArea];   // header word (low byte first), then content / coded bytes
  MfdDictionary dictionary;       // texts of the section's item-sale entries
  HuffmanCoder huffman;           // snapshot coder, then the model of the descriptions
  LzwCoder lzw;                   // coder of the dictionary-command data
  TextHistory histories[kTextHistoryCount];  // 0x14, 0x43 and 0x22 texts
  u8 reserved1[2];                // always 0
};
static_assert(std::is_standard_layout_v<MfdSectionWriterCoders>);
static_assert(std::is_trivially_copyable_v<MfdSectionWriterCoders>);
static_assert(offsetof(MfdSectionWriterCoders, package) == 2);
static_assert(offsetof(MfdSectionWriterCoders, dictionary) == 4100);
static_assert(offsetof(MfdSectionWriterCoders, huffman) % 4 == 0);
static_assert(sizeof(MfdSectionWriterCoders) ==
              offsetof(MfdSectionWriterCoders, reserved1) + 2);

class MfdSectionWriter : public CommandStreamEntryTypes {
 public:
  // Entry stream buffers.
  static constexpr u16 kEntryBufferSize = 1060;
  static constexpr u16 kDictionaryEntryBufferSize = 2120;
  // The longest command length the length field holds (10 bits).
  static constexpr u16 kMaxCommandLength = 1023;

  MfdSectionWriter();
  ~MfdSectionWriter() = default;
  MfdSectionWriter(const MfdSectionWriter&) = delete;
  MfdSectionWriter& operator=(const MfdSectionWriter&) = delete;
  // Destroys and frees a writer made with new.
  static void DeletingDestructor(MfdSectionWriter* writer) { delete writer; }

  void SetMemory(MfdMemory* memory) { memory_ = memory; }
  MfdMemory* GetMemory() const { return memory_; }
  u8 IsPackageOpen() const { return coders_.packageOpen; }

  // Package closed and cleared; dictionary, Huffman and LZW coders reset;
  // histories cleared; check word stored.
  void Reset();
  u32 ComputeCheckWord() const;
  void StoreCheckWord() { checkWord_ = ComputeCheckWord(); }
  bool IsIntact() const { return checkWord_ == ComputeCheckWord(); }
  // Continues a section from where a reader stands.
  void TakeOverReader(const MfdSectionReader& reader);

  // Opens a new section with the state's snapshot: 0 written, 1 a write
  // failed, 5 out of memory.
  u32 OpenNewSection(EcfState* state, CommandRecord* record, u8 closePrevious);
  // Run-length codes the state (checksum word first) into work (at least
  // kSnapshotWorkSize bytes) and compresses it there: afterwards work holds
  // the u16 compressed count and the compressed bytes, *recordLength = count
  // + 2. The Huffman model is fresh for it, whatever the writer coded
  // before. False when memory is short or the code does not fit.
  bool EncodeSnapshot(const EcfState* state, u8* work, u16* recordLength);
  // Compresses the codedLength bytes at the start of buffer (capacity
  // bytes) with the writer's Huffman coder and puts the compressed count
  // (u16, low byte first) and the compressed bytes at the start of buffer;
  // the coder is reset afterwards.
  bool HuffmanCompress(u8* buffer, u16 codedLength, u16 capacity);

  // Packages.
  bool StartPackage();
  bool FlushPackage(CommandRecord* record, EcfState* state);
  void ClearPackage();
  bool FinishPackage();
  u16 PackageBits() const;
  bool AppendToPackage(const u8* bits, u16 bitLength);
  u16 PackageHeaderWord() const;
  const u8* PackageBytes() const { return coders_.package; }

  // Writing.
  bool CommandsPackage(const u8* bits, u16 bitLength, EcfState* state, CommandRecord* record);
  bool WritePackage(const u8* bits, u16 bitLength, EcfState* state, CommandRecord* record);

  // Entry encoders.
  bool EncodeTextBlock(CommandRecord* record, EcfState* state);
  bool EncodeDatedCommand(CommandRecord* record, EcfState* state);
  bool EncodeDeltaCommand(CommandRecord* record, EcfState* state);
  bool EncodeEndTimeCommand(CommandRecord* record, EcfState* state);
  bool EncodeSpanCommand(CommandRecord* record, EcfState* state);
  bool EncodeSpanCommandLong(CommandRecord* record, EcfState* state);
  bool EncodeDictionaryCommand(CommandRecord* record, EcfState* state);
  bool EncodeNumericCommand(CommandRecord* record, EcfState* state);
  bool EncodePlainCommand(CommandRecord* record, EcfState* state, u16 trailingLength,
                          const u8* trailing);

  // Field writers; each false when the stream is full.
  static bool WriteEntryType(BitStream& stream, u8 type);
  static bool WriteCommandLength(BitStream& stream, u16 length);
  static bool WriteTimeDelta(BitStream& stream, u32 seconds);
  static bool WriteTimeDelta32(BitStream& stream, u32 seconds);
  static bool WriteLength16(BitStream& stream, u16 value);
  static bool WriteQuantity(BitStream& stream, const Int96& quantity);
  static bool WritePackedAmount(BitStream& stream, const Int96& amount);
  static bool WriteCodePart(BitStream& stream, const u8* code, u16 length);
  static bool WriteDigits(BitStream& stream, const u8* digits, u16 count);
  bool WriteDescriptionPart(BitStream& stream, const u8* description, u16 length);
  static bool WriteRawBytes(BitStream& stream, const u8* bytes, u16 count);
  static bool EncodeItemTail(BitStream& stream, const CommandRecord& record);
  static bool WriteSubKind(BitStream& stream, u8 subKind);

  // Dictionary-command payloads (MfdDictionaryWriter.cpp), after the type-5
  // frame; each true when the payload was written.
  bool EncodeTextLinesCommand(BitStream& stream, CommandRecord* record, EcfState* state);
  bool EncodeTextCommand(BitStream& stream, CommandRecord* record, EcfState* state);
  bool EncodePaymentCommand(BitStream& stream, CommandRecord* record, EcfState* state);
  bool EncodeInstallmentPayment(BitStream& stream, CommandRecord* record, EcfState* state);
  // A text with history (exact repeat, difference or plain).
  bool EncodeDictionaryData(BitStream& stream, const u8* text, u16 length, TextHistory& history);
  // A plain text: u16 LZW bit count, u16 coded length, the LZW bits.
  bool EncodePlainText(BitStream& stream, const u8* text, u16 length);

  // Read access for tests and the walks.
  const MfdSectionWriterCoders& Coders() const { return coders_; }
  const TextHistory& GetHistory(u8 kind) const { return coders_.histories[kind % kTextHistoryCount]; }
  u32 GetCheckWord() const { return checkWord_; }
  u32 PackageBitPosition() const { return packageStream_.BitPosition(); }

  friend void CopyMfdSectionWriter(MfdSectionWriter* destination, const MfdSectionWriter* source);
  friend void ExchangeMfdSectionWriterHalves(MfdSectionWriter* a, MfdSectionWriter* b);

 private:
  // Opens a stream over buffer and writes the direct-record bit (when no
  // package is open) and the type.
  bool BeginEntry(BitStream& stream, u8* buffer, u16 size, u8 type);
  bool EndEntry(BitStream& stream, EcfState* state, CommandRecord* record);
  bool WriteLengthAndBytes(BitStream& stream, const CommandRecord& record, u16 extraBytes);
  bool EncodeTimed(CommandRecord* record, EcfState* state, u8 form);
  void ResetPackageStream();

  u32 checkWord_;                   // -1 minus ByteSum16 of coders_ (its full length)
  MfdMemory* memory_;               // where sections are written; not owned
  MfdSectionWriterCoders coders_;   // package and coders
  BitStream packageStream_;         // writes into the package content
};

// Copies the whole writer, coders and buffers included; the copy's package
// stream stands at the same bit position over its own package.
void CopyMfdSectionWriter(MfdSectionWriter* destination, const MfdSectionWriter* source);
// Exchanges the first half of the two writers' coder bytes (the covered
// part; pointers and streams stay with their writers). Only the last resort
// of MfdMemory::RecoverWriters uses it.
void ExchangeMfdSectionWriterHalves(MfdSectionWriter* a, MfdSectionWriter* b);
