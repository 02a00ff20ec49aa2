// The append operations that the command handlers call where a real printer
// records in its fiscal memory. Each record is built and sealed as a real
// printer would write it; the emulated memory refuses the write (MfImage), so
// on it every operation reports failure and changes nothing.
#include <cstring>

#include "state/EcfState.h"
#include "format/Checksums.h"
#include "format/DumpGeometry.h"
#include "fiscalmemory/EmulatedMf.h"

namespace {

constexpr u32 kAppendFailed = 4;
constexpr u32 kAppendAreaFull = 3;
constexpr u32 kRecordAttempts = 5;  // slots tried by AppendRecord before it gives up
constexpr u16 kNoSlot = 0xFFFF;     // AppendRecord wrote nothing

// Only 'V' passes through; any other state value is recorded as a space.
u8 DaylightFlag(const EcfState* state) { return state->daylightSaving == 'V' ? 'V' : ' '; }

// Fills the head of a small record (and its daylight-saving byte 9).
void FillSmallHead(u8* record, const EcfState* state, u8 kind, EcfTime time) {
  // Bytes 0..1 are left alone here, because WriteSealed puts the CRC-16 there once the rest is
  // final.
  MfPutU16(record + 2, state->crz);
  record[4] = kind;
  MfPutU32(record + 5, time.value);
  record[9] = DaylightFlag(state);
}

// Zeroes the whole record first, so fields a caller leaves unset are encoded as zero. The
// daylight-saving flag is not part of this head; callers that need it set it in the body.
void FillRecordHead(MfRecord* record, u16 crz, u8 kind, EcfTime time) {
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  MfPutU16(record->head + 2, crz);
  record->head[4] = kind;
  MfPutU32(record->head + 5, time.value);
}

u64 TailArea(u32 base) { return static_cast<u64>(GetMfTailAreaOffset()) + base; }

}  // namespace

namespace {
// Seals a small record with its CRC-16 and writes it.
bool WriteSealed(const MfImage& image, u64 offset, u8* record, u32 size) {
  // The CRC covers everything after its own two bytes, so all fields must be filled before this
  // call: for size 23 it covers bytes 2..22.
  MfPutU16(record, Crc16Kermit(record + 2, size - 2));
  u16 written = 0;
  // Tested in 64 bits before the offset is narrowed, since a wrapped offset would point at the
  // start of the image.
  if (offset + size > 0xFFFFFFFFull) return false;
  return image.WriteBytes(static_cast<u32>(offset), record, static_cast<u16>(size), &written);
}
}  // namespace

u32 EmulatedMf::AppendMfdSerialRecord(const u8* record50, const EcfState* state) {
  const u16 slot = counters[kMfSerialSlotsUsed];
  if (slot >= kMfSerialSlots) return kAppendFailed;
  u8 record[kMfSerialRecordSize];
  // Works on a copy, as the head fill and the seal overwrite bytes 0..9 of whatever the caller
  // supplied.
  std::memcpy(record, record50, sizeof record);
  FillSmallHead(record, state, kMfKindMfdSerial, state->clock);
  if (!WriteSealed(image, kMfSerialAreaOffset + static_cast<u64>(slot) * kMfSerialRecordSize, record,
                   kMfSerialRecordSize)) {
    return kAppendFailed;
  }
  // Both counters move only after a successful write: writing slot 4 leaves 5 slots used and 4 as
  // the last record. A refused write leaves them as they were.
  counters[kMfSerialSlotsUsed] = static_cast<u16>(slot + 1);
  counters[kMfLastSerialRecord] = slot;
  return kMfRead;
}

u32 EmulatedMf::AppendMfdPrintRecord(u32 firstCoo, u32 lastCoo, const EcfState* state,
                                     EcfTime time) {
  const u16 slot = counters[kMfPrintSlotsUsed];
  if (slot >= kMfPrintSlots) return kAppendFailed;
  MfMfdPrintRecord record = {};
  u8* bytes = reinterpret_cast<u8*>(&record);
  FillSmallHead(bytes, state, kMfKindMfdPrint, time);
  MfPutU32(record.firstCoo, firstCoo);
  MfPutU32(record.lastCoo, lastCoo);
  // Both links are stored plus one in 16 bits, so index 7 is stored as 8 and 0xFFFF wraps to 0.
  MfPutU16(record.lastUserPlus1, static_cast<u16>(counters[kMfLastUserRecord] + 1));
  MfPutU16(record.cfdPlus1, static_cast<u16>(state->cfd + 1));
  if (!WriteSealed(image, TailArea(kMfPrintAreaOffset) + static_cast<u64>(slot) * kMfPrintRecordSize,
                   bytes, kMfPrintRecordSize)) {
    return kAppendFailed;
  }
  counters[kMfPrintSlotsUsed] = static_cast<u16>(slot + 1);
  counters[kMfLastPrintRecord] = slot;
  return kMfRead;
}

u32 EmulatedMf::AppendSbVersionRecord(const EcfState* state, i16 index, EcfTime time) {
  // The caller chooses the slot here; it is checked against the area's size only, and no counter
  // records its use.
  if (index < 0 || static_cast<u32>(index) >= kMfSbVersionSlots) return kAppendFailed;
  MfSbVersionRecord record = {};
  u8* bytes = reinterpret_cast<u8*>(&record);
  FillSmallHead(bytes, state, kMfKindSbVersion, time);
  for (int part = 0; part < 3; ++part) {
    const char tens = state->firmwareVersion[2 * part];
    const char units = state->firmwareVersion[2 * part + 1];
    // Each pair of ASCII digits becomes one binary byte, so "010203" is stored as 1, 2, 3. The
    // characters must be digits for the arithmetic to hold.
    record.version[part] = static_cast<u8>((tens - '0') * 10 + (units - '0'));
  }
  if (!WriteSealed(image,
                   TailArea(kMfSbVersionAreaOffset) + static_cast<u64>(index) * kMfSbVersionRecordSize,
                   bytes, kMfSbVersionRecordSize)) {
    return kAppendFailed;
  }
  return kMfRead;
}

u32 EmulatedMf::AppendDecimalsRecord(u8 quantityDecimals, u8 priceDecimals, EcfState* state,
                                     i16 index, EcfTime time) {
  if (index < 0 || static_cast<u32>(index) >= kMfDecimalsSlots) return kAppendFailed;
  MfDecimalsRecord record = {};
  u8* bytes = reinterpret_cast<u8*>(&record);
  FillSmallHead(bytes, state, kMfKindDecimals, time);
  record.quantityDecimals = quantityDecimals;
  record.priceDecimals = priceDecimals;
  if (!WriteSealed(image,
                   TailArea(kMfDecimalsAreaOffset) + static_cast<u64>(index) * kMfDecimalsRecordSize,
                   bytes, kMfDecimalsRecordSize)) {
    return kAppendFailed;
  }
  // The state refers to the new record only once it has been written.
  state->identification.decimalsRecordIndex = static_cast<u8>(index);
  return kMfRead;
}

u32 EmulatedMf::AppendMfdInitRecord(const EcfState* state, u8 marker, EcfTime time) {
  u8 probe[kMfInitRecordSize];
  u32 slot = kMfInitSlots;
  for (u32 i = 0; i < kMfInitSlots; ++i) {
    // Only an all-zero slot counts as free. A damaged slot, or one outside the image, reads as bad
    // and is passed over.
    if (ReadArea16Record(probe, static_cast<i16>(i)) == kMfEmpty) {
      slot = i;
      break;
    }
  }
  if (slot == kMfInitSlots) return kMfRead;  // no empty slot: nothing written
  MfMfdInitRecord record = {};
  u8* bytes = reinterpret_cast<u8*>(&record);
  FillSmallHead(bytes, state, kMfKindMfdInit, time);
  record.marker = marker;
  if (!WriteSealed(image, TailArea(kMfInitAreaOffset) + static_cast<u64>(slot) * kMfInitRecordSize,
                   bytes, kMfInitRecordSize)) {
    return kAppendFailed;
  }
  return kMfRead;
}

// Compares the record with the last one of its kind, so that AppendRecord can skip a repeat. Kinds
// without a last-record counter always count as different, as does a last record that cannot be
// read or has another kind.
bool EmulatedMf::DiffersFromRecord(const MfRecord* record) const {
  MfCounter element;
  switch (record->GetKind()) {
    case kMfKindReducaoZ: element = kMfLastReducaoZRecord; break;
    case kMfKindRestart: element = kMfLastRestartRecord; break;
    case kMfKindUser: element = kMfLastUserRecord; break;
    default: return true;
  }
  MfRecord last;
  if (ReadReducaoZ(&last, counters[element]) != kMfRead) return true;
  if (last.GetKind() != record->GetKind()) return true;
  // What makes a repeat depends on the kind: the flag for a restart, the time for a user, the CRZ
  // for a Z record. A Z record with CRZ 120 is a repeat when the last one also has 120.
  switch (record->GetKind()) {
    case kMfKindRestart: return last.restart.flag != record->restart.flag;
    case kMfKindUser: return last.GetTimeSeconds() != record->GetTimeSeconds();
    default: return last.GetCrz() != record->GetCrz();
  }
}

u32 EmulatedMf::AppendRecord(const MfRecord* record, u16* slot) {
  // Set before any return, so a caller can tell a skipped repeat (kMfRead with kNoSlot) from a
  // record that was really written.
  if (slot != nullptr) *slot = kNoSlot;
  if (!DiffersFromRecord(record)) return kMfRead;
  u8 bytes[kMfRecordSize];
  if (!EncodeRecord(bytes, record)) return kAppendFailed;
  const u32 slots = RecordAreaSlots();
  u32 next = counters[kMfRecordSlotsUsed];
  // Each failed write moves on to the next slot: starting at 10, slots 10..14 are tried before
  // giving up. The used count stays put unless a write succeeds, and success at 12 sets it to 13,
  // leaving 10 and 11 behind. In emulation each attempt shows its own refusal box.
  for (u32 failures = 0; failures < kRecordAttempts; ++next) {
    if (next >= slots) return kAppendAreaFull;
    u16 written = 0;
    if (image.WriteBytes(kMfRecordAreaOffset + next * kMfRecordSize, bytes,
                         static_cast<u16>(kMfRecordSize), &written)) {
      counters[kMfRecordSlotsUsed] = static_cast<u16>(next + 1);
      if (slot != nullptr) *slot = static_cast<u16>(next);
      // Filling the last slot reports a full area although the record was written: with 100 slots,
      // writing slot 99 gives kAppendAreaFull. Callers therefore test the slot, not the result,
      // before updating their counters.
      return next + 1 == slots ? kAppendAreaFull : kMfRead;
    }
    ++failures;
  }
  return kAppendFailed;
}

u32 EmulatedMf::AppendUserRecord(const u8* user91, EcfState* state, EcfTime time) {
  MfRecord record;
  FillRecordHead(&record, state->crz, kMfKindUser, time);
  std::memcpy(&record.user, user91, sizeof record.user);
  record.user.daylightSaving = DaylightFlag(state);
  u16 slot = kNoSlot;
  const u32 result = AppendRecord(&record, &slot);
  if (slot != kNoSlot) {
    counters[kMfLastUserRecord] = slot;
    // A nonzero number in the record is taken as it is; zero means the next in sequence, so a
    // counter at 4 becomes 5. The copy in the state's identification is updated with it to keep
    // the two equal.
    counters[kMfUserNumber] = record.user.userNumber != 0
                                  ? record.user.userNumber
                                  : static_cast<u16>(counters[kMfUserNumber] + 1);
    state->identification.mfCounterHead[kMfUserNumber] = counters[kMfUserNumber];
  }
  return result;
}

// Snapshots the day's totals, the counters and the tax rates from the state into one record. The
// state is only read, so the caller must call this while the day's totals still hold the day being
// closed.
u32 EmulatedMf::AppendReducaoZ(const EcfState* state) {
  MfRecord record;
  FillRecordHead(&record, state->crz, kMfKindReducaoZ, state->clock);
  record.daylightSaving = DaylightFlag(state);
  record.coo = state->coo;
  record.cro = state->cro;
  const TotalizerBlock& day = state->dayFiscalTotals;
  for (u32 i = 0; i < kMfZPartialCount; ++i) record.partial[i] = day.partial[i];
  record.dt = day.dt;
  record.ds = day.ds;
  record.at = day.at;
  record.as = day.as;
  record.ct = day.canT;
  record.cs = day.canS;
  record.on = state->dayNonFiscalTotals.GetTotal();
  record.gt = state->grandTotal;
  for (u32 i = 0; i < kMfZRateCount; ++i) {
    record.rates[i] = state->taxRates[i].rate;
    // Any nonzero ISSQN mark is stored as exactly 1.
    record.ratesIssqn[i] = state->taxRates[i].issqn != 0 ? 1 : 0;
  }
  u16 slot = kNoSlot;
  const u32 result = AppendRecord(&record, &slot);
  if (slot != kNoSlot) counters[kMfLastReducaoZRecord] = slot;
  return result;
}

// Repeats are judged by the flag alone, so a restart with the same flag as the last readable one
// writes nothing, even if its CRO or time differs.
u32 EmulatedMf::AppendRestartRecord(u8 flag, const EcfState* state, EcfTime time) {
  MfRecord record;
  FillRecordHead(&record, state->crz, kMfKindRestart, time);
  record.restart.daylightSaving = DaylightFlag(state);
  MfPutU16(record.restart.cro, state->cro);
  record.restart.flag = flag;
  u16 slot = kNoSlot;
  const u32 result = AppendRecord(&record, &slot);
  if (slot != kNoSlot) counters[kMfLastRestartRecord] = slot;
  return result;
}

// Gives a bit mask of the copies that failed, 0 when all were written, unlike the result codes of
// the other appends. Every copy is tried even after a failure: losing copies 0 and 2 gives 5. A
// record that cannot be encoded gives 7 without any write.
u32 EmulatedMf::WriteIdentification(const u8* identification89, const EcfState* state) {
  MfRecord record;
  FillRecordHead(&record, state->crz, kMfKindIdentification, state->clock);
  std::memcpy(&record.identification, identification89, sizeof record.identification);
  u8 bytes[kMfRecordSize];
  if (!EncodeRecord(bytes, &record)) return 0x7;
  u32 failed = 0;
  for (u32 copy = 0; copy < kMfIdentificationCopies; ++copy) {
    u16 written = 0;
    if (!image.WriteBytes(copy * kMfRecordSize, bytes, static_cast<u16>(kMfRecordSize), &written)) {
      failed |= 1u << copy;
    }
  }
  return failed;
}

u32 EmulatedMf::WriteBlock(const u8* block1024, i16 index) {
  // An index outside the area answers kAppendAreaFull here, where the small-record appends answer
  // kAppendFailed.
  if (index < 0 || static_cast<u32>(index) >= kMfBlockSlots) return kAppendAreaFull;
  u8 block[kMfBlockSize];
  std::memcpy(block, block1024, sizeof block);
  // The block is sealed with a CRC-32 in its first four bytes, computed over the rest; whatever
  // the caller had there is replaced in the local copy only.
  MfPutU32(block, Crc32Bytes(block + 4, static_cast<u16>(kMfBlockSize - 4)));
  const u64 offset = TailArea(kMfBlockAreaOffset) + static_cast<u64>(index) * kMfBlockSize;
  u16 written = 0;
  // The range test must come first, as the write receives the offset cut to 32 bits.
  if (offset + kMfBlockSize > 0xFFFFFFFFull ||
      !image.WriteBytes(static_cast<u32>(offset), block, static_cast<u16>(kMfBlockSize), &written)) {
    return kAppendFailed;
  }
  return kMfRead;
}
