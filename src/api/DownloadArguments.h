// The argument checks of the download exports: every text is read as a
// signed decimal number the way the C library's conversion reads it
// (leading blanks and a sign, up to the first character that is not a
// digit, no digits give 0; values beyond 32 bits are held at the limit), and
// every value is checked against the width of the field that carries it to
// the printer, so that nothing out of range is ever sent.
#pragma once

#include <vector>

#include "format/Types.h"

// The detail-tape selection of TaviDownloadMFD and TaviDownloadRQK.
struct MfdSelection {
  enum Kind { kAll, kDates, kCoos };
  Kind kind = kAll;
  char firstDate[7] = {};  // DDMMYY, as given
  char lastDate[7] = {};
  u32 firstCoo = 0;
  u32 lastCoo = 0;
  u16 user = 0;
};

// 0 when the selection is good (out filled), else the export's code:
// 7 a date text that is not six digits or not a day 1-31 and month 1-12,
// 8 the first date after the last, 9 a COO text missing or outside
// 0-999,999, 10 the user text missing or outside 0-999, 11 the first COO
// above the last, -1 a selector other than '0', '1' and '2'.
int CheckMfdSelection(const char* selector, const char* first, const char* last, const char* user,
                      MfdSelection* out);

struct AddressSelection {
  u32 kind = 0;     // one digit
  u32 number = 0;   // three digits
  u32 start = 0;    // eight digits
  u32 end = 0;      // eight digits
};

// False when a text is missing or a value does not fit its field (kind
// 0-9, number 0-999, addresses 0-99,999,999).
bool CheckAddressSelection(const char* kind, const char* start, const char* end, const char* number,
                           AddressSelection* out);

// The command of TaviImprimeFitaDetalhe: '0' ESC 'c' 'D' and the whole
// period, '1' ESC 'c' 'C' with COOs a and b (0-999,999) of user c (0-999),
// '2' ESC 'c' 'D' with the dates a and b (DD/MM/YY, DD-MM-YY, DDMMYY or
// DDMMYYYY, naming a calendar day). False for anything else.
bool MakePrintTapeCommand(const char* selector, const char* a, const char* b, const char* c,
                          std::vector<u8>* out);

// The C library's reading of a decimal text, held within 32 bits; false
// for a null or empty text.
bool ReadDecimal(const char* text, i64* out);
