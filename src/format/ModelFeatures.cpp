// The model behaviour matrix and its lookup (rules in ModelFeatures.h).
//
// Cells: 'X' the model has the behaviour, '-' it has not, 'V' it has it when
// the firmware release is "010101" or later. Only RQ-8400 LN KZ has 'V' cells,
// in the two columns whose behaviour came with that firmware release.
//
// Rows 2 and 3 agree in their first 11 characters, so a model named like row
// 3 is always answered by row 2 (both rows are blank).
#include "format/ModelFeatures.h"

#include <cstddef>
#include <cstring>

#include "format/ModuleGlobals.h"
#include "format/Types.h"
#include "platform/ModuleState.h"

namespace {

constexpr std::size_t kModelFieldLength = 20;  // blank-padded model field
constexpr std::size_t kModelMatchLength = 11;  // characters that select a row
constexpr std::size_t kFirmwareLength = 6;     // "MMmmrr", compared byte by byte
constexpr std::size_t kKeyCount = 12;
constexpr const char* kFirmwareConditionRelease = "010101";

// Column keys, in the order in which they are tried. Column 4 has no key.
constexpr const char* kKeys[kKeyCount] = {
    "RQ8400LNKZ",                      //  0
    "RQ5300LNKZ",                      //  1
    "RQ9800LNKZ",                      //  2
    "RQ9600LNKZ",                      //  3
    "",                                //  4
    "CONV_15_03",                      //  5
    "CONV_75_04",                      //  6
    "CONV_29_07",                      //  7
    "REDUCED_ITEM_LINE",               //  8
    "MOEDA_SET_WITH_CNPJ",             //  9
    "CONV_29_07_TRATAMENTO_ACR_DESC",  // 10
    "DONT_USE_DATE_FROM_ENERGY_LOSS",  // 11
};

struct ModelRow {
  const char* name;   // model name without its blank padding
  const char* cells;  // one character per column 0..11
};

// clang-format off
//                                           column: 0         1
//                                                   012345678901
constexpr ModelRow kModels[] = {
    {"RQ-31 KZ",                                    "------------"},  //  0
    {"RQ-31 KZ W",                                  "------------"},  //  1
    {"RQ-31 KZ VV",                                 "------------"},  //  2
    {"RQ-31 KZ VV W",                               "------------"},  //  3
    {"RQ-57 KZ VV",                                 "------------"},  //  4
    {"RQ-38 KZ",                                    "------------"},  //  5
    {"RQ-64 KZ",                                    "------------"},  //  6
    {"RQ-8300 LN KZ",                               "------------"},  //  7
    {"RQ-7300 LN KZ",                               "------------"},  //  8
    {"RQ-8400 LN KZ",                               "X----XX---VV"},  //  9
    {"7193-QW2",                                    "------------"},  // 10
    {"RQ-5300 LN KZ",                               "-X---XX-----"},  // 11
    {"RQ-9600 LN KZ",                               "---X-XXXXXXX"},  // 12
    {"RQ-7400 LN KZ",                               "------------"},  // 13
    {"RQ-9800 LN KZ",                               "--X--XX---XX"},  // 14
    {"7193-QJ2",                                    "--X--XX---XX"},  // 15
};
// clang-format on

constexpr bool RowIsWellFormed(const ModelRow& row) {
  std::size_t nameLength = 0;
  while (row.name[nameLength] != '\0') ++nameLength;
  std::size_t cellCount = 0;
  for (; row.cells[cellCount] != '\0'; ++cellCount) {
    const char c = row.cells[cellCount];
    if (c != 'X' && c != '-' && c != 'V') return false;
  }
  return nameLength <= kModelFieldLength && cellCount == kKeyCount;
}

constexpr bool TableIsWellFormed() {
  for (const ModelRow& row : kModels) {
    if (!RowIsWellFormed(row)) return false;
  }
  return true;
}

static_assert(sizeof kModels / sizeof kModels[0] == 16, "the matrix has 16 model rows");
static_assert(TableIsWellFormed(), "every row: a name of at most 20 characters and 12 cells");

// Lays up to 20 characters of text (stopping at its zero) over 20 blanks.
void LayOverBlanks(const char* text, char (&field)[kModelFieldLength]) {
  const std::size_t n = strnlen(text, kModelFieldLength);
  std::memcpy(field, text, n);
  std::memset(field + n, ' ', kModelFieldLength - n);
}

constexpr char kTwentyBlanks[kModelFieldLength + 1] = "                    ";

bool IsTwentyBlanks(const char* text) {
  // A terminating zero among the first 20 makes it something else.
  return strnlen(text, kModelFieldLength) == kModelFieldLength &&
         std::memcmp(text, kTwentyBlanks, kModelFieldLength) == 0;
}

// The first row whose first 11 characters (name padded with blanks) equal
// those of the model field; null when there is none.
const ModelRow* FindRow(const char (&field)[kModelFieldLength]) {
  for (const ModelRow& row : kModels) {
    bool same = true;
    bool nameEnded = false;
    for (std::size_t i = 0; i < kModelMatchLength && same; ++i) {
      nameEnded = nameEnded || row.name[i] == '\0';  // never reads past the zero
      same = (nameEnded ? ' ' : row.name[i]) == field[i];
    }
    if (same) return &row;
  }
  return nullptr;
}

// What a row answers for a set of asked columns, with the firmware condition
// held (bit 1) and not held (bit 0): the columns are asked in order, lowest
// first; a marked cell answers yes, a blank one no, a 'V' cell yes when the
// condition holds and otherwise leaves the question to the next column.
constexpr u8 kYesWithFirmware = 2;
constexpr u8 kYesWithoutFirmware = 1;

constexpr bool RowAnswers(const ModelRow& row, u32 asked, bool firmwareHolds) {
  for (u32 column = 0; column < kKeyCount; ++column) {
    if ((asked & (1u << column)) == 0) continue;
    const char cell = row.cells[column];
    if (cell == 'X') return true;
    if (cell == 'V' && firmwareHolds) return true;
    if (cell != 'V') return false;
  }
  return false;
}

constexpr u8 Verdict(const ModelRow& row, u32 asked) {
  return static_cast<u8>((RowAnswers(row, asked, true) ? kYesWithFirmware : 0) |
                         (RowAnswers(row, asked, false) ? kYesWithoutFirmware : 0));
}

// The firmware condition of the 'V' cells: the release is "010101" or later,
// compared byte by byte over six characters. A release shorter than six
// characters is compared up to its zero, which sorts before every digit.
bool FirmwareConditionHolds(const char* firmware) {
  if (firmware == nullptr) return false;
  return std::strncmp(firmware, kFirmwareConditionRelease, kFirmwareLength) >= 0;
}

// The answer of a verdict: the firmware is compared only when it decides.
bool AnswerOf(u8 verdict, const char* firmware) {
  if (verdict == (kYesWithFirmware | kYesWithoutFirmware)) return true;
  if (verdict == 0) return false;
  return (verdict & (FirmwareConditionHolds(firmware) ? kYesWithFirmware : kYesWithoutFirmware)) != 0;
}

// The emulation asks a few features of the same model for every command.
// The last model field looked up, and the last features with the columns they
// begin, are remembered by their contents: each call compares its own model
// field and feature text with them, so a changed model (g_CurrentDumpModel
// included) or a changed feature text is looked up afresh, never answered
// from an older lookup.
struct RowMemo {
  bool known = false;
  char field[kModelFieldLength] = {};
  const ModelRow* row = nullptr;
};
RowMemo g_RowMemo;

const ModelRow* RowOf(const char (&field)[kModelFieldLength]) {
  if (!g_RowMemo.known || std::memcmp(g_RowMemo.field, field, kModelFieldLength) != 0) {
    std::memcpy(g_RowMemo.field, field, kModelFieldLength);
    g_RowMemo.row = FindRow(field);
    g_RowMemo.known = true;
  }
  return g_RowMemo.row;
}

// The row of a 20-byte field, remembered by the field's bytes as given
// (before they are laid over blanks, which depends on nothing else).
struct FieldRowMemo {
  bool known = false;
  char bytes[kModelFieldLength] = {};
  const ModelRow* row = nullptr;
};
FieldRowMemo g_FieldRowMemo;

constexpr std::size_t kFeatureMemoText = 32;  // longer features are not remembered
constexpr std::size_t kFeatureMemoSlots = 4;
struct FeatureMemo {
  char text[kFeatureMemoText] = {};  // zero-terminated; empty slot: columns 0
  u16 columns = 0;                   // bit c: the feature begins key c
};
FeatureMemo g_FeatureMemo[kFeatureMemoSlots];
std::size_t g_FeatureMemoNext = 0;

void ResetMemos() {
  g_RowMemo = RowMemo();
  g_FieldRowMemo = FieldRowMemo();
  for (FeatureMemo& memo : g_FeatureMemo) memo = FeatureMemo();
  g_FeatureMemoNext = 0;
}
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetMemos);

u16 ColumnsBegunBy(const char* feature, std::size_t length) {
  u16 columns = 0;
  for (std::size_t column = 0; column < kKeyCount; ++column) {
    if (std::strncmp(feature, kKeys[column], length) == 0) columns = static_cast<u16>(columns | (1u << column));
  }
  return columns;
}

// The keys that feature begins (an empty text begins every key).
u16 AskedColumns(const char* feature, std::size_t length) {
  if (length == 0 || length >= kFeatureMemoText) return ColumnsBegunBy(feature, length);
  for (const FeatureMemo& memo : g_FeatureMemo) {
    if (std::memcmp(memo.text, feature, length + 1) == 0) return memo.columns;
  }
  FeatureMemo& slot = g_FeatureMemo[g_FeatureMemoNext];
  g_FeatureMemoNext = (g_FeatureMemoNext + 1) % kFeatureMemoSlots;
  std::memcpy(slot.text, feature, length + 1);
  slot.columns = ColumnsBegunBy(feature, length);
  return slot.columns;
}

}  // namespace

bool ModelHasFeature(const char* feature, const char* model, const char* firmware) {
  if (feature == nullptr || model == nullptr) return false;
  // An empty text begins every key, so every column is asked and column 0
  // decides.
  const std::size_t featureLength = std::strlen(feature);

  char field[kModelFieldLength];
  LayOverBlanks(IsTwentyBlanks(model) ? g_CurrentDumpModel : model, field);

  const ModelRow* row = RowOf(field);
  if (row == nullptr) return false;

  return AnswerOf(Verdict(*row, AskedColumns(feature, featureLength)), firmware);
}

namespace {

// The keys that each key's whole text begins (a key may begin a longer one:
// "CONV_29_07" begins column 10's key too), and each row's verdict for them.
constexpr bool Begins(const char* text, const char* key) {
  for (std::size_t i = 0; text[i] != '\0'; ++i) {
    if (key[i] != text[i]) return false;
  }
  return true;
}

constexpr u32 KeyColumns(std::size_t key) {
  u32 columns = 0;
  for (std::size_t column = 0; column < kKeyCount; ++column) {
    if (Begins(kKeys[key], kKeys[column])) columns |= 1u << column;
  }
  return columns;
}

constexpr std::size_t kRowCount = sizeof kModels / sizeof kModels[0];

struct VerdictTable {
  u8 cell[kRowCount][kKeyCount];
};

constexpr VerdictTable MakeVerdicts() {
  VerdictTable table{};
  for (std::size_t row = 0; row < kRowCount; ++row) {
    for (std::size_t key = 0; key < kKeyCount; ++key) table.cell[row][key] = Verdict(kModels[row], KeyColumns(key));
  }
  return table;
}

constexpr VerdictTable kVerdicts = MakeVerdicts();
static_assert(KeyColumns(static_cast<std::size_t>(ModelFeature::kConv2907)) == ((1u << 7) | (1u << 10)));

const ModelRow* RowOfFieldBytes(const char* bytes) {
  if (!g_FieldRowMemo.known || std::memcmp(g_FieldRowMemo.bytes, bytes, kModelFieldLength) != 0) {
    char field[kModelFieldLength];
    LayOverBlanks(bytes, field);
    g_FieldRowMemo.row = FindRow(field);
    std::memcpy(g_FieldRowMemo.bytes, bytes, kModelFieldLength);
    g_FieldRowMemo.known = true;
  }
  return g_FieldRowMemo.row;
}

bool FeatureOfRow(const ModelRow* row, ModelFeature feature, const char* firmware) {
  if (row == nullptr) return false;
  const auto key = static_cast<std::size_t>(feature);
  if (key >= kKeyCount) return false;
  return AnswerOf(kVerdicts.cell[row - kModels][key], firmware);
}

}  // namespace

bool ModelHasFeature(ModelFeature feature, const char (&model)[kModelFieldLength], const char* firmware) {
  const bool dumpModel = std::memcmp(model, kTwentyBlanks, kModelFieldLength) == 0;
  return FeatureOfRow(RowOfFieldBytes(dumpModel ? g_CurrentDumpModel : model), feature, firmware);
}

bool DumpModelHasFeature(ModelFeature feature, const char* firmware) {
  return FeatureOfRow(RowOfFieldBytes(g_CurrentDumpModel), feature, firmware);
}
