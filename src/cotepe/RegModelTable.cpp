#include "cotepe/RegModelTable.h"

//                                       model               brand       MFD FISCAL3
const CotepeModelRow kCotepeModelTable[kCotepeModelCount] = {
    {"RQ-31 KZ VV",     "TAVIMARK", 0, 0},
    {"TALLIER 5100 VV", "KELTO",    0, 0},
    {"MN-31 TF8",       "MORVEN",   0, 0},
    {"RQ-57 KZ VV",     "TAVIMARK", 0, 0},
    {"TALLIER 5102 VV", "KELTO",    0, 0},
    {"MN-57 TF8",       "MORVEN",   0, 0},
    {"RQ-31 KZ W VV",   "TAVIMARK", 0, 0},
    {"TALLIER 5101 VV", "KELTO",    0, 0},
    {"ZV-31 KZ VV",     "ZEV",      0, 0},
    {"ZV-57 KZ VV",     "ZEV",      0, 0},
    {"RQ-8300 LN KZ",   "TAVIMARK", 1, 1},
    {"RQ-7300 LN KZ",   "TAVIMARK", 1, 1},
    {"7193-QW2",        "ZEV",      1, 1},
    {"7193-QJ2",        "ZEV",      1, 1},
    {"RQ-38 KZ",        "TAVIMARK", 1, 0},
    {"RQ-64 KZ",        "TAVIMARK", 1, 0},
    {"7185-6T2",        "ZEV",      1, 0},
    {"7193-XP9",        "ZEV",      1, 1},
};
