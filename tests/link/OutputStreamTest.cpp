// The download file stream: emptied by Open, in place only after Close,
// untouched when never opened or abandoned.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "fixtures/TempDir.h"
#include "link/OutputStream.h"
#include "platform/PosixFile.h"

namespace {

TEST(OutputStream, OpenEmptiesAndCloseCommits) {
  testsupport::TempDir dir;
  const std::string path = dir.File("out.bin");
  testsupport::WriteFileBytes(path, "old contents");
  CWinOutputStream s(path.c_str());
  EXPECT_STREQ(s.GetName(), path.c_str());
  ASSERT_TRUE(s.Open());
  EXPECT_TRUE(s.WriteText(""));  // nothing, and no failure
  EXPECT_TRUE(s.WriteText("ab\n"));
  const u8 bytes[3] = {0x00, 0x0D, 0x0A};
  EXPECT_TRUE(s.Write(bytes, 3));
  EXPECT_TRUE(s.Close());
  EXPECT_EQ(testsupport::ReadFileBytes(path), std::string("ab\n\0\r\n", 6));  // no translation
  ASSERT_TRUE(s.Open());
  EXPECT_TRUE(s.Close());
  EXPECT_EQ(testsupport::ReadFileBytes(path), "");  // emptied again
  EXPECT_FALSE(s.Write(bytes, 3));                    // closed
}

TEST(OutputStream, NeverOpenedOrAbandonedLeavesTheFileSystemAlone) {
  testsupport::TempDir dir;
  { CWinOutputStream dummy(dir.File("dummy").c_str()); }
  EXPECT_FALSE(platform::FileExists(dir.File("dummy")));

  const std::string path = dir.File("kept.bin");
  testsupport::WriteFileBytes(path, "good download");
  CWinOutputStream s(path.c_str());
  ASSERT_TRUE(s.Open());
  s.Write(reinterpret_cast<const u8*>("partial"), 7);
  s.Abandon();
  EXPECT_EQ(testsupport::ReadFileBytes(path), "good download");
  EXPECT_EQ(testsupport::ListDirectory(dir.Path()), std::vector<std::string>{"kept.bin"});

  // The destructor closes a stream that is still open.
  {
    CWinOutputStream open(dir.File("closed.bin").c_str());
    ASSERT_TRUE(open.Open());
    open.WriteText("xyz");
  }
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("closed.bin")), "xyz");
}

// A path longer than any fixed name buffer is kept whole: the download
// lands there and nowhere else (not at the path cut to 1,023 characters).
TEST(OutputStream, ALongPathIsKeptWhole) {
  testsupport::TempDir dir;
  std::string folder = dir.Path();
  while (folder.size() < 1100) {
    folder += "/" + std::string(200, 'd');
    ASSERT_TRUE(platform::MakeDirectories(folder));
  }
  const std::string path = folder + "/download.bin";
  ASSERT_GT(path.size(), 1024u);
  CWinOutputStream s(path.c_str());
  EXPECT_EQ(std::string(s.GetName()), path);
  ASSERT_TRUE(s.Open());
  EXPECT_TRUE(s.WriteText("data"));
  EXPECT_TRUE(s.Close());
  EXPECT_EQ(testsupport::ReadFileBytes(path), "data");
  EXPECT_FALSE(platform::FileExists(path.substr(0, 1023)));
}

TEST(OutputStream, RefusesSymbolicLinksAndMissingFolders) {
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir.File("target"), "precious");
  ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File("link").c_str()), 0);
  CWinOutputStream link(dir.File("link").c_str());
  EXPECT_FALSE(link.Open());
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("target")), "precious");
  CWinOutputStream missing(dir.File("no/such/dir/file").c_str());
  EXPECT_FALSE(missing.Open());
  CWinOutputStream empty("");
  EXPECT_FALSE(empty.Open());
}

}  // namespace
