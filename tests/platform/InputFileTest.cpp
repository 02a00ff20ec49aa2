// The input file and the checked append: reads to the end, refused
// non-regular files, an append that only goes where the caller read up to,
// and the cut-back of a failed append.
#include "platform/InputFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fixtures/TempDir.h"
#include "platform/MessageBox.h"

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

TEST(InputFile, ReadsToTheEndAndRefusesWhatIsNotAFile) {
  TempDir dir;
  WriteFileBytes(dir.File("f"), "0123456789");
  platform::InputFile file(dir.File("f"));
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Size(), 10);
  char buffer[16];
  std::size_t got = 0;
  ASSERT_TRUE(file.Seek(4));
  ASSERT_TRUE(file.ReadUpTo(buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "456789");
  EXPECT_TRUE(file.ReadUpTo(buffer, sizeof buffer, &got));  // at the end: no byte, no error
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(file.Seek(8));
  EXPECT_FALSE(file.ReadExact(buffer, 3));

  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  int error = 0;
  platform::InputFile other;
  EXPECT_FALSE(other.Open(dir.File("fifo"), &error));  // would block waiting for a writer
  EXPECT_FALSE(other.Open(dir.Path(), &error));
  EXPECT_EQ(error, EISDIR);
  EXPECT_FALSE(other.Open(dir.File("absent"), &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(other.Open(static_cast<const char*>(nullptr)));
}

TEST(InputFile, IdentityTellsAChangedFile) {
  TempDir dir;
  WriteFileBytes(dir.File("f"), "abc");
  platform::InputFile file(dir.File("f"));
  platform::FileIdentity before, now;
  ASSERT_TRUE(file.Identity(&before));
  ASSERT_TRUE(platform::IdentityOfPath(dir.File("f"), &now));
  EXPECT_EQ(before, now);
  ASSERT_EQ(::truncate(dir.File("f").c_str(), 2), 0);
  ASSERT_TRUE(file.Identity(&now));
  EXPECT_NE(before, now);
}

TEST(AppendFile, AppendsOnlyWhereTheCallerReadUpTo) {
  TempDir dir;
  const std::string path = dir.File("f");
  WriteFileBytes(path, "data");
  {
    platform::AppendFile file;
    ASSERT_TRUE(file.Open(path, /*create=*/false));
    std::string error;
    EXPECT_TRUE(file.AppendAndClose(4, "+tail", 5, &error)) << error;
  }
  EXPECT_EQ(ReadFileBytes(path), "data+tail");
  {
    platform::AppendFile file;
    ASSERT_TRUE(file.Open(path, false));
    std::string error;
    EXPECT_FALSE(file.AppendAndClose(4, "!", 1, &error));  // the file is 9 bytes now
    EXPECT_NE(error.find("changed"), std::string::npos);
  }
  EXPECT_EQ(ReadFileBytes(path), "data+tail");
  platform::AppendFile missing;
  EXPECT_FALSE(missing.Open(dir.File("new"), false));
  ASSERT_TRUE(missing.Open(dir.File("new"), true));
  std::string error;
  EXPECT_TRUE(missing.AppendAndClose(0, "x", 1, &error));
  EXPECT_EQ(ReadFileBytes(dir.File("new")), "x");
}

// A file size limit makes the append fail part way (EFBIG after the bytes
// that fit); the cut-back takes them off again, and a cut-back that fails
// itself is logged with the file's name.
TEST(AppendFile, AFailedAppendIsCutBackAndAFailedCutBackLogged) {
  TempDir dir;
  const std::string path = dir.File("signed.txt");
  std::vector<std::string> logged;
  platform::SetMessageLogHook([&](const std::string& line) { logged.push_back(line); });
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  for (const bool cutBackFails : {false, true}) {
    SCOPED_TRACE(cutBackFails);
    logged.clear();
    WriteFileBytes(path, std::string(100, 'd'));
    const platform::CutBackFunction failing = [](int, std::int64_t) {
      errno = EIO;
      return -1;
    };
    platform::SetCutBackFunctionForTests(cutBackFails ? failing : nullptr);
    platform::AppendFile file;
    ASSERT_TRUE(file.Open(path, false));
    struct rlimit limit = saved;
    limit.rlim_cur = 110;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string error;
    const std::string tail(50, 't');
    EXPECT_FALSE(file.AppendAndClose(100, tail.data(), tail.size(), &error));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    platform::SetCutBackFunctionForTests(nullptr);
    if (cutBackFails) {
      EXPECT_EQ(ReadFileBytes(path), std::string(100, 'd') + std::string(10, 't'));
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_NE(logged[0].find(path), std::string::npos) << logged[0];
    } else {
      EXPECT_EQ(ReadFileBytes(path), std::string(100, 'd'));
      EXPECT_TRUE(logged.empty());
    }
  }
  std::signal(SIGXFSZ, previous);
  platform::SetMessageLogHook(nullptr);
}

}  // namespace
