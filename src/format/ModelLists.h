// Model lists of the register readers: whether a printer model name begins
// with one of the names of a list, compared over the list's own number of
// characters (a shorter name never matches). No reader consults them yet;
// they stand beside the one model list of the dump layouts (DumpModels.h).
//
//   test            characters  names
//   ModelInListA    11          "RQ-31 KZ VV", "RQ-57 KZ VV", "ZV-31 KZ VV", "ZV-57 KZ VV"
//   ModelInListB    13          "RQ-8300 LN KZ", "RQ-7300 LN KZ", "RQ-8400 LN KZ",
//                               "RQ-5300 LN KZ", "RQ-9600 LN KZ", "RQ-9800 LN KZ"
//   ModelInListB8   8           "RQ-38 KZ", "RQ-64 KZ", "7193-QW2", "7193-QJ2",
//                               "7185-6T2", "7193-XP9"
//   ModelInListC    13          "RQ-9600 LN KZ", "RQ-9800 LN KZ"
//
// The two lists B are two tests of the same name in the register readers;
// the one of 8 characters is ModelInListB8 here.
#pragma once

bool ModelInListA(const char* model);
bool ModelInListB(const char* model);
bool ModelInListB8(const char* model);
bool ModelInListC(const char* model);
