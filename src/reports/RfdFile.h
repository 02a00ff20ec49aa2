// The ".rfd" file: a detail tape kept as a sequence of framed printer
// commands rather than a flash image.
//
//   OFFSET   SIZE    CONTENT
//   0        6,128   header, first copy
//   6,128    6,128   header, second copy
//   12,256   ...     records
//
// Header (after descrambling): bytes 0..6,125 the printer's identification,
// tables and totals (offsets below), bytes 6,126..6,127 the CRC-16/KERMIT
// of bytes 0..6,125. Amounts are decimal texts of up to 23 characters (an
// optional '-', then digits with two implied decimals; a shorter text ends
// at a NUL).
//
// Record (after descrambling), all numbers low byte first:
//
//   OFFSET  SIZE  CONTENT
//   0       1     STX (0x02)
//   1       2     L, the data bytes (at most 1,024)
//   3       L     the printer command, ESC and code first
//   3+L     4     time 1, seconds since 1970-01-01 00:00:00 UTC
//   7+L     4     time 2
//   11+L    2     CRC-16/KERMIT of the L + 11 bytes from STX to time 2
//
// Scrambling: every byte is XORed with a key stream that depends only on
// file offsets. The stream of a block that starts at offset p begins with
// the four bytes of p (low first) as k0..k3; for each byte: byte ^= k0, then
// (mod 256) k0 = k1 + k2, k1 = old k2 + addend, k2 = k3 - subtrahend,
// k3 = new k0 + increment. A header copy starts its stream at its own
// offset; each byte examined while looking for STX at its own offset; a
// record's length field and the rest of the record (L + 10 bytes) each at
// the offset of the record's STX. The three constants are installation
// settings (section [Rfd]: ScramblerAddend, ScramblerSubtrahend,
// ScramblerIncrement) that every reader and writer of a site share.
#pragma once

#include <cstddef>

#include "format/EcfTime.h"
#include "format/Types.h"

struct EcfState;

constexpr u32 kRfdHeaderSize = 6128;
constexpr u32 kRfdHeaderCrcAt = 6126;
constexpr u32 kRfdRecordsAt = 2 * kRfdHeaderSize;
constexpr u8 kRfdStx = 0x02;
constexpr u16 kRfdMaxData = 1024;
constexpr u32 kRfdAmountText = 23;

// Header field offsets.
namespace rfd {
constexpr u32 kCnpj = 0, kIe = 20, kIm = 40, kSerial = 60, kBrand = 80, kModel = 95, kEcfType = 115;
constexpr u32 kPrinterKind = 122, kUf = 123, kUserNumber = 125, kFirmware = 129, kGrandTotal = 135;
constexpr u32 kCounters = 158, kDayHead = 182, kConCounts = 186, kCerCounts = 290, kDayTail = 350;
constexpr u32 kReportNames = 356, kTotalizerNames = 866, kRateCount = 1816, kRates = 1817;
constexpr u32 kPaymentNames = 1865, kCliche = 2715, kEcfNumber = 2901, kStoreNumber = 2903;
constexpr u32 kCurrency = 2905, kOptions = 2907, kDistinction = 2910, kAfterDistinction = 2911;
constexpr u32 kDayGross = 2952, kDayPartials = 2975, kDayAdjustments = 3481, kNonFiscal = 3619;
constexpr u32 kNonFiscalTotals = 4769, kPayments = 4907, kPaymentsTail = 6057;
constexpr u32 kPaymentNameEntries = 50, kPaymentNameEntry = 17;
}  // namespace rfd

// The scrambler's constants (from the settings).
struct RfdScrambler {
  u8 addend;
  u8 subtrahend;
  u8 increment;
  static RfdScrambler FromSettings();
};

// Undoes the scrambling of a block that starts at fileOffset, in place (the
// same call scrambles).
void DescrambleRfdBlock(u8* data, std::size_t length, u32 fileOffset);
void DescrambleRfdBlock(u8* data, std::size_t length, u32 fileOffset, const RfdScrambler& scrambler);

// Local broken-down time of a seconds count, encoded as an EcfTime; 0 when
// the conversion fails or the time lies outside what an EcfTime holds.
EcfTime RfdTimeToPackedDateTime(u64 time);

// Fills the state from a descrambled header (see RfdFile.cpp for the
// targets) and renews its checksum.
void ParseRfdHeader(EcfState* state, const u8* header);
