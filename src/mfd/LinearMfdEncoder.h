// The linear form of the detail tape and its encoder.
//
// Besides the paged, sectioned detail tape the system knows a linear form of
// the same content: one flat window of 40,000 bytes that starts with a
// compressed snapshot of the printer state and continues with a bit stream
// of short opcodes, one for each command the form keeps.
//
//   OFFSET   SIZE   FIELD
//   0        2      N, the length of the compressed snapshot (low byte first)
//   2        N      the 19,416-byte EcfState run-length coded (RleCoder) and
//                   compressed with a fresh HuffmanCoder
//   N + 2    ...    the opcode stream, least significant bit first
//                   (BitStream); bytes not yet written stay 0xFF
//
// Opcodes: 0 and 1 in 2 bits; 16..31 (not 23) as 2 bits (opcode >> 3) and 3
// bits (opcode & 7); 92..95 as 2 bits (opcode >> 5), 3 bits (7) and 2 bits
// (opcode & 3). Opcode 92 is thus the stream bits 0 1 1 1 1 0 0.
//
//   opcode  command             written after the opcode
//   0       0xB0 item sale      item text (quantity 1.0000, no extra amounts)
//   1       0xB0                item text, quantity
//   16      0xB0                item text, item fields
//   20      0x22 payment        1 bit: 1 = pending discount and surcharge as
//                               packed amounts; then a time delta
//   22      0x0E                nothing
//   24      0x00                a time delta (record time)
//   25      0x4D (also 0x19)    nothing
//   26      0x53 (also 0x14)    nothing
//   27      0x05                a time delta (document time)
//   28      0x08                a time delta (document time)
//   29      0xB3                nothing
//   30      0x51                nothing
//   92      raw command         u16 length (16 bits), length - 1 bytes from
//                               command byte 1
//   94      raw command, timed  as 92, then a time delta (document time)
//
// Payload pieces: the time delta of the section writer (2-bit selector, 6,
// 11, 16 or 32 bits of seconds against the current time, 0 when earlier;
// the current time then becomes that time); the packed amount of the
// section writer (3-bit n, (n + 1) x 12 bits of amount / 10); item text: 1
// bit 1 and a 14-bit dictionary index for a text seen before, else 1 bit 0,
// the item code in the code-part form of the section writer (the code cut to
// 15 characters), and the tax byte B and B >> 5 price bytes raw; quantity:
// the quantity selector form; item fields: the item tail of a type-0 entry
// (the third amount always follows the discount).
//
// Which command writes what is column 4 of the command tables
// (LinearMfdEncoder members); the dispatcher WriteCommand is defined with the
// command tables (emulation/CommandRecording.cpp). The report walks never
// call it; a caller that records commands does, after validate and apply.
// MfdSectionWriter::OpenNewSection restarts the window (Init) through
// g_SectionOpenedHook, so the window always starts at the current section.
//
// Soundness: an intact marker (0xF0DEBAF0), a CRC-32 of the coder core (over
// its defined bytes: the stream position, the dictionary and the two
// pending amounts) and a CRC-32 of the window up to the byte in progress.
// Every write is done with the marker cleared and sealed again afterwards; a
// failed write (full window) leaves the encoder broken until the next Init.
#pragma once

#include "coders/BitStream.h"
#include "coders/MfdDictionary.h"
#include "format/EcfTime.h"
#include "format/Int96.h"
#include "format/Types.h"

struct CommandRecord;
struct EcfState;

constexpr u16 kLinearWindowSize = 40000;
constexpr u32 kLinearIntactMarker = 0xF0DEBAF0u;
// A compressed snapshot of this many bytes or more leaves no room.
constexpr u16 kLinearSnapshotLimit = 39990;

// Opcodes of the linear form.
enum LinearOpcode : u32 {
  kLinearItem = 0,
  kLinearItemQuantity = 1,
  kLinearItemFields = 16,
  kLinearPayment = 20,
  kLinearReceiptCancel = 22,
  kLinearEscape = 23,  // never alone: 92..95
  kLinearOpenReceipt = 24,
  kLinearNonFiscalOpen = 25,
  kLinearReportOpen = 26,
  kLinearReducaoZ = 27,
  kLinearFiscalMemoryReading = 28,
  kLinearVoucher = 29,
  kLinearNonFiscalCancel = 30,
  kLinearRaw = 92,
  kLinearRawTimed = 94,
};

// The coder state that encoder and decoder share.
struct LinearCoderCore {
  BitStream stream;           // over the window (encoder) or the image (decoder)
  MfdDictionary dictionary;   // texts of the item sales, in stream order
  Int96 pendingDiscount;      // from the last 0xB1, written with the next 0x22
  Int96 pendingSurcharge;

  // CRC-32 over the defined bytes: stream byte index and bit position, the
  // dictionary and the two amounts.
  u32 ComputeCrc() const;
};

class LinearMfdEncoder {
 public:
  // A column-4 operation: writes the command into the window; true when it
  // was written (or needs nothing).
  using Operation = bool (LinearMfdEncoder::*)(CommandRecord* record, EcfState* state);

  LinearMfdEncoder();
  LinearMfdEncoder(const LinearMfdEncoder&) = delete;
  LinearMfdEncoder& operator=(const LinearMfdEncoder&) = delete;

  // Marker set, dictionary reset, the window 0xFF with the snapshot of the
  // state at its head, current time 0, both CRCs sealed. A snapshot that
  // does not fit leaves the encoder broken.
  void Init(EcfState* state);
  // The column-4 dispatcher (defined with the command tables): false for a
  // code without a row, a broken encoder or a failed write.
  bool WriteCommand(CommandRecord* record, EcfState* state);
  // Runs one column-4 operation with the soundness checks around it (steps
  // of WriteCommand after the row was chosen).
  bool RunOperation(Operation operation, CommandRecord* record, EcfState* state);

  // width 2, 5 or 7 (see the file head); false for another width or a full
  // window.
  bool WriteOpcode(u32 opcode, u32 width);

  bool IsIntact();
  bool IsWindowIntact();
  void SealCore();
  void SealWindow();
  void UpdateWindowCrc(u32 oldCrc, u32 oldByteIndex);

  // Copies count window bytes from offset (fewer at the window's end);
  // *copied says how many.
  void CopyWindow(u8* out, u32 offset, u16 count, u16* copied) const;
  // Reads the window back into a fresh state and prints one line per
  // command: "comando %2X - %s\r\n" with the code and the document time.
  void TraceCommands() const;

  const u8* Window() const { return window_; }
  // Bytes of the window in use (the byte in progress included).
  u32 BytesUsed() const { return core_.stream.BytesUsed(); }
  u32 Marker() const { return marker_; }
  EcfTime CurrentTime() const { return currentTime_; }

  // Column-4 handlers.
  bool WriteNothing(CommandRecord* record, EcfState* state);
  bool WriteTimedMark(CommandRecord* record, EcfState* state);
  bool WriteDocumentMark(CommandRecord* record, EcfState* state);
  bool WriteItemSale(CommandRecord* record, EcfState* state);
  bool HoldSubtotalAdjustment(CommandRecord* record, EcfState* state);
  bool WritePayment(CommandRecord* record, EcfState* state);
  bool WriteRawCommand(CommandRecord* record, EcfState* state);
  bool WriteRawCommandTimed(CommandRecord* record, EcfState* state);

 private:
  void StoreSnapshot(EcfState* state);
  bool WriteTimeDelta(EcfTime time);
  bool WriteRaw(const CommandRecord& record);

  u32 marker_;             // kLinearIntactMarker while sound; 0 while writing and after a failure
  u32 coreCrc_;            // CRC-32 of the coder core
  u32 windowCrc_;          // CRC-32 of window bytes 0 .. byte index - 2
  EcfTime currentTime_;    // time of the last command that carried a time
  LinearCoderCore core_;   // stream over window_, dictionary, pending amounts
  u8 window_[kLinearWindowSize];
};
