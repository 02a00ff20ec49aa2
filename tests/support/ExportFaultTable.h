// One failed file call at a time over a whole export, through the fault seam
// (support/FaultInjection.h).
//
// The export runs in a tree of its own under the test's directory:
//   <root>/in/   the input dump (and whatever the caller put beside it)
//   <root>/out/  the output, with an older file of the same name there
//   <root>/tmp/  TMPDIR while the table runs: the work files and scratch
// The log (Tavidrel.log, in the test's current directory) lies outside the
// tree, so its writes are neither counted nor failed.
//
// The table runs the export once counting every call on the tree, then once
// for each call of each operation (a sample of them when there are many:
// the first, the last and evenly spaced ones between) with that call
// failing. Each row checks:
//   - the export answers its failure code, the older output is byte for
//     byte as it was; or it answers 0 and the output is byte for byte the
//     one of the clean run (a call whose failure loses nothing, such as the
//     close of a descriptor that was only read);
//   - the input is unchanged;
//   - nothing else is left in the tree: no temporary, work file or work
//     directory; when a removal was the failed call, what it left is named
//     in the log.
// The renamed-directory row renames out/ when the output's first write
// happens: the export answers 0 with the whole output in the moved
// directory, or its failure code with the older file there; no temporary
// is left in either place.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/TempDir.h"
#include "platform/Clock.h"
#include "platform/ModuleState.h"
#include "support/ScopedCurrentDir.h"
#include "support/FaultInjection.h"

namespace faulttable {

class ExportTree {
 public:
  // root: a directory to make the tree in (it must not exist yet).
  explicit ExportTree(const std::string& root) : root_(root) {
    std::filesystem::create_directories(In());
    std::filesystem::create_directories(Out());
    std::filesystem::create_directories(Tmp());
  }
  std::string Root() const { return root_; }
  std::string In() const { return root_ + "/in"; }
  std::string Out() const { return root_ + "/out"; }
  std::string Tmp() const { return root_ + "/tmp"; }
  // The text every path of the tree contains (the filter of the seam).
  std::string Filter() const { return root_ + "/"; }

 private:
  std::string root_;
};

// TMPDIR pointed at a directory while it lives.
class ScopedTmpDir {
 public:
  explicit ScopedTmpDir(const std::string& dir) {
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpDir() {
    if (had_)
      ::setenv("TMPDIR", old_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  ScopedTmpDir(const ScopedTmpDir&) = delete;
  ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

struct ExportCase {
  std::string name;
  ExportTree* tree = nullptr;
  std::string input;   // the dump, in tree->In()
  std::string output;  // the output's name in tree->Out()
  int failureCode = 1;
  // Runs the export at the given output path; its code.
  std::function<int(const std::string& outputPath)> run;
  // The log's text so far (for the removal rows).
  std::function<std::string()> log;
};

// Every file under dir, as paths relative to it (directories end in '/').
inline std::vector<std::string> TreeEntries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = std::filesystem::relative(it->path(), dir).string();
    if (it->is_directory()) name += "/";
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::vector<int> SampleCalls(int count, int most) {
  std::vector<int> calls;
  if (count <= most) {
    for (int i = 1; i <= count; ++i) calls.push_back(i);
    return calls;
  }
  for (int k = 0; k < most; ++k) {
    const int n = 1 + static_cast<int>(static_cast<long long>(k) * (count - 1) / (most - 1));
    if (calls.empty() || calls.back() != n) calls.push_back(n);
  }
  return calls;
}

constexpr char kOlder[] = "an older file of the same name\r\n";

// Runs the table of the case; rowsPerOp: the most calls of one operation
// that are failed in turn.
inline void RunFaultTable(const ExportCase& c, int rowsPerOp = 64) {
  SCOPED_TRACE(c.name);
  ExportTree& tree = *c.tree;
  ScopedTmpDir tmp(tree.Tmp());
  // One "now" for every run, so that the runs' files can be compared byte
  // for byte (some records carry the time they were made).
  const std::int64_t now = platform::NowUnixSeconds();
  struct ClockPinned {
    platform::NowHook previous;
    ~ClockPinned() { platform::SetNowHook(previous); }
  } pinned{platform::SetNowHook([now] { return now; })};
  const std::string out = tree.Out() + "/" + c.output;
  const std::string inputBytes = testsupport::ReadFileBytes(c.input);
  const std::vector<std::string> inEntries = TreeEntries(tree.In());

  // The clean run, counted.
  int calls[TAVI_FAULT_OP_COUNT] = {};
  std::filesystem::remove(out);
  {
    faults::Scope counting(tree.Filter());
    ASSERT_EQ(c.run(out), 0) << "the clean run";
    for (int op = 0; op < TAVI_FAULT_OP_COUNT; ++op) calls[op] = counting.Calls(static_cast<faults::Op>(op));
  }
  const std::string clean = testsupport::ReadFileBytes(out);
  ASSERT_FALSE(clean.empty());
  EXPECT_GE(calls[TAVI_FAULT_OPEN], 1);
  EXPECT_GE(calls[TAVI_FAULT_WRITE], 1);
  EXPECT_GE(calls[TAVI_FAULT_RENAME], 1);

  int failed = 0;
  for (int opIndex = 0; opIndex < TAVI_FAULT_OP_COUNT; ++opIndex) {
    const faults::Op op = static_cast<faults::Op>(opIndex);
    for (const int nth : SampleCalls(calls[opIndex], rowsPerOp)) {
      SCOPED_TRACE(std::string(faults::Name(op)) + " #" + std::to_string(nth) + " of " +
                   std::to_string(calls[opIndex]));
      testsupport::WriteFileBytes(out, kOlder);
      int code;
      bool fired;
      {
        faults::Scope fault({op, nth, op == faults::Op::Write ? ENOSPC : EIO, tree.Filter()});
        code = c.run(out);
        fired = fault.Fired();
      }
      if (!fired) continue;  // this run made fewer calls of the kind
      if (code == 0) {
        const std::string got = testsupport::ReadFileBytes(out);
        EXPECT_TRUE(got == clean) << "answered 0 with another file: " << got.size() << " bytes, the clean run's "
                                  << clean.size();
      } else {
        ++failed;
        EXPECT_EQ(code, c.failureCode);
        EXPECT_EQ(testsupport::ReadFileBytes(out), kOlder) << "the older file was changed";
      }
      EXPECT_EQ(testsupport::ReadFileBytes(c.input), inputBytes) << "the input changed";
      EXPECT_EQ(TreeEntries(tree.In()), inEntries);
      EXPECT_EQ(TreeEntries(tree.Out()), std::vector<std::string>{c.output});
      const std::vector<std::string> left = TreeEntries(tree.Tmp());
      if (op == faults::Op::Remove) {
        // What a failed removal left is named in the log (each export
        // starts its log afresh); then it goes.
        const std::string logged = c.log();
        for (const std::string& name : left) {
          const std::string base = std::filesystem::path(name.back() == '/' ? name.substr(0, name.size() - 1) : name)
                                       .filename()
                                       .string();
          EXPECT_NE(logged.find(base), std::string::npos) << "left without a word: " << name << "\n" << logged;
        }
        for (const auto& entry : std::filesystem::directory_iterator(tree.Tmp()))
          std::filesystem::remove_all(entry.path());
      } else {
        EXPECT_EQ(left, std::vector<std::string>{}) << "left behind in TMPDIR";
      }
    }
  }
  EXPECT_GT(failed, 0);

  // The output's directory renamed at the output's first write.
  {
    SCOPED_TRACE("directory renamed");
    const std::string moved = tree.Root() + "/moved";
    testsupport::WriteFileBytes(out, kOlder);
    int code;
    bool fired;
    {
      faults::Scope rename({faults::Op::Write, 1, tree.Out() + "/.tavi-",
                            [&] { std::filesystem::rename(tree.Out(), moved); }});
      code = c.run(out);
      fired = rename.Fired();
    }
    EXPECT_TRUE(fired);
    if (code == 0) {
      EXPECT_TRUE(testsupport::ReadFileBytes(moved + "/" + c.output) == clean) << "not the clean run's file";
    } else {
      EXPECT_EQ(code, c.failureCode);
      EXPECT_EQ(testsupport::ReadFileBytes(moved + "/" + c.output), kOlder);
    }
    EXPECT_EQ(TreeEntries(moved), std::vector<std::string>{c.output}) << "a temporary stayed in the moved directory";
    EXPECT_FALSE(std::filesystem::exists(tree.Out()));
    EXPECT_EQ(TreeEntries(tree.Tmp()), std::vector<std::string>{});
    std::filesystem::remove_all(moved);
    std::filesystem::create_directories(tree.Out());
  }
}

// A test in a fresh directory with the tree made and a private copy of a
// sample dump the build made in its in/ folder.
class FaultTableTest : public testsupport::InTempDirTest {
 protected:
  void SetUp() override {
    InTempDirTest::SetUp();
    platform::ResetModuleState();
    tree_ = std::make_unique<ExportTree>(dir_.File("t"));
  }
  void TearDown() override {
    platform::ResetModuleState();
    InTempDirTest::TearDown();
  }
  // Copies builtDir/name into in/; its path.
  std::string CopyDump(const std::string& builtDir, const std::string& name) {
    const std::string path = tree_->In() + "/" + name;
    std::filesystem::copy_file(builtDir + "/" + name, path);
    return path;
  }
  ExportCase Case(const std::string& name, const std::string& input, const std::string& output,
                  std::function<int(const std::string&)> run, int failureCode = 1) {
    ExportCase c;
    c.name = name;
    c.tree = tree_.get();
    c.input = input;
    c.output = output;
    c.failureCode = failureCode;
    c.run = std::move(run);
    c.log = [this] { return std::filesystem::exists(dir_.File("Tavidrel.log")) ? Log() : std::string(); };
    return c;
  }

  std::unique_ptr<ExportTree> tree_;
};

}  // namespace faulttable
