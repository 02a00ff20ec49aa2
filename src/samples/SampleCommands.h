// Command records for fixtures and sample dumps, built field by field.
//
// The makers fill a CommandRecord (ESC in byte 0, the code in byte 1) with
// the layouts the command stream stores:
//
//   maker                 code  layout (command bytes)
//   MakeSampleCommand     any   parameters from byte 2, length 2 + count
//   MakeItemSaleCommand   0xB0  2..50 code, 51..251 description, 252 tax
//                               index, 256 unit price, 268 quantity, 280
//                               unit, 284 surcharge, 296 discount, 308 third
//                               amount (Int96), 320 rounding flag; length 324
//   MakeAmountsCommand    0xB1  four Int96 at 4, 16, 28, 40; length 52
//   MakeTextCommand       0x14, 0x43, 0x22: the text from byte 2
//   MakeInstallmentCommand 0xB2 2 method (5 bits), 4 amount (Int96), 16
//                               count (5 bits), 17 zero-terminated text (79);
//                               length 100
//
// MakeSampleDay gives the commands of a shop day with its document counter
// after each command: receipts with items (each adjustment below the value
// it adjusts), a subtotal (0xB1, an adjustment now and then) and payments, management reports of text lines, an X reading, and the Z
// reduction that ends the day (and opens a new section).
#pragma once

#include <string>
#include <vector>

#include "format/EcfTime.h"
#include "format/Int96.h"
#include "format/Types.h"
#include "format/CommandRecord.h"

CommandRecord MakeSampleCommand(u8 code, const std::vector<u8>& parameters, EcfTime time,
                                EcfTime documentTime = EcfTime(0u));

struct SampleItem {
  std::string code = "7891234567890";
  std::string description = "ARROZ TIPO 1";
  u8 taxIndex = 1;
  Int96 unitPrice = Int96(125000);   // 12.5000
  Int96 quantity = Int96(10000);     // 1.0000
  char unit[2] = {'U', 'N'};
  Int96 surcharge = Int96(0);
  Int96 discount = Int96(0);
  Int96 thirdAmount = Int96(0);
  u8 rounding = 'T';
};
CommandRecord MakeItemSaleCommand(const SampleItem& item);

CommandRecord MakeAmountsCommand(const Int96& a1, const Int96& a2, const Int96& a3, const Int96& a4);

// 0x14 and 0x43 take the record time, 0x22 the document time.
CommandRecord MakeTextCommand(u8 code, const std::string& text, EcfTime time);

CommandRecord MakeInstallmentCommand(u8 method, const Int96& amount, u8 count, const std::string& text,
                                     EcfTime time);

struct SampleCommand {
  CommandRecord record;
  u32 coo;  // the document counter after the command
};

// A shop day from `start` (seconds), with receipts documents; the counter
// continues from *coo. seed varies the texts and amounts.
std::vector<SampleCommand> MakeSampleDay(EcfTime start, u32 receipts, u32* coo, u32 seed);
