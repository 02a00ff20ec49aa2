// Layout of the fiscal-memory image and of the records in it.
//
// The image sits at the head of every dump (its size comes from the dump
// geometry). Every byte is stored complemented: a reader gives ~stored, so an
// erased cell (stored 0xFF) reads 0x00 and a slot that reads all zero is
// empty. Everything below is given in the read (un-complemented) form.
//
// Areas (T = tail area offset, X = extra record slots of the dump geometry;
// offsets from the start of the image):
//
//   OFFSET          SIZE   SLOTS     AREA                       KIND (byte 4)
//   0               241    3         identification copies      0x40
//   723             50     26        MFD serial-number records  0x50 'P'
//   2,048           241    2,047+X   record area                0x30 '0' Z reduction,
//                                                               0x0C user, 0x03 restart
//   T + 402,336     1,024  6         1,024-byte blocks          (CRC-32 at 0..3)
//   T + 408,480     15     20        decimal-places records     0x90
//   T + 496,384     16     10        MFD-initialisation records 0x80
//   T + 500,224     23     1,000     detail-tape print records  0x60
//   T + 523,264     23     44        software-basic versions    0x70
//
// With the default geometry the block and decimal-places areas fall inside
// the last slots of the record area; nothing checks that.
//
// Record head, shared by every record except the 1,024-byte blocks (numbers
// low byte first):
//
//   OFFSET  SIZE  FIELD
//   0       2     CRC-16/KERMIT of bytes 2 .. end of the record
//   2       2     crz, the Z-reduction counter when the record was written
//   4       1     kind
//   5       4     EcfTime of writing (seconds since 1970)
//   9       ...   body; byte 9 of a small record is the daylight-saving flag
//                 ('V' or ' ')
//
// Worked example, a decimal-places record (15 bytes) written at crz 7 on
// 2024-01-02 03:04:05 UTC (EcfTime 0x65937D25) outside daylight saving, with
// 2 decimals of quantity and 3 of unit price (CRC-16/KERMIT of the 13 bytes
// from byte 2 = 0xD046):
//
//   read form   46 D0 07 00 90 25 7D 93 65 20 02 03 00 00 00
//   stored      B9 2F F8 FF 6F DA 82 6C 9A DF FD FC FF FF FF
//
// Small records (the rest of each record is 0):
//
//   RECORD (SIZE)              BODY AFTER THE HEAD
//   MFD serial number (50)     9 flag; 10..29 serial number of the detail-tape
//                              memory; 30..49 from the initialisation command
//   detail-tape print (23)     9 flag; 10..13 u32 first COO; 14..17 u32 last
//                              COO; 18..19 u16 last user-record index + 1;
//                              20..21 u16 cfd + 1
//   software-basic (23)        9 flag; 10, 11, 12 the three two-digit parts of
//                              the firmware version as numbers
//   decimal places (15)        9 flag; 10 decimals of quantities; 11 decimals
//                              of unit prices (2 or 3)
//   MFD initialisation (16)    9 flag; 10 the marker byte (0xAA or 0x55)
//   1,024-byte block           0..3 u32 CRC-32 of bytes 4..1,023; the rest is
//                              opaque
//
// 241-byte records (identification copies and the record area): the head,
// then a body from byte 9 by kind, zero up to byte 240; the CRC covers bytes
// 2..240.
//
//   KIND   BODY (offsets inside the body, which starts at record byte 9)
//   0x40   identification, 89 bytes: see MfIdentificationPayload
//   0x0C   user (taxpayer), 91 bytes: see MfUserPayload
//   0x03   restart, 4 bytes: see MfRestartPayload
//   0x30   Z reduction, 232 bytes: a bit string, least significant bit first
//          (BitStream), fields in this order:
//            1 bit daylight saving ('V' when set)
//            20 bits COO, 14 bits CRO
//            22 x 44 bits partial totalizers (16 rates, F, I, N, FS, IS, NS)
//            44 bits each DT, DS, AT, AS, CT, CS
//            47 bits ON, 60 bits GT
//            16 x (14 bits rate in hundredths of a percent, 1 bit: set =
//                  ISSQN 'S', clear = ICMS 'T')
//          = 1,614 bits; then from the next whole byte of the body (byte 202)
//          30 opaque bytes, copied as they are.
//          Amounts are stored in hundredths; decoded amounts are Int96 with
//          four implied decimals (stored value x 100).
#pragma once

#include "format/EcfTime.h"
#include "format/Int96.h"
#include "format/Types.h"

#include <cstddef>
#include <type_traits>

// ---- Areas ----------------------------------------------------------------

constexpr u32 kMfRecordSize = 241;                // identification and record area
constexpr u32 kMfHeadSize = 9;                    // CRC, crz, kind, time
constexpr u32 kMfIdentificationCopies = 3;
constexpr u32 kMfSerialAreaOffset = 723;
constexpr u32 kMfSerialRecordSize = 50;
constexpr u32 kMfSerialSlots = 26;
constexpr u32 kMfRecordAreaOffset = 2048;
constexpr u32 kMfRecordAreaBasicSlots = 2047;     // + the extra slots of the geometry
constexpr u32 kMfBlockAreaOffset = 402336;        // + tail offset
constexpr u32 kMfBlockSize = 1024;
constexpr u32 kMfBlockSlots = 6;
constexpr u32 kMfDecimalsAreaOffset = 408480;     // + tail offset
constexpr u32 kMfDecimalsRecordSize = 15;
constexpr u32 kMfDecimalsSlots = 20;
constexpr u32 kMfInitAreaOffset = 496384;         // + tail offset
constexpr u32 kMfInitRecordSize = 16;
constexpr u32 kMfInitSlots = 10;
constexpr u32 kMfPrintAreaOffset = 500224;        // + tail offset
constexpr u32 kMfPrintRecordSize = 23;
constexpr u32 kMfPrintSlots = 1000;
constexpr u32 kMfSbVersionAreaOffset = 523264;    // + tail offset
constexpr u32 kMfSbVersionRecordSize = 23;
constexpr u32 kMfSbVersionSlots = 44;

// Record kinds (byte 4).
constexpr u8 kMfKindRestart = 0x03;
constexpr u8 kMfKindUser = 0x0C;
constexpr u8 kMfKindReducaoZ = 0x30;              // '0'
constexpr u8 kMfKindIdentification = 0x40;
constexpr u8 kMfKindMfdSerial = 0x50;             // 'P'
constexpr u8 kMfKindMfdPrint = 0x60;
constexpr u8 kMfKindSbVersion = 0x70;
constexpr u8 kMfKindMfdInit = 0x80;
constexpr u8 kMfKindDecimals = 0x90;

// Results of the fiscal-memory reads.
constexpr u32 kMfRead = 2;      // the record read and its check value is right
constexpr u32 kMfBad = 5;       // index outside the area or the image, bad check value, undecodable
constexpr u32 kMfEmpty = 6;     // every byte of the slot reads 0

// Little-endian field access inside read-form record bytes.
inline u16 MfGetU16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
inline u32 MfGetU32(const u8* p) {
  return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
         (static_cast<u32>(p[3]) << 24);
}
inline void MfPutU16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
inline void MfPutU32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// ---- Small records --------------------------------------------------------
// Every field wider than a byte is kept as bytes (low byte first), so the
// structs lie over read-form record bytes exactly.

struct MfSmallRecordHead {
  u8 crc[2];               // 0..1  CRC-16/KERMIT of bytes 2 .. end
  u8 crz[2];               // 2..3  crz at the time of writing
  u8 kind;                 // 4     record kind
  u8 time[4];              // 5..8  EcfTime of writing
  u8 daylightSaving;       // 9     'V' or ' '
  u16 GetCrz() const { return MfGetU16(crz); }
  u32 GetTimeSeconds() const { return MfGetU32(time); }
  EcfTime GetTime() const { return EcfTime(GetTimeSeconds()); }
};
static_assert(sizeof(MfSmallRecordHead) == 10);
static_assert(offsetof(MfSmallRecordHead, kind) == 4);
static_assert(offsetof(MfSmallRecordHead, time) == 5);
static_assert(offsetof(MfSmallRecordHead, daylightSaving) == 9);

struct MfMfdSerialRecord {
  MfSmallRecordHead head;  // 0..9
  char serialNumber[20];   // 10..29  serial number of the detail-tape memory
  u8 initData[20];         // 30..49  as the initialisation command supplies them
};
static_assert(sizeof(MfMfdSerialRecord) == kMfSerialRecordSize);
static_assert(offsetof(MfMfdSerialRecord, serialNumber) == 10);
static_assert(offsetof(MfMfdSerialRecord, initData) == 30);

struct MfMfdPrintRecord {
  MfSmallRecordHead head;  // 0..9
  u8 firstCoo[4];          // 10..13  u32 first COO of the printed stretch
  u8 lastCoo[4];           // 14..17  u32 last COO
  u8 lastUserPlus1[2];     // 18..19  u16 last user-record index + 1
  u8 cfdPlus1[2];          // 20..21  u16 cfd + 1
  u8 zero22;               // 22
  u32 GetFirstCoo() const { return MfGetU32(firstCoo); }
  u32 GetLastCoo() const { return MfGetU32(lastCoo); }
};
static_assert(sizeof(MfMfdPrintRecord) == kMfPrintRecordSize);
static_assert(offsetof(MfMfdPrintRecord, firstCoo) == 10);
static_assert(offsetof(MfMfdPrintRecord, lastCoo) == 14);
static_assert(offsetof(MfMfdPrintRecord, lastUserPlus1) == 18);
static_assert(offsetof(MfMfdPrintRecord, cfdPlus1) == 20);

struct MfSbVersionRecord {
  MfSmallRecordHead head;  // 0..9
  u8 version[3];           // 10..12  the three two-digit parts as numbers
  u8 zero[10];             // 13..22
};
static_assert(sizeof(MfSbVersionRecord) == kMfSbVersionRecordSize);
static_assert(offsetof(MfSbVersionRecord, version) == 10);

struct MfDecimalsRecord {
  MfSmallRecordHead head;  // 0..9
  u8 quantityDecimals;     // 10
  u8 priceDecimals;        // 11      2 or 3
  u8 zero[3];              // 12..14
};
static_assert(sizeof(MfDecimalsRecord) == kMfDecimalsRecordSize);
static_assert(offsetof(MfDecimalsRecord, quantityDecimals) == 10);
static_assert(offsetof(MfDecimalsRecord, priceDecimals) == 11);

struct MfMfdInitRecord {
  MfSmallRecordHead head;  // 0..9
  u8 marker;               // 10      0xAA or 0x55
  u8 zero[5];              // 11..15
};
static_assert(sizeof(MfMfdInitRecord) == kMfInitRecordSize);
static_assert(offsetof(MfMfdInitRecord, marker) == 10);

// ---- 241-byte record bodies ----------------------------------------------

// Identification body (kind 0x40), 89 bytes.
struct MfIdentificationPayload {
  char serialNumber[20];   // 0..19   serial number of the printer
  char brand[15];          // 20..34  brand
  char model[20];          // 35..54  model
  char ecfType[7];         // 55..61  ECF type
  u8 byte62;               // 62      opaque
  u8 serialSuffix;         // 63      character printed after the serial number
  char field15[15];        // 64..78  opaque 15-byte text
  u8 extra[10];            // 79..88  opaque
};
static_assert(sizeof(MfIdentificationPayload) == 89);
static_assert(offsetof(MfIdentificationPayload, brand) == 20);
static_assert(offsetof(MfIdentificationPayload, model) == 35);
static_assert(offsetof(MfIdentificationPayload, ecfType) == 55);
static_assert(offsetof(MfIdentificationPayload, byte62) == 62);
static_assert(offsetof(MfIdentificationPayload, serialSuffix) == 63);
static_assert(offsetof(MfIdentificationPayload, field15) == 64);
static_assert(offsetof(MfIdentificationPayload, extra) == 79);

// User (taxpayer) body (kind 0x0C), 91 bytes; the CRO is kept as two bytes so
// that the body is stored exactly as it lies in the record.
struct MfUserPayload {
  u8 daylightSaving;       // 0       'V' or ' '
  u8 cro[2];               // 1..2    u16 CRO, low byte first
  char cnpj[20];           // 3..22   CNPJ
  char ie[20];             // 23..42  state registration
  char im[20];             // 43..62  municipal registration
  char codeWord[10];       // 63..72  code word of the grand total
  u8 printerKind;          // 73      'B' = passenger-ticket printer
  char uf[2];              // 74..75  taxpayer's state
  u8 opaque76[10];         // 76..85  opaque
  char currencySymbol[2];  // 86..87  currency symbol
  u8 decimals;             // 88      decimals of quantity and price (2 or 3)
  u8 userNumber;           // 89      ordinal of the taxpayer registration
  u8 byte90;               // 90      opaque
  u16 GetCro() const { return MfGetU16(cro); }
};
static_assert(sizeof(MfUserPayload) == 91);
static_assert(offsetof(MfUserPayload, cro) == 1);
static_assert(offsetof(MfUserPayload, cnpj) == 3);
static_assert(offsetof(MfUserPayload, ie) == 23);
static_assert(offsetof(MfUserPayload, im) == 43);
static_assert(offsetof(MfUserPayload, codeWord) == 63);
static_assert(offsetof(MfUserPayload, printerKind) == 73);
static_assert(offsetof(MfUserPayload, uf) == 74);
static_assert(offsetof(MfUserPayload, opaque76) == 76);
static_assert(offsetof(MfUserPayload, currencySymbol) == 86);
static_assert(offsetof(MfUserPayload, decimals) == 88);
static_assert(offsetof(MfUserPayload, userNumber) == 89);
static_assert(offsetof(MfUserPayload, byte90) == 90);

// Restart body (kind 0x03), 4 bytes.
struct MfRestartPayload {
  u8 daylightSaving;       // 0       'V' or ' '
  u8 cro[2];               // 1..2    u16 CRO, low byte first
  u8 flag;                 // 3       given by the caller (working-memory error flag)
  u16 GetCro() const { return MfGetU16(cro); }
};
static_assert(sizeof(MfRestartPayload) == 4);
static_assert(offsetof(MfRestartPayload, cro) == 1);
static_assert(offsetof(MfRestartPayload, flag) == 3);

// Field widths of the Z-reduction bit string.
constexpr u8 kMfZBitsCoo = 20;
constexpr u8 kMfZBitsCro = 14;
constexpr u8 kMfZBitsTotal = 44;       // partial totalizers and DT..CS
constexpr u8 kMfZBitsOn = 47;
constexpr u8 kMfZBitsGt = 60;
constexpr u8 kMfZBitsRate = 14;
constexpr u32 kMfZPartialCount = 22;
constexpr u32 kMfZRateCount = 16;
constexpr u32 kMfZBitLength = 1 + kMfZBitsCoo + kMfZBitsCro + kMfZPartialCount * kMfZBitsTotal +
                              6 * kMfZBitsTotal + kMfZBitsOn + kMfZBitsGt +
                              kMfZRateCount * (kMfZBitsRate + 1);
constexpr u32 kMfZRawOffset = (kMfZBitLength + 7) / 8;   // body byte of the 30 opaque bytes
constexpr u32 kMfZRawSize = 30;
static_assert(kMfZBitLength == 1614);
static_assert(kMfZRawOffset + kMfZRawSize == kMfRecordSize - kMfHeadSize);

// ---- The decoded record ---------------------------------------------------

// A decoded 241-byte record. Zeroed whole before every decode; only the part
// of the record's kind is filled. The block from daylightSaving to ratesIssqn
// is the totalizer block of a Z reduction (it heads with the daylight-saving
// mark, the COO and the CRO).
struct MfRecord {
  u8 head[9];                     // 0     the head as read: CRC, crz, kind, time
  u8 crcValid;                    // 9     1 when the CRC-16 of bytes 2..240 is right
  MfIdentificationPayload identification;  // 10   kind 0x40
  u8 daylightSaving;              // 99    Z: 'V' or ' '
  u32 coo;                        // 100   Z: COO (20 bits)
  u32 cro;                        // 104   Z: CRO (14 bits)
  Int96 partial[22];              // 108   Z: 16 rates, then F, I, N, FS, IS, NS
  Int96 dt;                       // 372   Z: ICMS discounts
  Int96 ds;                       // 384   Z: ISSQN discounts
  Int96 at;                       // 396   Z: ICMS surcharges
  Int96 as;                       // 408   Z: ISSQN surcharges
  Int96 ct;                       // 420   Z: ICMS cancellations
  Int96 cs;                       // 432   Z: ISSQN cancellations
  Int96 on;                       // 444   Z: non-fiscal operations
  Int96 gt;                       // 456   Z: grand total at the reduction
  u16 rates[16];                  // 468   Z: rates in hundredths of a percent
  u8 ratesIssqn[16];              // 500   Z: 1 = ISSQN rate, 0 = ICMS
  u8 raw[30];                     // 516   Z: opaque bytes after the bit string
  MfRestartPayload restart;       // 546   kind 0x03
  MfUserPayload user;             // 550   kind 0x0C
  u8 reserved[3];                 // 641   padding to the 4-byte alignment of Int96

  u16 GetCrz() const { return MfGetU16(head + 2); }
  u8 GetKind() const { return head[4]; }
  u32 GetTimeSeconds() const { return MfGetU32(head + 5); }
  EcfTime GetTime() const { return EcfTime(GetTimeSeconds()); }
};
static_assert(sizeof(Int96) == 12 && alignof(Int96) <= 4);
static_assert(offsetof(MfRecord, crcValid) == 9);
static_assert(offsetof(MfRecord, identification) == 10);
static_assert(offsetof(MfRecord, daylightSaving) == 99);
static_assert(offsetof(MfRecord, coo) == 100);
static_assert(offsetof(MfRecord, cro) == 104);
static_assert(offsetof(MfRecord, partial) == 108);
static_assert(offsetof(MfRecord, dt) == 372);
static_assert(offsetof(MfRecord, gt) == 456);
static_assert(offsetof(MfRecord, rates) == 468);
static_assert(offsetof(MfRecord, ratesIssqn) == 500);
static_assert(offsetof(MfRecord, raw) == 516);
static_assert(offsetof(MfRecord, restart) == 546);
static_assert(offsetof(MfRecord, user) == 550);
static_assert(offsetof(MfRecord, reserved) == 641);
static_assert(sizeof(MfRecord) == 644);

template <typename T>
constexpr bool kMfStoredLayout = std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>;
static_assert(kMfStoredLayout<MfSmallRecordHead> && kMfStoredLayout<MfMfdSerialRecord> &&
              kMfStoredLayout<MfMfdPrintRecord> && kMfStoredLayout<MfSbVersionRecord> &&
              kMfStoredLayout<MfDecimalsRecord> && kMfStoredLayout<MfMfdInitRecord> &&
              kMfStoredLayout<MfIdentificationPayload> && kMfStoredLayout<MfUserPayload> &&
              kMfStoredLayout<MfRestartPayload> && kMfStoredLayout<MfRecord>);
