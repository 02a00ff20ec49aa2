// The work-file reader: records read back whole and in order across its
// buffer's edges; a record cut short at the end, a file that cannot be
// opened and a read error are failures (named in the failure record), never
// the end of the file; the signal path removes the work files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cotepe/RegManager.h"
#include "cotepe/RegWorkFiles.h"
#include "fixtures/TempDir.h"
#include "platform/LiveTemporaries.h"
#include "support/FaultInjection.h"

namespace {

constexpr std::size_t kRecord = 284;  // the item record's size: no divisor of the buffer

std::string Records(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    std::string record(kRecord, static_cast<char>('A' + i % 26));
    record.replace(0, 8, std::to_string(10000000 + i));
    bytes += record;
  }
  return bytes;
}

std::vector<std::string> ReadAll(CotepeWorkFileReader& reader) {
  std::vector<std::string> out;
  std::string record(kRecord, '\0');
  while (reader.Next(record.data())) out.push_back(record);
  return out;
}

TEST(CotepeWorkFileReader, ReadsEveryRecordAcrossTheBufferEdges) {
  testsupport::TempDir dir;
  const int count = static_cast<int>(3 * CotepeWorkFileReader::kBufferSize / kRecord) + 7;
  const std::string bytes = Records(count);
  testsupport::WriteFileBytes(dir.File("VI.dat"), bytes);
  CotepeWorkReadFailure failure;
  CotepeWorkFileReader reader;
  int reads = 0;
  std::vector<std::string> got;
  {
    faults::Scope counting(dir.Path());
    ASSERT_TRUE(reader.Open(dir.File("VI.dat"), kRecord, &failure));
    got = ReadAll(reader);
    reads = counting.Calls(faults::Op::Read);
  }
  ASSERT_EQ(got.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) EXPECT_EQ(got[i], bytes.substr(i * kRecord, kRecord)) << i;
  EXPECT_FALSE(reader.Failed());
  EXPECT_FALSE(failure.failed);
  // Buffered: a few reads for the whole file, not one per record.
  EXPECT_LE(reads, 6);
}

TEST(CotepeWorkFileReader, FailuresAreNeverTheEndOfTheFile) {
  testsupport::TempDir dir;
  const std::string path = dir.File("CF.dat");
  const int count = static_cast<int>(2 * CotepeWorkFileReader::kBufferSize / kRecord);

  {
    SCOPED_TRACE("a record cut short");
    testsupport::WriteFileBytes(path, Records(3) + std::string(100, 'x'));
    CotepeWorkReadFailure failure;
    CotepeWorkFileReader reader;
    ASSERT_TRUE(reader.Open(path, kRecord, &failure));
    EXPECT_EQ(ReadAll(reader).size(), 3u);
    EXPECT_TRUE(reader.Failed());
    EXPECT_TRUE(reader.Truncated());
    EXPECT_TRUE(failure.failed);
    EXPECT_NE(failure.what.find(path), std::string::npos);
  }
  {
    SCOPED_TRACE("a file that cannot be opened");
    CotepeWorkReadFailure failure;
    CotepeWorkFileReader reader;
    EXPECT_FALSE(reader.Open(dir.File("missing.dat"), kRecord, &failure));
    EXPECT_TRUE(failure.failed);
    EXPECT_NE(failure.what.find("missing.dat"), std::string::npos);
  }
  {
    SCOPED_TRACE("no work files made");
    CotepeWorkReadFailure failure;
    CotepeWorkFileReader reader;
    EXPECT_FALSE(reader.Open("", kRecord, &failure));
    EXPECT_FALSE(failure.failed);
  }
  testsupport::WriteFileBytes(path, Records(count));
  for (int nth : {1, 2}) {
    SCOPED_TRACE("read error #" + std::to_string(nth));
    CotepeWorkReadFailure failure;
    CotepeWorkFileReader reader;
    ASSERT_TRUE(reader.Open(path, kRecord, &failure));
    faults::Scope fault({faults::Op::Read, nth, EIO, path});
    const std::size_t got = ReadAll(reader).size();
    EXPECT_TRUE(fault.Fired());
    EXPECT_LT(got, static_cast<std::size_t>(count));
    EXPECT_TRUE(reader.Failed());
    EXPECT_FALSE(reader.Truncated());
    EXPECT_TRUE(failure.failed);
    // The first failure is kept; a second reader's does not replace it.
    CotepeWorkFileReader other;
    other.Open(dir.File("other.dat"), kRecord, &failure);
    EXPECT_NE(failure.what.find("CF.dat"), std::string::npos);
  }
}

}  // namespace

namespace {

// A front end's signal handler removes the work files and their directory
// (the live-temporaries list), and the manager's own removal afterwards
// finds nothing left to complain about.
TEST(CotepeWorkFiles, TheSignalPathRemovesTheWorkFilesAndTheirDirectory) {
  testsupport::TempDir dir;
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", dir.Path().c_str(), 1);
  {
    CRegManager manager;
    ASSERT_TRUE(manager.CreateWorkFiles());
    ASSERT_EQ(testsupport::ListDirectory(dir.Path()).size(), 1u);
    platform::RemoveLiveTemporaries();
    EXPECT_EQ(testsupport::ListDirectory(dir.Path()), std::vector<std::string>{});
    manager.DeleteWorkFiles();
  }
  if (old != nullptr)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

}  // namespace
