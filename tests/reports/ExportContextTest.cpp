// Date texts, the signed-input names and the module object of the export
// context.
#include <gtest/gtest.h>

#include <string>

#include "platform/ModuleState.h"
#include "platform/OleTypes.h"
#include "reports/ExportContext.h"

namespace {

// Checks the helpers around an export call: date texts, the name for signed data, the guard
// against nested calls and the reset of the shared export context. The date tests run a table
// through ConvertDateText, then try the lower-level functions with short and null input. The guard
// and the context hold state beyond one object, so those tests depend on scope and on the order of
// the steps.
struct DateCase {
  const char* text;
  bool converts;
  int day, month, year;
};

TEST(DateTexts, EveryAcceptedFormGivesTheSameDayAndOtherFormsDoNot) {
  const DateCase cases[] = {
      {"150312", true, 15, 3, 2012},     {"15/03/12", true, 15, 3, 2012},  {"15-03-12", true, 15, 3, 2012},
      {"15032012", true, 15, 3, 2012},   {"15/03/2012", true, 15, 3, 2012}, {"010100", true, 1, 1, 2000},
      {"311299", true, 31, 12, 2099},    {"290212", true, 29, 2, 2012},
      {"1503", false, 0, 0, 0},          {"15/03/2012x", false, 0, 0, 0},  {"", false, 0, 0, 0},
      {"15a312", false, 0, 0, 0},        {"1503123", false, 0, 0, 0},
      // Six digits that name no calendar day.
      {"310412", false, 0, 0, 0},        {"011312", false, 0, 0, 0},       {"290213", false, 0, 0, 0},
      {"000112", false, 0, 0, 0},
  };
  for (const DateCase& c : cases) {
    COleDateTime date;
    EXPECT_EQ(ConvertDateText(c.text, &date), c.converts) << c.text;
    // Rejected rows carry zeros as placeholders, so their date fields are not compared.
    if (!c.converts) continue;
    EXPECT_EQ(date.GetDay(), c.day) << c.text;
    EXPECT_EQ(date.GetMonth(), c.month) << c.text;
    EXPECT_EQ(date.GetYear(), c.year) << c.text;
    EXPECT_EQ(date.GetHour(), 0);
    EXPECT_EQ(date.GetSecond(), 0);
  }
}

TEST(DateTexts, SetDateTextCutsTheCenturyAndLeavesTheBufferOnFailure) {
  // Six digits and the terminator fill the buffer exactly; the ten-character input fits only
  // because separators and century are dropped.
  char out[7] = "XXXXXX";
  EXPECT_TRUE(SetDateText(out, "01-02-2031"));
  EXPECT_STREQ(out, "010231");
  char kept[7] = "abcdef";
  EXPECT_FALSE(SetDateText(kept, "1/2/3"));
  EXPECT_STREQ(kept, "abcdef");
  EXPECT_FALSE(SetDateText(kept, nullptr));
  COleDateTime d;
  EXPECT_FALSE(ParseDdmmyyDate(nullptr, &d));
  EXPECT_FALSE(ParseDdmmyyDate("0101", &d));  // shorter than six: the zero is not a digit
}

TEST(SignedInput, TheDataNameTakesTheTagBeforeTheExtensionOfTheFileName) {
  // Only a dot inside the last path component counts, and not one that starts it: the dot in
  // /dir.v2/dump belongs to the directory, and .hidden has no extension. With several dots the
  // last one decides.
  EXPECT_EQ(SignedDataName("dump.mfd"), "dump_temp.mfd");
  EXPECT_EQ(SignedDataName("/x/y/a.MFD"), "/x/y/a_temp.MFD");
  EXPECT_EQ(SignedDataName("/dir.v2/dump"), "/dir.v2/dump_temp");
  EXPECT_EQ(SignedDataName("abc"), "abc_temp");
  EXPECT_EQ(SignedDataName("/x/.hidden"), "/x/.hidden_temp");
  EXPECT_EQ(SignedDataName("a.b.c"), "a.b_temp.c");
}

TEST(ExportCallGuard, ANestedCallIsBusyAndTheOuterOneReleasesTheMark) {
  {
    ExportCall outer;
    EXPECT_FALSE(outer.Busy());
    // The outer guard must still be alive here. Both end at the closing brace, inner first, so the
    // later guard shows that the mark was released.
    ExportCall inner;
    EXPECT_TRUE(inner.Busy());
  }
  ExportCall again;
  EXPECT_FALSE(again.Busy());
}

TEST(ExportContextState, TheModuleResetClearsEverySetting) {
  // Each setting first gets a value other than its cleared one; otherwise a reset that skipped it
  // would still pass.
  g_ExportContext.printFlash = 1;
  g_ExportContext.davListing = 1;
  g_ExportContext.findCooDates = 1;
  g_ExportContext.firstDate[0] = '1';
  g_ExportContext.outputName = "x";
  g_ExportContext.blockHeaderDump = 1;
  g_CurrentSerialNumber[0] = 'T';
  platform::ResetModuleState();
  EXPECT_EQ(g_ExportContext.printFlash, 0);
  EXPECT_EQ(g_ExportContext.davListing, 0);
  EXPECT_EQ(g_ExportContext.findCooDates, 0);
  EXPECT_EQ(g_ExportContext.firstDate[0], '\0');
  EXPECT_TRUE(g_ExportContext.outputName.empty());
  EXPECT_EQ(g_ExportContext.blockHeaderDump, 0u);
  EXPECT_EQ(g_CurrentSerialNumber[0], '\0');
}

}  // namespace
