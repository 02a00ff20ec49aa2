// LmfWorkRecord: the work record of the fiscal-memory reading document
// (5,072 bytes), and its module-wide checkpoint copy g_LmfWorkRecord.
//
// The reading is rendered in steps; after each step of a printed reading the
// record is copied with its CRC into g_LmfWorkRecord. Nothing restarts a
// reading from that copy; it is kept because the printer keeps it.
//
//   OFFSET  SIZE   FIELD
//   0       4      crc               CRC-32 of bytes 4..5,071
//   4       4      step              the next step of the rendering (0..6)
//   8       4      recordIndex       record-area index being listed
//   12      1      byDate            1: the period is given by dates
//   13      1      kind              'I', 'i', 'R' or 'r'
//   14      1      totalsPending     month totals not printed yet
//   15      1      gap               an undecodable Z record since the last listed
//   16      4      startTime         by date: first day 00:00:00
//   20      4      endTime           by date: last day 23:59:59
//   24      2      firstCrz          by CRZ
//   26      2      lastCrz
//   28      4      firstRecord       record-area indexes of the period (-1: none)
//   32      4      lastRecord
//   36      2      userNumber        current user number
//   38      2      endUserNumber     user number at the end of the period
//   40      2      lastListedCrz
//   42      1      anyListed         a Z record was listed
//   43      1      groupSet          groupMonth and groupYear hold a month
//   44      12     previousGrandTotal
//   56      1      groupMonth        month of the current group
//   57      1      pendingMonth      month of the Z records in the month totals
//   58      2      groupYear
//   60      2      currency          current currency symbol
//   62      2      changeCount       currency changes in use (at most 50)
//   64      644    record            the record being read
//   708     644    lookBack          the record of a backward search
//   1352    1464   monthTotals
//   2816    1464   periodTotals
//   4280    200    userCurrency      currency symbol of each user number 0..99
//   4480    400    changes           50 currency changes
//   4880    2      pendingYear
//   4882    190    text              scratch text
#pragma once

#include <cstddef>
#include <type_traits>

#include "fiscalmemory/MfRecords.h"
#include "format/Int96.h"
#include "format/Types.h"
#include "state/EcfState.h"

struct LmfCurrencyChange {
  u16 cro;          // CRO of the user record
  char symbol[2];   // its currency symbol
  u16 userNumber;
  u8 reserved[2];
};
static_assert(sizeof(LmfCurrencyChange) == 8);

constexpr u16 kLmfCurrencyChanges = 50;
constexpr u16 kLmfUserCurrencies = 100;

struct LmfWorkRecord {
  u32 crc;
  u32 step;
  i32 recordIndex;
  u8 byDate;
  u8 kind;
  u8 totalsPending;
  u8 gap;
  u32 startTime;
  u32 endTime;
  u16 firstCrz;
  u16 lastCrz;
  i32 firstRecord;
  i32 lastRecord;
  u16 userNumber;
  u16 endUserNumber;
  u16 lastListedCrz;
  u8 anyListed;
  u8 groupSet;
  Int96 previousGrandTotal;
  u8 groupMonth;
  u8 pendingMonth;
  u16 groupYear;
  char currency[2];
  u16 changeCount;
  MfRecord record;
  MfRecord lookBack;
  ReducaoZTotals monthTotals;
  ReducaoZTotals periodTotals;
  char userCurrency[kLmfUserCurrencies][2];
  LmfCurrencyChange changes[kLmfCurrencyChanges];
  u16 pendingYear;
  char text[190];

  // CRC-32 of bytes 4..5,071.
  u32 ComputeCrc() const;
  // Copies the record to destination and stores the CRC there.
  void SaveTo(LmfWorkRecord* destination) const;
  // Copies source when its CRC matches (otherwise clears the step word), then
  // sends the printer reset (ESC '@') and a line spacing of 10 (ESC '3' 10).
  void LoadFrom(const LmfWorkRecord& source);
  // All 5,072 bytes zero, with empty totals tables.
  void Clear();
};
static_assert(offsetof(LmfWorkRecord, step) == 4);
static_assert(offsetof(LmfWorkRecord, recordIndex) == 8);
static_assert(offsetof(LmfWorkRecord, startTime) == 16);
static_assert(offsetof(LmfWorkRecord, firstRecord) == 28);
static_assert(offsetof(LmfWorkRecord, userNumber) == 36);
static_assert(offsetof(LmfWorkRecord, lastListedCrz) == 40);
static_assert(offsetof(LmfWorkRecord, previousGrandTotal) == 44);
static_assert(offsetof(LmfWorkRecord, groupMonth) == 56);
static_assert(offsetof(LmfWorkRecord, groupYear) == 58);
static_assert(offsetof(LmfWorkRecord, currency) == 60);
static_assert(offsetof(LmfWorkRecord, record) == 64);
static_assert(offsetof(LmfWorkRecord, lookBack) == 708);
static_assert(offsetof(LmfWorkRecord, monthTotals) == 1352);
static_assert(offsetof(LmfWorkRecord, periodTotals) == 2816);
static_assert(offsetof(LmfWorkRecord, userCurrency) == 4280);
static_assert(offsetof(LmfWorkRecord, changes) == 4480);
static_assert(offsetof(LmfWorkRecord, pendingYear) == 4880);
static_assert(offsetof(LmfWorkRecord, text) == 4882);
static_assert(sizeof(LmfWorkRecord) == 5072);
static_assert(std::is_standard_layout_v<LmfWorkRecord>);
static_assert(std::is_trivially_copyable_v<LmfWorkRecord>);

extern LmfWorkRecord g_LmfWorkRecord;
