// The commands that the library sends to the printer, and the makers of
// their parameter texts.
//
//   command bytes            parameters                         length
//   ESC 0x13                 none                               2   synchronisation
//   ESC 'd'                  none                               2   software-basic image
//   ESC 'b'                  none                               2   fiscal-memory image
//   ESC 'a' 'F'              none                               3   whole detail tape
//   ESC 'a' 'C'              "%06ld%06ld%03d" first, last, user 18  detail tape by COO
//   ESC 'a' 'D'              "%s%s" two DDMMYY dates            15  detail tape by date
//   ESC '>' '_' 'b'          "%1d%3d%08ld%08ld" kind, number,   24  detail tape by address
//                            start, end                             (no acknowledgements)
//   ESC '>' '_' 'd' 0x01     none                               5   detail-tape signature (text)
//   ESC '>' 'G' '4' '0'      none                               5   begin a signed download
//   ESC '>' 'G' '4' '2'      none                               5   signature (text)
//   ESC '>' 'G' '4' '3'      none                               5   public key (text)
//   ESC '#' '('              none                               3   serial number
//   ESC '#' '>'              none                               3   detail-tape write address
//   ESC '#' '?'              none                               3   detail-tape base address
//   ESC '#' ')'              none                               3   firmware version
//   ESC '#' '<'              none                               3   model name
//   ESC 'c' 'D'              "%s%s" two DDMMYY dates            15  print the detail tape by date
//   ESC 'c' 'C'              "%06ld%06ld%03d" first, last, user 18  print the detail tape by COO
//
// "%3d" pads with blanks on the left; the other fields are zero-padded. A
// number wider than its field is cut to the field's last digits, so that a
// command never grows past its stated length.
#pragma once

#include <array>

#include "format/Types.h"

inline constexpr u8 kCmdSync[] = {0x1B, 0x13};
inline constexpr u8 kCmdDownloadSb[] = {0x1B, 'd'};
inline constexpr u8 kCmdDownloadMf[] = {0x1B, 'b'};
inline constexpr u8 kCmdDownloadMfdAll[] = {0x1B, 'a', 'F'};
inline constexpr u8 kCmdMfdSignature[] = {0x1B, '>', '_', 'd', 0x01};
inline constexpr u8 kCmdStartSigned[] = {0x1B, '>', 'G', '4', '0'};
inline constexpr u8 kCmdReadSignature[] = {0x1B, '>', 'G', '4', '2'};
inline constexpr u8 kCmdPublicKey[] = {0x1B, '>', 'G', '4', '3'};

// Query codes after ESC '#'.
inline constexpr u8 kQuerySerialNumber = '(';
inline constexpr u8 kQueryWriteAddress = '>';
inline constexpr u8 kQueryBaseAddress = '?';
inline constexpr u8 kQueryFirmware = ')';
inline constexpr u8 kQueryModelName = '<';

// ESC 'a' 'C' or ESC 'c' 'C' (second byte 'a' or 'c') with the COO range.
std::array<u8, 18> MakeCooRangeCommand(u8 code, u32 firstCoo, u32 lastCoo, u32 user);
// ESC 'a' 'D' or ESC 'c' 'D' with two DDMMYY texts (6 characters each; a
// shorter text is padded with '0').
std::array<u8, 15> MakeDateRangeCommand(u8 code, const char* firstDdmmyy, const char* lastDdmmyy);
// ESC '>' '_' 'b' with kind, number, start and end.
std::array<u8, 24> MakeAddressRangeCommand(u32 kind, u32 number, u32 start, u32 end);
