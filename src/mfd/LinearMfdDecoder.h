// LinearMfdDecoder: reads the linear form of the detail tape (format in
// mfd/LinearMfdEncoder.h) back into command records.
//
// Init restores the snapshot at the head of the image into the caller's
// state; NextCommand then gives one CommandRecord per opcode, with the
// command code the opcode stands for, until the stream ends (false). Every
// decoded command gets the current time as its time and document time;
// commands without a time delta keep the time of the last one that had one.
//
//   opcode  record produced
//   0       0xB0, length 324, quantity 1.0000, the item text (no unit)
//   1       0xB0, length 324, the item text and a quantity
//   16      0xB0, length 324, the item text and the item fields
//   20      0x22, length 2; with its flag the two amounts in command bytes
//           4..15 and 16..27
//   22 24 25 26 27 28 29 30   0x0E 0x00 0x4D 0x53 0x05 0x08 0xB3 0x51, length 2
//   92 94   the raw command (94: then a time delta)
//   other   none: the stream ends
//
// Item fields: 1 bit; 0 = quantity 1.0000, no amounts, and with the model
// feature CONV_29_07 of the current dump unit "UN" and rounding flag 'T'.
// 1 = a flagged quantity, flagged unit (2 bytes), flagged surcharge, flagged
// discount followed by the third amount, and with CONV_29_07 a flagged
// rounding byte ('T' without it).
//
// Bounds: the bit stream covers the image as far as the caller's mapped
// bytes go (at most 40,000), so no read passes the mapping; a snapshot
// length that passes it, or a snapshot that does not decode to exactly
// 19,416 bytes, is refused (Init false, the state left alone, no commands);
// raw lengths 0 and above 1,024 end the stream, as do digit groups above
// their decimal range, a code longer than 50 raw bytes or 48 characters, a
// dictionary index that names no text, and any read that runs out of bits.
#pragma once

#include "format/EcfTime.h"
#include "format/Types.h"
#include "mfd/LinearMfdEncoder.h"

struct CommandRecord;
struct EcfState;

class LinearMfdDecoder {
 public:
  LinearMfdDecoder();
  LinearMfdDecoder(const LinearMfdDecoder&) = delete;
  LinearMfdDecoder& operator=(const LinearMfdDecoder&) = delete;

  // image: the linear form, imageBytes of it readable (the rest of the
  // 40,000-byte window, if any, is treated as absent). False when the
  // snapshot cannot be restored; NextCommand then gives false at once.
  bool Init(const u8* image, u32 imageBytes, EcfState* state);
  bool RestoreSnapshot(EcfState* state);
  bool NextCommand(CommandRecord* record);
  bool DecodeCommand(CommandRecord* record);

  // Pieces of the stream (each false when the bits are not there or the
  // value is refused).
  bool ReadOpcode(u32* opcode);
  bool ReadTimeDelta();
  bool ReadItemSale(CommandRecord* record, u32 opcode);
  bool ReadItemText(u8* text, u16* length);
  bool ReadItemCode(u8* text, u16* at);
  bool ReadDigits(u8* text, u16* at, u16 count);
  bool ReadQuantity(u8* at);
  bool ReadItemFields(CommandRecord* record);
  bool ReadPackedAmount(u8* at);
  bool ReadRaw(CommandRecord* record);

  EcfTime CurrentTime() const { return currentTime_; }
  // Bit position in the image (for tests and the trace).
  u32 BitPosition() const { return core_.stream.BitPosition(); }

 private:
  bool ReadBitValue(u32* value, u8 bits);

  LinearCoderCore core_;       // stream over the image, dictionary (the amounts are unused)
  const u8* image_ = nullptr;  // the image; not owned
  u32 imageBytes_ = 0;         // readable bytes (at most 40,000)
  EcfTime currentTime_;        // time given to every decoded command
};
