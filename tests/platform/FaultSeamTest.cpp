// The fault seam of the export tests, and the safe writer under it: a failed
// create, write, sync, close or rename of the temporary fails the commit and
// leaves the older file as it was, with no temporary beside it; SQLite's own
// writes go through the seam too.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include <cstdio>
#include <string>

#include "fixtures/TempDir.h"
#include "platform/LiveTemporaries.h"
#include "platform/MessageBox.h"
#include "platform/PosixFile.h"
#include "platform/SafeFile.h"
#include "support/FaultInjection.h"

namespace {

using platform::SafeFileWriter;
using testsupport::ListDirectory;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

std::vector<std::string> Entries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& name : ListDirectory(dir.Path())) names.push_back(name);
  return names;
}

bool WriteReport(const std::string& target) {
  SafeFileWriter writer;
  std::string error;
  if (!writer.Begin(target, &error)) return false;
  const std::string line(700, 'x');
  for (int i = 0; i < 4; ++i)
    if (!writer.Write(line)) return false;
  return writer.Commit(&error);
}

TEST(FaultSeam, EveryFailedCallOfTheSafeWriterKeepsTheOlderFile) {
  TempDir dir;
  const std::string target = dir.File("report.txt");
  WriteFileBytes(target, "older");
  int counted[TAVI_FAULT_OP_COUNT] = {};
  {
    faults::Scope counting(dir.Path());
    ASSERT_TRUE(WriteReport(target));
    for (int op = 0; op < TAVI_FAULT_OP_COUNT; ++op) counted[op] = counting.Calls(static_cast<faults::Op>(op));
  }
  EXPECT_GE(counted[TAVI_FAULT_OPEN], 1);
  EXPECT_GE(counted[TAVI_FAULT_WRITE], 1);
  EXPECT_GE(counted[TAVI_FAULT_RENAME], 1);
  for (faults::Op op : {faults::Op::Open, faults::Op::Write, faults::Op::Sync, faults::Op::Close,
                        faults::Op::Rename}) {
    for (int nth = 1; nth <= counted[static_cast<int>(op)]; ++nth) {
      SCOPED_TRACE(std::string(faults::Name(op)) + " #" + std::to_string(nth));
      WriteFileBytes(target, "older");
      bool ok;
      {
        faults::Scope fault({op, nth, ENOSPC, dir.Path()});
        ok = WriteReport(target);
        EXPECT_TRUE(fault.Fired());
      }
      // The last close is the directory handle's, after the rename: the
      // output is in place by then, and a directory handle loses nothing
      // when its close fails.
      if (op == faults::Op::Close && nth == counted[TAVI_FAULT_CLOSE]) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(ReadFileBytes(target), std::string(2800, 'x'));
      } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(ReadFileBytes(target), "older");
      }
      EXPECT_EQ(Entries(dir), std::vector<std::string>{"report.txt"});
    }
  }
}

// The output's directory renamed while the output is written: the writer
// works through the directory it opened, so the commit lands in the moved
// directory and an abort removes the temporary from it; the old path is
// never written to or made again.
TEST(FaultSeam, TheSafeWriterFollowsItsDirectoryWhenItIsRenamed) {
  TempDir dir;
  const std::string before = dir.File("out");
  const std::string after = dir.File("moved");
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "abort");
    ASSERT_TRUE(platform::MakeDirectories(before));
    WriteFileBytes(before + "/report.txt", "older");
    {
      SafeFileWriter writer;
      std::string error;
      ASSERT_TRUE(writer.Begin(before + "/report.txt", &error)) << error;
      ASSERT_TRUE(writer.Write("new"));
      ASSERT_EQ(std::rename(before.c_str(), after.c_str()), 0);
      if (commit) {
        EXPECT_TRUE(writer.Commit(&error)) << error;
      }
    }
    EXPECT_FALSE(platform::NameTaken(before));
    EXPECT_EQ(ListDirectory(after), std::vector<std::string>{"report.txt"});
    EXPECT_EQ(ReadFileBytes(after + "/report.txt"), commit ? "new" : "older");
    std::filesystem::remove_all(after);
  }
}

// A front end's signal handler removes the live temporaries relative to
// their directories, so one whose directory was renamed goes too.
TEST(FaultSeam, TheSignalPathRemovesATemporaryWhoseDirectoryMoved) {
  TempDir dir;
  const std::string before = dir.File("out");
  const std::string after = dir.File("moved");
  ASSERT_TRUE(platform::MakeDirectories(before));
  SafeFileWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Begin(before + "/report.txt", &error)) << error;
  ASSERT_TRUE(writer.Write("new"));
  ASSERT_EQ(std::rename(before.c_str(), after.c_str()), 0);
  ASSERT_EQ(ListDirectory(after).size(), 1u);
  platform::RemoveLiveTemporaries();
  EXPECT_EQ(ListDirectory(after), std::vector<std::string>{});
  writer.Abort();
}

// A temporary that cannot be removed is named in the log, not left in
// silence.
TEST(FaultSeam, ATemporaryThatCannotBeRemovedIsLogged) {
  TempDir dir;
  std::vector<std::string> logged;
  platform::SetMessageLogHook([&](const std::string& line) { logged.push_back(line); });
  std::string temporary;
  {
    SafeFileWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Begin(dir.File("report.txt"), &error)) << error;
    temporary = writer.TemporaryPath();
    faults::Scope fault({faults::Op::Remove, 1, EACCES, dir.Path()});
    writer.Abort();
    EXPECT_TRUE(fault.Fired());
  }
  platform::SetMessageLogHook(nullptr);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(temporary), std::string::npos) << logged[0];
}

TEST(FaultSeam, ReachesSqlitesOwnWrites) {
  TempDir dir;
  const std::string path = dir.File("t.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  int rc;
  {
    faults::Scope fault({faults::Op::Write, 1, ENOSPC, "t.db"});
    rc = sqlite3_exec(db, "CREATE TABLE t(a); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
    EXPECT_TRUE(fault.Fired());
  }
  EXPECT_NE(rc, SQLITE_OK);
  sqlite3_close(db);
}

TEST(FaultSeam, CountsOnlyTheFilesItNames) {
  TempDir dir;
  WriteFileBytes(dir.File("a.txt"), "a");
  faults::Scope counting("b.txt");
  EXPECT_EQ(ReadFileBytes(dir.File("a.txt")), "a");
  EXPECT_EQ(counting.Calls(faults::Op::Open), 0);
  WriteFileBytes(dir.File("b.txt"), "b");
  EXPECT_EQ(counting.Calls(faults::Op::Open), 1);
}

}  // namespace
