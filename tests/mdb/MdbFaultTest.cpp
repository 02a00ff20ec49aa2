// The report database under failing file calls: one failed call at a time,
// on every kind of call the export makes on its temporary database, the
// journal beside it, SQLite's temporary store, the dump and the output's
// directory. Every failure ends the export with its failure code, leaves no
// new file and no temporary or journal, and keeps an older database and the
// dump byte for byte. Then the names the system accepts (a 254- and a
// 255-character name, a 1,280-character path) and a directory moved while
// the database is written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/TempDir.h"
#include "platform/ModuleState.h"
#include "support/FaultInjection.h"
#include "support/ScopedCurrentDir.h"
#include "support/SqliteQuery.h"
#include "tavidrel.h"

namespace {

using testsupport::ListDirectory;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

constexpr char kOlder[] = "an older database";
// Every file of the database being written (the temporary and its journal)
// has this in its name.
constexpr char kTemporary[] = ".~mdb";

class MdbFaults : public testsupport::InTempDirTest {
 protected:
  void SetUp() override {
    InTempDirTest::SetUp();
    platform::ResetModuleState();
    dump_ = dir_.File("one-day.mfd");
    input_ = ReadFileBytes(std::string(TAVI_SAMPLES_BUILT) + "/one-day.mfd");
    ASSERT_FALSE(input_.empty());
    WriteFileBytes(dump_, input_);
    outDir_ = dir_.File("dbdir");
    ASSERT_EQ(::mkdir(outDir_.c_str(), 0755), 0);
    out_ = outDir_ + "/out.mdb";
  }
  void TearDown() override {
    InTempDirTest::TearDown();
    platform::ResetModuleState();
  }

  int Export(const std::string& out) {
    std::string path = out;  // the export may write into the caller's buffer
    const int code = TaviGeraMdbTotal(dump_.c_str(), path.data());
    platform::ResetModuleState();
    return code;
  }

  static std::string Count(const std::string& db) {
    const auto rows = testsupport::QueryDatabase(db, "SELECT count(*) FROM AppTableA");
    return rows.empty() || rows[0].empty() ? "(none)" : rows[0][0];
  }

  std::string dump_;
  std::string input_;
  std::string outDir_;
  std::string out_;
};

struct Group {
  const char* what;
  std::string filter;
  std::vector<faults::Op> ops;
  // The export's code when one of its calls fails; 0: the export fails with
  // any code, or it succeeds with the whole database (a read that only
  // identifies the dump may be done again another way).
  int code;
  // The calls the export must make (so that the rows are not empty).
  std::vector<faults::Op> reached;
};

// The calls sampled of a count: the first, the second, the last and every
// k-th between (at most about 16 a kind of call).
std::vector<int> Sample(int count) {
  std::vector<int> out;
  const int step = std::max(1, count / 14);
  for (int n = 1; n <= count; n += (n < 2 ? 1 : step)) out.push_back(n);
  if (count > 0 && out.back() != count) out.push_back(count);
  return out;
}

TEST_F(MdbFaults, EveryFailedFileCallFailsTheExportAndLeavesNoFile) {
  // The clean run, for the counts of the calls and the rows a complete
  // database holds.
  ASSERT_EQ(Export(out_), 0) << Log();
  const std::string complete = Count(out_);
  ASSERT_NE(complete, "0");

  using faults::Op;
  const std::vector<Op> all = {Op::Open, Op::Read,  Op::Write,  Op::Sync,  Op::Truncate,
                               Op::Close, Op::Map,  Op::Rename, Op::Remove};
  const std::vector<Group> groups = {
      // The temporary database and its journal: create, write, read, sync,
      // close, the final rename.
      {"the database", kTemporary, all, 5, {Op::Open, Op::Read, Op::Write, Op::Sync, Op::Close, Op::Rename}},
      // The output's directory, opened to make the temporary in it.
      {"the directory", outDir_, {Op::Open}, 5, {Op::Open}},
      // The dump: a dump that cannot be read gives its own code.
      {"the dump", "one-day.mfd", {Op::Open, Op::Read, Op::Map}, 0, {Op::Open, Op::Read, Op::Map}},
  };
  int rows = 0;
  for (const Group& group : groups) {
    int counted[TAVI_FAULT_OP_COUNT] = {};
    WriteFileBytes(out_, kOlder);
    {
      faults::Scope counting(group.filter);
      ASSERT_EQ(Export(out_), 0) << group.what;
      for (Op op : group.ops) counted[static_cast<int>(op)] = counting.Calls(op);
    }
    for (Op op : group.reached) EXPECT_GT(counted[static_cast<int>(op)], 0) << group.what << ": " << faults::Name(op);
    for (Op op : group.ops) {
      for (int nth : Sample(counted[static_cast<int>(op)])) {
        SCOPED_TRACE(std::string(group.what) + ": " + faults::Name(op) + " #" + std::to_string(nth) + " of " +
                     std::to_string(counted[static_cast<int>(op)]));
        WriteFileBytes(out_, kOlder);
        int code;
        {
          faults::Scope fault({op, nth, op == Op::Write ? ENOSPC : EIO, group.filter});
          code = Export(out_);
          EXPECT_TRUE(fault.Fired());
        }
        if (group.code != 0) {
          EXPECT_EQ(code, group.code);
        } else if (code == 0) {
          EXPECT_EQ(Count(out_), complete);
          continue;
        }
        EXPECT_TRUE(ReadFileBytes(out_) == kOlder) << "the older database changed";
        EXPECT_TRUE(ReadFileBytes(dump_) == input_) << "the dump changed";
        EXPECT_EQ(ListDirectory(outDir_), std::vector<std::string>{"out.mdb"});
        ++rows;
      }
    }
  }
  EXPECT_GT(rows, 0);
  // SQLite's scratch data stays in memory: nothing is written under TMPDIR,
  // so a full temporary directory cannot fail the export nor keep a file.
  {
    faults::Scope counting("etilqs");
    ASSERT_EQ(Export(out_), 0);
    for (int op = 0; op < TAVI_FAULT_OP_COUNT; ++op) EXPECT_EQ(counting.Calls(static_cast<faults::Op>(op)), 0) << op;
  }
  // And a clean run after all of them still makes the whole database.
  ASSERT_EQ(Export(out_), 0);
  EXPECT_EQ(Count(out_), complete);
}

// A failed rename that leaves the temporary, which then cannot be removed
// either: the log names the file that stays.
int FailRenameAndTheRemoval(void* /*argument*/) {
  tavi_fault_start(TAVI_FAULT_REMOVE, 1, EIO, kTemporary);
  return EIO;
}

TEST_F(MdbFaults, ATemporaryThatCannotBeRemovedIsNamedInTheLog) {
  WriteFileBytes(out_, kOlder);
  int code;
  {
    faults::Scope act(faults::Op::Rename, 1, kTemporary, FailRenameAndTheRemoval, nullptr);
    code = Export(out_);
    EXPECT_TRUE(act.Fired());
  }
  EXPECT_EQ(code, 5);
  EXPECT_TRUE(ReadFileBytes(out_) == kOlder) << "the older database changed";
  std::vector<std::string> left = ListDirectory(outDir_);
  left.erase(std::remove(left.begin(), left.end(), "out.mdb"), left.end());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(kTemporary, 0), 0u);
  EXPECT_NE(Log().find("de ser removido: " + left[0]), std::string::npos) << Log();
}

TEST_F(MdbFaults, AnyNameTheSystemAcceptsTakesTheDatabase) {
  // A 1,280-character path: four directories of 250 characters and a long
  // name.
  std::string deep = dir_.Path();
  for (char c = 'a'; c < 'e'; ++c) {
    deep += "/" + std::string(250, c);
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  ASSERT_LT(deep.size(), 1275u);
  const std::size_t nameLength = 1280 - 1 - deep.size();
  ASSERT_LE(nameLength, 255u);
  const std::string deepFile = deep + "/" + std::string(nameLength - 4, 'z') + ".mdb";
  ASSERT_EQ(deepFile.size(), 1280u);
  struct Case {
    const char* what;
    std::string directory;
    std::string path;
  };
  const Case cases[] = {
      {"a 254-character name", outDir_, outDir_ + "/" + std::string(250, 'n') + ".mdb"},
      {"a 255-character name", outDir_, outDir_ + "/" + std::string(251, 'n') + ".mdb"},
      {"a 1,280-character path", deep, deepFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Export(c.path), 0) << Log();
    // Read back under a short name (SQLite opens no path longer than 512).
    const std::string check = dir_.File("check.mdb");
    ASSERT_EQ(std::rename(c.path.c_str(), check.c_str()), 0);
    EXPECT_NE(Count(check), "0");
    std::remove(check.c_str());
    for (const std::string& name : ListDirectory(c.directory)) {
      EXPECT_EQ(name.find(kTemporary), std::string::npos) << name;
    }
  }
}

// Moves the output's directory away while the database is being written.
int MoveTheDirectory(void* argument) {
  const auto* paths = static_cast<const std::pair<std::string, std::string>*>(argument);
  return std::rename(paths->first.c_str(), paths->second.c_str()) == 0 ? 0 : errno;
}

TEST_F(MdbFaults, ADirectoryMovedDuringTheWalkGetsTheDatabaseAndNoTemporary) {
  ASSERT_EQ(Export(out_), 0);
  const std::string complete = Count(out_);
  WriteFileBytes(out_, kOlder);
  int writes = 0;
  {
    faults::Scope counting(kTemporary);
    ASSERT_EQ(Export(out_), 0);
    writes = counting.Calls(faults::Op::Write);
  }
  ASSERT_GT(writes, 2);
  const std::pair<std::string, std::string> move{outDir_, dir_.File("moved")};
  // At the first write, in the middle and at the last one.
  for (int nth : {1, writes / 2, writes}) {
    SCOPED_TRACE("moved at write #" + std::to_string(nth));
    WriteFileBytes(out_, kOlder);
    int code;
    {
      faults::Scope act(faults::Op::Write, nth, kTemporary, MoveTheDirectory, const_cast<void*>(static_cast<const void*>(&move)));
      code = Export(out_);
      EXPECT_TRUE(act.Fired());
    }
    // The database took its name in the directory it was made in, wherever
    // that went; nothing else is left there, nothing at the old path.
    EXPECT_EQ(code, 0) << Log();
    EXPECT_EQ(ListDirectory(move.second), std::vector<std::string>{"out.mdb"});
    EXPECT_EQ(Count(move.second + "/out.mdb"), complete);
    struct stat st{};
    EXPECT_NE(::stat(outDir_.c_str(), &st), 0);
    ASSERT_EQ(std::rename(move.second.c_str(), outDir_.c_str()), 0);
  }
}

}  // namespace
