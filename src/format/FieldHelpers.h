// Fixed-width field helpers: the digit and text fields of printer commands and
// the centred, double-width, boxed and blank output of the documents.
//
// The printer's commands carry their parameters as fixed-width ASCII fields:
// decimal digits and blank-padded texts. The digit readers do not validate:
// every byte adds its code minus the code of '0', and the sum wraps at the
// width of the result (so ParseDecimalDigits of "99999" is 34,463). Callers
// that need real digits test the field with IsDecimalText first.
//
// The print helpers write through PrintToDocument (VirtualPrinter.h); the
// documents are 48 normal or 24 double-width columns wide.
#pragma once

#include <cstddef>

#include "format/Types.h"

// Digit fields ---------------------------------------------------------------

// Writes '0' + value / 10 and '0' + value % 10 to out[0] and out[1]; no
// terminating zero.
void FormatTwoDigits(u8* out, u8 value);

// (text[0] - '0') * 10 + (text[1] - '0'), modulo 256.
u8 ParseTwoDigits(const char* text);

// The first min(count, 5) bytes as decimal digits, modulo 65,536. A count of 0
// or below reads nothing.
u16 ParseDecimalDigits(const u8* text, i8 count);

// The first min(count, 6) bytes as decimal digits, modulo 2^32.
u32 ParseDecimalDigitsU32(const u8* text, i8 count);

// Text fields ----------------------------------------------------------------

// Every one of the length bytes is 32 or above (bytes from 128 count as
// printable). True for length 0.
bool IsPrintableText(const u8* text, u16 length);

// Every one of the length bytes is '0' to '9'. True for length 0.
bool IsDecimalText(const char* text, u16 length);

// '0' to '9', 'A' to 'F' or 'a' to 'f'.
bool IsHexDigit(char c);

// The length of a text within at most limit bytes: up to its first zero
// byte, or limit when none of them is zero. Reads no byte past limit.
std::size_t BoundedLength(const char* text, std::size_t limit);

// Every byte below 32 (zero bytes included) of the length bytes becomes a blank.
void BlankControlChars(u8* text, u16 length);

// Overwrites the trailing blanks with zero bytes, from the last byte back to
// the last byte that is not a blank. Length 0 means the text's own length (up
// to its first zero byte).
void TrimTrailingBlanks(u8* text, u16 length);

// Moves the digits of the field to its front, in their order, and fills the
// rest of the length bytes with blanks.
void KeepDigitsOnly(u8* text, u16 length);

// 20 zero bytes.
void ClearText20(u8* field);

// Printing -------------------------------------------------------------------

// The text centred in width columns between fill characters (the odd one on
// the right), then a line feed. A width of 49 or more, or a text longer than
// width, prints the text unchanged without a line feed. An empty text with
// '-' over 48 columns is the documents' separator line.
void PrintCentered(const char* text, char fill, u16 width);

// SO (double width for the rest of the line), the text centred in width / 2
// columns, then a line feed. A text longer than width / 2 is centred at
// normal width by PrintCentered; a width of 49 or more prints the text
// unchanged without a line feed.
void PrintCenteredExpanded(const char* text, char fill, u16 width);

// The boxed notice that marks damaged or missing data in a document: a
// double-width line of asterisks, "Aviso", line1, line2 (when not empty) and
// the asterisks again, each centred over 48 columns.
void PrintNoticeBox(const char* line1, const char* line2);

// count single blanks.
void PrintBlanks(u16 count);
