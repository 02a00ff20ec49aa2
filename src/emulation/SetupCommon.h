// What the set-up and event commands share: access to the parameter bytes of
// a record, the small tests of their fields, and the module-wide objects that
// these commands keep besides the state.
//
// Byte numbers are those of the CommandRecord: byte 12 is the ESC, byte 13
// the code, the parameters start at byte 14 (at 15 for the '>' commands).
// The record's length word counts from the ESC. Every parameter byte lies
// inside the record's 1,024 command bytes, so reading one never leaves the
// record; the validators check the lengths before a value is trusted.
//
// PendingUserData (96 bytes): the taxpayer data that '>' 'T' prepares for
// the exit of technical intervention.
//
//   OFFSET  SIZE  FIELD
//   0       4     crc              CRC-32 of bytes 4..95
//   4       1     daylightSaving   'V' or ' '
//   5       2     restartCounter   u16 cro + 1, low byte first
//   7       20    cnpj
//   27      20    ie
//   47      20    im
//   67      10    codeWord         "QWERTYUIOP"
//   77      1     printerKind      upper case
//   78      2     uf
//   80      10    reserved
//   90      2     currency
//   92      1     zero             always 0
//   93      1     userNumber
//   94      1     keepGrandTotal   1 = keep
//   95      1     resetCounters
//
// The internal command 0xC5 carries bytes 4..95 from record byte 14 on.
#pragma once

#include <cstddef>
#include <type_traits>

#include "fiscalmemory/EmulatedMf.h"
#include "format/CommandRecord.h"
#include "format/Types.h"
#include "state/EcfState.h"

// The command byte of record byte n (12 = ESC).
inline u8* RecordByte(CommandRecord* record, int n) { return record->command + (n - 12); }
inline const u8* RecordByte(const CommandRecord* record, int n) {
  return record->command + (n - 12);
}
inline char* RecordText(CommandRecord* record, int n) {
  return reinterpret_cast<char*>(RecordByte(record, n));
}

// The command bytes of the record from record byte n on, counted to the
// record's length and never past its 1,024 command bytes (a damaged length
// cannot make a span run out of the record); 0 when the length ends before n.
inline u16 RecordSpan(const CommandRecord* record, int n) {
  const u16 length = record->length < CommandRecord::kCommandCapacity
                         ? record->length
                         : static_cast<u16>(CommandRecord::kCommandCapacity);
  const int offset = n - 12;
  return length > offset ? static_cast<u16>(length - offset) : u16{0};
}

// A parameter character is odd when (character - '0') is odd.
inline bool IsOddParameter(u8 c) { return ((static_cast<int>(c) - '0') & 1) != 0; }

// The on-off parameters: the lowest bit of byte 14 (codes 54, 79, 7B), or
// whether byte 15 is even (the '>' commands).
inline bool LowestBit(const CommandRecord* record) { return (*RecordByte(record, 14) & 1) != 0; }
inline bool ExtendedEven(const CommandRecord* record) {
  return !IsOddParameter(*RecordByte(record, 15));
}

// A write of the emulation into the fiscal memory: mfWriteFailed is cleared,
// the emulation hook runs, then write() (a status; 4 or 5 = failed). A failed
// write sets mfWriteFailed, shows the error box and gives false.
template <typename Write>
bool WriteFiscalMemory(EcfState& state, Write write) {
  state.mfWriteFailed = 0;
  EmulationHookNoOp();
  return state.MfWriteSucceeded(write());
}

// The emulated fiscal memory of the module (g_MfEmulationContext).
EmulatedMf& EmulationFiscalMemory();

// count line feeds into the document.
void PrintLineFeeds(u32 count);

// All size bytes are blanks.
bool IsBlankField(const char* field, std::size_t size);

// ModelHasFeature for the model of the dump being read (g_CurrentDumpModel)
// with the state's firmware version.
bool CurrentModelHas(const EcfState& state, const char* feature);

struct PendingUserData {
  u32 crc;              // CRC-32 of the 92 bytes that follow
  u8 daylightSaving;    // 'V' or ' '
  u8 restartCounter[2]; // u16 cro + 1
  char cnpj[20];
  char ie[20];
  char im[20];
  char codeWord[10];
  u8 printerKind;
  char uf[2];
  u8 reserved[10];
  char currency[2];
  u8 zero;
  u8 userNumber;
  u8 keepGrandTotal;    // 1 = keep the grand total
  u8 resetCounters;

  void Clear();
  u32 ComputeCrc() const;
};
static_assert(offsetof(PendingUserData, crc) == 0);
static_assert(offsetof(PendingUserData, daylightSaving) == 4);
static_assert(offsetof(PendingUserData, restartCounter) == 5);
static_assert(offsetof(PendingUserData, cnpj) == 7);
static_assert(offsetof(PendingUserData, ie) == 27);
static_assert(offsetof(PendingUserData, im) == 47);
static_assert(offsetof(PendingUserData, codeWord) == 67);
static_assert(offsetof(PendingUserData, printerKind) == 77);
static_assert(offsetof(PendingUserData, uf) == 78);
static_assert(offsetof(PendingUserData, reserved) == 80);
static_assert(offsetof(PendingUserData, currency) == 90);
static_assert(offsetof(PendingUserData, zero) == 92);
static_assert(offsetof(PendingUserData, userNumber) == 93);
static_assert(offsetof(PendingUserData, keepGrandTotal) == 94);
static_assert(offsetof(PendingUserData, resetCounters) == 95);
static_assert(sizeof(PendingUserData) == 96);
static_assert(std::is_standard_layout_v<PendingUserData>);
static_assert(std::is_trivially_copyable_v<PendingUserData>);

extern PendingUserData g_PendingUserData;

// The pieces of a long header text loaded by '>' 'A' until '>' 'B' confirms
// them. The piece count is g_HeaderTextPieceCount.
constexpr u32 kHeaderTextBufferSize = 12480;

struct HeaderTextBuffer {
  bool present;                        // piece 1 has been loaded
  u32 loaded;                          // bytes loaded so far
  u8 bytes[kHeaderTextBufferSize];
};

extern HeaderTextBuffer g_HeaderTextBuffer;

// The access codes that '>' '<' (8 characters) and '>' '>' (4 characters)
// must carry: settings CompactItemLinesCode and GuardedModeCode of section
// [Emulation], with these defaults.
constexpr const char* kDefaultCompactItemLinesCode = "wq4jx9hv";
constexpr const char* kDefaultGuardedModeCode = "pzkd";
bool MatchesCompactItemLinesCode(const u8* code8);
bool MatchesGuardedModeCode(const u8* code4);

// The access code that the taxpayer-data commands 04 and '>' 'T' carry,
// derived from the printer's serial number (20 bytes), brand (15) and the
// command's CNPJ, IE and IM (60 bytes); 10 bytes out.
void DeriveUserDataAccessCode(const char* serialNumber, const char* brand,
                              const char* registrations, u8* out10);
