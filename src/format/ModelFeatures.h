// Behaviours that differ between printer models and firmware releases.
//
// The decoder, the emulated printer and the register writers ask
// ModelHasFeature before each model-specific difference: which tax-agreement
// rules the firmware follows ("CONV_15_03", "CONV_75_04", "CONV_29_07",
// "CONV_29_07_TRATAMENTO_ACR_DESC"), the reduced item line
// ("REDUCED_ITEM_LINE"), the currency stored with the taxpayer number
// ("MOEDA_SET_WITH_CNPJ"), whether the date of a power-failure record is
// ignored ("DONT_USE_DATE_FROM_ENERGY_LOSS"), and the taxpayer-record variants
// of some models ("RQ9600LNKZ", "RQ9800LNKZ").
//
// The answer comes from a fixed matrix of 16 models by 12 keys (see
// ModelFeatures.cpp). Lookup rules:
//   - model: a 20-character blank-padded model field (a shorter
//     zero-terminated text is padded with blanks). A field of 20 blanks means
//     "the model of the dump being read" (g_CurrentDumpModel). Only the first
//     11 characters select the row; the first matching row wins. No row: false.
//   - feature: a zero-terminated key or the beginning of one. The keys are
//     tried in column order and the first key that the feature begins decides:
//     a marked cell is true, a blank cell false; a cell that depends on the
//     firmware is true when the firmware release (six characters, for example
//     "010101") is "010101" or later, else the search goes on with the
//     following keys. No deciding key: false. An empty feature begins every
//     key, so column 0 ("RQ8400LNKZ") decides it.
//   - A null feature and a null model never match; a null firmware does not
//     hold the firmware condition.
#pragma once

bool ModelHasFeature(const char* feature, const char* model, const char* firmware);

// The keys by name, numbered by their column, for callers that ask one fixed
// behaviour on every command: the answer is ModelHasFeature's for the key's
// whole text, decided from a table made from the matrix at compile time, so
// that no text is read. Column 4 has no key.
enum class ModelFeature : unsigned char {
  kRq8400LnKz = 0,                  // "RQ8400LNKZ"
  kRq5300LnKz = 1,                  // "RQ5300LNKZ"
  kRq9800LnKz = 2,                  // "RQ9800LNKZ"
  kRq9600LnKz = 3,                  // "RQ9600LNKZ"
  kConv1503 = 5,                    // "CONV_15_03"
  kConv7504 = 6,                    // "CONV_75_04"
  kConv2907 = 7,                    // "CONV_29_07"
  kReducedItemLine = 8,             // "REDUCED_ITEM_LINE"
  kMoedaSetWithCnpj = 9,            // "MOEDA_SET_WITH_CNPJ"
  kConv2907TratamentoAcrDesc = 10,  // "CONV_29_07_TRATAMENTO_ACR_DESC"
  kDontUseDateFromEnergyLoss = 11,  // "DONT_USE_DATE_FROM_ENERGY_LOSS"
};

// model: a whole 20-character field (20 blanks: the model of the dump being
// read); firmware as above.
bool ModelHasFeature(ModelFeature feature, const char (&model)[20], const char* firmware);
// The same for the model of the dump being read (g_CurrentDumpModel).
bool DumpModelHasFeature(ModelFeature feature, const char* firmware);
