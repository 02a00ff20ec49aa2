// The dispatch that every register logger shares: each replayed command,
// after the emulated printer applied it, goes to the collectors of the
// register manager by its code, and the document in progress is written to
// the work files when the first command that does not belong to it comes.
//
// A fiscal receipt closed by command 34 waits for its trailing payments
// (178), reversals (74) and the other codes that keep it pending; a
// non-fiscal document (25, 66, or 34 inside a document opened by 77) waits
// the same way. The three readers differ in a few rules, one row each:
//
//   rule                 detail tape  linear form  .rfd
//   extendedKeeps        yes          no           no    195, 62, 192 and a second byte "<" keep a receipt pending
//   rfdReduction         no           no           yes   the Z collector in its ".rfd" form
//   voucher25            no           yes          yes   25 as 66 (no other-document record)
//   other20              no           yes          no    20 is an other document
//   closingFrom34        no           yes          no    34 fills the closing amounts a missing 177 left empty
//   buyer                lenient      strict       none  the buyer's CPF or CNPJ scan of command 34
//   tracksPeriod         yes          no           no    TrackCommandPeriod after every command
#pragma once

#include "format/Types.h"

class CRegManager;
struct CommandRecord;
struct EcfState;

enum class BuyerScan : u8 { kNone, kLenient, kStrict };

struct RegDispatchRules {
  u8 extendedKeeps;
  u8 rfdReduction;
  u8 voucher25;
  u8 other20;
  u8 closingFrom34;
  BuyerScan buyer;
  u8 tracksPeriod;
};

//                                         keeps rfdZ  v25   o20   c34   buyer               period
inline constexpr RegDispatchRules kDetailTapeRules{1,    0,    0,    0,    0,    BuyerScan::kLenient, 1};
inline constexpr RegDispatchRules kLinearFormRules{0,    0,    1,    1,    1,    BuyerScan::kStrict,  0};
inline constexpr RegDispatchRules kRfdRules       {0,    1,    1,    0,    0,    BuyerScan::kNone,    0};

inline constexpr u32 kBuyerIdWidth = 30;

// What a register logger keeps between commands.
struct RegPending {
  u32 payment = 0;          // a fiscal receipt waits for its trailing commands
  u32 nonFiscal = 0;        // a non-fiscal document waits the same way
  u32 nonFiscalOpen = 0;    // command 77 opened a non-fiscal document
  char buyerId[kBuyerIdWidth + 1] = {};  // digits of the buyer's CPF or CNPJ (command 34)
};

// Hands one applied command to the manager's collectors. blockHeader: the
// flag the Z collector receives (a dump without a fiscal-memory image).
void DispatchRegisterCommand(CRegManager& manager, const RegDispatchRules& rules, RegPending& pending,
                             const CommandRecord* record, const EcfState* state, bool blockHeader);
// After the walk: the document still pending is written.
void FlushPendingDocument(CRegManager& manager, RegPending& pending);
// The buyer identification of a command 34 (record bytes from 12 on, as
// many as its length), into out (kBuyerIdWidth characters and a zero).
void ScanBuyerId(const CommandRecord* record, BuyerScan scan, char* out);
