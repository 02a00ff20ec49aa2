// The texts and settings of one register file: what a generator passes to
// CRegManager::GenerateFile, and the block of texts that the record writers
// read.
#pragma once

#include <cstddef>
#include <type_traits>

#include "format/Types.h"

// The identification texts that a generator passes to
// CRegManager::GenerateFile, in the caller's order; a null text is not
// passed. Counters take 6 characters, the grand total 18, the ECF number 3.
struct CotepeGenerationTexts {
  const char* crz = nullptr;
  const char* cro = nullptr;
  const char* coo = nullptr;
  const char* gnf = nullptr;
  const char* ccf = nullptr;
  const char* sixth = nullptr;    // a counter that the replay does not provide
  const char* seventh = nullptr;  // not used
  const char* grg = nullptr;
  const char* ninth = nullptr;    // a counter, not written
  const char* cfd = nullptr;
  const char* grandTotal = nullptr;
  const char* ecfNumber = nullptr;
  const char* option = nullptr;   // first character "B": write E03
};

// The texts of one register file, as the record writers read them.
//
//   OFFSET  WIDTH  CONTENT
//   0       7      COO text (6) and a zero
//   7       7      GNF
//   14      7      CCF
//   21      7      the sixth identification text
//   28      7      GRG
//   35      7      the ninth identification text
//   42      19     grand total (18) and a zero
//   61      4      number of the ECF (3), "000" when the caller's is empty
//   65      7      CRO
//   72      7      CRZ
//   79      7      CFD
//   86      41     taxpayer name (40) and a zero
//   127     121    taxpayer address (120) and a zero
// Cleared to zeros before every generation.
struct CotepeFileTexts {
  char coo[7];
  char gnf[7];
  char ccf[7];
  char sixth[7];
  char grg[7];
  char ninth[7];
  char grandTotal[19];
  char ecfNumber[4];
  char cro[7];
  char crz[7];
  char cfd[7];
  char name[41];
  char address[121];
};
static_assert(offsetof(CotepeFileTexts, gnf) == 7);
static_assert(offsetof(CotepeFileTexts, grandTotal) == 42);
static_assert(offsetof(CotepeFileTexts, ecfNumber) == 61);
static_assert(offsetof(CotepeFileTexts, cro) == 65);
static_assert(offsetof(CotepeFileTexts, crz) == 72);
static_assert(offsetof(CotepeFileTexts, cfd) == 79);
static_assert(offsetof(CotepeFileTexts, name) == 86);
static_assert(offsetof(CotepeFileTexts, address) == 127);
static_assert(sizeof(CotepeFileTexts) == 248);
static_assert(std::is_standard_layout_v<CotepeFileTexts> && std::is_trivially_copyable_v<CotepeFileTexts>);

// Generation modes (the register group of the call).
enum CotepeGenerationMode : u32 {
  kCotepeModeFiscalMemory = 0,  // E03 to E13
  kCotepeModeDetailTape = 1,    // E14 to E21
  kCotepeModeBoth = 2,          // E03 to E21
  kCotepeModeScanner = 3,       // E14 to E16, images made from PDF417 symbols
  kCotepeModeRfd = 4,           // E03 to E21, from an ".rfd" file
};

// Range kinds of a generation (the selection mode).
enum CotepeRangeKind : u32 {
  kCotepeRangeDates = 0,    // the period texts
  kCotepeRangeNumbers = 1,  // first and last number
  kCotepeRangeWhole = 2,
  kCotepeRangeRfd = 3,
};
