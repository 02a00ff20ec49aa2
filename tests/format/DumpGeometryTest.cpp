/*
 * Changes the image size, tail offset and extra slot count through their setters and shows they
 * are shared state: a size of 0 is kept as given, and ResetModuleState restores the default size
 * and slot count.
 */
#include <gtest/gtest.h>

#include "format/DumpGeometry.h"
#include "platform/ModuleState.h"

TEST(DumpGeometryTest, DefaultsAndReset) {
  platform::ResetModuleState();
  EXPECT_EQ(GetMfImageSize(), 524288u);
  EXPECT_EQ(GetMfTailAreaOffset(), 0u);
  EXPECT_EQ(GetMfExtraReducaoZSlots(), 0);
  SetMfImageSize(kLargeMfImageSize);
  SetMfTailAreaOffset(kLargeMfTailAreaOffset);
  SetMfExtraReducaoZSlots(kLargeMfExtraReducaoZSlots);
  EXPECT_EQ(GetMfImageSize(), 1048576u);
  EXPECT_EQ(GetMfTailAreaOffset(), 407552u);
  EXPECT_EQ(GetMfExtraReducaoZSlots(), 1303);
  SetMfImageSize(0);
  EXPECT_EQ(GetMfImageSize(), 0u);
  platform::ResetModuleState();
  EXPECT_EQ(GetMfImageSize(), 524288u);
  EXPECT_EQ(GetMfExtraReducaoZSlots(), 0);
}
