// LzwCoder: the LZW coder of the dictionary-command data, 9 to 12-bit codes.
//
// Codes: 0..255 the bytes; 256 end of data; 257 widen the code by one bit;
// 258 flush the table; from 259 the strings defined while coding. Codes
// start 9 bits wide and are at most 12; the table is flushed when the next
// code would be 4,096. Codes are written least significant bit first
// (BitStream).
//
//   fresh coder, "A"      -> 041 100              (two 9-bit codes, 18 bits)
//                            bytes 41 00 02
//   fresh coder, "AAA"    -> 041 103 100          (259 = "AA", met by the
//                                                  expander before it is
//                                                  defined)
//
// The table, the next code and the code width carry over from call to call:
// the writer's and the reader's coder see the same data within a section,
// so both tables grow alike; they start again with the section coder's reset
// and at every flush code.
//
// The compressor uses the table as a hash table of 5,021 places (a prime
// above 4,096): the string of code p followed by byte c sits at the place
// FindChild(p, c) gives. The expander uses it as an array indexed by code:
// entry k holds the parent code and the last byte of the string of code k.
//
// Bounds checked by the expander: the input is read only up to its real
// length; a code must be a byte, a control code, a defined string code or
// the one code about to be defined; 257 at width 12, a control code as the
// first code, and a new string when the table is full are damaged data; the
// decode stack holds the longest string a full table can define; the output
// stops with failure at the caller's maxOut.
#pragma once

#include <type_traits>

#include "format/Types.h"
#include "coders/CoderStatus.h"

class BitStream;

struct LzwEntry {
  u16 code;       // compressor: the code stored at this place; 0xFFFF = unused
  u16 parent;     // code of the string without its last byte
  u8 character;   // the string's last byte
  u8 reserved;    // always 0
};
static_assert(sizeof(LzwEntry) == 6);

class LzwCoder {
 public:
  static constexpr u16 kEndCode = 256;
  static constexpr u16 kWidenCode = 257;
  static constexpr u16 kFlushCode = 258;
  static constexpr u16 kFirstStringCode = 259;
  static constexpr u16 kCodeLimit = 4096;   // the table is flushed at this next code
  static constexpr u16 kMinWidth = 9;
  static constexpr u16 kMaxWidth = 12;
  static constexpr u16 kTableSize = 5021;
  static constexpr u16 kUnused = 0xFFFF;
  // Room for the longest string: every code from 259 to 4,095 adds at most
  // one byte to the string of an earlier code, so no string is longer than
  // 4,095 - 259 + 2 = 3,838 bytes.
  static constexpr u16 kDecodeStackSize = 4096;

  // Starts from a fresh table (Reset), so that no field is ever undefined.
  LzwCoder() { Reset(); }

  // Clears the table and the decode stack; the counters as InitTable sets them.
  void Reset();
  // Every place unused; next code 259, code width 9, width limit 511.
  void InitTable();

  // The place of the string (parentCode, character), or the free place where
  // it would go.
  u16 FindChild(u16 parentCode, u8 character) const;

  // Codes length bytes (at least 1) into out and gives the number of bits
  // written, or 0 when length is 0 or outCapacity is below the worst case of
  // 2 x length + 2 bytes (at most one 12-bit code per byte plus the control
  // and end codes), or when that worst case would not fit the 16-bit bit
  // count (length above 4,094); the table is then untouched.
  u16 Compress(const u8* in, u16 length, u8* out, u16 outCapacity);

  // Decodes inLength bytes of input into out and gives the bytes produced;
  // 0 when the data would produce more than maxOut bytes (out then holds the
  // first maxOut bytes), is damaged, or ends before the end code.
  u16 Expand(const u8* in, u16 inLength, u8* out, u16 maxOut);

  // The shared decode call (CoderStatus.h).
  CoderStatus DecodeBlock(const u8* in, u16 inLength, u8* out, u16 capacity, u16* produced);

  // Pushes the string of code onto the decode stack after its first count
  // bytes (last byte first) and gives the new count; 0 when the string would
  // not fit the stack or names an entry that is not a defined string.
  u16 DecodeString(u16 count, u16 code);

  // Makes this coder's hash table continue the table that another coder
  // built while expanding.
  void CopyFrom(const LzwCoder& expander);

  u16 NextCode() const { return nextCode_; }
  u16 CodeWidth() const { return codeWidth_; }
  u16 WidthLimit() const { return widthLimit_; }
  const LzwEntry& Entry(u16 place) const { return table_[place]; }

 private:
  bool WriteCode(BitStream& stream, u16 code);

  LzwEntry table_[kTableSize];       // hash table (compressor) or code array (expander)
  u8 decodeStack_[kDecodeStackSize];  // the bytes of one string, last byte first
  u16 nextCode_;                      // code the next new string gets; 259 after a reset
  u16 codeWidth_;                     // bits per code; 9 after a reset
  u16 widthLimit_;                    // highest code of the current width; 511 after a reset
};

// Section readers and writers copy their coders whole (backups, take-over).
static_assert(std::is_trivially_copyable_v<LzwCoder>);
