/*
 * Looks a model name up in a small constant table of the layouts that differ from the default. A
 * null result from the lookup means the default layout, which the image-size query turns into the
 * default size.
 */
#include "format/DumpModels.h"

#include "format/DumpGeometry.h"

namespace {

constexpr std::size_t kComparedLength = 13;

struct DumpModelRow {
  const char* name;  // 13 characters, blank-padded
  DumpModelLayout layout;
};

constexpr DumpModelRow kLargeModels[] = {
    {"RQ-9600 LN KZ", {kLargeMfImageSize, kLargeMfTailAreaOffset, kLargeMfExtraReducaoZSlots, ExtraZSlotRule::kAlways}},
    {"RQ-9800 LN KZ", {kLargeMfImageSize, kLargeMfTailAreaOffset, kLargeMfExtraReducaoZSlots, ExtraZSlotRule::kAlways}},
    {"7193-QJ2     ", {kLargeMfImageSize, kLargeMfTailAreaOffset, kLargeMfExtraReducaoZSlots, ExtraZSlotRule::kByLayoutByte}},
};

bool SameName(const char* row, const char* model, std::size_t length) {
  for (std::size_t i = 0; i < kComparedLength; ++i) {
    // A null model reads as all blanks and so matches no row; "7193-QJ2" with length 8 gains five
    // blanks and matches the third.
    const char c = i < length && model != nullptr ? model[i] : ' ';
    if (c != row[i]) return false;
  }
  return true;
}

}  // namespace

// The result points into the constant table, so it stays valid and is not freed.
const DumpModelLayout* FindLargeDumpModel(const char* model, std::size_t length) {
  for (const DumpModelRow& row : kLargeModels) {
    if (SameName(row.name, model, length)) return &row.layout;
  }
  return nullptr;
}

u32 DumpModelImageSize(const char* model, std::size_t length) {
  const DumpModelLayout* layout = FindLargeDumpModel(model, length);
  return layout != nullptr ? layout->imageSize : kDefaultMfImageSize;
}
