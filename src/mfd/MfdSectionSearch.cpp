// Section headers, the searches by counter and by date, the snapshot
// restore and the start of a new section (layout in mfd/MfdSectionHeader.h).
#include <cstring>
#include <memory>
#include <new>

#include "state/EcfState.h"
#include "mfd/SectionBackup.h"
#include "format/ModuleGlobals.h"
#include "coders/HuffmanCoder.h"
#include "mfd/MfdMemory.h"
#include "mfd/MfdSectionHeader.h"
#include "mfd/MfdSectionReader.h"
#include "mfd/MfdSectionWriter.h"
#include "coders/RleCoder.h"

static_assert(sizeof(EcfState) == kSnapshotStateSize);

MfdSectionHeader MfdSectionHeader::Make(u32 cooValue, EcfTime timeValue, u8 userValue) {
  MfdSectionHeader h{};
  for (int i = 0; i < 4; ++i) {
    h.coo[i] = static_cast<u8>(cooValue >> (8 * i));
    h.time[i] = static_cast<u8>(timeValue.value >> (8 * i));
  }
  h.user = userValue;
  return h;
}

static u32 LoadU32(const u8* p) {
  return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
         (static_cast<u32>(p[3]) << 24);
}

u32 MfdSectionHeader::GetCoo() const { return LoadU32(coo); }
EcfTime MfdSectionHeader::GetTime() const { return EcfTime(LoadU32(time)); }

u16 GuessSnapshotLength(i32 base, i32 probe) {
  i64 offset = probe / 2;
  if (probe % 2 != 0) offset = -offset;
  const i64 length = static_cast<i64>(base) + offset;
  if (length < 1) return 1;
  if (length > 0xFFFF) return 0xFFFF;
  return static_cast<u16>(length);
}

// Status of the reader's page as the section reads want it: 0 when it is a
// section page, else 2 (erased) or 3 (anything else).
static u32 CheckSectionPage(MfdMemory& memory) {
  const u32 status = memory.PeekReaderPageStatus(memory.GetReaderPage());
  if (status == kMfdPageSectionStart) return kSectionOk;
  return status == kMfdPageErased ? kSectionNone : kSectionDamaged;
}

// Reads exactly length bytes of the current record: 0, 2 (end of data) or
// 3 (any other failure, a short read included).
static u32 ReadExactly(MfdMemory& memory, u8* data, u16 length) {
  u16 read = 0;
  const u32 r = memory.ReadRecord(data, length, &read);
  if (r == kMfdReadEnd) return kSectionNone;
  if (r != kMfdReadOk || read != length) return kSectionDamaged;
  return kSectionOk;
}

u32 ReadMfdSectionHeader(MfdMemory& memory, u32* coo, EcfTime* time, u8* user) {
  const u32 page = CheckSectionPage(memory);
  if (page != kSectionOk) return page;
  u8 cooBytes[4];
  u8 timeBytes[4];
  u8 userByte = 0;
  u32 r = ReadExactly(memory, cooBytes, 4);
  if (r != kSectionOk) return r;
  // The rest of the header continues where the counter stopped; a short
  // read there is damage, whatever the page layer says.
  if (ReadExactly(memory, timeBytes, 4) != kSectionOk) return kSectionDamaged;
  if (ReadExactly(memory, &userByte, 1) != kSectionOk) return kSectionDamaged;
  if (coo != nullptr) *coo = LoadU32(cooBytes);
  if (time != nullptr) *time = EcfTime(LoadU32(timeBytes));
  if (user != nullptr) *user = userByte;
  return memory.AdvanceReader();
}

// Seeks the section at or before page and reads its header.
static bool SeekAndRead(MfdMemory& memory, u32 page, MfdCancelCallback callback, u8* flag, u32* coo,
                        EcfTime* time, u8* user) {
  if (memory.SeekSection(page, callback, flag) != kMfdReadSectionStart) return false;
  return ReadMfdSectionHeader(memory, coo, time, user) == kSectionOk;
}

bool SearchMfdSectionByNumber(MfdMemory& memory, u32 coo, u8 user, MfdCancelCallback callback,
                              u8* flag, u32 highestPage) {
  u32 c = 0;
  EcfTime t{0u};
  u8 u = 0;
  if (coo == 0 && user == 0) {
    return SeekAndRead(memory, kMfdFirstDataPage, callback, flag, &c, &t, &u);
  }
  u32 low = kMfdFirstDataPage;
  u32 high = highestPage < low ? low : highestPage;
  u32 mid = 0;
  u32 previous = 0;
  do {
    previous = mid;
    mid = low + (high - low) / 2;
    if (!SeekAndRead(memory, mid, callback, flag, &c, &t, &u)) return false;
    if (c >= coo && u == user) {
      high = mid;
    } else if (u <= user) {
      low = mid;
    } else {
      high = mid;
    }
  } while (mid != previous);
  if (low == high) return true;
  if (!SeekAndRead(memory, low, callback, flag, &c, &t, &u)) return false;
  if (c <= coo && u == user) return true;
  return SeekAndRead(memory, high, callback, flag, &c, &t, &u);
}

bool SearchMfdSectionByDate(MfdMemory& memory, EcfTime date, MfdCancelCallback callback, u8* flag,
                            u32 highestPage) {
  u32 c = 0;
  EcfTime t{0u};
  u8 u = 0;
  u32 low = kMfdFirstDataPage;
  u32 high = highestPage < low ? low : highestPage;
  u32 mid = 0;
  u32 previous = 0;
  do {
    previous = mid;
    mid = low + (high - low) / 2;
    if (memory.SeekSection(mid, callback, flag) != kMfdReadSectionStart) {
      mid = previous;
      if (memory.SeekSection(mid, callback, flag) != kMfdReadSectionStart) return false;
    }
    if (ReadMfdSectionHeader(memory, &c, &t, &u) != kSectionOk) return false;
    if (t >= date) {
      high = mid;
    } else {
      low = mid;
    }
  } while (mid != previous);
  if (low == high) return true;
  if (!SeekAndRead(memory, high, callback, flag, &c, &t, &u)) return false;
  if (t <= date) return true;
  return SeekAndRead(memory, low, callback, flag, &c, &t, &u);
}

bool FindMfdSectionByNumber(MfdMemory& memory, u32 coo, u8 user) {
  if (coo == 0 && user == 0) {
    u32 c = 0;
    EcfTime t{0u};
    u8 u = 0;
    if (!SeekAndRead(memory, kMfdFirstDataPage, nullptr, nullptr, &c, &t, &u)) return false;
    memory.SetSectionTime(t);
    return true;
  }
  return SearchMfdSectionByNumber(memory, coo, user, nullptr, nullptr, memory.GetWriterPage());
}

bool FindMfdSectionByDate(MfdMemory& memory, EcfTime date) {
  return SearchMfdSectionByDate(memory, date, nullptr, nullptr, memory.GetWriterPage());
}

u32 MfdMemory::RestoreSnapshot(EcfState* state) {
  if (state == nullptr) return kSectionDamaged;
  const u32 page = CheckSectionPage(*this);
  if (page != kSectionOk) return page;

  u8 lengthBytes[2];
  const u32 r = ReadExactly(*this, lengthBytes, 2);
  if (r != kSectionOk) return r;
  u16 length = static_cast<u16>(lengthBytes[0] | (lengthBytes[1] << 8));
  if (length == 0) {
    length = GuessSnapshotLength(g_SnapshotLengthBase, g_SnapshotLengthProbe);
    g_SnapshotLengthGuessed = 1;
  }

  std::unique_ptr<u8[]> compressed(new (std::nothrow) u8[length]());
  std::unique_ptr<u8[]> expanded(new (std::nothrow) u8[kSnapshotWorkSize]());
  if (!compressed || !expanded) return kSectionOutOfMemory;

  const u32 read = ReadExactly(*this, compressed.get(), length);
  if (read != kSectionOk) return read;

  // The Huffman model of the section reader in use decodes the snapshot and
  // is then reset, so that the item descriptions of the section start from
  // a fresh model as the writer's do. Without a reader a fresh model of its
  // own does the same work.
  u16 produced = HuffmanCoder::kFailed;
  MfdSectionReader* reader = GetSectionReader();
  if (reader != nullptr) {
    produced = reader->DecompressSnapshot(compressed.get(), length, expanded.get(), kSnapshotWorkSize);
    reader->ResetCoder();
  } else {
    std::unique_ptr<HuffmanCoder> coder(new (std::nothrow) HuffmanCoder());
    if (!coder) return kSectionOutOfMemory;
    produced = coder->Decompress(compressed.get(), expanded.get(), length, kSnapshotWorkSize);
  }
  // A failed or oversized decompression never reaches the state, whether
  // the length was stored or guessed.
  if (produced == HuffmanCoder::kFailed || produced > kSnapshotWorkSize) return kSnapshotBad;

  // The state is taken only whole: the run-length code must give exactly
  // the 19,416 bytes of a state.
  std::unique_ptr<u8[]> image(new (std::nothrow) u8[kSnapshotStateSize]);
  if (!image) return kSectionOutOfMemory;
  RleCoder rle;
  u16 stateBytes = 0;
  const CoderStatus status =
      rle.DecodeBlock(expanded.get(), produced, image.get(), kSnapshotStateSize, &stateBytes);
  if (status != CoderStatus::Ok || stateBytes != kSnapshotStateSize) return kSnapshotBad;
  std::memcpy(static_cast<void*>(state), image.get(), kSnapshotStateSize);
  return AdvanceReader();
}

u32 StartMfdSection(MfdMemory& memory, MfdSectionWriter& working, MfdSectionWriter& backup,
                    EcfState* state, CommandRecord* record, u8 closePrevious) {
  if (working.GetMemory() == nullptr) working.SetMemory(&memory);
  const u32 result = working.OpenNewSection(state, record, closePrevious);
  working.Reset();
  CopyMfdSectionWriter(&backup, &working);
  g_SectionBackup.Mark();
  return result;
}

// ---------------------------------------------------------------------------
// The members of MfdMemory.

u32 MfdMemory::ReadSectionHeader(u32* coo, EcfTime* time, u8* user) {
  return ReadMfdSectionHeader(*this, coo, time, user);
}

bool MfdMemory::FindSectionByNumber(u32 coo, u8 user) { return FindMfdSectionByNumber(*this, coo, user); }

bool MfdMemory::FindSectionByDate(EcfTime date) { return FindMfdSectionByDate(*this, date); }

bool MfdMemory::SearchSectionByNumber(u32 coo, u8 user, MfdCancelCallback callback, u8* flag,
                                      u32 highestPage) {
  return SearchMfdSectionByNumber(*this, coo, user, callback, flag, highestPage);
}

bool MfdMemory::SearchSectionByDate(EcfTime date, MfdCancelCallback callback, u8* flag, u32 highestPage) {
  return SearchMfdSectionByDate(*this, date, callback, flag, highestPage);
}

MfdSectionWriter& MfdMemory::GetWorkingWriter() {
  if (workingWriter_.GetMemory() == nullptr) workingWriter_.SetMemory(this);
  return workingWriter_;
}

MfdSectionWriter& MfdMemory::GetBackupWriter() {
  if (backupWriter_.GetMemory() == nullptr) backupWriter_.SetMemory(this);
  return backupWriter_;
}

u32 MfdMemory::StartNewSection(EcfState* state, CommandRecord* record, u8 closePrevious) {
  return StartMfdSection(*this, GetWorkingWriter(), GetBackupWriter(), state, record, closePrevious);
}

bool MfdMemory::RecoverWriters() {
  MfdSectionWriter& working = GetWorkingWriter();
  MfdSectionWriter& backup = GetBackupWriter();
  const bool workingIntact = working.IsIntact();
  const bool backupIntact = backup.IsIntact();
  if (workingIntact && backupIntact) return true;
  if (backupIntact) {
    CopyMfdSectionWriter(&working, &backup);
  } else if (workingIntact) {
    CopyMfdSectionWriter(&backup, &working);
  } else {
    // Neither passes: each may hold the sound half of the other. The halves
    // are exchanged and whichever passes then (the backup first) wins.
    ExchangeMfdSectionWriterHalves(&working, &backup);
    if (backup.IsIntact()) {
      CopyMfdSectionWriter(&working, &backup);
    } else {
      CopyMfdSectionWriter(&backup, &working);
    }
  }
  g_SectionBackup.Mark();
  return working.IsIntact();
}
