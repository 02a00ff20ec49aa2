// The linear detail-tape encoder (format in mfd/LinearMfdEncoder.h).
#include "mfd/LinearMfdEncoder.h"

#include <cstring>
#include <memory>
#include <new>

#include "coders/HuffmanCoder.h"
#include "coders/RleCoder.h"
#include "format/Checksums.h"
#include "format/CommandRecord.h"
#include "format/VirtualPrinter.h"
#include "mfd/LinearMfdDecoder.h"
#include "mfd/MfdSectionHeader.h"
#include "mfd/MfdSectionWriter.h"
#include "state/EcfState.h"

namespace {

constexpr u16 kItemQuantityOffset = 268;
constexpr u16 kItemSurchargeOffset = 284;
constexpr u16 kItemDiscountOffset = 296;
// The code starts at command byte 2, so a zero at byte 17 keeps bytes 2..16, which are the 15
// characters.
constexpr u16 kItemCodeCut = 17;          // item code cut to 15 characters
constexpr u16 kItemDescriptionStart = 51; // the description left empty
constexpr u32 kUnitQuantity = 10000;      // 1.0000
constexpr u16 kAmountDiscountOffset = 4;  // 0xB1: command bytes 4..15
constexpr u16 kAmountSurchargeOffset = 16;  //       and 16..27
constexpr int kReadingKindByte = 14;

// Copies the words out with memcpy because an amount inside the command bytes need not be aligned
// for 32-bit access.
Int96 LoadAmount(const u8* p) {
  Int96 v{};
  std::memcpy(v.w, p, sizeof v.w);
  return v;
}

}  // namespace

// Feeds the fields one by one, each call continuing from the CRC before it, so the window pointer
// inside the stream and any padding of the core stay out of the sum. The position is packed into 6
// bytes first, 2 for the byte index and 4 for the bit position. The order of the calls is part of
// the result.
u32 LinearCoderCore::ComputeCrc() const {
  u8 position[6];
  const u16 index = stream.ByteIndex();
  const u32 bit = stream.BitPosition();
  std::memcpy(position, &index, 2);
  std::memcpy(position + 2, &bit, 4);
  u32 crc = Crc32Update(position, 0, sizeof position);
  crc = Crc32Update(reinterpret_cast<const u8*>(&dictionary), crc, static_cast<u16>(sizeof dictionary));
  crc = Crc32Update(reinterpret_cast<const u8*>(pendingDiscount.w), crc, sizeof pendingDiscount.w);
  return Crc32Update(reinterpret_cast<const u8*>(pendingSurcharge.w), crc, sizeof pendingSurcharge.w);
}
// The size is passed as a u16; without this check a dictionary of 65,537 bytes would be summed as
// a single byte.
static_assert(sizeof(MfdDictionary) <= 0xFFFF, "one CRC call covers the dictionary");

// Leaves the marker at 0, so RunOperation refuses every operation except WriteNothing until Init
// has stored a snapshot.
LinearMfdEncoder::LinearMfdEncoder() : marker_(0), coreCrc_(0), windowCrc_(0), currentTime_(0u) {
  std::memset(window_, 0xFF, sizeof window_);
  core_.stream.Init(kLinearWindowSize, window_);
  core_.pendingDiscount = Int96(0);
  core_.pendingSurcharge = Int96(0);
}

// The order matters: the marker is set before StoreSnapshot because that call clears it on
// failure, and the stream is restarted before it because it then moves the stream past the
// snapshot. Sealing comes last, over the final position, and does not bring a cleared marker back.
void LinearMfdEncoder::Init(EcfState* state) {
  marker_ = kLinearIntactMarker;
  core_.dictionary.Reset();
  core_.pendingDiscount = Int96(0);
  core_.pendingSurcharge = Int96(0);
  std::memset(window_, 0xFF, sizeof window_);
  core_.stream.Init(kLinearWindowSize, window_);
  currentTime_ = EcfTime(0u);
  StoreSnapshot(state);
  SealCore();
  SealWindow();
}

// Run-length codes the state into a heap buffer, then Huffman-codes that buffer straight into the
// window behind the two length bytes. Each failure, a failed allocation included, clears the
// marker and returns before the stream is moved.
void LinearMfdEncoder::StoreSnapshot(EcfState* state) {
  if (state == nullptr) {
    marker_ = 0;
    return;
  }
  std::unique_ptr<u8[]> coded(new (std::nothrow) u8[kSnapshotWorkSize]);
  if (!coded) {
    marker_ = 0;
    return;
  }
  RleCoder rle;
  rle.SetOutput(coded.get(), kSnapshotWorkSize);
  if (!rle.Encode(reinterpret_cast<const u8*>(state), kSnapshotStateSize, 0xFFFF) || !rle.Flush()) {
    marker_ = 0;
    return;
  }
  std::unique_ptr<HuffmanCoder> huffman(new (std::nothrow) HuffmanCoder());
  if (!huffman) {
    marker_ = 0;
    return;
  }
  const u16 length = huffman->Compress(coded.get(), rle.OutputPosition(), window_ + 2, kLinearWindowSize - 2);
  // Length 0 is the compressor's failure. The largest length accepted, 39,989, ends at byte 39,991
  // and leaves 9 bytes for opcodes.
  if (length == 0 || length >= kLinearSnapshotLimit) {
    marker_ = 0;
    return;
  }
  window_[0] = static_cast<u8>(length);
  window_[1] = static_cast<u8>(length >> 8);
  // The compressor may have used window bytes past its code as scratch:
  // what follows the snapshot is the unwritten stream.
  std::memset(window_ + 2 + length, 0xFF, sizeof window_ - 2 - length);
  // The stream goes on right behind the snapshot: with a length of 3,000 the first opcode starts
  // at byte 3,002.
  core_.stream.SeekByte(static_cast<u16>(length + 2));
}

// Not const, because a failed check also clears the marker: once found broken, the encoder stays
// so until Init, even if the CRC were to match again later. A stream index at the window's end
// counts as broken too.
bool LinearMfdEncoder::IsIntact() {
  if (marker_ == kLinearIntactMarker && coreCrc_ == core_.ComputeCrc() &&
      core_.stream.ByteIndex() < kLinearWindowSize) {
    return true;
  }
  marker_ = 0;
  return false;
}

// Checks the core first, since the stream index that says how many bytes to sum is only worth
// using when the core CRC holds.
bool LinearMfdEncoder::IsWindowIntact() {
  if (!IsIntact()) return false;
  const u16 index = core_.stream.ByteIndex();
  if (index == 0) return false;
  return windowCrc_ == Crc32Bytes(window_, static_cast<u16>(index - 1));
}

// Has to follow each change to the stream position, the dictionary or the pending amounts;
// otherwise the next IsIntact finds another CRC and breaks the encoder.
void LinearMfdEncoder::SealCore() { coreCrc_ = core_.ComputeCrc(); }

void LinearMfdEncoder::SealWindow() {
  const u16 index = core_.stream.ByteIndex();
  windowCrc_ = index == 0 ? Crc32Bytes(window_, 0) : Crc32Bytes(window_, static_cast<u16>(index - 1));
}

// Extends the old CRC by the newly finished bytes instead of summing up to 40,000 bytes after each
// command. It relies on the bytes already covered not having changed since.
void LinearMfdEncoder::UpdateWindowCrc(u32 oldCrc, u32 oldByteIndex) {
  const u32 index = core_.stream.ByteIndex();
  // With no further byte finished the old CRC still holds. An old index of 0 has no byte before it
  // to continue from, so the sum is made from the start.
  if (index <= oldByteIndex || oldByteIndex == 0) {
    windowCrc_ = oldCrc;
    if (oldByteIndex == 0) SealWindow();
    return;
  }
  // The old sum covers index - 1 bytes. Going from index 100 to 104, it ends at byte 98, and the 4
  // bytes 99..102 are added.
  windowCrc_ = Crc32Update(window_ + oldByteIndex - 1, oldCrc, static_cast<u16>(index - oldByteIndex));
}

// WriteNothing succeeds even on a broken encoder, as it touches neither window nor core. For the
// others the marker is 0 while they run, so a write that fails halfway leaves it 0 and nothing is
// sealed.
bool LinearMfdEncoder::RunOperation(Operation operation, CommandRecord* record, EcfState* state) {
  if (operation == nullptr || record == nullptr) return false;
  if (operation == &LinearMfdEncoder::WriteNothing) return true;
  if (!IsIntact()) {
    marker_ = 0;
    return false;
  }
  // Both values must be taken before the operation runs, because it moves the stream index that
  // UpdateWindowCrc continues from.
  const u32 keptCrc = windowCrc_;
  const u32 keptIndex = core_.stream.ByteIndex();
  marker_ = 0;
  if ((this->*operation)(record, state)) {
    SealCore();
    UpdateWindowCrc(keptCrc, keptIndex);
    marker_ = kLinearIntactMarker;
  }
  return marker_ == kLinearIntactMarker;
}

// The first 2 bits tell the reader how to go on: 0 and 1 are whole opcodes, 2 and 3 need 3 more
// bits. Opcode 20 goes out as 2 then 4. Opcode 94 goes out as 2, 7, 2; its first two parts spell
// 23, which is why 23 can't stand alone.
bool LinearMfdEncoder::WriteOpcode(u32 opcode, u32 width) {
  BitStream& s = core_.stream;
  switch (width) {
    case 2:
      return s.WriteValue(opcode & 3u, 2);
    case 5:
      return s.WriteValue((opcode >> 3) & 3u, 2) && s.WriteValue(opcode & 7u, 3);
    case 7:
      return s.WriteValue((opcode >> 5) & 3u, 2) && s.WriteValue((opcode >> 2) & 7u, 3) &&
             s.WriteValue(opcode & 3u, 2);
    default:
      return false;
  }
}

// Deltas chain from one timed command to the next. After Init the current time is 0, so the first
// delta carries the whole time: times 100, 130 and 190 are written as 100, 30 and 60.
bool LinearMfdEncoder::WriteTimeDelta(EcfTime time) {
  const u32 seconds = (time - currentTime_).value;
  currentTime_ = time;
  return MfdSectionWriter::WriteTimeDelta(core_.stream, seconds);
}

// Keeps the length within 1..kCommandCapacity, as the decoder ends the stream at a length of 0.
// Command byte 0 is not stored: length 5 writes the 16-bit 5 and then bytes 1..4.
bool LinearMfdEncoder::WriteRaw(const CommandRecord& record) {
  u16 length = record.length;
  if (length > CommandRecord::kCommandCapacity) length = static_cast<u16>(CommandRecord::kCommandCapacity);
  if (length == 0) length = 1;
  BitStream& s = core_.stream;
  if (!s.WriteValue(length, 16)) return false;
  if (length <= 1) return true;
  return s.ReadWriteBytes(const_cast<u8*>(record.command + 1), static_cast<u16>(length - 1), true);
}

// A null target or an offset past the window copies nothing and reports 0. Offset 39,990 with
// count 100 copies 10 bytes.
void LinearMfdEncoder::CopyWindow(u8* out, u32 offset, u16 count, u16* copied) const {
  u16 n = 0;
  if (out != nullptr && offset < kLinearWindowSize) {
    const u32 left = kLinearWindowSize - offset;
    n = static_cast<u16>(count < left ? count : left);
    std::memcpy(out, window_ + offset, n);
  }
  if (copied != nullptr) *copied = n;
}

// Decodes into a scratch state, so the live printer state is not touched. Unwritten 0xFF bytes
// read as the parts 3 and 7, opcode 31, for which the decoder has no command, and that ends the
// loop.
void LinearMfdEncoder::TraceCommands() const {
  std::unique_ptr<EcfState> state(new (std::nothrow) EcfState());
  std::unique_ptr<CommandRecord> record(new (std::nothrow) CommandRecord());
  std::unique_ptr<LinearMfdDecoder> decoder(new (std::nothrow) LinearMfdDecoder());
  if (!state || !record || !decoder) return;
  std::memset(static_cast<void*>(state.get()), 0, sizeof(EcfState));
  if (!decoder->Init(window_, kLinearWindowSize, state.get())) return;
  while (decoder->NextCommand(record.get())) {
    char text[PackedDateTime::kTextSize];
    PackedDateTime(record->documentTime).Format(text);
    PrintToDocument("comando %2X - %s\r\n", record->command[1], text);
  }
}

// ---------------------------------------------------------------------------
// Column-4 handlers. Every write is checked: a command that does not fit
// whole breaks the encoder instead of leaving a cut command in the window.

bool LinearMfdEncoder::WriteNothing(CommandRecord* /*record*/, EcfState* /*state*/) { return true; }

// Drops any held subtotal adjustment first, so it cannot reach a payment after this mark. That
// happens for codes that write nothing as well. Code 0x00 is timed by the record time, the other
// two by the document time.
bool LinearMfdEncoder::WriteTimedMark(CommandRecord* record, EcfState* /*state*/) {
  core_.pendingDiscount = Int96(0);
  core_.pendingSurcharge = Int96(0);
  switch (record->command[1]) {
    case 0x00:
      return WriteOpcode(kLinearOpenReceipt, 5) && WriteTimeDelta(record->time);
    case 0x05:
      return WriteOpcode(kLinearReducaoZ, 5) && WriteTimeDelta(record->documentTime);
    case 0x08: {
      const u8 kind = record->command[kReadingKindByte];
      // Nothing is written for this kind, yet true is returned: false would break the encoder.
      if (kind == 'R' || kind == 'r') return true;
      return WriteOpcode(kLinearFiscalMemoryReading, 5) && WriteTimeDelta(record->documentTime);
    }
    default:
      return true;
  }
}

// Several codes share one opcode, so the original code is not kept: 0x14 and 0xC1 both read back
// as 0x53, and 0x19 as 0x4D.
bool LinearMfdEncoder::WriteDocumentMark(CommandRecord* record, EcfState* /*state*/) {
  u32 opcode = 0;
  switch (record->command[1]) {
    case 0x14:
    case 0x53:
    case 0xC1:
      opcode = kLinearReportOpen;
      break;
    case 0x19:
    case 0x4D:
      opcode = kLinearNonFiscalOpen;
      break;
    case 0x51:
      opcode = kLinearNonFiscalCancel;
      break;
    case 0xB3:
      opcode = kLinearVoucher;
      break;
    case 0x0E:
      opcode = kLinearReceiptCancel;
      break;
    default:
      return true;  // '>' 'S' and the rest: nothing
  }
  return WriteOpcode(opcode, 5);
}

// Picks the shortest opcode that can carry the sale, then writes the text, by index or spelled
// out, and last the quantity or the item fields. The decoder reads the parts in this same order.
bool LinearMfdEncoder::WriteItemSale(CommandRecord* record, EcfState* /*state*/) {
  const u8* c = record->command;
  const Int96 quantity = LoadAmount(c + kItemQuantityOffset);
  const bool noAmounts = LoadAmount(c + kItemSurchargeOffset).IsZero() && LoadAmount(c + kItemDiscountOffset).IsZero();
  u32 opcode = kLinearItemFields;
  bool ok = false;
  if (noAmounts) {
    // A quantity of 1.0000 is implied by opcode 0. A quantity of 2.5000, held as 25,000, takes
    // opcode 1 and is written after the text.
    opcode = quantity == Int96(kUnitQuantity) ? kLinearItem : kLinearItemQuantity;
    ok = WriteOpcode(opcode, 2);
  } else {
    ok = WriteOpcode(opcode, 5);
  }
  if (!ok) return false;

  // The text of the item without its description and with the code cut.
  CommandRecord copy = *record;
  // The cuts are made on a copy because EncodeItemTail still needs the full record below. Without
  // its description, an item sold again under another description gives the same text and finds
  // its dictionary entry.
  copy.command[kItemDescriptionStart] = 0;
  copy.command[kItemCodeCut] = 0;
  u8 text[MfdDictionary::kItemTextSize];
  u16 length = 0;
  MfdDictionary::ItemCommandToText(copy.command, text, &length);
  BitStream& s = core_.stream;
  u16 index = 0;
  // A text not found is added and then spelled out, so the decoder has to add texts in the same
  // order for the 14-bit indexes to agree.
  if (core_.dictionary.FindOrAdd(text, length, &index)) {
    ok = s.WriteBit(1) && s.WriteValue(index, 14);
  } else {
    // code, 0, (empty description) 0, tax byte and price bytes
    const u8* end = static_cast<const u8*>(std::memchr(text, 0, length));
    const u16 codeLength = end == nullptr ? length : static_cast<u16>(end - text);
    // Skips the zero after the code and the zero of the empty description. A 13-character code in
    // an 18-byte text leaves 3 bytes: the tax byte and two price bytes.
    const u16 rest = codeLength + 2u <= length ? static_cast<u16>(length - codeLength - 2) : 0;
    ok = s.WriteBit(0) && MfdSectionWriter::WriteCodePart(s, text, codeLength) &&
         MfdSectionWriter::WriteRawBytes(s, text + codeLength + 2, rest);
  }
  if (ok && opcode == kLinearItemQuantity) {
    ok = MfdSectionWriter::WriteQuantity(s, quantity);
  } else if (ok && opcode == kLinearItemFields) {
    ok = MfdSectionWriter::EncodeItemTail(s, *record);
  }
  return ok;
}

// Writes no bits; the amounts wait in the core, where the core CRC covers them, until
// WritePayment. A later adjustment replaces the one held.
bool LinearMfdEncoder::HoldSubtotalAdjustment(CommandRecord* record, EcfState* /*state*/) {
  core_.pendingDiscount = LoadAmount(record->command + kAmountDiscountOffset);
  core_.pendingSurcharge = LoadAmount(record->command + kAmountSurchargeOffset);
  return true;
}

bool LinearMfdEncoder::WritePayment(CommandRecord* record, EcfState* /*state*/) {
  if (!WriteOpcode(kLinearPayment, 5)) return false;
  BitStream& s = core_.stream;
  if (core_.pendingDiscount.IsZero() && core_.pendingSurcharge.IsZero()) {
    if (!s.WriteBit(0)) return false;
  } else {
    // Both amounts are written even when one is zero, because a single flag bit stands for the
    // pair.
    if (!s.WriteBit(1) || !MfdSectionWriter::WritePackedAmount(s, core_.pendingDiscount) ||
        !MfdSectionWriter::WritePackedAmount(s, core_.pendingSurcharge)) {
      return false;
    }
  }
  return WriteTimeDelta(record->documentTime);
}

bool LinearMfdEncoder::WriteRawCommand(CommandRecord* record, EcfState* /*state*/) {
  return WriteOpcode(kLinearRaw, 7) && WriteRaw(*record);
}

// The delta comes last, and the current time moves only once the raw bytes have been written.
bool LinearMfdEncoder::WriteRawCommandTimed(CommandRecord* record, EcfState* /*state*/) {
  return WriteOpcode(kLinearRawTimed, 7) && WriteRaw(*record) && WriteTimeDelta(record->documentTime);
}
