// EmulatedMf: the read-only fiscal memory of the emulated printer.
//
// It reads the fiscal-memory image at the head of the mapped dump through an
// MfImage (bounded and complemented; the record layouts are in MfRecords.h)
// and keeps an eleven-word counter head that tells how far each area is
// written. The module-wide instance is the head of the fiscal-memory
// emulation context; the report drivers map the dump, Open the memory, work,
// and unmap the dump.
//
// Counter head (copied as the first 22 bytes of the printer's identification
// block):
//
//   ELEMENT  MEANING                                            START OF A RESCAN
//   0        index of the last readable MFD serial-number record  from the scan
//   1        index of the last Z-reduction record ('0')           from the scan
//   2        index of the last restart record (3)                 from the scan
//   3        index of the last user record (12)                   from the scan
//   4        index of the last readable detail-tape print record  from the scan
//   5        index of the last readable software-basic record     from the scan
//   6        MFD serial slots used (first free; 26 = full)        26
//   7        record-area slots used (first free; 2,047 + X = full) 2,047 + X
//   8        detail-tape print slots used (1,000 = full)           1,000
//   9        software-basic slots used (44 = full)                 44
//   10       user number (ordinal of the taxpayer registration)    from the user records
//
// Every read answers 2 (read), 5 (index outside the area or the mapped image,
// wrong check value, undecodable record) or 6 (empty slot: every byte 0). The
// readers check the index against the area and the slot against the mapped
// image before they touch a byte. Every write is refused with a message box
// and reported as failure; nothing in the image ever changes.
#pragma once

#include <cstdio>

#include "format/Types.h"
#include "fiscalmemory/MfImage.h"
#include "fiscalmemory/MfRecords.h"

struct EcfState;
struct EcfIdentification;

// Elements of the counter head.
enum MfCounter : u8 {
  kMfLastSerialRecord = 0,
  kMfLastReducaoZRecord = 1,
  kMfLastRestartRecord = 2,
  kMfLastUserRecord = 3,
  kMfLastPrintRecord = 4,
  kMfLastSbVersionRecord = 5,
  kMfSerialSlotsUsed = 6,
  kMfRecordSlotsUsed = 7,
  kMfPrintSlotsUsed = 8,
  kMfSbVersionSlotsUsed = 9,
  kMfUserNumber = 10,
  kMfCounterCount = 11,
};

// Results of EmulatedMf::GetStatus and Open.
constexpr u32 kMfStatusNoIdentification = 0;   // identification unreadable
constexpr u32 kMfStatusNoMfdSerial = 1;        // no readable MFD serial-number record
constexpr u32 kMfStatusReady = 2;
constexpr u32 kMfStatusRecordAreaFull = 3;
constexpr u32 kMfStatusNoUserRecord = 7;       // last user record unreadable or not of kind 12

class EmulatedMf {
 public:
  u16 counters[kMfCounterCount] = {};  // the counter head (above)
  MfImage image;                       // the bounded view of the image

  // ---- Memory (EmulatedMf.cpp) ----
  // Attach to g_DumpFile, g_MfAttached = 1, Rescan, then GetStatus.
  u32 Open();
  u32 GetStatus();
  void Rescan();
  bool VerifyCounters() const;
  // Slots of the record area: 2,047 + the extra slots of the geometry.
  static u16 RecordAreaSlots();

  // The bytes as stored (erased 0xFF outside the mapped image).
  void ReadStoredBytes(u32 offset, u8* out, u16 length) const;
  // As ReadStoredBytes, but the area of the 1,024-byte blocks reads as 0xFF.
  void ReadStoredBytesMasked(u32 offset, u8* out, u16 length) const;
  // Writes the stored bytes to the file: 524,288 of them when whole, else the
  // first 32,768. False when a write fails.
  bool DumpImage(std::FILE* file, bool whole) const;

  // ---- Readers (MfRecordReaders.cpp) ----
  u32 ReadMfdSerialRecord(u8* out50, i16 index) const;
  u32 ReadMfdPrintRecord(u8* out23, i16 index) const;
  u32 ReadSbVersionRecord(u8* out23, i16 index) const;
  u32 ReadDecimalsRecord(u8* out15, i16 index) const;
  u32 ReadArea16Record(u8* out16, i16 index) const;
  u32 ReadBlock(u8* out1024, i16 index) const;
  // Any record of the record area. 6 leaves out untouched; 5 may leave what
  // was decoded.
  u32 ReadReducaoZ(MfRecord* out, u16 index) const;
  u32 ReadIdentificationCopy(MfRecord* out, i16 index) const;
  // The head of a record-area slot: 2 when any of its 9 bytes is non-zero,
  // 6 when all are zero, 5 when the slot lies outside the area or the image.
  u32 ProbeReducaoZ(u8* out9, i16 index) const;
  // The 89 identification bytes of the first copy that decodes with a valid
  // CRC; false when none does.
  bool ReadIdentification(u8* out89) const;
  // The result of the first identification copy that is not empty.
  u32 FindIdentificationCopy(MfRecord* out) const;
  // Per area (identification, MFD serial, record area, detail-tape print,
  // software-basic, MFD initialisation): good, damaged, written.
  void CountRecords(u16 counts[18]) const;

  // ---- Records (MfRecords.cpp) ----
  // stored241 is the record in read form. Zeroes out, copies the head,
  // decodes the body of kinds 0x40, 0x0C, 0x03 and '0' (others: false) and
  // gives the CRC check; out->crcValid keeps it.
  static bool DecodeRecord(MfRecord* out, const u8* stored241);
  // The inverse, sealed with the CRC-16; false for another kind or a value
  // that does not fit its bit field.
  static bool EncodeRecord(u8* out241, const MfRecord* record);
  static bool VerifyCrc16(const u8* record, u32 size);
  static bool VerifyCrc32(const u8* block1024);

  // ---- Appends (MfRecordAppends.cpp) ----
  // Each builds its record from the state and the arguments (head: the
  // state's crz, the kind, the time, the daylight-saving flag), seals it and
  // writes it with MfImage::WriteBytes. On this memory every write is refused
  // (one message box per refused write) and the result is 4; the counters
  // stay as they were. The results on success are those of a real memory.
  u32 AppendMfdSerialRecord(const u8* record50, const EcfState* state);
  u32 AppendMfdPrintRecord(u32 firstCoo, u32 lastCoo, const EcfState* state, EcfTime time);
  u32 AppendSbVersionRecord(const EcfState* state, i16 index, EcfTime time);
  u32 AppendDecimalsRecord(u8 quantityDecimals, u8 priceDecimals, EcfState* state, i16 index,
                           EcfTime time);
  u32 AppendMfdInitRecord(const EcfState* state, u8 marker, EcfTime time);
  u32 AppendUserRecord(const u8* user91, EcfState* state, EcfTime time);
  u32 AppendReducaoZ(const EcfState* state);
  u32 AppendRestartRecord(u8 flag, const EcfState* state, EcfTime time);
  // Bitmask of the identification copies that could not be written.
  u32 WriteIdentification(const u8* identification89, const EcfState* state);
  u32 WriteBlock(const u8* block1024, i16 index);
  // Appends a record to the record area from slot element 7 on, trying up to
  // five slots: 2 written (or already there), 3 written and the area now
  // full (or already full), 4 not written. *slot receives the slot written,
  // 0xFFFF when nothing was written.
  u32 AppendRecord(const MfRecord* record, u16* slot);
  // False when the last record of the record's kind already holds the same
  // data (kind 3: the same flag byte; 12: the same time; '0': the same crz).
  bool DiffersFromRecord(const MfRecord* record) const;

  // ---- The printer state (MfStateRestore.cpp) ----
  // Zeroes the block, then fills it from the counter head, the
  // identification, the last MFD serial record, the last user record and the
  // last decimal-places record; gives the status (0: the block stays zero;
  // 1 or 7 when the serial or user record is missing).
  u32 FillIdentification(EcfIdentification* out);
  // Initialises the state and rebuilds it from the fiscal memory alone:
  // identification, currency, decimals and, walking back over the record
  // area, the clock, CRO, CRZ, COO and grand total; cfd = element 8; renews
  // the checksum. Gives the status (0, 1 or 7) or the result of the last read.
  u32 RestoreEcfState(EcfState* state);
  // Opens the memory; status 0, 1 or 7 is returned, otherwise the currency
  // symbol of the last user record goes into the state.
  u32 LoadCurrencySymbol(EcfState* state);

 private:
  // Reads slot index of an area into out (read form): 5 outside the area or
  // the image, 6 all zero, else 2 or 5 by the check value (CRC-32 for the
  // 1,024-byte blocks, CRC-16 for the others).
  u32 ReadSmallRecordAt(u64 areaOffset, u32 recordSize, u32 slots, i32 index, u8* out) const;
  // Reads and decodes the 241-byte record at offset: 5 outside the image or
  // undecodable, 6 all zero (out untouched), else 2.
  u32 ReadRecordAt(u64 offset, MfRecord* out) const;
  // Whether a slot reads as empty for the first-free-slot searches: an empty
  // slot, or one that the mapped image does not hold.
  bool SerialSlotFree(u32 index) const;
  bool RecordSlotFree(u32 index) const;
  bool PrintSlotFree(u32 index) const;
  bool SbSlotFree(u32 index) const;
  template <typename SlotFree>
  static u32 FindFirstFreeSlot(u32 slots, SlotFree slotFree);
};

// Called by the command handlers where a real printer would commit data to
// its fiscal memory; does nothing.
void EmulationHookNoOp();

// The result of the last fiscal-memory operation of the command handlers.
extern u32 g_LastMfStatus;
// Set to 1 by EmulatedMf::Open; read by the printer-status handlers.
extern u32 g_MfAttached;
