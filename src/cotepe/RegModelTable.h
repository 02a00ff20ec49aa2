// The printer models of the register files.
//
// Eighteen rows, each a model name, its brand and two flags: the model has a
// detail-tape memory (MFD: the detail-tape records E14 to E21 can be
// written), and it follows the third fiscal generation of the rules
// (FISCAL3). The register file uses the name and the MFD flag; the profile
// file of the model table ("Tavikelo.ini") carries all four.
//
//   row  model             brand     MFD  FISCAL3
//   0    RQ-31 KZ VV       TAVIMARK  0    0
//   1    TALLIER 5100 VV   KELTO     0    0
//   2    MN-31 TF8         MORVEN    0    0
//   3    RQ-57 KZ VV       TAVIMARK  0    0
//   4    TALLIER 5102 VV   KELTO     0    0
//   5    MN-57 TF8         MORVEN    0    0
//   6    RQ-31 KZ W VV     TAVIMARK  0    0
//   7    TALLIER 5101 VV   KELTO     0    0
//   8    ZV-31 KZ VV       ZEV       0    0
//   9    ZV-57 KZ VV       ZEV       0    0
//   10   RQ-8300 LN KZ     TAVIMARK  1    1
//   11   RQ-7300 LN KZ     TAVIMARK  1    1
//   12   7193-QW2          ZEV       1    1
//   13   7193-QJ2          ZEV       1    1
//   14   RQ-38 KZ          TAVIMARK  1    0
//   15   RQ-64 KZ          TAVIMARK  1    0
//   16   7185-6T2          ZEV       1    0
//   17   7193-XP9          ZEV       1    1
//
// A model name is looked up by prefix: the first row whose whole name begins
// the model name matches ("RQ-7300 LN KZ" followed by blanks matches row 11;
// "RQ-7300" alone matches nothing). Models without a row, among them the
// larger models of the dump layouts, keep the index that the generator set
// before (row 10).
#pragma once

#include <array>

#include "format/Types.h"

struct CotepePrinterModel {
  const char* name;
  const char* brand;
  u32 hasMfd;   // 1: the model has a detail-tape memory
  u32 fiscal3;  // 1: "FISCAL3", 0: "FISCAL2"
};

inline constexpr u32 kCotepeModelCount = 18;
// The index that the generators set before a walk (RQ-8300 LN KZ).
inline constexpr i32 kCotepeDefaultModelIndex = 10;

extern const std::array<CotepePrinterModel, kCotepeModelCount> kCotepePrinterModels;

// The row whose name begins modelName, or -1 (also for a null or empty
// modelName).
i32 FindCotepeModel(const char* modelName);
