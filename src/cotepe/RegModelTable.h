// The printer-model table of the register files: the models that the
// register file knows by name, with their brand and two flags (the model
// keeps a detail-tape memory; the model follows the later command set). The
// register file uses the name and the memory flag; the profile file that
// CRegManager::WriteModelTable writes lists all four.
#pragma once

#include <cstddef>
#include <type_traits>

#include "format/Types.h"

struct CotepeModelRow {
  char name[21];   // model name, zero-padded
  char brand[23];  // brand, zero-padded
  u32 mfdFlag;     // 1: the model has a detail-tape memory ("COM MFD,")
  u32 fiscal3Flag; // 1: "FISCAL3,", 0: "FISCAL2,"
};
static_assert(offsetof(CotepeModelRow, name) == 0);
static_assert(offsetof(CotepeModelRow, brand) == 21);
static_assert(offsetof(CotepeModelRow, mfdFlag) == 44);
static_assert(offsetof(CotepeModelRow, fiscal3Flag) == 48);
static_assert(sizeof(CotepeModelRow) == 52);
static_assert(std::is_standard_layout_v<CotepeModelRow> && std::is_trivially_copyable_v<CotepeModelRow>);

inline constexpr u32 kCotepeModelCount = 18;
extern const CotepeModelRow kCotepeModelTable[kCotepeModelCount];
