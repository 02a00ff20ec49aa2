// Runs a test inside a fresh directory of its own (the library writes its
// log and other documented files in the current directory).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fixtures/TempDir.h"
#include "platform/ModuleState.h"

namespace testsupport {

class InTempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_), 0); }
  std::string Log() const { return ReadFileBytes(dir_.File("Tavidrel.log")); }

  TempDir dir_;
  char previous_[4096] = {};
};

// InTempDirTest with the module state reset before and after each test, as
// every export starts clean.
class InCleanTempDirTest : public InTempDirTest {
 protected:
  void SetUp() override {
    InTempDirTest::SetUp();
    platform::ResetModuleState();
  }
  void TearDown() override {
    platform::ResetModuleState();
    InTempDirTest::TearDown();
  }
};

}  // namespace testsupport
