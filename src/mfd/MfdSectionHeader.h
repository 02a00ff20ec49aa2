// Sections of the detail-tape memory: the header, the state snapshot, the
// searches by counter and by date, and the start of a new section.
//
// A section begins at unit 0 of a page of type 3 and goes on over the
// following pages of type 4. Its records (mfd/MfdPageCursor.h packing, each
// on a fresh unit):
//
//   1. header, 9 bytes (MfdSectionHeader):
//        OFFSET  SIZE  FIELD
//        0       4     coo   u32, low byte first: the state's COO when the
//                            section was opened
//        4       4     time  u32 EcfTime: the time of the opening command
//        8       1     user  low byte of the state's user number
//   2. snapshot: u16 n (low byte first), then n bytes: the 19,416-byte
//      EcfState run-length coded (RleCoder, longest run 65,535) and then
//      compressed by a fresh adaptive Huffman model. n = 0: the length was
//      not recorded, and the reader guesses it (below).
//   3. the command stream (mfd/MfdSectionReader.h).
//
// Worked example: a section opened at COO 1234 (0x04D2) at 15/06/2009
// 14:30:05 (1,245,076,205 = 0x4A365AED) by user 1 has the header
//   D2 04 00 00 ED 5A 36 4A 01
//
// Invariants the searches rely on: data sections begin at page 6; along the
// pages the header times never decrease, nor does the pair (user, COO).
//
// Guessed snapshot lengths. A walk that meets a length of 0 retries the
// restore with probe counts 1, 2, 3, ... (g_SnapshotLengthProbe) around the
// compressed size of a state it compressed itself, less 6
// (g_SnapshotLengthBase): probe p tries base + p / 2, negated for odd p, so
// 1, 2, 3, 4, 5 try base, base + 1, base - 1, base + 2, base - 2 (at least 1
// byte). Only the exact length restores: a shorter one ends inside the
// Huffman code, a longer one leaves unread bytes after its end symbol.
//
// A snapshot is outside input. The restore decompresses into a bounded
// 29,124-byte buffer and takes the state only when the data decode to
// exactly 19,416 bytes; any other outcome leaves the state untouched.
#pragma once

#include <cstddef>
#include <type_traits>

#include "format/EcfTime.h"
#include "format/Types.h"
#include "mfd/MfdPageCursor.h"

class MfdMemory;
class MfdSectionWriter;
struct CommandRecord;
struct EcfState;

struct MfdSectionHeader {
  u8 coo[4];   // u32, low byte first
  u8 time[4];  // u32 EcfTime, low byte first
  u8 user;     // low byte of the user number

  static MfdSectionHeader Make(u32 cooValue, EcfTime timeValue, u8 userValue);
  u32 GetCoo() const;
  EcfTime GetTime() const;
};
static_assert(std::is_standard_layout_v<MfdSectionHeader>);
static_assert(std::is_trivially_copyable_v<MfdSectionHeader>);
static_assert(sizeof(MfdSectionHeader) == 9);
static_assert(offsetof(MfdSectionHeader, coo) == 0);
static_assert(offsetof(MfdSectionHeader, time) == 4);
static_assert(offsetof(MfdSectionHeader, user) == 8);

constexpr u16 kMfdSectionHeaderSize = 9;
// Bytes of the snapshot work buffers: 1.5 x the 19,416-byte state, the worst
// case of the run-length code.
constexpr u16 kSnapshotWorkSize = 29124;
constexpr u16 kSnapshotStateSize = 19416;

// Results of the section operations (besides the memory's 0, 2, 3, 4).
constexpr u32 kSectionOk = 0;
constexpr u32 kSectionWriteFailed = 1;
constexpr u32 kSectionNone = 2;
constexpr u32 kSectionDamaged = 3;
constexpr u32 kSectionOutOfMemory = 5;
constexpr u32 kSnapshotBad = 9;

// The snapshot length that probe count `probe` tries around `base`:
// base + probe / 2, negated for odd probes, at least 1 and at most 65,535.
u16 GuessSnapshotLength(i32 base, i32 probe);

// The section operations of MfdMemory, as functions of the memory. The
// members MfdMemory::ReadSectionHeader, FindSectionByNumber,
// FindSectionByDate, SearchSectionByNumber, SearchSectionByDate and
// StartNewSection forward to these.
//
// Reads the header at the reader position (unit 0 of a section page): 0
// read (the result of MfdMemory::AdvanceReader after it: 0, or 2, 3, 4); 2
// no section there (an erased page, or the end of the data inside the
// header); 3 not a section page, damaged or short.
u32 ReadMfdSectionHeader(MfdMemory& memory, u32* coo, EcfTime* time, u8* user);
// Binary searches over the pages 6 .. highestPage; the reader ends just
// after the header of the section found. False at the first header that
// cannot be read (or a cancelled scan).
bool SearchMfdSectionByNumber(MfdMemory& memory, u32 coo, u8 user, MfdCancelCallback callback,
                              u8* flag, u32 highestPage);
bool SearchMfdSectionByDate(MfdMemory& memory, EcfTime date, MfdCancelCallback callback, u8* flag,
                            u32 highestPage);
// The searches up to the writer's page without a cancel callback; (0, 0)
// is the first data section, whose time becomes the memory's section time.
bool FindMfdSectionByNumber(MfdMemory& memory, u32 coo, u8 user);
bool FindMfdSectionByDate(MfdMemory& memory, EcfTime date);
// Opens a new section in the working writer, resets it, copies it over the
// backup writer and marks g_SectionBackup; the result of
// MfdSectionWriter::OpenNewSection (0 written, 1 a write failed, 5 out of
// memory).
u32 StartMfdSection(MfdMemory& memory, MfdSectionWriter& working, MfdSectionWriter& backup,
                    EcfState* state, CommandRecord* record, u8 closePrevious);
