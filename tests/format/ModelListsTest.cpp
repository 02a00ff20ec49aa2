// The model lists: a name matches when it begins with a listed name over
// the list's number of characters.
#include <gtest/gtest.h>

#include "format/ModelLists.h"

namespace {

TEST(ModelLists, ANameMatchesByItsBeginningOverTheListsWidth) {
  struct Case {
    const char* model;
    bool a, b, b8, c;
  } cases[] = {
      {"RQ-9600 LN KZ       ", false, true, false, true},
      {"RQ-9800 LN KZ", false, true, false, true},
      {"RQ-8400 LN KZ  2", false, true, false, false},
      {"RQ-31 KZ VV 2", true, false, false, false},
      {"ZV-57 KZ VV", true, false, false, false},
      {"7193-QJ2", false, false, true, false},
      {"RQ-38 KZ VV", false, false, true, false},   // the 8 characters "RQ-38 KZ"
      {"RQ-9600 LN", false, false, false, false},   // shorter than the compared width
      {"rq-9600 ln kz", false, false, false, false},
      {"", false, false, false, false},
      {nullptr, false, false, false, false},
  };
  for (const Case& c : cases) {
    const char* name = c.model != nullptr ? c.model : "(null)";
    EXPECT_EQ(ModelInListA(c.model), c.a) << name;
    EXPECT_EQ(ModelInListB(c.model), c.b) << name;
    EXPECT_EQ(ModelInListB8(c.model), c.b8) << name;
    EXPECT_EQ(ModelInListC(c.model), c.c) << name;
  }
}

}  // namespace
