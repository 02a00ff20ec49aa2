// The Sintegra export under one failed file call at a time: every call it
// makes on its input, its output (with the safe writer's temporary) and its
// scratch directory (the work file, the item database, its journal and the
// item table's file) is
// made to fail once. A row either fails the export with its code (1 for the
// input, 4 for the output and the scratch files), leaves no output, keeps the
// older output and the input byte for byte, and leaves no scratch file; or,
// where the failed call cannot change the file (a probe for an older file,
// the close of a descriptor only read), gives 0 with exactly the file of the
// clean run. Never a success with another file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/TempDir.h"
#include "format/OleConversions.h"
#include "platform/ModuleState.h"
#include "sintegra/AuxDatabase.h"
#include "sintegra/SintegraManager.h"
#include "support/FaultInjection.h"
#include "support/SampleFiles.h"
#include "support/ScopedTemporaryDirectory.h"
#include "tavidrel.h"

namespace {

using testsupport::ListDirectory;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

constexpr char kOlder[] = "the file of an earlier month";

class SintegraFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetModuleState();
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    // The log lives apart, so that only the export's own files are counted.
    ASSERT_EQ(chdir(cwd_.Path().c_str()), 0);
    input_ = testsupport::CopySampleFile(in_, TAVI_SAMPLES_BUILT, "one-day.mfd");
    inputBytes_ = ReadFileBytes(input_);
    WriteFileBytes(Output(), kOlder);
  }
  void TearDown() override {
    platform::ResetModuleState();
    ASSERT_EQ(chdir(previous_), 0);
  }
  std::string Output() const { return out_.File("s.txt"); }
  int Export() {
    return TaviGeraSintegra(input_.c_str(), Output().c_str(), 2024, 3, "LOJA EXEMPLO", "RUA DAS FLORES", 42, "",
                            "CENTRO", "01234-567", "SAO PAULO", "(11) 5555-1234", "", "JOSE", 63);
  }
  std::string Log() const { return ReadFileBytes(cwd_.File("Tavidrel.log")); }

  TempDir cwd_, in_, out_, tmp_;
  testsupport::ScopedTemporaryDirectory tmpdir_{tmp_.Path()};
  char previous_[4096] = {};
  std::string input_;
  std::string inputBytes_;
};

struct Area {
  const char* name;
  std::string filter;
  int code;  // of a failure there
};

constexpr faults::Op kOps[] = {faults::Op::Open,  faults::Op::Read,   faults::Op::Write,  faults::Op::Sync,
                               faults::Op::Truncate, faults::Op::Close, faults::Op::Map, faults::Op::Rename,
                               faults::Op::MakeDir};

TEST_F(SintegraFaults, EveryFailedCallFailsTheExportOrLeavesTheCleanFile) {
  ASSERT_EQ(Export(), 0);
  const std::string clean = ReadFileBytes(Output());
  ASSERT_GT(clean.size(), 128u * 20);  // records 60A to 75 included
  ASSERT_EQ(ListDirectory(tmp_.Path()), std::vector<std::string>{});

  const Area areas[] = {{"input", in_.Path(), 1}, {"output", out_.Path(), 4}, {"scratch", tmp_.Path(), 4}};
  int failedRows = 0;
  for (const Area& area : areas) {
    int counted[TAVI_FAULT_OP_COUNT] = {};
    WriteFileBytes(Output(), kOlder);
    {
      faults::Scope counting(area.filter);
      ASSERT_EQ(Export(), 0);
      for (faults::Op op : kOps) counted[static_cast<int>(op)] = counting.Calls(op);
    }
    for (faults::Op op : kOps) {
      const int calls = counted[static_cast<int>(op)];
      // Long runs of calls (SQLite's pages) are sampled: the first ones,
      // the last and every seventh.
      for (int nth = 1; nth <= calls; ++nth) {
        if (nth > 12 && nth != calls && nth % 7 != 0) continue;
        SCOPED_TRACE(std::string(area.name) + " " + faults::Name(op) + " #" + std::to_string(nth) + " of " +
                     std::to_string(calls));
        WriteFileBytes(Output(), kOlder);
        int result = 0;
        {
          faults::Scope fault({op, nth, op == faults::Op::Write ? ENOSPC : EIO, area.filter});
          result = Export();
          EXPECT_TRUE(fault.Fired());
        }
        if (result == 0) {
          EXPECT_EQ(ReadFileBytes(Output()), clean);
        } else {
          ++failedRows;
          EXPECT_EQ(result, area.code);
          EXPECT_EQ(ReadFileBytes(Output()), kOlder);
        }
        EXPECT_EQ(ReadFileBytes(input_), inputBytes_);
        EXPECT_EQ(ListDirectory(out_.Path()), std::vector<std::string>{"s.txt"});
        EXPECT_EQ(ListDirectory(in_.Path()), std::vector<std::string>{"one-day.mfd"});
        EXPECT_EQ(ListDirectory(tmp_.Path()), std::vector<std::string>{});
      }
    }
  }
  EXPECT_GT(failedRows, 0);
}

// The output's directory renamed while the file is written (at the first
// write of its temporary): the whole file is put in place in the moved
// directory, or the export fails with the older file there; no temporary
// stays in either place, and the scratch files go.
TEST_F(SintegraFaults, TheOutputsDirectoryRenamedDuringTheWalkKeepsNoTemporary) {
  ASSERT_EQ(Export(), 0);
  const std::string clean = ReadFileBytes(Output());
  const std::string moved = out_.Path() + "-moved";
  WriteFileBytes(Output(), kOlder);
  int result = 0;
  {
    faults::Scope rename({faults::Op::Write, 1, out_.Path() + "/.tavi-",
                          [&] { ASSERT_EQ(::rename(out_.Path().c_str(), moved.c_str()), 0); }});
    result = Export();
    EXPECT_TRUE(rename.Fired());
  }
  if (result == 0) {
    EXPECT_TRUE(ReadFileBytes(moved + "/s.txt") == clean) << "not the clean run's file";
  } else {
    EXPECT_EQ(result, 4);
    EXPECT_EQ(ReadFileBytes(moved + "/s.txt"), kOlder);
  }
  EXPECT_EQ(ListDirectory(moved), std::vector<std::string>{"s.txt"});
  EXPECT_EQ(::access(out_.Path().c_str(), F_OK), -1);
  EXPECT_EQ(ListDirectory(tmp_.Path()), std::vector<std::string>{});
  // The fixture's directory back in its place.
  EXPECT_EQ(::rename(moved.c_str(), out_.Path().c_str()), 0);
}

TEST_F(SintegraFaults, AScratchFileThatCannotBeRemovedIsNamedInTheLog) {
  int removes = 0;
  std::string clean;
  {
    faults::Scope counting(tmp_.Path());
    ASSERT_EQ(Export(), 0);
    clean = ReadFileBytes(Output());
    removes = counting.Calls(faults::Op::Remove);
  }
  ASSERT_GE(removes, 3);  // the work file, the item database, the directory
  int leftRows = 0;
  for (int nth = 1; nth <= removes; ++nth) {
    SCOPED_TRACE("remove #" + std::to_string(nth));
    WriteFileBytes(Output(), kOlder);
    int result = 0;
    {
      faults::Scope fault({faults::Op::Remove, nth, EBUSY, tmp_.Path()});
      result = Export();
      EXPECT_TRUE(fault.Fired());
    }
    const std::vector<std::string> left = ListDirectory(tmp_.Path());
    if (result != 0) {
      // SQLite's own removal of its journal is part of a commit.
      EXPECT_EQ(result, 4);
      EXPECT_EQ(ReadFileBytes(Output()), kOlder);
      EXPECT_EQ(left, std::vector<std::string>{});
      continue;
    }
    // The file is whole: what is left behind is only logged. (A failed
    // removal of a file already gone, such as an unused journal, leaves
    // nothing.)
    EXPECT_EQ(ReadFileBytes(Output()), clean);
    if (left.empty()) continue;
    ++leftRows;
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(Log().find(tmp_.File(left[0])), std::string::npos) << Log();
    for (const std::string& name : ListDirectory(tmp_.File(left[0]))) {
      EXPECT_EQ(::unlink((tmp_.File(left[0]) + "/" + name).c_str()), 0);
    }
    EXPECT_EQ(::rmdir(tmp_.File(left[0]).c_str()), 0);
  }
  EXPECT_GE(leftRows, 2);
}

// A day's rows read back from the item table's file, in many reads (45,000
// rows of one day): a read error at any of them fails the generation
// instead of ending the records early.
TEST_F(SintegraFaults, AReadErrorInTheMiddleOfAQueryIsNotTheEndOfItsRows) {
  CSintegraManager& m = g_SintegraManager;
  constexpr u32 kReceipts = 15000;  // three items each
  auto fill = [&] {
    ASSERT_TRUE(m.OpenFiles(Output().c_str()));
    SintegraItem items[3];
    for (SintegraItem& item : items) {
      item.time = COleDateTime(2024, 3, 5, 10, 0, 0);
      std::memset(item.description, 'D', sizeof item.description - 1);
      std::strcpy(item.unit, "UN    ");
      std::strcpy(item.rateText, "1800");
      item.rateKind = 'T';
      item.cancelMark = 'N';
    }
    for (u32 coo = 1; coo <= kReceipts; ++coo) {
      for (SintegraItem& item : items) {
        item.coo = coo;
        std::snprintf(item.productCode, sizeof item.productCode, "%u", coo);
      }
      ASSERT_TRUE(g_AuxFileManager.AddItems(items, 3, COleDateTime(2024, 3, 5, 0, 0, 0)));
    }
  };
  int reads = 0;
  fill();
  {
    faults::Scope counting(tmp_.Path());
    EXPECT_EQ(m.WriteRecord60I("20240305"), static_cast<int>(3 * kReceipts));
    reads = counting.Calls(faults::Op::Read);
  }
  ASSERT_TRUE(m.CloseFiles());
  ASSERT_GE(reads, 8);
  // The first read, one in the middle and the last of the day's rows.
  for (int nth : {1, reads / 2, reads}) {
    SCOPED_TRACE("read #" + std::to_string(nth) + " of " + std::to_string(reads));
    WriteFileBytes(Output(), kOlder);
    fill();
    {
      faults::Scope fault({faults::Op::Read, nth, EIO, tmp_.Path()});
      EXPECT_LT(m.WriteRecord60I("20240305"), static_cast<int>(3 * kReceipts));
      EXPECT_TRUE(fault.Fired());
    }
    // The writer itself tells the records it could not read.
    EXPECT_NE(Log().find("registros 60I"), std::string::npos) << Log();
    EXPECT_FALSE(m.CloseFiles());
    EXPECT_EQ(ReadFileBytes(Output()), kOlder);
    EXPECT_EQ(ListDirectory(tmp_.Path()), std::vector<std::string>{});
    ::unlink(cwd_.File("Tavidrel.log").c_str());
  }
}

}  // namespace
