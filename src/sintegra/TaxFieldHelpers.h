// Text helpers of the fixed-width fields of the tax files.
//
// The taxpayer's numbers (CNPJ, IE, CEP, telephone and fax) come from the
// printer's identification and from the caller with their separators; the
// numeric fields of the tax records hold their digits alone. The two helpers
// work in place and keep the text's length, so that a fixed-width field
// stays fixed-width:
//
//   StripCharacters("12.345/67", ".-,/ ()")   "1234567  "
//   RightAlignZeroFill("1234567  ")           "001234567"
//
// Used one after the other they turn the removed separators into leading
// zeros.
#pragma once

// Removes from text every character that occurs in characters. The kept
// characters keep their order and move to the front; the rest of the text's
// former length is filled with blanks, and the terminating zero stays at
// that length. Null pointers change nothing.
void StripCharacters(char* text, const char* characters);

// Turns the trailing blanks of text into leading zeros: a text of length L
// that ends in n blanks becomes n characters '0' followed by its first L - n
// characters. A text of blanks only becomes L zeros. A null pointer changes
// nothing.
void RightAlignZeroFill(char* text);
