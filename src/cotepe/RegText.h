// The text fields of the register records: counters, cents texts of
// amounts, percentages, names and registration numbers, each written into
// its fixed-width field without ever passing the field's end.
#pragma once

#include <cstddef>

#include "format/Int96.h"
#include "format/Types.h"

namespace cotepe {

// The N-digit cents text of an amount (four implied decimals): its digits
// zero-padded on the left to N + 2, the first N kept (the two digits below
// the cent dropped, never rounded). Writes N characters, no terminator. A
// negative amount is written by its magnitude.
void PutCents(char* out, std::size_t digits, const Int96& amount);
// The raw digits of a value zero-padded to width, the first `digits` kept
// (the grand total of a reduction keeps its four decimals: width 14, 14
// digits; percentages with two decimals: width 13).
void PutDigits(char* out, std::size_t digits, std::size_t width, const Int96& value);
// A percentage with two implied decimals as 13 digits (10.00 % is
// "0000000001000").
inline void PutPercent(char* out, const Int96& percent) { PutDigits(out, 13, 13, percent); }

// A number as `width` zero-padded digits and a zero byte (out holds width +
// 1 bytes). A value with more digits keeps its last `width` digits.
void PutNumber(char* out, std::size_t width, u32 value);
// Copies exactly n bytes.
void PutBytes(char* out, const char* text, std::size_t n);
// Copies the text up to its first zero byte or n bytes, whichever comes
// first; the rest of the n bytes are left as they are.
void PutText(char* out, const char* text, std::size_t n);

// A CNPJ or IE field of the printer state or of a logger (length bytes)
// without ".", "/" and "-", cut or blank-padded to 14 characters, then a zero
// byte (out holds 15 bytes).
void PutRegistration(char* out15, const char* text, std::size_t length);

// The CNPJ of a taxpayer registration of the fiscal memory (20 bytes) as the
// user record keeps it: without ".", "/" and "-"; a leading "000000"
// dropped (and six blanks added at the end); blanks removed unless the text
// is "MODO TREINAMEN"; a text shorter than 14 right-aligned with '0' to 14.
// Writes 14 characters and a zero.
void PutUserCnpj(char* out15, const char* cnpj20);

// The code of partial totalizer t (0..21) as the items and the Z-reduction
// totalizers carry it, into 8 bytes: "NNTrrrr" (ICMS) or "NNSrrrr" (ISSQN)
// for a rate, NN = t + 1 and rrrr the rate in hundredths of a percent;
// "F1", "I1", "N1", "FS1", "IS1", "NS1" for 16..21; empty above 21. The rest
// of the 8 bytes is zero.
void PutTotalizerCode(char* out8, u8 t, u16 rate, bool issqn);

// The additional-memory letter of a serial number: its last character, or a
// blank when that is a digit (or a zero byte).
char MemoryLetter(const char* serial20);

// The length of text within limit bytes once trailing blanks are dropped
// and a zero byte ends it.
std::size_t TrimmedLength(const char* text, std::size_t limit);

// Two texts of n bytes are equal.
bool SameText(const char* a, const char* b, std::size_t n);

}  // namespace cotepe
