// The section writer: section opening, packages, the field writers and the
// entry encoders of types 0, 1, 2, 3, 4, 6 and 7 (format in
// mfd/MfdSectionWriter.h; type 5 in MfdDictionaryWriter.cpp).
#include "mfd/MfdSectionWriter.h"

#include <cstring>
#include <utility>
#include <memory>
#include <new>

#include "state/EcfState.h"
#include "mfd/SectionBackup.h"
#include "format/Checksums.h"
#include "format/ModelFeatures.h"
#include "format/VirtualPrinter.h"
#include "format/CommandRecord.h"
#include "format/InternalCommands.h"
#include "mfd/MfdMemory.h"
#include "mfd/MfdSectionHeader.h"
#include "mfd/MfdSectionReader.h"
#include "coders/RleCoder.h"

// Turns command records into bit-packed entries and writes them to the memory as records, one
// entry at a time or several gathered in a package. An encoder starts with BeginEntry, appends its
// fields through the field writers and ends with EndEntry, which passes the bits to
// CommandsPackage and from there to the open package or to WritePackage. The dictionary, coder
// models and text histories in coders_ advance with the entries, so the stream must hold the same
// sequence for a reader to stay in step. When the memory refuses a record, OpenNewSection resets
// those models and stores a snapshot of the printer state in place of the lost record.
SectionOpenedHook g_SectionOpenedHook = nullptr;

// A walk keeps a writer in the codec storage of g_SectionBackup.
static_assert(sizeof(MfdSectionWriter) <= kSectionCodecStorageSize);

namespace {

constexpr u16 kItemQuantityOffset = offsetof(ItemSaleCommand, quantity);
constexpr u16 kItemUnitOffset = offsetof(ItemSaleCommand, unit);
constexpr u16 kItemSurchargeOffset = offsetof(ItemSaleCommand, surcharge);
constexpr u16 kItemDiscountOffset = offsetof(ItemSaleCommand, discount);
constexpr u16 kItemThirdAmountOffset = offsetof(ItemSaleCommand, discountPercent);
constexpr u16 kItemRoundingOffset = offsetof(ItemSaleCommand, rounding);
constexpr u16 kAmountOffsets[4] = {
    offsetof(SubtotalAdjustmentCommand, surcharge), offsetof(SubtotalAdjustmentCommand, discount),
    offsetof(SubtotalAdjustmentCommand, surchargePercent), offsetof(SubtotalAdjustmentCommand, discountPercent)};
constexpr u32 kUnitQuantity = 10000;  // 1.0000

// Copies with memcpy because a command field may start at an address that is not aligned for an
// Int96.
Int96 LoadInt96(const u8* p) {
  Int96 v{};
  std::memcpy(v.w, p, sizeof v.w);
  return v;
}

void StoreInt96(u8* p, const Int96& v) { std::memcpy(p, v.w, sizeof v.w); }

// Stores the low byte first whatever the byte order of the host: 0x00012345 becomes 45 23 01 00.
void StoreU32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// The clock of the state, and the difference of a time against it (0 when
// the clock is later).
EcfTime ClockOf(const EcfState* state) { return state != nullptr ? state->GetClock() : EcfTime(0u); }
// A null state is accepted here and in ClockOf, so an entry can be encoded without one; its time
// deltas then count from 0.
void SetClockOf(EcfState* state, EcfTime t) {
  if (state != nullptr) state->clock = t;
}

bool IsConvModel() { return DumpModelHasFeature(ModelFeature::kConv2907, ""); }

// The length of a record's command bytes, bounded by the command area.
u16 CommandLength(const CommandRecord& record) {
  // A record that claims 2,000 bytes is taken as 1,024, which keeps later copies inside the
  // command array; WriteLengthAndBytes still applies its own, separate limit.
  return record.length > CommandRecord::kCommandCapacity
             ? static_cast<u16>(CommandRecord::kCommandCapacity)
             : record.length;
}

}  // namespace

// Reset also aims the package stream at this object's own buffer and stores the first check word.
// Until a memory is set, WritePackage and OpenNewSection report failure.
MfdSectionWriter::MfdSectionWriter() : checkWord_(0), memory_(nullptr), coders_{} { Reset(); }

// The stream starts two bytes into the package, which leaves room for the header word that
// FinishPackage fills in later. The stream holds a pointer into this very object, so it has to be
// set again after coders_ is copied from another writer.
void MfdSectionWriter::ResetPackageStream() {
  packageStream_.Init(MfdSectionWriterCoders::kPackageContent, coders_.package + 2);
}

// Drops the entries of an open package without writing them, so a caller that wants them must
// flush first. The memory pointer stays. The check word comes last because it is computed over the
// coders_ just cleared.
void MfdSectionWriter::Reset() {
  coders_.packageOpen = 0;
  ClearPackage();
  coders_.dictionary.Reset();
  coders_.huffman.Reset();
  coders_.lzw.Reset();
  for (TextHistory& h : coders_.histories) h.Clear();
  StoreCheckWord();
}

// The sum is subtracted from 0xFFFFFFFF, so a sum of 0x1234 gives 0xFFFFEDCB. The memory pointer
// and the package stream lie outside coders_ and do not affect the result.
u32 MfdSectionWriter::ComputeCheckWord() const {
  // ByteSum16 covers the first half of the length it is given.
  return 0xFFFFFFFFu -
         ByteSum16(reinterpret_cast<const u8*>(&coders_), static_cast<u32>(sizeof coders_));
}

// Lets writing go on in a section that a reader has replayed: with the reader's dictionary, models
// and histories, the next entry is coded against the same past that a later reader will have built
// up. An open package of this writer is discarded.
void MfdSectionWriter::TakeOverReader(const MfdSectionReader& reader) {
  coders_.packageOpen = 0;
  ClearPackage();
  memory_ = reader.GetMemory();
  coders_.dictionary = reader.GetDictionary();
  coders_.huffman = reader.GetHuffman();
  for (u8 i = 0; i < kTextHistoryCount; ++i) coders_.histories[i] = reader.GetHistory(i);
  coders_.lzw.CopyFrom(reader.GetLzw());
  StoreCheckWord();
}

// The stored check word is copied rather than computed anew, so a source whose contents no longer
// match it does not look intact in its copy.
void CopyMfdSectionWriter(MfdSectionWriter* destination, const MfdSectionWriter* source) {
  if (destination == nullptr || source == nullptr || destination == source) return;
  destination->checkWord_ = source->checkWord_;
  destination->memory_ = source->memory_;
  destination->coders_ = source->coders_;
  // The copied coders_ live at a new address, so the stream is aimed at the destination's package
  // and then moved to the source's bit position. An open package thus continues at the same bit,
  // for example bit 100, instead of overwriting its first entries.
  destination->ResetPackageStream();
  destination->packageStream_.SeekBit(source->packageStream_.BitPosition());
}

// Exchanges the leading half of the two coders_ byte by byte, while check words and memory
// pointers stay with their owners. RecoverWriters calls this when neither writer is intact, and
// must test both again afterwards.
void ExchangeMfdSectionWriterHalves(MfdSectionWriter* a, MfdSectionWriter* b) {
  if (a == nullptr || b == nullptr || a == b) return;
  u8* x = reinterpret_cast<u8*>(&a->coders_);
  u8* y = reinterpret_cast<u8*>(&b->coders_);
  // The package streams point into their own writer's package and keep
  // their positions.
  for (std::size_t i = 0; i < sizeof(MfdSectionWriterCoders) / 2; ++i) std::swap(x[i], y[i]);
}

// ---------------------------------------------------------------------------
// Sections.

bool MfdSectionWriter::HuffmanCompress(u8* buffer, u16 codedLength, u16 capacity) {
  // The coder needs an output area apart from its input, because the result is laid back over the
  // same buffer behind a two-byte length.
  std::unique_ptr<u8[]> compressed(new (std::nothrow) u8[kSnapshotWorkSize]());
  if (!compressed) {
    PrintToDocument("Sem memoria para Huffman.\n Metodo: HuffmanCompress\n");
    return false;
  }
  const u16 count = coders_.huffman.Compress(buffer, codedLength, compressed.get(), kSnapshotWorkSize);
  // The snapshot must leave no trace in the model: RestoreSnapshot resets the reader's coder at
  // the same point, and the item descriptions of both sides start from there.
  coders_.huffman.Reset();
  // Two bytes are kept for the length word. Refusing a count of 0 also matters to the reading
  // side, where a stored length of 0 makes RestoreSnapshot guess the length.
  if (count == 0 || capacity < 2 || count > capacity - 2) return false;
  buffer[0] = static_cast<u8>(count);
  buffer[1] = static_cast<u8>(count >> 8);
  std::memcpy(buffer + 2, compressed.get(), count);
  return true;
}

// Works in two stages inside one buffer: the run-length code of the state goes into work, then
// HuffmanCompress replaces it with a length word and the compressed bytes. A count of 5,000 gives
// a record of 5,002 bytes. The restore undoes the stages in the opposite order.
bool MfdSectionWriter::EncodeSnapshot(const EcfState* state, u8* work, u16* recordLength) {
  *recordLength = 0;
  // A snapshot is coded with a fresh model, as the reader decodes it.
  coders_.huffman.Reset();
  RleCoder rle;
  rle.SetOutput(work, kSnapshotWorkSize);
  if (!rle.Encode(reinterpret_cast<const u8*>(state), kSnapshotStateSize, 0xFFFF) || !rle.Flush()) {
    return false;
  }
  if (!HuffmanCompress(work, rle.OutputPosition(), kSnapshotWorkSize)) return false;
  *recordLength = static_cast<u16>((work[0] | (work[1] << 8)) + 2);
  return true;
}

u32 MfdSectionWriter::OpenNewSection(EcfState* state, CommandRecord* record, u8 closePrevious) {
  if (state == nullptr || memory_ == nullptr) return kSectionWriteFailed;
  // Closes and empties an open package as well. CommandsPackage relies on this: after a write it
  // recognises a new section by the package being closed.
  Reset();
  // The clock is set before the header and the snapshot are made, so both carry the same time.
  // Without a record the state's own clock is used.
  if (record != nullptr) state->clock = record->time;
  const EcfTime openTime = state->GetClock();

  const u32 keptChecksum = state->checksum;
  // The image has to contain a checksum that fits its contents, so it is computed after the clock
  // was changed and before EncodeSnapshot reads the state.
  state->checksum = state->ComputeChecksum();

  u32 result = kSectionOk;
  std::unique_ptr<u8[]> work(new (std::nothrow) u8[kSnapshotWorkSize]());
  if (!work) {
    PrintToDocument("**** ERRO DE ALOCACAO PARA NOVA SECAO DA MFD ****\n");
    result = kSectionOutOfMemory;
  } else {
    // The header has one byte for the user number, so just its low 8 bits are kept: user 300 is
    // stored as 44.
    const MfdSectionHeader header = MfdSectionHeader::Make(
        state->GetCoo(), openTime, static_cast<u8>(state->GetUserNumber() & 0xFF));
    u16 recordLength = 0;
    if (!EncodeSnapshot(state, work.get(), &recordLength)) {
      // Out of memory for the compression, or a code that does not fit the
      // work buffer: nothing is written.
      return kSectionOutOfMemory;
    }
    u16 written = 0;
    // The header goes first and the snapshot follows as a record of its own, the order in which
    // ReadMfdSectionHeader and RestoreSnapshot consume them. A short write counts as a failure
    // even when the call reports success.
    if (!memory_->WriteSectionStart(reinterpret_cast<const u8*>(&header), kMfdSectionHeaderSize,
                                    &written, closePrevious, state->GetCoo()) ||
        written < kMfdSectionHeaderSize) {
      result = kSectionWriteFailed;
    } else {
      written = 0;
      const u32 r = memory_->WriteRecord(work.get(), recordLength, &written);
      result = (r != 0 || written < recordLength) ? kSectionWriteFailed : kSectionOk;
    }
  }
  state->checksum = keptChecksum;
  // The hook is also called after a failed write, so it cannot take the call as proof that a
  // section exists.
  if (g_SectionOpenedHook != nullptr) g_SectionOpenedHook(state);
  return result;
}

// ---------------------------------------------------------------------------
// Packages.

void MfdSectionWriter::ClearPackage() {
  // Clearing the header word sets its bit 0 to 0, the mark of a package as opposed to a direct
  // record; FinishPackage carries that bit over.
  std::memset(coders_.package, 0, sizeof coders_.package);
  ResetPackageStream();
}

bool MfdSectionWriter::StartPackage() {
  // Refusing a second start protects the entries already gathered, which ClearPackage would wipe.
  if (coders_.packageOpen) return false;
  ClearPackage();
  coders_.packageOpen = 1;
  return true;
}

u16 MfdSectionWriter::PackageHeaderWord() const {
  return static_cast<u16>(coders_.package[0] | (coders_.package[1] << 8));
}

u16 MfdSectionWriter::PackageBits() const {
  // The upper 15 bits of the word are the coded length, to which the header's own 16 bits are
  // added. Word 0x00C8 means 100 bits, so 116 bits are written, which WritePackage rounds up to 15
  // bytes: 2 of header, 12 coded and 1 partial.
  return static_cast<u16>((PackageHeaderWord() >> 1) + 16);
}

bool MfdSectionWriter::AppendToPackage(const u8* bits, u16 bitLength) {
  // The same stream call serves both directions; with true it reads from bits, so the const_cast
  // does not lead to a change of the caller's data. CommandsPackage counts on a refused append
  // leaving the bit position where it was.
  return packageStream_.ReadWriteBits(const_cast<u8*>(bits), bitLength, true);
}

// Replaces the gathered bits by their coded form and fills in the header. With 100 bits, 12 whole
// bytes are coded and 4 bits remain; if the 12 bytes code to 9, the partial byte makes 10 and the
// length is 8 x 9 + 4 = 76 bits, header word 0x0098. Afterwards the stream position no longer
// describes the buffer, so the package must be written and cleared before more is appended.
bool MfdSectionWriter::FinishPackage() {
  const u32 position = packageStream_.BitPosition();
  const u16 whole = static_cast<u16>(position / 8);
  const u8 rest = static_cast<u8>(position % 8);
  if (whole > MfdSectionWriterCoders::kPackageContent) return false;
  u8* content = coders_.package + 2;
  // The coded form of 2,047 bytes may be longer than the content: it is
  // built apart and then laid over the package area of 4,096 bytes.
  u8 coded[MfdSectionWriterCoders::kPackageArea];
  RleCoder rle;
  // One byte is held back for the partial byte added below. With 4,095 coded bytes and 7 extra
  // bits the length is 32,767, the largest value that 15 bits can hold.
  rle.SetOutput(coded, MfdSectionWriterCoders::kPackageArea - 1);
  if (!rle.Encode(content, whole, 0xFFFF) || !rle.Flush()) return false;
  u16 codedLength = rle.OutputPosition();
  // The partial byte stays uncoded because the reader takes its bit count from the remainder of
  // the package length.
  if (rest != 0) coded[codedLength++] = content[whole];
  std::memset(content, 0, MfdSectionWriterCoders::kPackageArea);
  std::memcpy(content, coded, codedLength);
  const u32 bitLength = 8u * (rest != 0 ? codedLength - 1u : codedLength) + rest;
  const u16 word = static_cast<u16>(((bitLength * 2) & 0xFFFE) | (PackageHeaderWord() & 1));
  coders_.package[0] = static_cast<u8>(word);
  coders_.package[1] = static_cast<u8>(word >> 8);
  return true;
}

// With no package open this succeeds at once, so callers may flush without asking first. Any
// gathered entries go out before whatever the caller writes next.
bool MfdSectionWriter::FlushPackage(CommandRecord* record, EcfState* state) {
  if (!coders_.packageOpen) return true;
  coders_.packageOpen = 0;
  // An empty package would be written as the header word 0, which is the
  // end marker of the stream: nothing is written for it.
  if (packageStream_.BitPosition() == 0) {
    ClearPackage();
    return true;
  }
  if (!FinishPackage()) return false;
  const bool ok = WritePackage(coders_.package, PackageBits(), state, record);
  ClearPackage();
  return ok;
}

// ---------------------------------------------------------------------------
// Writing.

bool MfdSectionWriter::WritePackage(const u8* bits, u16 bitLength, EcfState* state,
                                    CommandRecord* record) {
  // A missing memory is the sole cause of a false result. A refused record also ends in true, so
  // true does not mean that these bits are in the memory.
  if (memory_ == nullptr) return false;
  const u16 bytes = static_cast<u16>((bitLength + 7u) / 8u);
  u16 written = 0;
  const u32 r = memory_->WriteRecord(bits, bytes, &written);
  if (r != 0 || written < bytes) {
    // The section is full or the flash refused: the new section's snapshot
    // holds the state after this entry, which is not written again.
    OpenNewSection(state, record, 1);
  }
  return true;
}

bool MfdSectionWriter::CommandsPackage(const u8* bits, u16 bitLength, EcfState* state,
                                       CommandRecord* record) {
  // Without an open package the entry becomes a record of its own, and its leading flag bit was
  // already written by BeginEntry. Otherwise it is appended, and the package is written out early
  // when the entry does not fit.
  if (!coders_.packageOpen) return WritePackage(bits, bitLength, state, record);
  if (AppendToPackage(bits, bitLength)) return true;
  bool written = true;
  // A refusal at position 0 means the entry is too large even for an empty package, so there is
  // nothing to write first and the second attempt below fails as well.
  if (packageStream_.BitPosition() != 0) {
    if (!FinishPackage()) return false;
    written = WritePackage(coders_.package, PackageBits(), state, record);
    // Empties the buffer but leaves packageOpen as it is, so after a normal write the same package
    // mode goes on with a fresh buffer.
    ClearPackage();
    // A failed write opened a new section (which closed the package); its
    // snapshot holds the state after this entry, which is not written.
    if (!coders_.packageOpen) return written;
  }
  if (!AppendToPackage(bits, bitLength)) {
    PrintToDocument("Erro em commandsPackage\n\n\n\n");
    // The entry is lost, and the coder state already holds it: the caller
    // must start a new section so that the reader stays in step.
    return false;
  }
  return written;
}

bool MfdSectionWriter::BeginEntry(BitStream& stream, u8* buffer, u16 size, u8 type) {
  // The buffer is zeroed first, so the unused bits of a record's last byte are 0.
  std::memset(buffer, 0, size);
  stream.Init(size, buffer);
  // Entries inside a package carry no flag bit; a direct record needs a 1 there. The choice is
  // made now, so a package must not be opened or closed between this call and EndEntry.
  if (!coders_.packageOpen && !stream.WriteBit(1)) return false;
  return WriteEntryType(stream, type);
}

bool MfdSectionWriter::EndEntry(BitStream& stream, EcfState* state, CommandRecord* record) {
  // The position is checked before it is narrowed to 16 bits; a longer entry would otherwise be
  // written with a wrapped length.
  if (stream.Overrun() || stream.BitPosition() > 0xFFFF) return false;
  return CommandsPackage(stream.Buffer(), static_cast<u16>(stream.BitPosition()), state, record);
}

// ---------------------------------------------------------------------------
// Field writers.

bool MfdSectionWriter::WriteEntryType(BitStream& stream, u8 type) { return stream.WriteValue(type & 7u, 3); }

// Picks the shortest form for the length: 2 takes no further bits, 3 to 63 take 6, 64 to 255 take
// 8, larger ones take 10. Lengths 0 and 1 share the form of 2, which is why WriteLengthAndBytes
// still supplies one byte for them.
bool MfdSectionWriter::WriteCommandLength(BitStream& stream, u16 length) {
  if (length >= 256) return stream.WriteValue(3, 2) && stream.WriteValue(length & 0x3FFu, 10);
  if (length >= 64) return stream.WriteValue(2, 2) && stream.WriteValue(length, 8);
  if (length < 3) return stream.WriteValue(0, 2);
  return stream.WriteValue(1, 2) && stream.WriteValue(length, 6);
}

// A delta of 90 seconds does not fit 6 bits and goes out with selector 1 and 11 bits, 13 in total.
// The limits are 63, 2,047 and 65,535.
bool MfdSectionWriter::WriteTimeDelta(BitStream& stream, u32 seconds) {
  if (seconds >= 0x10000u) return stream.WriteValue(3, 2) && stream.WriteValue(seconds, 32);
  if (seconds >= 2048) return stream.WriteValue(2, 2) && stream.WriteValue(seconds, 16);
  if (seconds < 64) return stream.WriteValue(0, 2) && stream.WriteValue(seconds, 6);
  return stream.WriteValue(1, 2) && stream.WriteValue(seconds, 11);
}

// Uses the widest form even for small values. A reader needs no special case, since the selector
// names the width.
bool MfdSectionWriter::WriteTimeDelta32(BitStream& stream, u32 seconds) {
  return stream.WriteValue(3, 2) && stream.WriteValue(seconds, 32);
}

// The two-bit form holds 0 to 3 here, unlike the command length, where selector 0 has no value
// bits. A value of 4 already takes 6 bits.
bool MfdSectionWriter::WriteLength16(BitStream& stream, u16 value) {
  if (value >= 256) return stream.WriteValue(3, 2) && stream.WriteValue(value, 16);
  if (value >= 64) return stream.WriteValue(2, 2) && stream.WriteValue(value, 8);
  if (value < 4) return stream.WriteValue(0, 2) && stream.WriteValue(value, 2);
  return stream.WriteValue(1, 2) && stream.WriteValue(value, 6);
}

bool MfdSectionWriter::WriteQuantity(BitStream& stream, const Int96& quantity) {
  // The last decimal digit is not kept: 12,345 is sent as 1,234 and read back as 12,340. The value
  // comes from the lowest word alone, and the widest form holds 24 bits, so a quantity has to stay
  // below 167,772,160.
  const u32 v = quantity.w[0] / 10u;
  if (v < 1024) return stream.WriteValue(0, 2) && stream.WriteValue(v, 10);
  if (v < 16384) return stream.WriteValue(1, 2) && stream.WriteValue(v, 14);
  if (v > 0x1FFFF) return stream.WriteValue(3, 2) && stream.WriteValue(v & 0xFFFFFFu, 24);
  return stream.WriteValue(2, 2) && stream.WriteValue(v, 17);
}

// Finds the smallest number of 12-bit groups that holds a tenth of the amount. An amount of 12,345
// gives 1,234, which is within 4,095, so n = 0 and 15 bits are written; it reads back as 12,300.
// If none of the seven limits suffices, n stays 7 and the full 96 bits go out.
bool MfdSectionWriter::WritePackedAmount(BitStream& stream, const Int96& amount) {
  Int96 v = amount.Quotient(Int96(10));
  u8 n = 7;
  for (u8 k = 0; k < 7; ++k) {
    Int96 limit(1);
    limit.ShiftLeft(static_cast<u16>(12 * (k + 1)));
    limit.Decrement();
    if (v.IsLessOrEqual(limit)) {
      n = k;
      break;
    }
  }
  if (!stream.WriteValue(n, 3)) return false;
  u8 bytes[12];
  std::memcpy(bytes, v.w, sizeof bytes);
  return stream.ReadWriteBits(bytes, static_cast<u16>(12 * (n + 1)), true);
}

// An empty text counts as digits, so an empty code takes the digit form with a count of 0.
static bool IsAllDigits(const u8* text, u16 length) {
  for (u16 i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Eight digits such as 12345678 become 123 and 456 in 10 bits each and 78 in 8 bits, 28 bits in
// place of 64. The digit count is not written here; WriteCodePart has to tell it.
bool MfdSectionWriter::WriteDigits(BitStream& stream, const u8* digits, u16 count) {
  u16 i = 0;
  for (; i + 3 <= count; i += 3) {
    const u32 v = (digits[i] - '0') * 100u + (digits[i + 1] - '0') * 10u + (digits[i + 2] - '0');
    if (!stream.WriteValue(v, 10)) return false;
  }
  if (count - i == 2) return stream.WriteValue((digits[i] - '0') * 10u + (digits[i + 1] - '0'), 8);
  if (count - i == 1) return stream.WriteValue(digits[i] - '0', 4);
  return true;
}

bool MfdSectionWriter::WriteCodePart(BitStream& stream, const u8* code, u16 length) {
  if (IsAllDigits(code, length)) {
    if (length == 13) return stream.WriteValue(0, 2) && WriteDigits(stream, code, length);
    if (length == 8) return stream.WriteValue(1, 2) && WriteDigits(stream, code, length);
    // Packs the number of triples in the tens and four times the leftover digits in the units.
    // Length 5 gives 10 + 8 = 18, which the reader turns back into 3 + 2 digits. The byte suffices
    // up to 76 digits (254); longer codes use the raw form.
    const u32 b = (length / 3u) * 10u + (length % 3u) * 4u;
    if (b <= 0xFF) {
      return stream.WriteValue(2, 2) && stream.WriteValue(b, 8) && WriteDigits(stream, code, length);
    }
  }
  // The raw form is ended by a 0 byte, so the code must not contain one; EncodeTextBlock ensures
  // this by cutting the code at its first 0.
  return stream.WriteValue(3, 2) && WriteRawBytes(stream, code, length) && stream.WriteValue(0, 8);
}

bool MfdSectionWriter::WriteDescriptionPart(BitStream& stream, const u8* description, u16 length) {
  // Allows five output bytes for each input byte, and five for an empty text. The product fits 16
  // bits up to 13,107 bytes.
  const u16 capacity = static_cast<u16>(length == 0 ? 5 : 5u * length);
  std::unique_ptr<u8[]> out(new (std::nothrow) u8[capacity]());
  if (!out) return false;
  // Compressing also advances the model that later descriptions depend on. If the entry is lost
  // after this step, the section cannot simply go on, because a reader would not have made the
  // same advance.
  const u16 count = coders_.huffman.Compress(description, length, out.get(), capacity);
  if (count == 0) return false;
  return WriteLength16(stream, count) && WriteRawBytes(stream, out.get(), count);
}

bool MfdSectionWriter::WriteRawBytes(BitStream& stream, const u8* bytes, u16 count) {
  if (count == 0) return true;
  return stream.ReadWriteBytes(const_cast<u8*>(bytes), count, true);
}

bool MfdSectionWriter::WriteSubKind(BitStream& stream, u8 subKind) { return stream.WriteValue(subKind & 0xFu, 4); }

// An ordinary item costs a single 0 bit; otherwise a 1 bit is followed by a flag before each
// optional field. For a model without the conv feature, a quantity of 20,000 with no unit,
// surcharge or discount takes 21 bits: 1 + 1 + 16 for the quantity, then three 0 flags.
bool MfdSectionWriter::EncodeItemTail(BitStream& stream, const CommandRecord& record) {
  const u8* c = record.command;
  const bool conv = IsConvModel();
  const Int96 quantity = LoadInt96(c + kItemQuantityOffset);
  const Int96 surcharge = LoadInt96(c + kItemSurchargeOffset);
  const Int96 discount = LoadInt96(c + kItemDiscountOffset);
  const bool unitQuantity = quantity == Int96(kUnitQuantity);
  const u8 rounding = c[kItemRoundingOffset];
  bool plain = unitQuantity && surcharge.IsZero() && discount.IsZero();
  if (conv) {
    // What counts as ordinary depends on the model: here unit UN and rounding T, otherwise an
    // empty unit. The reader has to assume the same values when it finds the 0 bit.
    plain = plain && c[kItemUnitOffset] == 'U' && c[kItemUnitOffset + 1] == 'N' && rounding == 'T';
  } else {
    plain = plain && c[kItemUnitOffset] == 0;
  }
  if (plain) return stream.WriteBit(0);
  bool ok = stream.WriteBit(1);
  if (!unitQuantity) {
    ok = ok && stream.WriteBit(1) && WriteQuantity(stream, quantity);
  } else {
    ok = ok && stream.WriteBit(0);
  }
  if (c[kItemUnitOffset] != 0) {
    ok = ok && stream.WriteBit(1) && WriteRawBytes(stream, c + kItemUnitOffset, 2);
  } else {
    ok = ok && stream.WriteBit(0);
  }
  if (surcharge.IsNonZero()) {
    ok = ok && stream.WriteBit(1) && WritePackedAmount(stream, surcharge);
  } else {
    ok = ok && stream.WriteBit(0);
  }
  if (discount.IsNonZero()) {
    // The third amount travels with the discount; when the discount is 0 it is not written,
    // whatever it holds.
    ok = ok && stream.WriteBit(1) && WritePackedAmount(stream, discount) &&
         WritePackedAmount(stream, LoadInt96(c + kItemThirdAmountOffset));
  } else {
    ok = ok && stream.WriteBit(0);
  }
  if (conv) ok = ok && stream.WriteBit(1) && stream.WriteValue(rounding, 8);
  return ok;
}

// ---------------------------------------------------------------------------
// Entry encoders.

bool MfdSectionWriter::WriteLengthAndBytes(BitStream& stream, const CommandRecord& record,
                                           u16 extraBytes) {
  const u16 length = CommandLength(record);
  // A command over the limit is refused rather than cut, since a shortened command would replay
  // differently.
  if (length > kMaxCommandLength) return false;
  // Lengths below 2 are read back as 2: ESC and code.
  u16 count = length < 2 ? 1 : static_cast<u16>(length - 1);
  count = static_cast<u16>(count + extraBytes);
  if (1u + count > CommandRecord::kCommandCapacity) return false;
  // Starts at byte 1 because the escape byte is implied, while the length still counts it: for a
  // timed command of length 5, four bytes follow.
  return WriteCommandLength(stream, length) && WriteRawBytes(stream, record.command + 1, count);
}

// form: 1 dated, 2 time, 3 document time, 4 both times, 5 both times with
// the second delta in 32 bits.
bool MfdSectionWriter::EncodeTimed(CommandRecord* record, EcfState* state, u8 form) {
  if (record == nullptr) return false;
  // A document time of 0 means there is none. Encoding it would set the clock back to 0, so the
  // entry falls back to a form without that field.
  if ((form == 4 || form == 5) && record->documentTime == EcfTime(0u)) form = 2;
  if (form == 3 && record->documentTime == EcfTime(0u)) form = 1;
  static constexpr u8 kTypeOfForm[6] = {0, kTypeDated, kTypeDelta, kTypeEndTime, kTypeSpan, kTypeSpan};
  u8 buffer[kEntryBufferSize];
  BitStream stream;
  if (!BeginEntry(stream, buffer, sizeof buffer, kTypeOfForm[form])) return false;
  if (!WriteLengthAndBytes(stream, *record, 0)) return false;
  // The clock is read once, before it is moved, because the delta is measured from the end of the
  // previous entry. With clock 1,000, time 1,010 and document time 1,075, the deltas are 10 and 65
  // and the clock becomes 1,075.
  const EcfTime clock = ClockOf(state);
  switch (form) {
    case 2:
      if (!WriteTimeDelta(stream, (record->time - clock).value)) return false;
      // The reader moves its clock in the same way after this type, so the next delta counts from
      // here.
      SetClockOf(state, record->time);
      break;
    case 3:
      if (!WriteTimeDelta(stream, (record->documentTime - clock).value)) return false;
      SetClockOf(state, record->documentTime);
      break;
    case 4:
    case 5: {
      const u32 second = (record->documentTime - record->time).value;
      if (!WriteTimeDelta(stream, (record->time - clock).value)) return false;
      if (!(form == 5 ? WriteTimeDelta32(stream, second) : WriteTimeDelta(stream, second))) return false;
      SetClockOf(state, record->documentTime);
      break;
    }
    default:
      break;
  }
  return EndEntry(stream, state, record);
}

// This form stores no time field and leaves the clock alone; on reading, the record gets the
// reader's clock as its time.
bool MfdSectionWriter::EncodeDatedCommand(CommandRecord* record, EcfState* state) {
  return EncodeTimed(record, state, 1);
}
bool MfdSectionWriter::EncodeDeltaCommand(CommandRecord* record, EcfState* state) {
  return EncodeTimed(record, state, 2);
}
bool MfdSectionWriter::EncodeEndTimeCommand(CommandRecord* record, EcfState* state) {
  return EncodeTimed(record, state, 3);
}
bool MfdSectionWriter::EncodeSpanCommand(CommandRecord* record, EcfState* state) {
  return EncodeTimed(record, state, 4);
}
bool MfdSectionWriter::EncodeSpanCommandLong(CommandRecord* record, EcfState* state) {
  return EncodeTimed(record, state, 5);
}

bool MfdSectionWriter::EncodeNumericCommand(CommandRecord* record, EcfState* state) {
  if (record == nullptr) return false;
  // The amounts are scaled in a copy: the caller's record stays as it is.
  CommandRecord copy = *record;
  // Packing drops the last two decimal digits, so the two percentage amounts are scaled up first.
  // The reader's rule for this type divides them by 10,000 when they exceed 10,000.
  if (state == nullptr || state->HasFirmwareFeature("010002")) {
    for (int i = 2; i < 4; ++i) {
      u8* at = copy.command + kAmountOffsets[i];
      StoreInt96(at, LoadInt96(at).MultiplyDecimal(Int96(100000000)));
    }
  }
  u8 buffer[kEntryBufferSize];
  BitStream stream;
  if (!BeginEntry(stream, buffer, sizeof buffer, kTypeNumeric)) return false;
  // The amounts carry no labels, so this order is part of the format. Four zero amounts cost four
  // bits, and a direct record then fits one byte: flag, type and four 0 bits.
  for (u16 offset : kAmountOffsets) {
    const Int96 amount = LoadInt96(copy.command + offset);
    if (amount.IsZero()) {
      if (!stream.WriteBit(0)) return false;
    } else if (!stream.WriteBit(1) || !WritePackedAmount(stream, amount)) {
      return false;
    }
  }
  return EndEntry(stream, state, record);
}

bool MfdSectionWriter::EncodeTextBlock(CommandRecord* record, EcfState* state) {
  if (record == nullptr) return false;
  u8 text[MfdDictionary::kItemTextSize];
  u16 length = 0;
  MfdDictionary::ItemCommandToText(record->command, text, &length);
  if (length > sizeof text) return false;

  u8 buffer[kEntryBufferSize];
  BitStream stream;
  if (!BeginEntry(stream, buffer, sizeof buffer, kTypeTextBlock)) return false;
  u16 index = 0;
  // A miss also adds the text, and the reader adds it too when it has put the parts together,
  // which keeps later indexes equal on both sides. A failure after this line leaves the dictionary
  // ahead of the stream.
  if (coders_.dictionary.FindOrAdd(text, length, &index)) {
    if (!stream.WriteBit(1) || !stream.WriteValue(index, 14)) return false;
  } else {
    // The parts: code up to its 0, description up to its 0, the rest.
    const u8* end = text + length;
    const u8* code = text;
    const u8* codeEnd = static_cast<const u8*>(std::memchr(code, 0, length));
    if (codeEnd == nullptr) return false;
    const u8* description = codeEnd + 1;
    const u8* descriptionEnd =
        static_cast<const u8*>(std::memchr(description, 0, static_cast<std::size_t>(end - description)));
    if (descriptionEnd == nullptr) return false;
    const u8* rest = descriptionEnd + 1;
    if (!stream.WriteBit(0) ||
        !WriteCodePart(stream, code, static_cast<u16>(codeEnd - code)) ||
        !WriteDescriptionPart(stream, description, static_cast<u16>(descriptionEnd - description)) ||
        !WriteRawBytes(stream, rest, static_cast<u16>(end - rest))) {
      return false;
    }
  }
  // The tail follows in both cases, because quantity, unit and amounts are not part of the
  // dictionary text and may differ between sales of one item.
  if (!EncodeItemTail(stream, *record)) return false;
  return EndEntry(stream, state, record);
}

bool MfdSectionWriter::EncodePlainCommand(CommandRecord* record, EcfState* state, u16 trailingLength,
                                          const u8* trailing) {
  if (record == nullptr || memory_ == nullptr) return false;
  // The flush must come first: it moves the write position, which is taken as the address next,
  // and the trailing block has to lie directly behind this record.
  if (!FlushPackage(record, state)) return false;
  const u32 address = memory_->GetWriterAddress();
  if (state != nullptr) state->headerTextPosition = address;
  // The address goes into a copy, so the caller's command bytes 4 to 7 stay unchanged.
  CommandRecord copy = *record;
  StoreU32(copy.command + 4, address);

  u8 buffer[kEntryBufferSize];
  BitStream stream;
  if (!BeginEntry(stream, buffer, sizeof buffer, kTypePlain)) return false;
  if (!WriteLengthAndBytes(stream, copy, 1)) return false;
  if (stream.Overrun()) return false;
  // Goes straight to WritePackage, since the flush has closed the package and an entry held back
  // in one could not be followed at once by its raw block.
  const bool result = WritePackage(stream.Buffer(), static_cast<u16>(stream.BitPosition()), state, &copy);
  if (trailingLength > 0 && trailing != nullptr) {
    u16 written = 0;
    const u32 r = memory_->WriteRecord(trailing, trailingLength, &written);
    if (r != 0 || written < trailingLength) {
      // A refused block starts a new section like a refused entry, but is reported as false so
      // that the caller learns the block was not stored.
      OpenNewSection(state, record, 1);
      return false;
    }
  }
  return result;
}
