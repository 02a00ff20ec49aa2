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
