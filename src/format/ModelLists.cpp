/*
 * Prefix tests of a printer model name against four fixed lists: each public test hands its names
 * and its own compared length to BeginsWithOneOf.
 */
#include "format/ModelLists.h"

#include <cstring>
#include <initializer_list>

namespace {

bool BeginsWithOneOf(const char* model, std::size_t compared, std::initializer_list<const char*> names) {
  // The length is checked before any comparison, so a null or short model is refused; characters
  // past the compared ones are ignored, and "RQ-9600 LN KZ X" still matches over 13.
  if (model == nullptr || std::strlen(model) < compared) return false;
  for (const char* name : names) {
    if (std::strncmp(model, name, compared) == 0) return true;
  }
  return false;
}

}  // namespace

bool ModelInListA(const char* model) {
  return BeginsWithOneOf(model, 11, {"RQ-31 KZ VV", "RQ-57 KZ VV", "ZV-31 KZ VV", "ZV-57 KZ VV"});
}

bool ModelInListB(const char* model) {
  return BeginsWithOneOf(model, 13, {"RQ-8300 LN KZ", "RQ-7300 LN KZ", "RQ-8400 LN KZ", "RQ-5300 LN KZ",
                                     "RQ-9600 LN KZ", "RQ-9800 LN KZ"});
}

bool ModelInListB8(const char* model) {
  return BeginsWithOneOf(model, 8, {"RQ-38 KZ", "RQ-64 KZ", "7193-QW2", "7193-QJ2", "7185-6T2", "7193-XP9"});
}

bool ModelInListC(const char* model) { return BeginsWithOneOf(model, 13, {"RQ-9600 LN KZ", "RQ-9800 LN KZ"}); }
