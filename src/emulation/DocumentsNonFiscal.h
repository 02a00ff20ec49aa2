// Pieces shared by the validate/apply and the render files of the
// non-fiscal receipt commands (DocumentsNonFiscal.cpp,
// DocumentsNonFiscalRender.cpp).
#pragma once

#include "state/EcfState.h"
#include "format/CommandRecord.h"
#include "format/Int96.h"
#include "format/Types.h"

namespace nonfiscal {

constexpr u8 kSangria = 28;     // totalizer index of the cash withdrawal
constexpr u8 kSuprimento = 29;  // totalizer index of the cash supply
constexpr u8 kTotalizers = 30;  // 28 programmable, Sangria, Suprimento

// Total i (0..29) of a wide block: the 28 totals, then Sangria, Suprimento.
inline Int96& Total(TotalizerBlockWide& block, u8 i) {
  return i < kNonFiscalTotalizers ? block.total[i] : i == kSangria ? block.sangria : block.suprimento;
}

// The model and firmware of the state have the adjustment rules of
// "CONV_29_07_TRATAMENTO_ACR_DESC" (percentages of the total with the other
// adjustment already given).
bool AdjustmentFeature(const EcfState& s);

// The consumer fields of 'M' and 'Q' (record bytes 14..152), prepared for
// the head: the record's bytes past its length zero-filled, control bytes of
// a field that is present turned into blanks, each field zero-terminated.
struct ConsumerFields {
  char id[30];
  char name[31];
  char address[81];

  explicit ConsumerFields(CommandRecord* record);
};

// The 0xB9 adjustment of a record: surcharge at record bytes 16..27,
// discount at 28..39.
Int96 AdjustSurcharge(const CommandRecord* record);
Int96 AdjustDiscount(const CommandRecord* record);
// Writes the 52-byte 0xB9 command into record (ESC kept).
void MakeAdjustAndTotal(CommandRecord* record, const Int96& surcharge, const Int96& discount);

// The one-command entry 0x19 as the sequence of commands it stands for:
// ESC 'M', ESC 'N' nn amount, ESC 0xB9 without adjustment, an 0xB2 payment
// per method and ESC 0x22. Each record keeps the command's time stamps.
// Payments are left out when withPayments is false.
struct EntrySequence {
  CommandRecord records[9];
  u8 count = 0;
};
void BuildEntrySequence(const CommandRecord* record, bool withPayments, const EcfState& state,
                        EntrySequence* out);
// nn of 0x19 after the rewrite of "SA" and "SU": "29", "30" or two digits.
bool IsCashEntry(const CommandRecord* record);

}  // namespace nonfiscal
